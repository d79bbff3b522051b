// TextEditor's core: the content and its one road of change, the undo history's steps, the caret
// and the selection. Its view (text_editor_view.cpp), its wrap scheduling (text_editor_wrap.cpp)
// and its control (text_editor_input.cpp) are units of their own.
#include "editor/text_editor.h"

#include "editor/text_editor_accessible.h"
#include "text/line_breaks.h"

#include <QAccessible>
#include <QApplication>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

TextEditor::TextEditor(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setSingleStep(1);
    lineWidth_ = qint64(std::max(1, viewport()->width() - 2 * kMargin)) * 64;  // until the first resize
    breaker_.setWidth(lineWidth_);
    refreshFont();
    static const bool accessible = [] {
        QAccessible::installFactory(&TextEditorAccessible::Create);
        return true;
    }();
    (void)accessible;
}

TextEditor::~TextEditor() = default;

// ---------------------------------------------------------------------------------------------
// Content

const QString& TextEditor::text() { return document_.text(); }

void TextEditor::setPlainText(const QString& text) {
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    if (!preedit_.isEmpty()) {
        preedit_.clear();
        relayoutPreedit();
        QGuiApplication::inputMethod()->reset();
    }
    const QString old = QAccessible::isActive() ? document_.text() : QString();  // shared, for assistive technology
    document_.reset(breaks::Normalize(text));
    layouts_.clear();
    verticalScrollBar()->setValue(0);
    wrapAll();
    viewport()->update();
    paintedSelection_ = {0, 0};
    TextEditorAccessible::notifyTextChanged(this, 0, old, document_.text());
    editTouchedCaret_ = true;
    const qsizetype removed = old.isNull() ? document_.removedText().size() : old.size();
    emit contentsChange(0, removed, textSize());
    moveCursor(0, 0, true);
    emit changed(Change{0, removed, textSize(), document_.removedText(), document_.revision(), false});
    setUndoRedoState(undoWas, redoWas);
}

void TextEditor::clear() { setPlainText(QString()); }

void TextEditor::replaceRange(qsizetype from, qsizetype length, QString text, qint64 group) {
    from = std::clamp<qsizetype>(from, 0, textSize());
    length = std::clamp<qsizetype>(length, 0, textSize() - from);
    QString inserted = breaks::Normalize(std::move(text));  // handed on, so that the text holds it alone
    if (length == 0 && inserted.isEmpty()) return;
    const qsizetype end = from + length, delta = inserted.size() - length;
    const auto map = [&](qsizetype p) { return p < from ? p : p >= end ? p + delta : from + inserted.size(); };
    const qsizetype cursor = map(cursor_), anchor = map(anchor_);
    const QScopedValueRollback quiet(quietCaret_, !hasFocus());
    edit(from, length, std::move(inserted), StepKind::Program, cursor, anchor, group);
}

void TextEditor::replaceRange(qsizetype from, qsizetype length, QString text, qint64 group, qsizetype cursor,
                              qsizetype anchor) {
    from = std::clamp<qsizetype>(from, 0, textSize());
    length = std::clamp<qsizetype>(length, 0, textSize() - from);
    QString inserted = breaks::Normalize(std::move(text));
    if (length == 0 && inserted.isEmpty()) return;
    const qsizetype size = textSize() - length + inserted.size();
    const QScopedValueRollback quiet(quietCaret_, !hasFocus());
    edit(from, length, std::move(inserted), StepKind::Program, std::clamp<qsizetype>(cursor, 0, size),
         std::clamp<qsizetype>(anchor, 0, size), group);
}

