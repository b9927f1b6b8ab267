// CQtMainDlg: the operator's dialog as a Qt window, a view (CDialogView) of
// the dialog's rules (CMainDlg, dialog/MainDlg.h). It makes the widgets from
// the template in dialog units with its font, names each after its id, and
// carries Qt's events to the rules: a click becomes CMainDlg::OnCommand, a
// tick of its timer CMainDlg::OnTimer, a drain of the hand-off (queued on
// Qt's event loop) CMainDlg::OnHandOff. It decides nothing of its own but
// what Qt decides for a dialog: Exit, Enter (also in the log; Ctrl+Enter
// breaks a line there), Escape and the close box end it.
//
// Threads: GUI thread (Qt's), but for ScheduleHandOff, which the timer and
// listener threads reach through the hand-off's wake-up.
//
// Closing: done() ends the modal run and calls CMainDlg::OnDestroy. The
// destructor destroys the rules and with them the programmer (timer stopped,
// port closed) while the widgets, the log control and the hand-off still
// exist.
#pragma once

#include <atomic>
#include <functional>
#include <unordered_map>

#include <QDialog>
#include <QIcon>
#include <QString>

#include "DialogView.h"
#include "GuiThread.h"
#include "MainDlg.h"
#include "QtLogControl.h"

class QProgressBar;

class CQtMainDlg : public QDialog, private CDialogView {
    Q_OBJECT

public:
    // strPortName replaces "COM2"; strExePath stands for the running
    // executable's path (empty: the real one) when the default paths are made.
    explicit CQtMainDlg(QWidget* pParent = nullptr, QString strPortName = QStringLiteral("COM2"),
                        QString strExePath = QString());
    ~CQtMainDlg() override;

    CQtMainDlg(const CQtMainDlg&) = delete;
    CQtMainDlg& operator=(const CQtMainDlg&) = delete;

    // Runs the dialog modally; its result.
    int DoModal();
    // See CMainDlg::SetPortNote. Before the dialog shows.
    void SetPortNote(const QString& strNote);

    // The rules this window shows, and what they run on.
    CMainDlg& Dlg() { return m_dlg; }
    CGuiThread& Gui() { return m_gui; }
    CQtLogControl& LogControl() { return m_logWnd; }

    // How the "..." buttons ask for a file: the parent, the folder to start
    // in and the file to show chosen; the path chosen, or empty for Cancel.
    // The dialog's own is Qt's chooser (QtFileChooser.cpp); tests may put
    // theirs in place.
    using FileChooser = std::function<QString(QWidget* pParent, const QString& strFolder, const QString& strFile)>;
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    static QString ChooseHexFile(QWidget* pParent, const QString& strFolder, const QString& strFile);

    void done(int nResult) override;

protected:
    void showEvent(QShowEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    // The controls by id, and their clicks to the rules.
    void DoDataExchange();
    void ConnectHandlers();
    QWidget* Item(int nId) const;

    // CDialogView (QtMainDlgView.cpp).
    void SetTitle(const WString& strTitle) override;
    void EnableItem(int nId, bool bEnable) override;
    bool IsItemEnabled(int nId) const override;
    void SetItemText(int nId, const WString& strText) override;
    WString GetItemText(int nId) const override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    int SetTimer(int nIdEvent, int nElapseMs) override;
    void KillTimer(int nTimerId) override;
    WString ChooseFile(const WString& strFolder, const WString& strFile) override;
    void ScheduleHandOff() override;
    void ProcessPendingEvents() override;

    QIcon m_hIcon;
    std::unordered_map<int, QWidget*> m_items;
    QProgressBar* m_progress = nullptr;
    FileChooser m_fileChooser = &CQtMainDlg::ChooseHexFile;
    // The hand-off and the log control come before the rules: the
    // programmer's destructor shuts the hand-off down, its listener posts
    // through it and its steps log, until it is gone.
    CGuiThread m_gui;
    CQtLogControl m_logWnd;
    // Set from any thread while a drain of the hand-off is queued; it must
    // outlive the programmer's threads too.
    std::atomic<bool> m_bHandOffScheduled{false};
    CMainDlg m_dlg;
};
