#include "SoakFaults.h"

namespace {

int Uniform(std::mt19937& random, int nLow, int nHigh)
{
    return std::uniform_int_distribution<int>(nLow, nHigh)(random);
}

void Add(SSoakPlan& plan, const std::string& strName)
{
    plan.strFaults += (plan.strFaults.empty() ? "" : " ") + strName;
    ++plan.nFaults;
}

// Faults under which the download must still succeed.
void DrawHarmless(std::mt19937& random, SSoakPlan& plan)
{
    const int nCount = Uniform(random, 1, 3);
    for (int i = 0; i < nCount; ++i) {
        switch (Uniform(random, 0, 5)) {
        case 0:
            if (!plan.board.m_bNoise)
                Add(plan, "noise");
            plan.board.m_bNoise = true;
            break;
        case 1:
            if (!plan.board.m_bNul)
                Add(plan, "nul");
            plan.board.m_bNul = true;
            break;
        case 2:
            // Noise from the line could fall between the bytes of a split "OK".
            if (plan.bNoiseDuring)
                break;
            if (!plan.board.m_bSplit)
                Add(plan, "split");
            plan.board.m_bSplit = true;
            plan.board.m_nSplitGapMs = Uniform(random, 0, 2);
            break;
        case 3:
            // Up to 90 ms the flash side is asked to wait with a digit, beyond with "z" (1.3 s): rarely.
            plan.board.m_nPageSize = 64;
            plan.board.m_nPageDelayMs = Uniform(random, 0, 30) == 0 ? 100 : Uniform(random, 1, 90);
            plan.bLongPause = plan.bLongPause || plan.board.m_nPageDelayMs > 90;
            Add(plan, "erase-pause:" + std::to_string(plan.board.m_nPageDelayMs));
            break;
        case 4:
            if (!plan.bFloodBefore)
                Add(plan, "flood");
            plan.bFloodBefore = true;
            break;
        case 5:
            if (plan.board.m_bSplit)
                break;
            if (!plan.bNoiseDuring)
                Add(plan, "line-noise");
            plan.bNoiseDuring = true;
            break;
        }
    }
}

// One fault that changes the outcome, or does not, as the rules say.
void DrawDisruptive(std::mt19937& random, SSoakPlan& plan)
{
    const int nLines = plan.nLines;
    const int nAt = Uniform(random, 1, nLines);
    const int nBefore = nLines > 1 ? Uniform(random, 1, nLines - 1) : 1;
    switch (Uniform(random, 0, 7)) {
    case 0: {
        const char c = "BCP"[Uniform(random, 0, 2)];
        plan.board.m_mapReplyChar[nAt] = c;
        plan.eExpected = ESoakEnd::ERROR;
        Add(plan, "reply-char:" + std::to_string(nAt) + ":" + c);
        break;
    }
    case 1:
        // A prompt before "OK": the board left the transfer unconfirmed.
        plan.board.m_mapReplyChar[nAt] = '>';
        plan.eExpected = ESoakEnd::ERROR;
        Add(plan, "reply-char:" + std::to_string(nAt) + ":>");
        break;
    case 2: {
        // A character that asks for the next line; on the end record the
        // "OK" never comes, and the silence after the file ends it in Error.
        const char* pszChars = plan.bEeprom ? ".*!w" : ".*!w05z";
        const char c = pszChars[Uniform(random, 0, static_cast<int>(std::char_traits<char>::length(pszChars)) - 1)];
        plan.board.m_mapReplyChar[nAt] = c;
        plan.bLongPause = plan.bLongPause || c == 'z';
        plan.eExpected = nAt == nLines ? ESoakEnd::ERROR : ESoakEnd::READY;
        Add(plan, "reply-char:" + std::to_string(nAt) + ":" + c);
        break;
    }
    case 3:
        plan.board.m_nSilentAfter = nBefore;
        plan.eExpected = nLines > 1 ? ESoakEnd::ERROR : ESoakEnd::READY;
        Add(plan, "silent-after:" + std::to_string(nBefore));
        break;
    case 4:
        plan.board.m_setDropReply.insert(nAt);
        plan.eExpected = ESoakEnd::ERROR;
        Add(plan, "drop-reply:" + std::to_string(nAt));
        break;
    case 5:
        // The line after the restart is answered by the banner, whose prompt
        // comes before any "OK".
        plan.board.m_nRestartAfter = nBefore;
        plan.eExpected = nLines > 1 ? ESoakEnd::ERROR : ESoakEnd::READY;
        Add(plan, "restart-after:" + std::to_string(nBefore));
        break;
    case 6:
        plan.board.m_nHangupAfter = nAt;
        plan.eExpected = nAt == nLines ? ESoakEnd::READY : ESoakEnd::ERROR;
        Add(plan, "hangup-after:" + std::to_string(nAt));
        break;
    case 7:
        plan.board.m_nRefuseDownload = 1;
        plan.eExpected = ESoakEnd::ERROR;
        Add(plan, "refuse-download");
        break;
    }
}

}  // namespace

const char* SoakEndName(ESoakEnd e)
{
    switch (e) {
    case ESoakEnd::READY: return "Ready";
    case ESoakEnd::ERROR: return "Error";
    }
    return "?";
}

SSoakPlan DrawSoakPlan(std::mt19937& random, int nLines, bool bEeprom)
{
    SSoakPlan plan;
    plan.bEeprom = bEeprom;
    plan.nLines = nLines;
    plan.board.m_nSeed = static_cast<std::uint32_t>(random());
    const int nKind = Uniform(random, 0, 9);
    if (nKind >= 4 && nKind <= 6)
        DrawHarmless(random, plan);
    if (nKind >= 7) {
        DrawDisruptive(random, plan);
        if (Uniform(random, 0, 1) == 0)
            DrawHarmless(random, plan);
    }
    return plan;
}
