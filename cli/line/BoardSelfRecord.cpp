#include "BoardSelfRecord.h"


#include <cstdio>

#include "CliEvents.h"
#include "PathResolve.h"
#include "SystemFacts.h"

namespace {

CCliOptions WithResultsFile(const CCliOptions& options)
{
    CCliOptions recordOptions = options;
    recordOptions.m_strResultsFile = options.m_strBoardRecord;
    return recordOptions;
}

}  // namespace

CBoardSelfRecord::CBoardSelfRecord(const CCliOptions& options)
    : m_recordOptions(WithResultsFile(options)),
      m_nParent(ParentProcessId()),
      m_records(m_recordOptions),
      m_board(1, options.m_strPort, static_cast<int>(options.m_steps.size()))
{
    m_board.m_strDevice = ResolvedPath(options.m_strPort);
    m_board.m_tpStart = SGangBoard::Clock::now();
    std::string strError;
    if (!m_records.Prepare(strError)) {
        // Said again by the write at the end, if this process has to make it.
    }
    CCliEvents::ObserveAll([this](const std::string& strLine) { OnEvent(strLine); });
}

CBoardSelfRecord::~CBoardSelfRecord()
{
    CCliEvents::ObserveAll({});
}

void CBoardSelfRecord::OnEvent(const std::string& strLine)
{
    CJsonLine event;
    m_board.m_state.OnLine(strLine, event);
}

bool CBoardSelfRecord::End(int nExit)
{
    if (ParentStillRuns(m_nParent))
        return true;
    m_board.m_bEnded = true;
    m_board.m_tpEnd = SGangBoard::Clock::now();
    SChildEnd end;
    end.bEnded = true;
    end.nExitCode = nExit;
    m_board.m_state.Conclude(end, EBoardStop::NONE, nExit, 0.0, std::string());
    SBoardRecord record = m_records.RecordOf(m_board);
    if (record.strResult != "passed") {
        record.strMessage += (record.strMessage.empty() ? "" : "; ") +
                             std::string("recorded by the board's own process: the run's parent process ") +
                             std::to_string(m_nParent) + " had ended";
    }
    std::string strError;
    if (m_records.Append(record, strError))
        return true;
    // Most likely nobody reads this any more; a log or a terminal may.
    std::fprintf(stderr, "quorvane-cli: --board-record %s: the record of %s was not written (%s)\n",
                 m_recordOptions.m_strResultsFile.c_str(), m_board.m_strPort.c_str(), strError.c_str());
    return false;
}
