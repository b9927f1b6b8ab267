// The dialog's rules, run against a view (DialogDriver.h): start-up, the
// default paths, the enabled-state groups, the status display and the
// refresh, the notification reactions, the buttons with the port closed or
// the engine busy, the unit number, the "..." buttons' chooser, "Reset + Con"
// against a silent line, and the log lines of a port that does not open.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#endif
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DialogDriver.h"
#include "ProgrammerProbe.h"
#ifndef _WIN32
#include "PtyPair.h"
#endif
#include "ResourceIds.h"

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
// The Windows view under Wine: a port no prefix has, as the log names it, and
// the line beneath "Unable to open the serial port!".
constexpr const char* NO_PORT = "COM250";
constexpr const char16_t* NO_PORT_SHOWN = u"\\\\.\\COM250 (COM250)";
constexpr const char16_t* NO_PORT_WORDS =
    u"The port COM250 is not present on this computer (the system cannot find it): 'quorvane-cli ports' lists the "
    u"ports there are, as does the Device Manager under \"Ports (COM & LPT)\".";
#else
constexpr const char* NO_PORT = "/nonexistent/ttyQV";
constexpr const char16_t* NO_PORT_SHOWN = u"/nonexistent/ttyQV";
constexpr const char16_t* NO_PORT_WORDS = u"The device /nonexistent/ttyQV cannot be found (No such file or directory).";
#endif

// A path as the system writes it: '\\' on Windows.
std::string Native(std::string strPath)
{
#ifdef _WIN32
    for (char& c : strPath)
        if (c == '/')
            c = '\\';
#endif
    return strPath;
}

// The controls that EnableControls sets, in its order, and the ones it never touches.
const int GROUP[] = {IDC_EDIT_FLASH_FILE, IDC_EDIT_EEPROM_FILE, IDC_BTN_BROWSE_FLASH, IDC_BTN_BROWSE_EEPROM,
                     IDC_BTN_CONNECT,     IDC_BTN_RESET_CONNECT, IDC_BTN_GET_VERSION, IDC_BTN_START_APPL,
                     IDC_BTN_EEPROM,      IDC_BTN_DOWNLOAD};
const int UNTOUCHED[] = {IDOK,           IDC_BTN_UNITNR,  IDC_EDIT_UNITNR, IDC_EDIT_LOG,
                         IDC_PROGRESS,   IDC_EDIT_ACTION, IDC_EDIT_STATUS, IDC_EDIT_PERCENT};

WString W(const std::string& strUtf8)
{
    return FromUtf8(strUtf8);
}

std::string U8(const WString& strText)
{
    return ToUtf8(strText);
}

