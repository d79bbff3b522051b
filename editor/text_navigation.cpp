#include "editor/text_navigation.h"

#include "common/unicode.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>

namespace navigation {

namespace {

bool InsidePair(QStringView text, qsizetype at) { return unicode::InsidePair(text.utf16(), text.size(), at); }
bool IsPair(QChar high, QChar low) { return unicode::IsPair(high.unicode(), low.unicode()); }

// Units that make a cluster of their own with a neighbour that is one too: below the combining
// marks all but CR (CR LF), and the CJK unified ideographs of the Basic Multilingual Plane
// (Grapheme_Cluster_Break Other, none Extended_Pictographic). Between two of them a cluster
// always ends, which Unicode's rules say without ICU's break iterator, whose opening, the first
// time the caret stands in a text of ideographs, left the window holding 0.5 MiB more of ICU
// (bench/startup, after a paste of 10k ideographs).
inline bool PlainUnit(char16_t u) {
    return (u < 0x300 && u != u'\r') || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
}

// ICU's character break iterator, opened once per thread; null where ICU cannot open it.
UBreakIterator* Characters() {
    struct Close {
        void operator()(UBreakIterator* breaks) const { ubrk_close(breaks); }
    };
    thread_local const std::unique_ptr<UBreakIterator, Close> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, Close>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return breaks.get();
}

// The part of the text whose clusters decide those around a position: up to kClusterWindow units
// on either side, inside the paragraph, never cutting a surrogate pair. A '\n' always bounds a
// cluster, so a paragraph's start is a boundary as it is at the start of the text.
struct ClusterWindow {
    ClusterWindow(QStringView text, qsizetype p) : text(text) {
        from = std::max<qsizetype>(0, p - kClusterWindow);
        if (const qsizetype lastBreak = text.mid(from, p - from).lastIndexOf(u'\n'); lastBreak >= 0)
            from += lastBreak + 1;
        from = Snapped(text, from);
        to = std::min(text.size(), p + kClusterWindow);
        if (const qsizetype nextBreak = text.mid(p, to - p).indexOf(u'\n'); nextBreak >= 0) to = p + nextBreak;
        if (InsidePair(text, to)) ++to;
    }
    // The character break iterator over the window, or null.
    UBreakIterator* iterator() const {
        UBreakIterator* breaks = Characters();
        if (!breaks) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(breaks, reinterpret_cast<const UChar*>(text.utf16()) + from, int32_t(to - from), &status);
        return U_SUCCESS(status) ? breaks : nullptr;
    }
    QStringView text;
    qsizetype from = 0, to = 0;
};

// The spaces a word's end stops at: QTextCursor takes its text engine's white space attribute, which
// is QChar::isSpace (a tab, U+00A0, U+202F, U+3000 and the other Zs characters too).
bool AtSpace(QChar c) { return c.isSpace(); }

bool WordSeparator(QChar c) {
    switch (c.unicode()) {
    case '.':
    case ',':
    case '?':
    case '!':
    case '@':
    case '#':
    case '$':
    case ':':
    case ';':
    case '-':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '=':
    case '/':
    case '+':
    case '%':
    case '&':
    case '^':
    case '*':
    case '\'':
    case '"':
    case '`':
    case '~':
    case '|':
    case '\\': return true;
    default: return false;
    }
}

}  // namespace

qsizetype Snapped(QStringView text, qsizetype position) {
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (InsidePair(text, position)) --position;
    return position;
}

qsizetype NextChar(QStringView text, qsizetype p) {
    if (p >= text.size()) return text.size();
    if (p + 1 < text.size() && IsPair(text.at(p), text.at(p + 1))) return p + 2;
    return p + 1;
}

qsizetype PreviousChar(QStringView text, qsizetype p) {
    if (p <= 0) return 0;
    if (p >= 2 && IsPair(text.at(p - 2), text.at(p - 1))) return p - 2;
    return p - 1;
}

qsizetype NextCluster(QStringView text, qsizetype p) {
    const qsizetype n = text.size();
    if (p >= n) return n;
    if (text.at(p) == u'\n') return p + 1;
    if (PlainUnit(text.at(p).unicode()) && (p + 1 >= n || PlainUnit(text.at(p + 1).unicode()))) return p + 1;
    const ClusterWindow window(text, p);
    UBreakIterator* breaks = window.iterator();
    if (!breaks) return NextChar(text, p);
    const int32_t next = ubrk_following(breaks, int32_t(p - window.from));
    return next == UBRK_DONE ? window.to : window.from + next;
}

qsizetype PreviousCluster(QStringView text, qsizetype p) {
    if (p <= 0) return 0;
    p = std::min(p, text.size());
    if (text.at(p - 1) == u'\n') return p - 1;
    if (PlainUnit(text.at(p - 1).unicode()) && (p >= text.size() || PlainUnit(text.at(p).unicode())) &&
        (p < 2 || PlainUnit(text.at(p - 2).unicode())))
        return p - 1;
    const ClusterWindow window(text, p);
    UBreakIterator* breaks = window.iterator();
    if (!breaks) return PreviousChar(text, p);
    const int32_t previous = ubrk_preceding(breaks, int32_t(p - window.from));
    return previous == UBRK_DONE ? window.from : window.from + previous;
}

qsizetype NextWord(QStringView text, qsizetype p) {
    const qsizetype n = text.size();
    if (p >= n) return n;
    if (text.at(p) == u'\n') return p + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', p);
    const qsizetype end = lineEnd < 0 ? n : lineEnd;
    const auto space = [&](qsizetype i) { return text.at(i).isSpace(); };
    if (WordSeparator(text.at(p))) {
        while (p < end && WordSeparator(text.at(p))) ++p;
    } else {
        while (p < end && !space(p) && !WordSeparator(text.at(p))) ++p;
    }
    while (p < end && space(p)) ++p;
    return Snapped(text, p);
}

qsizetype PreviousWord(QStringView text, qsizetype p) {
    if (p <= 0) return 0;
    if (text.at(p - 1) == u'\n') return p - 1;
    const qsizetype start = text.lastIndexOf(u'\n', p - 1) + 1;
    const auto space = [&](qsizetype i) { return text.at(i).isSpace(); };
    while (p > start && space(p - 1)) --p;
    if (p > start && WordSeparator(text.at(p - 1))) {
        while (p > start && WordSeparator(text.at(p - 1))) --p;
    } else {
        while (p > start && !space(p - 1) && !WordSeparator(text.at(p - 1))) --p;
    }
    return Snapped(text, p);
}

qsizetype StartOfWord(QStringView text, qsizetype p) {
    p = std::clamp<qsizetype>(p, 0, text.size());
    const qsizetype start = p == 0 ? 0 : text.lastIndexOf(u'\n', p - 1) + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', p);
    const qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
    if (p == start) return -1;
    if (p == end && (AtSpace(text.at(p - 1)) || WordSeparator(text.at(p - 1)))) return -1;
    // From one unit further on, as QTextCursor goes, so that a caret at a word's start stays there.
    return PreviousWord(text, p < end ? p + 1 : p);
}

qsizetype EndOfWord(QStringView text, qsizetype p) {
    p = std::clamp<qsizetype>(p, 0, text.size());
    const qsizetype lineEnd = text.indexOf(u'\n', p);
    const qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
    if (p >= end) return -1;
    if (WordSeparator(text.at(p))) {
        while (p < end && WordSeparator(text.at(p))) ++p;
    } else {
        while (p < end && !AtSpace(text.at(p)) && !WordSeparator(text.at(p))) ++p;
    }
    return Snapped(text, p);
}

std::pair<qsizetype, qsizetype> WordAt(QStringView text, qsizetype p) {
    p = std::clamp<qsizetype>(p, 0, text.size());
    qsizetype from = StartOfWord(text, p);
    if (from < 0) from = p;
    const qsizetype to = EndOfWord(text, from);
    return {from, to < 0 ? from : to};
}

qsizetype Moved(QStringView text, qsizetype p, Move move, Qt::LayoutDirection direction) {
    const bool reversed = direction == Qt::RightToLeft;
    switch (move) {
    case Move::Left: return reversed ? NextCluster(text, p) : PreviousCluster(text, p);
    case Move::Right: return reversed ? PreviousCluster(text, p) : NextCluster(text, p);
    case Move::WordLeft: return reversed ? NextWord(text, p) : PreviousWord(text, p);
    case Move::WordRight: return reversed ? PreviousWord(text, p) : NextWord(text, p);
    }
    return p;
}

qsizetype LineEndStop(QStringView text, qsizetype start, qsizetype end, bool wraps) {
    if (wraps && end > start && text.at(end - 1).isSpace()) return end - 1;
    return end;
}

qsizetype PositionInLine(QStringView text, const QTextLine& line, qsizetype start, qsizetype end, bool wraps,
                         Qt::LayoutDirection direction, qreal x) {
    qsizetype p = std::clamp<qsizetype>(start + line.xToCursor(x), start, end);
    // Right of a left-to-right line's text (its trailing white space not counted, wherever in it the
    // pointer is), a wrapped line of a paragraph laid out whole gives the position before its last
    // unit; this editor, before its last cluster. (Right of a right-to-left line's text lies the
    // line's start, which stays.)
    if (wraps && end > start && direction == Qt::LeftToRight) {
        qsizetype textEnd = end;
        while (textEnd > start && text.at(textEnd - 1).isSpace()) --textEnd;
        if (x > line.naturalTextRect().left() && x >= line.cursorToX(int(textEnd - start)))
            p = PreviousCluster(text, end);
    }
    return Snapped(text, p);
}

std::pair<qsizetype, qsizetype> ParagraphAt(QStringView text, qsizetype p) {
    const qsizetype from = p == 0 ? 0 : text.lastIndexOf(u'\n', p - 1) + 1;
    qsizetype to = text.indexOf(u'\n', p);
    to = to < 0 ? text.size() : to + 1;
    return {from, to};
}

}  // namespace navigation
