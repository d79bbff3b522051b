#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include "editor/decorations.h"
#include "editor/glyph_warm.h"
#include "editor/layout_cache.h"
#include "editor/line_breaker.h"
#include "text/document.h"
#include "editor/text_navigation.h"

#include <functional>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class QMenu;
class QPainter;
class QMimeData;

// Plain text editor on QAbstractScrollArea for very long texts, both areas of the window: word wrap in
// linear time, only the visible lines laid out and painted.
//
// Why not QPlainTextEdit: it lays out a whole paragraph on every change (a key in a one-paragraph text
// of 100k characters cost 23-47 ms there, 199-739 ms at 1M; here 1.6 ms and 1.5 ms of CPU with both
// areas converting, `bench/keystroke --type 100000 0 text` and `--type 1000000 0 text`, January 2027),
// and its word wrap is quadratic on a run with no break opportunity (600k characters laid out in 12 s).
//
// The content is a TextDocument (text/document.h), '\n' between paragraphs, kept with a gap at its
// last edit and read in parts. Each paragraph wraps at the viewport's
// width less a 4 px margin on each side, at the points QTextLayout with WrapAtWordBoundaryOrAnywhere
// chooses in the widget's font with kerning off (LineBreaker); each visual line is laid out alone, in
// its paragraph's direction. After an edit the line starts are recomputed from the line before it
// until they fall back in step with the old ones. The view is this class; where the caret goes
// without a widget is in text_navigation.h, the laid-out lines in layout_cache.h.
//
// Keys, mouse, clipboard and input method behave as in QPlainTextEdit: Left, Right and Delete go by
// grapheme cluster, Backspace by code point; Left and Right (and with Ctrl, by Qt's words, inside a
// paragraph) go the way the caret's paragraph is drawn; End on a line that wraps after white space
// stops before it, and a line broken inside a word gives the caret no affinity to the upper line;
// PageUp and PageDown move the caret by as many lines as the stock editor; a double click selects
// QTextCursor::WordUnderCursor's word and a Shift+click or drag after it grows by words; word
// deletions stop at a line's start or end; typed format characters insert; an input method's
// composition wraps at the caret and its commit replaces as the stock edit's does. A composition
// shows as extra rows of the caret's line, so while it shows the scroll bar counts those rows too.
// Differences kept on purpose:
// - Up on the first line goes to the start of the text, Down on the last to its end; PageUp and
//   PageDown there do the same.
// - Undo and redo put back the caret and selection of the step, not only the text.
// - Grapheme clusters are Unicode 15's extended clusters from ICU, where Qt 6.4's finder splits some
//   (an emoji after Devanagari or Thai, a regional indicator before a spacing mark); a boundary is
//   never inside a surrogate pair, and a cluster longer than 64 units is cut into pieces of that size.
// - A right-to-left paragraph is aligned right (QPlainTextEdit leaves every paragraph at the left),
//   so that it reads as right-to-left text does; x maps to positions as QTextLine maps it in that
//   alignment, so a click or a vertical move finds what is drawn there, not where the stock editor
//   would have drawn it.
// - A click right of a wrapped line's text, or Up or Down landing there, puts the caret before the
//   line's last cluster; the stock editor goes back one UTF-16 unit, into a pair or cluster if the
//   line ends in one.
// - The 4 px top margin stays when the view scrolls (the stock editor's scrolls away with the first
//   line); PageUp and PageDown count lines with the stock editor's geometry, so the caret lands on
//   the same line.
// - A middle click pastes when pressed, not when released.
// - The caret never stops inside a grapheme cluster, whatever made it: Left after an emoji
//   modifier typed alone at a line's start (it joins nothing there) goes to the line's start, where
//   the stock editor stops between the modifier's two UTF-16 units; a click or a vertical move
//   lands on a cluster's edge too.
// - Assistive technology hears of every caret move, Select All's too, and finds words, lines and
//   paragraphs within a stretch of the text around the offset: text_editor_accessible.h lists how
//   its interface differs from QPlainTextEdit's.
class TextEditor : public QAbstractScrollArea {
    Q_OBJECT
    // The colour of the mark under a token that does not read; the skin sets it.
    Q_PROPERTY(QColor markColor READ markColor WRITE setMarkColor)
public:
    // Changes of at least this many units show a busy pointer while they are laid out and heard of.
    static constexpr qsizetype kBusyUnits = 200000;

    explicit TextEditor(QWidget* parent = nullptr);
    ~TextEditor() override;

