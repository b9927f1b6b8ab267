// The command line of the Windows dialog: --port DEVICE, --fast, --help,
// --version; --demo is refused (the simulated backplane needs a Linux
// pseudo-terminal). ParseWinAppOptions touches nothing but its arguments; the
// default port from QUORVANE_PORT is the caller's to put in first, and
// --port replaces it. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

struct SWinAppOptions {
    std::wstring strPort = L"COM2";
    // The engine's reply-driven mode (see the Linux dialog's --fast).
    bool bFast = false;
};

enum class EWinAppParse { RUN, HELP, VERSION, FAILED };

// QUORVANE_PORT, when set and not empty, in place of COM2.
void ApplyEnvironmentPort(const wchar_t* pszValue, SWinAppOptions& options);

// Reads arguments[1..]; on FAILED strError says why.
EWinAppParse ParseWinAppOptions(const std::vector<std::wstring>& arguments, SWinAppOptions& options,
                                std::wstring& strError);

const wchar_t* WinAppUsageText();