bool EndsWith(const WString& strText, const WString& strEnd)
{
    return strText.size() >= strEnd.size() && strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

bool Contains(const WString& strText, const WString& strPart)
{
    return strText.find(strPart) != WString::npos;
}

int Count(const WString& strText, const WString& strPart)
{
    int n = 0;
    for (std::size_t nAt = strText.find(strPart); nAt != WString::npos; nAt = strText.find(strPart, nAt + 1))
        ++n;
    return n;
}

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The enabled state of GROUP as a string of 0 and 1, for readable comparisons.
std::string GroupState(CDialogDriver& d)
{
    std::string s;
    for (const int nId : GROUP)
        s += d.Enabled(nId) ? '1' : '0';
    return s;
}

void SetGroup(CDialogDriver& d, const char* pszState)
{
    for (int i = 0; i < 10; ++i)
        d.SetEnabled(GROUP[i], pszState[i] == '1');
}

class DialogRules : public testing::Test {
protected:
    CDialogDriver& Open(const std::string& strPort, const std::string& strExe = "/opt/Tools/quorvane",
                        const std::string& strNote = std::string())
    {
        g_bClosing = 0;  // one dialog per process in the tool; here each starts afresh
        m_pDriver->Open(strPort, strExe, strNote);
        return *m_pDriver;
    }

    std::unique_ptr<CDialogDriver> m_pDriver = MakeDialogDriver();
};

TEST_F(DialogRules, StartUpWithoutPort)
{
    CDialogDriver& d = Open(NO_PORT);
    EXPECT_FALSE(d.Dlg().IsPortOpened());
    EXPECT_EQ(d.Text(IDC_EDIT_UNITNR), u"0");
    // Start Appl., Connect and Reset + Con usable; the rest of the group not.
    EXPECT_EQ(GroupState(d), "0000110100");
    for (const int nId : UNTOUCHED)
        EXPECT_TRUE(d.Enabled(nId)) << nId;
    // The programmer's own message, and beneath it which device failed and why.
    EXPECT_EQ(d.Log(), WString(u"Unable to open the serial port!\r\n") + NO_PORT_WORDS + u"\r\n");
    EXPECT_TRUE(d.RunUntil([&] { return d.Text(IDC_EDIT_STATUS) == u"Idle"; }, 2s));
    EXPECT_EQ(d.Text(IDC_EDIT_PERCENT), u"0 %");
    EXPECT_EQ(d.Dlg().Programmer().GetStatus(), int(PROG_STATUS_IDLE));
    EXPECT_EQ(d.Dlg().Programmer().GetState(), int(PROG_STATE_WAIT_FOR_START));
    // Idle enables nothing on the ticks.
    d.RunFor(300ms);
    EXPECT_EQ(GroupState(d), "0000110100");
}

TEST_F(DialogRules, DefaultPathsFromTheExecutableDirectory)
{
    struct SCase {
        const char* exe;
        const char16_t* flash;
    };
    const SCase cases[] = {
        {"/opt/Tools/quorvane", u"/opt/Tools/BinFiles/Backplane.hex"},
        // Only the file name goes, not the same text in the directory.
        {"/home/quorvane/quorvane", u"/home/quorvane/BinFiles/Backplane.hex"},
        {"/usr/bin/Quorvane.exe", u"/usr/bin/BinFiles/Backplane.hex"},
        // A Windows path: its own separator below the executable's folder.
        {"C:\\Program Files\\Quorvane\\quorvane.exe", u"C:\\Program Files\\Quorvane\\BinFiles\\Backplane.hex"},
    };
    for (const SCase& c : cases) {
        CDialogDriver& d = Open(NO_PORT, c.exe);
        EXPECT_EQ(d.Text(IDC_EDIT_FLASH_FILE), c.flash) << c.exe;
        EXPECT_EQ(d.Text(IDC_EDIT_EEPROM_FILE), u"Bin1.hex");
        EXPECT_EQ(CProgrammerProbe::GetFlashFile(d.Dlg().Programmer()), c.flash);
        EXPECT_EQ(CProgrammerProbe::GetEepromFile(d.Dlg().Programmer()), u"Bin1.hex");
        d.Destroy();
    }
}

TEST_F(DialogRules, EnableControlsTable)
{
    CDialogDriver& d = Open(NO_PORT);
    struct SCase {
        bool bEnable, bAll;
        const char* before;  // the group's state to start from
        const char* after;
    };
    const SCase cases[] = {
        // Start Appl. always ends enabled, Eeprom always disabled; with bAll
        // false the path edits, "..." buttons, Connect and Reset + Con keep theirs.
        {true, true, "0000000010", "1111111101"},
        {false, true, "1111111111", "0000110100"},
        {true, false, "0000000010", "0000001101"},
        {false, false, "1111111111", "1111110100"},
        {false, false, "0101000000", "0101000100"},
    };
    for (const SCase& c : cases) {
        SetGroup(d, c.before);
        d.Dlg().EnableControls(c.bEnable, c.bAll);
        EXPECT_EQ(GroupState(d), c.after) << c.bEnable << c.bAll << " from " << c.before;
        for (const int nId : UNTOUCHED)
            EXPECT_TRUE(d.Enabled(nId)) << nId;
    }
}

TEST_F(DialogRules, StatusTextsAndEnabling)
{
    CDialogDriver& d = Open(NO_PORT);
    CProgrammer& programmer = d.Dlg().Programmer();
    struct SCase {
        int nStatus;
        const char16_t* text;
        bool bEnables;
    };
    const SCase cases[] = {
        {100, u"Idle", false},
        {101, u"Wait", false},
        {102, u"...", false},
        {103, u"Ready", true},
        {104, u"Error", true},
        {105, u"Error: Comport", true},
        {106, u"Error: No Filename", true},
        {107, u"Error: Invalid Mode", true},
        {108, u"Error: No Response", true},
        {109, u"Error: Rcvd Error", true},
        {110, u"Error: Rcvd Unkown", true},
        {111, u"Error: Inv. Response", true},
        {112, u"Error: Inv. Databyte", true},
        {113, u"Error: Inv. CSUM", true},
        {114, u"Error: Inv. State", true},
        {115, u"Unknown", true},
        {99, u"Unknown", true},
        {-1, u"Unknown", true},
    };
    for (const SCase& c : cases) {
        CProgrammerProbe::SetStatus(programmer, c.nStatus);
        CProgrammerProbe::SetAction(programmer, u"");
        d.Dlg().EnableControls(false, true);
        d.Dlg().RefreshStatus();
        EXPECT_EQ(d.Text(IDC_EDIT_STATUS), c.text) << c.nStatus;
        EXPECT_EQ(d.Enabled(IDC_BTN_DOWNLOAD), c.bEnables) << c.nStatus;
        EXPECT_EQ(d.Enabled(IDC_EDIT_FLASH_FILE), c.bEnables) << c.nStatus;
        // And again on the next tick, for as long as the status stays.
        d.Dlg().EnableControls(false, true);
        d.Dlg().RefreshStatus();
        EXPECT_EQ(d.Enabled(IDC_BTN_DOWNLOAD), c.bEnables) << c.nStatus;
    }
    // Busy with an empty action text empties the action field.
    d.SetText(IDC_EDIT_ACTION, u"old");
    CProgrammerProbe::SetStatus(programmer, PROG_STATUS_BUSY);
    d.Dlg().RefreshStatus();
    EXPECT_EQ(d.Text(IDC_EDIT_ACTION), u"");
    EXPECT_EQ(d.Text(IDC_EDIT_STATUS), u"...");

    // Once the window is gone the refresh writes nothing.
    d.End();
    CProgrammerProbe::SetStatus(programmer, PROG_STATUS_READY);
    d.Dlg().RefreshStatus();
    EXPECT_EQ(d.Text(IDC_EDIT_STATUS), u"...");
}

TEST_F(DialogRules, PercentageShownWhenItChanges)
{
    CDialogDriver& d = Open(NO_PORT);
    // The first tick shows 0 although nothing has changed.
    EXPECT_EQ(d.Text(IDC_EDIT_PERCENT), u"");
    EXPECT_TRUE(d.RunUntil([&] { return d.Text(IDC_EDIT_PERCENT) == u"0 %"; }, 2s));
    EXPECT_EQ(d.ProgressPos(), 0);

    struct SCase {
        int nSent, nTotal;
        const char16_t* text;
        int nPos;
    };
    const SCase cases[] = {{1, 3, u"33 %", 33}, {2, 3, u"66 %", 66}, {3, 3, u"100 %", 100}, {5, 0, u"0 %", 0}};
    for (const SCase& c : cases) {
        CProgrammerProbe::SetLines(d.Dlg().Programmer(), c.nSent, c.nTotal);
        d.Dlg().RefreshStatus();
        EXPECT_EQ(d.Text(IDC_EDIT_PERCENT), c.text);
        EXPECT_EQ(d.ProgressPos(), c.nPos);
    }
    // An unchanged percentage is not written again.
    d.SetText(IDC_EDIT_PERCENT, u"kept");
    d.Dlg().RefreshStatus();
    EXPECT_EQ(d.Text(IDC_EDIT_PERCENT), u"kept");
}

TEST_F(DialogRules, BusyActionTextKeptAfterReady)
{
    CDialogDriver& d = Open(NO_PORT);
    CProgrammer& programmer = d.Dlg().Programmer();
    CProgrammerProbe::SetStatus(programmer, PROG_STATUS_BUSY);
    CProgrammerProbe::SetAction(programmer, u"- Programming flash 7");
    d.Dlg().RefreshStatus();
    EXPECT_EQ(d.Text(IDC_EDIT_ACTION), u"- Programming flash 7");
    CProgrammerProbe::SetStatus(programmer, PROG_STATUS_READY);
    CProgrammerProbe::SetAction(programmer, u"- Ready");
    d.Dlg().RefreshStatus();
    EXPECT_EQ(d.Text(IDC_EDIT_STATUS), u"Ready");
    EXPECT_EQ(d.Text(IDC_EDIT_ACTION), u"- Programming flash 7");
}

TEST_F(DialogRules, MessageMapHasTheButtonsAndNoMore)
{
    CDialogDriver& d = Open(NO_PORT);
    // Exit is the view's (it ends the dialog); the fields have no click.
    for (const int nId : {IDOK, IDC_EDIT_LOG, IDC_EDIT_FLASH_FILE, IDC_PROGRESS, 0})
        EXPECT_FALSE(d.Dlg().OnCommand(nId)) << nId;
    EXPECT_TRUE(d.Dlg().OnCommand(IDC_BTN_UNITNR));
    EXPECT_EQ(d.Text(IDC_EDIT_UNITNR), u"1");
    // Eeprom's handler, which no click reaches: the group off, the closed
    // port's answer, the EEPROM file the programmer holds.
    EXPECT_TRUE(d.Dlg().OnCommand(IDC_BTN_EEPROM));
    EXPECT_EQ(d.Dlg().Programmer().GetStatus(), int(PROG_STATUS_ERR_COMPORT));
    EXPECT_EQ(GroupState(d), "0000110100");
    EXPECT_EQ(CProgrammerProbe::GetEepromFile(d.Dlg().Programmer()), u"Bin1.hex");
}

TEST_F(DialogRules, ButtonsWithThePortClosed)
{
    CDialogDriver& d = Open(NO_PORT);
    CProgrammer& programmer = d.Dlg().Programmer();
    const WString strDefault = d.Text(IDC_EDIT_FLASH_FILE);

    // Start Appl.: Get Version and Download off at once, the rest kept; the
    // closed port answers "Error: Comport", which enables everything again.
    d.Dlg().EnableControls(true, true);
    d.Click(IDC_BTN_START_APPL);
    EXPECT_EQ(GroupState(d), "1111110100");
    EXPECT_EQ(programmer.GetStatus(), int(PROG_STATUS_ERR_COMPORT));
    EXPECT_TRUE(d.RunUntil([&] { return d.Text(IDC_EDIT_STATUS) == u"Error: Comport"; }, 2s));
    EXPECT_TRUE(d.RunUntil([&] { return GroupState(d) == "1111111101"; }, 2s)) << GroupState(d);

    // Download with an empty path edit keeps the programmer's file name.
    d.SetText(IDC_EDIT_FLASH_FILE, u"");
    d.Click(IDC_BTN_DOWNLOAD);
    EXPECT_EQ(GroupState(d), "0000110100");
    EXPECT_EQ(CProgrammerProbe::GetFlashFile(programmer), strDefault);
    // A path typed in replaces it, even for a refused command.
    EXPECT_TRUE(d.RunUntil([&] { return d.Enabled(IDC_BTN_DOWNLOAD); }, 2s));
    d.SetText(IDC_EDIT_FLASH_FILE, u"/tmp/other image.hex");
    d.Click(IDC_BTN_DOWNLOAD);
    EXPECT_EQ(CProgrammerProbe::GetFlashFile(programmer), u"/tmp/other image.hex");
    EXPECT_EQ(programmer.GetStatus(), int(PROG_STATUS_ERR_COMPORT));

    // Get Version: a command like the others; the log says why it was not taken.
    CProgrammerProbe::SetStatus(programmer, PROG_STATUS_IDLE);
    d.Dlg().EnableControls(true, true);
    d.Click(IDC_BTN_GET_VERSION);
    EXPECT_EQ(programmer.GetStatus(), int(PROG_STATUS_ERR_COMPORT));
    EXPECT_TRUE(EndsWith(d.Log(), WString(u"Command not taken: the serial port is not open. Reset + Con or Connect "
                                          u"tries ") + NO_PORT_SHOWN + u" again.\r\n"))
        << U8(d.Log());
    EXPECT_FALSE(Contains(d.Log(), u"Busy"));

    // Connect first tries the port again; it still does not open, so no
    // request goes out, and no enabled state changes.
    const std::string strBefore = GroupState(d);
    d.Click(IDC_BTN_CONNECT);
    EXPECT_TRUE(EndsWith(d.Log(), WString(u"Unable to open the serial port!\r\n") + NO_PORT_WORDS + u"\r\n"))
        << U8(d.Log());
    EXPECT_FALSE(Contains(d.Log(), u"Connect to bootloader..."));
    EXPECT_EQ(GroupState(d), strBefore);

    // Eeprom stays disabled, so a click does nothing.
    d.Click(IDC_BTN_EEPROM);
    EXPECT_EQ(CProgrammerProbe::GetEepromFile(programmer), u"Bin1.hex");
    EXPECT_FALSE(d.Enabled(IDC_BTN_EEPROM));
}

#ifndef _WIN32
// A pseudo-terminal as the board: Linux only.
TEST_F(DialogRules, DroppedCommandGivesTheControlsBackAndSaysSo)
{
    // The board announces itself and never prompts: the engine is still
    // answering the banner when the operator gives a command, and drops it.
    CPtyPair peer;
    CDialogDriver& d = Open(peer.SlavePath());
    CProgrammer& programmer = d.Dlg().Programmer();
    ASSERT_TRUE(d.Dlg().IsPortOpened());
    peer.Write("[BTL-ZR]\r\n");
    ASSERT_TRUE(d.RunUntil([&] { return d.Enabled(IDC_BTN_DOWNLOAD); }, 3s));
    EXPECT_EQ(programmer.GetState(), int(PROG_STATE_WAIT_FOR_PROMPT));
    // What the board prints last has no line end; the refusal is a line of its own all the same.
    peer.Write("no line end");
    EXPECT_TRUE(d.RunUntil([&] { return EndsWith(d.Log(), u"no line end"); }, 3s));

    const WString strBusy = u"Busy: command not taken.\r\n";
    struct SCase {
        int nButton;
        const char* before;  // the group as the click finds it
    };
    const SCase cases[] = {
        {IDC_BTN_DOWNLOAD, "1111111101"},
        {IDC_BTN_GET_VERSION, "1111111101"},
        {IDC_BTN_START_APPL, "1111111101"},
        {IDC_BTN_START_APPL, "0000110100"},  // the commands off, as during a download: they stay off
        {IDC_BTN_START_APPL, "1111110100"},  // after an earlier Start Appl.
    };
    for (const SCase& c : cases) {
        SetGroup(d, c.before);
        const int nBusyBefore = Count(d.Log(), strBusy);
        d.Click(c.nButton);
        EXPECT_EQ(GroupState(d), c.before) << c.nButton << " from " << c.before;
        EXPECT_TRUE(EndsWith(d.Log(), strBusy)) << c.nButton << " from " << c.before;
        EXPECT_EQ(Count(d.Log(), strBusy), nBusyBefore + 1);
        EXPECT_EQ(programmer.GetState(), int(PROG_STATE_WAIT_FOR_PROMPT));
    }
    EXPECT_TRUE(Contains(d.Log(), u"\r\nno line end\r\n" + strBusy));
    // The refresh leaves them so: a busy status enables nothing.
    d.RunFor(300ms);
    EXPECT_EQ(GroupState(d), cases[4].before);

    // Once the prompt is in, the command is taken and nothing is said.
    peer.Write(":>");
    EXPECT_TRUE(d.RunUntil([&] { return programmer.GetState() == PROG_STATE_WAIT_FOR_COMMAND; }, 3s));
    d.Dlg().EnableControls(true, true);
    const int nBusy = Count(d.Log(), strBusy);
    d.Click(IDC_BTN_GET_VERSION);
    EXPECT_EQ(programmer.GetState(), int(PROG_STATE_CHECK_BOOTLOADER_VERSION));
    EXPECT_EQ(Count(d.Log(), strBusy), nBusy);
}

#endif

TEST_F(DialogRules, BrowseButtonsAskTheChooserFromTheFieldsFolder)
{
    namespace fs = std::filesystem;
    const std::string strDir = (fs::temp_directory_path() / ("qv_rules_browse_" + std::to_string(getpid()))).string();
    fs::create_directories(strDir + "/images");
    const std::string strHex = strDir + "/images/board.hex";
    const std::string strOther = strDir + "/images/notes.txt";
    std::ofstream(strHex) << ":00000001FF\n";
    std::ofstream(strOther) << "text\n";

    CDialogDriver& d = Open(NO_PORT);
    struct SCase {
        int nButton;
        int nField;
        std::string strStart;   // the field's text before the click
        std::string strFolder;  // where the chooser opens
        std::string strShown;   // the file it shows chosen ("": none)
        std::string strChoose;  // what the operator picks ("": Cancel)
    };
    const SCase cases[] = {
        {IDC_BTN_BROWSE_FLASH, IDC_EDIT_FLASH_FILE, strHex, strDir + "/images", strHex, strOther},
        {IDC_BTN_BROWSE_EEPROM, IDC_EDIT_EEPROM_FILE, strDir + "/gone/deeper/x.hex", strDir, "", strHex},
        {IDC_BTN_BROWSE_FLASH, IDC_EDIT_FLASH_FILE, strHex, strDir + "/images", strHex, ""},
        // Blanks around the path, "." and ".." in it, and a folder named with its separator.
        {IDC_BTN_BROWSE_FLASH, IDC_EDIT_FLASH_FILE, "  " + strDir + "/images/../images/./board.hex ",
         strDir + "/images", strHex, ""},
        {IDC_BTN_BROWSE_EEPROM, IDC_EDIT_EEPROM_FILE, strDir + "/images/", strDir + "/images", "", ""},
    };
    // What the chooser answers goes into the field, Cancel leaves it; it is
    // asked with the field's folder and file.
    for (const SCase& c : cases) {
        d.Dlg().EnableControls(true, true);
        d.SetText(c.nField, W(c.strStart));
        WString strFolderAsked, strFileAsked;
        d.SetChooser([&](const WString& strFolder, const WString& strFile) {
            strFolderAsked = strFolder;
            strFileAsked = strFile;
            return W(c.strChoose);
        });
        d.Click(c.nButton);
        EXPECT_EQ(U8(strFolderAsked), Native(c.strFolder)) << c.strStart;
        EXPECT_EQ(U8(strFileAsked), Native(c.strShown)) << c.strStart;
        EXPECT_EQ(U8(d.Text(c.nField)), c.strChoose.empty() ? c.strStart : c.strChoose);
    }
#ifndef _WIN32
    // An empty field starts in the default flash file's folder, or the
    // nearest one above it that exists.
    d.SetText(IDC_EDIT_FLASH_FILE, u"");
    WString strFolderAsked;
    d.SetChooser([&](const WString& strFolder, const WString&) {
        strFolderAsked = strFolder;
        return WString();
    });
    d.Click(IDC_BTN_BROWSE_FLASH);
    EXPECT_EQ(strFolderAsked, fs::is_directory("/opt/Tools") ? u"/opt/Tools" : fs::is_directory("/opt") ? u"/opt" : u"/");
#endif
    fs::remove_all(strDir);
}

TEST_F(DialogRules, NotificationReactionsFromAnotherThread)
{
    CDialogDriver& d = Open(NO_PORT);
    struct SCase {
        int type;
        const char* before;
        const char* after;
        const char16_t* log;  // appended to the log
    };
    const SCase cases[] = {
        {PROG_NOTIFY_BOOTLOADER, "0000110100", "1111111101", u""},
        {PROG_NOTIFY_PROMPT, "0000110100", "0000110100", u"Prompt."},
        {PROG_NOTIFY_READY, "0000110100", "0000110100", u"Download ready."},
        {PROG_NOTIFY_ERROR, "0000110100", "0000110100", u"Download error."},
        {PROG_NOTIFY_APPLICATION, "1111111101", "1111110100", u""},
        {0, "1111111101", "1111111101", u""},
        {6, "0000110100", "0000110100", u""},
    };
    for (const SCase& c : cases) {
        SetGroup(d, c.before);
        const WString strLogBefore = d.Log();
        // The state machine's thread waits until the GUI thread has done it.
        std::atomic<bool> bReturned{false};
        std::thread timer([&] {
            CProgrammerProbe::Notify(d.Dlg().Programmer(), c.type);
            bReturned = true;
        });
        EXPECT_TRUE(d.RunUntil([&] { return bReturned.load(); }, 3s));
        timer.join();
        EXPECT_EQ(GroupState(d), c.after) << c.type;
        EXPECT_EQ(d.Log(), strLogBefore + c.log) << c.type;
    }
    d.Destroy();
    OnProgrammerNotify(PROG_NOTIFY_BOOTLOADER);  // no dialog: ignored
}

TEST_F(DialogRules, UnitNrCycles)
{
    CDialogDriver& d = Open(NO_PORT);
    for (const char16_t* pszValue : {u"1", u"2", u"3", u"4", u"0", u"1"}) {
        d.Click(IDC_BTN_UNITNR);
        EXPECT_EQ(d.Text(IDC_EDIT_UNITNR), pszValue);
    }
}

#ifdef _WIN32
// Under Wine a silent board (the simulator, deaf) is COMn of the prefix, named
// by the test's script; the wire is not read here.
const char* SilentPort()
{
    return std::getenv("QV_SILENT_PORT");
}

TEST_F(DialogRules, ResetConWithoutBoardTriesFiveTimes)
{
    if (!SilentPort())
        GTEST_SKIP() << "QV_SILENT_PORT names no port";
    CDialogDriver& d = Open(SilentPort());
    ASSERT_TRUE(d.Dlg().IsPortOpened());
    const auto start = std::chrono::steady_clock::now();
    d.Click(IDC_BTN_RESET_CONNECT);
    const long long ms = MsSince(start);
    EXPECT_TRUE(ms >= 1400 && ms < 4000) << ms;
    const WString strLog = d.Log();
    EXPECT_EQ(Count(strLog, u"Reset backplane...\r\n"), 5);
    EXPECT_EQ(Count(strLog, u"Connect to bootloader...\r\n"), 5);
    EXPECT_FALSE(Contains(strLog, u"Bootloader found..."));
}

TEST_F(DialogRules, ExitDuringResetConLoop)
{
    if (!SilentPort())
        GTEST_SKIP() << "QV_SILENT_PORT names no port";
    CDialogDriver& d = Open(SilentPort());
    d.At(300ms, [&d] { d.End(); });
    const auto start = std::chrono::steady_clock::now();
    d.Click(IDC_BTN_RESET_CONNECT);
    EXPECT_LT(MsSince(start), 800);
    EXPECT_FALSE(d.Visible());
    EXPECT_EQ(g_bClosing.load(), 1);
    EXPECT_LT(Count(d.Log(), u"Reset backplane...\r\n"), 5);
}
#else
TEST_F(DialogRules, ResetConWithoutBoardTriesFiveTimes)
{
    CPtyPair peer;
    CDialogDriver& d = Open(peer.SlavePath());
    ASSERT_TRUE(d.Dlg().IsPortOpened());

    const auto start = std::chrono::steady_clock::now();
    d.Click(IDC_BTN_RESET_CONNECT);
    const long long ms = MsSince(start);
    EXPECT_TRUE(ms >= 1400 && ms < 4000) << ms;

    const std::string wire = peer.Read(1000ms, 5 * 35);
    ASSERT_EQ(wire.size(), std::size_t(5 * 35));
    for (int i = 0; i < 5; ++i) {
        const std::string frame = wire.substr(i * 35, 32);
        EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x16u);
        EXPECT_EQ(static_cast<unsigned char>(frame[1]), 0xC0u);
        EXPECT_EQ(static_cast<unsigned char>(frame[6]), 0u);  // unit 0
        EXPECT_EQ(wire.substr(i * 35 + 32, 3), "CON");
    }
    const WString strLog = d.Log();
    EXPECT_EQ(Count(strLog, u"Reset backplane...\r\n"), 5);
    EXPECT_EQ(Count(strLog, u"Connect to bootloader...\r\n"), 5);
    EXPECT_FALSE(Contains(strLog, u"Bootloader found..."));
}

