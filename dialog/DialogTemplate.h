// The main dialog's template as data: size, font, caption and the controls in
// template order, which is also the tab order, with positions in dialog units.
// Each view lays its controls out from it (the Qt dialog turns the units into
// pixels with its font's metrics; a Windows resource script holds the same
// numbers). No toolkit here.
#pragma once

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
    const char* pszIdName;  // the id's name, IDC_...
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
// The control with this id, or null.
const SDialogItem* FindDialogItem(int nId);
