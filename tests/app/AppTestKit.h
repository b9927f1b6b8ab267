// What the dialog's tests share: the offscreen main, test access to the
// programmer (the kit's CProgrammerProbe), the path of a pseudo-terminal that plays a silent board, and the
// paths of the built simulator and sample image.
#pragma once

#include <string>

#include <QApplication>
#include <QString>
#include <QtTest>

#include "Programmer.h"
#include "ProgrammerProbe.h"
#include "PtyPair.h"

// Widgets run under the offscreen platform, set before QApplication exists.
#define QV_APP_TEST_MAIN(TestClass)                          \
    int main(int argc, char* argv[])                         \
    {                                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen");             \
        QApplication app(argc, argv);                        \
        TestClass test;                                      \
        return QTest::qExec(&test, argc, argv);              \
    }

// The slave's path of a pseudo-terminal (PtyPair.h), which the dialog opens as
// its port. Nobody answers unless the test writes: a board that is not there.
QString QPath(const CPtyPair& pty);

QString BinDir();
std::string SimPath();
QString SampleHexPath();

class CQtMainDlg;

// The log window's text with CR LF line ends.
QString LogText(CQtMainDlg& dlg);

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
