// ports: the serial ports of this machine, one a line on standard output (or
// one "port" event each with --json), as --port auto sees them.
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "PortScan.h"

int RunPorts(CCliSession& session, const SCliStep&, SChainFile*)
{
    const CCliOptions& options = session.Options();
    const std::vector<SPortInfo> ports = CPortScan(options.m_strSysRoot, options.m_strDevRoot).Scan();
    for (const SPortInfo& port : ports) {
        if (!session.Events().IsOn()) {
            // A failed write ends the chain with exit code 6 (CliChain.cpp).
            WriteOutput(DescribePort(port) + "\n");
            continue;
        }
        CJsonObject event = session.Events().Begin("port");
        event.Str("device", port.strDevice).Str("name", port.strName).Str("by_id", port.strById);
        event.Str("by_path", port.strByPath).Str("driver", port.strDriver).Bool("usb", port.bUsb);
        event.Str("vendor_id", port.strVendorId).Str("product_id", port.strProductId);
        event.Str("manufacturer", port.strManufacturer).Str("product", port.strProduct);
        event.Str("serial", port.strSerial).Str("interface", port.strInterface);
        session.Events().Emit(event);
    }
    session.StepFacts().Int("ports", static_cast<long long>(ports.size()));
    if (ports.empty())
        session.Info("ports: no serial port found");
    else
        session.Info("ports: " + std::to_string(ports.size()) + (ports.size() == 1 ? " serial port" : " serial ports"));
    return CLI_EXIT_OK;
}