TEST_F(DialogRules, ResetConWithBootloaderAlreadyFound)
{
    CPtyPair peer;
    CDialogDriver& d = Open(peer.SlavePath());
    d.Click(IDC_BTN_UNITNR);
    d.Click(IDC_BTN_UNITNR);
    // Waiting for the banner, the state machine leaves a flag without data alone.
    CProgrammerProbe::SetBootloaderFound(d.Dlg().Programmer(), 1);

    const auto start = std::chrono::steady_clock::now();
    d.Click(IDC_BTN_RESET_CONNECT);
    const long long ms = MsSince(start);
    EXPECT_TRUE(ms >= 10 && ms < 400) << ms;

    const std::string wire = peer.Read(300ms);
    ASSERT_EQ(wire.size(), std::size_t(35));
    EXPECT_EQ(static_cast<unsigned char>(wire[6]), 2u);  // the selected unit
    EXPECT_EQ(wire.substr(32), "CON");
    EXPECT_TRUE(EndsWith(d.Log(), u"Reset backplane...\r\nConnect to bootloader...\r\nBootloader found..."))
        << U8(d.Log());
}

TEST_F(DialogRules, ExitDuringResetConLoop)
{
    CPtyPair peer;
    CDialogDriver& d = Open(peer.SlavePath());
    d.At(300ms, [&d] { d.End(); });
    const auto start = std::chrono::steady_clock::now();
    d.Click(IDC_BTN_RESET_CONNECT);
    const long long ms = MsSince(start);
    EXPECT_LT(ms, 800);
    EXPECT_FALSE(d.Visible());
    EXPECT_EQ(g_bClosing.load(), 1);
    const std::size_t nSent = peer.Read(200ms).size();
    EXPECT_LT(nSent, std::size_t(5 * 35));
    // Nothing more goes out once the loop has noticed the end.
    d.RunFor(300ms);
    EXPECT_EQ(peer.Read(100ms).size(), std::size_t(0));
}

