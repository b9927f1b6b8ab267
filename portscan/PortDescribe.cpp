/*
 * Builds a port's one-line description, adding the USB details, serial number and by-id name only
 * where the port has them.
 */
#include "PortScan.h"

std::string UsbId(const SPortInfo& port)
{
    return port.bUsb ? port.strVendorId + ":" + port.strProductId : std::string();
}

std::string DescribePort(const SPortInfo& port)
{
    // This space and the one that opens the next part make a gap of two, with or without USB
    // details.
    std::string strLine = port.strDevice + " ";
    if (port.bUsb) {
        strLine += " " + UsbId(port);
        for (const std::string* pText : {&port.strManufacturer, &port.strProduct}) {
            if (!pText->empty())
                strLine += " " + *pText;
        }
        if (!port.strSerial.empty())
            strLine += ", serial " + port.strSerial;
    }
    strLine += " (" + port.strDriver + ")";
    if (!port.strById.empty())
        strLine += " " + port.strById;
    return strLine;
}
