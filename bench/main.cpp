// quorvane-bench: the performance benchmark (see BenchModes.h for its roles).
#include <cstring>

#include "BenchModes.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "drive") == 0)
        return RunDrive(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "board") == 0)
        return RunBoard(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "run") == 0)
        return RunBench(argc - 1, argv + 1);
    return RunBench(argc, argv);
}
