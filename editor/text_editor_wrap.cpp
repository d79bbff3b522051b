// TextEditor's wrap scheduling, the one home of it: the whole wrap, the rewrap after an edit, the
// idle slices that finish a paragraph, and the lines made exact before a view shows them.
#include "editor/text_editor.h"

#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// Wraps the whole text anew: a long one only through the view's lines at once, the rest in idle time.
void TextEditor::wrapAll() {
    breaker_.wrap(document_.reads(), firstVisibleLine() + 3 * pageLines() + kExactLines);
    if (breaker_.pending())
        wrapLater_.start(kIdleWrapDelayMs, this);
    else
        wrapLater_.stop();
    updateScrollRange();
}

// Recomputes line starts after [position, position + removed) became `inserted` units, from the line
// before the edit until they fall back in step with the old ones, or, in a long paragraph whose lines
// never do (a code list), through the edit's lines and a few pages more: the rest is finished in idle
// time, so that a key costs the same anywhere in any text. Most of a paste's lines wait too, with
// provisional starts (LineBreaker::rewrap), until they are about to show.
//
// The view's own lines are left to the paint (paintEvent), for the view usually goes to the edit
// first: the caret does, and so does the other area when the mirror writes into it. Wrapping from an
// edit at the start of a code list of 61.5M units through a view left at its end cost the first key
// there 150 ms.
void TextEditor::rewrapAfterEdit(qsizetype position, qsizetype removed, qsizetype inserted) {
    const qsizetype page = pageLines(), line = lineOf(position);
    // A paste wraps only what shows now: the view may well go to its end next.
    const qsizetype through = inserted >= breaker_.lazyUnits() ? line + page + 1 : line + 3 * page + kExactLines;
    breaker_.rewrap(document_.reads(), position, removed, inserted, through);
    if (breaker_.pending()) wrapLater_.start(kIdleWrapDelayMs, this);
}

// One slice of the idle wrap: a few milliseconds of lines made exact, then the event loop again. Lines
// that change above the view move it by as many lines, so that it goes on showing the same text.
void TextEditor::finishWrapSlice() {
    QElapsedTimer spent;
    spent.start();
    const qsizetype firstStart = starts()[firstVisibleLine()];
    qsizetype changed = -1;
    constexpr qint64 kSliceNs = qint64(kIdleWrapSliceMs) * 1000000;
    for (qint64 before = 0; breaker_.pending() && before < kSliceNs;) {
        const qsizetype from = breaker_.finish(document_.reads(), idleWrapLines_);
        if (from >= 0 && (changed < 0 || from < changed)) changed = from;
        // A look at the clock about four times a slice.
        const qint64 now = spent.nsecsElapsed(), took = now - before;
        before = now;
        if (took > kSliceNs / 2)
            idleWrapLines_ = std::max<qsizetype>(kIdleWrapLines / 16, idleWrapLines_ / 4);
        else if (took < kSliceNs / 8)
            idleWrapLines_ = std::min(kIdleWrapLines, 2 * idleWrapLines_);
    }
    if (breaker_.pending())
        wrapLater_.start(0, this);
    else
        wrapLater_.stop();
    if (changed >= 0) linesChanged(changed, firstStart);
}

// Lines an earlier edit left to finish, well before an edit to come: as many as an idle slice
// finishes at a time, first. Where they meet the kept lines soon (typed and taken back, or the
// line's words as wide as before), the pending stretch ends there, and the far edit's lines start
// from exact ones; else the far edit would leave the lines from the earlier one to its own pending,
// and the first view there waited for all of them to be wrapped (12 ms of a first key in the
// middle of 10M characters in one paragraph, after keys at its start).
void TextEditor::settlePendingBefore(qsizetype position) {
    if (!breaker_.pending() || breaker_.pendingFrom() >= lineCount()) return;
    if (position <= starts()[breaker_.pendingFrom()] + breaker_.lazyUnits()) return;
    const qsizetype firstStart = starts()[firstVisibleLine()];
    const qsizetype changed = breaker_.finish(document_.reads(), kIdleWrapLines);
    if (!breaker_.pending()) wrapLater_.stop();
    if (changed >= 0) linesChanged(changed, firstStart);
}

void TextEditor::warmGlyphsSlice() {
    glyphs_.slice(document_.units(), font_, qint64(kWarmSliceMs) * 1000000);
    if (glyphs_.pending())
        warmLater_.start(0, this);
    else
        warmLater_.stop();
}

// After the lines from `changed` on were redone: the scroll range, the composition's line and, where
// lines above it changed, the view, kept on the line that holds `firstStart`.
void TextEditor::linesChanged(qsizetype changed, qsizetype firstStart) {
    if (preeditLayout_) preeditLine_ = caretLine();
    updateScrollRange();
    if (changed <= lineOf(firstStart)) {
        QScrollBar* bar = verticalScrollBar();
        const int value = int(rowOf(lineOf(firstStart)));
        if (value != bar->value()) {
            holdView(value);
            return;  // scrollContentsBy() repaints
        }
    }
    if (changed <= firstVisibleLine() + pageLines() + 1) relined(changed);
}

// The lines from..to exact now, for what is about to be shown or walked over.
void TextEditor::exactLines(qsizetype from, qsizetype to) {
    if (breaker_.exact(from, to)) return;
    const qsizetype firstStart = starts()[firstVisibleLine()];
    const qsizetype changed = breaker_.makeExact(document_.reads(), from, to);
    if (!breaker_.pending()) wrapLater_.stop();
    if (changed >= 0) linesChanged(changed, firstStart);
}

// The lines around a position exact, a page above its line and two below, before the view goes there.
void TextEditor::exactAround(qsizetype position) {
    const qsizetype line = lineOf(std::clamp<qsizetype>(position, 0, textSize()));
    exactLines(line - pageLines(), line + 2 * pageLines() + kExactLines);
}

// The view's lines, a page above them and two below exact.
void TextEditor::exactView() {
    const qsizetype first = firstVisibleLine(), page = pageLines();
    exactLines(first - page, first + 3 * page + kExactLines);
}
