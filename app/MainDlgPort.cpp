// The dialog's serial port: what the log says about it when it opens, when it
// does not, and when its device goes away; opening it again once the device
// is back. The failure texts are the command-line tool's (PortFailureText.h).
#include <QFileInfo>

#include "MainDlg.h"
#include "PortAuto.h"
#include "PortFailureText.h"
#include "QtText.h"
#include "SerialWnd.h"

namespace {

// The way on after the device has gone, a line after the one that says so.
const QString WAY_ON = QStringLiteral("\r\nOnce it is back, Reset + Con or Connect opens it again.");

}  // namespace

QString CMainDlg::PortText() const
{
    // The device as the kernel names it, for a link (by-id, a simulator's) too.
    const QString strDevice = QString::fromStdString(CSerialWnd::DevicePath(ToWString(m_strPortName)));
    const QString strCanonical = QFileInfo(strDevice).canonicalFilePath();
    const QString strShown = strCanonical.isEmpty() ? strDevice : strCanonical;
    return strShown == m_strPortName ? strShown : strShown + QStringLiteral(" (") + m_strPortName + QLatin1Char(')');
}

void CMainDlg::LogPortFailure()
{
    QString strText = m_strPortNote;
    if (strText.isEmpty()) {
        const SProgFailure failure = m_programmer.GetLastFailure();
        if (failure.eCause != PROG_CAUSE_PORT_OPEN || failure.strDetail.empty())
            return;
        strText = QString::fromStdString(
            DescribePortOpenFailure(failure.strDetail, failure.nErrno, failure.strMessage));
        if (!strText.endsWith(QLatin1Char('.')))
            strText += QLatin1Char('.');
    }
    while (strText.endsWith(QLatin1Char('\n')))
        strText.chop(1);
    // The log's lines end in CR LF, as the engine's own.
    strText.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    m_programmer.LogAppendLine(ToWString(strText + QStringLiteral("\r\n")));
}

void CMainDlg::LogPortOpened()
{
    m_strOpenedPort = PortText();
    m_programmer.LogAppendLine(ToWString(QStringLiteral("Port ") + m_strOpenedPort +
                                         QStringLiteral(", 115200 baud 8N1.\r\n")));
}

bool CMainDlg::EnsurePort()
{
    if (m_programmer.IsPortOpen() && !m_programmer.IsDeviceGone())
        return true;
    // The dead device's port goes first: the name may stand for a new one now.
    if (m_programmer.IsPortOpen())
        m_programmer.ClosePort();
    if (m_strPortName == QLatin1String("auto")) {
        // Nothing was found at the start; an adapter may be plugged in now.
        const CAutoPort choice = ResolveAutoPort(CPortScan());
        if (choice.Found()) {
            m_strPortName = QString::fromStdString(choice.Device());
            m_strPortNote.clear();
        } else {
            m_strPortNote = QStringLiteral("Port auto: ") + QString::fromStdString(choice.Message());
        }
    }
    m_bPortOpened = m_host.OpenPort(ToWString(m_strPortName));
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
        m_programmer.LogAppendLine(ToWString(QStringLiteral("The device ") + m_strOpenedPort +
                                             QStringLiteral(" has gone away.") + WAY_ON + QStringLiteral("\r\n")));
    m_bGoneSaid = bGone;
}

bool CMainDlg::LogPortUnusable()
{
    if (m_programmer.IsPortOpen() && !m_programmer.IsDeviceGone())
        return false;
    const QString strWhy = m_programmer.IsPortOpen()
                               ? QStringLiteral("the device ") + m_strOpenedPort + QStringLiteral(" has gone away.") + WAY_ON
                               : QStringLiteral("the serial port is not open. Reset + Con or Connect tries ") +
                                     PortText() + QStringLiteral(" again.");
    m_programmer.LogAppendLine(ToWString(QStringLiteral("Command not taken: ") + strWhy + QStringLiteral("\r\n")));
    return true;
}
