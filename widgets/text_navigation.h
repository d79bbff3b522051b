#pragma once

// Where the caret goes, without a widget: clusters, words, paragraphs, the moves of the arrow keys
// and the mapping between x and positions in a visual line. TextEditor calls these with its text
// (one QString, '\n' between paragraphs) and the QTextLine of a visual line laid out alone; they
// move as QPlainTextEdit's caret moves, except where text_editor.h lists a difference.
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
qsizetype NextCluster(QStringView text, qsizetype position);
qsizetype PreviousCluster(QStringView text, qsizetype position);

// Word moves as Qt's editors make them, inside a paragraph: over a run of word separators (ASCII
// punctuation) or a run of anything else that is not white space, then over the white space after
// it. At a paragraph's edge the move crosses the line break.
qsizetype NextWord(QStringView text, qsizetype position);
qsizetype PreviousWord(QStringView text, qsizetype position);

// The word a double click at `position` selects, [first, second).
std::pair<qsizetype, qsizetype> WordAt(QStringView text, qsizetype position);
// The paragraph holding `position`, with its '\n' if it has one: [first, second).
std::pair<qsizetype, qsizetype> ParagraphAt(QStringView text, qsizetype position);

}  // namespace navigation
