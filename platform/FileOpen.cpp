/*
 * Turns a file kind into a fixed phrase; OTHER, like a value outside the enum, leaves the switch
 * for the last return.
 */
#include "FileOpen.h"

const char* FileKindText(EFileKind eKind)
{
    switch (eKind) {
    case EFileKind::REGULAR: return "a plain file";
    case EFileKind::DIRECTORY: return "a directory";
    case EFileKind::FIFO: return "a FIFO or pipe";
    case EFileKind::CHARACTER: return "a character device";
    case EFileKind::BLOCK: return "a block device";
    case EFileKind::SOCKET: return "a socket";
    case EFileKind::OTHER: break;
    }
    return "not a plain file";
}
