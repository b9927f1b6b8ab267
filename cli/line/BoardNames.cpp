/*
 * Shortens a set of names to a column width by finding what all of them share at the start and at
 * the end and keeping what lies between. Shared splits the names into characters and measures the
 * common head and tail; Fit then grows the differing part outwards as far as the width allows,
 * while a single name goes through FitAlone. BoardNamesWidth uses the same measurements to tell
 * how narrow the column may become. Positions and widths are counted in characters, and CChars
 * turns them into byte offsets.
 */
#include "BoardNames.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr char CUT[] = "~";

bool StartsChar(char c)
{
    // Continuation bytes have the form 10xxxxxx, so of the two bytes of é (C3 A9) only C3 counts.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

bool IsSeparator(std::string_view c)
{
    return c == "_" || c == "-" || c == "." || c == " " || c == "/";
}

// A name as characters: where each begins, and its end.
class CChars {
public:
    // Only a reference to the text is kept, so the string must outlive this object. Here the
    // strings are those of the caller's vector, which is there for the whole call.
    explicit CChars(const std::string& strText) : m_strText(strText)
    {
        for (std::size_t n = 0; n < strText.size(); ++n) {
            if (StartsChar(strText[n]))
                m_starts.push_back(n);
        }
        // The end of the text is stored as one more start, so the last character needs no special
        // case and Sub accepts Count() as its end.
        m_starts.push_back(strText.size());
    }
    virtual ~CChars() = default;

    int Count() const { return static_cast<int>(m_starts.size()) - 1; }
    std::string_view Char(int n) const
    {
        return std::string_view(m_strText).substr(m_starts[n], m_starts[n + 1] - m_starts[n]);
    }
    std::string Sub(int nFrom, int nTo) const { return m_strText.substr(m_starts[nFrom], m_starts[nTo] - m_starts[nFrom]); }
    // Where its last part (after the last '/') begins, before nBefore.
    int PartStart(int nBefore) const
    {
        for (int n = nBefore; n > 0; --n) {
            if (Char(n - 1) == "/")
                return n;
        }
        return 0;
    }

private:
    const std::string& m_strText;
    std::vector<std::size_t> m_starts;
};

// Its end, "~" in front where it was cut.
std::string Tail(const CChars& chars, int nWidth)
{
    // The mark takes one column itself: width 5 gives "~" and the last 4 characters. The callers
    // come here only with names longer than nWidth, so the start passed to Sub is not negative.
    if (nWidth <= 1)
        return nWidth == 1 ? CUT : "";
    return CUT + chars.Sub(chars.Count() - (nWidth - 1), chars.Count());
}

std::string Fit(const CChars& chars, int nHead, int nTail, int nWidth)
{
    const int nLength = chars.Count();
    if (nLength <= nWidth)
        return chars.Sub(0, nLength);
    int nFrom = nHead;
    int nTo = nLength - nTail;
    // This name has nothing of its own between the shared ends, as "ttyS" beside "ttyS1", so its
    // end is shown instead.
    if (nFrom >= nTo)
        return Tail(chars, nWidth);
    // The columns that characters a up to b need, with one more for "~" on each side where
    // something is cut.
    const auto width = [&](int a, int b) { return (b - a) + (a > 0 ? 1 : 0) + (b < nLength ? 1 : 0); };
    if (width(nFrom, nTo) > nWidth) {
        // What differs does not fit: its beginning.
        const int nRoom = nWidth - (nFrom > 0 ? 1 : 0) - 1;
        if (nRoom < 1)
            return Tail(chars, nWidth);
        return (nFrom > 0 ? CUT : "") + chars.Sub(nFrom, nFrom + nRoom) + CUT;
    }
    // What stands before it in its own part of the path, then what follows.
    const int nFloor = chars.PartStart(nFrom);
    const int nDiffers = nFrom;
    // Grows to the left first, but not past the last '/' before the differing part. With ttyUSB0
    // and ttyUSB1 at width 4, nFrom goes from 6 to 4 and the result is "~SB0".
    while (nFrom > nFloor && width(nFrom - 1, nTo) <= nWidth)
        --nFrom;
    // Cut before it at a word's start (after '_', '-', '.') where one is.
    if (nFrom > nFloor && !IsSeparator(chars.Char(nFrom - 1))) {
        for (int n = nFrom; n < nDiffers; ++n) {
            if (IsSeparator(chars.Char(n))) {
                nFrom = n + 1;
                break;
            }
        }
    }
    const int nDiffersTo = nTo;
    // Runs after the left side is settled, so columns given up there are used here.
    while (nTo < nLength && width(nFrom, nTo + 1) <= nWidth)
        ++nTo;
    // And after it at a word's end.
    if (nTo < nLength && !IsSeparator(chars.Char(nTo))) {
        for (int n = nTo; n > nDiffersTo; --n) {
            if (IsSeparator(chars.Char(n - 1))) {
                nTo = n - 1;
                break;
            }
        }
    }
    return (nFrom > 0 ? CUT : "") + chars.Sub(nFrom, nTo) + (nTo < nLength ? CUT : "");
}

// A name on its own: its last part, else its end.
std::string FitAlone(const CChars& chars, int nWidth)
{
    const int nLength = chars.Count();
    if (nLength <= nWidth)
        return chars.Sub(0, nLength);
    const int nPart = chars.PartStart(nLength);
    // "/dev/ttyUSB0" at width 8: the last part begins at 5, and its 7 characters and the mark just
    // fit, giving "~ttyUSB0".
    if (nLength - nPart + 1 <= nWidth)
        return CUT + chars.Sub(nPart, nLength);
    return Tail(chars, nWidth);
}

struct SShared {
    std::vector<CChars> chars;
    int nHead = 0;  // the characters every name shares at its start
    int nTail = 0;  // and at its end; the two never overlap
};

SShared Shared(const std::vector<std::string>& names)
{
    SShared shared;
    std::vector<CChars>& chars = shared.chars;
    chars.reserve(names.size());
    for (const std::string& strName : names)
        chars.emplace_back(strName);
    // One name would share all of itself with itself, so both counts stay 0 and the callers treat
    // it on its own.
    if (chars.size() < 2)
        return shared;
    int nShortest = chars[0].Count();
    for (const CChars& c : chars)
        nShortest = std::min(nShortest, c.Count());
    const auto allSame = [&](auto at) {
        for (const CChars& c : chars) {
            if (c.Char(at(c)) != chars[0].Char(at(chars[0])))
                return false;
        }
        return true;
    };
    int& nHead = shared.nHead;
    int& nTail = shared.nTail;
    while (nHead < nShortest && allSame([&](const CChars&) { return nHead; }))
        ++nHead;
    // The head is counted first and the tail gets only what it leaves of the shortest name. For
    // "aa" and "aaa" the head is 2 and the tail 0; without this limit both would claim the same
    // characters.
    while (nTail < nShortest - nHead && allSame([&](const CChars& c) { return c.Count() - 1 - nTail; }))
        ++nTail;
    return shared;
}

}  // namespace

