// The command line of quorvane-cli: options and the list of commands.
//
// ParseCliOptions is a pure function of its arguments (any thread, no I/O);
// on FAILED strError holds one line saying what is wrong.
#pragma once

#include <string>
#include <vector>

enum class ECliCommand { RESET, CONNECT, VERSION, FLASH, EEPROM, START, CHECK };

enum class EProgressForm {
    AUTO,   // a bar when standard error is a terminal, "NN %" lines otherwise
    JSON,   // one JSON object a line
    NONE,
};

struct SCliStep {
    ECliCommand eCommand = ECliCommand::RESET;
    std::string strFile;  // flash, eeprom and check only
};

class CCliOptions {
public:
    virtual ~CCliOptions() = default;

    std::string m_strPort = "COM2";  // as the dialog
    int m_nUnit = 0;                 // 0..4, for the reset frame
    double m_dTimeoutSeconds = 10.0; // the watchdog: nothing moved on for this long
    bool m_bVerbose = false;
    bool m_bQuiet = false;
    bool m_bForce = false;
    EProgressForm m_eProgress = EProgressForm::AUTO;
    std::vector<SCliStep> m_steps;
};

enum class ECliParse { RUN, HELP, VERSION, FAILED };

ECliParse ParseCliOptions(int argc, const char* const* argv, CCliOptions& options,
                          std::string& strError);

// The command word as typed ("flash"); the display name of a step.
const char* CliCommandName(ECliCommand eCommand);

// The text of --help.
const char* CliUsageText();
