// A rack of simulated boards for the production-line runs: each board a
// backplane-sim process of its own on a pseudo-terminal, reachable by a
// symbolic link of the rack's making (as a USB adapter's by-id name is),
// its flash written to a file when it is stopped. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

struct SRackBoard {
    std::string strLink;     // the name the tool is given
    std::string strDump;     // its flash, written when the board stops
    std::unique_ptr<CChildProcess> process;
};

class CBoardRack {
public:
    explicit CBoardRack(std::string strDir);
    virtual ~CBoardRack();  // stops every board still running

    // Starts a board reachable as DIR/strName with these extra simulator
    // options; false, with Error(), when it did not come up within 5 s.
    bool Plug(const std::string& strName, const std::vector<std::string>& extraArgs);
    // Stops the board (its link goes, its dump is written); false when it did not end in 5 s.
    bool Unplug(std::size_t nIndex);
    void UnplugAll();

    std::size_t Size() const { return m_boards.size(); }
    const SRackBoard& Board(std::size_t nIndex) const { return m_boards[nIndex]; }
    const std::string& Error() const { return m_strError; }

private:
    std::string m_strDir;
    std::vector<SRackBoard> m_boards;
    std::string m_strError;
};

// The path of a program built beside this one (build/bin/NAME).
std::string SiblingProgram(const std::string& strName);
// A file's bytes; empty when it cannot be read.
std::vector<unsigned char> ReadBytes(const std::string& strPath);
