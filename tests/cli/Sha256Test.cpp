// SHA-256 against the FIPS 180-4 vectors, fed whole and in odd pieces, and
// the digest of a file (one million 'a', the long vector) with its size.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "CliProcess.h"
#include "Sha256.h"

namespace {

struct SVector {
    const char* szName;
    std::string strInput;
    const char* szDigest;
};

const SVector VECTORS[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // 56 bytes: the padding needs a block of its own.
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"one block exactly", std::string(64, 'a'),
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
};

TEST(Sha256Test, KnownVectorsWholeAndInPieces)
{
    for (const SVector& v : VECTORS) {
        CSha256 whole;
        whole.Update(v.strInput.data(), v.strInput.size());
        EXPECT_EQ(whole.Hex(), v.szDigest) << v.szName;
        EXPECT_EQ(whole.Hex(), v.szDigest) << v.szName << ": asked twice";
        // Pieces of 1, 2, 3 ... bytes cross every block boundary differently.
        CSha256 pieces;
        std::size_t nAt = 0;
        for (std::size_t nPiece = 1; nAt < v.strInput.size(); ++nPiece) {
            const std::size_t n = std::min(nPiece, v.strInput.size() - nAt);
            pieces.Update(v.strInput.data() + nAt, n);
            nAt += n;
        }
        EXPECT_EQ(pieces.Hex(), v.szDigest) << v.szName << ": in pieces";
    }
}

TEST(Sha256Test, FileDigestAndSizeOnlyForRegularFiles)
{
    const CTempDir dir;
    const std::string strFile = dir.Write("million.bin", std::string(1000000, 'a'));
    std::string strHex;
    long long llSize = 0;
    ASSERT_TRUE(CSha256::DigestOfFile(strFile, strHex, llSize));
    EXPECT_EQ(strHex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(llSize, 1000000);
    EXPECT_EQ(CSha256::OfFile(strFile), strHex);

    // A FIFO without a writer would block an ordinary open for ever.
    const std::string strFifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    EXPECT_FALSE(CSha256::DigestOfFile(strFifo, strHex, llSize));
    EXPECT_FALSE(CSha256::DigestOfFile(dir.Path("missing"), strHex, llSize));
    EXPECT_EQ(CSha256::OfFile(dir.Path("missing")), "");
}

}  // namespace