// The one place the content changes: `make` changes the document's text, [position, position +
// removed) becoming `inserted`; then the line starts, laid-out lines and scroll position follow.
void TextEditor::applyChange(qsizetype position, qsizetype removed, const QString& inserted, qsizetype newCursor,
                             qsizetype newAnchor, const std::function<void()>& make, bool program) {
    // `inserted` may go into the document's text as it is (make()): only its size is read after.
    const qsizetype added = inserted.size();
    // A change this large takes a while to lay out and to convert (a paste of a million characters,
    // about half a second): the mouse pointer says so meanwhile.
    const bool busy = removed + added >= kBusyUnits;
    if (busy) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const auto done = qScopeGuard([busy] {
        if (busy) QGuiApplication::restoreOverrideCursor();
    });
    QScrollBar* bar = verticalScrollBar();
    const qsizetype first = std::min<qsizetype>(bar->value(), lineCount() - 1);
    const qsizetype firstStart = starts()[first];
    const ShownLines shown = shownLines();  // what the paint compares the new lines with
    settlePendingBefore(position);
    const QString old =
        QAccessible::isActive() ? document_.units().mid(position, removed) : QString();  // the change only
    const QString now = QAccessible::isActive() ? inserted : QString();                  // shared
    make();
    // The window's marks follow the text they lie on.
    decorations_.edited(position, removed, added);
    const auto shifted = [&, delta = added - removed](qsizetype p) {
        return p <= position ? p : p >= position + removed ? p + delta : position + added;
    };
    paintedSelection_ = {shifted(paintedSelection_.first), shifted(paintedSelection_.second)};
    shiftLayoutCache(position, removed, added);
    rewrapAfterEdit(position, removed, added);
    glyphs_.changed(position, removed, added);
    if (glyphs_.pending()) warmLater_.start(kIdleWrapDelayMs, this);
    // Told once the lines are right, so that assistive technology may ask about them at once.
    TextEditorAccessible::notifyTextChanged(this, position, old, now);
    editTouchedCaret_ = cursor_ > position && cursor_ <= position + removed;
    emit contentsChange(position, removed, added);
    updateScrollRange();
    // Keep the first visible line on the same content; an edit wholly above it moves it by the lines
    // the edit added or removed.
    if (position < firstStart && position + removed <= firstStart) {
        const QScopedValueRollback keeping(keepingView_, true);
        bar->setValue(int(lineOf(firstStart + added - removed)));
    }
    updateEdited(shown, position, removed, added);
    moveCursor(newCursor, newAnchor, true);
    emit changed(Change{position, removed, added, document_.removedText(), document_.revision(), program});
}

void TextEditor::edit(qsizetype position, qsizetype removed, QString inserted, StepKind kind, qsizetype newCursor,
                      qsizetype newAnchor, qint64 group) {
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    TextDocument::Step step;
    step.position = position;
    step.cursorBefore = cursor_;
    step.anchorBefore = anchor_;
    step.cursorAfter = newCursor;
    step.anchorAfter = newAnchor;
    step.kind = kind;
    step.group = group;
    // The history is complete before anyone hears of the change.
    applyChange(
        position, removed, inserted, newCursor, newAnchor,
        [&] { document_.change(std::move(step), removed, std::move(inserted)); }, kind == StepKind::Program);
    setUndoRedoState(undoWas, redoWas);
}

void TextEditor::setUndoRedoState(bool undoWas, bool redoWas) {
    if (undoWas != isUndoAvailable()) emit undoAvailable(isUndoAvailable());
    if (redoWas != isRedoAvailable()) emit redoAvailable(isRedoAvailable());
}

bool TextEditor::isUndoAvailable() const { return document_.canUndo(); }
bool TextEditor::isRedoAvailable() const { return document_.canRedo(); }

void TextEditor::undo() {
    if (!document_.canUndo()) return;
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    const TextDocument::Change change = document_.undoChange();
    applyChange(change.position, change.removed, change.inserted, change.cursor, change.anchor,
                [&] { document_.undo(); });
    setUndoRedoState(undoWas, redoWas);
    ensureCursorVisible();
}

void TextEditor::redo() {
    if (!document_.canRedo()) return;
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    const TextDocument::Change change = document_.redoChange();
    applyChange(change.position, change.removed, change.inserted, change.cursor, change.anchor,
                [&] { document_.redo(); });
    setUndoRedoState(undoWas, redoWas);
    ensureCursorVisible();
}

void TextEditor::insertTyped(const QString& text, StepKind kind) {
    const qsizetype from = selectionStart(), length = selectionEnd() - from;
    const qsizetype caret = from + text.size();
    edit(from, length, text, kind, caret, caret);
    ensureCursorVisible();
}

void TextEditor::removeSelection(StepKind kind) {
    if (!hasSelection()) return;
    const qsizetype from = selectionStart();
    edit(from, selectionEnd() - from, QString(), kind, from, from);
    ensureCursorVisible();
}

void TextEditor::deleteBackward(bool word) {
    if (hasSelection()) return removeSelection();
    if (cursor_ == 0) return;
    // A word deletion stops at the line's start; at the start it takes the line break alone.
    // Backspace takes one code point, so a mark comes off its base alone, as in Qt's editors.
    qsizetype from = previousChar(cursor_);
    if (word && unit(cursor_ - 1) != u'\n') from = previousWord(cursor_);  // never before the line's start
    edit(from, cursor_ - from, QString(), word ? StepKind::Other : StepKind::Backspace, from, from);
    ensureCursorVisible();
}

