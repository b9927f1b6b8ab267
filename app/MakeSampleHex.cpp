// make-sample-hex OUTFILE: writes the demo's flash image, an Intel HEX file of
// 384 data records of 16 bytes (6 KB from address 0) after an extended linear
// address record, and the end-of-file record. The content is a fixed pattern,
// so every build makes the same file. Written to a temporary name and renamed,
// so an interrupted build leaves no half image.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HexWriter.h"

namespace {

constexpr int DATA_RECORDS = 384;
constexpr int RECORD_BYTES = 16;

std::uint8_t PatternByte(std::uint32_t nAddress)
{
    return static_cast<std::uint8_t>(nAddress * 31 + (nAddress >> 8) * 7 + 0x5A);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-hex OUTFILE\n");
        return 2;
    }
    const std::string strOut = argv[1];
    const std::string strTemp = strOut + ".tmp";

    const char banner[RECORD_BYTES + 1] = "QUORVANE DEMO   ";
    std::vector<std::uint8_t> data(DATA_RECORDS * RECORD_BYTES);
    for (std::size_t nAddress = 0; nAddress < data.size(); ++nAddress)
        data[nAddress] = nAddress < RECORD_BYTES ? static_cast<std::uint8_t>(banner[nAddress])
                                                 : PatternByte(static_cast<std::uint32_t>(nAddress));
    const std::string strText =
        HexText(HexRecords(0, data, RECORD_BYTES, EHexLinear::ALSO_AT_START), "\r\n");

    std::FILE* pFile = std::fopen(strTemp.c_str(), "wb");
    if (!pFile) {
        std::perror(strTemp.c_str());
        return 1;
    }
    const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    if (std::fclose(pFile) != 0 || !bWritten || std::rename(strTemp.c_str(), strOut.c_str()) != 0) {
        std::perror(strOut.c_str());
        std::remove(strTemp.c_str());
        return 1;
    }
    return 0;
}
