// Progress of a download on standard error, in one of three forms: a bar that
// redraws itself (a terminal), a "NN %" line at every 10 % (anything else), or
// one JSON object a line (--progress json). Main thread only.
//
// The Format... functions are pure, for the tests; Update and End write.
#pragma once

#include <cstdio>
#include <string>

struct SProgressSample {
    std::string strCommand;   // "flash", "eeprom"
    std::string strFile;
    int nSent = 0;
    int nTotal = 0;
    int nPercent = 0;         // as the engine computes it
    std::string strStatus;    // the engine's status text ("...", "Ready", "Error")
    std::string strAction;    // the engine's action text
    double dElapsed = 0.0;    // seconds since the command began
};

enum class EProgressOutput { NONE, BAR, PLAIN, JSON };

class CCliProgress {
public:
    CCliProgress(EProgressOutput eOutput, std::FILE* pOut);
    virtual ~CCliProgress() = default;

    // Called after every wait slice; writes only when there is something new.
    void Update(const SProgressSample& sample);
    // The last sample of the command, always written (the bar ends its line).
    void End(const SProgressSample& sample);

    static std::string FormatJson(const SProgressSample& sample);
    static std::string FormatBar(const SProgressSample& sample, int nWidth);
    static std::string FormatPlain(int nPercent);  // "40 %"

    // The terminal's width, 80 when it cannot be told.
    static int TerminalWidth(std::FILE* pOut);

private:
    void WriteLine(const std::string& strLine);

    EProgressOutput m_eOutput;
    std::FILE* m_pOut;
    int m_nLastPercent = -1;
    int m_nLastSent = -1;
    int m_nLastDecile = -1;   // last multiple of 10 written as a plain line
    std::string m_strLastStatus;
    double m_dLastDraw = -1.0;
    bool m_bBarDrawn = false;
};
