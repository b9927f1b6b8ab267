// Progress of a download on standard error, in one of two forms: a bar that
// redraws itself (a terminal), or a "NN %" line at every 10 % (anything
// else). Main thread only. (--json has its own progress events.)
//
// The bar never takes the terminal's last column, and it is fitted to the
// width at every redraw, read again each time (TIOCGWINSZ): a bar that got
// too wide would wrap into a new line at every redraw. A change of width
// redraws it at once, even while the download stands still.
//
// The Format... functions are pure, for the tests; Update and End write.
// Main thread only.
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

enum class EProgressOutput { NONE, BAR, PLAIN };

class CCliProgress {
public:
    // On standard error, through its stream that never waits for a reader (CliOutput.h).
    explicit CCliProgress(EProgressOutput eOutput);
    // Into a stream of the caller's (tests).
    CCliProgress(EProgressOutput eOutput, std::FILE* pOut);
    virtual ~CCliProgress() = default;

    // Called after every wait slice; writes only when there is something new.
    void Update(const SProgressSample& sample);
    // The last sample of the command, always written (the bar ends its line).
    void End(const SProgressSample& sample);

    // At most nWidth - 1 characters: as much as fits of the bar and its figures.
    static std::string FormatBar(const SProgressSample& sample, int nWidth);
    static std::string FormatPlain(int nPercent);  // "40 %"

    // The terminal's width, 80 when it cannot be told.
    static int TerminalWidth(std::FILE* pOut);

private:
    void Put(const std::string& strText);
    void WriteLine(const std::string& strLine);
    void DrawBar(const SProgressSample& sample, int nWidth, bool bEnd);

    EProgressOutput m_eOutput;
    std::FILE* m_pOut;  // null: standard error
    int m_nLastPercent = -1;
    int m_nLastSent = -1;
    int m_nLastDecile = -1;   // last multiple of 10 written as a plain line
    int m_nLastWidth = 0;
    double m_dLastDraw = -1.0;
    bool m_bBarDrawn = false;
};
