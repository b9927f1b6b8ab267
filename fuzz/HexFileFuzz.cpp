// The HEX reader fed arbitrary files.
//
// The input is the file. CountLines must give the number of pieces that
// deliver text, ReadLine must deliver exactly those pieces in order (each as
// its text up to a zero byte, a piece that starts with one leaving the
// argument as it was), report the end once and keep reporting it, and never
// hand over more than one piece's worth. A second Open starts over, and
// ReadLine after Close gives nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "HexFile.h"
#include "HexPieces.h"
#include "Text.h"

namespace {

const std::string& TempPath()
{
    static const std::string s_strPath = "/tmp/qv-fuzz-hexfile-" + std::to_string(getpid()) + ".hex";
    return s_strPath;
}

void ReadAll(CHexFile& file, const std::vector<std::string>& pieces)
{
    const WString strSentinel = u"\x1F(unchanged)";
    for (std::size_t n = 0; n <= pieces.size(); ++n) {
        WString strLine = strSentinel;
        const int nResult = file.ReadLine(strLine);
        if (n == pieces.size()) {
            FUZZ_CHECK(nResult == 0, "a read past the last piece");
            FUZZ_CHECK(strLine == strSentinel, "the end of the file changed the argument");
            break;
        }
        FUZZ_CHECK(nResult == 1, "piece " + std::to_string(n) + " of " + std::to_string(pieces.size()) + " not delivered");
        const std::string strText = PieceText(pieces[n]);
        if (strText.empty()) {
            FUZZ_CHECK(strLine == strSentinel, "a piece that starts with a zero byte changed the argument");
        } else {
            FUZZ_CHECK(strLine == Widen(strText), "piece " + std::to_string(n) + " delivered wrongly");
            FUZZ_CHECK(strLine.size() <= 255, "");
        }
    }
    WString strLine = u"x";
    FUZZ_CHECK(file.ReadLine(strLine) == 0 && strLine == u"x", "the end is not reported again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strFile(reinterpret_cast<const char*>(pData), nSize);
    std::FILE* pOut = std::fopen(TempPath().c_str(), "wb");
    if (!pOut)
        FuzzFail("cannot write the temporary file");
    std::fwrite(strFile.data(), 1, strFile.size(), pOut);
    std::fclose(pOut);

    const std::vector<std::string> pieces = HexPieces(strFile);
    int nCounted = 0;
    for (const std::string& strPiece : pieces)
        nCounted += PieceText(strPiece).empty() ? 0 : 1;

    CHexFile file;
    FUZZ_CHECK(file.CountLines(TempPath().c_str()) == nCounted, "count");
    FUZZ_CHECK(file.Open(TempPath().c_str()) == 1, "open");
    FUZZ_CHECK(file.IsOpen(), "");
    if (!pieces.empty()) {
        WString strFirst;
        file.ReadLine(strFirst);
    }
    // A file still open is closed, not lost, and the reading starts over.
    FUZZ_CHECK(file.Open(TempPath().c_str()) == 1, "second open");
    ReadAll(file, pieces);
    file.Close();
    WString strAfter = u"y";
    FUZZ_CHECK(file.ReadLine(strAfter) == 0 && strAfter == u"y", "a read after Close");
    return 0;
}
