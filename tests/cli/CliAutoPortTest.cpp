// --port auto and ports, run in process against a machine of the test's own
// making (a sysfs and /dev tree), whose USB adapter's node leads to the
// simulated board's pseudo-terminal: auto takes the one USB port and
// programs the board through it, and otherwise names what it found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CliBenchKit.h"
#include "CliCommandTable.h"
#include "CliOutput.h"
#include "JsonRun.h"
#include "SysfsTree.h"

namespace {

// Path relative to the tree's root, without a leading slash. Adapter() hangs each device below it,
// so adapter 3 sits at ".../usb1/1-5".
const std::string USB = "sys/devices/pci0000:00/0000:00:14.0/usb1";

// Standard output and error of this process into files while it lives.
class CCapture {
public:
    // Redirects at descriptor level, so output written straight to descriptors 1 and 2 is caught
    // as well as stdio's. Run() passes the same directory each time, so a later run in one test
    // reuses these two file names.
    explicit CCapture(const CTempDir& dir) : m_strOut(dir.Path("out.txt")), m_strErr(dir.Path("err.txt"))
    {
        // Text already buffered belongs to the real output; unflushed, it would land in the
        // capture files.
        std::fflush(stdout);
        std::fflush(stderr);
        // The duplicates keep the real output open while 1 and 2 are redirected; Stop() needs them
        // to put it back.
        m_nSavedOut = dup(1);
        m_nSavedErr = dup(2);
        // O_TRUNC drops what an earlier run in the same test left in the file.
        const int nOut = open(m_strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int nErr = open(m_strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(nOut, 1);
        dup2(nErr, 2);
        // Descriptors 1 and 2 now hold the files open themselves, so these extra ones can go.
        close(nOut);
        close(nErr);
    }
    // Restores the output also when the scope is left by an exception; after an explicit Stop() it
    // does nothing.
    ~CCapture() { Stop(); }
    void Stop()
    {
        if (m_nSavedOut < 0)
            return;
        // Must come before the dup2 calls: what is still buffered belongs to the run, and flushed
        // later it would go to the real output and be missing from the files.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_nSavedOut, 1);
        dup2(m_nSavedErr, 2);
        close(m_nSavedOut);
        close(m_nSavedErr);
        // -1 marks the capture as ended, which makes a second Stop() return at once.
        m_nSavedOut = m_nSavedErr = -1;
    }
    // Complete only after Stop(), because until then part of the text may still sit in the stdio
    // buffers.
    std::string Out() const { return CTempDir::Read(m_strOut); }
    std::string Err() const { return CTempDir::Read(m_strErr); }

private:
    std::string m_strOut;
    std::string m_strErr;
    int m_nSavedOut = -1;
    int m_nSavedErr = -1;
};

struct SRun {
    // Stays -1 until the command chain has returned its exit code.
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

class CliAutoPortTest : public CliBenchTest {
protected:
    // An FT232R adapter as ttyUSB<n>; its node leads to the simulator's terminal when bToBoard.
    void Adapter(int n, const char* szSerial, bool bToBoard)
    {
        // The USB position is n + 2, so adapters 0 and 1 become "1-2" and "1-3" and never share a
        // device directory.
        const std::string strName = "ttyUSB" + std::to_string(n);
        const std::string strUsb = USB + "/1-" + std::to_string(n + 2);
        Tree().UsbDevice(strUsb, "0403", "6001", "FTDI", "FT232R USB UART", szSerial);
        // For an adapter that leads to the board, the node is the symlink made below, and creating
        // that throws if the name is already taken. The link needs the terminal's path, so
        // StartSim() comes before Adapter(..., true).
        Tree().UsbTty(strUsb, 0, "ftdi_sio", strName, true, !bToBoard);
        Tree().StableName("by-id", std::string("usb-FTDI_FT232R_USB_UART_") + szSerial + "-if00-port0", strName);
        if (bToBoard)
            std::filesystem::create_symlink(m_sim.Path(), Tree().DevRoot() + "/" + strName);
    }
    // A serial port that is not on USB: auto must pass it over, yet name it when no USB port is
    // there.
    void Uart()
    {
        Tree().Device("sys/devices/pnp0/00:01", "pnp", "serial");
        Tree().Tty("ttyS0", "sys/devices/pnp0/00:01", 4);
    }
    SRun Run(std::vector<const char*> args)
    {
        // Callers pass only the arguments; the parser expects the program name in front, as in
        // argv.
        args.insert(args.begin(), "quorvane-cli");
        CCliOptions options;
        std::string strError;
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A failed parse
        // is recorded and the run still goes on.
        EXPECT_EQ(ParseCliOptions(static_cast<int>(args.size()), args.data(), options, strError), ECliParse::RUN)
            << strError;
        // Set after parsing, so the port search looks at the test's tree and not at the real
        // machine.
        options.m_strSysRoot = Tree().SysRoot();
        options.m_strDevRoot = Tree().DevRoot();
        ResetOutputError();
        SRun run;
        // Begins only after the parse check, so a failure message from that check still reaches
        // the real output.
        CCapture capture(m_dir);
        run.nExit = RunCliChain(options);
        // Flushes and restores before the files are read below.
        capture.Stop();
        run.strOut = capture.Out();
        run.strErr = capture.Err();
        return run;
    }

    // A machine of its own for every case.
    void NewMachine() { m_pTree = std::make_unique<CSysfsTree>(); }

    CSysfsTree& Tree() { return *m_pTree; }

    std::unique_ptr<CSysfsTree> m_pTree = std::make_unique<CSysfsTree>();
};

TEST_F(CliAutoPortTest, TheOneUsbAdapterIsTakenAndProgrammed)
{
    StartSim();
    Uart();
    Adapter(3, "A50285BI", true);
    std::vector<std::string> lines;
    const std::string strImage = WriteImage("image.hex", 320, lines);
    const std::string strDevice = Tree().DevRoot() + "/ttyUSB3";
    const SRun run = Run({"--port", "auto", "--json", "reset", "flash", strImage.c_str(), "version"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "port auto: " + strDevice + "  0403:6001 FTDI FT232R USB UART, serial A50285BI "
                                "(ftdi_sio) " + Tree().DevRoot() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"))
        << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "reset: bootloader of unit 0 ready on " + strDevice)) << run.strErr;
    const SJsonRun json = ReadJsonRun(run.strOut, run.nExit);
    EXPECT_EQ(json.strProblems, "") << run.strOut;
    // ASSERT, because the next lines index element 0. Exactly one event for three commands also
    // shows that the port is chosen once for the whole chain.
    ASSERT_EQ(json.Of("auto-port").size(), 1u) << run.strOut;
    EXPECT_EQ(json.Of("auto-port")[0]->Text("device"), strDevice);
    EXPECT_EQ(json.Of("auto-port")[0]->Int("step"), 1);
    // The image's last line arrived at the simulator, so the download went through the adapter's
    // node to its end.
    EXPECT_TRUE(Has(BoardReceived(), lines.back() + "\n"));
}

// The first run: no --port and no QUORVANE_PORT take the one adapter as auto does.
TEST_F(CliAutoPortTest, WithoutAPortTheOneUsbAdapterIsTaken)
{
    StartSim();
    Uart();
    Adapter(0, "S0", true);
    const SRun run = Run({"reset", "version"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(Has(run.strErr, "port auto: " + Tree().DevRoot() + "/ttyUSB0  0403:6001")) << run.strErr;
    // An exact match: the note about the chosen port goes to standard error and leaves only the
    // version here.
    EXPECT_EQ(run.strOut, "ZR-2.07-SIM\n");
}

TEST_F(CliAutoPortTest, WithoutASingleUsbPortAutoListsWhatThereIsAndTouchesNothing)
{
    StartSim();
    struct SCase {
        const char* szCase;
        int nAdapters;
        bool bUart;
        bool bPortGiven;    // -p auto; otherwise no port at all, as on a first run
        const char* szErr;  // DEV/ stands for the machine's /dev/
    };
    const char* const szChoose =
        "name the port with --port DEVICE (or QUORVANE_PORT); 'quorvane-cli ports' lists them\n";
    // The UART is present in these cases too, but the expected list names only the USB candidates.
    const std::string strTwo =
        "2 USB serial ports found; choose one with --port:\n"
        "  DEV/ttyUSB0  0403:6001 FTDI FT232R USB UART, serial S0 (ftdi_sio) "
        "DEV/serial/by-id/usb-FTDI_FT232R_USB_UART_S0-if00-port0\n"
        "  DEV/ttyUSB1  0403:6001 FTDI FT232R USB UART, serial S1 (ftdi_sio) "
        "DEV/serial/by-id/usb-FTDI_FT232R_USB_UART_S1-if00-port0\n";
    const std::string strNothing = "quorvane-cli: version on auto: no serial port found\n" + std::string(szChoose);
    const std::string strUart = "quorvane-cli: version on auto: no USB serial port found; other serial ports:\n"
                                "  DEV/ttyS0  (serial)\n" + std::string(szChoose);
    const std::string strFirstRun = "quorvane-cli: version on auto: no --port given, and no USB serial port found; "
                                    "other serial ports:\n  DEV/ttyS0  (serial)\n" + std::string(szChoose);
    const std::string strTwoGiven = "quorvane-cli: version on auto: " + strTwo;
    const std::string strTwoFirstRun = "quorvane-cli: version on auto: no --port given, and " + strTwo;
    // The entries borrow the characters of the strings above, which must therefore outlive this
    // table.
    const SCase cases[] = {
        {"nothing", 0, false, true, strNothing.c_str()},
        {"a UART only", 0, true, true, strUart.c_str()},
        {"two adapters", 2, true, true, strTwoGiven.c_str()},
        {"a UART only, no port given", 0, true, false, strFirstRun.c_str()},
        {"two adapters, no port given", 2, true, false, strTwoFirstRun.c_str()},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szCase);
        // Without a fresh tree, the ports of the previous case would still be found.
        NewMachine();
        if (c.bUart)
            Uart();
        // Only adapter 0 leads to the board, so a wrong pick of the first port would show up in
        // what the board received.
        for (int n = 0; n < c.nAdapters; ++n)
            Adapter(n, n == 0 ? "S0" : "S1", n == 0);
        const SRun run = c.bPortGiven ? Run({"-p", "auto", "version"}) : Run({"version"});
        EXPECT_EQ(run.nExit, 2);
        // Compares the whole text, so an extra line fails too. "DEV/ttyS0" becomes the tree's
        // device root followed by "/ttyS0".
        EXPECT_EQ(run.strErr, std::regex_replace(std::string(c.szErr), std::regex("DEV/"), Tree().DevRoot() + "/"));
        EXPECT_EQ(run.strOut, "");
    }
    // One simulator runs through all the cases, so this single check covers every one of them.
    EXPECT_EQ(BoardReceived(), "");
}

TEST_F(CliAutoPortTest, PortsListsEveryPortWithWhatItIs)
{
    StartSim();
    Uart();
    Adapter(0, "S0", true);
    const std::string dev = Tree().DevRoot();
    const SRun text = Run({"ports"});
    EXPECT_EQ(text.nExit, 0);
    // The USB port is expected first although the UART was added before it.
    EXPECT_EQ(text.strOut, dev + "/ttyUSB0  0403:6001 FTDI FT232R USB UART, serial S0 (ftdi_sio) " + dev +
                               "/serial/by-id/usb-FTDI_FT232R_USB_UART_S0-if00-port0\n" + dev + "/ttyS0  (serial)\n");

    const SRun events = Run({"ports", "--json"});
    EXPECT_EQ(events.nExit, 0);
    const SJsonRun json = ReadJsonRun(events.strOut, events.nExit);
    EXPECT_EQ(json.strProblems, "") << events.strOut;
    const std::vector<const CJsonLine*> ports = json.Of("port");
    // Stops the test here if a port is missing, as both elements are indexed below.
    ASSERT_EQ(ports.size(), 2u) << events.strOut;
    EXPECT_EQ(ports[0]->Text("device"), dev + "/ttyUSB0");
    EXPECT_EQ(ports[0]->Text("usb"), "true");
    EXPECT_EQ(ports[0]->Text("vendor_id") + ":" + ports[0]->Text("product_id"), "0403:6001");
    EXPECT_EQ(ports[0]->Text("serial"), "S0");
    EXPECT_EQ(ports[0]->Text("by_id"), dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_S0-if00-port0");
    EXPECT_EQ(ports[1]->Text("driver"), "serial");
    EXPECT_EQ(ports[1]->Text("usb"), "false");
}

}  // namespace
