// make-sample-hex OUTFILE: writes the demo's flash image, an Intel HEX file of
// 384 data records of 16 bytes (6 KB from address 0) after an extended linear
// address record, and the end-of-file record. The content is a fixed pattern,
// so every build makes the same file. Written to a temporary name and renamed,
// so an interrupted build leaves no half image.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int DATA_RECORDS = 384;
constexpr int RECORD_BYTES = 16;

std::string Record(std::uint8_t nType, std::uint16_t nOffset, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(nOffset >> 8),
                                       static_cast<std::uint8_t>(nOffset & 0xFF), nType};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t nSum = 0;
    for (std::uint8_t b : bytes)
        nSum = static_cast<std::uint8_t>(nSum + b);
    bytes.push_back(static_cast<std::uint8_t>(-nSum));

    std::string strLine = ":";
    char hex[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        strLine += hex;
    }
    return strLine + "\r\n";
}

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

    std::string strText = Record(0x04, 0, {0x00, 0x00});
    const char banner[RECORD_BYTES + 1] = "QUORVANE DEMO   ";
    for (int i = 0; i < DATA_RECORDS; ++i) {
        const std::uint32_t nAddress = static_cast<std::uint32_t>(i * RECORD_BYTES);
        std::vector<std::uint8_t> data(RECORD_BYTES);
        for (int j = 0; j < RECORD_BYTES; ++j)
            data[j] = i == 0 ? static_cast<std::uint8_t>(banner[j]) : PatternByte(nAddress + j);
        strText += Record(0x00, static_cast<std::uint16_t>(nAddress), data);
    }
    strText += Record(0x01, 0, {});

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
