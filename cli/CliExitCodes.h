// The exit codes of quorvane-cli; --help and the README state them.
#pragma once

enum ECliExit : int {
    CLI_EXIT_OK = 0,
    CLI_EXIT_USAGE = 1,        // bad usage
    CLI_EXIT_PORT = 2,         // the port could not be opened or set up
    CLI_EXIT_NO_ANSWER = 3,    // no bootloader reached, or no answer within the time-out
    CLI_EXIT_HEX_FILE = 4,     // the HEX file cannot be read, or fails the record check
    CLI_EXIT_BOARD_ERROR = 5,  // the board refused or reported an error
    CLI_EXIT_INTERRUPTED = 130,
};