TEST_F(DialogRules, FailedOpenNamesTheDeviceAndWhy)
{
    const std::string strFile = "/tmp/qv_rules_" + std::to_string(getpid()) + "_not-a-tty";
    std::ofstream(strFile).put('x');
    // A terminal that another program holds, as a second dialog would.
    CPtyPair held;
    const int nHolder = open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(nHolder, 0);
    ASSERT_EQ(flock(nHolder, LOCK_EX | LOCK_NB), 0);

    struct SCase {
        std::string port;
        std::string note;
        std::string logged;  // beneath "Unable to open the serial port!"
    };
    const SCase cases[] = {
        {"/dev/qv-no-such-tty", "", "The device /dev/qv-no-such-tty cannot be found (No such file or directory)."},
        {"COM40", "", "The device /dev/ttyS39 cannot be found (No such file or directory)."},
        {strFile, "", "The device " + strFile + " is not a serial port."},
        {held.SlavePath(), "", "The device " + held.SlavePath() + " is in use by another program."},
        // The port "auto" that found nothing: what was found instead, line by line.
        {"auto", "Port auto: no USB serial port found; other serial ports:\n  /dev/ttyS0  (serial)\n",
         "Port auto: no USB serial port found; other serial ports:\r\n  /dev/ttyS0  (serial)"},
    };
    for (const SCase& c : cases) {
        CDialogDriver& d = Open(c.port, "/opt/Tools/quorvane", c.note);
        EXPECT_FALSE(d.Dlg().IsPortOpened()) << c.port;
        EXPECT_EQ(U8(d.Log()), "Unable to open the serial port!\r\n" + c.logged + "\r\n");
        d.End();
        d.Destroy();
    }
    close(nHolder);
    std::remove(strFile.c_str());
}

#endif

}  // namespace