    // The whole content as one string, line breaks as '\n': it closes the text's gap at the end.
    const QString& text();
    // The content in parts, for readers of what lies near an edit (gap_text.h): the reads that never
    // move memory, and those that move the text's gap to give a range as one view.
    const TextReads& units() const { return document_.units(); }
    TextReads& reads() { return document_.reads(); }
    void setPlainText(const QString& text);  // replaces all, clears undo, caret to 0, scroll to top
    // Replaces [from, from + length) with `text` as one undo step of its own, never merged with typing.
    // A replacement of a `group` (nonzero) joins the previous step instead, if that step was made by
    // replaceRange in the same group and nothing came after it: one group of the program's rewrites
    // undoes at once (the document's merge rule, text/document.h).
    // Positions before `from` stay; positions at or after from + length shift by the change in size;
    // positions inside the replaced range go to from + text.size(). The view keeps showing the same
    // content (scroll position kept; if the change lies wholly above the first visible line, the scroll
    // position shifts by the number of visual lines added or removed above it).
    void replaceRange(qsizetype from, qsizetype length, QString text, qint64 group = 0);
    // The same, the caret and the anchor then at `cursor` and `anchor` (positions in the new text).
    // In an editor without focus, assistive technology hears of the text's change only, not of the
    // caret or selection a replacement moves: a screen reader reads the control that has the focus.
    void replaceRange(qsizetype from, qsizetype length, QString text, qint64 group, qsizetype cursor, qsizetype anchor);

    qsizetype cursorPosition() const;
    qsizetype anchor() const;
    void setCursorPosition(qsizetype position, bool keepAnchor = false);  // snaps off a pair's middle
    bool hasSelection() const;
    QString selectedText() const;  // '\n' for breaks, never U+2029
    bool isUndoAvailable() const;
    bool isRedoAvailable() const;
    // Steps in the undo and redo history. Typing that merges into the last step leaves them as they are.
    qsizetype undoSteps() const { return document_.undoSteps(); }
    qsizetype redoSteps() const { return document_.redoSteps(); }
    // The last change's id: one run of merged typing keeps it, every undo and redo has a new one.
    qint64 revision() const { return document_.revision(); }
    // What the last change removed, while its signals go out.
    const QString& removedText() const { return document_.removedText(); }
    // One change of the content, as changed() tells it.
    struct Change {
        qsizetype from = 0, removed = 0, added = 0;  // [from, from + removed) became `added` units
        QString removedText;                         // the units that went, as they were
        qint64 revision = 0;                         // the change's id (revision() after it)
        bool program = false;                        // made by replaceRange: the owner's own rewrite
    };

    // Layout facts (viewport coordinates), for tests, the window and the accessible interface.
    qsizetype lineCount() const;                  // visual lines
    qsizetype lineStart(qsizetype line) const;    // first unit of a visual line
    qsizetype lineOf(qsizetype position) const;   // the visual line holding a position
    QRectF cursorRect(qsizetype position) const;  // caret rectangle at a position
    qsizetype positionAt(QPointF point) const;    // nearest caret position to a viewport point
    void ensurePositionVisible(qsizetype position);
    QMenu* createStandardContextMenu();
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Extras beyond the editor's basic interface.
    void insertPlainText(const QString& text);  // at the caret over the selection, as a paste: one step
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    int lineHeight() const;              // pixels between the tops of two visual lines
    qsizetype firstVisibleLine() const;  // the line at the top (the scroll bar's value without a composition)
    // Whether some lines away from the view still wait to be wrapped in idle time (their starts and
    // the scroll range are estimates until then).
    bool wrapPending() const { return breaker_.pending(); }
    QFont layoutFont() const;  // the widget's font with kerning off, as laid out
    // Where the lines of a code list break (LineBreaker::CodeList: before each code, and inside one
    // only where it is wider than the line); unset (the default), or a list LineBreaker::usable()
    // refuses, QTextLayout's points. The view keeps its first line's text in view.
    void setCodeList(std::optional<LineBreaker::CodeList> list);
    const std::optional<LineBreaker::CodeList>& codeList() const { return breaker_.codeList(); }
    QString preeditText() const;  // the input method's composition, not in text()

