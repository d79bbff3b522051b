// What assistive technology sees of a TextEditor: an editable multi-line text
// with its caret and selection, and the events that tell of their changes.
//
// As QPlainTextEdit's interface (QAccessibleTextWidget over QTextCursor) does, with these
// differences kept on purpose:
// - No answer copies or scans the whole text. A word, sentence, line or paragraph is found inside
//   the stretch of kItemLimit units that holds the offset (the text cut every kItemLimit units,
//   never inside a surrogate pair): a longer one (a CJK paragraph without spaces is one long
//   "word") comes back cut at the stretch's edges. The whole text comes back only when asked for
//   (text(0, characterCount()), NoBoundary), and then shared, not copied.
// - A character is the grapheme cluster the caret's Right steps over (Unicode's extended clusters,
//   text_navigation.h), where QPlainTextEdit asks Qt's boundary finder, which splits some clusters
//   and pairs (an emoji after Thai, a flag before a spacing mark); it is never half a surrogate
//   pair: an offset inside a pair gives the whole pair (QPlainTextEdit gives the low half alone).
// - An offset below -2 or past the end gives -1, -1 and no text (QPlainTextEdit answers for
//   wherever its caret is); -1 means the end of the text and -2 the caret, as the interface's
//   convention has it.
// - Every move of the caret is told, Select All's too (QPlainTextEdit tells only of its selection);
//   but a program's replacement (TextEditor::replaceRange) in an editor without focus tells of its
//   text only, not of the caret or selection it moves: the screen reader stays on the focused control.
// - A text event carries the removed text itself (QPlainTextEdit sends as many spaces) and the
//   inserted text, line breaks as '\n' there too (QPlainTextEdit's carry U+2029); the selection
//   event gives the selection's start before its end, as QLineEdit's does (QPlainTextEdit gives
//   the anchor first).
// - The mark under a token that does not read (TextEditor::setMark) is a run with the attribute
//   "invalid:spelling", the attribute screen readers tell of an error by; the rest has none.
// - characterRect spans the whole grapheme cluster at the offset as laid out; offsetAtPoint gives
//   the nearest caret position for a point inside the area (QPlainTextEdit's only an exact hit).
#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <utility>

class TextEditor;

class TextEditorAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    // The stretch of text a word, sentence, line or paragraph is looked for in.
    static constexpr qsizetype kItemLimit = 4096;

    explicit TextEditorAccessible(TextEditor* area);

    // Hands out the interface for TextEditor objects; for QAccessible::installFactory.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    // The editor's news for assistive technology; each does nothing while accessibility is off.
    // [position, position + removed.size()) became `inserted`: only the change travels.
    static void notifyTextChanged(TextEditor* area, qsizetype position, const QString& removed,
                                  const QString& inserted);
    static void notifyCaretMoved(TextEditor* area);
    static void notifySelectionChanged(TextEditor* area);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    TextEditor* area() const;
    // The item of the kind at a position in [0, size], as QTextCursor's moves bound it.
    std::pair<qsizetype, qsizetype> itemAt(qsizetype offset, QAccessible::TextBoundaryType boundaryType) const;
    QString answer(std::pair<qsizetype, qsizetype> item, int* startOffset, int* endOffset) const;
    qsizetype resolved(int offset) const;  // -1 for an offset out of range
};
