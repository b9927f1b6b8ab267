// CMainDlg: the operator's one modal dialog.
//
// Threads:
//   - GUI thread: construction, OnInitDialog (on the first show), the click
//     handlers, the 250 ms refresh, OnSerialMessage (the serial listener's
//     posted message, served through the hand-off m_gui), OnDestroy and the
//     destruction. The hand-off is drained in batches of at most 20 ms, each
//     behind Qt's own events, so keys, the close box, the refresh and the
//     painting get their turn however fast the board sends.
//   - Timer thread: OnProgrammerNotify, called by the programmer's state
//     machine. It changes controls through m_gui.Send, which waits until the
//     GUI thread has carried the change out; its log lines go through the
//     programmer's LogAppend, which waits the same way.
//   - The "Reset + Con" loop runs GUI-thread work itself (hand-off messages
//     and Qt's own events), so ticks, serial events, clicks and the end of the
//     dialog are handled in the middle of it; it returns once the dialog ends.
//
// Closing: done() (Exit, Enter, Escape, the close box) ends the modal run and
// calls OnDestroy, which sets g_bClosing, stops the refresh and shuts the
// hand-off down, so a state-machine step that waits for the GUI thread is
// released and no further step runs. The destructor then destroys the
// programmer (timer stopped, port closed) while the widgets still exist.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <QDialog>
#include <QIcon>
#include <QString>

