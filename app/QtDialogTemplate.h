// The main dialog's template (DialogTemplate.h) made of Qt widgets. Positions
// are dialog units; CreateDialogTemplate turns them into pixels with the
// dialog font's metrics (x: average character width / 4, y: character height
// / 8), so the layout keeps its proportions whatever the font resolves to.
// GUI thread only.
#pragma once

#include <QRect>

#include "DialogTemplate.h"

class QDialog;
class QFontMetrics;

// Dialog units to pixels with the metrics of the dialog's font.
QRect DialogUnitsToPixels(const QRect& rcUnits, const QFontMetrics& metrics);

// Sets the font, caption and size of the dialog and creates its controls as
// children, in template order, each named after its id.
void CreateDialogTemplate(QDialog& dialog);
