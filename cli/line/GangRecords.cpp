/*
 * Turns finished boards into records and keeps them, either as lines appended to a results file
 * or, when the target is a PostgreSQL URI, through a store that spools them first. Prepare has to
 * succeed before anything is written: it opens the store and fills the station, image and chain
 * texts that RecordOf later copies into each record and RoomFor uses for its size bound. Both
 * targets share one failure state: the first reason is kept and the failed flag stays set, which
 * callers read to begin no more boards. Without --results the public steps succeed and do nothing.
 */
#include "GangRecords.h"

#include <cstdlib>

#include "BoardArgs.h"
#include "BoardRecord.h"
#include "GangBoard.h"
#include "PgTarget.h"
#include "PortNames.h"
#include "RecordSpool.h"
#include "ResultsFile.h"
#include "Sha256.h"

namespace {

// A record's size is bounded by its texts: a failure line of a few hundred
// bytes beside the port, image and chain, each of which it may name twice,
// escaped at worst six bytes for one. Far above what a record takes.
constexpr std::size_t RECORD_ROOM_BASE = 8192;
constexpr std::size_t RECORD_ROOM_PER_BYTE = 6 * 2;
// A fixed allowance, because RoomFor is given only a number of boards and not their port names.
constexpr std::size_t PORT_NAME_ROOM = 256;
// Enough of the name's digest to tell a station's databases apart.
constexpr std::size_t SPOOL_HASH_DIGITS = 16;

// $XDG_STATE_HOME/quorvane (an absolute path only, as the XDG rules say), else
// ~/.local/state/quorvane: the spool of each database apart, named by a digest
// of its name, which holds no password.
bool DefaultSpoolPath(const std::string& strName, std::string& strPath, std::string& strError)
{
    const char* pszState = std::getenv("XDG_STATE_HOME");
    const char* pszHome = std::getenv("HOME");
    std::string strDir;
    // A relative XDG_STATE_HOME is passed over like an unset one, and HOME is tried next.
    if (pszState && pszState[0] == '/')
        strDir = pszState;
    else if (pszHome && pszHome[0] == '/')
        strDir = std::string(pszHome) + "/.local/state";
    if (strDir.empty()) {
        strError = "no place for the spool: XDG_STATE_HOME and HOME are not set (--spool FILE gives one)";
        return false;
    }
    strDir += "/quorvane";
    if (!MakeSpoolDirectory(strDir, strError))
        return false;
    // The digest is of the shown name, not of the URI, so a changed password still leads to the
    // same spool and the records waiting in it.
    CSha256 sha;
    sha.Update(strName.data(), strName.size());
    strPath = strDir + "/spool-" + sha.Hex().substr(0, SPOOL_HASH_DIGITS) + ".jsonl";
    return true;
}

// The room check speaks of a results file; for the spool it is the spool.
std::string AsSpool(std::string strWhy)
{
    const std::string strFile = "the results file ";
    if (strWhy.rfind(strFile, 0) == 0)
        strWhy.replace(0, strFile.size(), "the spool ");
    return strWhy;
}

}  // namespace

// Keeps a reference to the options, which must outlive this object. A URI that does not parse is
// shown by a fixed phrase, since its raw text could hold a password; the parse error is dropped
// here because PrepareStore parses again and reports it.
CGangRecords::CGangRecords(const CCliOptions& options)
    : m_options(options), m_bDatabase(IsPgConnectionUri(options.m_strResultsFile))
{
    m_strShown = Target();
    if (m_bDatabase) {
        CPgTarget target;
        std::string strIgnored;
        m_strShown = target.Parse(Target(), strIgnored) ? target.Name() : "the database URI";
    }
}

CGangRecords::~CGangRecords() = default;

