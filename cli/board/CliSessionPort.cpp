// The session's port: which device it is (--port auto), opening it, and its name in messages.
#include <cerrno>

#include "CliExitCodes.h"
#include "CliSession.h"
#include "PathResolve.h"
#include "PortAuto.h"
#include "PortDiagnosis.h"
#include "PortFailureText.h"
#include "PortNames.h"
#include "ShownText.h"
#include "Text.h"

namespace {

constexpr const char AUTO_PORT[] = "auto";
// The engine's words for a port that does not open.
constexpr const char UNABLE_TO_OPEN[] = "Unable to open the serial port!";

// The device a name that is no UTF-8 resolves to, when that is UTF-8; "" (errno set) otherwise.
std::string ResolvedPort(const std::string& strPort)
{
    int nErrno = 0;
    std::string strReal = ResolvedPath(strPort, &nErrno);
    if (strReal.empty()) {
        errno = nErrno;
        return std::string();
    }
    if (!IsUtf8(strReal)) {
        errno = EILSEQ;
        return std::string();
    }
    return strReal;
}

}  // namespace

int CCliSession::ResolvePort(const std::string& strWhat)
{
    if (m_options.m_strPort != AUTO_PORT || m_strPortName != AUTO_PORT)
        return CLI_EXIT_OK;
    const CAutoPort choice = ResolveAutoPort(CPortScan(m_options.m_strSysRoot, m_options.m_strDevRoot));
    if (!choice.Found()) {
        // The failure's line, then the ports to choose from, one a line.
        std::string strReason = choice.Message();
        while (!strReason.empty() && strReason.back() == '\n')
            strReason.pop_back();
        if (m_options.m_bPortFromEnvironment)
            strReason = "QUORVANE_PORT is auto, but " + strReason;
        else if (m_options.m_bPortDefault)
            strReason = "no --port given, and " + strReason;
        // How to choose, where the line above does not say it.
        if (choice.m_eResult == EAutoPort::NONE)
            strReason += "\nname the port with --port DEVICE (or QUORVANE_PORT); 'quorvane-cli ports' lists them";
        return Fail(CLI_EXIT_PORT, CLI_CAUSE_PORT_AUTO, strWhat, strReason, false);
    }
    m_strPortName = choice.Device();
    Info("port auto: " + DescribePort(choice.m_port));
    CJsonObject event = m_events.Begin("auto-port");
    event.Str("device", choice.m_port.strDevice).Str("by_id", choice.m_port.strById);
    event.Str("usb_id", UsbId(choice.m_port)).Str("driver", choice.m_port.strDriver);
    m_events.Emit(event);
    return CLI_EXIT_OK;
}

int CCliSession::EnsurePort(const std::string& strWhat)
{
    if (m_nPortResult >= 0)
        return m_nPortResult;
    if (const int nExit = ResolvePort(strWhat)) {
        m_nPortResult = nExit;
        return nExit;
    }

    // The engine takes a port's name as text: one that is no UTF-8 is opened
    // through the device it resolves to, never under another name.
    std::string strOpen = m_strPortName;
    if (!IsUtf8(strOpen)) {
        strOpen = ResolvedPort(m_strPortName);
        if (strOpen.empty()) {
            const int nErrno = errno != 0 ? errno : EILSEQ;
            Programmer().Command(PROG_CMD_CONNECT, WString());  // "Error: Comport", as for any port that does not open
            m_nPortResult = Fail(CLI_EXIT_PORT, CLI_CAUSE_PORT_OPEN, strWhat,
                                 std::string(UNABLE_TO_OPEN) + " " +
                                     DescribePortOpenFailure(ShownText(m_strPortName), nErrno, ""));
            return m_nPortResult;
        }
    }
    const unsigned nSerialBefore = Programmer().GetLastFailure().nSerial;
    const int nOpened = m_host.OpenPort(FromUtf8(strOpen));
    Flush();
    if (nOpened) {
        // As the dialog does once its port is open: the engine waits for the banner.
        Programmer().Command(PROG_CMD_CONNECT, WString());
        m_nPortResult = CLI_EXIT_OK;
        return m_nPortResult;
    }
    // A command on a closed port is answered with "Error: Comport".
    Programmer().Command(PROG_CMD_CONNECT, WString());
    const SProgFailure failure = Programmer().GetLastFailure();
    // The engine's log line, and why, from its record of the failed open.
    std::string strReason = LastLogLine();
    if (failure.nSerial != nSerialBefore && failure.nErrno != 0)
        strReason += " " + DescribePortFailure(failure);
    if (m_options.m_bPortFromEnvironment)
        strReason += "; the port was taken from QUORVANE_PORT";
    m_nPortResult = Fail(CLI_EXIT_PORT, CLI_CAUSE_PORT_OPEN, strWhat, strReason);
    return m_nPortResult;
}

std::string CCliSession::PortText() const
{
    if (!IsUtf8(m_strPortName)) {
        const std::string strDevice = ResolvedPort(m_strPortName);
        return ShownText(m_strPortName) + (strDevice.empty() ? "" : " (" + strDevice + ")");
    }
    const std::string strDevice = PortDevicePath(m_strPortName);
    if (strDevice == m_strPortName)
        return ShownText(strDevice);
    return ShownText(m_strPortName + " (" + strDevice + ")");
}
