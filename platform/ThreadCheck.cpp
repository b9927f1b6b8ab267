/*
 * Compares the running thread with the stored owner and, on a mismatch, names the call and aborts.
 */
#include "ThreadCheck.h"

#include <cstdio>
#include <cstdlib>

void CThreadCheck::Check(const char* pszCall) const
{
    if (std::this_thread::get_id() == m_owner.load())
        return;
    std::fprintf(stderr, "quorvane: %s called on a thread it does not belong to\n", pszCall);
    std::abort();
}