    // Marks the window draws over the text: a soft background over codes that
    // belong to the other area's caret or selection, and a red wavy underline
    // under a token that does not read. An empty range clears either. Both
    // follow edits until they are set again.
    void setHighlight(qsizetype from, qsizetype length);
    void setMark(qsizetype from, qsizetype length);
    std::pair<qsizetype, qsizetype> highlight() const { return range(kHighlight); }  // from, length
    std::pair<qsizetype, qsizetype> mark() const { return range(kMark); }
    QColor markColor() const { return markColor_; }
    void setMarkColor(const QColor& color);
    // Scrolls so that [from, to) shows, only if some of it is out of view;
    // the caret and selection stay.
    void revealRange(qsizetype from, qsizetype to);

public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    void clear();

signals:
    // After every change of the content (the program's included), once the text and the undo history
    // are final, in this order: contentsChange, textChanged, the caret's and selection's signals, then
    // undoAvailable and redoAvailable where they changed.
    // [from, from + removed) became `added` units (removedText() holds what went).
    void contentsChange(qsizetype from, qsizetype removed, qsizetype added);
    void textChanged();
    // The whole change at once, after the caret's and selection's signals (before undoAvailable and
    // redoAvailable): what a listener that follows the content needs, in one call.
    void changed(const TextEditor::Change& change);
    void cursorPositionChanged();
    void selectionChanged();
    void undoAvailable(bool);
    void redoAvailable(bool);
    void copyAvailable(bool);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    using StepKind = TextDocument::StepKind;
    enum class MouseMode { None, Chars, Words, Paragraphs, MaybeDrag };

    // Metrics and wrapping.
    void refreshFont();
    void wrapAll();
    void rewrapAfterEdit(qsizetype position, qsizetype removed, qsizetype inserted);
    qsizetype lineEnd(qsizetype line) const;  // end of the line's text, its '\n' excluded
    void updateScrollRange();
    int pageLines() const;
    qreal lineTop(qsizetype line) const;

    // Layouts of visible lines (LayoutCache).
    QTextLayout* layoutFor(qsizetype line) const;
    std::unique_ptr<QTextLayout> makePreeditLayout() const;
    void relayoutPreedit();
    int preeditCaret() const;     // the composition's caret in the composition's layout
    qsizetype extraRows() const;  // rows the composition adds below the caret's line
    qsizetype rowOf(qsizetype line) const;
    qsizetype lineAtRow(qsizetype row) const;
    qsizetype lineAtY(qreal y) const;
    std::pair<qsizetype, qsizetype> surroundingWindow() const;  // what the input method sees
    void shiftLayoutCache(qsizetype position, qsizetype removed, qsizetype inserted);

    // Editing.
    void applyChange(qsizetype position, qsizetype removed, const QString& inserted, qsizetype newCursor,
                     qsizetype newAnchor, const std::function<void()>& make, bool program = false);
    void edit(qsizetype position, qsizetype removed, QString inserted, StepKind kind, qsizetype newCursor,
              qsizetype newAnchor, qint64 group = 0);
    void insertTyped(const QString& text, StepKind kind);
    void removeSelection(StepKind kind = StepKind::Other);
    void deleteBackward(bool word);
    void deleteForward(bool word);
    void setUndoRedoState(bool undoWas, bool redoWas);

