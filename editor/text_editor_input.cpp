// TextEditor's control: keys, the clipboard, the context menu, the mouse, drag and drop and the
// input method, each turned into an edit or a move of the caret.
#include "editor/text_editor.h"

#include "common/unicode.h"
#include "text/line_breaks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype kSurroundingText = 512;  // units the input method sees on each side of the caret

// Whether a key's text is typed into the text, by the rule of Qt's own editors: format characters
// (ZWNJ, ZWJ, the direction marks, ...) always, since Ctrl+Shift types some of them; otherwise no
// text under Ctrl or Ctrl+Shift, and printable or private-use characters and whole pairs only.
bool IsTypedText(const QKeyEvent* e) {
    const QString text = e->text();
    if (text.isEmpty()) return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format) return true;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier)) return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (text.size() > 1 && unicode::IsPair(c.unicode(), text.at(1).unicode()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keys

void TextEditor::keyPressEvent(QKeyEvent* e) {
    struct Move {
        QKeySequence::StandardKey move, select;
        int op;
    };
    enum {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        PageUp,
        PageDown,
        Home,
        End,
        BlockStart,
        BlockEnd,
        DocStart,
        DocEnd
    };
    static const Move moves[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Left},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Right},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, WordLeft},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, WordRight},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Up},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Down},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, PageUp},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, PageDown},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Home},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, End},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, BlockStart},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, BlockEnd},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, DocStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, DocEnd},
    };
    for (const Move& m : moves) {
        const bool select = e->matches(m.select);
        if (!select && !e->matches(m.move)) continue;
        qsizetype p = cursor_;
        const bool vertical = m.op == Up || m.op == Down || m.op == PageUp || m.op == PageDown;
        switch (m.op) {
        // Left and Right (with Ctrl, by words) go the way the caret's paragraph is drawn; without
        // Shift, over a selection they go to its edge on that side.
        case Left:
        case Right:
        case WordLeft:
        case WordRight: {
            const TextPart around = LayoutCache::Around(document_.units(), cursor_, 0);
            const Qt::LayoutDirection direction =
                LayoutCache::ParagraphDirection(around.view(), cursor_ - around.from());
            const auto move = m.op == Left       ? navigation::Move::Left
                              : m.op == Right    ? navigation::Move::Right
                              : m.op == WordLeft ? navigation::Move::WordLeft
                                                 : navigation::Move::WordRight;
            if ((m.op == Left || m.op == Right) && hasSelection() && !select)
                p = (m.op == Left) == (direction == Qt::RightToLeft) ? selectionEnd() : selectionStart();
            else
                p = m.op == Left || m.op == Right
                        ? nearCaret(cursor_, [&](QStringView text,
                                                 qsizetype at) { return navigation::Moved(text, at, move, direction); })
                        : wordMoved(cursor_, move, direction);
            break;
        }
        case Up: p = verticalMove(-1); break;
        case Down: p = verticalMove(1); break;
        case PageUp:
        case PageDown: p = pageMove(m.op == PageDown); break;
        case Home: p = starts()[caretLine()]; break;
        case End: {
            const qsizetype line = caretLine(), end = lineEnd(line);
            const TextPart last = document_.units().part(end - 1, end);
            p = navigation::LineEndStop(last.view(), starts()[line] - last.from(), end - last.from(), wraps(line)) +
                last.from();
            break;
        }
        case BlockStart: p = paragraphAt(cursor_).first; break;
        case BlockEnd: {
            const auto [from, to] = paragraphAt(cursor_);
            p = to > from && unit(to - 1) == u'\n' ? to - 1 : to;
            break;
        }
        case DocStart: p = 0; break;
        case DocEnd: p = textSize(); break;
        }
        verticalMove_ = vertical;
        paging_ = m.op == PageUp || m.op == PageDown;
        moveCursor(p, select ? anchor_ : p);
        verticalMove_ = paging_ = false;
        ensureCursorVisible();
        if (select) offerPrimarySelection();
        e->accept();
        return;
    }

    // Keys that neither move the caret nor edit (a bare Shift, Ctrl+C) keep the column that Up and
    // Down aim for; moveCursor forgets it on anything else.
    if (e == QKeySequence::Undo) return undo();
    if (e == QKeySequence::Redo || (e->key() == Qt::Key_Y && e->modifiers() == Qt::ControlModifier)) return redo();
    if (e == QKeySequence::Copy) return copy();
    if (e == QKeySequence::Cut) return cut();
    if (e == QKeySequence::Paste) return paste();
    if (e == QKeySequence::SelectAll) return selectAll();
    if (e == QKeySequence::DeleteStartOfWord) return deleteBackward(true);
    if (e == QKeySequence::DeleteEndOfWord) return deleteForward(true);
    if (e == QKeySequence::Delete) return deleteForward(false);
    if (e == QKeySequence::DeleteEndOfLine) {
        // To the end of the paragraph; at its end, the line break.
        if (hasSelection()) return removeSelection();
        const qsizetype end = paragraphAt(cursor_).second;
        const qsizetype to = end > cursor_ + 1 && unit(end - 1) == u'\n' ? end - 1 : end;
        if (to > cursor_) {
            edit(cursor_, to - cursor_, QString(), StepKind::Other, cursor_, cursor_);
        }
        return;
    }
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return deleteBackward(false);
    if (e == QKeySequence::InsertParagraphSeparator || e == QKeySequence::InsertLineSeparator) {
        // A line break is a step of its own, so undo takes back typing a line at a time.
        insertTyped(QStringLiteral("\n"), StepKind::Other);
        return;
    }
    if (e->key() == Qt::Key_Insert || e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    if (IsTypedText(e)) {
        QString clean;
        for (QChar c : e->text())
            if (c.isPrint() || c.isSurrogate() || c.category() == QChar::Other_Format ||
                c.category() == QChar::Other_PrivateUse)
                clean += c;
        // A typed line or paragraph separator is a line break here, as the text area keeps it.
        clean = breaks::Normalize(std::move(clean));
        if (!clean.isEmpty()) insertTyped(clean, clean == u"\n" ? StepKind::Other : StepKind::Typing);
        e->accept();
        return;
    }
    e->ignore();
}

