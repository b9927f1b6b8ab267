// Windows keeps no owner or group on a COM port: whoever may use the machine
// may open it, unless a policy or its driver says otherwise. So the facts are
// not read, and the advice names what does refuse a port on Windows.
#include "PortAccess.h"

bool ReadPortAccess(const std::string& strDevice, SPortAccessFacts& facts, std::string& strError)
{
    facts = SPortAccessFacts{};
    facts.strDevice = strDevice;
    strError = "Windows keeps no owner or group for a serial port";
    return false;
}

std::string PortAccessAdvice(const SPortAccessFacts& facts)
{
    return PortAccessAdvice(facts.strDevice);
}

std::string PortAccessAdvice(const std::string& strDevice)
{
    (void)strDevice;
    return "Another program may hold it; else a device policy or its driver refuses it: "
           "try again as an administrator, or ask the administrator of this computer";
}