    // Caret and selection.
    void moveCursor(qsizetype position, qsizetype anchor, bool contentChanged = false);
    // Where the caret goes in the text (text_navigation.h).
    // The text around `p` for the moves that look no further than a cluster window (see the
    // document's gap), and such a move made there.
    TextPart near(qsizetype p) const {
        return document_.units().part(p - navigation::kClusterReach, p + navigation::kClusterReach);
    }
    template <typename Find>
    qsizetype nearCaret(qsizetype p, Find find) const {
        const TextPart around = near(p);
        return find(around.view(), p - around.from()) + around.from();
    }
    qsizetype snapped(qsizetype p) const { return nearCaret(p, navigation::Snapped); }
    qsizetype nextChar(qsizetype p) const { return nearCaret(p, navigation::NextChar); }
    qsizetype previousChar(qsizetype p) const { return nearCaret(p, navigation::PreviousChar); }
    qsizetype nextCluster(qsizetype p) const { return nearCaret(p, navigation::NextCluster); }
    qsizetype previousCluster(qsizetype p) const { return nearCaret(p, navigation::PreviousCluster); }
    // The moves that may look over a whole paragraph read a window around `p`, widened while their
    // answer lies at its edge (a word, a run of spaces or a paragraph longer than the window).
    qsizetype nextWord(qsizetype p) const { return aroundCaret(p, navigation::NextWord); }
    qsizetype previousWord(qsizetype p) const { return aroundCaret(p, navigation::PreviousWord); }
    qsizetype startOfWord(qsizetype p) const { return aroundCaret(p, navigation::StartOfWord); }
    qsizetype endOfWord(qsizetype p) const { return aroundCaret(p, navigation::EndOfWord); }
    qsizetype wordMoved(qsizetype p, navigation::Move move, Qt::LayoutDirection direction) const {
        return aroundCaret(
            p, [&](QStringView text, qsizetype at) { return navigation::Moved(text, at, move, direction); });
    }
    std::pair<qsizetype, qsizetype> wordAt(qsizetype p) const { return aroundCaret(p, navigation::WordAt); }
    std::pair<qsizetype, qsizetype> paragraphAt(qsizetype p) const { return aroundCaret(p, navigation::ParagraphAt); }
    static constexpr qsizetype kWordWindow = 512;
    template <typename Find>
    std::invoke_result_t<Find&, QStringView, qsizetype> aroundCaret(qsizetype p, Find find) const {
        const qsizetype n = textSize();
        for (qsizetype reach = kWordWindow;; reach *= 8) {
            const qsizetype from = std::max<qsizetype>(0, p - reach), to = std::min(n, p + reach);
            const TextPart window = document_.units().part(from, to);
            const auto found = find(window.view(), p - from);
            // An answer inside the window, or at an edge that is the text's, is the text's answer; -1
            // (no word there) comes only from what lies at `p` itself or at the text's edges.
            const auto inside = [&](qsizetype at) {
                return at < 0 || ((at > 0 || from == 0) && (at < to - from || to == n));
            };
            if constexpr (std::is_same_v<std::decay_t<decltype(found)>, std::pair<qsizetype, qsizetype>>) {
                if ((inside(found.first) && inside(found.second)) || (from == 0 && to == n))
                    return std::pair<qsizetype, qsizetype>{found.first + from, found.second + from};
            } else {
                if (inside(found) || (from == 0 && to == n)) return found < 0 ? found : found + from;
            }
        }
    }
    qsizetype textSize() const { return document_.size(); }
    QChar unit(qsizetype i) const { return document_.at(i); }
    qsizetype caretLine() const;
    qreal xOf(qsizetype line, qsizetype position) const;
    bool wraps(qsizetype line) const;  // the line's paragraph goes on on the next line
    qsizetype positionInLine(qsizetype line, qreal x) const;
    qsizetype verticalMove(qsizetype lines);
    qsizetype pageMove(bool down);
    void ensureCursorVisible();
    void restartBlink();
    void updateCaret();
    void offerPrimarySelection();
    void insertFromMime(const QMimeData* data, qsizetype position, bool select = true);
    bool canPaste() const;
    void selectByMouse(QPointF point);
    void extendByWords(qsizetype position, qreal x);

    static constexpr int kMargin = 4;  // document margin around the text, in pixels
    TextDocument document_;            // the text and its undo history
    LineBreaker breaker_;              // the starts of the visual lines
    const LineStarts& starts() const { return breaker_.starts(); }
    QFont font_;
    qint64 lineWidth_ = 0;  // 1/64 px
    int lineHeight_ = 1;
    qreal ascent_ = 0;
    mutable LayoutCache layouts_;  // the laid-out visible lines

    qsizetype cursor_ = 0;
    qsizetype anchor_ = 0;
    qreal goalX_ = -1;           // kept across vertical moves
    bool verticalMove_ = false;  // the caret moves by Up, Down or a page: goalX_ stays
    qreal pageY_ = -1;           // the caret's height in the view that pages in a row keep
    bool paging_ = false;        // the caret moves by a page: pageY_ stays

    // The edit being applied went over the caret: assistive technology hears of the caret too.
    bool editTouchedCaret_ = false;
    bool quietCaret_ = false;   // a replacement in an editor without focus: no caret or selection news
    bool keepingView_ = false;  // an edit moves the view to keep its text: its lines wait for the paint

    QBasicTimer blink_;
    bool caretShown_ = false;
    QBasicTimer autoScroll_;
    QPointF lastMouse_;
    MouseMode mouseMode_ = MouseMode::None;
    std::pair<qsizetype, qsizetype> mouseOrigin_{0, 0};  // the word or paragraph first clicked
    MouseMode extendMode_ = MouseMode::Chars;            // how Shift+click extends: by the last click's unit
    QPoint pressPoint_;
    QBasicTimer tripleClick_;
    // The idle wrap: lines a long paragraph's edit left to finish, in slices once typing pauses.
    static constexpr qsizetype kExactLines = 64;      // made exact at once past the view's pages
    static constexpr int kIdleWrapDelayMs = 40;       // the pause after an edit before the first slice
    static constexpr int kIdleWrapSliceMs = 4;        // the work of one slice
    static constexpr qsizetype kIdleWrapLines = 512;  // lines between looks at the clock, at most
    // Lines between looks at the clock now: fewer where lines cost more to measure (words shaped for
    // the first time), so that a slice stays near its time.
    qsizetype idleWrapLines_ = kIdleWrapLines;
    QBasicTimer wrapLater_;
    void finishWrapSlice();
    void settlePendingBefore(qsizetype position);
    // The glyphs of the characters edits bring, drawn in idle slices as the idle wrap's (GlyphWarm).
    // Shorter slices than the wrap's: a glyph drawn the first time costs 30-60 us, a slice draws up
    // to GlyphWarm::kDrawAtOnce after its time.
    static constexpr int kWarmSliceMs = 1;
    GlyphWarm glyphs_;
    QBasicTimer warmLater_;
    void warmGlyphsSlice();
    void linesChanged(qsizetype changed, qsizetype firstStart);