// ---------------------------------------------------------------------------------------------
// Clipboard

// The clipboard gets a copy of its own: a selected whole text would otherwise share the editor's
// buffer, and the next key would copy all of it (53-56 ms at 10M characters) before it could edit.
static QString OwnCopy(const QString& text) {
    return text.isDetached() ? text : QString(text.constData(), text.size());
}

void TextEditor::copy() {
    if (!hasSelection()) return;
    QGuiApplication::clipboard()->setText(OwnCopy(selectedText()), QClipboard::Clipboard);
}

void TextEditor::cut() {
    if (!hasSelection()) return;
    copy();
    removeSelection();
}

bool TextEditor::canPaste() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

void TextEditor::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // An empty clipboard changes nothing, not even a selection, as in Qt's editors.
    if (data && data->hasText() && !data->text().isEmpty()) insertPlainText(data->text());
}

void TextEditor::insertPlainText(const QString& text) {
    const QString clean = breaks::Normalize(text);
    if (clean.isEmpty() && !hasSelection()) return;
    insertTyped(clean, StepKind::Other);
}

void TextEditor::offerPrimarySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(OwnCopy(selectedText()), QClipboard::Selection);
}

// ---------------------------------------------------------------------------------------------
// Context menu

QMenu* TextEditor::createStandardContextMenu() {
    auto* menu = new QMenu(this);
    const auto accel = [](QKeySequence::StandardKey key) {
        if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) return QString();
        const QKeySequence sequence(key);
        return sequence.isEmpty() ? QString() : QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
    };
    const auto tr = [](const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); };
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const char* icon, const char* name,
                         bool enabled, void (TextEditor::*slot)()) {
        QAction* a = menu->addAction(tr(text) + accel(key));
        a->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("&Undo", QKeySequence::Undo, "edit-undo", "edit-undo", isUndoAvailable(), &TextEditor::undo);
    add("&Redo", QKeySequence::Redo, "edit-redo", "edit-redo", isRedoAvailable(), &TextEditor::redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", "edit-cut", hasSelection(), &TextEditor::cut);
    add("&Copy", QKeySequence::Copy, "edit-copy", "edit-copy", hasSelection(), &TextEditor::copy);
    add("&Paste", QKeySequence::Paste, "edit-paste", "edit-paste", canPaste(), &TextEditor::paste);
    QAction* remove = menu->addAction(tr("Delete"));
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    remove->setObjectName(QStringLiteral("edit-delete"));
    remove->setEnabled(hasSelection());
    connect(remove, &QAction::triggered, this, [this] { removeSelection(); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "edit-select-all", "select-all", textSize() > 0, &TextEditor::selectAll);
    return menu;
}

void TextEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TextEditor::selectByMouse(QPointF point) {
    const qsizetype line = lineAtY(point.y());
    qsizetype p = point.y() < 0 && firstVisibleLine() == 0 ? 0 : positionInLine(line, point.x());
    if (mouseMode_ == MouseMode::Words) return extendByWords(p, point.x());
    if (mouseMode_ == MouseMode::Paragraphs) {
        const auto [from, to] = paragraphAt(p);
        if (p < mouseOrigin_.first)
            moveCursor(from, mouseOrigin_.second);
        else
            moveCursor(std::max(to, mouseOrigin_.second), mouseOrigin_.first);
        return;
    }
    moveCursor(p, anchor_);
}

// A selection that began with a double click grows by words, as in QPlainTextEdit: inside the word
// first clicked, that word; elsewhere it takes in the word under the pointer up to its start or its
// end, whichever the pointer is nearer, and only while the pointer is over that word on its line.
void TextEditor::extendByWords(qsizetype p, qreal x) {
    const auto [from, to] = mouseOrigin_;
    if (p >= from && p <= to) return moveCursor(to, from);
    const qsizetype start = startOfWord(p);
    if (start < 0) return;
    const qsizetype end = endOfWord(start);
    const qsizetype line = lineOf(start);
    if (end <= start || lineOf(end) != line) return;
    const qreal startX = xOf(line, start), endX = xOf(line, end);
    if (x < startX || x > endX) return;
    moveCursor(x - startX < endX - x ? start : end, p < to ? to : from);
}

void TextEditor::mousePressEvent(QMouseEvent* e) {
    if (!preedit_.isEmpty()) QGuiApplication::inputMethod()->commit();  // a click ends the composition
    const QPointF point = e->position();
    if (e->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
            if (data && data->hasText()) {
                // The primary selection goes in at the click, the caret after it, nothing selected.
                const qsizetype p = positionAt(point);
                moveCursor(p, p);
                insertFromMime(data, p, false);
            }
        }
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    goalX_ = -1;
    pressPoint_ = point.toPoint();
    lastMouse_ = point;
    const qsizetype p = positionAt(point);
    if (tripleClick_.isActive() &&
        (point.toPoint() - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        tripleClick_.stop();
        mouseMode_ = extendMode_ = MouseMode::Paragraphs;
        mouseOrigin_ = paragraphAt(p);
        moveCursor(mouseOrigin_.second, mouseOrigin_.first);
        return;
    }
    if (e->modifiers() & Qt::ShiftModifier) {
        // After a double (triple) click, Shift+click goes on by words (paragraphs).
        mouseMode_ = extendMode_;
        if (mouseMode_ == MouseMode::Chars)
            moveCursor(p, anchor_);
        else
            selectByMouse(point);
        return;
    }
    if (hasSelection() && p >= selectionStart() && p < selectionEnd()) {
        mouseMode_ = MouseMode::MaybeDrag;
        return;
    }
    mouseMode_ = extendMode_ = MouseMode::Chars;
    moveCursor(p, p);
}

void TextEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return mousePressEvent(e);
    const qsizetype p = positionAt(e->position());
    mouseOrigin_ = wordAt(p);
    // Where the click found no word (an empty line), the selection goes on by characters, as in
    // QPlainTextEdit, whose word-wise extension needs a selected word.
    mouseMode_ = extendMode_ = mouseOrigin_.first < mouseOrigin_.second ? MouseMode::Words : MouseMode::Chars;
    moveCursor(mouseOrigin_.second, mouseOrigin_.first);
    doubleClickPoint_ = e->position().toPoint();
    tripleClick_.start(QApplication::doubleClickInterval(), this);
}

void TextEditor::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    lastMouse_ = e->position();
    if (mouseMode_ == MouseMode::MaybeDrag) {
        if ((e->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
        mouseMode_ = MouseMode::None;
        auto* data = new QMimeData;
        data->setText(selectedText());
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        dragging_ = true;
        droppedInside_ = false;
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        dragging_ = false;
        if (action == Qt::MoveAction && !droppedInside_) removeSelection();
        return;
    }
    if (mouseMode_ == MouseMode::None) return;
    if (!viewport()->rect().contains(e->position().toPoint())) {
        if (!autoScroll_.isActive()) autoScroll_.start(50, this);
    } else {
        autoScroll_.stop();
    }
    selectByMouse(e->position());
}

void TextEditor::mouseReleaseEvent(QMouseEvent* e) {
    autoScroll_.stop();
    if (e->button() != Qt::LeftButton) return;
    if (mouseMode_ == MouseMode::MaybeDrag) {
        const qsizetype p = positionAt(e->position());
        extendMode_ = MouseMode::Chars;
        moveCursor(p, p);
    }
    mouseMode_ = MouseMode::None;
    offerPrimarySelection();
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

void TextEditor::insertFromMime(const QMimeData* data, qsizetype position, bool select) {
    const QString text = breaks::Normalize(data->text());
    if (text.isEmpty()) return;
    position = snapped(position);
    const qsizetype end = position + text.size();
    edit(position, 0, text, StepKind::Other, end, select ? position : end);
    ensureCursorVisible();
}

void TextEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
        dropCaret_ = positionAt(event->position());
        viewport()->update();
    } else {
        event->ignore();
    }
}

void TextEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    const qsizetype p = positionAt(event->position());
    if (dragging_ && p > selectionStart() && p < selectionEnd()) {
        event->ignore();  // no drop into the text being dragged
    } else {
        event->acceptProposedAction();
    }
    if (p != dropCaret_) {
        dropCaret_ = p;
        viewport()->update();
    }
    const int edge = lineHeight_;
    QScrollBar* bar = verticalScrollBar();
    if (event->position().y() < edge)
        bar->setValue(bar->value() - 1);
    else if (event->position().y() > viewport()->height() - edge)
        bar->setValue(bar->value() + 1);
}

void TextEditor::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_ = -1;
    viewport()->update();
}

