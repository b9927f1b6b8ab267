// The causes that --json reports for a failure: fixed names, stated in the
// README, for programs to act on (not display texts). A failure the engine
// recorded carries the engine's name for its cause (ProgCauseName:
// "board-error", "no-response", "device-gone" ...); these are the tool's own.
#pragma once

constexpr const char CLI_CAUSE_NONE[] = "none";
constexpr const char CLI_CAUSE_USAGE[] = "usage";              // the command line is wrong
constexpr const char CLI_CAUSE_LOG_FILE[] = "log-file";        // the --log file cannot be opened
constexpr const char CLI_CAUSE_PORT_AUTO[] = "port-auto";      // --port auto: no USB serial port, or several
constexpr const char CLI_CAUSE_PORT_OPEN[] = "port-open";      // the port cannot be opened or set up
constexpr const char CLI_CAUSE_NO_BOOTLOADER[] = "no-bootloader";  // no banner or prompt reached
constexpr const char CLI_CAUSE_TIMEOUT[] = "timeout";          // no progress within --timeout
constexpr const char CLI_CAUSE_NOT_QUIET[] = "not-quiet";      // the line never settled before a command
constexpr const char CLI_CAUSE_NOT_TAKEN[] = "not-taken";      // the engine did not take the command
constexpr const char CLI_CAUSE_FILE[] = "file";                // the file cannot be read or is no regular file
constexpr const char CLI_CAUSE_FILE_CHECK[] = "file-check";    // the file has faulty records
constexpr const char CLI_CAUSE_FILE_CHANGED[] = "file-changed";  // written to after it was checked
constexpr const char CLI_CAUSE_INCOMPLETE[] = "incomplete";    // "OK" without the proof of the whole file
constexpr const char CLI_CAUSE_NO_VERSION[] = "no-version";    // the version reply held no text
constexpr const char CLI_CAUSE_OUTPUT[] = "output";            // standard output cannot be written
constexpr const char CLI_CAUSE_INTERRUPTED[] = "interrupted";  // SIGINT, SIGTERM, SIGHUP
constexpr const char CLI_CAUSE_RUN_LOST[] = "run-lost";      // a board's child process ended without its result
constexpr const char CLI_CAUSE_PORT_WATCH[] = "port-watch";  // station: the ports' pattern cannot be watched
constexpr const char CLI_CAUSE_RESULTS_FILE[] = "results-file";  // the --results file (or the spool) cannot be written
constexpr const char CLI_CAUSE_DATABASE[] = "database";        // results: the database cannot be reached or asked
constexpr const char CLI_CAUSE_REPORT_FILE[] = "report-file";  // results: the --html report cannot be written
constexpr const char CLI_CAUSE_FAILED[] = "failed";            // the engine ended in Error and recorded no cause
