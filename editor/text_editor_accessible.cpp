#include "editor/text_editor_accessible.h"

#include "editor/text_editor.h"
#include "editor/text_navigation.h"
#include "common/unicode.h"

#include <QFontMetricsF>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

using Range = std::pair<qsizetype, qsizetype>;

// `edge` moved off the middle of a surrogate pair, to the pair's end.
qsizetype OffPair(QStringView text, qsizetype edge) {
    if (unicode::InsidePair(text.utf16(), text.size(), edge)) return edge + 1;
    return edge;
}

// The functions here read `text`, a part of the text that starts at its position `base`, by offsets
// into the part; it holds at least 2 * kItemLimit units on either side of the offset they start from
// (or the text's ends).

// The stretch of kItemLimit units that holds `offset` (the text cut every kItemLimit units of its
// own positions, never inside a pair): what a search for an item's ends may look at.
Range Stretch(QStringView text, qsizetype offset, qsizetype base) {
    constexpr qsizetype kLimit = TextEditorAccessible::kItemLimit;
    qsizetype k = (base + offset) / kLimit;
    qsizetype from = OffPair(text, std::min(k * kLimit - base, text.size()));
    if (offset < from) from = OffPair(text, --k * kLimit - base);  // a cut moved past the offset
    return {from, OffPair(text, std::min((k + 1) * kLimit - base, text.size()))};
}

// The paragraph around `offset` without its '\n', inside the stretch.
Range ParagraphAt(QStringView text, qsizetype offset, qsizetype base) {
    const auto [from, to] = Stretch(text, offset, base);
    qsizetype start = offset, end = offset;
    while (start > from && text[start - 1] != u'\n') --start;
    while (end < to && text[end] != u'\n') ++end;
    return {start, end};
}

// QTextLayout's word separators (QTextEngine::atWordSeparator) and white space.
bool IsSeparator(QChar c) { return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c); }
bool IsWhite(QChar c) { return c.isSpace(); }

// The word QTextCursor selects from `offset` with StartOfWord, then EndOfWord: a run of letters
// (anything but white space and separators) or of separators; between them, the run before.
Range WordAt(QStringView text, qsizetype offset, qsizetype base) {
    const auto [bs, be] = ParagraphAt(text, offset, base);
    qsizetype start = offset;
    const bool atEnd = offset == be;
    if (offset > bs && !(atEnd && (IsWhite(text[be - 1]) || IsSeparator(text[be - 1])))) {
        qsizetype p = atEnd ? offset : offset + 1;
        while (p > bs && IsWhite(text[p - 1])) --p;
        if (p > bs && IsSeparator(text[p - 1])) {
            while (p > bs && IsSeparator(text[p - 1])) --p;
        } else {
            while (p > bs && !IsWhite(text[p - 1]) && !IsSeparator(text[p - 1])) --p;
        }
        start = p;
    }
    qsizetype end = start;
    if (end < be) {
        if (IsSeparator(text[end])) {
            while (end < be && IsSeparator(text[end])) ++end;
        } else {
            while (end < be && !IsWhite(text[end]) && !IsSeparator(text[end])) ++end;
        }
    }
    return {start, end};
}

// The grapheme cluster from `offset` on, as the caret's Right moves over it (Unicode's extended
// clusters, never half a pair); a line break is one character.
Range CharacterAt(QStringView text, qsizetype offset) {
    if (offset >= text.size()) return {offset, offset};
    offset = navigation::Snapped(text, offset);
    return {offset, navigation::NextCluster(text, offset)};
}

// The sentence around `offset` as Qt's accessible text widgets find it: the sentence finder's
// boundaries inside the paragraph.
Range SentenceAt(QStringView text, qsizetype offset, qsizetype base) {
    const auto [bs, be] = ParagraphAt(text, offset, base);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text.sliced(bs, be - bs));
    finder.setPosition(offset - bs);
    qsizetype previous = offset - bs;
    if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) previous = finder.toPreviousBoundary();
    const qsizetype next = finder.toNextBoundary();
    return {previous < 0 ? bs : bs + previous, next < 0 ? be : bs + next};
}

}  // namespace

TextEditorAccessible::TextEditorAccessible(TextEditor* area) : QAccessibleWidget(area, QAccessible::EditableText) {}

QAccessibleInterface* TextEditorAccessible::Create(const QString& className, QObject* object) {
    if (className == QLatin1String("TextEditor") && object && object->isWidgetType())
        return new TextEditorAccessible(static_cast<TextEditor*>(object));
    return nullptr;
}

