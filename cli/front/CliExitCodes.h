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
    CLI_EXIT_INTERRUPTED = 130,  // SIGINT, SIGTERM
};
