// The demo: the simulator as a child process that never outlives the dialog,
// and the dialog program's command line.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppTestKit.h"
#include "ChildProcess.h"
#include "DemoBackplane.h"

namespace {

// The process's state letter from /proc, or 0 when it is gone.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string strLine;
    if (!std::getline(stat, strLine))
        return 0;
    // The command name before the state stands in parentheses and may itself hold blanks or ')',
    // so the last ')' is the only sure mark. In "812 (sleep) S 1" it is at index 10 and the state
    // letter at 12.
    const std::size_t nParen = strLine.rfind(')');
    return nParen != std::string::npos && nParen + 2 < strLine.size() ? strLine[nParen + 2] : 0;
}

// Gone, or dead and waiting only to be reaped by its new parent.
bool Ended(pid_t pid)
{
    const char c = ProcessState(pid);
    return c == 0 || c == 'Z' || c == 'X';
}

// Scans /proc once for direct children, zombies included; grandchildren do not count. If /proc
// cannot be opened, the list is empty.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR* pDir = ::opendir("/proc");
    while (dirent* pEntry = pDir ? ::readdir(pDir) : nullptr) {
        // Names that are not numbers, such as "self" or "..", give 0 here and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(pEntry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string strLine;
        // A process may end between the directory read and this open; it is passed over.
        if (!std::getline(stat, strLine))
            continue;
        const std::size_t nParen = strLine.rfind(')');
        if (nParen == std::string::npos)
            continue;
        char cState = 0;
        int nPpid = 0;
        // The leading blank in the format skips the one after ')', which %c would otherwise take
        // as the state. From " S 412" this reads 'S' and parent 412.
        if (std::sscanf(strLine.c_str() + nParen + 1, " %c %d", &cState, &nPpid) == 2 && nPpid == parent)
            children.push_back(pid);
    }
    if (pDir)
        ::closedir(pDir);
    return children;
}

std::string QuorvanePath()
{
    return BinDir().toStdString() + "/quorvane";
}

}  // namespace

// QTest runs each private slot as a test. A failed QVERIFY or QCOMPARE returns from its method at
// once, so later cases in a loop do not run, but local objects are still destroyed.
class DemoTest : public QObject {
    Q_OBJECT

private slots:
    void SimulatorStartsOnATerminalAndEndsWithItsOwner();
    void SimulatorThatCannotStartIsReported();
    void DemoSimulatorDiesWithACrashedDialog();
    void WrongOptionEndsWithAMessage();
    void SampleImageIsValidIntelHex();
};

void DemoTest::SimulatorStartsOnATerminalAndEndsWithItsOwner()
{
    // Declared outside the block, because the check after it needs the pid once sim is destroyed.
    pid_t pid = 0;
    {
        CDemoBackplane sim;
        std::string strError;
        QVERIFY2(sim.Start(SimPath(), {}, strError), strError.c_str());
        pid = sim.Pid();
        QVERIFY(pid > 0);
        QVERIFY(!Ended(pid));
        struct stat st{};
        QVERIFY2(::stat(sim.DevicePath().c_str(), &st) == 0 && S_ISCHR(st.st_mode), sim.DevicePath().c_str());
    }
    // Reaped, not left as a zombie of this process.
    QCOMPARE(ProcessState(pid), '\0');
}

void DemoTest::SimulatorThatCannotStartIsReported()
{
    struct SCase {
        std::string path;
        std::vector<std::string> args;
        const char* error;
    };
    const SCase cases[] = {
        {"/nonexistent/backplane-sim", {}, "No such file"},
        {SimPath(), {"--no-such-option"}, "ended before it named its terminal"},
        // A program that never writes a line: the wait is bounded.
        {"/bin/sleep", {"30"}, "did not name its terminal in time"},
    };
    for (const SCase& c : cases) {
        CDemoBackplane sim;
        std::string strError;
        const auto start = std::chrono::steady_clock::now();
        QVERIFY(!sim.Start(c.path, c.args, strError, 500));
        // The sleep case would last 30 seconds, so staying below 3 shows that Start gave up by
        // itself instead of waiting for the child to end.
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
        QVERIFY2(strError.find(c.error) != std::string::npos, strError.c_str());
        QVERIFY(!sim.IsRunning());
    }
}

