/*
 * Answers accessibility requests about a TextEditor by turning them into calls on the widget. Qt
 * obtains the object through Create and reaches the text and editing interfaces through
 * interface_cast. No text, caret or selection is stored here, so each answer reflects the widget
 * at the moment of the call. Offsets from outside are clamped to the current text or rejected
 * before the widget sees them, and insertions and deletions all end in replaceText.
 */
#include "text_editor_accessible.h"

#include "text_editor.h"

#include <algorithm>

TextEditorAccessible::TextEditorAccessible(TextEditor* area) : QAccessibleWidget(area, QAccessible::EditableText) {}

// Qt tries the factory with the object's class name and then with those of its base classes, so a
// null result passes the object on. The name match is what makes the downcast valid.
QAccessibleInterface* TextEditorAccessible::Create(const QString& className, QObject* object) {
    if (className == QLatin1String("TextEditor") && object && object->isWidgetType())
        return new TextEditorAccessible(static_cast<TextEditor*>(object));
    return nullptr;
}

TextEditor* TextEditorAccessible::area() const { return static_cast<TextEditor*>(widget()); }

// Each interface base sits at its own address inside the object. The cast must come before the
// conversion to void*, or the caller would read the wrong base.
void* TextEditorAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextEditorAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString TextEditorAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value) return area()->text();
    return QAccessibleWidget::text(t);
}

void TextEditorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // There is at most one selection, index 0; other indexes get the empty range 0, 0.
    if (selectionIndex != 0 || !area()->hasSelection()) return;
    // The anchor lies after the caret when the selection was made backwards: anchor 9 and caret 4
    // are reported as 4 to 9.
    const qsizetype a = area()->anchor(), p = area()->cursorPosition();
    *startOffset = static_cast<int>(std::min(a, p));
    *endOffset = static_cast<int>(std::max(a, p));
}

int TextEditorAccessible::selectionCount() const { return area()->hasSelection() ? 1 : 0; }

// With a single selection to offer, adding one replaces the current one.
void TextEditorAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void TextEditorAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) area()->setCursorPosition(area()->cursorPosition());
}

void TextEditorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const qsizetype size = area()->text().size();
    // The first call plants the anchor, the second extends from it, so the order sets the
    // direction: 8 to 3 leaves the caret at 3.
    area()->setCursorPosition(std::clamp<qsizetype>(startOffset, 0, size));
    area()->setCursorPosition(std::clamp<qsizetype>(endOffset, 0, size), true);
}

int TextEditorAccessible::cursorPosition() const { return static_cast<int>(area()->cursorPosition()); }

void TextEditorAccessible::setCursorPosition(int position) {
    area()->setCursorPosition(std::clamp<qsizetype>(position, 0, area()->text().size()));
}

QString TextEditorAccessible::text(int startOffset, int endOffset) const {
    const QString& all = area()->text();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, all.size());
    // Clamping from `from` upwards makes a reversed range empty: 7 to 3 becomes 7 to 7.
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, all.size());
    return all.mid(from, to - from);
}

int TextEditorAccessible::characterCount() const { return static_cast<int>(area()->text().size()); }

QRect TextEditorAccessible::characterRect(int offset) const {
    const qsizetype size = area()->text().size();
    // The offset just past the last character is accepted, as the caret can stand there.
    if (offset < 0 || offset > size) return {};
    const QRectF caret = area()->cursorRect(offset);
    QRectF box = caret;
    // A line break and the end of the text have no glyph to measure, so they keep the caret's box.
    if (offset < size && area()->text().at(offset) != QLatin1Char('\n')) {
        // The tops are compared with 1 added because qFuzzyCompare does not work against 0. When
        // the next caret is on another line or not further right, the caret's own width stays.
        const QRectF next = area()->cursorRect(offset + 1);
        // The next caret on the same line closes the character's box.
        if (qFuzzyCompare(next.top() + 1, caret.top() + 1) && next.left() > caret.left()) box.setRight(next.left());
    }
    const QPoint topLeft = area()->viewport()->mapToGlobal(box.topLeft().toPoint());
    // A caret narrower than half a pixel would round to an empty rectangle, hence the 1x1 minimum.
    return QRect(topLeft, box.size().toSize().expandedTo(QSize(1, 1)));
}

int TextEditorAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = area()->viewport()->mapFromGlobal(point);
    if (!area()->viewport()->rect().contains(local)) return -1;
    return static_cast<int>(area()->positionAt(local));
}

void TextEditorAccessible::scrollToSubstring(int startIndex, int endIndex) {
    const qsizetype size = area()->text().size();
    // The end goes first so that the start, brought into view last, wins when both do not fit.
    area()->ensurePositionVisible(std::clamp<qsizetype>(endIndex, 0, size));
    area()->ensurePositionVisible(std::clamp<qsizetype>(startIndex, 0, size));
}

QString TextEditorAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // Plain text: one run without attributes.
    *startOffset = 0;
    *endOffset = static_cast<int>(area()->text().size());
    // An offset outside the text is answered with -1, -1; one equal to the length still counts as
    // inside.
    if (offset < 0 || offset > *endOffset) *startOffset = *endOffset = -1;
    return {};
}

void TextEditorAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void TextEditorAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void TextEditorAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    const qsizetype size = area()->text().size();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, size);
    // A reversed range turns into a plain insertion at its start: 7 to 3 replaces nothing and
    // inserts at 7.
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, size);
    area()->replaceRange(from, to - from, text);
}