std::vector<std::string> FitBoardNames(const std::vector<std::string>& names, int nWidth)
{
    const SShared shared = Shared(names);
    std::vector<std::string> fitted;
    fitted.reserve(names.size());
    for (const CChars& c : shared.chars) {
        fitted.push_back(shared.chars.size() >= 2 ? Fit(c, shared.nHead, shared.nTail, nWidth)
                                                  : FitAlone(c, nWidth));
    }
    return fitted;
}

int BoardNamesWidth(const std::vector<std::string>& names)
{
    const SShared shared = Shared(names);
    int nWidth = 1;
    for (const CChars& c : shared.chars) {
        const int nLength = c.Count();
        // A single name gets an empty differing part and so takes the min(nLength, 2) case below.
        // For ttyUSB0 and ttyUSB1 the part is 6 to 7, which with one mark gives width 2.
        const int nFrom = shared.chars.size() >= 2 ? shared.nHead : nLength;
        const int nTo = nLength - shared.nTail;
        nWidth = std::max(nWidth, nFrom >= nTo ? std::min(nLength, 2)
                                               : (nTo - nFrom) + (nFrom > 0 ? 1 : 0) + (nTo < nLength ? 1 : 0));
    }
    return nWidth;
}

int Utf8Length(const std::string& strText)
{
    return static_cast<int>(std::count_if(strText.begin(), strText.end(), StartsChar));
}

std::string Utf8Prefix(const std::string& strText, int nChars)
{
    int nSeen = 0;
    for (std::size_t n = 0; n < strText.size(); ++n) {
        // nSeen advances only at bytes that begin a character, and the cut falls where character
        // nChars begins: 2 characters of "aéb" are 3 bytes.
        if (StartsChar(strText[n]) && nSeen++ == nChars)
            return strText.substr(0, n);
    }
    return strText;
}
