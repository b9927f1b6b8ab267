/*
 * Follows this process's own event lines from construction on, so that a full record of the board
 * can be made here if the parent does not make it. The constructor prepares the results file and
 * notes where it stands, OnEvent feeds each line to the board's state, and End asks the parent and
 * then either leaves the record to it or calls Write. The object must therefore exist before the
 * first event of the run and until End has returned.
 */
#include "BoardSelfRecord.h"


#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BoardChild.h"
#include "CliEvents.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "PathResolve.h"
#include "PipeWait.h"
#include "SystemFacts.h"

namespace {

// CGangRecords is given the file to write to through m_strResultsFile, so a copy of the options
// carries the --board-record path there.
CCliOptions WithResultsFile(const CCliOptions& options)
{
    CCliOptions recordOptions = options;
    recordOptions.m_strResultsFile = options.m_strBoardRecord;
    return recordOptions;
}

}  // namespace

// Members are built in the order the class declares them, and m_records needs m_recordOptions
// finished. The parent is noted now because a process whose parent dies gets another one, and a
// later question would name the wrong process.
CBoardSelfRecord::CBoardSelfRecord(const CCliOptions& options)
    : m_recordOptions(WithResultsFile(options)),
      m_nParent(ParentProcessId()),
      m_records(m_recordOptions),
      m_board(1, options.m_strPort, static_cast<int>(options.m_steps.size()))
{
    m_board.m_strDevice = ResolvedPath(options.m_strPort);
    m_board.m_tpStart = SGangBoard::Clock::now();
    m_board.m_strRecordId = options.m_strBoardRecordId;
    std::string strError;
    if (!m_records.Prepare(strError)) {
        // Said again by the write at the end, if this process has to make it.
    }
    // Taken after Prepare and before the first event is observed; Append gets it back at the end
    // of the run.
    m_board.m_resultsMark = m_records.Mark();
    CCliEvents::ObserveAll([this](const std::string& strLine) { OnEvent(strLine); });
}

CBoardSelfRecord::~CBoardSelfRecord()
{
    // The observer holds this object's address, so it is replaced by an empty one before the
    // object goes.
    CCliEvents::ObserveAll({});
}

void CBoardSelfRecord::OnEvent(const std::string& strLine)
{
    CJsonLine event;
    m_board.m_state.OnLine(strLine, event);
}

CBoardSelfRecord::EAnswer CBoardSelfRecord::AskParent(int nExit)
{
    const CCliEvents events(true);
    CJsonObject event = events.Begin(AWAITS_RECORD_EVENT);
    event.Int("exit", nExit);
    events.Emit(event);
    if (!DeliverOutput())
        return EAnswer::NOT_ASKED;
    const auto tpEnd = std::chrono::steady_clock::now() + ANSWER_WAIT;
    for (;;) {
        // The time left is worked out anew each turn, so signals and empty wake-ups do not
        // lengthen the wait beyond ANSWER_WAIT.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return EAnswer::NONE;
        std::vector<bool> ready;
        // The cast above drops fractions of a millisecond; the added 1 keeps the wait from ending
        // just before tpEnd.
        const int nReady = WaitForInput({0}, ready, static_cast<int>(left.count()) + 1);
        // A signal (the parent's death notice among them) only wakes the wait.
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            return EAnswer::NONE;
        char cAnswer = 0;
        long n;
        do
            n = ReadWaiting(0, &cAnswer, 1);
        while (n < 0 && errno == EINTR);
        // Nothing after all (a wake-up without a byte): wait on.
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n == 1 && cAnswer == CBoardChild::RECORD_WRITTEN)
            return EAnswer::WRITTEN;
        if (n == 1 && cAnswer == CBoardChild::RECORD_FAILED)
            return EAnswer::FAILED;
        return EAnswer::NONE;  // the pipe's end: the parent is gone
    }
}

bool CBoardSelfRecord::End(int nExit)
{
    switch (AskParent(nExit)) {
    // FAILED counts as settled too: the parent has dealt with the record and reports the failure
    // itself.
    case EAnswer::WRITTEN:
    case EAnswer::FAILED:
        return true;
    case EAnswer::NOT_ASKED:
        // The event did not get out, but a living parent still records the board once it has
        // reaped this process.
        if (ParentStillRuns(m_nParent))
            return true;
        return Write(nExit, "had ended");
    case EAnswer::NONE:
        break;
    }
    // Without an answer the record is written whether or not the parent lives; the check only
    // chooses the reason given in the message.
    return Write(nExit, !ParentStillRuns(m_nParent)
                            ? "had ended"
                            : "did not answer within " + std::to_string(ANSWER_WAIT.count()) + " s");
}

bool CBoardSelfRecord::Write(int nExit, const std::string& strWhyHere)
{
    // Puts the board into the state of one that has ended, with an end made up from nExit, since
    // no one can reap this process from within. RecordOf reads the board, so this comes first.
    m_board.m_bEnded = true;
    m_board.m_tpEnd = SGangBoard::Clock::now();
    SChildEnd end;
    end.bEnded = true;
    end.nExitCode = nExit;
    m_board.m_state.Conclude(end, EBoardStop::NONE, nExit, 0.0, std::string());
    SBoardRecord record = m_records.RecordOf(m_board);
    // A passed record keeps its message empty. Otherwise the note follows the failure line after
    // "; ", or stands alone, as in "... the run's parent process 4711 had ended".
    if (record.strResult != "passed") {
        record.strMessage += (record.strMessage.empty() ? "" : "; ") +
                             std::string("recorded by the board's own process: the run's parent process ") +
                             std::to_string(m_nParent) + " " + strWhyHere;
    }
    std::string strError;
    if (m_records.Append(record, m_board.m_resultsMark, strError))
        return true;
    // Most likely nobody reads this any more; a log or a terminal may.
    std::fprintf(stderr, "quorvane-cli: --board-record %s: the record of %s was not written (%s)\n",
                 m_recordOptions.m_strResultsFile.c_str(), m_board.m_strPort.c_str(), strError.c_str());
    return false;
}
