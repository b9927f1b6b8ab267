/*
 * Maps each failure cause to a fixed lower-case word through a single switch, with no state and
 * nothing for the caller to free.
 */
#include "ProgFailure.h"

const char* ProgCauseName(int eCause)
{
    switch (eCause) {
    case PROG_CAUSE_NONE: return "none";
    case PROG_CAUSE_PORT_CLOSED: return "port-closed";
    case PROG_CAUSE_DEVICE_GONE: return "device-gone";
    case PROG_CAUSE_WRITE_FAILED: return "write-failed";
    case PROG_CAUSE_NO_RESPONSE: return "no-response";
    case PROG_CAUSE_NO_PROGRESS: return "no-progress";
    case PROG_CAUSE_REFUSED: return "refused";
    case PROG_CAUSE_BOARD_ERROR: return "board-error";
    case PROG_CAUSE_LEFT_TRANSFER: return "left-transfer";
    case PROG_CAUSE_EARLY_OK: return "early-ok";
    case PROG_CAUSE_BOARD_RESTARTED: return "board-restarted";
    case PROG_CAUSE_FILE: return "file";
    case PROG_CAUSE_LINE: return "line";
    case PROG_CAUSE_FILE_CHANGED: return "file-changed";
    case PROG_CAUSE_DISTURBED: return "disturbed";
    case PROG_CAUSE_RX_OVERFLOW: return "rx-overflow";
    case PROG_CAUSE_PORT_OPEN: return "port-open";
    case PROG_CAUSE_START_REFUSED: return "start-refused";
    // The parameter is a plain int, so a number without a case can arrive, such as -1; it gets
    // this word, never a null pointer.
    default: return "unknown";
    }
}
