#include "StationRun.h"

#include <algorithm>
#include <deque>
#include <map>

#include "CliCauses.h"
#include "CliExitCodes.h"
#include "CliSignals.h"
#include "DeviceWatch.h"
#include "GangPool.h"
#include "GangRecords.h"
#include "GangRun.h"
#include "GangView.h"
#include "QvVersion.h"

namespace {

constexpr int TURN_MS = 50;

class CStation {
public:
    CStation(const CCliOptions& options, CCliEvents& events, CGangRecords& records)
        : m_options(options),
          m_records(records),
          m_watch(options.m_strStationGlob, options.m_nSettleMs),
          m_view(options, false),
          m_pool(options, events, m_view, records)
    {
    }

    bool Start(std::string& strError) { return m_watch.Start(strError); }

    // Until interrupted and every board stopped, or --count boards ended.
    void Run()
    {
        m_view.SetHeader(Header());
        if (m_view.Form() == EGangView::LINES)
            m_view.Message("station: waiting for boards on " + m_options.m_strStationGlob + " (Ctrl-C ends)");
        for (;;) {
            if (IsInterrupted())
                m_pool.StopAll(InterruptExitCode());
            bool bWatchReady = false;
            m_pool.Turn(std::min(TURN_MS, m_watch.MsToNextCheck()), m_watch.Fd(), bWatchReady);
            m_watch.Poll();
            TakeChanges();
            BeginWaiting();
            m_view.SetHeader(Header());
            m_view.Draw(m_pool.Boards());
            if (m_pool.Stopping() && m_pool.Running() == 0)
                return;
            if (CountReached() && m_pool.Running() == 0)
                return;
            if (NoMoreRecords() && m_pool.Running() == 0)
                return;
        }
    }

    CGangView& View() { return m_view; }
    CGangPool& Pool() { return m_pool; }

private:
    bool CountReached() const
    {
        return m_options.m_nStationCount > 0 && m_nBegun >= m_options.m_nStationCount;
    }

    void TakeChanges()
    {
        for (const SDeviceSeen& seen : m_watch.Vanished()) {
            m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                           [&](const SDeviceSeen& w) { return w.strName == seen.strName; }),
                            m_waiting.end());
            if (const auto it = m_plugged.find(seen.strName); it != m_plugged.end()) {
                SGangBoard* pBoard = it->second;
                m_plugged.erase(it);
                // Pulled out once no name of its device is left.
                pBoard->m_bUnplugged = std::none_of(m_plugged.begin(), m_plugged.end(),
                                                    [&](const auto& plugged) { return plugged.second == pBoard; });
                m_view.Changed();
            }
        }
        for (const SDeviceSeen& seen : m_watch.Appeared())
            m_waiting.push_back(seen);
    }

    // A record that could not be written, or no room for the next: no board
    // begins that could not be recorded; those under way end as they will.
    bool NoMoreRecords()
    {
        if (m_records.WriteFailed() && !m_bToldNoMore) {
            m_bToldNoMore = true;
            m_view.Message(std::string("station: no more boards are begun: the ") +
                           (m_records.ToDatabase() ? "spool" : "results file") + " cannot take their records");
        }
        return m_records.WriteFailed();
    }

    // A device whose board runs or stays plugged in under some name is that
    // board: a link made anew while it runs, or a second name of it.
    bool Attach(const SDeviceSeen& seen)
    {
        SGangBoard* pBoard = BoardOf(seen.strDevice);
        if (!pBoard)
            return false;
        m_plugged[seen.strName] = pBoard;
        pBoard->m_bUnplugged = false;
        m_view.Changed();
        return true;
    }

    // The board begun for the device that still runs or is still plugged in, or null.
    SGangBoard* BoardOf(const std::string& strDevice) const
    {
        if (strDevice.empty())
            return nullptr;
        for (const auto& [strName, pBoard] : m_plugged) {
            if (pBoard->m_strDevice == strDevice)
                return pBoard;
        }
        for (const auto& pBoard : m_pool.Boards()) {
            if (!pBoard->m_bEnded && pBoard->m_strDevice == strDevice)
                return pBoard.get();
        }
        return nullptr;
    }

    void BeginWaiting()
    {
        while (!m_waiting.empty() && !m_pool.Stopping()) {
            const SDeviceSeen seen = m_waiting.front();
            if (Attach(seen)) {
                m_waiting.pop_front();
                continue;
            }
            if (CountReached() || m_pool.Running() >= m_options.m_nMaxBoards || NoMoreRecords())
                return;
            std::string strError;
            if (!m_records.RoomFor(m_pool.Running() + 1, strError)) {
                m_view.Message("quorvane-cli: " + strError);
                return;
            }
            m_waiting.pop_front();
            SGangBoard& board = m_pool.Add(seen.strName);
            m_plugged[seen.strName] = &board;
            ++m_nBegun;
        }
    }

    std::string Header()
    {
        int nPassed = 0, nFailed = 0;
        for (const auto& pBoard : m_pool.Boards()) {
            if (pBoard->m_bEnded)
                ++(pBoard->m_state.Result() == EBoardResult::PASSED ? nPassed : nFailed);
        }
        std::string strHeader = "station on " + m_options.m_strStationGlob + ": " + std::to_string(nPassed) +
                                " passed, " + std::to_string(nFailed) + " failed, " +
                                std::to_string(m_pool.Running()) + " running";
        if (!m_waiting.empty())
            strHeader += ", " + std::to_string(m_waiting.size()) + " waiting";
        if (m_options.m_nStationCount > 0)
            strHeader += " (" + std::to_string(m_nBegun) + " of " + std::to_string(m_options.m_nStationCount) + ")";
        if (const std::string strWaiting = m_pool.News().Waiting(); !strWaiting.empty())
            strHeader += "; " + strWaiting;
        if (m_records.WriteFailed())
            return strHeader + (m_records.ToDatabase() ? "; no more boards (spool)" : "; no more boards (results file)");
        return strHeader + (m_pool.Stopping() ? "; stopping" : "; Ctrl-C ends");
    }

    const CCliOptions& m_options;
    CGangRecords& m_records;
    bool m_bToldNoMore = false;
    CDeviceWatch m_watch;
    CGangView m_view;
    CGangPool m_pool;
    std::deque<SDeviceSeen> m_waiting;            // settled, for a free place
    std::map<std::string, SGangBoard*> m_plugged; // the board begun for each name still present
    int m_nBegun = 0;
};

}  // namespace

int RunStation(const CCliOptions& options)
{
    InstallParentInterruptHandlers();
    CCliEvents events(options.m_bJson);
    events.Session(QV_VERSION, "station");
    CGangRecords records(options);
    if (const int nExit = PrepareGangRun(options, events, records, 1))
        return nExit;
    CStation station(options, events, records);
    std::string strError;
    if (!station.Start(strError)) {
        return RefuseGangRun(events, CLI_EXIT_PORT, CLI_CAUSE_PORT_WATCH,
                             "station: the ports " + options.m_strStationGlob + " cannot be watched: " + strError);
    }
    station.Run();
    return EndGangRun(events, station.View(), station.Pool(), records);
}
