#include "QtDialogTemplate.h"

#include <span>

#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

QWidget* CreateItem(QDialog& dialog, const SDialogItem& item)
{
    switch (item.eKind) {
    case EItemKind::PUSH_BUTTON:
    case EItemKind::DEF_PUSH_BUTTON: {
        auto* pButton = new QPushButton(QString::fromLatin1(item.pszCaption), &dialog);
        // Enter anywhere means the default button, also while another button
        // has the focus; Space presses the focused one.
        pButton->setAutoDefault(false);
        pButton->setDefault(item.eKind == EItemKind::DEF_PUSH_BUTTON);
        return pButton;
    }
    case EItemKind::EDIT:
    case EItemKind::EDIT_READONLY: {
        auto* pEdit = new QLineEdit(&dialog);
        pEdit->setReadOnly(item.eKind == EItemKind::EDIT_READONLY);
        return pEdit;
    }
    case EItemKind::EDIT_MULTILINE: {
        auto* pEdit = new QPlainTextEdit(&dialog);
        // Without wrapping every line of the widget is a line of the log, as
        // the log's line cap counts them.
        pEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
        pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pEdit->setTabChangesFocus(true);
        pEdit->setUndoRedoEnabled(false);
        return pEdit;
    }
    case EItemKind::PROGRESS: {
        auto* pBar = new QProgressBar(&dialog);
        pBar->setTextVisible(false);
        pBar->setFocusPolicy(Qt::NoFocus);
        return pBar;
    }
    }
    return nullptr;
}

}  // namespace

QRect DialogUnitsToPixels(const QRect& rcUnits, const QFontMetrics& metrics)
{
    const int nBaseX = metrics.averageCharWidth();
    const int nBaseY = metrics.height();
    auto toX = [nBaseX](int du) { return (du * nBaseX + 2) / 4; };
    auto toY = [nBaseY](int du) { return (du * nBaseY + 4) / 8; };
    return QRect(toX(rcUnits.x()), toY(rcUnits.y()), toX(rcUnits.width()), toY(rcUnits.height()));
}

void CreateDialogTemplate(QDialog& dialog)
{
    QFont font(QString::fromLatin1(DIALOG_FONT));
    font.setPointSize(DIALOG_FONT_POINTS);
    font.setStyleHint(QFont::TypeWriter);
    dialog.setFont(font);
    dialog.setWindowTitle(QString::fromLatin1(DIALOG_CAPTION));

    const QFontMetrics metrics(dialog.font());
    dialog.setFixedSize(DialogUnitsToPixels(QRect(0, 0, DIALOG_CX, DIALOG_CY), metrics).size());

    // Created in template order, so that the focus chain is the tab order.
    int nCount = 0;
    const SDialogItem* pItems = DialogItems(nCount);
    for (const SDialogItem& item : std::span(pItems, static_cast<std::size_t>(nCount))) {
        QWidget* pWidget = CreateItem(dialog, item);
        pWidget->setObjectName(QString::fromLatin1(item.pszIdName));
        pWidget->setGeometry(DialogUnitsToPixels(QRect(item.x, item.y, item.cx, item.cy), metrics));
        pWidget->setEnabled(item.bEnabled);
    }
}