TextEditor* TextEditorAccessible::area() const { return static_cast<TextEditor*>(widget()); }

// ---------------------------------------------------------------------------------------------
// Events

void TextEditorAccessible::notifyTextChanged(TextEditor* area, qsizetype position, const QString& removed,
                                             const QString& inserted) {
    if (!QAccessible::isActive() || (removed.isEmpty() && inserted.isEmpty())) return;
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(area, int(position), inserted);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(area, int(position), removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(area, int(position), removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void TextEditorAccessible::notifyCaretMoved(TextEditor* area) {
    if (!QAccessible::isActive()) return;
    QAccessibleTextCursorEvent event(area, int(area->cursorPosition()));
    QAccessible::updateAccessibility(&event);
}

void TextEditorAccessible::notifySelectionChanged(TextEditor* area) {
    if (!QAccessible::isActive()) return;
    QAccessibleTextSelectionEvent event(area, int(area->selectionStart()), int(area->selectionEnd()));
    event.setCursorPosition(int(area->cursorPosition()));
    QAccessible::updateAccessibility(&event);
}

// ---------------------------------------------------------------------------------------------
// The interface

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
    if (t == QAccessible::Value) return area()->text();  // shared, not copied
    return QAccessibleWidget::text(t);
}

void TextEditorAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !area()->hasSelection()) return;
    *startOffset = static_cast<int>(area()->selectionStart());
    *endOffset = static_cast<int>(area()->selectionEnd());
}

int TextEditorAccessible::selectionCount() const { return area()->hasSelection() ? 1 : 0; }

void TextEditorAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void TextEditorAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) area()->setCursorPosition(area()->cursorPosition());
}

void TextEditorAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const qsizetype size = area()->units().size();
    area()->setCursorPosition(std::clamp<qsizetype>(startOffset, 0, size));
    area()->setCursorPosition(std::clamp<qsizetype>(endOffset, 0, size), true);
}

int TextEditorAccessible::cursorPosition() const {
    return static_cast<int>(std::min(area()->cursorPosition(), area()->units().size()));
}

void TextEditorAccessible::setCursorPosition(int position) {
    area()->setCursorPosition(std::clamp<qsizetype>(position, 0, area()->units().size()));
}

QString TextEditorAccessible::text(int startOffset, int endOffset) const {
    const TextReads& all = area()->units();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, all.size());
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, all.size());
    return all.mid(from, to - from);  // all of it shared, a part copied
}

int TextEditorAccessible::characterCount() const { return static_cast<int>(area()->units().size()); }

qsizetype TextEditorAccessible::resolved(int offset) const {
    const qsizetype size = area()->units().size();
    if (offset == -1) return size;
    if (offset == -2) return std::min(area()->cursorPosition(), size);  // the caret may lag in a change's news
    return offset < 0 || offset > size ? -1 : offset;
}

std::pair<qsizetype, qsizetype> TextEditorAccessible::itemAt(qsizetype offset,
                                                             QAccessible::TextBoundaryType boundaryType) const {
    // Every item lies in the stretch around the offset (or the one before it): the text is read there.
    const TextReads& units = area()->units();
    const TextPart part = units.part(offset - 2 * kItemLimit, offset + 2 * kItemLimit);
    const QStringView near = part.view();
    const qsizetype base = part.from(), at = offset - base;
    const auto shifted = [base](Range r) { return Range{r.first + base, r.second + base}; };
    switch (boundaryType) {
    case QAccessible::CharBoundary: return shifted(CharacterAt(near, at));
    case QAccessible::WordBoundary: return shifted(WordAt(near, at, base));
    case QAccessible::SentenceBoundary: return shifted(SentenceAt(near, at, base));
    case QAccessible::ParagraphBoundary: return shifted(ParagraphAt(near, at, base));
    case QAccessible::NoBoundary: return {0, units.size()};
    case QAccessible::LineBoundary: break;
    }
    // The visual line as the editor wraps it; a wrapped line ends before the space it broke
    // after, as QTextCursor's EndOfLine does.
    TextEditor* editor = area();
    const qsizetype line = editor->lineOf(offset);
    const qsizetype start = editor->lineStart(line);
    qsizetype end = line + 1 < editor->lineCount() ? editor->lineStart(line + 1) : units.size();
    if (end > start && units.at(end - 1) == u'\n')
        --end;
    else if (end < units.size() && end > start && units.at(end - 1).isSpace())
        --end;
    const auto [from, to] = shifted(Stretch(near, at, base));
    return {std::max(start, from), std::min(end, to)};
}

