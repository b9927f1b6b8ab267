/*
 * Checks how CHexFile turns the raw bytes of a file into the pieces that ReadLine delivers: where
 * it cuts, which line ends it drops, and when it refuses to open or stops early. The fixture gives
 * a test its own directory under /tmp, and the tests write exact bytes there before the reader
 * opens them. Deliver ties the two halves of the reader together: it collects the pieces from
 * ReadLine and then holds CountLines to the same number. The descriptor tests look into
 * /proc/self/fd and so depend on Linux.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HexFile.h"
#include "Sha256.h"

namespace {

// Put into the argument before a read, to tell "returned 1 but wrote nothing" from a delivered
// piece. It works as a marker because no test file contains this text.
const WString UNCHANGED = u"<unchanged>";

// The count includes ".", ".." and the descriptor opendir itself holds, so only the difference
// between two calls means anything.
int OpenDescriptorCount()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

}  // namespace

class HexFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/qv_hexfile_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_strDir = templ;
    }

    void TearDown() override
    {
        // Removes nested directories and the file with mode 0 as well: deleting needs write
        // permission on the directory, not on the file.
        std::string cmd = "rm -rf '" + m_strDir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // The stream is closed, and so flushed, when the function returns; a caller can open the path
    // at once. Binary mode keeps CR, LF and NUL as given.
    std::string Write(const std::string& name, const std::string& content)
    {
        std::string path = m_strDir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }

    // Reads the file to its end; every read that gives 1 adds what the
    // argument holds afterwards, UNCHANGED when the read left it alone.
    static std::vector<WString> ReadAll(CHexFile& file, int bound = 10000)
    {
        std::vector<WString> lines;
        // The bound ends the loop if a faulty reader never returns 0, so the test fails on its
        // comparison instead of hanging.
        for (int i = 0; i < bound; ++i) {
            WString line = UNCHANGED;
            if (file.ReadLine(line) == 0) {
                EXPECT_EQ(line, UNCHANGED) << "the read that ends the file changed its argument";
                break;
            }
            lines.push_back(line);
        }
        return lines;
    }

    // Delivered lines, checked against CountLines of the same file.
    std::vector<WString> Deliver(const std::string& path)
    {
        CHexFile file;
        if (file.Open(path.c_str()) != 1)
            return {u"<not opened>"};
        std::vector<WString> lines = ReadAll(file);
        int delivered = 0;
        // A piece that began with NUL came back as UNCHANGED and is left out, as CountLines leaves
        // it out: "\0abc\nde\0f\ng\n" gives three reads but a count of 2.
        for (const WString& line : lines)
            delivered += line != UNCHANGED;
        EXPECT_EQ(file.CountLines(path.c_str()), delivered) << "CountLines disagrees with ReadLine";
        return lines;
    }

    std::string m_strDir;
};

TEST_F(HexFileTest, DeliversPiecesAsTheDownloadSendsThem)
{
    const WString a254(254, u'A');
    const std::string s254(254, 'A');
    struct Case {
        const char* name;
        std::string content;
        std::vector<WString> expected;
    };
    // A piece holds at most 254 characters, its LF included. So 253 characters and a line end fit
    // in one piece, while 254 fill it and leave the line end to a piece of its own. At the end of
    // the file an LF is added only if the last piece has room for it: 253 characters get one, 254
    // do not.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"three lines, middle one empty", "a\n\nb\n", {u"a\n", u"\n", u"b\n"}},
        {"CR LF file arrives LF-ended", ":00\r\n:01\r\n", {u":00\n", u":01\n"}},
        {"lone CR is data", "a\rb\n", {u"a\rb\n"}},
        {"only the CR next to LF goes", "a\r\r\n", {u"a\r\n"}},
        {"last line without line end gets LF", "a\nb", {u"a\n", u"b\n"}},
        {"file without any line end", ":00000001FF", {u":00000001FF\n"}},
        {"CR at the very end stays", "a\r", {u"a\r\n"}},
        {"300 characters: 254 + 46", std::string(300, 'A') + "\n", {a254, WString(46, u'A') + u"\n"}},
        {"CR LF counted as LF against the limit", std::string(253, 'A') + "\r\n",
         {WString(253, u'A') + u"\n"}},
        {"line end after a full piece", s254 + "\r\n", {a254, u"\n"}},
        // 254 characters do not arrive whole, with a line end or without one.
        {"a full piece at the end gets no LF", s254, {a254}},
        {"two full pieces, no line end", s254 + s254, {a254, a254}},
        {"253 characters at the end get their LF", std::string(253, 'A'), {WString(253, u'A') + u"\n"}},
        {"NUL first leaves the argument; NUL inside cuts",
         std::string("\0abc\nde\0f\ng\n", 12), {UNCHANGED, u"de", u"g\n"}},
        {"high bytes become U+0080..U+00FF", "\xe9\xff\x80\n", {u"\u00e9\u00ff\u0080\n"}},
    };
    int i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(Deliver(Write("case" + std::to_string(i++), c.content)), c.expected) << c.name;
}

TEST_F(HexFileTest, BinaryFileNeverOverrunsAPiece)
{
    std::string content;
    for (int round = 0; round < 20; ++round) {
        // 7 is odd, so b * 7 runs through all 256 byte values in each round, NUL, CR and LF among
        // them; adding round shifts the sequence, so they fall at other places each time.
        for (int b = 0; b < 256; ++b)
            content.push_back(static_cast<char>((b * 7 + round) & 0xFF));
    }
    std::vector<WString> lines = Deliver(Write("binary.bin", content));
    EXPECT_FALSE(lines.empty());
    for (const WString& line : lines) {
        EXPECT_LE(line.size(), 255u);
        for (char16_t c : line)
            EXPECT_LT(c, 0x100);
    }
}

// The reader takes the file in blocks of 64 KiB: a line, and a CR LF pair,
// that reach across a block's end arrive as they would from one buffer.
TEST_F(HexFileTest, LinesAcrossABlockEndArriveWhole)
{
    const std::string strFiller = std::string(99, 'x') + "\n";
    std::string content;
    std::vector<WString> expected;
    // 655 lines of 100 bytes make 65500; 35 more characters and the CR fill the block to 65536,
    // and the LF is byte 65537.
    for (int i = 0; i < 655; ++i) {
        content += strFiller;
        expected.push_back(Widen(strFiller));
    }
    // The CR is the first block's last byte, its LF the second's first.
    content += std::string(35, 'y') + "\r\n";
    expected.push_back(WString(35, u'y') + u"\n");
    ASSERT_EQ(content.size(), CHexFile::DIGEST_BLOCK_BYTES + 1);
    content += std::string(300, 'w') + "\nz\n";
    expected.push_back(WString(254, u'w'));
    expected.push_back(WString(46, u'w') + u"\n");
    expected.push_back(u"z\n");
    EXPECT_EQ(Deliver(Write("blocks.hex", content)), expected);
}

// After the count every block is compared with what the count read, before a
// line of it is delivered: a change in place ends the reading at the block
// that holds it; what was appended is not read; a file renamed over the path
// or deleted is read as it was. The count's digest is that of the file.
TEST_F(HexFileTest, EveryBlockIsComparedWithTheCount)
{
    std::string content;
    // Stops at 4456 lines, 191608 bytes: two full blocks and a third that is partly filled.
    for (int i = 0; content.size() < 3 * CHexFile::DIGEST_BLOCK_BYTES - 5000; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, ":%040d\r\n", i);
        content += line;
    }
    const std::size_t nLineBytes = 43;  // ":" and 40 digits and CR LF
    const std::size_t nLines = content.size() / nLineBytes;
    // 65536 / 43 gives 1524 whole lines; the 4 bytes left over begin a line that needs the second
    // block, so it is not delivered if that block fails the comparison.
    const std::size_t nInFirstBlock = CHexFile::DIGEST_BLOCK_BYTES / nLineBytes;  // whole lines in it
    // Same length as content but different in every line, since each number is padded with zeros.
    std::string other = content;
    for (char& c : other)
        c = c == '0' ? '1' : c;
    const std::string path = m_strDir + "/changing.hex";
    // An ASSERT inside one of these lambdas leaves only the lambda; the row still runs on to its
    // own checks.
    const struct {
        const char* name;
        std::function<void()> change;
        std::size_t nDelivered;
        int nError;
    } table[] = {
        {"unchanged", [] {}, nLines, 0},
        {"overwritten in place", [&] { std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << other; },
         nInFirstBlock, HEX_ERR_CHANGED},
        {"one byte in the last block", [&] {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             // Ten bytes before the end is a padding zero of the last line, so writing '7' really
             // changes the file.
             f.seekp(static_cast<std::streamoff>(content.size() - 10));
             f << '7';
         }, 2 * CHexFile::DIGEST_BLOCK_BYTES / nLineBytes, HEX_ERR_CHANGED},
        {"truncated at the block's end", [&] { ASSERT_EQ(0, truncate(path.c_str(), CHexFile::DIGEST_BLOCK_BYTES)); },
         nInFirstBlock, HEX_ERR_CHANGED},
        {"grown", [&] { std::ofstream(path, std::ios::app | std::ios::binary) << other; }, nLines, 0},
        {"renamed over", [&] {
             const std::string next = path + ".next";
             std::ofstream(next, std::ios::binary) << other;
             ASSERT_EQ(0, rename(next.c_str(), path.c_str()));
         }, nLines, 0},
        {"deleted", [&] { ASSERT_EQ(0, unlink(path.c_str())); }, nLines, 0},
    };
    for (const auto& row : table) {
        // Each row starts from the original content again, because the row before may have
        // altered, replaced or deleted the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        CHexFile file;
        ASSERT_EQ(1, file.Open(path.c_str()));
        ASSERT_EQ(static_cast<int>(nLines), file.CountOpenLines()) << row.name;
        CSha256 sha;
        sha.Update(content.data(), content.size());
        EXPECT_EQ(sha.Hex(), file.FileDigest()) << row.name;
        EXPECT_EQ(static_cast<long long>(content.size()), file.FileBytes()) << row.name;
        WString line;
        // One line is read before the change, so the first block is already loaded and its lines
        // are still delivered even when the whole file is overwritten.
        ASSERT_EQ(1, file.ReadLine(line));
        row.change();
        std::size_t nDelivered = 1;
        bool bSame = true;
        while (file.ReadLine(line)) {
            // nDelivered is also the index of the line just read. Its 43 bytes lose CR LF, leaving
            // 41, and the single LF of a delivered line is added.
            bSame = bSame && line == Widen(content.substr(nDelivered * nLineBytes, nLineBytes - 2)) + u"\n";
            ++nDelivered;
        }
        EXPECT_TRUE(bSame) << row.name << ": a line that is not the counted file's";
        EXPECT_EQ(row.nDelivered, nDelivered) << row.name;
        EXPECT_EQ(row.nError, file.LastError()) << row.name;
        EXPECT_EQ(row.nError != 0, file.WasChanged()) << row.name;
        // Reading stops either at the end or with an error, so a caller that sees ReadLine give 0
        // can tell the two apart.
        EXPECT_EQ(row.nError == 0, file.AtEnd()) << row.name;
        std::remove(path.c_str());
    }
}

TEST_F(HexFileTest, FilesThatCannotBeReadAreNotOpened)
{
    CHexFile file;
    const std::string missing = m_strDir + "/missing.hex";
    EXPECT_EQ(file.Open(missing.c_str()), 0);
    EXPECT_FALSE(file.IsOpen());
    WString line = UNCHANGED;
    EXPECT_EQ(file.ReadLine(line), 0);
    EXPECT_EQ(line, UNCHANGED);
    EXPECT_EQ(file.CountLines(missing.c_str()), 0);

    // On Linux a directory can be opened for reading, so the refusal has to come from the reader.
    EXPECT_EQ(file.Open(m_strDir.c_str()), 0) << "a directory opened";
    EXPECT_EQ(file.CountLines(m_strDir.c_str()), 0);

    EXPECT_EQ(file.Open(nullptr), 0);
    EXPECT_EQ(file.CountLines(nullptr), 0);
    EXPECT_EQ(file.Open(""), 0);
}

TEST_F(HexFileTest, FileWithoutReadPermissionIsNotOpened)
{
    const std::string path = Write("locked.hex", ":00000001FF\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // mkdtemp makes the directory 0700. Without this the child could not even reach the file, and
    // Open would fail for the wrong reason.
    ASSERT_EQ(chmod(m_strDir.c_str(), 0755), 0);
    // Root ignores file permissions: the reader then runs in a child that has
    // given up root, as an operator's process would be.
    const bool bRoot = geteuid() == 0;
    // Without root there is no fork: pid is 0 and the branch below runs in the test process
    // itself.
    const pid_t pid = bRoot ? fork() : 0;
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, since after setuid the process may no longer change it.
        if (bRoot && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        CHexFile file;
        const bool bRefused = file.Open(path.c_str()) == 0 && file.CountLines(path.c_str()) == 0;
        if (!bRoot) {
            EXPECT_TRUE(bRefused);
            return;
        }
        // _exit keeps the child from returning into the test framework and running TearDown on the
        // directory the parent still uses; the exit status carries the result.
        _exit(bRefused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the file was read; 2: could not drop root";
}

TEST_F(HexFileTest, PathsBeyond511BytesAreRefusedEvenWhenTheFileExists)
{
    // Real files, so the refusal is the reader's and not the file system's.
    std::string dir = m_strDir;
    // Components of 99 characters stay below the usual 255-byte limit for one name. From 22 bytes
    // the path grows by 100 a turn and stops at 422.
    while (dir.size() < 400) {
        dir += "/" + std::string(99, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    const std::string longPath = dir + "/" + std::string(600 - dir.size() - 1, 'f');
    ASSERT_EQ(longPath.size(), 600u);
    { std::ofstream(longPath) << "a\n"; }
    ASSERT_EQ(access(longPath.c_str(), R_OK), 0);

    CHexFile file;
    EXPECT_EQ(file.Open(longPath.c_str()), 0);
    EXPECT_EQ(file.CountLines(longPath.c_str()), 0);

    // 511 bytes and the terminating NUL make 512, the longest path that is accepted.
    const std::string fits = dir + "/" + std::string(511 - dir.size() - 1, 'g');
    ASSERT_EQ(fits.size(), 511u);
    { std::ofstream(fits) << "a\n"; }
    EXPECT_EQ(file.Open(fits.c_str()), 1);
    EXPECT_EQ(file.CountLines(fits.c_str()), 1);
}

TEST_F(HexFileTest, NonAsciiPathOpens)
{
    // The literal is split after \x9f because the following "e" would otherwise be read as one
    // more hex digit.
    const std::string path = Write("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.hex", ":00000001FF\r\n");
    EXPECT_EQ(Deliver(path), (std::vector<WString>{u":00000001FF\n"}));
}

TEST_F(HexFileTest, OpenTwiceSwitchesFilesAndLeaksNoStream)
{
    const std::string first = Write("first.hex", "1a\n1b\n");
    const std::string second = Write("second.hex", "2a\n2b\n");
    CHexFile file;
    ASSERT_EQ(file.Open(first.c_str()), 1);
    WString line;
    ASSERT_EQ(file.ReadLine(line), 1);
    EXPECT_EQ(line, u"1a\n");

    // Taken with one stream open, so 50 further opens must leave the number as it is, and the
    // failed open below must lower it by one.
    const int before = OpenDescriptorCount();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(file.Open(second.c_str()), 1);
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_EQ(ReadAll(file), (std::vector<WString>{u"2a\n", u"2b\n"}));

    // A failed open still closes the earlier stream.
    EXPECT_EQ(file.Open((m_strDir + "/missing").c_str()), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), before - 1);
}

TEST_F(HexFileTest, ReadLineAfterCloseAndDestructorClose)
{
    const std::string path = Write("file.hex", ":00000001FF\n");
    const int before = OpenDescriptorCount();
    {
        CHexFile file;
        ASSERT_EQ(file.Open(path.c_str()), 1);
        EXPECT_EQ(file.CountLines(path.c_str()), 1);  // works beside the open stream
        file.Close();
        file.Close();
        WString line = UNCHANGED;
        EXPECT_EQ(file.ReadLine(line), 0);
        EXPECT_EQ(line, UNCHANGED);

        ASSERT_EQ(file.Open(path.c_str()), 1);  // left open for the destructor
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(HexFileTest, StreamIsCloseOnExec)
{
    const std::string path = Write("file.hex", ":00000001FF\n");
    CHexFile file;
    ASSERT_EQ(file.Open(path.c_str()), 1);
    char target[4096];
    bool found = false;
    for (int fd = 0; fd < 1024 && !found; ++fd) {
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminating NUL; one byte is kept free for it.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (path == target) {
            found = true;
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        }
    }
    // Without this the test would pass when no descriptor matched the path and the flag was never
    // looked at.
    EXPECT_TRUE(found);
}