void TextEditor::dropEvent(QDropEvent* event) {
    dropCaret_ = -1;
    viewport()->update();
    if (!event->mimeData()->hasText()) return event->ignore();
    const qsizetype p = snapped(positionAt(event->position()));
    if (dragging_ && event->source() == this &&
        (event->dropAction() == Qt::MoveAction || event->proposedAction() == Qt::MoveAction)) {
        // A move within the area: one replacement of the span from the dragged text to the drop point.
        const qsizetype from = selectionStart(), to = selectionEnd();
        if (p >= from && p <= to) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        droppedInside_ = true;
        const QString moved = document_.units().mid(from, to - from);
        if (p < from) {
            const QString span = moved + document_.units().mid(p, from - p);
            edit(p, to - p, span, StepKind::Other, p + moved.size(), p);
        } else {
            const QString span = document_.units().mid(to, p - to) + moved;
            edit(from, p - from, span, StepKind::Other, p, p - moved.size());
        }
        ensureCursorVisible();
        return;
    }
    event->acceptProposedAction();
    insertFromMime(event->mimeData(), p);
}

// ---------------------------------------------------------------------------------------------
// Input method

// As Qt's own editors take it: a commit or a changed composition first removes the selection; the
// commit then replaces the range the event names relative to the caret; a Selection attribute
// selects in the text the input method was shown (ImSurroundingText); the composition shows at the
// caret with its own caret (Cursor) and formats (TextFormat).
void TextEditor::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = breaks::Normalize(e->commitString());
    const bool gettingInput = !commit.isEmpty() || e->preeditString() != preedit_ || e->replacementLength() > 0;
    if (!gettingInput && e->attributes().isEmpty()) {
        e->ignore();
        return;
    }
    const qsizetype shownFrom = surroundingWindow().first;
    if (!commit.isEmpty() || e->replacementLength() > 0) {
        // One step: the selection [s, t) removed, then [a, b) of what remains replaced by the commit.
        const qsizetype s = selectionStart(), t = selectionEnd(), removed = t - s;
        // An end of the range outside the text stays where it was, as a QTextCursor does.
        const qsizetype size = textSize() - removed;
        qsizetype a = s + e->replacementStart(), b = 0;
        if (a < 0 || a > size) a = s;
        b = a + e->replacementLength();
        if (b < 0 || b > size) b = a;
        if (b < a) std::swap(a, b);
        const auto original = [&](qsizetype p) { return p <= s ? p : p + removed; };
        const qsizetype from = std::min(original(a), s), to = std::max(original(b), t);
        QString span = document_.units().mid(from, to - from);
        span.remove(s - from, removed);
        span.replace(a - from, b - a, commit);
        const qsizetype caret = s < a ? s : s >= b ? s - (b - a) + commit.size() : a + commit.size();
        if (to > from || !span.isEmpty()) {
            edit(from, to - from, span, StepKind::Other, caret, caret);
        }
    } else if (gettingInput && hasSelection()) {
        removeSelection();
    }
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type != QInputMethodEvent::Selection) continue;
        const qsizetype from = std::clamp<qsizetype>(shownFrom + a.start, 0, textSize());
        const qsizetype to = std::clamp<qsizetype>(from + a.length, 0, textSize());
        moveCursor(to, from);
    }
    preedit_ = e->preeditString();
    preeditCursor_ = int(preedit_.size());
    preeditCaretShown_ = true;
    preeditFormats_.clear();
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = std::clamp(a.start, 0, int(preedit_.size()));
            preeditCaretShown_ = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            const int from = std::clamp(a.start, 0, int(preedit_.size()));
            const int to = std::clamp(a.start + a.length, from, int(preedit_.size()));
            if (!format.isValid() || to == from) continue;
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format = format;
            preeditFormats_.append(range);
        }
    }
    relayoutPreedit();
    ensureCursorVisible();
    restartBlink();  // the caret shows at once, as after a typed key
    updateMicroFocus();
    e->accept();
}

