// The living side of the main dialog: the buttons, the 250 ms refresh, the
// reactions to the programmer's notifications and the enabled states.
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "MainDlg.h"
#include "QtText.h"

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
        m_editFlashFile->setEnabled(bEnable);
        m_editEepromFile->setEnabled(bEnable);
        m_btnBrowseFlash->setEnabled(bEnable);
        m_btnBrowseEeprom->setEnabled(bEnable);
        // Not while a download runs: their bytes would land in the transfer.
        const bool bLineFree = !m_programmer.IsTransferRunning();
        m_btnConnect->setEnabled(bLineFree);
        m_btnResetCon->setEnabled(bLineFree);
    }
    m_btnGetVersion->setEnabled(bEnable);
    m_btnStartAppl->setEnabled(true);
    // The EEPROM download is not offered from the dialog.
    m_btnEeprom->setEnabled(false);
    m_btnDownload->setEnabled(bEnable);
}

void CMainDlg::OnTimer(int)
{
    if (g_bClosing == 1) {
        if (m_nTimer != 0)
            killTimer(m_nTimer);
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
        m_editPercent->setText(QString::asprintf("%d %%", nPercent));
        m_progress->setValue(nPercent);
        m_nLastPercent = nPercent;
    }

    const int nStatus = m_programmer.GetStatus();
    const unsigned nCommands = m_programmer.GetCommandsTaken();
    // The action keeps the last text shown while busy; an operation that was
    // never seen busy (a start of the application, a fast download) shows
    // the engine's text as it ended, not the text of one before it.
    if (nStatus == PROG_STATUS_BUSY || nCommands != m_nActionCommands) {
        m_editAction->setText(ToQString(m_programmer.GetActionText()));
        m_nActionCommands = nCommands;
    }
    if (nStatus == PROG_STATUS_BUSY) {
        m_editStatus->setText(QStringLiteral("..."));
        return;
    }
    m_editStatus->setText(QString::fromLatin1(ProgStatusText(nStatus)));
    if (EnablesOnEveryTick(nStatus))
        EnableControls(true, true);
}

void CMainDlg::OnBnClickedUnitNr()
{
    if (++m_nUnitNr > 4)
        m_nUnitNr = 0;
    m_editUnitNr->setText(QString::asprintf("%u", static_cast<unsigned>(m_nUnitNr)));
}

void CMainDlg::OnBnClickedConnect()
{
    if (!EnsurePort())
        return;
    m_programmer.ConnectToBootloader();
}

bool CMainDlg::PumpPending()
{
    QCoreApplication::processEvents();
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
    m_host.ResetAndConnect(m_nUnitNr, front);
    // Whatever came in meanwhile and was not taken goes through the usual way.
    if (--m_nResetConDepth == 0)
        ScheduleHandOff();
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
    const bool bCommandsWereOn = m_btnDownload->isEnabled();
    EnableControls(false, false);
    if (!CommandTaken(m_programmer.Command(PROG_CMD_START_APPL, WString())))
        EnableControls(bCommandsWereOn, false);
}

void CMainDlg::OnBnClickedDownload()
{
    // Download is enabled only together with the whole group, which goes off
    // with it; so do Connect and Reset + Con once the transfer is under way.
    // Only a command the busy engine dropped gives the group back.
    const bool bOff = CommandTaken(m_programmer.Command(PROG_CMD_DOWNLOAD_FLASH, ToWString(m_editFlashFile->text())));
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
