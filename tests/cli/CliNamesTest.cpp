// Names as they are: an image and a port whose names are no UTF-8 (a byte
// 0xE9 as an old Latin-1 folder has it, a byte 0xFF) are flashed and
// reported, in single-board, gang and station mode alike, and every message
// on the terminal and in --json names them by the same visible \xHH, never
// by another character (U+FFFD, or the Latin-1 letter of the byte).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BoardRecord.h"
#include "CliJson.h"
#include "CliProcess.h"
#include "HexGen.h"
#include "HexWriter.h"
#include "JsonLine.h"
#include "ShownText.h"

using namespace std::chrono_literals;

namespace {

// File names on Linux are plain bytes, so this one can be created although it is no valid UTF-8.
// The hex escape ends at the dot, which is no hex digit; a letter from a to f there would be drawn
// into it.
const std::string IMAGE_NAME = "bild-\xE9.hex";
const std::string IMAGE_SHOWN = "bild-\\xe9.hex";
const std::string PORT_NAME = "usb-\xFF-if00";
const std::string PORT_SHOWN = "usb-\\xff-if00";

bool Has(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

// A line that does not parse fails the test but is still appended, so callers that count events or
// take the last one keep their positions. EXPECT is used because ASSERT cannot stand in a function
// that returns a value.
std::vector<CJsonLine> JsonLines(const std::string& strOut)
{
    std::vector<CJsonLine> events;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) {
        CJsonLine event;
        std::string strError;
        EXPECT_TRUE(event.Parse(strLine, strError)) << strError << ": " << strLine;
        events.push_back(event);
    }
    return events;
}

// What no message may hold: a byte that is no UTF-8, or the name changed into other characters.
void ExpectNothingMangled(const std::string& strText, const char* szWhere)
{
    // The UTF-8 check alone would miss a converted name, since its replacement is valid UTF-8. The
    // other three look for what conversions leave behind: EF BF BD is U+FFFD, C3 A9 is U+00E9 and
    // C3 BF is U+00FF.
    EXPECT_TRUE(IsUtf8(strText)) << szWhere << ": " << strText;
    EXPECT_FALSE(Has(strText, "\xEF\xBF\xBD")) << szWhere << ": U+FFFD in " << strText;
    EXPECT_FALSE(Has(strText, "\xC3\xA9")) << szWhere << ": the byte 0xE9 as \"\xC3\xA9\" in " << strText;
    EXPECT_FALSE(Has(strText, "\xC3\xBF")) << szWhere << ": the byte 0xFF as \"\xC3\xBF\" in " << strText;
}

// Plug starts simulated boards, the test runs the program against their links, and Unplug ends
// them. Flashed is meaningful only after Unplug, because a simulator writes its flash dump when it
// ends.
class CliNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(m_dir.Path("ports").c_str(), 0755), 0);
        m_image = PatternBytes(1200, 7);
        m_strImage = m_dir.Write(IMAGE_NAME, HexText(HexRecords(0, m_image, 16), "\r\n"));
    }

    // A board whose link has the name given, in the ports directory.
    CSimProcess& Plug(const std::string& strName, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--link", Port(strName), "--dump-flash", m_dir.Path(strName + ".bin")};
        args.insert(args.end(), extra.begin(), extra.end());
        // The simulators are held by pointer, so a reference returned for one board stays valid
        // while further boards are plugged in. It ends with Unplug.
        m_sims.push_back(std::make_unique<CSimProcess>());
        EXPECT_TRUE(m_sims.back()->Start(args, m_dir.Path("sim.trace")));
        return *m_sims.back();
    }
    std::string Port(const std::string& strName) const { return m_dir.Path("ports/" + strName); }
    std::string Shown(const std::string& strPath) const { return ShownText(strPath); }
    // Its flash as the simulator wrote it at its end.
    bool Flashed(const std::string& strName) const
    {
        // The whole dump must equal the image, length included, so a download that broke off or
        // wrote too much does not count.
        return CTempDir::Read(m_dir.Path(strName + ".bin")) == std::string(m_image.begin(), m_image.end());
    }
    void Unplug()
    {
        // Stopping comes first so that the dumps are written; clearing the list then lets the next
        // round plug in boards under the same names.
        for (const auto& pSim : m_sims)
            pSim->Stop();
        m_sims.clear();
    }
    // Reads the file given to --results, one record a line. A line that does not parse is reported
    // and still counted, so the caller's check on the number sees it.
    std::vector<SBoardRecord> Records() const
    {
        std::vector<SBoardRecord> records;
        std::istringstream in(CTempDir::Read(m_dir.Path("results.jsonl")));
        for (std::string strLine; std::getline(in, strLine);) {
            SBoardRecord record;
            EXPECT_TRUE(ParseBoardRecord(strLine, record)) << strLine;
            records.push_back(record);
        }
        return records;
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlives the
    // simulators whose links and dumps lie in it.
    CTempDir m_dir;
    std::vector<std::unique_ptr<CSimProcess>> m_sims;
    std::vector<std::uint8_t> m_image;
    std::string m_strImage;
};

