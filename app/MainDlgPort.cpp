// The dialog's word on a port that did not open: the device and the reason,
// from the engine's record of the failed open, in the command-line tool's
// words (PortFailureText.h).
#include "MainDlg.h"
#include "PortFailureText.h"
#include "QtText.h"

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
    m_programmer.LogAppend(ToWString(strText + QStringLiteral("\r\n")));
}