std::pair<qsizetype, qsizetype> TextEditor::surroundingWindow() const {
    const qsizetype from = snapped(std::max<qsizetype>(0, cursor_ - kSurroundingText));
    const qsizetype to = snapped(std::min<qsizetype>(textSize(), cursor_ + kSurroundingText));
    return {from, to};
}

QVariant TextEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees a window of the text around the caret, not the whole of it.
    const auto window = [this] { return surroundingWindow(); };
    switch (query) {
    case Qt::ImEnabled: return true;
    // Rectangles in the widget's coordinates, where the input method looks for them.
    case Qt::ImCursorRectangle: return cursorRect(cursor_).translated(viewport()->pos()).toRect();
    case Qt::ImAnchorRectangle: return cursorRect(anchor_).translated(viewport()->pos()).toRect();
    case Qt::ImInputItemClipRectangle: return viewport()->geometry();
    case Qt::ImFont: return font_;
    case Qt::ImHints: return int(inputMethodHints());
    case Qt::ImMaximumTextLength: return QVariant();  // no limit
    case Qt::ImAbsolutePosition: return qlonglong(cursor_);
    case Qt::ImSurroundingText: {
        const auto [from, to] = window();
        return document_.units().mid(from, to - from);
    }
    case Qt::ImCursorPosition: return int(cursor_ - window().first);
    case Qt::ImAnchorPosition: {
        const auto [from, to] = window();
        return int(std::clamp(anchor_, from, to) - from);
    }
    case Qt::ImCurrentSelection: {
        const auto [from, to] = window();
        const qsizetype a = std::clamp(selectionStart(), from, to), b = std::clamp(selectionEnd(), from, to);
        return document_.units().mid(a, b - a);
    }
    case Qt::ImTextBeforeCursor: {
        const qsizetype from = window().first;
        return document_.units().mid(from, cursor_ - from);
    }
    case Qt::ImTextAfterCursor: {
        const qsizetype to = window().second;
        return document_.units().mid(cursor_, to - cursor_);
    }
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}
