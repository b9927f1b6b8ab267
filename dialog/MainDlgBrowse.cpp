// The "..." buttons: a file chooser for their path field, starting in the
// folder of the path the field holds; what the operator picks goes into the
// field, Cancel leaves it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "MainDlg.h"
#include "ResourceIds.h"

namespace {

namespace fs = std::filesystem;

// UTF-8 both ways, so that no path is refused for a character the system's
// narrow encoding lacks, and no conversion can throw.
fs::path ToPath(const WString& strPath)
{
    const std::string strUtf8 = ToUtf8(strPath);
    return fs::path(std::u8string(strUtf8.begin(), strUtf8.end()));
}

WString FromPath(const fs::path& path)
{
    const std::u8string strUtf8 = path.u8string();
    return FromUtf8(std::string(strUtf8.begin(), strUtf8.end()));
}

// White space as a text field's edges may hold it (typed, pasted).
bool IsSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

WString Trimmed(const WString& strText)
{
    std::size_t nStart = 0;
    std::size_t nEnd = strText.size();
    while (nStart < nEnd && IsSpace(strText[nStart]))
        ++nStart;
    while (nEnd > nStart && IsSpace(strText[nEnd - 1]))
        --nEnd;
    return strText.substr(nStart, nEnd - nStart);
}

// The absolute path, "." and ".." worked out, with no separator at its end
// but the root's; bNamesFolder when the path itself ended in a separator.
fs::path Absolute(const WString& strPath, bool& bNamesFolder)
{
    std::error_code error;
    fs::path path = fs::absolute(ToPath(strPath), error);
    bNamesFolder = !path.empty() && !path.has_filename();
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path())
        path = path.parent_path();
    return path;
}

// The folder a path names its file in; a relative path counts from the
// working directory, as a download opens it.
fs::path FolderOf(const WString& strPath)
{
    bool bNamesFolder = false;
    const fs::path path = Absolute(strPath, bNamesFolder);
    return bNamesFolder ? path : path.parent_path();
}

bool IsFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

fs::path HomeFolder()
{
    for (const char* pszName : {"HOME", "USERPROFILE"})
        if (const char* pszValue = std::getenv(pszName); pszValue && *pszValue)
            return fs::path(pszValue);
    std::error_code error;
    const fs::path root = fs::current_path(error).root_path();
    return root.empty() ? fs::path("/") : root;
}

// The folder of the path, or of the nearest folder above it that exists.
WString StartFolder(const WString& strPath, const WString& strFallback)
{
    fs::path folder = strPath.empty() ? ToPath(strFallback) : FolderOf(strPath);
    while (!IsFolder(folder)) {
        const fs::path up = folder.parent_path();
        if (up == folder)
            return FromPath(HomeFolder());
        folder = up;
    }
    return FromPath(folder);
}

// The file the path names, absolute, when it is a regular file; else empty.
WString ExistingFile(const WString& strPath)
{
    std::error_code error;
    if (strPath.empty() || !fs::is_regular_file(ToPath(strPath), error))
        return WString();
    bool bNamesFolder = false;
    return FromPath(Absolute(strPath, bNamesFolder));
}

}  // namespace

void CMainDlg::OnBnClickedBrowseFlash()
{
    BrowseFor(IDC_EDIT_FLASH_FILE);
}

void CMainDlg::OnBnClickedBrowseEeprom()
{
    BrowseFor(IDC_EDIT_EEPROM_FILE);
}

void CMainDlg::BrowseFor(int nFieldId)
{
    const WString strPath = Trimmed(m_view.GetItemText(nFieldId));
    const WString strFolder = StartFolder(strPath, FromPath(FolderOf(m_strFlashPath)));
    const WString strChosen = m_view.ChooseFile(strFolder, ExistingFile(strPath));
    if (!strChosen.empty())
        m_view.SetItemText(nFieldId, strChosen);
}