#include "GuiThread.h"
#include "Programmer.h"
#include "ProgrammerHost.h"
#include "QtLogControl.h"
#include "Window.h"

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class CMainDlg : public QDialog {
    Q_OBJECT

public:
    // strPortName replaces "COM2"; strExePath stands for the running
    // executable's path (empty: the real one) when the default paths are made.
    explicit CMainDlg(QWidget* pParent = nullptr, QString strPortName = QStringLiteral("COM2"),
                      QString strExePath = QString());
    ~CMainDlg() override;

    CMainDlg(const CMainDlg&) = delete;
    CMainDlg& operator=(const CMainDlg&) = delete;

    // Runs the dialog modally; its result.
    int DoModal();
    // What to log, in place of the failed open's reason, when the port does
    // not open (the port "auto" that found no device). Before the dialog shows.
    void SetPortNote(QString strNote) { m_strPortNote = std::move(strNote); }

    // Operator commands and status display.
    void EnableControls(bool bEnable, bool bAll);
    void RefreshStatus();
    void OnTimer(int nIdEvent);
    void OnBnClickedUnitNr();
    void OnBnClickedConnect();
    void OnBnClickedResetCon();
    void OnBnClickedGetVersion();
    void OnBnClickedStartAppl();
    void OnBnClickedDownload();
    void OnBnClickedEeprom();
    void OnBnClickedBrowseFlash();
    void OnBnClickedBrowseEeprom();
    LRESULT OnSerialMessage(WPARAM wParam, LPARAM lParam);

    CProgrammer& Programmer() { return m_programmer; }
    CGuiThread& Gui() { return m_gui; }
    CQtLogControl& LogControl() { return m_logWnd; }
    bool IsPortOpened() const { return m_bPortOpened != 0; }

    // How the "..." buttons ask for a file: the parent, the folder to start
    // in and the file to show chosen; the path chosen, or empty for Cancel.
    // The dialog's own is Qt's chooser (MainDlgBrowse.cpp); tests may put
    // theirs in place.
    using FileChooser = std::function<QString(QWidget* pParent, const QString& strFolder, const QString& strFile)>;
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    static QString ChooseHexFile(QWidget* pParent, const QString& strFolder, const QString& strFile);

    // The directory of an executable path, with its trailing "/".
    static QString ExecutableDir(const QString& strExePath);

    void done(int nResult) override;

protected:
    bool OnInitDialog();
    void OnDestroy();
    void DoDataExchange();
    void showEvent(QShowEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    friend void OnProgrammerNotify(int type);

    void ScheduleHandOff();
    // After a command: false, with a line in the log, when the engine dropped
    // it (the port is open but another operation runs); the caller then
    // gives the controls back their state from before the click.
    bool CommandTaken(bool bTaken);
    void ConnectHandlers();
    // The port (MainDlgPort.cpp). After a failed open, beneath the
    // programmer's own line: which device failed and why, with the way out
    // where there is one; after a good one, which device it is.
    void LogPortFailure();
    void LogPortOpened();
    // Before Connect and Reset + Con: a port that did not open, or whose
    // device has gone away, is opened again by the name the dialog was given
    // (the device may be back), and the engine listens for the banner as after
    // the start. False, with the reason in the log, when it does not open.
    bool EnsurePort();
    // Once a refresh finds the device gone: a line that says so and how to go on.
    void WatchDevice();
    // Why a command was not taken when the port is unusable; false when it is usable.
    bool LogPortUnusable();
    // "/dev/ttyS1 (COM2)": the device, and the name given when that differs.
    QString PortText() const;
    // The "..." buttons (MainDlgBrowse.cpp): a file chooser for the field.
    void BrowseFor(QLineEdit& edit);
    // One poll of the "Reset + Con" loop: Qt's pending events, then at most one
    // hand-off message. False once the dialog is ending.
    bool PumpPending();

    QIcon m_hIcon;
    // The hand-off and the log control are declared before the engine's host:
    // the programmer's destructor shuts the hand-off down, its listener posts
    // to the host's window and its steps log, until it is gone.
    CGuiThread m_gui;
    CQtLogControl m_logWnd;
    // Set from any thread while a pump of the hand-off is queued; it must
    // outlive the programmer's threads too.
    std::atomic<bool> m_bHandOffScheduled{false};
    // The engine: the programmer with its serial window; notifications reach
    // OnProgrammerNotify through it, serial messages OnSerialMessage.
    CProgrammerHost m_host;
    CProgrammer& m_programmer;
    QPushButton* m_btnResetCon = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QPushButton* m_btnGetVersion = nullptr;
    QPushButton* m_btnStartAppl = nullptr;
    QPushButton* m_btnEeprom = nullptr;
    QPushButton* m_btnUnitNr = nullptr;
    QLineEdit* m_editUnitNr = nullptr;
    QPushButton* m_btnBrowseEeprom = nullptr;
    QPushButton* m_btnDownload = nullptr;
    QPushButton* m_btnBrowseFlash = nullptr;
    QLineEdit* m_editEepromFile = nullptr;
    QLineEdit* m_editFlashFile = nullptr;
    QPlainTextEdit* m_editLog = nullptr;
    QProgressBar* m_progress = nullptr;
    QLineEdit* m_editPercent = nullptr;
    QLineEdit* m_editAction = nullptr;
    QLineEdit* m_editStatus = nullptr;
    int m_nTimer = 0;
    std::int32_t m_bPortOpened = 0;
    QString m_strFlashPath;
    QString m_strEepromPath;
    std::int32_t m_nUnitNr = 0;

    QString m_strPortName;
    QString m_strPortNote;
    // PortText() when the port last opened: the device that may go away.
    QString m_strOpenedPort;
    QString m_strExePath;
    FileChooser m_fileChooser = &CMainDlg::ChooseHexFile;
    // The last percentage shown; -1 so that the first tick always shows it.
    int m_nLastPercent = -1;
    // The engine's count of commands taken when the action field was last
    // written: an operation that began and ended between two ticks is shown too.
    unsigned m_nActionCommands = 0;
    // The device's going away has been told in the log (WatchDevice).
    bool m_bGoneSaid = false;
    bool m_bInitDone = false;
    bool m_bDestroyed = false;
    // While a "Reset + Con" loop runs, it takes the hand-off's messages itself,
    // one per poll, and looks at the flag right after each.
    int m_nResetConDepth = 0;
};

// The programmer's notification function; timer thread.
void OnProgrammerNotify(int type);

// The one main dialog, for OnProgrammerNotify; null when there is none.
extern std::atomic<CMainDlg*> g_pMainDlg;
