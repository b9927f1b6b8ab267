#include "WinAppOptions.h"

const wchar_t* WinAppUsageText()
{
    return L"Usage: quorvane [--port PORT] [--fast]\r\n"
           L"The operator dialog that reprograms the backplane over a serial line.\r\n"
           L"\r\n"
           L"  --port PORT  serial port to use instead of %QUORVANE_PORT% or, without\r\n"
           L"               it, COM2; e.g. COM5, auto for the one USB serial port present\r\n"
           L"  --fast       send each HEX line as soon as the board's reply comes,\r\n"
           L"               instead of on the 1 ms tick after it (the original's pace)\r\n"
           L"  --demo       Linux only: the simulated backplane needs a pseudo-terminal\r\n"
           L"  --help       show this text\r\n"
           L"  --version    show the version of this program\r\n"
           L"\r\n"
           L"Environment:\r\n"
           L"  QUORVANE_PORT  the port when --port is not given\r\n";
}

void ApplyEnvironmentPort(const wchar_t* pszValue, SWinAppOptions& options)
{
    if (pszValue != nullptr && *pszValue != L'\0')
        options.strPort = pszValue;
}

EWinAppParse ParseWinAppOptions(const std::vector<std::wstring>& arguments, SWinAppOptions& options,
                                std::wstring& strError)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring& strArg = arguments[i];
        if (strArg == L"--help" || strArg == L"-h" || strArg == L"/?")
            return EWinAppParse::HELP;
        if (strArg == L"--version")
            return EWinAppParse::VERSION;
        if (strArg == L"--fast") {
            options.bFast = true;
        } else if (strArg == L"--demo") {
            strError = L"--demo is for Linux only: the simulated backplane needs a pseudo-terminal; "
                       L"use --port with the board's COM port";
            return EWinAppParse::FAILED;
        } else if (strArg == L"--port" || strArg.starts_with(L"--port=")) {
            std::wstring strValue;
            if (strArg == L"--port") {
                if (i + 1 >= arguments.size()) {
                    strError = L"option --port needs a port name";
                    return EWinAppParse::FAILED;
                }
                strValue = arguments[++i];
            } else {
                strValue = strArg.substr(7);
            }
            if (strValue.empty()) {
                strError = L"option --port needs a port name";
                return EWinAppParse::FAILED;
            }
            options.strPort = strValue;
        } else if (strArg.starts_with(L"-")) {
            strError = L"unknown option '" + strArg + L"'";
            return EWinAppParse::FAILED;
        } else {
            strError = L"unexpected argument '" + strArg + L"'";
            return EWinAppParse::FAILED;
        }
    }
    return EWinAppParse::RUN;
}
