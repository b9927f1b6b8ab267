/*
 * Builds the dialog's controls from a constant table. CreateDialogTemplate sets the font first,
 * measures it, and then passes each table row through CreateItem for the widget and
 * DialogUnitsToPixels for its place. The widgets are children of the dialog, which owns them;
 * other code finds them by object name, so no pointers are handed back.
 */
#include "DialogTemplate.h"

#include <iterator>

#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "ResourceIds.h"

namespace {

// The row order matters as much as the contents. CMainDlg looks controls up by the name string, so
// a changed name leaves its member pointer null. The numbers are x, y, width and height; the
// right-hand column ends at 404 (354 + 50, 383 + 21, 7 + 397), which leaves the same margin of 7
// within DIALOG_CX as on the left.
const SDialogItem g_items[] = {
    {IDOK, "IDOK", EItemKind::DEF_PUSH_BUTTON, "Exit", 354, 6, 50, 18, true},
    {IDC_BTN_UNITNR, "IDC_BTN_UNITNR", EItemKind::PUSH_BUTTON, "UnitNr", 7, 4, 50, 18, true},
    {IDC_EDIT_UNITNR, "IDC_EDIT_UNITNR", EItemKind::EDIT_READONLY, "", 59, 7, 30, 14, true},
    {IDC_BTN_RESET_CONNECT, "IDC_BTN_RESET_CONNECT", EItemKind::PUSH_BUTTON, "Reset + Con", 97, 4, 50, 18, true},
    {IDC_BTN_CONNECT, "IDC_BTN_CONNECT", EItemKind::PUSH_BUTTON, "Connect", 152, 4, 50, 18, true},
    {IDC_BTN_GET_VERSION, "IDC_BTN_GET_VERSION", EItemKind::PUSH_BUTTON, "Get Version", 207, 4, 50, 18, false},
    {IDC_BTN_START_APPL, "IDC_BTN_START_APPL", EItemKind::PUSH_BUTTON, "Start Appl.", 262, 4, 50, 18, false},
    {IDC_BTN_EEPROM, "IDC_BTN_EEPROM", EItemKind::PUSH_BUTTON, "Eeprom", 7, 26, 50, 18, false},
    {IDC_EDIT_EEPROM_FILE, "IDC_EDIT_EEPROM_FILE", EItemKind::EDIT, "", 59, 29, 320, 14, true},
    {IDC_BTN_BROWSE_EEPROM, "IDC_BTN_BROWSE_EEPROM", EItemKind::PUSH_BUTTON, "...", 383, 26, 21, 18, true},
    {IDC_BTN_DOWNLOAD, "IDC_BTN_DOWNLOAD", EItemKind::PUSH_BUTTON, "Download", 7, 48, 50, 18, false},
    {IDC_EDIT_FLASH_FILE, "IDC_EDIT_FLASH_FILE", EItemKind::EDIT, "", 59, 51, 320, 14, true},
    {IDC_BTN_BROWSE_FLASH, "IDC_BTN_BROWSE_FLASH", EItemKind::PUSH_BUTTON, "...", 383, 48, 21, 18, true},
    {IDC_EDIT_LOG, "IDC_EDIT_LOG", EItemKind::EDIT_MULTILINE, "", 7, 69, 397, 140, true},
    {IDC_PROGRESS, "IDC_PROGRESS", EItemKind::PROGRESS, "", 7, 212, 397, 14, true},
    {IDC_EDIT_ACTION, "IDC_EDIT_ACTION", EItemKind::EDIT_READONLY, "", 7, 228, 155, 14, true},
    {IDC_EDIT_STATUS, "IDC_EDIT_STATUS", EItemKind::EDIT_READONLY, "", 163, 228, 210, 14, true},
    {IDC_EDIT_PERCENT, "IDC_EDIT_PERCENT", EItemKind::EDIT_READONLY, "", 374, 228, 30, 14, true},
};

// The caption is used for the two button kinds and ignored for the rest. A new EItemKind needs a
// case here, because the caller uses the result without testing for null.
QWidget* CreateItem(QDialog& dialog, const SDialogItem& item)
{
    switch (item.eKind) {
    case EItemKind::PUSH_BUTTON:
    case EItemKind::DEF_PUSH_BUTTON: {
        auto* pButton = new QPushButton(QString::fromLatin1(item.pszCaption), &dialog);
        // Enter anywhere means the default button, also while another button
        // has the focus; Space presses the focused one.
        pButton->setAutoDefault(false);
        // Set explicitly for both kinds, so just the DEF_PUSH_BUTTON row becomes the default
        // button.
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
        // Tab would otherwise be typed into the log and keyboard users could not leave it.
        pEdit->setTabChangesFocus(true);
        // Without this the document would keep an undo history that grows with the edits made to
        // the log.
        pEdit->setUndoRedoEnabled(false);
        return pEdit;
    }
    case EItemKind::PROGRESS: {
        auto* pBar = new QProgressBar(&dialog);
        pBar->setTextVisible(false);
        // Keeps the bar out of the focus chain, although it has a place in the table.
        pBar->setFocusPolicy(Qt::NoFocus);
        return pBar;
    }
    }
    return nullptr;
}

}  // namespace

