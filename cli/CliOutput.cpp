/*
 * Writes and flushes stdout, latching the first error number so that later writes fail untried
 * until it is reset.
 */
#include "CliOutput.h"

#include <cerrno>
#include <cstdio>

namespace {

int g_nOutputErrno = 0;

}  // namespace

bool WriteOutput(std::string_view text)
{
    if (g_nOutputErrno != 0)
        return false;
    errno = 0;
    const bool bWritten = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !bWritten || std::ferror(stdout)) {
        // EIO stands in when the failed call left errno at 0, since 0 means no failure.
        g_nOutputErrno = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

int OutputErrno()
{
    return g_nOutputErrno;
}

void ResetOutputError()
{
    g_nOutputErrno = 0;
}
