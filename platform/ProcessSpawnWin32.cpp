/*
 * Starts a program with CreateProcessW, hands it its streams and a stop event, and later stops and
 * reaps it through the process handle. Start limits inheritance to those handles, and only once
 * the process exists do they and the parent's pipe ends move into the object. Signal maps a kill
 * to TerminateProcess and other non-zero numbers to the stop event, which works only if the child
 * watches it. Reap records the end in m_end; Stop and the destructor build on both.
 */
#include "ProcessSpawn.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "WinText.h"

namespace {

constexpr int SIGNAL_KILL = 9;  // SIGKILL's number, as the records name it
constexpr DWORD PIPE_BUFFER = 64 * 1024;
constexpr wchar_t STOP_EVENT_VARIABLE[] = L"QUORVANE_STOP_EVENT";
constexpr auto REAP_AFTER_KILL = std::chrono::milliseconds(2000);

// One argument as the C runtime of the child splits its command line again.
std::wstring Quoted(const std::wstring& strArg)
{
    // An empty argument must go on to the quotes: it becomes "" and keeps its place, where nothing
    // at all would shift the arguments after it.
    if (!strArg.empty() && strArg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return strArg;
    std::wstring strOut = L"\"";
    std::size_t nSlashes = 0;
    for (wchar_t c : strArg) {
        if (c == L'\\') {
            ++nSlashes;
            continue;
        }
        // Backslashes are special only before a quote, so a run is held back until the next
        // character shows. Before a quote it is doubled, plus one for the quote itself: a\"b
        // becomes "a\\\"b". Before anything else it stays as it is.
        if (c == L'"')
            strOut.append(nSlashes * 2 + 1, L'\\');
        else
            strOut.append(nSlashes, L'\\');
        nSlashes = 0;
        strOut += c;
    }
    strOut.append(nSlashes * 2, L'\\');
    return strOut + L"\"";
}

// Makes a copy, so that closing the child's handles never closes the parent's own standard stream.
// Null when the parent has none; Start then takes the null device.
HANDLE Inheritable(HANDLE hHandle)
{
    HANDLE hCopy = nullptr;
    if (hHandle == nullptr || hHandle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), hHandle, GetCurrentProcess(), &hCopy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return hCopy;
}

HANDLE NullDevice()
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE hNull = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                     OPEN_EXISTING, 0, nullptr);
    return hNull == INVALID_HANDLE_VALUE ? nullptr : hNull;
}

void CloseIf(HANDLE& hHandle)
{
    if (hHandle && hHandle != INVALID_HANDLE_VALUE)
        CloseHandle(hHandle);
    hHandle = nullptr;
}

}  // namespace

// Owns both handles. The open process handle keeps the exit code readable, and the id from being
// reused, after the child has ended.
struct CSpawnedProcess::CSystem {
    HANDLE m_hProcess = nullptr;
    HANDLE m_hStop = nullptr;
    bool m_bKilled = false;

    virtual ~CSystem()
    {
        CloseIf(m_hProcess);
        CloseIf(m_hStop);
    }
};

std::string SChildEnd::Describe() const
{
    if (!bEnded)
        return "running";
    if (nSignal == SIGNAL_KILL)
        return "killed by signal 9 (SIGKILL)";
    if (nSignal != 0)
        return "killed by signal " + std::to_string(nSignal);
    // An exception's status (0xC0000005, an access violation) reads as what it is.
    if (static_cast<unsigned>(nExitCode) >= 0xC0000000u) {
        char szStatus[16];
        std::snprintf(szStatus, sizeof szStatus, "0x%08X", static_cast<unsigned>(nExitCode));
        return std::string("ended by exception ") + szStatus;
    }
    return "exit " + std::to_string(nExitCode);
}

CSpawnedProcess::~CSpawnedProcess()
{
    if (Running())
        Stop(std::chrono::milliseconds(0), REAP_AFTER_KILL);
    CloseIn();
    CloseOut();
    CloseErr();
}

// Lets go of the child without ending it, so it is for an object with none Running. The recorded
// end of an earlier child is lost.
void CSpawnedProcess::Forget()
{
    CloseIn();
    CloseOut();
    CloseErr();
    m_pSystem.reset();
    m_nPid = -1;
    m_end = SChildEnd();
}