void TextEditor::deleteForward(bool word) {
    if (hasSelection()) return removeSelection();
    if (cursor_ >= textSize()) return;
    // Delete takes a whole grapheme cluster; a word deletion stops at the line's end, where it takes
    // the line break alone.
    qsizetype to = nextCluster(cursor_);
    if (word && unit(cursor_) != u'\n') to = nextWord(cursor_);  // never past the line's end
    edit(cursor_, to - cursor_, QString(), word ? StepKind::Other : StepKind::Delete, cursor_, cursor_);
    ensureCursorVisible();
}

// ---------------------------------------------------------------------------------------------
// Caret and selection

qsizetype TextEditor::cursorPosition() const { return cursor_; }
qsizetype TextEditor::anchor() const { return anchor_; }
bool TextEditor::hasSelection() const { return cursor_ != anchor_; }
qsizetype TextEditor::selectionStart() const { return std::min(cursor_, anchor_); }
qsizetype TextEditor::selectionEnd() const { return std::max(cursor_, anchor_); }
QString TextEditor::selectedText() const {
    return document_.units().mid(selectionStart(), selectionEnd() - selectionStart());
}
QString TextEditor::preeditText() const { return preedit_; }

void TextEditor::setCursorPosition(qsizetype position, bool keepAnchor) {
    goalX_ = -1;
    position = snapped(position);
    moveCursor(position, keepAnchor ? anchor_ : position);
}

// Sets the caret and the anchor and tells about it; after a change of the content, textChanged goes
// first, with the caret already in its new place.
void TextEditor::moveCursor(qsizetype position, qsizetype anchor, bool contentChanged) {
    position = snapped(position);
    anchor = snapped(anchor);
    const qsizetype oldStart = selectionStart(), oldEnd = selectionEnd();
    const bool hadSelection = hasSelection(), moved = position != cursor_;
    if (!verticalMove_ && (moved || contentChanged || anchor != anchor_)) goalX_ = -1;
    if (!paging_ && (moved || contentChanged)) pageY_ = -1;
    // Where the caret was drawn; the new place repaints once it is there (restartBlink).
    if ((moved || contentChanged || anchor != anchor_) && !caretRect_.isEmpty()) viewport()->update(caretRect_);
    cursor_ = position;
    anchor_ = anchor;
    if (preeditLayout_ && (moved || contentChanged)) relayoutPreedit();
    const bool selectionMoved =
        (hadSelection || hasSelection()) && (oldStart != selectionStart() || oldEnd != selectionEnd());
    const std::pair<qsizetype, qsizetype> selection{selectionStart(), selectionEnd()};
    updateDifference(paintedSelection_, selection);
    paintedSelection_ = selection;
    restartBlink();
    updateMicroFocus();
    // As QPlainTextEdit: the caret when it moved or an edit went over it, then the selection.
    if (!quietCaret_ && (moved || (contentChanged && editTouchedCaret_))) TextEditorAccessible::notifyCaretMoved(this);
    if (!quietCaret_ && selectionMoved) TextEditorAccessible::notifySelectionChanged(this);
    editTouchedCaret_ = false;
    if (contentChanged) emit textChanged();
    if (moved) emit cursorPositionChanged();
    if (selectionMoved) emit selectionChanged();
    if (hadSelection != hasSelection()) emit copyAvailable(hasSelection());
}

qsizetype TextEditor::caretLine() const { return lineOf(cursor_); }

qsizetype TextEditor::verticalMove(qsizetype lines) {
    exactLines(caretLine() - std::abs(lines) - 1, caretLine() + std::abs(lines) + 1);
    const qsizetype line = caretLine();
    if (goalX_ < 0) goalX_ = xOf(line, cursor_);
    const qsizetype target = line + lines;
    if (target < 0) return 0;
    if (target >= lineCount()) return textSize();
    return positionInLine(target, goalX_);
}