bool CGangRecords::PrepareStore(std::string& strError)
{
    CPgTarget target;
    if (!target.Parse(Target(), strError)) {
        strError = "libpq refuses it: " + strError;
        return false;
    }
    if (target.PasswordInUri() && !m_options.m_bResultsFromEnvironment) {
        m_strWarning = "--results " + m_strShown +
                       ": the URI holds a password, which every user of this machine may read in the process "
                       "list; ~/.pgpass, PGPASSWORD or QUORVANE_RESULTS keep it out of sight";
    }
    m_strSpool = m_options.m_strSpoolFile;
    if (m_strSpool.empty() && !DefaultSpoolPath(target.Name(), m_strSpool, strError))
        return false;
    SStoreSettings settings;
    settings.strUri = Target();
    settings.strSpoolPath = m_strSpool;
    // A null store is the failure result, and the hint about --spool is added only when the
    // default path was used.
    m_pStore = CPgRecordStore::Open(settings, strError);
    // Another run on this machine with the same database holds the default spool, most likely.
    if (!m_pStore && m_options.m_strSpoolFile.empty())
        strError += "; --spool FILE gives this run a spool of its own";
    return m_pStore != nullptr;
}

bool CGangRecords::Prepare(std::string& strError)
{
    if (!On())
        return true;
    if (m_bDatabase && !PgAvailable(strError))
        return false;
    if (!m_bDatabase && !m_options.m_strSpoolFile.empty()) {
        strError = "--spool is for --results with a database (postgresql://...)";
        return false;
    }
    if (m_bDatabase ? !PrepareStore(strError) : !CheckResultsFile(Target(), strError))
        return false;
    m_strStation = StationHostName();
    m_strImage = ChainImage(m_options);
    m_strCommands = ChainText(m_options);
    // An image that cannot be read here does not stop the run: size -1 and an empty digest mark it
    // as unknown, and whatever the failed call left behind is dropped.
    if (!m_strImage.empty() && !ImageFacts(m_strImage, m_llImageSize, m_strImageSha256)) {
        m_llImageSize = -1;
        m_strImageSha256.clear();
    }
    return true;
}

bool CGangRecords::RoomFor(int nRecords, std::string& strError)
{
    if (!On())
        return true;
    // For example, a chain text of 100 bytes and an image name of 40 give 8192 + 12 * (100 + 40 +
    // 256) = 12944 bytes a record, so ten boards ask for 129440.
    const std::size_t nRecordRoom =
        RECORD_ROOM_BASE + RECORD_ROOM_PER_BYTE * (m_strCommands.size() + m_strImage.size() + PORT_NAME_ROOM);
    std::string strWhy;
    if (CheckResultsRoom(m_bDatabase ? m_strSpool : Target(), static_cast<unsigned long long>(nRecords) * nRecordRoom,
                         strWhy))
        return true;
    if (m_bDatabase)
        strWhy = AsSpool(strWhy);
    if (!m_bWriteFailed)
        m_strProblem = strWhy;
    // Set without raising m_nUnwritten, as no record is lost yet; EndGangRun tells "no more boards
    // were begun" from "records were not written" by that count.
    m_bWriteFailed = true;
    strError = "--results " + m_strShown + ": " + strWhy;
    return false;
}

SBoardRecord CGangRecords::RecordOf(const SGangBoard& board) const
{
    const CBoardState& state = board.m_state;
    SBoardRecord record;
    record.strTime = NowUtcIso8601();
    record.strStation = m_strStation;
    record.strPort = board.m_strPort;
    record.strDevice = board.m_strDevice;
    // A station's name may itself be the by-id name.
    record.strById = board.m_strPort.rfind(ByIdFolder(m_options.m_strDevRoot) + "/", 0) == 0
                         ? board.m_strPort
                         : ByIdName(m_options.m_strDevRoot, board.m_strDevice);
    record.nUnit = m_options.m_nUnit;
    record.strImage = m_strImage;
    // What the board's own process sent, where it said; else the file as read at the start.
    const bool bSent = !state.SentImageSha256().empty();
    // Size and digest are chosen by the same test, so a record never pairs the size of one reading
    // with the digest of another.
    record.llImageSize = bSent ? state.SentImageSize() : m_llImageSize;
    record.strImageSha256 = bSent ? state.SentImageSha256() : m_strImageSha256;
    record.nLinesSent = state.LinesSent();
    record.nLinesTotal = state.LinesTotal();
    record.dDuration = board.Seconds();
    record.strResult = state.ResultName();
    record.nExit = state.Exit();
    record.strCause = state.Cause();
    record.strMessage = state.Message();
    record.strVersion = state.Version();
    record.strCommands = m_strCommands;
    // The board's own id lets Append recognise a record already written under it. Without one,
    // each call makes a new id, so two calls for the same board would count as two records.
    record.strId = board.m_strRecordId.empty() ? NewRecordId() : board.m_strRecordId;
    return record;
}

