// CQtMainDlg as the rules' view: controls by id, the timer, the chooser, and
// the hand-off's drain on Qt's event loop.
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>

#include "QtMainDlg.h"
#include "QtText.h"

void CQtMainDlg::SetTitle(const WString& strTitle)
{
    setWindowTitle(ToQString(strTitle));
}

void CQtMainDlg::EnableItem(int nId, bool bEnable)
{
    if (QWidget* pItem = Item(nId))
        pItem->setEnabled(bEnable);
}

bool CQtMainDlg::IsItemEnabled(int nId) const
{
    const QWidget* pItem = Item(nId);
    return pItem && pItem->isEnabled();
}

void CQtMainDlg::SetItemText(int nId, const WString& strText)
{
    if (auto* pEdit = qobject_cast<QLineEdit*>(Item(nId)))
        pEdit->setText(ToQString(strText));
}

WString CQtMainDlg::GetItemText(int nId) const
{
    const auto* pEdit = qobject_cast<const QLineEdit*>(Item(nId));
    return pEdit ? ToWString(pEdit->text()) : WString();
}

void CQtMainDlg::SetProgressRange(int nLow, int nHigh)
{
    m_progress->setRange(nLow, nHigh);
}

void CQtMainDlg::SetProgressPos(int nPos)
{
    m_progress->setValue(nPos);
}

int CQtMainDlg::SetTimer(int, int nElapseMs)
{
    // Qt names its timers itself; the rules keep the id it gives.
    return startTimer(nElapseMs);
}

void CQtMainDlg::KillTimer(int nTimerId)
{
    killTimer(nTimerId);
}

WString CQtMainDlg::ChooseFile(const WString& strFolder, const WString& strFile)
{
    if (!m_fileChooser)
        return WString();
    const QString strChosen = m_fileChooser(this, ToQString(strFolder), ToQString(strFile));
    return ToWString(QDir::toNativeSeparators(strChosen));
}

void CQtMainDlg::ScheduleHandOff()
{
    // Any thread. One queued drain serves every call queued until it runs.
    // The posting threads end before this object does (they are the
    // programmer's), so `this` is alive here.
    if (m_bHandOffScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bHandOffScheduled = false;
            // Qt runs a call posted from here only after the events already
            // waiting: the next batch comes behind them.
            if (!m_dlg.OnHandOff())
                ScheduleHandOff();
        },
        Qt::QueuedConnection);
}

void CQtMainDlg::ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}
