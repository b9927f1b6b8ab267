// The text of quorvane-cli --help; help2man makes the man page from it, and
// the build the bash completion's list of commands.
#include "CliOptions.h"

namespace {

// Where a command's text begins, after its word and its argument.
constexpr std::size_t HELP_COLUMN = 17;

// Stops right after the "Commands:" heading because the list under it is built at run time from
// the caller's commands, while the rest of the help is fixed text. The adjacent literals join into
// one array with nothing between them, so each piece needs its own \n; leave one out and two lines
// run together. help2man takes the "Usage:" line and the "  or:" lines under it as the synopsis,
// so these words and their layout are input to the man page, not just wording.
constexpr const char HELP_BEFORE_COMMANDS[] =
    "Usage: quorvane-cli [options] COMMAND...\n"
    "  or:  quorvane-cli [options] --port DEVICE,DEVICE... [--results FILE] COMMAND...\n"
    "  or:  quorvane-cli [options] [--results FILE] station [station options] COMMAND...\n"
    "  or:  quorvane-cli [--json] results FILE\n"
    "Reprograms a backplane controller board through its bootloader over a serial line\n"
    "(115200 baud, 8N1, no flow control). Commands run in the order given and stop at\n"
    "the first that fails.\n"
    "\n"
    "Commands:\n";

// Follows the last command's line directly, so it starts at the left edge. The option texts begin
// after 24 characters, not HELP_COLUMN, and are aligned by hand: "  -p, --port DEVICE" has 19 and
// takes 5 spaces, while "  -t, --timeout SECONDS" has 23, too many for a gap of two, so its text
// starts on the next line. Defaults, limits and exit statuses are typed in, not derived from
// constants, so a change to one in the program must be repeated here. A percent sign stands single
// because the text is joined, not used as a format.
constexpr const char HELP_AFTER_COMMANDS[] =
    "version, flash, eeprom and start connect first when the bootloader has not been\n"
    "reached yet. Every FILE of the command line is opened and its records checked\n"
    "before anything goes to the board; a faulty one is refused. FILE must be a\n"
    "regular file (not a FIFO, pipe or device). A download succeeds only when every\n"
    "line up to the end record went out and the board answered it with \"OK\".\n"
    "Before each command the line must have been quiet for 0.3 s, so that the rest of\n"
    "the last answer (a late prompt) cannot pass for the answer to the next one.\n"
    "\n"
    "Gang mode: with several ports (--port repeated, or a comma-separated list) the\n"
    "commands run on every board at once, each board by a process of its own, so\n"
    "that a board that fails, hangs or is pulled out ends only its own run. On a\n"
    "terminal a live line per board; at the end a table of every board on standard\n"
    "output (port, result, cause, lines, time, version text) and the ports that did\n"
    "not pass on standard error. The exit status is 0 when every board passed, else\n"
    "the lowest one among the boards (see below); Ctrl-C stops every board (130).\n"
    "A port given twice (also by another name of the same device) is refused, so is\n"
    "--port auto, and so is a port that is no serial device, before any board\n"
    "begins; ports, check, results and --verbose are not for several boards.\n"
    "\n"
    "Station mode: \"station\" before the commands waits for serial devices to\n"
    "appear and runs the commands on each new board once its device has stayed for\n"
    "the settle time, several at once as in gang mode; a board that stays plugged in\n"
    "(its link made anew for a moment included) is not run again, one that appears\n"
    "and vanishes at once is no board, nor is what is no serial line. Boards\n"
    "present when the station starts are run too. It runs until Ctrl-C (the boards\n"
    "under way are stopped and recorded as interrupted) or --count boards ended.\n"
    "With --results each board's record is appended to FILE as a JSON line; its\n"
    "fields: quorvane-results(5).\n"
    "\n"
    "Station options:\n"
    "  --ports GLOB          the devices to watch (default /dev/serial/by-id/*)\n"
    "  --count N             end after N boards (default: until Ctrl-C)\n"
    "  --settle MS           how long a new device must stay (default 1000)\n"
    "  --max-boards N        boards at once, 1..256; the next ones wait (default 16)\n"
    "The station options stand after the word station.\n"
    "\n"
    "results FILE: FILE is a results file, or a PostgreSQL connection URI\n"
    "(postgresql://... or postgres://...) whose server does the counting. Filters\n"
    "and groupings:\n"
    "  --since TIME          boards that ended at TIME or later: 2026-12-18,\n"
    "                        2026-12-18T22:00, ...:05.123, UTC unless a zone follows\n"
    "                        (Z, +01:00)\n"
    "  --until TIME          boards that ended before TIME\n"
    "  --station NAME        the boards of one station (its host name)\n"
    "  --image PATH          the boards of one image path\n"
    "  --by GROUP            the figures of each station, image, hour or cause too\n"
    "  --html FILE           write the report: one self-contained HTML page with\n"
    "                        charts (yield per hour, failures by cause, time per\n"
    "                        board, the stations side by side) and their tables\n"
    "\n"
    "Options:\n"
    "  -p, --port DEVICE     serial port: a device path, COMn for /dev/ttyS(n-1), or\n"
    "                        auto for the one USB serial port present (default\n"
    "                        $QUORVANE_PORT, else auto); several, repeated or as a\n"
    "                        list a,b,c: gang mode\n"
    "  -u, --unit N          unit number 0..4 in the reset frame (default 0)\n"
    "  -t, --timeout SECONDS\n"
    "                        give up when the board has made no progress (no line\n"
    "                        answered, no reply complete) for this long, whatever it\n"
    "                        sends meanwhile (default 10; 0.001 to 86400, digits\n"
    "                        with a fraction after a point, such as 2.5)\n"
    "  -v, --verbose         write the session's traffic (every byte sent and\n"
    "                        received, the engine's log) to standard error\n"
    "  -q, --quiet           write nothing but errors\n"
    "      --log FILE        append a timestamped record of the session to FILE: the\n"
    "                        traffic as with --verbose, and the result; with several\n"
    "                        boards each its own FILE.NAME (NAME: the port's last\n"
    "                        part, e.g. session.log.ttyUSB0)\n"
    "      --results FILE    gang and station mode (one port: a gang of one): append\n"
    "                        a record of each board to FILE as a JSON line when its\n"
    "                        run ends (safe for several stations on one file); or\n"
    "                        a PostgreSQL connection URI (postgresql://...): each\n"
    "                        record kept in a local spool, then stored in that\n"
    "                        database, waiting in the spool while it cannot be\n"
    "                        reached (default $QUORVANE_RESULTS with several boards)\n"
    "      --spool FILE      where the records wait for the database (default\n"
    "                        $XDG_STATE_HOME or ~/.local/state, quorvane/spool-*)\n"
    "      --json            standard output carries JSON lines only, one event a\n"
    "                        line: start, progress, version, end of every command,\n"
    "                        then the result (the fields: the README, in\n"
    "                        /usr/share/doc/quorvane-cli)\n"
    "      --progress FORM   auto: a bar when standard error is a terminal, a \"NN %\"\n"
    "                        line every 10 % otherwise; none; json stands for --json\n"
    "  -f, --force           download a file even when its records fail the check\n"
    "      --tick-paced      send each HEX line on the 1 ms tick after the board's\n"
    "                        reply, as the original panel tool did (a third slower),\n"
    "                        instead of at once when the reply comes\n"
    "  -h, --help            this text\n"
    "  -V, --version         the version of this program\n"
    "Short options may be bundled (-vf) and take their value attached or apart\n"
    "(-p/dev/ttyUSB0, -p /dev/ttyUSB0); long ones after '=' or apart, and by any\n"
    "prefix that only one of them begins with (--verb); '--' ends the options.\n"
    "\n"
    "Exit status:\n"
    "  0    all commands succeeded\n"
    "  1    bad usage, or the --log or --results file (or the spool) cannot be\n"
    "       opened, or the database URI is refused\n"
    "  2    the port could not be opened or set up, or failed while in use (the\n"
    "       device went away, a write failed), or --port auto found no single port\n"
    "  3    no bootloader reached, or no progress within the time-out\n"
    "  4    the HEX file cannot be read, is not a regular file, has a faulty record,\n"
    "       or changed while it was sent; results: the file cannot be read, or the\n"
    "       database cannot be reached or asked\n"
    "  5    the board refused, reported an error, or did not take the whole file\n"
    "  6    standard output (or a --results record, its spool, or the --html\n"
    "       report) could not be written\n"
    "  7    a board's run ended without its result (its process died)\n"
    "  129  hung up (SIGHUP): the port is closed cleanly\n"
    "  130  interrupted (SIGINT, Ctrl-C): the port is closed cleanly\n"
    "  143  terminated (SIGTERM): the port is closed cleanly\n"
    "\n"
    "Environment:\n"
    "  QUORVANE_PORT         the port when --port is not given\n"
    "  QUORVANE_RESULTS      --results for gang and station mode when not given\n"
    "  QUORVANE_TRACE        set (not 0): the engine's trace on standard error\n"
    "\n"
    "Examples:\n"
    "  quorvane-cli ports\n"
    "  quorvane-cli --port /dev/ttyUSB0 reset flash image.hex start\n"
    "  quorvane-cli -p auto --json --log session.log reset version flash image.hex\n"
    "  quorvane-cli -p /dev/ttyUSB0,/dev/ttyUSB1 --results r.jsonl reset flash image.hex\n"
    "  quorvane-cli --results r.jsonl station reset version flash image.hex start\n"
    "  quorvane-cli -p /dev/ttyUSB0,/dev/ttyUSB1 --results postgresql://db.example/line reset flash image.hex\n"
    "  quorvane-cli results results.jsonl\n"
    "  quorvane-cli results postgresql://db.example/line --since 2026-12-18 --by station\n"
    "  quorvane-cli results postgresql://db.example/line --html today.html\n";

// "  flash FILE     download an Intel HEX file into the flash memory", the
// lines after the first indented to the same column.
std::string CommandLines(const CliCommandList& commands)
{
    // Every command adds complete lines to this string, the last one ended by a newline. An empty
    // list gives an empty string, and the help then goes straight from its heading to the
    // paragraph after the list.
    std::string strText;
    // Goes by the order of the list, without sorting or dropping doubles, so whoever fills the
    // list decides the order in the help. Each pointer is used unchecked, so none may be null.
    for (const SCliCommand* pCommand : commands) {
        // These two spaces count towards the column. The width test below adds 2 for the smallest
        // gap: a word of 15 characters in all gets 17 - 15 = 2 spaces and shares its line with the
        // text, one of 16 sends the text to the next line. The same test keeps HELP_COLUMN - size
        // from going below zero, which in unsigned arithmetic would ask for an enormous run of
        // spaces.
        std::string strWord = std::string("  ") + pCommand->szName;
        // Has to come before the width is measured: "  flash" is 7 characters and would be padded
        // by 10, "  flash FILE" is 12 and is padded by 5. Any other kind of argument adds nothing
        // here, so a new kind shows as a bare command word until it gets a branch of its own.
        if (pCommand->eArgument == ECliArgument::FILE)
            strWord += " FILE";
        // A word too long for its column gets a line of its own.
        strText += strWord + (strWord.size() + 2 <= HELP_COLUMN ? std::string(HELP_COLUMN - strWord.size(), ' ')
                                                                : "\n" + std::string(HELP_COLUMN, ' '));
        // Copied one character at a time so that an indent can be put in after each line break:
        // "a\nb" becomes a, the newline, 17 spaces, b. The loop ends at the terminating zero, so
        // szHelp may be empty but not null.
        for (const char* pszHelp = pCommand->szHelp; *pszHelp != '\0'; ++pszHelp) {
            strText += *pszHelp;
            // A help text that ended in \n itself would leave a line of nothing but 17 spaces, as
            // the newline after the loop comes in any case; the texts therefore go without a final
            // one.
            if (*pszHelp == '\n')
                strText.append(HELP_COLUMN, ' ');
        }
        // Without this the next command's word would run on behind this text, and after the last
        // command the opening words of HELP_AFTER_COMMANDS would.
        strText += '\n';
    }
    return strText;
}

}  // namespace

// Keeps no table of commands itself: one added to the caller's list shows up in the help with no
// change here. The fixed text does not follow along, though; sentences that name commands, such as
// the one on which of them connect first, are edited by hand.
std::string CliHelpText(const CliCommandList& commands)
{
    // The std::string in the middle is what lets this chain compile: + goes from left to right, so
    // the first one makes a std::string of array and string, and the second appends the other
    // array to it. Two character arrays cannot be added, so the fixed texts cannot be joined with
    // each other first.
    return HELP_BEFORE_COMMANDS + CommandLines(commands) + HELP_AFTER_COMMANDS;
}
