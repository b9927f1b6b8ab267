/*
 * Writes the temporary file in a loop and renames it only if the writes and the close succeeded,
 * so a failure leaves the target as it was.
 */
#include "FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ReplaceFileWith(const std::string& strPath, const std::string& strContent, std::string& strReason)
{
    const std::string strTmp = strPath + ".tmp";
    const int nFd = open(strTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (nFd < 0) {
        strReason = std::strerror(errno);
        return false;
    }
    std::size_t nDone = 0;
    bool bOk = true;
    while (bOk && nDone < strContent.size()) {
        // May take fewer bytes than asked, so nDone moves on by the count returned and the loop
        // writes the rest.
        const ssize_t nWritten = write(nFd, strContent.data() + nDone, strContent.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        bOk = nWritten > 0;
        nDone += bOk ? static_cast<std::size_t>(nWritten) : 0;
    }
    // Saved because close can overwrite the errno of a failed write.
    const int nErrno = errno;
    bOk = close(nFd) == 0 && bOk;
    if (bOk && std::rename(strTmp.c_str(), strPath.c_str()) == 0)
        return true;
    strReason = std::strerror(bOk ? errno : nErrno);
    unlink(strTmp.c_str());
    return false;
}
