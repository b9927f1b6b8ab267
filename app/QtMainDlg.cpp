// CQtMainDlg: the widgets from the template, the modal run and its end, and
// the way Qt's events reach the rules.
#include "QtMainDlg.h"

#include <span>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>

#include "QtDialogTemplate.h"
#include "QtText.h"
#include "ResourceIds.h"

namespace {

QString ExecutablePath(const QString& strGiven)
{
    return strGiven.isEmpty() ? QCoreApplication::applicationFilePath() : strGiven;
}

}  // namespace

CQtMainDlg::CQtMainDlg(QWidget* pParent, QString strPortName, QString strExePath)
    : QDialog(pParent),
      m_logWnd(m_gui),
      m_dlg(*this, m_logWnd, ToWString(strPortName), ToWString(ExecutablePath(strExePath)))
{
    CreateDialogTemplate(*this);
    DoDataExchange();
    m_logWnd.Attach(qobject_cast<QPlainTextEdit*>(Item(IDC_EDIT_LOG)));
    ConnectHandlers();
    m_hIcon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

CQtMainDlg::~CQtMainDlg()
{
    // A dialog that never ran modally still stops the engine's steps while
    // this window is whole; m_dlg then destroys the programmer.
    if (m_dlg.IsInitDone())
        m_dlg.OnDestroy();
}

void CQtMainDlg::DoDataExchange()
{
    int nCount = 0;
    const SDialogItem* pItems = DialogItems(nCount);
    for (const SDialogItem& item : std::span(pItems, static_cast<std::size_t>(nCount)))
        m_items[item.nId] =
            findChild<QWidget*>(QString::fromLatin1(item.pszIdName), Qt::FindDirectChildrenOnly);
    m_progress = qobject_cast<QProgressBar*>(Item(IDC_PROGRESS));
}

QWidget* CQtMainDlg::Item(int nId) const
{
    const auto it = m_items.find(nId);
    return it == m_items.end() ? nullptr : it->second;
}

void CQtMainDlg::ConnectHandlers()
{
    int nCount = 0;
    const SDialogItem* pItems = DialogItems(nCount);
    for (const SDialogItem& item : std::span(pItems, static_cast<std::size_t>(nCount))) {
        auto* pButton = qobject_cast<QPushButton*>(Item(item.nId));
        if (!pButton)
            continue;
        if (item.nId == IDOK)
            connect(pButton, &QPushButton::clicked, this, &QDialog::accept);
        else
            connect(pButton, &QPushButton::clicked, this, [this, nId = item.nId] { m_dlg.OnCommand(nId); });
    }
    // A multi-line edit in a dialog leaves Enter to the default button.
    Item(IDC_EDIT_LOG)->installEventFilter(this);
}

int CQtMainDlg::DoModal()
{
    return exec();
}

void CQtMainDlg::SetPortNote(const QString& strNote)
{
    m_dlg.SetPortNote(ToWString(strNote));
}

void CQtMainDlg::showEvent(QShowEvent* pEvent)
{
    if (!m_dlg.IsInitDone()) {
        setWindowIcon(m_hIcon);
        m_dlg.OnInitDialog();
    }
    QDialog::showEvent(pEvent);
}

void CQtMainDlg::done(int nResult)
{
    QDialog::done(nResult);
    m_dlg.OnDestroy();
}

void CQtMainDlg::timerEvent(QTimerEvent* pEvent)
{
    m_dlg.OnTimer(pEvent->timerId());
}

bool CQtMainDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == Item(IDC_EDIT_LOG) && pEvent->type() == QEvent::KeyPress) {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const bool bEnter = pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter;
        if (bEnter) {
            // Ctrl+Enter breaks a line in the log, as in the old edit control.
            if (pKey->modifiers() & Qt::ControlModifier)
                m_logWnd.ReplaceSel(u"\r\n");
            else
                accept();
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}
