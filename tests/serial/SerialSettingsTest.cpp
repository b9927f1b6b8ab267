// Line settings: what Open leaves, line format and flow control, and that a
// refused setting leaves the device as it was.
#include <cerrno>
#include <cstring>

#include "SerialFixture.h"
#include "SerialLineSettings.h"

namespace {

// Compares the flag words and both speeds, but not the control characters in c_cc. EXPECT rather
// than ASSERT lets one row report every field that differs.
void ExpectSameTermios(const termios& a, const termios& b, const char* name)
{
    EXPECT_EQ(a.c_iflag, b.c_iflag) << name;
    EXPECT_EQ(a.c_oflag, b.c_oflag) << name;
    EXPECT_EQ(a.c_cflag, b.c_cflag) << name;
    EXPECT_EQ(a.c_lflag, b.c_lflag) << name;
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b)) << name;
    EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b)) << name;
}

}  // namespace

// The pty starts in the kernel's cooked mode, with ICANON, ECHO, ISIG, OPOST, ICRNL and IXON on,
// so the zeros checked here are the work of Open.
TEST_F(SerialTest, OpenLeavesARawLineWhoseReadsReturnAtOnce)
{
    OpenPort();
    termios tio = m_pty.SlaveSettings();
    EXPECT_EQ(0u, tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(0u, tio.c_oflag & OPOST);
    EXPECT_EQ(0u, tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON));
    EXPECT_EQ(tcflag_t(CLOCAL | CREAD), tio.c_cflag & (CLOCAL | CREAD));
    EXPECT_EQ(CS8, tio.c_cflag & CSIZE);
    // With VMIN and VTIME both 0 a read returns at once with whatever is there, even nothing; a
    // VMIN of 1 would block the caller on an idle line.
    EXPECT_EQ(0, tio.c_cc[VMIN]);
    EXPECT_EQ(0, tio.c_cc[VTIME]);

    char buffer[100];
    // The count and the result start at values that the checks reject, so both have to come from
    // Read.
    unsigned nCount = 99;
    long nResult = -1;
    auto took = Elapsed([&] { nResult = m_serial.Read(buffer, sizeof buffer, &nCount); });
    EXPECT_EQ(0, nResult);
    EXPECT_EQ(0u, nCount);
    EXPECT_LT(took.count(), 500);

    // CR and LF pass as they are in both directions.
    m_pty.Write("a\r\nb");
    // IGNCR would leave three bytes and fail this wait; ICRNL would keep four but turn the CR into
    // LF, which the comparison catches.
    ASSERT_TRUE(WaitForInput(4));
    EXPECT_EQ("a\r\nb", ReadAll());
    EXPECT_EQ(0, m_serial.WriteText("c\r\nd\n"));
    // Five bytes were sent and six are asked for, which leaves room for a CR added by output
    // processing to show.
    EXPECT_EQ("c\r\nd\n", m_pty.Read(std::chrono::seconds(2), 6));
}

TEST_F(SerialTest, LineFormatThatIsApplied)
{
    OpenPort();
    const struct {
        unsigned nBaud, nData, nParity, nStop;
        speed_t nSpeed;
        tcflag_t nCflags;  // of CSIZE | CSTOPB | PARENB
    } table[] = {
        {115200, 8, 0, 0, B115200, CS8},
        {9600, 8, 0, 2, B9600, CS8 | CSTOPB},
        {4000000, 8, 0, 0, B4000000, CS8},
        {50, 8, 0, 0, B50, CS8},
    };
    // The rows run one after another on the same open port, so the third also proves that the
    // CSTOPB set by the second is cleared again.
    for (const auto& row : table) {
        termios before = m_pty.SlaveSettings();
        ASSERT_EQ(0, m_serial.SetLineFormat(row.nBaud, row.nData, row.nParity, row.nStop)) << row.nBaud;
        termios after = m_pty.SlaveSettings();
        EXPECT_EQ(row.nSpeed, cfgetospeed(&after)) << row.nBaud;
        EXPECT_EQ(row.nSpeed, cfgetispeed(&after)) << row.nBaud;
        EXPECT_EQ(row.nCflags, after.c_cflag & (CSIZE | CSTOPB | PARENB)) << row.nBaud;
        // No row asks for parity, so input parity checking must be off. That is why the next
        // comparison masks INPCK out of the old flags only.
        EXPECT_EQ(0u, after.c_iflag & INPCK) << row.nBaud;
        // Nothing but the line format changes.
        EXPECT_EQ(before.c_iflag & ~INPCK, after.c_iflag) << row.nBaud;
        EXPECT_EQ(before.c_oflag, after.c_oflag) << row.nBaud;
        EXPECT_EQ(before.c_lflag, after.c_lflag) << row.nBaud;
        // On Linux the speed bits lie inside c_cflag, so CBAUD is masked out along with the format
        // bits; what remains, such as CLOCAL and CREAD, must be untouched.
        EXPECT_EQ(before.c_cflag & ~(CBAUD | SERIAL_LINE_CFLAGS), after.c_cflag & ~(CBAUD | SERIAL_LINE_CFLAGS))
            << row.nBaud;
    }
}

