/*
 * Runs Chromium on a local page and turns the document text it prints into figures that can be
 * looked up by table, row and field. BrowseReport builds the command line, waits a bounded time
 * for the child process and hands back its output. NumbersOnPage takes such output and cuts it up
 * with Between, first into tables, then rows, then cells, each level searching only the text the
 * level above cut out. Row keys pass through Unescaped, so callers look them up by the plain name.
 */
#include "ReportPage.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ChildProcess.h"

namespace {

constexpr auto BROWSER_WAIT = std::chrono::seconds(90);

std::string Unescaped(std::string strText)
{
    // The ampersand has to come last. "&amp;lt;" stands for the text "&lt;" and ends as that; with
    // "&amp;" replaced first, the next pass would turn it into "<".
    const std::pair<const char*, const char*> ENTITIES[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\u00a0"}, {"&amp;", "&"}};
    for (const auto& [pszFrom, pszTo] : ENTITIES) {
        // The search goes on behind the replaced character, so "&amp;amp;" becomes "&amp;" and is
        // not shortened again to "&".
        for (std::size_t n = strText.find(pszFrom); n != std::string::npos; n = strText.find(pszFrom, n + 1))
            strText.replace(n, std::strlen(pszFrom), pszTo);
    }
    return strText;
}

// The text between strOpen and strClose from nFrom on; npos when there is none.
std::size_t Between(const std::string& strText, const std::string& strOpen, const std::string& strClose,
                    std::size_t nFrom, std::string& strBetween)
{
    const std::size_t nOpen = strText.find(strOpen, nFrom);
    if (nOpen == std::string::npos)
        return std::string::npos;
    const std::size_t nStart = nOpen + strOpen.size();
    const std::size_t nClose = strText.find(strClose, nStart);
    if (nClose == std::string::npos)
        return std::string::npos;
    strBetween = strText.substr(nStart, nClose - nStart);
    // The position just after strClose, from which the caller's next search can start. When
    // nothing is found strBetween keeps its old value.
    return nClose + strClose.size();
}

}  // namespace

bool BrowseReport(const std::vector<std::string>& what, const std::string& strPage, const std::string& strProfileDir,
                  std::string& strOut, std::string& strError)
{
    std::vector<std::string> args = {REPORT_BROWSER, "--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + strProfileDir, "--hide-scrollbars"};
    // Chromium refuses to start as root while its sandbox is on.
    if (geteuid() == 0)
        args.emplace_back("--no-sandbox");
    args.insert(args.end(), what.begin(), what.end());
    args.push_back("file://" + strPage);
    CChildProcess browser;
    if (!browser.Start(args)) {
        strError = browser.Error();
        return false;
    }
    const SChildExit& exit = browser.Finish(BROWSER_WAIT);
    // Set before the exit is judged, so the caller also gets the output of a run that failed.
    strOut = browser.Out();
    if (!exit.Exited(0))
        strError = "chromium: " + exit.Describe() + "\n" + browser.Err();
    return exit.Exited(0);
}

// Read with plain searches: the browser's serialisation is regular, and a
// regular expression over a large page recurses too deep.
PageNumbers NumbersOnPage(const std::string& strDom)
{
    PageNumbers numbers;
    std::string strTable;
    for (std::size_t nAt = 0; (nAt = Between(strDom, "<table id=\"", "</table>", nAt, strTable)) != std::string::npos;) {
        // The opening text ends with the quote before the id, so strTable starts with the id
        // itself and the next quote ends it. Row keys are cut out the same way.
        const std::string strId = strTable.substr(0, strTable.find('"'));
        std::string strRow;
        for (std::size_t nRow = 0; (nRow = Between(strTable, "<tr data-key=\"", "</tr>", nRow, strRow)) !=
                                   std::string::npos;) {
            // Creates the row even if no cell in it has a value; a table without keyed rows gets
            // no entry at all.
            auto& fields = numbers[strId][Unescaped(strRow.substr(0, strRow.find('"')))];
            std::string strField;
            for (std::size_t nCell = 0;
                 (nCell = Between(strRow, "data-field=\"", "\"", nCell, strField)) != std::string::npos;) {
                std::string strValue;
                // nCell stands just behind the field name's closing quote, and 13 is the length of
                // the text compared. Without this check, a cell that has no value would take the
                // value of a later cell.
                if (strRow.compare(nCell, 13, " data-value=\"") == 0 &&
                    Between(strRow, "data-value=\"", "\"", nCell, strValue) != std::string::npos)
                    fields[strField] = strValue;
            }
        }
    }
    return numbers;
}


std::size_t CountOf(const std::string& strText, const std::string& strWhat)
{
    std::size_t nCount = 0;
    // Steps on by one character, so overlapping finds count too: "aa" stands twice in "aaa".
    for (std::size_t n = strText.find(strWhat); n != std::string::npos; n = strText.find(strWhat, n + 1))
        ++nCount;
    return nCount;
}
