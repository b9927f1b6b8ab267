// backplane-sim: the simulated backplane as a program. The simulator runs on
// its own thread; this thread only waits for SIGINT, SIGTERM or SIGHUP (a
// closed terminal; blocked in every thread, taken here with sigtimedwait) or
// for the run to end by itself, so that the link and the dumps are looked
// after in every case.
#include <csignal>
#include <cstdio>
#include <iostream>

#include "BackplaneSim.h"
#include "QvVersion.h"
#include "SimOptions.h"
#include "StdDescriptors.h"

int main(int argc, char** argv)
{
    // A closed standard output would hand its number to the terminal's
    // master, and the path printed below would reach the programmer as if
    // the board had sent it.
    if (!MakeStandardDescriptorsSafe())
        return 1;
    CSimOptions options;
    std::string strError;
    switch (ParseSimOptions(argc, argv, options, strError)) {
    case ESimParse::HELP:
        std::fputs(SimUsageText(), stdout);
        return 0;
    case ESimParse::VERSION:
        std::printf("backplane-sim %s\n", QV_VERSION);
        return 0;
    case ESimParse::FAILED:
        std::cerr << "backplane-sim: " << strError << "; try 'backplane-sim --help'" << std::endl;
        return 1;
    case ESimParse::RUN:
        break;
    }

    // Blocked before the simulator's thread exists, so that it inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    CBackplaneSim sim(options);
    if (!sim.Start(strError)) {
        std::cerr << "backplane-sim: " << strError << std::endl;
        return 1;
    }
    std::printf("%s\n", sim.SlavePath().c_str());
    std::fflush(stdout);

    const timespec wait{0, 100 * 1000 * 1000};
    while (!sim.WaitForEnd(std::chrono::milliseconds(0))) {
        if (sigtimedwait(&signals, nullptr, &wait) > 0)
            break;
    }
    sim.Stop();
    return sim.End() == ESimEnd::DOWNLOAD_FAILED ? 3 : 0;
}
