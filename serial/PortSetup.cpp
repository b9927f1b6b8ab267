// Opening and configuring the programmer's serial port, once, while the front
// end initialises; closing it when the programmer goes.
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
    if (const long nError = m_serial.Open(strDevice, pOwner, 0, 0, 0, 0); nError != 0) {
        if (m_trace.IsOn())
            m_trace.Line("port", "open " + ToUtf8(strDevice) + ": " + std::strerror(static_cast<int>(nError)));
        LogAppend(u"Unable to open the serial port!\r\n");
        return 0;
    }
    LogAppend(u"Serial port opened...\r\n");

    // A failure from here on leaves the device open with its listener running;
    // it is closed with the programmer.
    if (m_serial.SetLineFormat(115200, 8, 0, 0) != 0) {
        LogAppend(u"Unable to setup serial port paramters!\r\n");
        return 0;
    }
    if (m_serial.SetEventMask(EV_RXCHAR | EV_TXEMPTY | EV_ERR) != 0) {
        LogAppend(u"Unable to setup serial port events!\r\n");
        return 0;
    }
    if (m_serial.SetHandshake(0) != 0) {
        LogAppend(u"Unable to setup serial port handshaking!\r\n");
        return 0;
    }
    m_serial.SetRts(true);
    m_serial.SetDtr(true);

    m_bPortOpen = 1;
    return 1;
}

void CProgrammer::ClosePort()
{
    QV_CHECK_THREAD(m_guiThread, "CProgrammer::ClosePort");
    if (m_bPortOpen) {
        m_serial.Close();
        m_bPortOpen = 0;
    }
}
