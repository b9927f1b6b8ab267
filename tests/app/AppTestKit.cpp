/*
 * Helpers with which the dialog's tests read its controls and its log, and find the built files
 * below one directory, QV_BIN_DIR.
 */
#include "AppTestKit.h"

#include <QLineEdit>

#include "QtMainDlg.h"
#include "QtText.h"

QString QPath(const CPtyPair& pty)
{
    return QString::fromStdString(pty.SlavePath());
}

QString BinDir()
{
    // QStringLiteral needs QV_BIN_DIR to be a string literal.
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

QString LogText(CQtMainDlg& dlg)
{
    return ToQString(dlg.LogControl().Text());
}

QWidget* FindControl(QWidget& dlg, const char* pszName)
{
    // A control nested inside another widget is not found.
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
