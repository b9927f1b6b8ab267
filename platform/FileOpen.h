// Opening the files the programs read and append to: HEX images, results,
// logs. A name given by the operator may be anything: a FIFO with no writer
// (it must not hold the open), a device (\\.\NUL, CON, /dev/zero), a
// directory. So a file is opened without waiting, and asked what it is by
// its open handle, never by its name; reads wait again after that.
// The descriptors are not inherited by children, and are in binary mode.
// Any thread; an open blocks only as long as the file system takes.
#pragma once

#include <string>

enum class EFileKind { REGULAR, DIRECTORY, FIFO, CHARACTER, BLOCK, SOCKET, OTHER };

// An existing file, read-only; -1 with errno (EISDIR for a directory where
// the system opens none for reading).
int OpenForReading(const std::string& strPath);
// For appending, made with mode 0644 when missing; never waits for a FIFO's reader.
int OpenForAppending(const std::string& strPath);
// What the open file is; false with errno where it cannot be asked.
bool KindOfOpenFile(int nFd, EFileKind& eKind);
// Reads on the descriptor wait again for their bytes; 0 or errno.
int MakeBlocking(int nFd);
// A name under which another open reaches this very file (/proc/self/fd/N),
// or "" where the system has none.
std::string NameOfOpenFile(int nFd);
// "a directory", "a FIFO or pipe", "a character device", ... ; "a plain file" for REGULAR.
const char* FileKindText(EFileKind eKind);