// PageUp and PageDown as QPlainTextEdit pages: the view scrolls so that the first line not wholly in
// view (below for PageDown, a page above for PageUp) comes to the top, and the caret keeps its
// height in the view, going line by line until it reaches it. The count of lines follows
// QPlainTextEdit's geometry, where the top margin shows only at the top of the text; at the last
// (first) line, the caret goes to the text's end (start), as Down (Up) does there.
qsizetype TextEditor::pageMove(bool down) {
    QScrollBar* bar = verticalScrollBar();
    const qreal height = viewport()->height();
    const auto top = [this](qsizetype line, qsizetype value) {
        return (value == 0 ? kMargin : 0) + qreal(line - value) * lineHeight_;
    };
    ensureCursorVisible();
    const qsizetype value = bar->value(), caret = caretLine(), last = lineCount() - 1;
    // Pages in a row keep the height the caret had before the first.
    if (pageY_ < 0) pageY_ = top(caret, value);
    qreal caretY = pageY_;
    if (down) {
        qsizetype first = value;
        while (first <= last && top(first, value) + lineHeight_ <= height) ++first;
        if (first > last)
            caretY = height;  // the last line shows whole: the caret goes to it
        else
            bar->setValue(int(first));
        if (caret == last) return textSize();
        qsizetype line = caret;
        do ++line;
        while (line < last && top(line, bar->value()) < caretY);
        return verticalMove(line - caret);
    }
    if (value == 0) caretY = 0;  // at the top already: the caret goes to the first line
    bar->setValue(int(std::max<qsizetype>(0, value - qsizetype(std::floor(height / lineHeight_)))));
    if (caret == 0) return 0;
    qsizetype line = caret;
    do --line;
    while (line > 0 && top(line, bar->value()) > caretY);
    return verticalMove(line - caret);
}

void TextEditor::ensurePositionVisible(qsizetype position) {
    exactAround(position);
    qsizetype line = rowOf(position == cursor_ ? caretLine() : lineOf(std::clamp<qsizetype>(position, 0, textSize())));
    if (position == cursor_ && preeditLayout_) {
        const QTextLine l = preeditLayout_->lineForTextPosition(preeditCaret());
        if (l.isValid()) line += l.lineNumber();
    }
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(int(line));
    else if (line >= bar->value() + pageLines())
        bar->setValue(int(line - pageLines() + 1));
}

void TextEditor::ensureCursorVisible() { ensurePositionVisible(cursor_); }

void TextEditor::setHighlight(qsizetype from, qsizetype length) { setRange(kHighlight, from, length); }

void TextEditor::setMark(qsizetype from, qsizetype length) { setRange(kMark, from, length); }

void TextEditor::setRange(std::size_t index, qsizetype from, qsizetype length) {
    const Decorations::Range before = decorations_.at(index);
    if (!decorations_.set(index, std::clamp<qsizetype>(from, 0, textSize()), length)) return;
    const Decorations::Range& after = decorations_.at(index);
    // A background repaints where it changed; a wave, whose path runs over its whole length, all its rows.
    const std::pair<qsizetype, qsizetype> a{before.from, before.from + before.length},
        b{after.from, after.from + after.length};
    if (after.style == Decorations::Style::Background) return updateDifference(a, b);
    if (a.first < a.second) updatePositions(a.first, a.second);
    if (b.first < b.second) updatePositions(b.first, b.second);
}

void TextEditor::revealRange(qsizetype from, qsizetype to) {
    from = std::clamp<qsizetype>(from, 0, textSize());
    to = std::clamp<qsizetype>(to, from, textSize());
    exactAround(from);
    QScrollBar* bar = verticalScrollBar();
    const qsizetype first = rowOf(lineOf(from)), last = rowOf(lineOf(to > from ? to - 1 : to));
    if (first >= bar->value() && last < bar->value() + pageLines()) return;
    // Into view with a little context above it.
    bar->setValue(int(std::max<qsizetype>(0, first - pageLines() / 3)));
}

void TextEditor::selectAll() {
    moveCursor(textSize(), 0);
    offerPrimarySelection();
}

void TextEditor::setCodeList(std::optional<LineBreaker::CodeList> list) {
    if (list && !LineBreaker::usable(*list)) list.reset();
    if (list == breaker_.codeList()) return;
    const qsizetype first = starts()[firstVisibleLine()];
    breaker_.setCodeList(std::move(list));
    layouts_.clear();
    if (textSize() < breaker_.lazyUnits()) {
        wrapAll();
        verticalScrollBar()->setValue(int(rowOf(lineOf(first))));
        exactView();
    } else {
        // A long list (a setting changed, whose codes are rewritten next): its lines as they were,
        // made exact by the paint where they show and by the idle wrap elsewhere.
        breaker_.unsettle();
        wrapLater_.start(kIdleWrapDelayMs, this);
        updateScrollRange();
    }
    viewport()->update();
}
