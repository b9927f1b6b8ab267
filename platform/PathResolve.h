// The file a path names now: links, "." and ".." resolved, an absolute path
// (realpath(3) on POSIX). The one resolver of the programs: what a port name
// stands for, two names of one device told apart, where a by-id link leads.
//
// A pure question to the file system, any thread, no state; the answer holds
// for the moment of the call (a link may be made anew the next moment). It
// blocks only as long as the file system takes to answer.
#pragma once

#include <string>

// The resolved path, or "" when the path names nothing (a missing file, a
// dangling link, a loop); then *pnErrno, when given, holds the reason
// (ENOENT, ELOOP, EACCES, ...).
std::string ResolvedPath(const std::string& strPath, int* pnErrno = nullptr);
