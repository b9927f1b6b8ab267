// The rule tests against the Qt dialog: its widgets found by their id names,
// clicked with the mouse, its events run by Qt's event loop, under the
// offscreen platform. Also the test program's main, which Qt needs first.
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

#include <gtest/gtest.h>

#include "AppTestKit.h"
#include "DialogDriver.h"
#include "DialogTemplate.h"
#include "QtMainDlg.h"
#include "QtText.h"

namespace {

// Runs one CQtMainDlg, which it owns, behind the CDialogDriver interface. Open builds and shows
// the dialog, Destroy frees it, and the calls in between turn numeric ids into widgets and the
// tests' strings into QString and back. An id leads to its FindDialogItem entry, whose name then
// finds the widget. The widget calls use the dialog unchecked, so they need an Open first.
class CQtDialogDriver : public CDialogDriver {
public:
    void Open(const std::string& strPort, const std::string& strExe, const std::string& strNote) override
    {
        // A second Open without Destroy builds the new dialog before the old one is deleted, so
        // both exist for a moment.
        m_pDlg = std::make_unique<CQtMainDlg>(nullptr, QString::fromStdString(strPort), QString::fromStdString(strExe));
        // Set before show(), so that the note is in place for whatever showing the dialog sets
        // off.
        m_pDlg->SetPortNote(QString::fromStdString(strNote));
        m_pDlg->show();
    }
    void Destroy() override { m_pDlg.reset(); }
    CMainDlg& Dlg() override { return m_pDlg->Dlg(); }
    bool Visible() override { return m_pDlg && m_pDlg->isVisible(); }

    bool Enabled(int nId) override { return Widget(nId)->isEnabled(); }
    void SetEnabled(int nId, bool bEnabled) override { Widget(nId)->setEnabled(bEnabled); }
    WString Text(int nId) override { return ToWString(Edit(nId)->text()); }
    void SetText(int nId, const WString& strText) override { Edit(nId)->setText(ToQString(strText)); }
    int ProgressPos() override { return Control<QProgressBar>(*m_pDlg, "IDC_PROGRESS")->value(); }
    void Click(int nId) override { QTest::mouseClick(Widget(nId), Qt::LeftButton); }
    WString Log() override { return m_pDlg->LogControl().Text(); }

    void SetChooser(std::function<WString(const WString&, const WString&)> chooser) override
    {
        // The chooser is captured by value, since the dialog calls it after this method has
        // returned.
        m_pDlg->SetFileChooser([chooser](QWidget*, const QString& strFolder, const QString& strFile) {
            return ToQString(chooser(ToWString(strFolder), ToWString(strFile)));
        });
    }

    void RunFor(std::chrono::milliseconds duration) override { QTest::qWait(static_cast<int>(duration.count())); }
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override
    {
        return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
    }
    void At(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        // The dialog is the timer's context object: if it is destroyed before the delay is over,
        // fn is not called.
        QTimer::singleShot(static_cast<int>(delay.count()), m_pDlg.get(), std::move(fn));
    }
    void End() override { m_pDlg->reject(); }

private:
    QWidget* Widget(int nId) { return FindControl(*m_pDlg, FindDialogItem(nId)->pszIdName); }
    QLineEdit* Edit(int nId) { return Control<QLineEdit>(*m_pDlg, FindDialogItem(nId)->pszIdName); }

    std::unique_ptr<CQtMainDlg> m_pDlg;
};

}  // namespace

std::unique_ptr<CDialogDriver> MakeDialogDriver()
{
    return std::make_unique<CQtDialogDriver>();
}

int main(int argc, char* argv[])
{
    // Has to precede QApplication, whose constructor picks the platform; it also replaces a value
    // set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
