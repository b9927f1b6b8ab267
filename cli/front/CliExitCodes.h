// The exit codes of quorvane-cli; --help and the README state them, in this order.
#pragma once

enum ECliExit : int {
    CLI_EXIT_OK = 0,
    CLI_EXIT_USAGE = 1,        // bad usage
    CLI_EXIT_PORT = 2,         // the port could not be opened or set up, or failed (device gone, write failed)
    CLI_EXIT_NO_ANSWER = 3,    // no bootloader reached, or no progress within the time-out
    CLI_EXIT_HEX_FILE = 4,     // the HEX file cannot be read, is no regular file, fails the record check, or changed
    CLI_EXIT_BOARD_ERROR = 5,  // the board refused, reported an error, or did not take the whole image
    CLI_EXIT_OUTPUT = 6,       // standard output (or the --results file) could not be written
    CLI_EXIT_RUN_LOST = 7,     // a board's run ended without its result (its child process died)
    CLI_EXIT_HANGUP = 129,     // SIGHUP
    CLI_EXIT_INTERRUPTED = 130,  // SIGINT
    CLI_EXIT_TERMINATED = 143,   // SIGTERM
};

// The exit code of a run that a signal ended (after its orderly shutdown):
// 128 + the signal's number, as shells and service managers read an end by
// it. SIGHUP 1, SIGINT 2 and SIGTERM 15 have these numbers wherever they exist.
constexpr int CliSignalExit(int nSignal)
{
    return 128 + nSignal;
}

constexpr bool CliIsInterruptExit(int nExit)
{
    return nExit == CLI_EXIT_HANGUP || nExit == CLI_EXIT_INTERRUPTED || nExit == CLI_EXIT_TERMINATED;
}

static_assert(CliSignalExit(1) == CLI_EXIT_HANGUP && CliSignalExit(2) == CLI_EXIT_INTERRUPTED &&
              CliSignalExit(15) == CLI_EXIT_TERMINATED);