TEST_F(SerialTest, LineFormatThatIsRefusedLeavesTheLineAsItWas)
{
    OpenPort();
    ASSERT_EQ(0, m_serial.SetLineFormat(9600, 8, 0, 2));  // not the defaults, so a reset shows
    const struct {
        const char* name;
        unsigned nBaud, nData, nParity, nStop;
    } table[] = {
        {"baud rate not in the table", 12345, 8, 0, 0},
        {"baud rate 0 (would hang up)", 0, 8, 0, 0},
        {"4 data bits", 115200, 4, 0, 0},
        {"9 data bits", 115200, 9, 0, 0},
        {"parity code 5", 115200, 8, 5, 0},
        {"stop-bit code 3", 115200, 8, 0, 3},
        {"1.5 stop bits with 8 data bits", 115200, 8, 0, 1},
        {"2 stop bits with 5 data bits", 115200, 5, 0, 2},
        // A pty keeps neither parity nor fewer than 8 data bits: the driver's
        // refusal must not pass for success.
        {"parity the driver drops", 115200, 8, 2, 0},
        {"data bits the driver drops", 115200, 7, 0, 0},
    };
    // The snapshot is taken anew for each row, so a change that slips through is reported under
    // the row that caused it and not under those that follow.
    for (const auto& row : table) {
        termios before = m_pty.SlaveSettings();
        // tcsetattr reports success when it could apply any part of a request, so the last two
        // rows need the result read back. They also ask for 115200 on a line at 9600: the speed
        // the driver did accept has to be undone too.
        EXPECT_NE(0, m_serial.SetLineFormat(row.nBaud, row.nData, row.nParity, row.nStop)) << row.name;
        ExpectSameTermios(before, m_pty.SlaveSettings(), row.name);
    }
}

// Parity codes 0 to 4 are none, odd, even, mark and space. CMSPAR fixes the parity bit, and PARODD
// then chooses mark over space. Stop code 1 with 5 data bits sets the same CSTOPB as code 2 with
// 7, because termios has a single flag for a longer stop.
TEST(SerialLineSettings, ParityAndStopCodesBecomeTheirFlags)
{
    // A pty refuses parity, so the mapping for real UARTs is checked here.
    const struct {
        unsigned nData, nParity, nStop;
        tcflag_t nCflags;
        bool bInpck;
    } table[] = {
        {8, 0, 0, CS8, false},
        {8, 1, 0, CS8 | PARENB | PARODD, true},
        {8, 2, 0, CS8 | PARENB, true},
        {8, 3, 0, CS8 | PARENB | PARODD | CMSPAR, true},
        {8, 4, 0, CS8 | PARENB | CMSPAR, true},
        {7, 2, 2, CS7 | PARENB | CSTOPB, true},
        {5, 0, 1, CS5 | CSTOPB, false},
        {6, 0, 0, CS6, false},
    };
    for (const auto& row : table) {
        termios tio{};
        tio.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CLOCAL;  // all cleared where not asked for
        // INPCK starts set, so the rows without parity must clear it. IGNBRK and CLOCAL are no
        // part of a line format and must survive.
        tio.c_iflag = INPCK | IGNBRK;
        // Only the structure is changed here and no device is involved, which is why parity can be
        // checked without a UART.
        ASSERT_EQ(0, SerialMakeLineFormat(tio, 19200, row.nData, row.nParity, row.nStop));
        EXPECT_EQ(row.nCflags, tio.c_cflag & SERIAL_LINE_CFLAGS) << row.nData << row.nParity << row.nStop;
        EXPECT_EQ(row.bInpck, (tio.c_iflag & INPCK) != 0) << row.nData << row.nParity << row.nStop;
        EXPECT_EQ(tcflag_t(CLOCAL), tio.c_cflag & CLOCAL);
        EXPECT_EQ(tcflag_t(IGNBRK), tio.c_iflag & IGNBRK);
        EXPECT_EQ(B19200, cfgetospeed(&tio));
    }
}

TEST_F(SerialTest, HandshakeModesAndTheirRefusal)
{
    OpenPort();
    const struct {
        int nMode;
        tcflag_t nCflags, nIflags;
    } table[] = {
        {1, CRTSCTS, 0},
        {2, 0, IXON | IXOFF},
        {0, 0, 0},
        {2, 0, IXON | IXOFF},
        {1, CRTSCTS, 0},  // software straight to hardware
    };
    // The order matters: each row starts from the mode before it, so flags left over from hardware
    // or software flow control would show in the next row.
    for (const auto& row : table) {
        termios before = m_pty.SlaveSettings();
        ASSERT_EQ(0, m_serial.SetHandshake(row.nMode)) << row.nMode;
        termios after = m_pty.SlaveSettings();
        EXPECT_EQ(row.nCflags, after.c_cflag & CRTSCTS) << row.nMode;
        // IXANY is in the mask because it must stay clear: with it, any received byte would resume
        // stopped output, not just XON.
        EXPECT_EQ(row.nIflags, after.c_iflag & (IXON | IXOFF | IXANY)) << row.nMode;
        EXPECT_EQ(before.c_cflag & ~CRTSCTS, after.c_cflag & ~CRTSCTS) << row.nMode;
        EXPECT_EQ(before.c_iflag & ~(IXON | IXOFF | IXANY), after.c_iflag & ~(IXON | IXOFF | IXANY)) << row.nMode;
        EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after)) << row.nMode;
    }
    // The last accepted mode was 1, so CRTSCTS is set here and a refusal that fell back to no
    // handshake would be noticed.
    for (int nMode : {3, -1, 100}) {
        termios before = m_pty.SlaveSettings();
        EXPECT_EQ(EINVAL, m_serial.SetHandshake(nMode)) << nMode;
        ExpectSameTermios(before, m_pty.SlaveSettings(), "bad handshake mode");
    }
}

TEST_F(SerialTest, ModemLinesReportWhatTheDriverAnswers)
{
    OpenPort();
    // A pty has no modem lines; the refusal is passed on, not hidden.
    EXPECT_EQ(ENOTTY, m_serial.SetRts(true));
    EXPECT_EQ(ENOTTY, m_serial.SetDtr(false));
    // A refused modem line is an error of that call alone; the port stays open.
    EXPECT_TRUE(m_serial.IsOpen());
}
