// A child for WinLineTest, as a board's process is one: "echo TEXT" writes
// TEXT to standard output and error and exits 3; "wait" says "ready" and
// waits (at most 20 s) for its stop: the event its parent set, or its
// parent's end, which it takes as SIGTERM (exit 143).
#include <windows.h>

#include <cstring>
#include <string>

#include "CliSignals.h"

namespace {

void Put(DWORD nStream, const std::string& strText)
{
    DWORD nWritten = 0;
    WriteFile(GetStdHandle(nStream), strText.data(), static_cast<DWORD>(strText.size()), &nWritten, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "echo") == 0) {
        Put(STD_OUTPUT_HANDLE, std::string(argv[2]) + "\n");
        Put(STD_ERROR_HANDLE, std::string("err ") + argv[2] + "\n");
        return 3;
    }
    InstallInterruptHandlers();
    Put(STD_OUTPUT_HANDLE, "ready\n");
    for (int n = 0; n < 2000 && !IsInterrupted(); ++n)
        Sleep(10);
    Put(STD_OUTPUT_HANDLE, std::string(InterruptText()) + "\n");
    return InterruptExitCode();
}
