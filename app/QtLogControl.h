// The log control over a real multi-line edit widget (QPlainTextEdit).
//
// The log's positions count a line break as CR LF, two characters; the widget
// holds one block break per CR LF pair. A CR or an LF that is not part of a
// pair stays one character of its line, shown as its control picture (U+240D,
// U+240A), so positions and line counts are those of the plain-text model
// (CLogTextModel) for any text, also when a pair arrives split over two
// appends or a replacement splits or joins one. A selection end between a CR
// and its LF has no widget position; it is kept aside until the operator moves
// the caret. The widget's caret and selection, also those the operator makes,
// are the control's. Not undoable. GUI thread only (Gui()); the widget must
// outlive the control's use.
#pragma once

#include <QMetaObject>
#include <QString>

#include "LogControl.h"

class QPlainTextEdit;
class QTextBlock;

class CQtLogControl : public CLogControl {
public:
    explicit CQtLogControl(CGuiThread& gui, QPlainTextEdit* pEdit = nullptr);
    ~CQtLogControl() override;  // the widget may outlive the control

    void Attach(QPlainTextEdit* pEdit);
    QPlainTextEdit* Edit() const { return m_pEdit; }

    int GetLineCount() override;
    void SetRedraw(bool bRedraw) override;
    void GetSel(int& nStart, int& nEnd) override;
    int LineLength(int nCharIndex) override;
    WString GetLineText(int nCharIndex) override;
    int GetTextLength() override;
    void SetSel(int nStart, int nEnd) override;
    void ReplaceSel(const WString& text) override;
    void ScrollCaret() override;

    // The whole text with CR LF line ends, as the log positions count it.
    WString Text() const;

private:
    int LogLength() const;
    int LogStart(const QTextBlock& block) const;
    int ToLogPos(int nWidgetPos) const;
    // The block holding the log position; bInsidePair when it lies between the
    // CR and the LF that end the block.
    QTextBlock BlockAt(int nLogPos, bool& bInsidePair) const;
    int ToWidgetPos(int nLogPos, bool& bInsidePair) const;
    void Select(int nStart, int nEnd);

    QPlainTextEdit* m_pEdit;
    // A selection end between CR and LF, valid until the operator moves the
    // caret or edits the text.
    bool m_bPending = false;
    int m_nPendingStart = 0;
    int m_nPendingEnd = 0;
    bool m_bOwnChange = false;  // the widget's change signals come from this control
    QMetaObject::Connection m_connections[3];
};
