// The Windows dialog's resource script (winapp/quorvane.rc) holds the same
// template as the dialog's rules (dialog/DialogTemplate.cpp): size, font,
// caption, and each control's id, kind, caption, position and size in dialog
// units and its state, in the same order (the tab order). Read as text, so
// that it is checked on every build, not only the Windows one.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DialogTemplate.h"

namespace {

// Parses the dialog's part of the script into SRcItem records and compares them, index by index,
// with the entries of DialogItems. ReadScript loads the whole text, DialogControls cuts out the
// control lines and takes them apart with one regular expression per statement form, and Has looks
// for single style flags. The dialog's header statements are not parsed but searched for as exact
// text, so a change of spacing there fails the test too.
struct SRcItem {
    std::string strKind, strCaption, strId, strStyle;
    int x = 0, y = 0, cx = 0, cy = 0;
};

std::string ReadScript()
{
    // QV_SOURCE_DIR is a string literal joined to the path at compile time. A file that cannot be
    // opened gives an empty string, which the test rejects first.
    std::ifstream file(QV_SOURCE_DIR "/winapp/quorvane.rc");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The lines between BEGIN and END of the dialog.
std::vector<SRcItem> DialogControls(const std::string& strScript)
{
    const std::size_t nStart = strScript.find("IDD_MAIN_DIALOG DIALOGEX");
    // Searching on from the dialog's own heading passes over any BEGIN of an earlier block. Both
    // keywords must stand alone on their line, without indentation.
    const std::size_t nBegin = strScript.find("\nBEGIN\n", nStart);
    const std::size_t nEnd = strScript.find("\nEND\n", nBegin);
    // 7 is the length of "\nBEGIN\n". With nBegin 100 and nEnd 200 the text runs from 107 for 93
    // characters, up to but not including the newline before END.
    std::istringstream lines(strScript.substr(nBegin + 7, nEnd - nBegin - 7));
    // Groups 1 to 3 are kind, caption and id, 4 to 7 the numbers. Group 8 is the optional tail
    // with its comma, 9 the style alone, empty if there is no tail.
    const std::regex button(R"(^\s*(DEFPUSHBUTTON|PUSHBUTTON)\s+\"([^\"]*)\",\s*(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)(,\s*(.*))?$)");
    // An edit statement has no caption, so each group after the first sits one lower than for a
    // button.
    const std::regex edit(R"(^\s*(EDITTEXT)\s+(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)(,\s*(.*))?$)");
    // Here the window class in group 3 serves as the kind. The style comes before the numbers and
    // may hold no comma.
    const std::regex control(R"(^\s*CONTROL\s+\"([^\"]*)\",\s*(\w+),\s*\"(\w+)\",\s*([^,]*),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)$)");
    std::vector<SRcItem> items;
    std::string strLine;
    std::smatch m;
    while (std::getline(lines, strLine)) {
        SRcItem item;
        if (std::regex_match(strLine, m, button))
            item = {m[1], m[2], m[3], m[9], std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])};
        else if (std::regex_match(strLine, m, edit))
            item = {m[1], "", m[2], m[8], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
        else if (std::regex_match(strLine, m, control))
            item = {m[3], m[1], m[2], m[4], std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]), std::stoi(m[8])};
        else
            ADD_FAILURE() << "a line the test cannot read: " << strLine;
        // An unreadable line, even a blank one, is still added as an empty item: the failure above
        // does not stop the loop, and the later items keep their index.
        items.push_back(item);
    }
    return items;
}

bool Has(const std::string& strStyle, const char* pszFlag)
{
    // An underscore counts as a word character, so the boundaries keep a flag from matching inside
    // a longer name.
    return std::regex_search(strStyle, std::regex(std::string("\\b") + pszFlag + "\\b"));
}

TEST(ResourceScript, DialogAsTheTemplate)
{
    const std::string strScript = ReadScript();
    ASSERT_FALSE(strScript.empty());
    EXPECT_NE(strScript.find("IDD_MAIN_DIALOG DIALOGEX 0, 0, " + std::to_string(DIALOG_CX) + ", " +
                             std::to_string(DIALOG_CY)),
              std::string::npos);
    EXPECT_NE(strScript.find(std::string("FONT ") + std::to_string(DIALOG_FONT_POINTS) + ", \"" + DIALOG_FONT + "\""),
              std::string::npos);
    EXPECT_NE(strScript.find(std::string("CAPTION \"") + DIALOG_CAPTION + "\""), std::string::npos);
    // Matches the beginning of the statement only; further styles may follow.
    EXPECT_NE(strScript.find("STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU"), std::string::npos);
    EXPECT_NE(strScript.find("IDI_APP_ICON ICON"), std::string::npos);
    EXPECT_NE(strScript.find("VS_VERSION_INFO VERSIONINFO"), std::string::npos);

    int nCount = 0;
    const SDialogItem* pItems = DialogItems(nCount);
    const std::vector<SRcItem> controls = DialogControls(strScript);
    // Must be fatal: the loop indexes controls up to nCount and would read past the end of a
    // shorter list.
    ASSERT_EQ(static_cast<int>(controls.size()), nCount);
    for (int i = 0; i < nCount; ++i) {
        const SDialogItem& want = pItems[i];
        const SRcItem& got = controls[static_cast<std::size_t>(i)];
        SCOPED_TRACE(want.pszIdName);
        EXPECT_EQ(got.strId, want.pszIdName);
        EXPECT_EQ(got.strCaption, want.pszCaption);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        // The script marks only the disabled state, so a control without WS_DISABLED counts as
        // enabled.
        EXPECT_EQ(!Has(got.strStyle, "WS_DISABLED"), want.bEnabled);
        switch (want.eKind) {
        case EItemKind::DEF_PUSH_BUTTON: EXPECT_EQ(got.strKind, "DEFPUSHBUTTON"); break;
        case EItemKind::PUSH_BUTTON: EXPECT_EQ(got.strKind, "PUSHBUTTON"); break;
        case EItemKind::EDIT:
        case EItemKind::EDIT_READONLY:
            EXPECT_EQ(got.strKind, "EDITTEXT");
            EXPECT_TRUE(Has(got.strStyle, "ES_AUTOHSCROLL"));
            // Checks both directions: the flag must be there for EDIT_READONLY and absent for
            // EDIT.
            EXPECT_EQ(Has(got.strStyle, "ES_READONLY"), want.eKind == EItemKind::EDIT_READONLY);
            EXPECT_FALSE(Has(got.strStyle, "ES_MULTILINE"));
            break;
        case EItemKind::EDIT_MULTILINE:
            EXPECT_EQ(got.strKind, "EDITTEXT");
            for (const char* pszFlag : {"ES_MULTILINE", "WS_VSCROLL", "WS_HSCROLL"})
                EXPECT_TRUE(Has(got.strStyle, pszFlag)) << pszFlag;
            // Enter goes to the default button; Ctrl+Enter breaks a line.
            EXPECT_FALSE(Has(got.strStyle, "ES_READONLY") || Has(got.strStyle, "ES_WANTRETURN"));
            break;
        case EItemKind::PROGRESS:
            EXPECT_EQ(got.strKind, "msctls_progress32");
            EXPECT_TRUE(Has(got.strStyle, "PBS_SMOOTH") && Has(got.strStyle, "WS_BORDER"));
            EXPECT_FALSE(Has(got.strStyle, "WS_TABSTOP"));
            break;
        }
    }
}

}  // namespace