TEST_F(CliNamesTest, OneBoardIsFlashedAndNamedAsItIs)
{
    // Each round gets a fresh board, so the dump checked in the JSON round cannot be left over
    // from an unused simulator of the text round.
    for (const bool bJson : {false, true}) {
        const CSimProcess& board = Plug(PORT_NAME);
        std::vector<std::string> args = {"-p", Port(PORT_NAME), "reset", "flash", m_strImage};
        if (bJson)
            args.insert(args.begin(), "--json");
        const SCliRun run = RunCli(args, Within(30s));
        ASSERT_EQ(run.nExit, 0) << Describe(run);
        // The device is copied out before Unplug, which destroys the board that the reference
        // points to.
        const std::string strDevice = board.Path();
        Unplug();
        EXPECT_TRUE(Flashed(PORT_NAME));
        ExpectNothingMangled(run.strErr, "standard error");
        ExpectNothingMangled(run.strOut, "standard output");
        if (!bJson) {
            // A port is named twice in a message: the link as it was given, made visible, and in
            // parentheses the device behind it.
            EXPECT_TRUE(Has(run.strErr, "reset: bootloader of unit 0 ready on " + Shown(Port(PORT_NAME)) + " (" +
                                            strDevice + ")"))
                << run.strErr;
            EXPECT_TRUE(Has(run.strErr, "flash " + Shown(m_strImage) + ": ")) << run.strErr;
            continue;
        }
        // Without this flag a run that sent no "start" event for the flash would pass, since the
        // loop would then check nothing.
        bool bStarted = false;
        for (const CJsonLine& event : JsonLines(run.strOut)) {
            if (event.Text("event") != "start" || event.Text("command") != "flash")
                continue;
            bStarted = true;
            EXPECT_EQ(event.Text("file"), Shown(m_strImage));
            EXPECT_EQ(event.Text("port"), Shown(Port(PORT_NAME)) + " (" + strDevice + ")");
        }
        EXPECT_TRUE(bStarted) << run.strOut;
    }
}

TEST_F(CliNamesTest, APortThatIsMissingIsNamedAsItWasGiven)
{
    // No board is plugged in here. The byte 0xFE cannot occur in UTF-8 at all, so the error path
    // must make it visible just as the good path does.
    const std::string strMissing = Port("usb-\xFE");
    for (const bool bJson : {false, true}) {
        std::vector<std::string> args = {"-p", strMissing, "reset"};
        if (bJson)
            args.insert(args.begin(), "--json");
        const SCliRun run = RunCli(args);
        EXPECT_EQ(run.nExit, 2) << Describe(run);
        ExpectNothingMangled(run.strErr, "standard error");
        ExpectNothingMangled(run.strOut, "standard output");
        // One text serves both forms: the terminal puts the program's name in front and a newline
        // behind, the JSON event carries it bare.
        const std::string strLine = "reset on " + Shown(strMissing) + ": Unable to open the serial port! The device " +
                                    Shown(strMissing) + " cannot be found (No such file or directory) (Error: Comport)";
        if (!bJson) {
            EXPECT_TRUE(Has(run.strErr, "quorvane-cli: " + strLine + "\n")) << run.strErr;
            continue;
        }
        const std::vector<CJsonLine> events = JsonLines(run.strOut);
        // Guards the call to back() below, which needs at least one event.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().Text("message"), strLine);
    }
}

