// The programmer's side of the line for the simulator tests: the pty slave
// opened with plain POSIX calls. Every read is bounded by a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class CSimClient {
public:
    CSimClient() = default;
    virtual ~CSimClient() { Close(); }

    CSimClient(const CSimClient&) = delete;
    CSimClient& operator=(const CSimClient&) = delete;

    bool Open(const std::string& strPath);
    void Close();

    void Write(const std::string& strBytes);
    // Everything that arrives within ms.
    std::string ReadFor(std::chrono::milliseconds ms);
    // Reads until the received text ends with strEnd or the time runs out.
    std::string ReadUntil(const std::string& strEnd, std::chrono::milliseconds timeout);
    // Reads until fnDone accepts the received text or the time runs out.
    std::string ReadUntil(const std::function<bool(const std::string&)>& fnDone,
                          std::chrono::milliseconds timeout);
    // True when the line has been cut (read gives EIO or end of file).
    bool WaitForHangup(std::chrono::milliseconds timeout);

private:
    int m_hFd = -1;
};

// The bytes the simulator may send as noise between replies, and NUL.
bool IsNoiseByte(unsigned char c);
// The text without those bytes.
std::string StripNoise(const std::string& str);