QString TextEditorAccessible::answer(std::pair<qsizetype, qsizetype> item, int* startOffset, int* endOffset) const {
    *startOffset = static_cast<int>(item.first);
    *endOffset = static_cast<int>(item.second);
    return text(*startOffset, *endOffset);
}

QString TextEditorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
    const qsizetype at = resolved(offset);
    if (at < 0) return answer({-1, -1}, startOffset, endOffset);
    return answer(itemAt(at, boundaryType), startOffset, endOffset);
}

// The item before the one at the offset; at the first, the first itself, as QPlainTextEdit's.
QString TextEditorAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const {
    const qsizetype at = resolved(offset);
    if (at < 0) return answer({-1, -1}, startOffset, endOffset);
    const auto item = itemAt(at, boundaryType);
    return answer(item.first > 0 ? itemAt(item.first - 1, boundaryType) : item, startOffset, endOffset);
}

// The item at the end of the one at the offset, as QPlainTextEdit's.
QString TextEditorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const {
    const qsizetype at = resolved(offset);
    if (at < 0) return answer({-1, -1}, startOffset, endOffset);
    return answer(itemAt(itemAt(at, boundaryType).second, boundaryType), startOffset, endOffset);
}

QRect TextEditorAccessible::characterRect(int offset) const {
    const TextReads& units = area()->units();
    if (offset < 0 || offset > units.size()) return {};
    // The cluster from the offset on.
    const TextPart near = units.part(offset - navigation::kClusterReach, offset + navigation::kClusterReach);
    const qsizetype next = CharacterAt(near.view(), offset - near.from()).second + near.from();
    const QString cluster = near.view().mid(offset - near.from(), next - offset).toString();
    const QRectF caret = area()->cursorRect(offset);
    QRectF box = caret;
    if (next > offset && cluster.front() != u'\n') {
        const QRectF after = area()->cursorRect(next);
        if (qFuzzyCompare(after.top() + 1, caret.top() + 1) && after.left() != caret.left()) {
            // The next caret on the same line closes the character's box, on either side.
            box = QRectF(QPointF(std::min(caret.left(), after.left()), caret.top()),
                         QPointF(std::max(caret.left(), after.left()), caret.bottom()));
        } else {
            // The last character of a wrapped line (the space it broke after): its own advance.
            box.setWidth(QFontMetricsF(area()->layoutFont()).horizontalAdvance(cluster));
        }
    }
    const QPoint topLeft = area()->viewport()->mapToGlobal(box.topLeft().toPoint());
    return QRect(topLeft, box.size().toSize().expandedTo(QSize(1, 1)));
}

int TextEditorAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = area()->viewport()->mapFromGlobal(point);
    if (!area()->viewport()->rect().contains(local)) return -1;
    return static_cast<int>(area()->positionAt(local));
}

void TextEditorAccessible::scrollToSubstring(int startIndex, int endIndex) {
    const qsizetype size = area()->units().size();
    area()->ensurePositionVisible(std::clamp<qsizetype>(endIndex, 0, size));
    area()->ensurePositionVisible(std::clamp<qsizetype>(startIndex, 0, size));
}

QString TextEditorAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // Plain text: runs without attributes, but for the mark, which is an error as a misspelling is.
    const qsizetype size = area()->units().size();
    if (offset < 0 || offset > size) {
        *startOffset = *endOffset = -1;
        return {};
    }
    const auto [from, length] = area()->mark();
    const qsizetype to = std::min(from + length, size);
    Range run{0, size};
    if (length > 0 && to > from)
        run = offset < from ? Range{0, from} : offset >= to ? Range{to, size} : Range{from, to};
    *startOffset = static_cast<int>(run.first);
    *endOffset = static_cast<int>(run.second);
    return length > 0 && run == Range{from, to} ? QStringLiteral("invalid:spelling;") : QString();
}

void TextEditorAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, {}); }

void TextEditorAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void TextEditorAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    const qsizetype size = area()->units().size();
    const qsizetype from = std::clamp<qsizetype>(startOffset, 0, size);
    const qsizetype to = std::clamp<qsizetype>(endOffset, from, size);
    area()->replaceRange(from, to - from, text);
}
