// CMainDlg: construction, initialisation, the end of the dialog, and the glue
// that carries the hand-off's calls and the serial messages onto Qt's thread.
#include "MainDlg.h"

#include <chrono>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>

#include "DialogTemplate.h"
#include "QtText.h"
#include "QvVersion.h"
#include "ResourceIds.h"
#include "SerialWnd.h"

std::atomic<CMainDlg*> g_pMainDlg{nullptr};

namespace {

// Known before any dialog exists, as the serial port's listener posts it.
// How long one drain of the hand-off may start calls before Qt gets its turn;
// each call is short (a bounded serial event, a log append, a control change).
constexpr std::chrono::milliseconds HANDOFF_BATCH_BUDGET{20};

template <typename T>
void Bind(QDialog& dialog, T*& pMember, const char* pszIdName)
{
    pMember = dialog.findChild<T*>(QString::fromLatin1(pszIdName), Qt::FindDirectChildrenOnly);
}

}  // namespace

CMainDlg::CMainDlg(QWidget* pParent, QString strPortName, QString strExePath)
    : QDialog(pParent),
      m_logWnd(m_gui),
      // The log window is given to the programmer in OnInitDialog, before the port opens.
      m_host(m_gui, nullptr, &OnProgrammerNotify,
             [this](WPARAM wParam, LPARAM lParam) { return OnSerialMessage(wParam, lParam); }),
      m_programmer(m_host.Programmer()),
      m_strPortName(std::move(strPortName)),
      m_strExePath(std::move(strExePath))
{
    CreateDialogTemplate(*this);
    m_logWnd.Attach(findChild<QPlainTextEdit*>(QStringLiteral("IDC_EDIT_LOG")));
    // Calls queued from the timer and listener threads are run by Qt's event
    // loop, on this thread.
    m_gui.SetWakeup([this] { ScheduleHandOff(); });

    g_pMainDlg = this;
    m_hIcon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    m_nUnitNr = 0;
}

CMainDlg::~CMainDlg()
{
    // A dialog that never ran modally still stops its steps before it goes.
    if (m_bInitDone && !m_bDestroyed)
        OnDestroy();
    CMainDlg* pThis = this;
    g_pMainDlg.compare_exchange_strong(pThis, nullptr);
    // m_programmer is destroyed next: timer stopped, port closed; the widgets
    // it borrowed go with the QDialog base after it.
}

void CMainDlg::ScheduleHandOff()
{
    // Any thread. One queued pump serves every call queued until it runs. The
    // posting threads end before this object does (they are the programmer's),
    // so `this` is alive here.
    if (m_bHandOffScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bHandOffScheduled = false;
            // One batch at a time: under a flood the listener posts again as
            // each message is handled, and the operator's keys, the refresh
            // and the painting must get their turn between batches. Qt runs
            // a call posted from here only after the events already waiting.
            if (m_nResetConDepth == 0 && !m_gui.PumpBatch(HANDOFF_BATCH_BUDGET))
                ScheduleHandOff();
        },
        Qt::QueuedConnection);
}

int CMainDlg::DoModal()
{
    return exec();
}

void CMainDlg::DoDataExchange()
{
    Bind(*this, m_btnResetCon, "IDC_BTN_RESET_CONNECT");
    Bind(*this, m_btnConnect, "IDC_BTN_CONNECT");
    Bind(*this, m_btnGetVersion, "IDC_BTN_GET_VERSION");
    Bind(*this, m_btnStartAppl, "IDC_BTN_START_APPL");
    Bind(*this, m_btnUnitNr, "IDC_BTN_UNITNR");
    Bind(*this, m_editUnitNr, "IDC_EDIT_UNITNR");
    Bind(*this, m_btnEeprom, "IDC_BTN_EEPROM");
    Bind(*this, m_editEepromFile, "IDC_EDIT_EEPROM_FILE");
    Bind(*this, m_btnBrowseEeprom, "IDC_BTN_BROWSE_EEPROM");
    Bind(*this, m_btnDownload, "IDC_BTN_DOWNLOAD");
    Bind(*this, m_editFlashFile, "IDC_EDIT_FLASH_FILE");
    Bind(*this, m_btnBrowseFlash, "IDC_BTN_BROWSE_FLASH");
    Bind(*this, m_editLog, "IDC_EDIT_LOG");
    Bind(*this, m_progress, "IDC_PROGRESS");
    Bind(*this, m_editAction, "IDC_EDIT_ACTION");
    Bind(*this, m_editStatus, "IDC_EDIT_STATUS");
    Bind(*this, m_editPercent, "IDC_EDIT_PERCENT");
}

