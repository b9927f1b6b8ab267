/*
 * Picks the display text for a status code by a plain switch over string literals, which stay
 * valid for the whole run and need no lock or release.
 */
#include "ProgTypes.h"

const char* ProgStatusText(int status)
{
    switch (status) {
    case PROG_STATUS_IDLE: return "Idle";
    case PROG_STATUS_WAIT: return "Wait";
    case PROG_STATUS_BUSY: return "...";
    case PROG_STATUS_READY: return "Ready";
    case PROG_STATUS_ERROR: return "Error";
    case PROG_STATUS_ERR_COMPORT: return "Error: Comport";
    case PROG_STATUS_ERR_NO_FILENAME: return "Error: No Filename";
    case PROG_STATUS_ERR_INVALID_MODE: return "Error: Invalid Mode";
    case PROG_STATUS_ERR_NO_RESPONSE: return "Error: No Response";
    case PROG_STATUS_ERR_RCVD_ERROR: return "Error: Rcvd Error";
    case PROG_STATUS_ERR_RCVD_UNKNOWN: return "Error: Rcvd Unkown";
    case PROG_STATUS_ERR_INV_RESPONSE: return "Error: Inv. Response";
    case PROG_STATUS_ERR_INV_DATABYTE: return "Error: Inv. Databyte";
    case PROG_STATUS_ERR_INV_CSUM: return "Error: Inv. CSUM";
    case PROG_STATUS_ERR_INV_STATE: return "Error: Inv. State";
    // Catches every value outside 100 to 114, such as 0 or 115, so a caller can show the result
    // without testing for null.
    default: return "Unknown";
    }
}
