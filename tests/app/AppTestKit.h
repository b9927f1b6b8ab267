// What the dialog's tests share: the offscreen main, test access to the
// programmer, a pseudo-terminal that plays a silent board, and the paths of the
// built simulator and sample image.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <QApplication>
#include <QString>
#include <QtTest>

#include "Programmer.h"

// Widgets run under the offscreen platform, set before QApplication exists.
#define QV_APP_TEST_MAIN(TestClass)                          \
    int main(int argc, char* argv[])                         \
    {                                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen");             \
        QApplication app(argc, argv);                        \
        TestClass test;                                      \
        return QTest::qExec(&test, argc, argv);              \
    }

struct CProgrammerProbe {
    static void SetStatus(CProgrammer& p, int eStatus) { p.m_eStatus = eStatus; }
    static void SetLines(CProgrammer& p, int nSent, int nTotal)
    {
        p.m_nLinesSent = nSent;
        p.m_nLinesTotal = nTotal;
    }
    static void SetAction(CProgrammer& p, const WString& text)
    {
        std::lock_guard<std::mutex> guard(p.m_lock);
        p.m_strAction = text;
    }
    static void SetBootloaderFound(CProgrammer& p, int bFound) { p.m_bBootloaderFound = bFound; }
};

// A pseudo-terminal in raw mode: both descriptors and the slave's path.
void OpenRawPty(int& nMaster, int& nSlave, std::string& strPath);

// The master side of a pseudo-terminal; the dialog opens the slave by path.
// Nobody answers unless the test writes: a board that is not there.
class CPtyPeer {
public:
    CPtyPeer();
    virtual ~CPtyPeer();
    const std::string& Path() const { return m_strPath; }
    QString QPath() const { return QString::fromStdString(m_strPath); }
    // What arrived within the time; returns early once `want` bytes are in.
    std::string Read(std::chrono::milliseconds timeout, std::size_t want = SIZE_MAX);
    // The board sends these bytes.
    void Write(const std::string& bytes);

private:
    int m_nMaster = -1;
    int m_nSlave = -1;  // kept open so the line never hangs up between opens
    std::string m_strPath;
};

QString BinDir();
std::string SimPath();
QString SampleHexPath();

class CMainDlg;

// The log window's text with CR LF line ends.
QString LogText(CMainDlg& dlg);

// A control of the dialog by its id name; the test stops when it is missing.
QWidget* FindControl(QWidget& dlg, const char* pszName);
template <typename T = QWidget>
T* Control(QWidget& dlg, const char* pszName)
{
    T* p = qobject_cast<T*>(FindControl(dlg, pszName));
    if (!p)
        qFatal("control %s is not of the expected kind", pszName);
    return p;
}
bool Enabled(QWidget& dlg, const char* pszName);
QString EditText(QWidget& dlg, const char* pszName);
