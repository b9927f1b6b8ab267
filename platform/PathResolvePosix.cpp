/*
 * Resolves through realpath, which allocates the result itself because no buffer is given, so it
 * is freed after copying.
 */
#include "PathResolve.h"

#include <cerrno>
#include <cstdlib>

std::string ResolvedPath(const std::string& strPath, int* pnErrno)
{
    errno = 0;
    char* pszReal = realpath(strPath.c_str(), nullptr);
    if (!pszReal) {
        if (pnErrno)
            *pnErrno = errno;
        return std::string();
    }
    std::string strReal = pszReal;
    std::free(pszReal);
    if (pnErrno)
        *pnErrno = 0;
    return strReal;
}
