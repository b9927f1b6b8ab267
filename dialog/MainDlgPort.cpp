// The dialog's serial port: what the log says about it when it opens, when it
// does not, and when its device goes away; opening it again once the device
// is back. The failure texts are the command-line tool's (PortFailureText.h).
#include "MainDlg.h"
#include "Programmer.h"
#include "ProgrammerHost.h"
#include "PathResolve.h"
#include "PortAuto.h"
#include "PortFailureText.h"
#include "SerialWnd.h"

namespace {

// The way on after the device has gone, a line after the one that says so.
constexpr char16_t WAY_ON[] = u"\r\nOnce it is back, Reset + Con or Connect opens it again.";

bool EndsWith(const WString& strText, char16_t c)
{
    return !strText.empty() && strText.back() == c;
}

// Every LF becomes CR LF: the log's lines end so, as the engine's own.
WString WithLogLineEnds(const WString& strText)
{
    WString strOut;
    strOut.reserve(strText.size() + 8);
    for (const char16_t c : strText) {
        if (c == u'\n')
            strOut += u'\r';
        strOut += c;
    }
    return strOut;
}

}  // namespace

WString CMainDlg::PortText() const
{
    // The device as the kernel names it, for a link (by-id, a simulator's) too.
    const std::string strDevice = CSerialWnd::DevicePath(m_strPortName);
    const std::string strResolved = ResolvedPath(strDevice);
    const WString strShown = FromUtf8(strResolved.empty() ? strDevice : strResolved);
    return strShown == m_strPortName ? strShown : strShown + u" (" + m_strPortName + u")";
}

void CMainDlg::LogPortFailure()
{
    WString strText = m_strPortNote;
    if (strText.empty()) {
        const SProgFailure failure = m_programmer.GetLastFailure();
        if (failure.eCause != PROG_CAUSE_PORT_OPEN || failure.strDetail.empty())
            return;
        strText = FromUtf8(DescribePortOpenFailure(failure.strDetail, failure.nErrno, failure.strMessage));
        if (!EndsWith(strText, u'.'))
            strText += u'.';
    }
    while (EndsWith(strText, u'\n'))
        strText.pop_back();
    m_programmer.LogAppendLine(WithLogLineEnds(strText) + u"\r\n");
}

void CMainDlg::LogPortOpened()
{
    m_strOpenedPort = PortText();
    m_programmer.LogAppendLine(u"Port " + m_strOpenedPort + u", 115200 baud 8N1.\r\n");
}

bool CMainDlg::EnsurePort()
{
    if (m_programmer.IsPortOpen() && !m_programmer.IsDeviceGone())
        return true;
    // The dead device's port goes first: the name may stand for a new one now.
    if (m_programmer.IsPortOpen())
        m_programmer.ClosePort();
    if (m_strPortName == u"auto") {
        // Nothing was found at the start; an adapter may be plugged in now.
        const CAutoPort choice = ResolveAutoPort(CPortScan());
        if (choice.Found()) {
            m_strPortName = FromUtf8(choice.Device());
            m_strPortNote.clear();
        } else {
            m_strPortNote = u"Port auto: " + FromUtf8(choice.Message());
        }
    }
    m_bPortOpened = m_pHost->OpenPort(m_strPortName);
    if (!m_bPortOpened) {
        LogPortFailure();
        return false;
    }
    LogPortOpened();
    m_bGoneSaid = false;
    // As after the start: the commands wait for the bootloader to announce itself.
    m_programmer.Listen();
    EnableControls(false, true);
    return true;
}

void CMainDlg::WatchDevice()
{
    const bool bGone = m_programmer.IsPortOpen() && m_programmer.IsDeviceGone();
    if (bGone && !m_bGoneSaid)
        m_programmer.LogAppendLine(u"The device " + m_strOpenedPort + u" has gone away." + WAY_ON + u"\r\n");
    m_bGoneSaid = bGone;
}

bool CMainDlg::LogPortUnusable()
{
    if (m_programmer.IsPortOpen() && !m_programmer.IsDeviceGone())
        return false;
    const WString strWhy =
        m_programmer.IsPortOpen()
            ? u"the device " + m_strOpenedPort + u" has gone away." + WAY_ON
            : u"the serial port is not open. Reset + Con or Connect tries " + PortText() + u" again.";
    m_programmer.LogAppendLine(u"Command not taken: " + strWhy + u"\r\n");
    return true;
}
