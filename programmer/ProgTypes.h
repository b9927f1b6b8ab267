// The programmer's shared codes: states, status, commands, notifications.
#pragma once

#include <atomic>
#include <cstdint>

enum ProgState : std::int32_t {
    PROG_STATE_WAIT_FOR_START = 0,
    PROG_STATE_CHECK_BOOTLOADER_FOUND = 1,
    PROG_STATE_WAIT_FOR_PROMPT = 2,
    PROG_STATE_WAIT_FOR_COMMAND = 3,
    PROG_STATE_CHECK_BOOTLOADER_VERSION = 4,
    PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY = 5,
    PROG_STATE_START_EEPROM_LOADER = 6,
    PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY = 7,
    PROG_STATE_EEPROM_LOADER_INIT = 8,
    PROG_STATE_EEPROM_LOADER = 9,
    PROG_STATE_EEPROM_LOADER_WAIT4REPLY = 10,
    PROG_STATE_EEPROM_LOADER_READY = 11,
    PROG_STATE_START_FLASH_LOADER = 12,
    PROG_STATE_START_FLASH_LOADER_WAIT4REPLY = 13,
    PROG_STATE_FLASH_LOADER_INIT = 14,
    PROG_STATE_FLASH_LOADER = 15,
    PROG_STATE_FLASH_LOADER_WAIT4REPLY = 16,
    PROG_STATE_FLASH_LOADER_READY = 17,
    PROG_STATE_START_APPL = 18,
    PROG_STATE_START_APPL_WAIT4REPLY = 19,
    PROG_STATE_READY = 20,
    PROG_STATE_ERROR = 21,
};

enum ProgStatus : std::int32_t {
    PROG_STATUS_IDLE = 100,
    PROG_STATUS_WAIT = 101,
    PROG_STATUS_BUSY = 102,
    PROG_STATUS_READY = 103,
    PROG_STATUS_ERROR = 104,
    PROG_STATUS_ERR_COMPORT = 105,
    PROG_STATUS_ERR_NO_FILENAME = 106,
    PROG_STATUS_ERR_INVALID_MODE = 107,
    PROG_STATUS_ERR_NO_RESPONSE = 108,
    PROG_STATUS_ERR_RCVD_ERROR = 109,
    PROG_STATUS_ERR_RCVD_UNKNOWN = 110,
    PROG_STATUS_ERR_INV_RESPONSE = 111,
    PROG_STATUS_ERR_INV_DATABYTE = 112,
    PROG_STATUS_ERR_INV_CSUM = 113,
    PROG_STATUS_ERR_INV_STATE = 114,
};

enum ProgCommand : int {
    PROG_CMD_CONNECT = 1,
    PROG_CMD_GET_VERSION = 2,
    PROG_CMD_DOWNLOAD_FLASH = 3,
    PROG_CMD_DOWNLOAD_EEPROM = 4,
    PROG_CMD_START_APPL = 5,
};

enum ProgNotify : int {
    PROG_NOTIFY_BOOTLOADER = 1,
    PROG_NOTIFY_PROMPT = 2,
    PROG_NOTIFY_READY = 3,
    PROG_NOTIFY_ERROR = 4,
    PROG_NOTIFY_APPLICATION = 5,
};

using ProgNotifyFn = void (*)(int type);

// The display text of a status code ("Idle", "Error: Rcvd Unkown", "Unknown" ...).
// 102 has no fixed text; it gives "...", as the dialog shows it.
const char* ProgStatusText(int status);

// A state's name for people reading a trace: its enumerator without the
// family prefix ("FLASH_LOADER_WAIT4REPLY"); "UNKNOWN" for no state.
const char* ProgStateName(int state);

// Set to 1 once when the main window is destroyed; from then on the tick does nothing.
extern std::atomic<std::int32_t> g_bClosing;