void CMainDlg::ConnectHandlers()
{
    connect(m_btnResetCon, &QPushButton::clicked, this, [this] { OnBnClickedResetCon(); });
    connect(m_btnConnect, &QPushButton::clicked, this, [this] { OnBnClickedConnect(); });
    connect(m_btnGetVersion, &QPushButton::clicked, this, [this] { OnBnClickedGetVersion(); });
    connect(m_btnStartAppl, &QPushButton::clicked, this, [this] { OnBnClickedStartAppl(); });
    connect(m_btnUnitNr, &QPushButton::clicked, this, [this] { OnBnClickedUnitNr(); });
    connect(m_btnEeprom, &QPushButton::clicked, this, [this] { OnBnClickedEeprom(); });
    connect(m_btnDownload, &QPushButton::clicked, this, [this] { OnBnClickedDownload(); });
    connect(m_btnBrowseFlash, &QPushButton::clicked, this, [this] { OnBnClickedBrowseFlash(); });
    connect(m_btnBrowseEeprom, &QPushButton::clicked, this, [this] { OnBnClickedBrowseEeprom(); });
    if (auto* pExit = findChild<QPushButton*>(QStringLiteral("IDOK")))
        connect(pExit, &QPushButton::clicked, this, &QDialog::accept);
    // A multi-line edit in a dialog leaves Enter to the default button.
    m_editLog->installEventFilter(this);
}

QString CMainDlg::ExecutableDir(const QString& strExePath)
{
    // Only the file name goes: the same name may occur in the directory.
    const qsizetype nSlash = strExePath.lastIndexOf(QLatin1Char('/'));
    return nSlash < 0 ? QString() : strExePath.left(nSlash + 1);
}

void CMainDlg::showEvent(QShowEvent* pEvent)
{
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(pEvent);
}

bool CMainDlg::OnInitDialog()
{
    DoDataExchange();
    ConnectHandlers();

    setWindowIcon(m_hIcon);
    m_nTimer = 0;
    setWindowTitle(QStringLiteral("Velmora - Quorvane Tool - V" QV_VERSION));

    const QString strExePath =
        m_strExePath.isEmpty() ? QCoreApplication::applicationFilePath() : m_strExePath;
    const QString strDir = ExecutableDir(strExePath);
    m_strEepromPath = QStringLiteral("Bin1.hex");
    m_strFlashPath = strDir + QStringLiteral("BinFiles/Backplane.hex");
    m_editEepromFile->setText(m_strEepromPath);
    m_editFlashFile->setText(m_strFlashPath);

    m_programmer.SetLogWnd(&m_logWnd);
    m_bPortOpened = m_host.OpenPort(ToWString(m_strPortName));
    if (m_bPortOpened)
        LogPortOpened();
    else
        LogPortFailure();
    m_programmer.SetFlashFile(ToWString(m_strFlashPath));
    m_programmer.SetEepromFile(ToWString(m_strEepromPath));
    // The engine waits for the bootloader, for as long as it takes: a board
    // may be switched on at any time after the dialog.
    if (m_bPortOpened)
        m_programmer.Listen();

    m_progress->setRange(0, 100);
    m_editUnitNr->setText(QString::asprintf("%u", static_cast<unsigned>(m_nUnitNr)));
    EnableControls(false, true);
    m_nTimer = startTimer(250);
    return true;
}

void CMainDlg::done(int nResult)
{
    QDialog::done(nResult);
    if (!m_bDestroyed)
        OnDestroy();
}

void CMainDlg::OnDestroy()
{
    m_bDestroyed = true;
    g_bClosing = 1;
    if (m_nTimer != 0) {
        killTimer(m_nTimer);
        m_nTimer = 0;
    }
    // Releases a step that waits for this thread, and makes every later log
    // append and control change from the timer thread do nothing.
    m_gui.Shutdown();
}

void CMainDlg::timerEvent(QTimerEvent* pEvent)
{
    OnTimer(pEvent->timerId());
}

bool CMainDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_editLog && pEvent->type() == QEvent::KeyPress) {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const bool bEnter = pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter;
        if (bEnter) {
            // Ctrl+Enter breaks a line in the log, as in the old edit control.
            if (pKey->modifiers() & Qt::ControlModifier)
                m_logWnd.ReplaceSel(u"\r\n");
            else
                accept();
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

LRESULT CMainDlg::OnSerialMessage(WPARAM wParam, LPARAM)
{
    return m_programmer.OnSerialEvent(wParam);
}
