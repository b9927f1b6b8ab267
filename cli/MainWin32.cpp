// wmain: the arguments as Windows holds them (UTF-16), not as the ANSI code
// page would garble them, passed on as UTF-8.
#include <string>
#include <vector>

#include "CliMain.h"
#include "WinText.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(Utf8FromWide(argv[i]));
    std::vector<char*> pointers;
    for (std::string& strArg : args)
        pointers.push_back(strArg.data());
    pointers.push_back(nullptr);
    return CliMain(argc, pointers.data());
}
