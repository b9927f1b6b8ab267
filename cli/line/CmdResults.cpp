// results SOURCE: the figures of the board records in a results file (read
// here, ResultsReader.h, and counted record by record, RecordTally.h) or in a
// PostgreSQL database (the server counts, PgRecordQuery.h), for the filters
// and the grouping of the command line. On standard output (ResultsSummary.h),
// or with --json the events session, start, results, end, result; with --html
// the report is written to its file instead (RecordReportHtml.h) and a line
// (a "report" event) says so. Every wait on the server is bounded: the
// connect by --timeout, each question by QUESTION_WAIT (or --timeout, if
// longer); Ctrl-C is honoured between two pieces of a file and every 100 ms
// of a wait. Main thread only.
#include <chrono>
#include <memory>

#include "CliCauses.h"
#include "CliEvents.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "PgRecordQuery.h"
#include "PgTarget.h"
#include "QvVersion.h"
#include "RecordReportHtml.h"
#include "RecordTime.h"
#include "ResultsReader.h"
#include "ResultsSummary.h"
#include "ShownText.h"

namespace {

constexpr auto QUESTION_WAIT = std::chrono::seconds(60);

// What is asked and where.
struct SQuestion {
    std::string strSource;  // as typed
    std::string strShown;   // as it may be shown: a database without its password
    bool bDatabase = false;
    SRecordFilter filter;
    ERecordGrouping eBy = ERecordGrouping::BY_NONE;
    std::string strHtml;
    std::chrono::milliseconds connectWait{10000};
    std::chrono::milliseconds questionWait{QUESTION_WAIT};
};

// How the command ends when it does not answer.
struct SFailure {
    int nExit = CLI_EXIT_OK;
    std::string strCause = CLI_CAUSE_NONE;
    std::string strMessage;  // without "quorvane-cli: "
};

SFailure Fail(int nExit, const char* pszCause, const std::string& strMessage)
{
    return {nExit, pszCause, strMessage};
}

// The command line's filters and grouping; false with the usage failure.
bool ReadQuestion(const CCliOptions& options, SQuestion& question, SFailure& failure)
{
    question.strSource = options.m_steps.front().strFile;
    question.bDatabase = IsPgConnectionUri(question.strSource);
    question.strShown = question.strSource;
    question.strHtml = options.m_strHtmlFile;
    const auto ms = [](double dSeconds) { return std::chrono::milliseconds(static_cast<long long>(dSeconds * 1000)); };
    question.connectWait = ms(options.m_dTimeoutSeconds);
    question.questionWait = std::max<std::chrono::milliseconds>(QUESTION_WAIT, question.connectWait);
    if (question.bDatabase) {
        CPgTarget target;
        std::string strError;
        if (!PgAvailable(strError) || !target.Parse(question.strSource, strError)) {
            failure = Fail(CLI_EXIT_USAGE, CLI_CAUSE_USAGE, "results: the database URI cannot be used: " + strError);
            return false;
        }
        question.strShown = target.Name();
    }
    const std::pair<const std::string*, std::optional<long long>*> BOUNDS[] = {
        {&options.m_strSince, &question.filter.optSinceMs}, {&options.m_strUntil, &question.filter.optUntilMs}};
    for (const auto& [pText, pBound] : BOUNDS) {
        if (pText->empty())
            continue;
        long long llMs = 0;
        std::string strError;
        if (!ParseTimeBound(*pText, llMs, strError)) {
            failure = Fail(CLI_EXIT_USAGE, CLI_CAUSE_USAGE,
                           std::string(pText == &options.m_strSince ? "--since" : "--until") + ": " + strError);
            return false;
        }
        *pBound = llMs;
    }
    if (!options.m_strOfStation.empty())
        question.filter.optStation = options.m_strOfStation;
    if (!options.m_strOfImage.empty())
        question.filter.optImage = options.m_strOfImage;
    if (!options.m_strBy.empty())
        ParseRecordGrouping(options.m_strBy, question.eBy);
    return true;
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The file, read once for everything asked of it.
SFailure FromFile(const SQuestion& question, SResultsAnswer& answer, SRecordOverview& overview)
{
    const bool bHtml = !question.strHtml.empty();
    CRecordTally tally(question.filter, question.eBy);
    CRecordTally images(question.filter, ERecordGrouping::BY_IMAGE);
    COverviewTally report(question.filter);
    const bool bImages = question.eBy == ERecordGrouping::BY_NONE;
    CResultsReader reader(question.strSource, [&](const SBoardRecord& record) {
        const SRecordFacts facts = FactsOfBoardRecord(record);
        if (bHtml) {
            report.Add(facts);
            return;
        }
        tally.Add(facts);
        if (bImages)
            images.Add(facts);
    });
    SFailure failure;
    failure.nExit = reader.Read(failure.strCause, failure.strMessage);
    if (failure.nExit != CLI_EXIT_OK)
        return failure;
    answer.llUnreadable = reader.Unreadable();
    if (bHtml) {
        overview = report.Overview(ShownText(question.strSource), NowMs());
        return failure;
    }
    answer.summary = tally.Summary();
    if (bImages) {
        answer.images = images.Summary().groups;
        SortImages(answer.images);
    }
    return failure;
}

// The server's answers, every wait bounded.
SFailure FromDatabase(const SQuestion& question, SResultsAnswer& answer, SRecordOverview& overview)
{
    std::string strError;
    const auto failed = [&question, &strError] {
        if (IsInterrupted())
            return Fail(InterruptExitCode(), CLI_CAUSE_INTERRUPTED,
                        "results " + question.strShown + ": " + InterruptText() + " while the database was asked");
        return Fail(CLI_EXIT_HEX_FILE, CLI_CAUSE_DATABASE, "results: " + strError);
    };
    const std::unique_ptr<CPgRecordQuery> pQuery =
        CPgRecordQuery::Open(question.strSource, question.connectWait, strError, IsInterrupted);
    if (!pQuery)
        return failed();
    pQuery->SetStatementWait(question.questionWait);
    if (!question.strHtml.empty())
        return pQuery->Overview(question.filter, overview, strError) ? SFailure() : failed();
    // Without a grouping the images are shown: their question's total is the total asked for.
    const bool bImages = question.eBy == ERecordGrouping::BY_NONE;
    if (!pQuery->Summarize(question.filter, bImages ? ERecordGrouping::BY_IMAGE : question.eBy, answer.summary,
                           strError))
        return failed();
    if (!bImages)
        return SFailure();
    answer.images = std::move(answer.summary.groups);
    answer.summary.groups.clear();
    answer.summary.eBy = ERecordGrouping::BY_NONE;
    SortImages(answer.images);
    return SFailure();
}

// The answer on standard output (text or the "results" event), or the report in its file.
SFailure Tell(const SQuestion& question, const CCliEvents& events, const SResultsAnswer& answer,
              const SRecordOverview& overview)
{
    if (!question.strHtml.empty()) {
        std::string strError;
        if (!WriteRecordReportHtml(question.strHtml, overview, strError))
            return Fail(CLI_EXIT_OUTPUT, CLI_CAUSE_REPORT_FILE, "results --html " + ShownText(question.strHtml) + ": " +
                                                                    ShownText(strError));
        if (events.IsOn()) {
            CJsonObject event = events.Begin("report");
            event.Str("file", question.strHtml).Int("boards", overview.total.llBoards);
            events.Emit(event);
        } else {
            WriteOutput("Report " + ShownText(question.strHtml) + ": " + std::to_string(overview.total.llBoards) +
                        " boards of " + ShownText(question.strShown) + "\n");
        }
    } else if (events.IsOn()) {
        events.Emit(events.Begin("results").Append(ResultsSummaryFields(answer)));
    } else {
        WriteOutput(ResultsSummaryText(answer));
    }
    if (OutputFailed())
        return Fail(CLI_EXIT_OUTPUT, CLI_CAUSE_OUTPUT, "results " + ShownText(question.strShown) +
                                                           ": standard output cannot be written (" + OutputProblem() +
                                                           ")");
    return SFailure();
}

}  // namespace

// Stands alone on its command line (ParseCliCommandLine): no board, no engine.
int RunResults(const CCliOptions& options)
{
    const SCliStep& step = options.m_steps.front();
    CCliEvents events(options.m_bJson);
    events.Session(QV_VERSION);
    constexpr int STEP = 1;
    SQuestion question;
    SFailure failure;
    const bool bAsked = ReadQuestion(options, question, failure);
    events.SetStep(STEP);
    events.Emit(events.Begin("start").Str("command", step.Name()).Str("file", question.strShown));
    if (bAsked) {
        SResultsAnswer answer;
        answer.strSource = question.strShown;
        answer.bDatabase = question.bDatabase;
        SRecordOverview overview;
        failure = question.bDatabase ? FromDatabase(question, answer, overview) : FromFile(question, answer, overview);
        // The file's reader said its own failure already.
        if (failure.nExit != CLI_EXIT_OK && question.bDatabase)
            WriteMessage("quorvane-cli: " + ShownText(failure.strMessage) + "\n");
        if (failure.nExit == CLI_EXIT_OK) {
            failure = Tell(question, events, answer, overview);
            if (failure.nExit != CLI_EXIT_OK)
                WriteMessage("quorvane-cli: " + failure.strMessage + "\n");
        }
    } else {
        WriteMessage("quorvane-cli: " + ShownText(failure.strMessage) + "\n");
    }
    CJsonObject end = events.Begin("end");
    end.Str("command", step.Name()).Str("status", CCliEvents::StatusOf(failure.nExit)).Int("exit", failure.nExit);
    end.Str("cause", failure.strCause).Str("message", failure.strMessage);
    events.Emit(end);
    events.SetStep(0);
    events.Result(failure.nExit, failure.strCause, failure.strMessage, STEP);
    return failure.nExit;
}
