// The living side of the main dialog: the buttons, the 250 ms refresh, the
// reactions to the programmer's notifications and the enabled states.
#include "MainDlg.h"
#include "GuiThread.h"
#include "Programmer.h"
#include "ProgrammerHost.h"
#include "ResourceIds.h"

namespace {

// Logged when the engine drops a command because another operation runs.
constexpr char16_t COMMAND_NOT_TAKEN[] = u"Busy: command not taken.\r\n";

bool EnablesOnEveryTick(int nStatus)
{
    return nStatus != PROG_STATUS_IDLE && nStatus != PROG_STATUS_WAIT && nStatus != PROG_STATUS_BUSY;
}

}  // namespace

void CMainDlg::EnableControls(bool bEnable, bool bAll)
{
    if (bAll) {
        m_view.EnableItem(IDC_EDIT_FLASH_FILE, bEnable);
        m_view.EnableItem(IDC_EDIT_EEPROM_FILE, bEnable);
        m_view.EnableItem(IDC_BTN_BROWSE_FLASH, bEnable);
        m_view.EnableItem(IDC_BTN_BROWSE_EEPROM, bEnable);
        EnableLineButtons();
    }
    m_view.EnableItem(IDC_BTN_GET_VERSION, bEnable);
    m_view.EnableItem(IDC_BTN_START_APPL, true);
    // The EEPROM download is not offered from the dialog.
    m_view.EnableItem(IDC_BTN_EEPROM, false);
    m_view.EnableItem(IDC_BTN_DOWNLOAD, bEnable);
}

void CMainDlg::EnableLineButtons()
{
    // Not while a download runs: their bytes would land in the transfer.
    const bool bLineFree = !m_programmer.IsTransferRunning();
    m_view.EnableItem(IDC_BTN_CONNECT, bLineFree);
    m_view.EnableItem(IDC_BTN_RESET_CONNECT, bLineFree);
}

void CMainDlg::OnTimer(int)
{
    if (g_bClosing == 1) {
        if (m_nTimer != 0)
            m_view.KillTimer(m_nTimer);
        m_nTimer = 0;
        return;
    }
    RefreshStatus();
}

void CMainDlg::RefreshStatus()
{
    if (g_bClosing == 1)
        return;
    WatchDevice();

    const int nPercent = m_programmer.GetProgressPercent();
    if (nPercent != m_nLastPercent) {
        m_view.SetItemText(IDC_EDIT_PERCENT, FormatInt("%d %%", nPercent));
        m_view.SetProgressPos(nPercent);
        m_nLastPercent = nPercent;
    }

    const int nStatus = m_programmer.GetStatus();
    const unsigned nCommands = m_programmer.GetCommandsTaken();
    // The action keeps the last text shown while busy; an operation that was
    // never seen busy (a start of the application, a fast download) shows
    // the engine's text as it ended, not the text of one before it.
    if (nStatus == PROG_STATUS_BUSY || nCommands != m_nActionCommands) {
        m_view.SetItemText(IDC_EDIT_ACTION, m_programmer.GetActionText());
        m_nActionCommands = nCommands;
    }
    // They follow the transfer on every tick, busy or not: an operation begun
    // right after a download (Start Appl.) keeps the status busy for as long
    // as the application runs, and must not keep them as the download left them.
    EnableLineButtons();
    if (nStatus == PROG_STATUS_BUSY) {
        m_view.SetItemText(IDC_EDIT_STATUS, u"...");
        return;
    }
    m_view.SetItemText(IDC_EDIT_STATUS, Widen(ProgStatusText(nStatus)));
    // The board's last "OK" makes the status "Ready" a step before the state
    // leaves the transfer: the commands wait for that step.
    if (EnablesOnEveryTick(nStatus) && !m_programmer.IsTransferRunning())
        EnableControls(true, true);
}