void DemoTest::DemoSimulatorDiesWithACrashedDialog()
{
    SChildOptions io;
    io.env = {"QT_QPA_PLATFORM=offscreen"};
    CChildProcess dialog;
    QVERIFY2(dialog.Start({QuorvanePath(), "--demo"}, io), dialog.Error().c_str());
    // The first line names the simulator's terminal once it runs.
    std::string strLine;
    dialog.ReadLine(strLine, std::chrono::seconds(10));
    QVERIFY2(strLine.find("simulated backplane on /dev/pts/") != std::string::npos, strLine.c_str());
    // Taken while the dialog still lives: after its death the kernel gives its children a new
    // parent, and they could no longer be found by this pid.
    const std::vector<pid_t> children = ChildrenOf(dialog.Pid());
    QCOMPARE(children.size(), std::size_t(1));

    // A crash gives the dialog no chance to stop the simulator: the kernel does.
    dialog.Signal(SIGKILL);
    QVERIFY(dialog.WaitFor(std::chrono::seconds(5)));
    // The simulator is not this process's child, so the test cannot reap it. Ended() therefore
    // accepts a zombie, and the poll allows time for the kill to take effect.
    QVERIFY(QTest::qWaitFor([&] { return Ended(children[0]); }, 3000));
}

void DemoTest::WrongOptionEndsWithAMessage()
{
    // Answered before any display is needed.
    SChildOptions io;
    io.env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    CChildProcess dialog;
    QVERIFY2(dialog.Start({QuorvanePath(), "--prot", "/dev/ttyUSB0"}, io), dialog.Error().c_str());
    QVERIFY(dialog.WaitFor(std::chrono::seconds(10)));
    QCOMPARE(dialog.Exit().Describe(), std::string("exit 1"));
    const std::string& strErr = dialog.Err();
    QVERIFY2(strErr.find("quorvane: unknown option --prot; try 'quorvane --help'") != std::string::npos, strErr.c_str());
    // One line: the usage is for --help.
    QCOMPARE(std::count(strErr.begin(), strErr.end(), '\n'), std::ptrdiff_t(1));
}

void DemoTest::SampleImageIsValidIntelHex()
{
    QFile file(SampleHexPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    int nData = 0;
    int nLinear = 0;
    int nEof = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        QVERIFY(line.endsWith("\r\n"));
        QVERIFY(line.startsWith(':'));
        // Drops the colon and the line end, leaving the record's raw bytes.
        const QByteArray bytes = QByteArray::fromHex(line.mid(1).trimmed());
        // Five bytes surround the data: count, two of address, type and checksum. A count of 16
        // makes 21. The cast keeps counts from 0x80 up from turning negative where char is signed.
        QCOMPARE(bytes.size(), 5 + static_cast<unsigned char>(bytes[0]));
        unsigned char nSum = 0;
        for (char b : bytes)
            nSum = static_cast<unsigned char>(nSum + static_cast<unsigned char>(b));
        // The checksum brings the sum of the whole record to 0 modulo 256: for ":00000001FF", 0x01
        // + 0xFF = 0x100, which wraps to 0.
        QCOMPARE(nSum, static_cast<unsigned char>(0));
        // Tested before the switch counts this record, so the end record itself passes and
        // whatever follows it fails, a second end record included.
        QVERIFY2(nEof == 0, "a record after end of file");
        switch (bytes[3]) {
        case 0x00: ++nData; QCOMPARE(bytes[0], char(16)); break;
        case 0x01: ++nEof; break;
        case 0x04: ++nLinear; break;
        default: QFAIL("unexpected record type");
        }
    }
    // At 16 bytes a record, this allows images from 3200 to 15984 bytes.
    QVERIFY(nData >= 200 && nData <= 999);
    QCOMPARE(nLinear, 1);
    QCOMPARE(nEof, 1);
}

QV_APP_TEST_MAIN(DemoTest)
#include "DemoTest.moc"
