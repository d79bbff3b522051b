// What assistive technology sees of a TextEditor: an editable multi-line text
// with its caret and selection.
#pragma once

#include <QAccessibleWidget>

class TextEditor;

// QAccessibleWidget supplies what any widget reports, such as its place in the tree; the two
// interfaces add text and editing. Offsets count UTF-16 units, as QString does.
class TextEditorAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit TextEditorAccessible(TextEditor* area);

    // Hands out the interface for TextEditor objects; for QAccessible::installFactory.
    static QAccessibleInterface* Create(const QString& className, QObject* object);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    // Descriptive strings, such as name or value; the whole document is the Value. Unrelated to
    // the overload below, which cuts a range out of the text.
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
    int characterCount() const override;
    // In screen coordinates; a null rectangle for an offset outside the text.
    QRect characterRect(int offset) const override;
    // Takes a screen position and gives -1 when it falls outside the viewport.
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    // The range is clamped first, so out-of-range offsets act on the nearest valid positions.
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    // The downcast holds because the constructor accepts nothing but a TextEditor.
    TextEditor* area() const;
};