bool CSpawnedProcess::Start(const SSpawnRequest& request, SSpawnFailure& failure)
{
    failure = SSpawnFailure();
    if (Running()) {
        failure = SSpawnFailure{ESpawnStep::START, EBUSY};
        return false;
    }
    Forget();

    // The child's three streams and its stop event: inheritable copies, the
    // only handles it gets (PROC_THREAD_ATTRIBUTE_HANDLE_LIST).
    HANDLE hChild[3] = {nullptr, nullptr, nullptr};
    HANDLE hParentRead[3] = {nullptr, nullptr, nullptr};
    const EChildStream streams[3] = {request.eIn, request.eOut, request.eErr};
    const DWORD stdIds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    auto closeAll = [&] {
        for (int i = 0; i < 3; ++i) {
            CloseIf(hChild[i]);
            CloseIf(hParentRead[i]);
        }
    };
    for (int i = 0; i < 3; ++i) {
        if (streams[i] == EChildStream::PIPE && i == 0) {
            // Input: the child reads, the parent writes (kept in hParentRead[0]).
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            // Both ends come out inheritable, so the parent's is taken back. A child that held a
            // copy of this write end would never see its input end, even after CloseIn.
            if (!CreatePipe(&hChild[0], &hParentRead[0], &sa, PIPE_BUFFER) ||
                !SetHandleInformation(hParentRead[0], HANDLE_FLAG_INHERIT, 0)) {
                failure = SSpawnFailure{ESpawnStep::PIPES, ErrnoFromWin32(GetLastError())};
                closeAll();
                return false;
            }
        } else if (streams[i] == EChildStream::PIPE) {
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            if (!CreatePipe(&hParentRead[i], &hChild[i], &sa, PIPE_BUFFER) ||
                !SetHandleInformation(hParentRead[i], HANDLE_FLAG_INHERIT, 0)) {
                failure = SSpawnFailure{ESpawnStep::PIPES, ErrnoFromWin32(GetLastError())};
                closeAll();
                return false;
            }
        } else if (streams[i] == EChildStream::INHERIT) {
            hChild[i] = Inheritable(GetStdHandle(stdIds[i]));
        }
        // Still empty for NULL_DEVICE, and for INHERIT when the parent's stream could not be
        // copied; both get NUL.
        if (!hChild[i])
            hChild[i] = NullDevice();
        if (!hChild[i]) {
            failure = SSpawnFailure{ESpawnStep::PIPES, ErrnoFromWin32(GetLastError())};
            closeAll();
            return false;
        }
    }
    auto pSystem = std::make_shared<CSystem>();
    SECURITY_ATTRIBUTES saEvent{sizeof saEvent, nullptr, TRUE};
    // Manual reset: once set it stays set, so a child that looks late still sees the stop.
    pSystem->m_hStop = CreateEventW(&saEvent, TRUE, FALSE, nullptr);
    if (!pSystem->m_hStop) {
        failure = SSpawnFailure{ESpawnStep::PIPES, ErrnoFromWin32(GetLastError())};
        closeAll();
        return false;
    }

    // The attribute list keeps a pointer to this array, not a copy, so it must live until
    // CreateProcessW has returned.
    std::vector<HANDLE> inherited;
    for (HANDLE h : {hChild[0], hChild[1], hChild[2], pSystem->m_hStop}) {
        bool bSeen = false;
        for (HANDLE hSeen : inherited)
            bSeen = bSeen || hSeen == h;
        if (!bSeen)
            inherited.push_back(h);
    }
    SIZE_T nListSize = 0;
    // This first call is expected to fail; it only tells the size a list of one attribute needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &nListSize);
    std::vector<unsigned char> listBuffer(nListSize);
    auto* pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    if (!InitializeProcThreadAttributeList(pList, 1, 0, &nListSize) ||
        !UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        failure = SSpawnFailure{ESpawnStep::START, ErrnoFromWin32(GetLastError())};
        closeAll();
        return false;
    }

    STARTUPINFOEXW info{};
    // The size of the extended structure; with EXTENDED_STARTUPINFO_PRESENT it makes the system
    // read the attribute list.
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = hChild[0];
    info.StartupInfo.hStdOutput = hChild[1];
    info.StartupInfo.hStdError = hChild[2];
    info.lpAttributeList = pList;

    std::wstring strCommandLine;
    for (const std::string& strArg : request.args)
        strCommandLine += (strCommandLine.empty() ? L"" : L" ") + Quoted(WideFromUtf8(strArg));
    const std::wstring strProgram = WideFromUtf8(request.strProgram);
    // The child finds its stop event by this variable; it is ours alone for the moment of the start.
    const std::wstring strStop = std::to_wstring(reinterpret_cast<std::uintptr_t>(pSystem->m_hStop));
    // An inherited handle has the same value in the child, so the number is enough to find it.
    // CreateProcessW gets no environment block, so the child receives a copy of the parent's, this
    // variable included.
    SetEnvironmentVariableW(STOP_EVENT_VARIABLE, strStop.c_str());
    PROCESS_INFORMATION process{};
    const DWORD nFlags = EXTENDED_STARTUPINFO_PRESENT | (request.bOwnGroup ? CREATE_NEW_PROCESS_GROUP : 0);
    const BOOL bStarted = CreateProcessW(strProgram.c_str(), strCommandLine.data(), nullptr, nullptr, TRUE, nFlags,
                                         nullptr, nullptr, &info.StartupInfo, &process);
    // Kept now, as the cleanup calls below may overwrite it.
    const DWORD nError = GetLastError();
    SetEnvironmentVariableW(STOP_EVENT_VARIABLE, nullptr);
    DeleteProcThreadAttributeList(pList);
    // The parent's copies of the child's ends must go: while a write end stays open here, the
    // output pipe does not report that its writer has gone.
    for (int i = 0; i < 3; ++i)
        CloseIf(hChild[i]);
    if (!bStarted) {
        failure = SSpawnFailure{ESpawnStep::EXEC, ErrnoFromWin32(nError)};
        closeAll();
        return false;
    }
    CloseHandle(process.hThread);
    pSystem->m_hProcess = process.hProcess;
    m_pSystem = std::move(pSystem);
    m_nPid = static_cast<ProcessId>(process.dwProcessId);
    m_bOwnGroup = request.bOwnGroup;
    // The descriptor takes over the handle, so _close in the Close methods closes both.
    m_nIn = hParentRead[0] ? _open_osfhandle(reinterpret_cast<intptr_t>(hParentRead[0]), _O_WRONLY | _O_BINARY) : -1;
    m_nOut = hParentRead[1] ? _open_osfhandle(reinterpret_cast<intptr_t>(hParentRead[1]), _O_RDONLY | _O_BINARY) : -1;
    m_nErr = hParentRead[2] ? _open_osfhandle(reinterpret_cast<intptr_t>(hParentRead[2]), _O_RDONLY | _O_BINARY) : -1;
    return true;
}

