// The board role: the simulated backplane, with the options backplane-sim
// takes, on a pseudo-terminal whose slave path goes to standard output. It
// runs until its standard input closes (the parent's signal to stop), then
// writes the tapped line to the file given with --tap.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BackplaneSim.h"
#include "BenchModes.h"
#include "SimOptions.h"
#include "WireTap.h"

namespace {
constexpr std::size_t TAP_CAPACITY = 1 << 21;
}

int RunBoard(int argc, char** argv)
{
    std::string strTap;
    std::vector<const char*> simArgs{"backplane-sim"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tap") == 0 && i + 1 < argc)
            strTap = argv[++i];
        else
            simArgs.push_back(argv[i]);
    }
    CSimOptions options;
    std::string strError;
    if (ParseSimOptions(static_cast<int>(simArgs.size()), simArgs.data(), options, strError) != ESimParse::RUN) {
        std::fprintf(stderr, "quorvane-bench board: %s\n", strError.c_str());
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (!strTap.empty())
        CWireTap::Enable(TAP_CAPACITY);

    // The simulator's thread inherits this: with the default 50 us slack every
    // paced byte would wake late, and the board would answer later than its
    // wire does.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    CBackplaneSim sim(options);
    if (!sim.Start(strError)) {
        std::fprintf(stderr, "quorvane-bench board: %s\n", strError.c_str());
        return 1;
    }
    std::printf("%s\n", sim.SlavePath().c_str());
    std::fflush(stdout);

    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    sim.Stop();
    if (!strTap.empty() && !CWireTap::Save(strTap)) {
        std::fprintf(stderr, "quorvane-bench board: cannot write %s\n", strTap.c_str());
        return 1;
    }
    return 0;
}
