// What made the programmer's last operation fail, recorded at the place where
// it failed, so that a front end can say so without guessing from log texts.
//
// The record is filled by the state machine (timer thread) and by Command (GUI
// thread) under the programmer's guard; CProgrammer::GetLastFailure gives a
// copy. Each failure gets a new serial number, so a front end can tell a new
// failure from the one before: take GetLastFailure().nSerial before a command
// and compare afterwards. A command that is taken clears the cause (the serial
// number stays), so while an operation runs eCause is PROG_CAUSE_NONE.
#pragma once

#include <string>

enum EProgCause : int {
    PROG_CAUSE_NONE = 0,
    PROG_CAUSE_PORT_CLOSED,      // a command while the port is not open (status 105); nErrno and
                                 // strDetail from the failed open, where there was one
    PROG_CAUSE_DEVICE_GONE,      // the serial device went away (status 105, nErrno)
    PROG_CAUSE_WRITE_FAILED,     // a write to the port failed (nErrno)
    PROG_CAUSE_NO_RESPONSE,      // nothing from the board within the silence limit (status 108)
    PROG_CAUSE_NO_PROGRESS,      // the board talked, but never what was awaited (status 110)
    PROG_CAUSE_REFUSED,          // ">" instead of the download start's letter
    PROG_CAUSE_BOARD_ERROR,      // "B" (111), "C" (113) or "P" (109) for a line; cReply
    PROG_CAUSE_LEFT_TRANSFER,    // ">" before "OK": the board left the transfer
    PROG_CAUSE_EARLY_OK,         // "OK" before the file's last line went out
    PROG_CAUSE_BOARD_RESTARTED,  // the bootloader's banner in the middle of a transfer
    PROG_CAUSE_FILE,             // the HEX file cannot be opened or read (nErrno or strDetail)
    PROG_CAUSE_LINE,             // a line that cannot be sent whole (a zero byte, too long)
    PROG_CAUSE_FILE_CHANGED,     // the file was written to while it was sent
    PROG_CAUSE_DISTURBED,        // a connect request or reset frame went out during the transfer
    PROG_CAUSE_RX_OVERFLOW,      // more text came than the receive bound holds: replies were lost
    PROG_CAUSE_PORT_OPEN,        // the serial port could not be opened or set up (nErrno; strDetail the
                                 // device's path, strMessage names the step that failed)
    PROG_CAUSE_START_REFUSED,    // the bootloader announced itself after "gG" instead of the application
};

struct SProgFailure {
    unsigned nSerial = 0;        // 0: no failure yet; counts up with every failure
    int eCause = PROG_CAUSE_NONE;
    int nStatus = 0;             // the status code the failure set
    int nCommand = 0;            // the command (PROG_CMD_...) that failed, 0 if none
    int eState = 0;              // the state the machine was in when it failed
    int nErrno = 0;              // the system's error number, where there is one
    int nLine = 0;               // the HEX line concerned (1-based), 0 if none
    int nLinesTotal = 0;         // the file's line count, where a file is concerned
    char16_t cReply = 0;         // the board's reply character, 0 if none
    std::string strAwaited;      // what the engine waited for ("the answer to line 120 of 386")
    std::string strDetail;       // the file's path, or the board's first bytes, escaped (UTF-8)
    std::string strMessage;      // the whole sentence the log shows, without its line end
};

// "silence", "board-error" ...: a fixed name per cause, for machine-readable output.
const char* ProgCauseName(int eCause);
