// The HTML report as a browser builds it: headless Chromium (Debian's) on a
// page, and the numbers read back from the document it made (each figure's
// cell carries data-field and data-value, its row data-key). No test
// framework here; every wait bounded.
#pragma once

#include <map>
#include <string>
#include <vector>

constexpr const char REPORT_BROWSER[] = "/usr/bin/chromium";

// Chromium on the page for one output (--dump-dom, --screenshot=...): its
// standard output; false with strError when it could not run or failed.
// strProfileDir: a folder of the caller's for the browser's profile.
bool BrowseReport(const std::vector<std::string>& what, const std::string& strPage, const std::string& strProfileDir,
                  std::string& strOut, std::string& strError);

// table id -> row key -> field -> value, as the browser's document holds them.
using PageNumbers = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;
PageNumbers NumbersOnPage(const std::string& strDom);

// How often strWhat stands in strText.
std::size_t CountOf(const std::string& strText, const std::string& strWhat);
