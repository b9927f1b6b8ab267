// The state families: the rules that hold for several states of the machine
// (ProgTypes.h), each named once and decided here, so that the engine, its
// fronts and its tests ask the same question by name instead of keeping
// lists of their own. Pure and constexpr (any thread).
//
// A download runs through these states, either memory alike:
//   START_x_LOADER            the file opened, "fF" or "eE" sent
//   START_x_LOADER_WAIT4REPLY waiting for the board to accept it
//   x_LOADER_INIT             the transfer's entry: its step sends the first line
//   x_LOADER                  a line goes out
//   x_LOADER_WAIT4REPLY       waiting for the board's answer to it
//   x_LOADER_READY            the board's "OK" after the last line
#pragma once

#include "ProgTypes.h"

// A state of the machine at all.
constexpr bool ProgIsState(int eState)
{
    return eState >= PROG_STATE_WAIT_FOR_START && eState <= PROG_STATE_ERROR;
}

// A command (or the front's listening) is taken: before the first command,
// while listening for the banner, while waiting for the operator, and after an
// error. Any other state holds a dialogue with the board that a command would
// break into.
constexpr bool ProgTakesCommand(int eState)
{
    return eState == PROG_STATE_WAIT_FOR_START || eState == PROG_STATE_CHECK_BOOTLOADER_FOUND ||
           eState == PROG_STATE_WAIT_FOR_COMMAND || eState == PROG_STATE_ERROR;
}

// A download runs, from its start to the board's "OK": the board reads HEX
// lines, so no other byte may go to it.
constexpr bool ProgInDownload(int eState)
{
    return eState >= PROG_STATE_START_EEPROM_LOADER && eState <= PROG_STATE_FLASH_LOADER_READY;
}

// The transfer: the board has accepted the download and takes lines, from the
// transfer's entry to the board's "OK". A failure in it concerns a line.
constexpr bool ProgInTransfer(int eState)
{
    return (eState >= PROG_STATE_EEPROM_LOADER_INIT && eState <= PROG_STATE_EEPROM_LOADER_READY) ||
           (eState >= PROG_STATE_FLASH_LOADER_INIT && eState <= PROG_STATE_FLASH_LOADER_READY);
}

// The transfer's entry, whose step begins the transfer and sends its first line.
constexpr bool ProgIsTransferEntry(int eState)
{
    return eState == PROG_STATE_EEPROM_LOADER_INIT || eState == PROG_STATE_FLASH_LOADER_INIT;
}

// The transfer past its entry: its step has run, the action shows the lines,
// and the line counters are this transfer's.
constexpr bool ProgTransferUnderWay(int eState)
{
    return ProgInTransfer(eState) && !ProgIsTransferEntry(eState);
}

// The state whose step sends the next line.
constexpr bool ProgIsLineStep(int eState)
{
    return eState == PROG_STATE_EEPROM_LOADER || eState == PROG_STATE_FLASH_LOADER;
}

// A state whose step sends a line: the entry and the line step.
constexpr bool ProgSendsLine(int eState)
{
    return ProgIsTransferEntry(eState) || ProgIsLineStep(eState);
}

// The download waits for the board's answer: to its start, or to a line. A
// reply's arrival steps the machine at once in the reply-driven mode.
constexpr bool ProgIsTransferWait(int eState)
{
    return eState == PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY || eState == PROG_STATE_EEPROM_LOADER_WAIT4REPLY ||
           eState == PROG_STATE_START_FLASH_LOADER_WAIT4REPLY || eState == PROG_STATE_FLASH_LOADER_WAIT4REPLY;
}

// The download holds its HEX file open: from the board asked to take it to its
// answer to the last line (the file runs out in the line step, and every
// failure closes it).
constexpr bool ProgHoldsFile(int eState)
{
    return ProgIsTransferWait(eState) || ProgSendsLine(eState);
}

// A wait for the board with a bound (the silence and progress limits): for the
// prompt, and for each reply. Waiting for the banner is one too, but only
// while the connect command runs (CProgrammer::IsBoundedWait).
constexpr bool ProgIsReplyWait(int eState)
{
    switch (eState) {
    case PROG_STATE_WAIT_FOR_PROMPT:
    case PROG_STATE_CHECK_BOOTLOADER_VERSION_WAIT4REPLY:
    case PROG_STATE_START_EEPROM_LOADER_WAIT4REPLY:
    case PROG_STATE_EEPROM_LOADER_WAIT4REPLY:
    case PROG_STATE_START_FLASH_LOADER_WAIT4REPLY:
    case PROG_STATE_FLASH_LOADER_WAIT4REPLY:
    case PROG_STATE_START_APPL_WAIT4REPLY:
        return true;
    default:
        return false;
    }
}

// A wait that only the board or the operator ends, with no time limit:
// listening for the banner, and waiting for a command. A device that vanishes
// still ends it.
constexpr bool ProgIsOpenWait(int eState)
{
    return eState == PROG_STATE_CHECK_BOOTLOADER_FOUND || eState == PROG_STATE_WAIT_FOR_COMMAND;
}

// The reply countdown runs down in every state but the two ends of an
// operation.
constexpr bool ProgCountsDown(int eState)
{
    return eState != PROG_STATE_READY && eState != PROG_STATE_ERROR;
}