void CSpawnedProcess::CloseIn()
{
    if (m_nIn >= 0)
        _close(m_nIn);
    m_nIn = -1;
}

void CSpawnedProcess::CloseOut()
{
    if (m_nOut >= 0)
        _close(m_nOut);
    m_nOut = -1;
}

void CSpawnedProcess::CloseErr()
{
    if (m_nErr >= 0)
        _close(m_nErr);
    m_nErr = -1;
}

bool CSpawnedProcess::Reap()
{
    if (m_end.bEnded)
        return true;
    // A zero wait only looks. The handle is signalled once the process has ended, so the exit code
    // read next is final.
    if (m_nPid <= 0 || !m_pSystem || WaitForSingleObject(m_pSystem->m_hProcess, 0) != WAIT_OBJECT_0)
        return false;
    DWORD nCode = 0;
    GetExitCodeProcess(m_pSystem->m_hProcess, &nCode);
    m_end.bEnded = true;
    if (m_pSystem->m_bKilled) {
        m_end.nSignal = SIGNAL_KILL;
    } else {
        m_end.nExitCode = static_cast<int>(nCode);
    }
    return true;
}

void CSpawnedProcess::Signal(int nSignal)
{
    if (!Running() || !m_pSystem)
        return;
    if (nSignal == SIGNAL_KILL) {
        // The exit code becomes 128 + 9 = 137, but with the flag set Reap reports signal 9
        // instead. For a child that had already ended the call fails, so its own exit code is
        // kept.
        m_pSystem->m_bKilled = TerminateProcess(m_pSystem->m_hProcess, 128 + SIGNAL_KILL) != 0;
        return;
    }
    if (nSignal != 0)
        SetEvent(m_pSystem->m_hStop);
}

bool CSpawnedProcess::Stop(std::chrono::milliseconds termGrace, std::chrono::milliseconds killGrace)
{
    if (!Running())
        return Reap();
    // With a zero grace the child is not asked first but killed at once, as the destructor does.
    if (termGrace.count() > 0) {
        Signal(SIGTERM);
        // Returns early when the child ends; Reap then tells the outcome and records it.
        WaitForSingleObject(m_pSystem->m_hProcess, static_cast<DWORD>(termGrace.count()));
        if (Reap())
            return true;
    }
    Signal(SIGNAL_KILL);
    WaitForSingleObject(m_pSystem->m_hProcess, static_cast<DWORD>(killGrace.count()));
    if (Reap())
        return true;
    // Stuck: given up, no longer Running.
    m_end.bEnded = true;
    m_end.nSignal = SIGNAL_KILL;
    return false;
}
