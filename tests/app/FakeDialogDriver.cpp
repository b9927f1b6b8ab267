// The rules' view without a toolkit: the controls are a table of enabled
// states and texts, the refresh timer and the hand-off's drain run when the
// test runs the dialog's events. The log window is the engine's plain-text
// model. So the rules are tested without Qt (and in the sanitizer builds).
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "DialogTemplate.h"
#include "LogTextModel.h"
#include "ResourceIds.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plays the toolkit's part for the dialog's rules: what they set is stored here for the driver to
// read back, and nothing happens on its own. One timer, one hand-off flag and a list of delayed
// callbacks wait until the driver's RunUntil calls ProcessPendingEvents.
class CFakeDialogView : public CDialogView {
public:
    CFakeDialogView()
    {
        // The table is filled here alone. Later accesses use at(), so an id the template lacks
        // throws std::out_of_range instead of adding an item.
        int nCount = 0;
        const SDialogItem* pItems = DialogItems(nCount);
        for (int i = 0; i < nCount; ++i)
            m_items[pItems[i].nId].bEnabled = pItems[i].bEnabled;
    }

    // The dialog takes the view by reference in its constructor, so the pointer back can be set
    // only afterwards, and must be set before events run.
    void Attach(CMainDlg* pDlg) { m_pDlg = pDlg; }

    struct SItem {
        bool bEnabled = true;
        WString strText;
    };
    SItem& Item(int nId) { return m_items.at(nId); }
    int m_nProgressPos = 0;
    std::function<WString(const WString&, const WString&)> m_chooser;

    void SetTitle(const WString&) override {}
    void EnableItem(int nId, bool bEnable) override { Item(nId).bEnabled = bEnable; }
    bool IsItemEnabled(int nId) const override { return m_items.at(nId).bEnabled; }
    void SetItemText(int nId, const WString& strText) override { Item(nId).strText = strText; }
    WString GetItemText(int nId) const override { return m_items.at(nId).strText; }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int nPos) override { m_nProgressPos = nPos; }

    int SetTimer(int nIdEvent, int nElapseMs) override
    {
        m_nTimer = nIdEvent;
        m_period = std::chrono::milliseconds(nElapseMs);
        m_nextTick = Clock::now() + m_period;
        return m_nTimer;
    }
    void KillTimer(int nTimerId) override
    {
        if (nTimerId == m_nTimer)
            m_nTimer = 0;
    }

    WString ChooseFile(const WString& strFolder, const WString& strFile) override
    {
        return m_chooser ? m_chooser(strFolder, strFile) : WString();
    }

    // Sets just an atomic flag, so requests from several threads before the next pass merge into
    // one drain, on the thread that runs the events.
    void ScheduleHandOff() override { m_bHandOff = true; }

    void ProcessPendingEvents() override
    {
        const auto now = Clock::now();
        if (m_nTimer != 0 && now >= m_nextTick) {
            // Counted from now, not from the tick that was due, so lost time gives one tick: with
            // a 250 ms period and a pass 900 ms late, the next comes 250 ms after this pass. Set
            // before the call, so that a SetTimer within OnTimer is not overwritten.
            m_nextTick = now + m_period;
            m_pDlg->OnTimer(m_nTimer);
        }
        // The flag is cleared before the drain, so a request arriving during OnHandOff stays for
        // the next pass. A false return asks for another try.
        if (m_bHandOff.exchange(false) && !m_pDlg->OnHandOff())
            m_bHandOff = true;
        for (std::size_t i = 0; i < m_at.size();) {
            if (now >= m_at[i].first) {
                // Moved out and erased before the call, as the callback may add entries through At
                // and make the vector reallocate. The next entry then slides to index i, which is
                // why i does not advance.
                const std::function<void()> fn = std::move(m_at[i].second);
                m_at.erase(m_at.begin() + static_cast<std::ptrdiff_t>(i));
                fn();
            } else {
                ++i;
            }
        }
    }

    std::vector<std::pair<Clock::time_point, std::function<void()>>> m_at;

private:
    CMainDlg* m_pDlg = nullptr;
    std::map<int, SItem> m_items;
    int m_nTimer = 0;
    std::chrono::milliseconds m_period{0};
    Clock::time_point m_nextTick;
    std::atomic<bool> m_bHandOff{false};
};

class CFakeDialogDriver : public CDialogDriver {
public:
    ~CFakeDialogDriver() override { Destroy(); }

    void Open(const std::string& strPort, const std::string& strExe, const std::string& strNote) override
    {
        Destroy();
        m_pGui = std::make_unique<CGuiThread>();
        m_pLog = std::make_unique<CLogTextModel>(*m_pGui);
        m_pView = std::make_unique<CFakeDialogView>();
        m_pDlg = std::make_unique<CMainDlg>(*m_pView, *m_pLog, FromUtf8(strPort), FromUtf8(strExe));
        m_pView->Attach(m_pDlg.get());
        m_pDlg->SetPortNote(FromUtf8(strNote));
        m_pDlg->OnInitDialog();
        m_bEnded = false;
    }

    void Destroy() override
    {
        // In the order a view's members go: the rules (and the programmer)
        // first, the log window and the hand-off after them.
        m_pDlg.reset();
        m_pView.reset();
        m_pLog.reset();
        m_pGui.reset();
    }

    CMainDlg& Dlg() override { return *m_pDlg; }
    bool Visible() override { return m_pDlg && !m_bEnded; }
    bool Enabled(int nId) override { return m_pView->Item(nId).bEnabled; }
    void SetEnabled(int nId, bool bEnabled) override { m_pView->Item(nId).bEnabled = bEnabled; }
    WString Text(int nId) override { return m_pView->Item(nId).strText; }
    void SetText(int nId, const WString& strText) override { m_pView->Item(nId).strText = strText; }
    int ProgressPos() override { return m_pView->m_nProgressPos; }

    void Click(int nId) override
    {
        // A disabled control swallows the click, as a toolkit's would.
        if (!m_bEnded && m_pView->Item(nId).bEnabled)
            m_pDlg->OnCommand(nId);
    }

    WString Log() override { return m_pLog->Text(); }

    void SetChooser(std::function<WString(const WString&, const WString&)> chooser) override
    {
        m_pView->m_chooser = std::move(chooser);
    }

    void RunFor(std::chrono::milliseconds duration) override
    {
        RunUntil([] { return false; }, duration);
    }

    // Runs one pass before the first look at done, and looks at done before the clock, so a zero
    // timeout still gets one pass and one check. Once the dialog has ended it just waits: no tick,
    // drain or delayed callback runs.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override
    {
        const auto end = Clock::now() + timeout;
        for (;;) {
            if (!m_bEnded)
                m_pView->ProcessPendingEvents();
            if (done())
                return true;
            if (Clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void At(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        // The list lives in the view, so this needs an open dialog, and Destroy drops what is
        // still waiting.
        m_pView->m_at.emplace_back(Clock::now() + delay, std::move(fn));
    }

    void End() override
    {
        // Set first, so that clicks and event passes are shut out once OnDestroy begins. The
        // objects stay until Destroy, and the log and texts can still be read.
        m_bEnded = true;
        m_pDlg->OnDestroy();
    }

private:
    std::unique_ptr<CGuiThread> m_pGui;
    std::unique_ptr<CLogTextModel> m_pLog;
    std::unique_ptr<CFakeDialogView> m_pView;
    std::unique_ptr<CMainDlg> m_pDlg;
    bool m_bEnded = false;
};

}  // namespace

std::unique_ptr<CDialogDriver> MakeDialogDriver()
{
    return std::make_unique<CFakeDialogDriver>();
}