void CMainDlg::ShowUnitNr()
{
    m_view.SetItemText(IDC_EDIT_UNITNR, Widen(std::to_string(static_cast<unsigned>(m_nUnitNr))));
}

void CMainDlg::OnBnClickedUnitNr()
{
    if (++m_nUnitNr > 4)
        m_nUnitNr = 0;
    ShowUnitNr();
}

void CMainDlg::OnBnClickedConnect()
{
    if (!EnsurePort())
        return;
    m_programmer.ConnectToBootloader();
}

bool CMainDlg::PumpPending()
{
    m_view.ProcessPendingEvents();
    // The serial message comes last, so the flag is looked at right after it:
    // the state machine clears the flag within a tick of its being set.
    m_gui.PumpOne();
    return g_bClosing != 1;
}

void CMainDlg::OnBnClickedResetCon()
{
    if (!EnsurePort())
        return;
    ++m_nResetConDepth;
    // The flag decides: the serial messages the loop dispatches are what can set it.
    SResetConnectFront front;
    front.found = [this] { return m_programmer.IsBootloaderFound(); };
    // A download begun meanwhile (a click the loop dispatched) has the line:
    // the loop sends nothing more into it.
    front.poll = [this] { return PumpPending() && !m_programmer.IsTransferRunning(); };
    front.goOn = [] { return g_bClosing != 1; };
    m_pHost->ResetAndConnect(m_nUnitNr, front);
    // Whatever came in meanwhile and was not taken goes through the usual way.
    if (--m_nResetConDepth == 0)
        m_view.ScheduleHandOff();
}

bool CMainDlg::CommandTaken(bool bTaken)
{
    // A command refused for a port that is closed or whose device has gone
    // shows "Error: Comport", and the refresh enables the controls again; the
    // log says why and how to go on. One dropped because the engine is busy
    // (a banner still being answered, a download running) would leave no
    // trace and the controls as the click set them: say so.
    if (bTaken || LogPortUnusable())
        return true;
    m_programmer.LogAppendLine(COMMAND_NOT_TAKEN);
    return false;
}

void CMainDlg::OnBnClickedGetVersion()
{
    CommandTaken(m_programmer.Command(PROG_CMD_GET_VERSION, WString()));
}

void CMainDlg::OnBnClickedStartAppl()
{
    // Start Appl. is always enabled, so the commands may already be off.
    const bool bCommandsWereOn = m_view.IsItemEnabled(IDC_BTN_DOWNLOAD);
    EnableControls(false, false);
    if (!CommandTaken(m_programmer.Command(PROG_CMD_START_APPL, WString())))
        EnableControls(bCommandsWereOn, false);
}

void CMainDlg::OnBnClickedDownload()
{
    // Download is enabled only together with the whole group, which goes off
    // with it; so do Connect and Reset + Con once the transfer is under way.
    // Only a command the busy engine dropped gives the group back.
    const bool bOff =
        CommandTaken(m_programmer.Command(PROG_CMD_DOWNLOAD_FLASH, m_view.GetItemText(IDC_EDIT_FLASH_FILE)));
    EnableControls(!bOff, true);
}

void CMainDlg::OnBnClickedEeprom()
{
    // Never reached while the button stays disabled; the programmer downloads
    // the EEPROM file it holds from the start.
    EnableControls(false, true);
    if (!CommandTaken(m_programmer.Command(PROG_CMD_DOWNLOAD_EEPROM, WString())))
        EnableControls(true, true);
}

void OnProgrammerNotify(int type)
{
    CMainDlg* pDlg = g_pMainDlg;
    if (!pDlg)
        return;
    switch (type) {
    case PROG_NOTIFY_BOOTLOADER:
        pDlg->m_gui.Send([pDlg] { pDlg->EnableControls(true, true); });
        break;
    case PROG_NOTIFY_APPLICATION:
        pDlg->m_gui.Send([pDlg] { pDlg->EnableControls(false, false); });
        break;
    default:
        break;
    }
}