    // What the view repaints (viewport coordinates): the rows of lines `from` through `to` (-1: to the
    // view's end), with the few pixels a row's drawing reaches into its neighbours; the rows of the
    // positions [from, to]; the rows where two ranges differ.
    QRect linesRect(qsizetype from, qsizetype to) const;
    void updateLines(qsizetype from, qsizetype to) { viewport()->update(linesRect(from, to)); }
    void updatePositions(qsizetype from, qsizetype to);
    void updateDifference(std::pair<qsizetype, qsizetype> before, std::pair<qsizetype, qsizetype> after);
    // The view's lines before an edit, and after it the rows of those whose text or place changed.
    struct ShownLines {
        int value = 0;                                // the scroll bar's
        qsizetype first = 0, count = 0;               // the first line listed, the lines of the text
        std::vector<std::array<qsizetype, 3>> lines;  // start, end of text, start of the next line
    };
    ShownLines shownLines() const;
    void updateEdited(const ShownLines& before, qsizetype position, qsizetype removed, qsizetype inserted);
    // Lines from `line` on were redone: their rows repaint, and a scroll running meanwhile repaints all.
    void relined(qsizetype line);
    // Scrolls to `value` where lines above the view changed: the same text stays in place.
    void holdView(int value);
    QRect caretArea() const;  // where the caret draws, for its repaints
    qint64 relinedCount_ = 0;
    bool holdingView_ = false;
    int paintPad_ = 1;  // pixels a row's drawing may reach beyond it (the mark's wave)
    QRect caretRect_;   // where the caret was last drawn
    // Where the frame's look leaves the view to paint its own background (a style sheet's rounded
    // frame, whose background the viewport does not draw): the view then paints without the frame and
    // the window beneath it, filling `viewFill_` itself, and never draws into `frameCorners_`, the
    // view's pixels that the frame's rounded corners hold.
    void refreshOwnBackground();
    void lookAtFrame();
    bool frameShowsOnly(const QWidget* part, QRgb colour, QRegion* corners);
    struct BarBack {
        QPointer<QWidget> box;  // a scroll bar's box, a child of the frame
        bool own = false;
        QRegion corners;
    };
    BarBack barBacks_[2];  // the vertical and the horizontal bar's
    void refreshFill();
    QBasicTimer lookAtFrame_;
    bool ownBackground_ = false;
    QRegion frameCorners_;
    QBrush viewFill_;
    std::pair<qsizetype, qsizetype> paintedSelection_{0, 0};  // the selection as the view shows it
    void exactLines(qsizetype from, qsizetype to);
    void exactAround(qsizetype position);
    void exactView();
    QPoint doubleClickPoint_;
    bool dragging_ = false;  // a drag of our own selection is running
    bool droppedInside_ = false;
    qsizetype dropCaret_ = -1;

    void setRange(std::size_t index, qsizetype from, qsizetype length);
    // The marks the window sets, drawn by the view (decorations.h).
    Decorations decorations_;
    const std::size_t kHighlight = decorations_.add(Decorations::Style::Background, QColor(255, 214, 102, 140));
    const std::size_t kMark = decorations_.add(Decorations::Style::Wave);
    std::pair<qsizetype, qsizetype> range(std::size_t index) const {
        return {decorations_.at(index).from, decorations_.at(index).length};
    }
    QColor markColor_{220, 38, 38};
    void paintMark(QPainter& painter, const QTextLayout& layout, int from, int to, bool overBreak, qreal top) const;

    QString preedit_;
    int preeditCursor_ = 0;
    bool preeditCaretShown_ = true;
    QList<QTextLayout::FormatRange> preeditFormats_;  // over the composition, from its start
    std::unique_ptr<QTextLayout> preeditLayout_;      // while a composition shows
    qsizetype preeditLine_ = 0;                       // the visual line it shows in
    int preeditRows_ = 1;
};
