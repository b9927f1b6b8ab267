/*
 * Maps a log whose positions count a line break as two characters onto a document that counts it
 * as one. The position helpers rest on one fact: a block's log start is its widget position plus
 * its block number, and BlockAt searches on that. Select writes the selection and GetSel reads it
 * back, from the kept pair when an end has no widget position. ReplaceSel takes that selection,
 * rebuilds the lines around it as log text and writes back the part that differs. The document is
 * the only store of the text, so Attach must have supplied a widget before the other methods run.
 */
#include "QtLogControl.h"

#include <algorithm>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr char16_t LONE_CR = 0x240D;
constexpr char16_t LONE_LF = 0x240A;

// Log text to widget text: a CR LF pair becomes '\n', which the widget turns
// into a block break. Characters that the widget would take as a break of its
// own (paragraph, line and frame separators) become U+FFFD, so that the lines
// stay the log's lines.
QString ToWidgetText(const WString& text)
{
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The bounds test comes first, so a CR that ends the text counts as lone until an LF
        // follows it. Of "a\r\r\nb" the first CR becomes a picture, and the second one with its LF
        // a break.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += QChar(u'\n');
            ++i;
        } else if (c == u'\r') {
            out += QChar(LONE_CR);
        } else if (c == u'\n') {
            out += QChar(LONE_LF);
        } else if (c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
            out += QChar(0xFFFD);
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// One block's text (no break inside) to log text.
WString FromBlockText(const QString& text)
{
    WString out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        out += c == LONE_CR ? u'\r' : c == LONE_LF ? u'\n' : c;
    }
    return out;
}

}  // namespace

CQtLogControl::CQtLogControl(CGuiThread& gui, QPlainTextEdit* pEdit) : CLogControl(gui), m_pEdit(nullptr)
{
    if (pEdit)
        Attach(pEdit);
}

void CQtLogControl::Attach(QPlainTextEdit* pEdit)
{
    // On the first Attach the handles are still empty and disconnecting them does nothing; later
    // it releases the previous widget.
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_pEdit = pEdit;
    m_bPending = false;
    m_pEdit->setUndoRedoEnabled(false);
    // Signals arrive while the changing call still runs, so m_bOwnChange tells the control's own
    // edits from the operator's.
    auto forget = [this] {
        if (!m_bOwnChange)
            m_bPending = false;
    };
    m_connections[0] = QObject::connect(m_pEdit, &QPlainTextEdit::cursorPositionChanged, m_pEdit, forget);
    m_connections[1] = QObject::connect(m_pEdit, &QPlainTextEdit::selectionChanged, m_pEdit, forget);
    m_connections[2] = QObject::connect(m_pEdit->document(), &QTextDocument::contentsChange, m_pEdit, forget);
}

CQtLogControl::~CQtLogControl()
{
    // The connected lambda holds this control's address, so a widget that lives on must not call
    // it any more.
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
}

int CQtLogControl::GetLineCount()
{
    return m_pEdit->document()->blockCount();
}

void CQtLogControl::SetRedraw(bool bRedraw)
{
    m_pEdit->setUpdatesEnabled(bRedraw);
}

int CQtLogControl::LogLength() const
{
    const QTextDocument* pDoc = m_pEdit->document();
    // characterCount includes the document's closing separator, hence the first -1; each break
    // then adds one more. "ab\r\ncd" has 6 characters and 2 blocks: 5 + 1 = 6.
    return pDoc->characterCount() - 1 + (pDoc->blockCount() - 1);
}

int CQtLogControl::LogStart(const QTextBlock& block) const
{
    return block.position() + block.blockNumber();
}

int CQtLogControl::ToLogPos(int nWidgetPos) const
{
    const QTextDocument* pDoc = m_pEdit->document();
    // The closing separator is no caret position, so the last one allowed is the end of the last
    // block.
    nWidgetPos = std::clamp(nWidgetPos, 0, pDoc->characterCount() - 1);
    return nWidgetPos + pDoc->findBlock(nWidgetPos).blockNumber();
}

QTextBlock CQtLogControl::BlockAt(int nLogPos, bool& bInsidePair) const
{
    const QTextDocument* pDoc = m_pEdit->document();
    // The last block that starts at or before the position.
    int nLow = 0;
    int nHigh = pDoc->blockCount() - 1;
    while (nLow < nHigh) {
        // Rounding up keeps the search moving: with 0 and 1 left, rounding down would test block 0
        // for ever.
        const int nMid = (nLow + nHigh + 1) / 2;
        if (LogStart(pDoc->findBlockByNumber(nMid)) <= nLogPos)
            nLow = nMid;
        else
            nHigh = nMid - 1;
    }
    const QTextBlock block = pDoc->findBlockByNumber(nLow);
    // length() counts the separator, so length() - 1 is the text alone. In "ab\r\ncd" position 2
    // is before the CR, position 3 gives 3 > 2 and lies inside the pair, and position 4 starts the
    // next block.
    bInsidePair = nLogPos - LogStart(block) > block.length() - 1;
    return block;
}

int CQtLogControl::ToWidgetPos(int nLogPos, bool& bInsidePair) const
{
    const QTextBlock block = BlockAt(nLogPos, bInsidePair);
    // An end inside a pair is shown in front of the break; the caller learns of it through
    // bInsidePair.
    return block.position() + std::min(nLogPos - LogStart(block), block.length() - 1);
}

