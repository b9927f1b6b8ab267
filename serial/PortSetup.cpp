// Opening and configuring the programmer's serial port while the front end
// initialises, and again when the front reopens a device that went away;
// closing it when the programmer goes. Its log lines stand on lines of their
// own, whatever the board printed before.
#include <cstring>

#include "Programmer.h"

int CProgrammer::OpenPort(CWindow* pOwner, WString strPortName, ProgNotifyFn pfnNotify)
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::OpenPort");
    m_pfnNotify = pfnNotify;
    if (m_bPortOpen)
        return 0;
    if (pOwner)
        m_pGui = &pOwner->Gui();

    const WString strDevice = strPortName + u":";
    const std::string strPath = CSerialWnd::DevicePath(strDevice);
    if (const long nError = m_serial.Open(strDevice, pOwner, 0, 0, 0, 0); nError != 0) {
        NoteOpenFailure(strPath, "opened", nError);
        LogAppendLine(u"Unable to open the serial port!\r\n");
        return 0;
    }
    LogAppendLine(u"Serial port opened...\r\n");

    // A failure from here on leaves the device open with its listener running;
    // it is closed with the programmer.
    if (const long nError = m_serial.SetLineFormat(115200, 8, 0, 0); nError != 0) {
        NoteOpenFailure(strPath, "set to 115200 baud, 8N1", nError);
        LogAppendLine(u"Unable to setup serial port paramters!\r\n");
        return 0;
    }
    if (const long nError = m_serial.SetEventMask(EV_RXCHAR | EV_TXEMPTY | EV_ERR); nError != 0) {
        NoteOpenFailure(strPath, "given its event mask", nError);
        LogAppendLine(u"Unable to setup serial port events!\r\n");
        return 0;
    }
    if (const long nError = m_serial.SetHandshake(0); nError != 0) {
        NoteOpenFailure(strPath, "set to no flow control", nError);
        LogAppendLine(u"Unable to setup serial port handshaking!\r\n");
        return 0;
    }
    m_serial.SetRts(true);
    m_serial.SetDtr(true);

    m_bPortOpen = 1;
    return 1;
}

// pszStep has to complete the phrase "cannot be ...": "opened" with ENOENT ends as "cannot be
// opened: No such file or directory".
void CProgrammer::NoteOpenFailure(const std::string& strPath, const char* pszStep, long nError)
{
    if (m_trace.IsOn())
        m_trace.Line("port", strPath + " cannot be " + pszStep + ": " + std::strerror(static_cast<int>(nError)));
    // Taken after the trace line, so tracing never holds up a thread that waits for the lock. The
    // old serial number is read and the new record stored under one hold.
    std::lock_guard<std::mutex> guard(m_lock);
    SProgFailure failure;
    // Counting on from the last failure keeps two otherwise identical failures distinguishable.
    failure.nSerial = m_failure.nSerial + 1;
    failure.eCause = PROG_CAUSE_PORT_OPEN;
    failure.nStatus = PROG_STATUS_ERR_COMPORT;
    failure.nErrno = static_cast<int>(nError);
    failure.strDetail = strPath;
    failure.strMessage = "the serial port " + strPath + " cannot be " + pszStep + ": " +
                         std::strerror(static_cast<int>(nError));
    m_failure = failure;
    m_openFailure = failure;
}

// A repeated call does nothing, and clearing the flag lets OpenPort run in full again.
void CProgrammer::ClosePort()
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::ClosePort");
    if (m_bPortOpen) {
        m_serial.Close();
        m_bPortOpen = 0;
    }
}
