/*
 * Turns the options of a run into the argument list for one board's process, and into the texts
 * that name its log file, its chain and its image. The functions share no state. ChainText and
 * ChainImage walk the same steps that BoardArgs passes on.
 */
#include "BoardArgs.h"

#include <cstdio>

std::vector<std::string> BoardArgs(const CCliOptions& options, const std::string& strPort,
                                   const std::string& strLogFile, const std::string& strBoardRecord,
                                   const std::string& strRecordId)
{
    char szTimeout[40];
    // Seventeen significant digits give the same double when read back: 0.1 goes out as
    // 0.10000000000000001. std::to_string would keep six decimals and turn 0.0000001 into zero.
    std::snprintf(szTimeout, sizeof szTimeout, "%.17g", options.m_dTimeoutSeconds);
    std::vector<std::string> args = {"quorvane-cli", "--json", "--progress", "none", "--port", strPort,
                                      "--unit", std::to_string(options.m_nUnit), "--timeout", szTimeout};
    if (options.m_bTickPaced)
        args.push_back("--tick-paced");
    if (options.m_bForce)
        args.push_back("--force");
    if (!strLogFile.empty())
        args.insert(args.end(), {"--log", strLogFile});
    // The board records itself there if this parent is gone when its run ends.
    if (!strBoardRecord.empty())
        args.insert(args.end(), {"--board-record", strBoardRecord, "--board-record-id", strRecordId});
    args.push_back("--");
    for (const SCliStep& step : options.m_steps) {
        args.push_back(step.Name());
        // A step without a file adds no argument; an empty one would still take a place of its own
        // after the command.
        if (!step.strFile.empty())
            args.push_back(step.strFile);
    }
    return args;
}

std::string BoardLogFile(const std::string& strLog, const std::string& strPort)
{
    if (strLog.empty())
        return std::string();
    const std::size_t nSlash = strPort.find_last_of('/');
    return strLog + "." + (nSlash == std::string::npos ? strPort : strPort.substr(nSlash + 1));
}

std::string ChainText(const CCliOptions& options)
{
    std::string strText;
    for (const SCliStep& step : options.m_steps) {
        strText += (strText.empty() ? "" : " ") + std::string(step.Name());
        if (!step.strFile.empty())
            strText += " " + step.strFile;
    }
    return strText;
}

std::string ChainImage(const CCliOptions& options)
{
    std::string strImage;
    for (const SCliStep& step : options.m_steps) {
        // A later file replaces an earlier one, so "flash a.hex eeprom b.hex" gives b.hex.
        // pCommand must be set in every step.
        if (step.pCommand->bSendsFile)
            strImage = step.strFile;
    }
    return strImage;
}