void CQtLogControl::Select(int nStart, int nEnd)
{
    bool bStartInside = false;
    bool bEndInside = false;
    const int nAnchor = ToWidgetPos(nStart, bStartInside);
    const int nPos = ToWidgetPos(nEnd, bEndInside);
    QTextCursor cursor = m_pEdit->textCursor();
    cursor.setPosition(nAnchor);
    cursor.setPosition(nPos, QTextCursor::KeepAnchor);
    m_bOwnChange = true;
    m_pEdit->setTextCursor(cursor);
    m_bOwnChange = false;
    // Set after the cursor has moved and from these two ends alone, so no pair of an earlier
    // selection lingers.
    m_bPending = bStartInside || bEndInside;
    m_nPendingStart = nStart;
    m_nPendingEnd = nEnd;
}

void CQtLogControl::GetSel(int& nStart, int& nEnd)
{
    // Both ends come from the kept pair, even if only one of them lies between CR and LF.
    if (m_bPending) {
        nStart = m_nPendingStart;
        nEnd = m_nPendingEnd;
        return;
    }
    const QTextCursor cursor = m_pEdit->textCursor();
    nStart = ToLogPos(cursor.selectionStart());
    nEnd = ToLogPos(cursor.selectionEnd());
}

int CQtLogControl::LineLength(int nCharIndex)
{
    bool bInside = false;
    return BlockAt(std::clamp(nCharIndex, 0, LogLength()), bInside).length() - 1;
}

WString CQtLogControl::GetLineText(int nCharIndex)
{
    bool bInside = false;
    return FromBlockText(BlockAt(std::clamp(nCharIndex, 0, LogLength()), bInside).text());
}

int CQtLogControl::GetTextLength()
{
    return LogLength();
}

void CQtLogControl::SetSel(int nStart, int nEnd)
{
    // A start of -1 drops the selection and leaves the caret at its end; nEnd is not looked at.
    if (nStart == -1) {
        int nSelStart = 0;
        int nSelEnd = 0;
        GetSel(nSelStart, nSelEnd);
        Select(nSelEnd, nSelEnd);
        return;
    }
    const int nLen = LogLength();
    // A negative or too large end means the end of the text, so (0, -1) selects everything, and
    // (4, 99) in a text of 6 selects 4 to 6.
    nEnd = nEnd < 0 || nEnd > nLen ? nLen : nEnd;
    nStart = nStart < 0 ? 0 : std::min(nStart, nLen);
    Select(std::min(nStart, nEnd), std::max(nStart, nEnd));
}

void CQtLogControl::ReplaceSel(const WString& text)
{
    int nStart = 0;
    int nEnd = 0;
    GetSel(nStart, nEnd);

    // The whole lines around the selection are worked out again in log text: a
    // lone CR or LF at its edges may pair with the new text, and a pair that
    // the selection cuts is split; beyond these lines nothing can change.
    bool bStartInside = false;
    bool bEndInside = false;
    const QTextBlock first = BlockAt(nStart, bStartInside);
    QTextBlock last = BlockAt(nEnd, bEndInside);
    // The LF of a cut pair belongs to the region too, and it is only added together with the
    // following line. Only a block with a successor can report an inside position.
    if (bEndInside)
        last = last.next();

    WString strOldLog;
    QString strOldWidget;
    for (QTextBlock block = first;; block = block.next()) {
        const QString strLine = block.text();
        strOldWidget += strLine;
        strOldLog += FromBlockText(strLine);
        if (block == last)
            break;
        strOldWidget += QChar(u'\n');
        strOldLog += u"\r\n";
    }
    const int nRegionLog = LogStart(first);
    WString strNewLog = strOldLog;
    // With "a\r" in the log and the caret at 2, adding "\nb" gives "a\r\nb": the picture of the CR
    // gives way to a break and "b", while "a" is not touched.
    strNewLog.replace(static_cast<std::size_t>(nStart - nRegionLog), static_cast<std::size_t>(nEnd - nStart), text);
    const QString strNewWidget = ToWidgetText(strNewLog);

    // Only the part that differs is touched, so that the view stays put.
    const qsizetype nCommon = std::min(strOldWidget.size(), strNewWidget.size());
    qsizetype nPrefix = 0;
    while (nPrefix < nCommon && strOldWidget[nPrefix] == strNewWidget[nPrefix])
        ++nPrefix;
    qsizetype nSuffix = 0;
    // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix is 2 and the suffix
    // must stay 0, or the same characters would count twice.
    while (nSuffix < nCommon - nPrefix &&
           strOldWidget[strOldWidget.size() - 1 - nSuffix] == strNewWidget[strNewWidget.size() - 1 - nSuffix])
        ++nSuffix;

    QTextCursor cursor(m_pEdit->document());
    cursor.setPosition(first.position() + static_cast<int>(nPrefix));
    // A break is one character in strOldWidget and in the document, so offsets in the string can
    // be added to the block's position.
    cursor.setPosition(first.position() + static_cast<int>(strOldWidget.size() - nSuffix), QTextCursor::KeepAnchor);
    const QString strMiddle = strNewWidget.mid(nPrefix, strNewWidget.size() - nPrefix - nSuffix);
    m_bOwnChange = true;
    if (strMiddle.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(strMiddle);
    m_bOwnChange = false;

    // Counted in log text, so a text ending in CR in front of an LF puts the caret inside the new
    // pair, which Select keeps aside.
    const int nCaret = nStart + static_cast<int>(text.size());
    Select(nCaret, nCaret);
}

void CQtLogControl::ScrollCaret()
{
    m_pEdit->ensureCursorVisible();
}

WString CQtLogControl::Text() const
{
    WString out;
    for (QTextBlock block = m_pEdit->document()->begin(); block.isValid(); block = block.next()) {
        if (block != m_pEdit->document()->begin())
            out += u"\r\n";
        out += FromBlockText(block.text());
    }
    return out;
}
