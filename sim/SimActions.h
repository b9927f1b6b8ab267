// What the bootloader logic asks its runner to do after a received byte, in
// order: write a reply, pause, drop the line, end the run, or tell the user.
// The logic itself does no I/O and never sleeps, so it can run under a lock.
#pragma once

#include <string>
#include <vector>

enum class ESimAction {
    SEND,             // m_strText: reply bytes
    PAUSE,            // m_nMs: the board is busy, it reads nothing meanwhile
    HANGUP,           // close the line as a pulled cable and end
    DOWNLOAD_ENDED,   // m_bOk: ended with "OK" or with an error reply
    TRACE,            // m_strText: verbose trace line
    REPORT,           // m_strText: always shown on the diagnostic stream
};

struct SSimAction {
    ESimAction eKind;
    std::string m_strText;
    int m_nMs = 0;
    bool m_bOk = false;
};

class CSimActions {
public:
    virtual ~CSimActions() = default;

    void Send(std::string strBytes) { m_list.push_back({ESimAction::SEND, std::move(strBytes)}); }
    void Pause(int nMs) { m_list.push_back({ESimAction::PAUSE, {}, nMs}); }
    void Hangup() { m_list.push_back({ESimAction::HANGUP, {}}); }
    void DownloadEnded(bool bOk) { m_list.push_back({ESimAction::DOWNLOAD_ENDED, {}, 0, bOk}); }
    void Trace(std::string strText) { m_list.push_back({ESimAction::TRACE, std::move(strText)}); }
    void Report(std::string strText) { m_list.push_back({ESimAction::REPORT, std::move(strText)}); }

    const std::vector<SSimAction>& List() const { return m_list; }
    bool Empty() const { return m_list.empty(); }
    void Clear() { m_list.clear(); }

private:
    std::vector<SSimAction> m_list;
};

// Bytes shown readably: printable ASCII as is, others as \r, \n or \xHH.
std::string EscapeBytes(const std::string& strBytes);
