/*
 * Splits the ports into USB and others, keeping their order, and decides by the number of USB
 * ports alone. Message turns the outcomes without a choice into text for the operator.
 */
#include "PortAuto.h"

CAutoPort ResolveAutoPort(const std::vector<SPortInfo>& ports)
{
    CAutoPort result;
    std::vector<SPortInfo> usb;
    std::vector<SPortInfo> others;
    for (const SPortInfo& port : ports)
        (port.bUsb ? usb : others).push_back(port);

    if (usb.size() == 1) {
        result.m_eResult = EAutoPort::FOUND;
        result.m_port = usb.front();
    } else if (usb.empty()) {
        // Other ports are listed but never chosen, even when there is just one.
        result.m_eResult = EAutoPort::NONE;
        result.m_candidates = std::move(others);
    } else {
        // Only the USB ports become candidates here; any others present are left out.
        result.m_eResult = EAutoPort::SEVERAL;
        result.m_candidates = std::move(usb);
    }
    return result;
}

CAutoPort ResolveAutoPort(const CPortScan& scan)
{
    return ResolveAutoPort(scan.Scan());
}

std::string CAutoPort::Message() const
{
    std::string strText;
    switch (m_eResult) {
    case EAutoPort::FOUND:
        return strText;
    case EAutoPort::NONE:
        strText = m_candidates.empty() ? "no serial port found" : "no USB serial port found; other serial ports:";
        break;
    case EAutoPort::SEVERAL:
        strText = std::to_string(m_candidates.size()) + " USB serial ports found; choose one with --port:";
        break;
    }
    strText += "\n";
    for (const SPortInfo& port : m_candidates)
        strText += "  " + DescribePort(port) + "\n";
    return strText;
}