// Gang and station mode: the boards' lines, the table, the failure line, the
// records and the events all name the port and the image by the same text.
TEST_F(CliNamesTest, GangAndStationNameTheirBoardsAsTheyAre)
{
    const std::string strFaulty = "usb-\xE9-faulty";
    const std::string strResults = m_dir.Path("results.jsonl");
    // The gang is given its ports as a list with commas, the station finds the same two by a
    // pattern and ends after two boards. What follows is shared, so both modes must report alike.
    const struct {
        const char* szMode;
        std::vector<std::string> args;
    } CASES[] = {
        {"gang", {"-p", Port(PORT_NAME) + "," + Port(strFaulty)}},
        {"station", {"station", "--ports", m_dir.Path("ports/*"), "--settle", "200", "--count", "2"}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.szMode);
        for (const bool bJson : {false, true}) {
            Plug(PORT_NAME);
            Plug(strFaulty, {"--reply-char", "10:C"});
            // Removing the last round's file makes sure that the two records expected below come
            // from this run.
            unlink(strResults.c_str());
            std::vector<std::string> args = c.args;
            // --results goes in front of the word station, where general options are allowed; the
            // station's own options stay behind it.
            args.insert(args.begin(), {"--results", strResults});
            if (bJson)
                args.insert(args.begin(), "--json");
            args.insert(args.end(), {"reset", "flash", m_strImage});
            const SCliRun run = RunCli(args, Within(60s));
            Unplug();
            // One bad board decides the exit code of the whole run, while the good one must still
            // be flashed to the end.
            EXPECT_EQ(run.nExit, 5) << Describe(run);
            EXPECT_TRUE(Flashed(PORT_NAME));
            ExpectNothingMangled(run.strErr, "standard error");
            ExpectNothingMangled(run.strOut, "standard output");
            // "on PORT (DEVICE): the board answered ..."
            const std::string strFailure = "flash " + Shown(m_strImage) + " on " + Shown(Port(strFaulty)) + " (";
            EXPECT_TRUE(Has(run.strErr, strFailure)) << run.strErr;
            if (!bJson) {
                // The table aligns by the visible names. This one ends in 13 characters,
                // "usb-\xff-if00", and the faulty one in 15, so four blanks here and two there
                // bring both results to the same column.
                EXPECT_TRUE(Has(run.strOut, Shown(Port(PORT_NAME)) + "    passed  none")) << run.strOut;
                EXPECT_TRUE(Has(run.strOut, Shown(Port(strFaulty)) + "  failed  board-error")) << run.strOut;
                EXPECT_TRUE(Has(run.strErr, "1 of 2 boards failed: " + Shown(Port(strFaulty)))) << run.strErr;
            } else {
                int nBoards = 0;
                for (const CJsonLine& event : JsonLines(run.strOut)) {
                    if (event.Text("event") == "board") {
                        ++nBoards;
                        const bool bFaulty = event.Text("port") == Shown(Port(strFaulty));
                        EXPECT_TRUE(bFaulty || event.Text("port") == Shown(Port(PORT_NAME))) << event.Text("port");
                        if (bFaulty)
                            EXPECT_TRUE(Has(event.Text("message"), strFailure)) << event.Text("message");
                    }
                    // The value is compared as JSON, brackets and quotes included, so the list
                    // must hold the faulty port and nothing else.
                    if (event.Text("event") == "gang")
                        EXPECT_EQ(event.Json("not_passed"), "[" + JsonString(Port(strFaulty)) + "]");
                }
                // The count shows that the loop really met both boards; with no "board" event its
                // checks would never have run.
                EXPECT_EQ(nBoards, 2) << run.strOut;
            }
            const std::vector<SBoardRecord> records = Records();
            ASSERT_EQ(records.size(), 2u);
            for (const SBoardRecord& record : records) {
                // Either port is accepted for a record, since two boards working side by side may
                // finish in either order.
                EXPECT_TRUE(record.strPort == Shown(Port(PORT_NAME)) || record.strPort == Shown(Port(strFaulty)))
                    << record.strPort;
                EXPECT_EQ(record.strImage, Shown(m_strImage));
                // A SHA-256 digest has 32 bytes, written as two hex digits each.
                EXPECT_EQ(record.strImageSha256.size(), 64u);
            }
        }
    }
}

}  // namespace
