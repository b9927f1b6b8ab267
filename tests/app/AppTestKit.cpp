#include "AppTestKit.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QLineEdit>

#include "MainDlg.h"
#include "QtText.h"

void OpenRawPty(int& nMaster, int& nSlave, std::string& strPath)
{
    char name[256] = {};
    if (::openpty(&nMaster, &nSlave, name, nullptr, nullptr) != 0)
        qFatal("openpty failed");
    termios tio{};
    ::tcgetattr(nSlave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(nSlave, TCSANOW, &tio);
    strPath = name;
}

CPtyPeer::CPtyPeer()
{
    OpenRawPty(m_nMaster, m_nSlave, m_strPath);
}

CPtyPeer::~CPtyPeer()
{
    ::close(m_nSlave);
    ::close(m_nMaster);
}

std::string CPtyPeer::Read(std::chrono::milliseconds timeout, std::size_t want)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // At least one look, also when the time is shorter than poll's millisecond.
    for (bool bFirst = true; out.size() < want; bFirst = false) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !bFirst)
            break;
        pollfd pfd{m_nMaster, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) {
            if (left.count() <= 0)
                break;
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(m_nMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void CPtyPeer::Write(const std::string& bytes)
{
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = ::write(m_nMaster, bytes.data() + nDone, bytes.size() - nDone);
        if (n <= 0)
            qFatal("write to the pty failed");
        nDone += static_cast<std::size_t>(n);
    }
}

QString BinDir()
{
    return QStringLiteral(QV_BIN_DIR);
}

std::string SimPath()
{
    return std::string(QV_BIN_DIR) + "/backplane-sim";
}

QString SampleHexPath()
{
    return BinDir() + QStringLiteral("/BinFiles/Backplane.hex");
}

QString LogText(CMainDlg& dlg)
{
    return ToQString(dlg.LogControl().Text());
}

QWidget* FindControl(QWidget& dlg, const char* pszName)
{
    QWidget* p = dlg.findChild<QWidget*>(QString::fromLatin1(pszName), Qt::FindDirectChildrenOnly);
    if (!p)
        qFatal("no control %s", pszName);
    return p;
}

bool Enabled(QWidget& dlg, const char* pszName)
{
    return FindControl(dlg, pszName)->isEnabled();
}

QString EditText(QWidget& dlg, const char* pszName)
{
    return Control<QLineEdit>(dlg, pszName)->text();
}
