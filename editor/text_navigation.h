#pragma once

// Where the caret goes, without a widget: clusters, words, paragraphs, the moves of the arrow keys
// and the mapping between x and positions in a visual line. TextEditor calls these with its text (a
// stretch of it around the position, '\n' between paragraphs) and the QTextLine of a visual line
// laid out alone; they move as QPlainTextEdit's caret moves, except where text_editor.h lists a
// difference.
//
// Positions are UTF-16 offsets into the text. No function returns a position inside a surrogate
// pair, and none looks past the paragraph (the '\n's) around the position it starts from.

#include <QString>
#include <QStringView>
#include <QTextLine>

#include <utility>

namespace navigation {

// The position, moved back off the middle of a surrogate pair; clamped to the text.
qsizetype Snapped(QStringView text, qsizetype position);

// Code points: the next or previous boundary between two code points.
qsizetype NextChar(QStringView text, qsizetype position);
qsizetype PreviousChar(QStringView text, qsizetype position);

// Extended grapheme clusters as Unicode 15 defines them (ICU's character break iterator): the first
// cluster boundary after `position`, the last before it. A '\n' is a cluster of its own. Clusters
// are looked for in a window of kClusterWindow units on either side inside the paragraph: a cluster
// longer than that is cut at the window's edge, and a run of more regional indicators than that
// before the position may pair differently.
constexpr qsizetype kClusterWindow = 64;
// How far from its position a code point or cluster function here reads (the window, and a pair at
// either edge of it): a caller that keeps its text in parts need give them only that much around it.
constexpr qsizetype kClusterReach = kClusterWindow + 2;
qsizetype NextCluster(QStringView text, qsizetype position);
qsizetype PreviousCluster(QStringView text, qsizetype position);

// Word moves as Qt's editors make them, inside a paragraph: over a run of word separators (ASCII
// punctuation) or a run of anything else that is not white space, then over the white space after
// it. At a paragraph's edge the move crosses the line break.
qsizetype NextWord(QStringView text, qsizetype position);
qsizetype PreviousWord(QStringView text, qsizetype position);

// QTextCursor's StartOfWord and EndOfWord: the start of the word at or before `position` (looked
// for from one unit after it, as QTextCursor looks), the end of the word or run of separators
// starting at `position` (`position` itself at a space). Either gives -1 where QTextCursor's move
// fails: StartOfWord at a paragraph's start, or at its end after a space or separator; EndOfWord at
// a paragraph's end.
qsizetype StartOfWord(QStringView text, qsizetype position);
qsizetype EndOfWord(QStringView text, qsizetype position);
// The word a double click at `position` selects, [first, second), as QTextCursor::WordUnderCursor
// finds it: any run of characters that are neither white space nor ASCII punctuation, whatever
// their script (so "文章です。", a flag and a word after U+200E are one word each), or a run of
// punctuation; on white space, the word before it.
std::pair<qsizetype, qsizetype> WordAt(QStringView text, qsizetype position);
// The arrow keys as QPlainTextEdit moves with them: in a paragraph drawn right to left, Left goes
// forward in the text and Right back, and Ctrl+Left and Ctrl+Right likewise (the moves are logical
// inside the paragraph, in the direction it is drawn). `direction` is that of the paragraph holding
// `position`.
enum class Move { Left, Right, WordLeft, WordRight };
qsizetype Moved(QStringView text, qsizetype position, Move move, Qt::LayoutDirection direction);

// Where End puts the caret on the visual line [start, end) (`end` the next line's start when the
// line wraps, `wraps`): at the end; on a line that wraps after white space, before that space.
qsizetype LineEndStop(QStringView text, qsizetype start, qsizetype end, bool wraps);
// The caret position nearest to x (in `line`'s coordinates) on the visual line [start, end) of
// `text`, laid out alone in `line`, as QTextLine::xToCursor gives it in a paragraph laid out whole:
// past the end of a line that wraps, before the line's last cluster (the white space the line
// breaks after), never after it.
qsizetype PositionInLine(QStringView text, const QTextLine& line, qsizetype start, qsizetype end, bool wraps,
                         Qt::LayoutDirection direction, qreal x);

// The paragraph holding `position`, with its '\n' if it has one: [first, second).
std::pair<qsizetype, qsizetype> ParagraphAt(QStringView text, qsizetype position);

}  // namespace navigation
