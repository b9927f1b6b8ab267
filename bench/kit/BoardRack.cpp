/*
 * Runs each simulated board as a child process and records it in a list that only grows. Plug adds
 * a board once the simulator has printed its first line; Unplug ends the process but keeps the
 * entry, so indexes stay valid and the dump path can still be looked up afterwards.
 */
#include "BoardRack.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

CBoardRack::CBoardRack(std::string strDir) : m_strDir(std::move(strDir)) {}

CBoardRack::~CBoardRack() { UnplugAll(); }

bool CBoardRack::Plug(const std::string& strName, const std::vector<std::string>& extraArgs)
{
    SRackBoard board;
    board.strLink = m_strDir + "/" + strName;
    board.strDump = m_strDir + "/" + strName + ".flash";
    // A dump left by an earlier run under this name could otherwise pass for this board's.
    std::remove(board.strDump.c_str());
    std::vector<std::string> args{SiblingProgram("backplane-sim"), "--link", board.strLink, "--dump-flash",
                                  board.strDump};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    SChildOptions io;
    io.err.eIo = EChildIo::NUL;
    board.process = std::make_unique<CChildProcess>();
    std::string strSlave;
    // The first line is the terminal's path; the link exists by then.
    if (!board.process->Start(args, io) || !board.process->ReadLine(strSlave, std::chrono::seconds(5)) ||
        strSlave.empty()) {
        m_strError = "the simulator for " + board.strLink + " did not start: " + board.process->Error();
        return false;
    }
    // Reached only after a good start, so Size() and the indexes never count a board that failed
    // to come up.
    m_boards.push_back(std::move(board));
    return true;
}

bool CBoardRack::Unplug(std::size_t nIndex)
{
    CChildProcess& process = *m_boards[nIndex].process;
    // A board that has already ended counts as unplugged, so UnplugAll may follow single Unplug
    // calls.
    if (!process.Running())
        return true;
    process.Signal(SIGTERM);
    return process.Finish(std::chrono::seconds(5)).bEnded && !process.Exit().bHung;
}

void CBoardRack::UnplugAll()
{
    for (std::size_t i = 0; i < m_boards.size(); ++i)
        Unplug(i);
}

std::string SiblingProgram(const std::string& strName)
{
    const std::string strSelf = SelfPath();
    // "/x/bin/bench" gives "/x/bin/NAME"; a path without a slash gives "./NAME".
    const std::size_t nSlash = strSelf.rfind('/');
    return (nSlash == std::string::npos ? std::string(".") : strSelf.substr(0, nSlash)) + "/" + strName;
}

std::vector<unsigned char> ReadBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