void CGangRecords::Failed(const std::string& strWhy, int nRecords)
{
    if (!m_bWriteFailed)
        m_strProblem = strWhy;
    m_bWriteFailed = true;
    m_nUnwritten += nRecords;
}

// The answer runs parallel to boards: entry n belongs to boards[n].
std::vector<std::string> CGangRecords::Write(const std::vector<const SGangBoard*>& boards)
{
    std::vector<std::string> notWritten(boards.size());
    if (!On() || boards.empty())
        return notWritten;
    if (!m_bDatabase) {
        // One failed append does not end the loop; the later boards are still tried, and each
        // failure counts as one unwritten record.
        for (std::size_t n = 0; n < boards.size(); ++n) {
            std::string strWhy;
            if (!Append(RecordOf(*boards[n]), boards[n]->m_resultsMark, strWhy))
                notWritten[n] = "--results " + m_strShown + ": the record of " + boards[n]->m_strPort +
                                " was not written: " + strWhy;
        }
        return notWritten;
    }
    std::vector<std::string> lines;
    for (const SGangBoard* pBoard : boards)
        lines.push_back(BoardRecordJson(RecordOf(*pBoard)));
    std::string strWhy;
    // The store takes the batch as a whole or not at all. If three boards end together and it
    // refuses, the count grows by 3 and all three lines give the same reason. Needs the store that
    // Prepare opened.
    if (m_pStore->Store(lines, strWhy) == EStoreTake::STORE_TAKEN)
        return notWritten;
    Failed(strWhy, static_cast<int>(boards.size()));
    for (std::size_t n = 0; n < boards.size(); ++n)
        notWritten[n] = "--results " + m_strShown + ": the record of " + boards[n]->m_strPort +
                        " was not kept: " + strWhy;
    return notWritten;
}

bool CGangRecords::Append(const SBoardRecord& record, const SResultsMark& mark, std::string& strError)
{
    bool bThere = false;
    // A record found already there counts as success, so bThere is not passed on.
    if (AppendResultsRecordOnce(Target(), BoardRecordJson(record), record.strId, mark, bThere, strError))
        return true;
    Failed(strError, 1);
    return false;
}

SResultsMark CGangRecords::Mark() const
{
    return On() && !m_bDatabase ? MarkResultsFile(Target()) : SResultsMark();
}

std::string CGangRecords::BoardRecordFile() const
{
    // With a database the name is built from the spool path, which is empty until Prepare has run.
    if (!On())
        return std::string();
    return m_bDatabase ? m_strSpool + ".in" : Target();
}

std::vector<SStoreEvent> CGangRecords::TakeEvents()
{
    return m_pStore ? m_pStore->TakeEvents() : std::vector<SStoreEvent>();
}

SStoreStatus CGangRecords::StoreStatus() const
{
    return m_pStore ? m_pStore->Status() : SStoreStatus();
}

bool CGangRecords::Flush(std::chrono::milliseconds wait)
{
    // With no store nothing can be waiting, so this returns true at once.
    return !m_pStore || m_pStore->Flush(wait);
}
