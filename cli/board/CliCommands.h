// The single-board commands of quorvane-cli, one file each (Cmd*.cpp), each
// a runner of the command table (CliChain.h's BoardRun). Every command runs
// on the main thread (the GUI thread of the hand-off), prints its own failure
// line and returns an exit code (CliExitCodes.h). What they share is here.
#pragma once

#include <string>

#include "CheckSummary.h"
#include "CheckedFile.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "HexRecordCheck.h"

// A step's file, opened and checked before the first command ran (CliChain.cpp).
struct SChainFile {
    CCheckedFile file;
    CHexRecordCheck check;
    ECheckResult eResult = ECheckResult::UNREADABLE;
    std::string strProblem;  // UNREADABLE: why, to follow "the file "
};

// "flash image.hex on /dev/ttyUSB0", "reset on COM2 (/dev/ttyS1)".
std::string CommandText(const CCliSession& session, const SCliStep& step, bool bWithPort);

// The connect request of "connect" when the engine does not wait for a
// command yet (the bootloader not reached), for version, flash, eeprom and start.
int ConnectIfNeeded(CCliSession& session, const std::string& strWhat);

// Opens the port, connects when the bootloader has not been reached, lets the
// line settle after the last answer, and gives the engine its command; the
// mark (notifications and failure record) is taken just before it. 0, or the
// exit code of the failure whose line has been printed.
int GiveCommand(CCliSession& session, const std::string& strWhat, int nCommand, const WString& strFile,
                SHostMark& mark);

// Waits until the engine has reached the prompt: a prompt notification since
// the mark, the machine waiting for a command. An error the engine notifies
// meanwhile (it bounds its wait for the banner and the prompt) ends the wait
// with the failure it recorded since the mark.
int WaitForPrompt(CCliSession& session, const std::string& strWhat, const SHostMark& mark);

// Writes the findings, "FILE:LINE: error: ..." (warnings only when bWarnings),
// the first 20 (with --verbose all that were kept) and a count of the rest;
// none for a file that is no HEX at all, whose failure line says so. With
// --json every finding kept is an event.
void PrintFindings(CCliSession& session, const std::string& strFile, const CHexRecordCheck& check, bool bWarnings);
// A download's file with a faulty record is refused before anything reaches
// the board (unless --force): 0, or CLI_EXIT_HEX_FILE after its failure line.
int RefuseFaultyFile(CCliSession& session, const SCliStep& step, const SChainFile& file);
