// The command line of quorvane-cli: options and the list of commands.
//
// The options follow getopt_long's conventions: short options alone (-p
// DEVICE), with their value attached (-p/dev/ttyUSB0) or bundled (-vf), long
// options with their value after a space or an '=' (--port=/dev/ttyUSB0) and
// by any prefix that only one of them begins with (--verb), "--" ending the
// options. Numbers have one form: digits (and for seconds a fraction after a
// point), no sign, blank, exponent or hex. Options may stand anywhere among the commands; the word after
// flash, eeprom, check and results is that command's file, whatever it looks
// like. A command that stands alone (results) takes no other on its line.
// The command words are the program's command table's (CliCommand.h).
//
// ParseCliCommandLine is a pure function of its arguments (any thread, no I/O);
// on FAILED strError holds one line saying what is wrong. The defaults that
// come from the environment (QUORVANE_PORT) are the caller's to put into
// options before; an option given on the command line replaces them.
#pragma once

#include <string>
#include <vector>

#include "CliCommand.h"

enum class EProgressForm {
    AUTO,   // a bar when standard error is a terminal, "NN %" lines otherwise
    NONE,
};

struct SCliStep {
    const SCliCommand* pCommand = nullptr;  // a row of the command table
    std::string strFile;  // a command that takes a file only

    const char* Name() const { return pCommand->szName; }
};

class CCliOptions {
public:
    virtual ~CCliOptions() = default;

    // "auto": the one USB serial port present. The dialog's COM2 is a legacy
    // port that a PC seldom has; a first run with an adapter just works.
    std::string m_strPort = "auto";
    bool m_bPortFromEnvironment = false;  // m_strPort came from QUORVANE_PORT
    bool m_bPortDefault = true;           // neither --port nor QUORVANE_PORT named it
    // Every port of the command line, in order (--port repeated, or a list
    // "a,b"); m_strPort is the last. Several of them: gang mode.
    std::vector<std::string> m_ports;
    // --results: a file one record per board is appended to, or a PostgreSQL
    // connection URI (postgresql://..., postgres://...) the records are stored at.
    std::string m_strResultsFile;
    bool m_bResultsFromEnvironment = false;  // m_strResultsFile came from QUORVANE_RESULTS
    std::string m_strSpoolFile;      // --spool: where records wait for the database; "": the default place
    // --board-record: given to a board's own process in gang and station mode
    // (never by people): the results file its board is recorded in by this
    // process when the parent that started it is gone at its end.
    std::string m_strBoardRecord;
    std::string m_strBoardRecordId;  // --board-record-id: the id its parent gave the board's record
    int m_nUnit = 0;                 // 0..4, for the reset frame
    double m_dTimeoutSeconds = 10.0; // the watchdog: nothing moved on for this long
    bool m_bVerbose = false;         // the session's traffic on standard error
    bool m_bQuiet = false;
    bool m_bForce = false;
    // Each line on the 1 ms tick after its reply, as the original panel sent
    // them, instead of at once when the reply comes.
    bool m_bTickPaced = false;
    bool m_bJson = false;            // standard output carries JSON lines only
    std::string m_strLogFile;        // --log: the session's record is appended there
    EProgressForm m_eProgress = EProgressForm::AUTO;
    std::vector<SCliStep> m_steps;
    std::string m_strCommandLine;    // as typed, for the log's first line; may be empty
    // Station mode: the word "station" before the commands, its options after it.
    bool m_bStation = false;
    std::string m_strStationGlob = "/dev/serial/by-id/*";
    int m_nStationCount = 0;         // boards to end after; 0: until interrupted
    int m_nSettleMs = 1000;          // how long a new device must stay before it counts
    int m_nMaxBoards = 16;           // boards at once
    // The results command's questions: as given (checked by the command);
    // "" for none. m_strBy is one of station, image, hour, cause.
    std::string m_strSince;
    std::string m_strUntil;
    std::string m_strOfStation;      // --station NAME
    std::string m_strOfImage;        // --image PATH
    std::string m_strBy;
    std::string m_strHtmlFile;       // --html: the report to write
    // Where the ports are looked for (ports, --port auto); tests point them elsewhere.
    std::string m_strSysRoot = "/sys";
    std::string m_strDevRoot = "/dev";
};

enum class ECliParse { RUN, HELP, VERSION, FAILED };

// commands: the words the command line may hold (the command table's).
ECliParse ParseCliCommandLine(int argc, const char* const* argv, const CliCommandList& commands,
                              CCliOptions& options, std::string& strError);

// Whether the command line asks for JSON lines (--json, --progress json), for
// the answer to a command line that ParseCliCommandLine refused.
bool CliWantsJson(int argc, const char* const* argv);

// The default port from the environment's QUORVANE_PORT (null or empty: none).
void ApplyPortFromEnvironment(const char* pszValue, CCliOptions& options);
// The default of --results from the environment's QUORVANE_RESULTS, for
// gang and station mode only (several ports, or station): a run of one
// board is not made a gang of one by it. Null or empty: none.
void ApplyResultsFromEnvironment(const char* pszValue, CCliOptions& options);

// Gang mode: several ports, or one with --results (a gang of one board).
bool CliIsGang(const CCliOptions& options);
// The boards' ports in gang mode: the command line's, else the one default port.
std::vector<std::string> CliGangPorts(const CCliOptions& options);

// The text of --help, its list of commands from commands.
std::string CliHelpText(const CliCommandList& commands);
