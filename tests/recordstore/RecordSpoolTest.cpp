// The spool on its own: whole lines in order, a torn line set aside, one
// owner at a time, and a disk that cannot take more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RecordSpool.h"

namespace {

class RecordSpoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szDir[] = "/tmp/qv-spool-XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strDir = szDir;
        m_strPath = m_strDir + "/line.spool";
    }
    void TearDown() override { std::system(("rm -rf '" + m_strDir + "'").c_str()); }

    std::string Contents(const std::string& strPath) const
    {
        std::ifstream file(strPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_strDir;
    std::string m_strPath;
};

TEST_F(RecordSpoolTest, LinesLeaveFromTheFrontInOrderAndSurviveAReopen)
{
    std::string strError;
    {
        CRecordSpool spool;
        ASSERT_TRUE(spool.Open(m_strPath, strError)) << strError;
        for (int n = 1; n <= 5; ++n)
            ASSERT_TRUE(spool.Append("{\"n\":" + std::to_string(n) + "}", strError)) << strError;
        std::vector<std::string> lines;
        long long llBytes = 0;
        ASSERT_TRUE(spool.ReadFront(2, lines, llBytes, strError)) << strError;
        ASSERT_EQ(lines, (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));
        EXPECT_EQ(llBytes, 16);
        spool.Append("{\"n\":6}", strError);  // taken while the first two are on their way
        ASSERT_TRUE(spool.DropFront(llBytes, 2, strError)) << strError;
        EXPECT_EQ(spool.Lines(), 4);
        ASSERT_TRUE(spool.Append("{\"n\":7}", strError)) << strError;  // into the rewritten file
    }
    EXPECT_EQ(Contents(m_strPath), "{\"n\":3}\n{\"n\":4}\n{\"n\":5}\n{\"n\":6}\n{\"n\":7}\n");
    CRecordSpool spool;
    ASSERT_TRUE(spool.Open(m_strPath, strError)) << strError;
    EXPECT_EQ(spool.Lines(), 5);
    std::vector<std::string> lines;
    long long llBytes = 0;
    ASSERT_TRUE(spool.ReadFront(100, lines, llBytes, strError));
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_TRUE(spool.DropFront(llBytes, 5, strError)) << strError;
    EXPECT_EQ(spool.Lines(), 0);
    EXPECT_EQ(Contents(m_strPath), "");
    struct stat st {};
    EXPECT_NE(stat((m_strPath + ".tmp").c_str(), &st), 0);
}

TEST_F(RecordSpoolTest, ALineTornByACrashIsSetAsideNotDelivered)
{
    {
        std::ofstream file(m_strPath);
        file << "{\"n\":1}\n{\"n\":2}\n{\"n\":3,\"half";
    }
    CRecordSpool spool;
    std::string strError;
    ASSERT_TRUE(spool.Open(m_strPath, strError)) << strError;
    EXPECT_EQ(spool.Lines(), 2);
    EXPECT_EQ(spool.TornAtOpen(), 1);
    EXPECT_EQ(Contents(m_strPath), "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(Contents(m_strPath + ".rejected"), "{\"n\":3,\"half\n");
    ASSERT_TRUE(spool.Append("{\"n\":4}", strError));
    EXPECT_EQ(Contents(m_strPath), "{\"n\":1}\n{\"n\":2}\n{\"n\":4}\n");
}

TEST_F(RecordSpoolTest, OneOwnerAtATimeAndOnlyARegularFile)
{
    std::string strError;
    CRecordSpool first;
    ASSERT_TRUE(first.Open(m_strPath, strError)) << strError;
    CRecordSpool second;
    EXPECT_FALSE(second.Open(m_strPath, strError));
    EXPECT_NE(strError.find("in use by another process"), std::string::npos) << strError;

    ASSERT_EQ(mkdir((m_strDir + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((m_strDir + "/fifo").c_str(), 0644), 0);
    const std::string cases[][2] = {
        {m_strDir + "/dir", "cannot be opened"},
        {m_strDir + "/fifo", "not a regular file"},
        {m_strDir + "/missing/line.spool", "is missing"},
    };
    for (const auto& c : cases) {
        CRecordSpool spool;
        EXPECT_FALSE(spool.Open(c[0], strError)) << c[0];
        EXPECT_NE(strError.find(c[0]), std::string::npos) << strError;
        EXPECT_NE(strError.find(c[1]), std::string::npos) << strError;
    }
}

TEST_F(RecordSpoolTest, AFullDiskKeepsOnlyWholeLinesAndSaysSo)
{
    CRecordSpool spool;
    std::string strError;
    ASSERT_TRUE(spool.Open(m_strPath, strError)) << strError;
    ASSERT_TRUE(spool.Append(std::string(100, 'a'), strError));
    // A file size limit plays the full disk: the write stops part-way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 150;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool bAppended = spool.Append(std::string(100, 'b'), strError);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(bAppended);
    EXPECT_NE(strError.find("cannot be written"), std::string::npos) << strError;
    EXPECT_EQ(Contents(m_strPath), std::string(100, 'a') + "\n");
    EXPECT_EQ(spool.Lines(), 1);
    ASSERT_TRUE(spool.Append("c", strError)) << strError;
    EXPECT_EQ(Contents(m_strPath), std::string(100, 'a') + "\nc\n");
}

// Records left in SPOOL.in while another held the spool join its end, a
// line torn there is set aside, and a writer holding SPOOL.in's lock is
// waited for at the next turn, not now.
TEST_F(RecordSpoolTest, RecordsLeftInItsInboxJoinTheEndOnce)
{
    std::string strError;
    CRecordSpool spool;
    ASSERT_TRUE(spool.Open(m_strPath, strError)) << strError;
    ASSERT_TRUE(spool.Append("{\"n\":1}", strError));
    long long llTaken = -1;
    ASSERT_TRUE(spool.TakeIn(llTaken, strError)) << strError;  // no inbox at all
    EXPECT_EQ(llTaken, 0);
    const std::string strIn = m_strPath + ".in";
    {
        std::ofstream file(strIn);
        file << "{\"n\":2}\n{\"n\":3}\n{\"n\":4,\"to";
    }
    const int nHolder = open(strIn.c_str(), O_RDONLY);
    ASSERT_GE(nHolder, 0);
    ASSERT_EQ(flock(nHolder, LOCK_EX), 0);
    ASSERT_TRUE(spool.TakeIn(llTaken, strError)) << strError;
    EXPECT_EQ(llTaken, 0);
    close(nHolder);
    ASSERT_TRUE(spool.TakeIn(llTaken, strError)) << strError;
    EXPECT_EQ(llTaken, 2);
    EXPECT_EQ(spool.Lines(), 3);
    EXPECT_EQ(Contents(m_strPath), "{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
    EXPECT_EQ(Contents(strIn), "");
    EXPECT_EQ(Contents(m_strPath + ".rejected"), "{\"n\":4,\"to\n");
    ASSERT_TRUE(spool.TakeIn(llTaken, strError)) << strError;
    EXPECT_EQ(llTaken, 0);
    EXPECT_EQ(spool.Lines(), 3);
}

TEST_F(RecordSpoolTest, ItsDirectoryIsMadeWithItsParents)
{
    std::string strError;
    const std::string strDir = m_strDir + "/state/quorvane";
    ASSERT_TRUE(MakeSpoolDirectory(strDir, strError)) << strError;
    struct stat st {};
    ASSERT_EQ(stat(strDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeSpoolDirectory(strDir, strError));
    std::ofstream(m_strDir + "/file") << "x";
    EXPECT_FALSE(MakeSpoolDirectory(m_strDir + "/file/quorvane", strError));
    EXPECT_NE(strError.find(m_strDir + "/file"), std::string::npos) << strError;
}

}  // namespace
