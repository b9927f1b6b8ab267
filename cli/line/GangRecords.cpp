#include "GangRecords.h"

#include "BoardArgs.h"
#include "BoardRecord.h"
#include "GangBoard.h"
#include "PortNames.h"
#include "ResultsFile.h"

namespace {

// A record's size is bounded by its texts: a failure line of a few hundred
// bytes beside the port, image and chain, each of which it may name twice,
// escaped at worst six bytes for one. Far above what a record takes.
constexpr std::size_t RECORD_ROOM_BASE = 8192;
constexpr std::size_t RECORD_ROOM_PER_BYTE = 6 * 2;
constexpr std::size_t PORT_NAME_ROOM = 256;

}  // namespace

CGangRecords::CGangRecords(const CCliOptions& options) : m_options(options) {}

bool CGangRecords::Prepare(std::string& strError)
{
    if (!On())
        return true;
    if (!CheckResultsFile(m_options.m_strResultsFile, strError))
        return false;
    m_strStation = StationHostName();
    m_strImage = ChainImage(m_options);
    m_strCommands = ChainText(m_options);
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
    const std::size_t nRecordRoom =
        RECORD_ROOM_BASE + RECORD_ROOM_PER_BYTE * (m_strCommands.size() + m_strImage.size() + PORT_NAME_ROOM);
    std::string strWhy;
    if (CheckResultsRoom(m_options.m_strResultsFile,
                         static_cast<unsigned long long>(nRecords) * nRecordRoom, strWhy))
        return true;
    if (!m_bWriteFailed)
        m_strProblem = strWhy;
    m_bWriteFailed = true;
    strError = "--results " + m_options.m_strResultsFile + ": " + strWhy;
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
    return record;
}

bool CGangRecords::Write(const SGangBoard& board, std::string& strError)
{
    if (!On())
        return true;
    std::string strWhy;
    if (Append(RecordOf(board), strWhy))
        return true;
    strError = "--results " + m_options.m_strResultsFile + ": the record of " + board.m_strPort +
               " was not written: " + strWhy;
    return false;
}

bool CGangRecords::Append(const SBoardRecord& record, std::string& strError)
{
    if (AppendResultsRecord(m_options.m_strResultsFile, BoardRecordJson(record), strError))
        return true;
    if (!m_bWriteFailed)
        m_strProblem = strError;
    m_bWriteFailed = true;
    ++m_nUnwritten;
    return false;
}
