// The backplane's bootloader as a byte-in, actions-out machine.
//
// Silent until a valid reset frame for its unit or "CON" arrives; then the
// banner, and two-letter commands: "iI" prompt, "vV" version, "fF"/"eE" a
// download of HEX lines into flash or EEPROM, "gG" start of the application
// (silent again until the next wake-up). A reset frame is honoured in every
// mode, "CON" whenever no download runs and the board is not hung. Unknown
// commands are ignored. An error reply ends a download; the next download of
// the same memory starts from an erased image.
//
// Besides its answers, the board may send on its own: the application's status
// line (--app-chatter) and a reply that never ends (--endless). The runner asks
// UnaskedPeriodMs how often, and TakeUnaskedText what, whenever that time has
// passed.
//
// OnByte and the unasked calls run on the simulator's thread under its lock;
// they never block.
#pragma once

#include <cstdint>
#include <string>

#include "HexLoader.h"
#include "ResetScanner.h"
#include "SimActions.h"
#include "SimOptions.h"

enum class EBootMode {
    SILENT,    // before the first wake-up, and while the application runs
    COMMAND,
    LOADER,    // taking HEX lines
    HUNG,      // a silent-after fault: deaf until a reset frame
    STUCK,     // sending an endless reply: deaf until a reset frame
};

class CBootloader {
public:
    explicit CBootloader(const CSimOptions& options);
    virtual ~CBootloader() = default;

    void OnByte(std::uint8_t nByte, CSimActions& out);

    EBootMode Mode() const { return m_eMode; }
    // 0 when the board sends nothing unasked now.
    int UnaskedPeriodMs() const;
    std::string TakeUnaskedText();
    const CMemoryImage& Flash() const { return m_flash.Image(); }
    const CMemoryImage& Eeprom() const { return m_eeprom.Image(); }

private:
    static constexpr std::size_t MAX_LINE = 1024;

    bool OnScanEvent(EScanEvent eEvent, CSimActions& out);
    void Boot(CSimActions& out);
    void OnCommandByte(std::uint8_t nByte, CSimActions& out);
    void OnCommand(char chCommand, CSimActions& out);
    void OnLoaderByte(std::uint8_t nByte, CSimActions& out);
    void OnLine(CSimActions& out);
    // A reply that ends with the prompt, which may come late (--prompt-gap).
    void SendWithPrompt(CSimActions& out, const std::string& strBody) const;
    // The board keeps sending strFill from now on.
    void GetStuck(const std::string& strFill);
    char PageReply() const;

    const CSimOptions& m_options;
    CResetScanner m_scanner;
    CHexLoader m_flash;
    CHexLoader m_eeprom;
    EBootMode m_eMode;
    char m_chPendingCommand;    // first letter of a command, waiting for its capital
    bool m_bEepromLoader;
    std::string m_strLine;
    bool m_bLineOverflow;
    int m_nLines;               // HEX lines received over the run
    int m_nRefused;
    std::string m_strStuckFill;
    int m_nStatusLines;         // application status lines sent
};
