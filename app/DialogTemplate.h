// The main dialog's template: size, font and controls in template order, which
// is also the tab order. Positions are dialog units; CreateDialogTemplate turns
// them into pixels with the dialog font's metrics (x: average character width
// / 4, y: character height / 8), so the layout keeps its proportions whatever
// the font resolves to. GUI thread only.
#pragma once

#include <QRect>

class QDialog;
class QFontMetrics;

enum class EItemKind {
    PUSH_BUTTON,
    DEF_PUSH_BUTTON,
    EDIT,            // single line, border, horizontal auto-scroll
    EDIT_READONLY,
    EDIT_MULTILINE,  // both scroll bars, no wrap, not read-only
    PROGRESS,        // smooth, border, no tab stop
};

struct SDialogItem {
    int nId;
    const char* pszIdName;  // also the control's objectName
    EItemKind eKind;
    const char* pszCaption;
    int x, y, cx, cy;       // dialog units
    bool bEnabled;          // state in the template
};

constexpr int DIALOG_CX = 411;
constexpr int DIALOG_CY = 247;
constexpr const char* DIALOG_FONT = "Courier New";
constexpr int DIALOG_FONT_POINTS = 8;
constexpr const char* DIALOG_CAPTION = "Velmora - Quorvane Tool - Vx.x.x";

// The eighteen controls, in template order.
const SDialogItem* DialogItems(int& nCount);

// Dialog units to pixels with the metrics of the dialog's font.
QRect DialogUnitsToPixels(const QRect& rcUnits, const QFontMetrics& metrics);

// Sets the font, caption and size of the dialog and creates its controls as
// children, in template order, each named after its id.
void CreateDialogTemplate(QDialog& dialog);
