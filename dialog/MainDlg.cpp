// CMainDlg: construction, initialisation, the end of the dialog, the buttons'
// message map, and the hand-off's calls and serial messages on the GUI thread.
#include "MainDlg.h"

#include <chrono>

#include "GuiThread.h"
#include "LogControl.h"
#include "Programmer.h"
#include "ProgrammerHost.h"
#include "QvVersion.h"
#include "ResourceIds.h"

std::atomic<CMainDlg*> g_pMainDlg{nullptr};

namespace {

// How long one drain of the hand-off may start calls before the toolkit gets
// its turn; each call is short (a bounded serial event, a log append, a
// control change).
constexpr std::chrono::milliseconds HANDOFF_BATCH_BUDGET{20};

}  // namespace

CMainDlg::CMainDlg(CDialogView& view, CLogControl& logWnd, WString strPortName, WString strExePath)
    : m_view(view),
      m_logWnd(logWnd),
      m_gui(logWnd.Gui()),
      // The log window is given to the programmer in OnInitDialog, before the port opens.
      m_pHost(std::make_unique<CProgrammerHost>(
          m_gui, nullptr, &OnProgrammerNotify,
          [this](WPARAM wParam, LPARAM lParam) { return OnSerialMessage(wParam, lParam); })),
      m_programmer(m_pHost->Programmer()),
      m_strPortName(std::move(strPortName)),
      m_strExePath(std::move(strExePath))
{
    // Calls queued from the timer and listener threads are run by the view's
    // event loop, on the GUI thread.
    m_gui.SetWakeup([this] { m_view.ScheduleHandOff(); });
    g_pMainDlg = this;
    m_nUnitNr = 0;
}

CMainDlg::~CMainDlg()
{
    // A dialog that never ran modally still stops its steps before it goes.
    if (m_bInitDone && !m_bDestroyed)
        OnDestroy();
    CMainDlg* pThis = this;
    g_pMainDlg.compare_exchange_strong(pThis, nullptr);
    // m_pHost is destroyed next: timer stopped, port closed; the view and the
    // log window it borrowed outlive it.
}

bool CMainDlg::OnHandOff()
{
    // The "Reset + Con" loop takes the calls itself meanwhile, one per poll,
    // and asks for a drain again once it ends. Otherwise one batch at a time:
    // under a flood the listener posts again as each message is handled, and
    // the operator's keys, the refresh and the painting must get their turn
    // between batches.
    if (m_nResetConDepth != 0)
        return true;
    return m_gui.PumpBatch(HANDOFF_BATCH_BUDGET);
}

bool CMainDlg::OnCommand(int nId)
{
    switch (nId) {
    case IDC_BTN_RESET_CONNECT: OnBnClickedResetCon(); return true;
    case IDC_BTN_CONNECT: OnBnClickedConnect(); return true;
    case IDC_BTN_GET_VERSION: OnBnClickedGetVersion(); return true;
    case IDC_BTN_START_APPL: OnBnClickedStartAppl(); return true;
    case IDC_BTN_UNITNR: OnBnClickedUnitNr(); return true;
    case IDC_BTN_EEPROM: OnBnClickedEeprom(); return true;
    case IDC_BTN_DOWNLOAD: OnBnClickedDownload(); return true;
    case IDC_BTN_BROWSE_FLASH: OnBnClickedBrowseFlash(); return true;
    case IDC_BTN_BROWSE_EEPROM: OnBnClickedBrowseEeprom(); return true;
    default: return false;
    }
}

WString CMainDlg::ExecutableDir(const WString& strExePath)
{
    const std::size_t nSlash = strExePath.find_last_of(u"/\\");
    return nSlash == WString::npos ? WString() : strExePath.substr(0, nSlash + 1);
}

bool CMainDlg::OnInitDialog()
{
    m_bInitDone = true;
    m_nTimer = 0;
    m_view.SetTitle(u"Velmora - Quorvane Tool - V" + Widen(QV_VERSION));

    const WString strDir = ExecutableDir(m_strExePath);
    // The folder below the executable's, in the separator its path uses.
    const bool bBackslash = !strDir.empty() && strDir.back() == u'\\';
    m_strEepromPath = u"Bin1.hex";
    m_strFlashPath = strDir + (bBackslash ? u"BinFiles\\Backplane.hex" : u"BinFiles/Backplane.hex");
    m_view.SetItemText(IDC_EDIT_EEPROM_FILE, m_strEepromPath);
    m_view.SetItemText(IDC_EDIT_FLASH_FILE, m_strFlashPath);

    m_programmer.SetLogWnd(&m_logWnd);
    m_bPortOpened = m_pHost->OpenPort(m_strPortName);
    if (m_bPortOpened)
        LogPortOpened();
    else
        LogPortFailure();
    m_programmer.SetFlashFile(m_strFlashPath);
    m_programmer.SetEepromFile(m_strEepromPath);
    // The engine waits for the bootloader, for as long as it takes: a board
    // may be switched on at any time after the dialog.
    if (m_bPortOpened)
        m_programmer.Listen();

    m_view.SetProgressRange(0, 100);
    ShowUnitNr();
    EnableControls(false, true);
    m_nTimer = m_view.SetTimer(ID_TIMER_REFRESH, REFRESH_PERIOD_MS);
    return true;
}

void CMainDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    g_bClosing = 1;
    if (m_nTimer != 0) {
        m_view.KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    // Releases a step that waits for this thread, and makes every later log
    // append and control change from the timer thread do nothing.
    m_gui.Shutdown();
}

std::intptr_t CMainDlg::OnSerialMessage(std::uintptr_t wParam, std::intptr_t)
{
    return m_programmer.OnSerialEvent(wParam);
}