// The pointer refers to the static table: it stays valid for the whole run and must not be freed.
const SDialogItem* DialogItems(int& nCount)
{
    nCount = static_cast<int>(std::size(g_items));
    return g_items;
}

QRect DialogUnitsToPixels(const QRect& rcUnits, const QFontMetrics& metrics)
{
    const int nBaseX = metrics.averageCharWidth();
    const int nBaseY = metrics.height();
    // Adding half the divisor rounds to the nearest pixel for non-negative units. With an average
    // width of 7, 50 units give (350 + 2) / 4 = 88; with a height of 15, 18 units give (270 + 4) /
    // 8 = 34.
    auto toX = [nBaseX](int du) { return (du * nBaseX + 2) / 4; };
    auto toY = [nBaseY](int du) { return (du * nBaseY + 4) / 8; };
    // Position and size are rounded separately, so equal widths stay equal in pixels wherever the
    // control sits. The right edge may then be one pixel off: at width 7, x 97 and cx 50 give 170
    // + 88 = 258, while 147 units alone give 257.
    return QRect(toX(rcUnits.x()), toY(rcUnits.y()), toX(rcUnits.width()), toY(rcUnits.height()));
}

void CreateDialogTemplate(QDialog& dialog)
{
    QFont font(QString::fromLatin1(DIALOG_FONT));
    font.setPointSize(DIALOG_FONT_POINTS);
    // If the named font isn't installed, the hint steers Qt towards another fixed-width one.
    font.setStyleHint(QFont::TypeWriter);
    dialog.setFont(font);
    dialog.setWindowTitle(QString::fromLatin1(DIALOG_CAPTION));

    // Must follow setFont, or the layout would be measured with the previous font.
    const QFontMetrics metrics(dialog.font());
    // The origin is 0, so only the size is of use here; fixing it suits controls that are placed
    // once and never laid out again.
    dialog.setFixedSize(DialogUnitsToPixels(QRect(0, 0, DIALOG_CX, DIALOG_CY), metrics).size());

    // Created in template order, so that the focus chain is the tab order.
    for (const SDialogItem& item : g_items) {
        QWidget* pWidget = CreateItem(dialog, item);
        // The name is what findChild matches in CMainDlg, so it has to be set before
        // DoDataExchange runs.
        pWidget->setObjectName(QString::fromLatin1(item.pszIdName));
        pWidget->setGeometry(DialogUnitsToPixels(QRect(item.x, item.y, item.cx, item.cy), metrics));
        pWidget->setEnabled(item.bEnabled);
    }
}
