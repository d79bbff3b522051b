#pragma once

// Why Morvane wraps lines itself
// ------------------------------
// QPlainTextEdit's word wrap lays out a long run with no break opportunity (a pasted base64 blob, a
// URL, a minified file, a code list such as #20320#22909... with no separator that breaks) in
// quadratic time: 600k characters once took 12 s to lay out. It also lays out a whole paragraph on
// every change, so a key in a paragraph of 1M characters cost 199-739 ms there. LineBreaker finds
// the same line starts as QTextLayout with QTextOption::WrapAtWordBoundaryOrAnywhere, in time linear
// in the text, and after an edit redoes only the lines the edit reaches.
//
// How it wraps
// ------------
// The text is one string with '\n' between paragraphs; each paragraph wraps on its own, as
// QTextLayout would wrap it if it laid out that paragraph as a whole in the same font (kerning off)
// at the same width:
// - a line breaks at a Unicode line-break opportunity (QTextBoundaryFinder::Line) where the next
//   word no longer fits; the first word of a line always stays on it;
// - a line whose first word is wider than the line (with the spaces before it, at a paragraph's
//   start) breaks instead at the last glyph cluster that fits, on a grapheme boundary
//   (QTextBoundaryFinder::Grapheme); the next line goes on from there between words again;
// - a line never starts inside a glyph cluster: not with a mark, ZWJ, emoji modifier or tag that
//   QTextLayout shapes into the cluster of the character before it, whatever the break rules say
//   between them (after a tab or U+FFFC, each an item of its own, it starts a word);
// - breakable spaces after a word hang past the width and never start a line, unless they alone
//   are wider than the line, which then ends after them; marks in a space's glyph cluster hang
//   with it (where a font change parts them, as before Khmer or kana, the marks are a word); a tab
//   reaches the next tab stop and ends the line when it reaches past the width;
// - a soft hyphen (U+00AD) has no width inside a line; where a line ends after it, it shows, and
//   the word before it must fit with it;
// - the ink of a word's last glyph that overhangs its advance must fit too, where QTextLayout
//   looks at it: when the font's largest overhang could make the line overflow.
// A word (the run between two break opportunities, without the spaces after it) of up to
// kShapedWord units is shaped whole, once, by QTextLayout, and its width (and, when a line breaks
// inside it, its glyph clusters' advances) cached by its text (a word of one unit, as each CJK
// ideograph is, in a table indexed by that unit); so Arabic joining, Devanagari
// conjuncts, emoji ZWJ sequences, flags and combining marks measure as QTextLayout measures them
// in the paragraph. Digits, punctuation and emoji at a word's start take the script of the text
// before them (another font, for Devanagari): such a word is shaped after a character of that
// script, and so are spaces. A longer run (a code list, base64, a URL without separators) is
// measured from the advances of its grapheme clusters, each shaped alone once, and is never
// shaped as one piece. A run of CJK ideographs takes their advances from the font's 'hmtx' table
// and a bound on their ink from its 'glyf' table instead of shaping each (a text of random
// ideographs has 20,901 distinct ones, about 20 us of hinting each), where 64 ideographs spread
// over the block measure as the tables say; a glyph's own ink is shaped only where a line's last
// ideograph fits but its ink might not. A word of emoji that show as emoji by default (no skin
// tone, joiner or selector in it) is the sum of its emoji, each shaped once alone or, after a script
// whose run draws some of them in another font (Devanagari), after a character of that script:
// QTextLayout decodes a colour glyph's bitmap each time it shapes it. Where the layout font draws
// all of printable ASCII and substitutes or positions nothing but by kerning (no GSUB feature, no
// GPOS feature but 'kern', as in WenQuanYi Micro Hei), a word of printable ASCII is the sum of its
// characters alone.
//
// A code list (setCodeList(), the code area's) wraps by a rule of its own instead, so that a code
// is never cut across two lines unless it alone is wider than the line: a line of printable ASCII
// and spaces breaks before the last code that starts on it (a code starts at the notation's
// prefix, after its leading spaces, or, with an empty prefix, right after the text between two
// codes), and inside a code only where none starts; spaces hang as in QTextLayout. Each unit there
// is a glyph cluster measured alone, as in a long run. Where a line holds anything else (a token
// with other characters, a tab), or the text around it gives its digits another script's font, it
// wraps by the rules above. The window sets no rule for a list that could not be split at its
// prefix (a prefix digits could form, no prefix and nothing between) nor for text that keeps its
// ASCII, whose lines are text: they wrap as QTextLayout wraps them.
//
// Emoji are shaped in the colour emoji family where one is installed (emoji_font.h), both where
// the breaker measures them and where the view draws them.
//
// Known limits, each a corner where a line may break one cluster or word apart from QTextLayout:
// - break opportunities are computed on windows of the paragraph with kContext units of text on
//   either side: a run of more than kContext regional indicators, or of spaces after an opening
//   bracket, can break differently from a whole-paragraph layout;
// - the script that characters without one take is looked for within 64 units;
// - a word whose last glyph's ink, not its advance, reaches past the width: QTextLayout may count
//   that overhang differently when a space or text of another item (script or direction) follows
//   it, as it then looks up another glyph's bearing (seen with a final Arabic letter, and a Latin
//   K before kana);
// - a mark that another font draws than the letter before it (the letter's font lacks it) is a
//   glyph cluster of its own for QTextLayout, which may end a line before it; the breaker keeps it
//   with the letter (after a space it asks QTextLayout, as above);
// - Korean follows UAX #14 here, not QTextLayout's Hangul tailoring;
// - an ideograph whose hinting moves its advance, or its ink further than the bound, away from
//   what the font's tables say, where the sample of 64 did not show it (every ideograph agrees in
//   the two fonts line_breaker_test compares);
// - a run longer than kShapedWord units is measured cluster by cluster, so ligatures or
//   contextual forms inside it are not seen;
// - '\n' is the only forced break: U+2028, CR and the like are for the editor to normalize.
// On every string of Unicode's LineBreakTest.txt at widths of 20 px and more, in the widget font
// and in WenQuanYi Micro Hei, only these limits part the breaker from QTextLayout (the test
// line_breaker_test counts them).
//
// Lines narrower than a glyph cluster (below about 20 px): every line still holds at least one
// cluster, so each cluster wider than the line gets a line of its own, and spaces hang after it.
// Where QTextLayout shapes a character cluster as several glyph clusters (such as a mark after a
// zero width space, or a ZWJ after a space) it may give each a line, where the breaker keeps the
// character cluster whole on one.
//
// Use: set the font, the width and the tab stop, call wrap() with the text, then rewrap() after
// each edit with the text as it is after the edit. No widget, no painting; it measures with
// QTextLayout, so a QGuiApplication must exist. Not thread-safe: one breaker per text.

#include "text/gap_text.h"
#include "editor/line_starts.h"

#include <QFont>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <limits>
#include <optional>
#include <vector>

class LineBreaker {
public:
    // Words of up to this many UTF-16 units are shaped whole; longer runs cluster by cluster.
    static constexpr qsizetype kShapedWord = 256;
    // Text on each side of a window of break opportunities that gives them their context.
    static constexpr qsizetype kContext = 512;
    // Distinct words and clusters kept measured; the cache starts afresh beyond this.
    static constexpr std::size_t kCachedWords = 1 << 16;

    LineBreaker();
    ~LineBreaker();
    LineBreaker(const LineBreaker&) = delete;
    LineBreaker& operator=(const LineBreaker&) = delete;

    // The font the lines are laid out in; kerning is switched off, as the editor draws them.
    // Forgets every measured width. Call wrap() after it.
    void setFont(const QFont& font);
    QFont font() const;
    // The width a line may fill, in 1/64 px (as QTextLayout counts: QFixed). Call wrap() after it.
    void setWidth(qint64 width);
    qint64 width() const { return width_; }
    // Where a code list's lines break (the code area's): a line breaks before `before` (a code's
    // prefix) or, where that is empty, after `after` (the text between two codes), whichever comes
    // last on the line, and inside a code only where the code alone is wider than the line. Both
    // are ASCII of at most kCodeMarkUnits units without a line break. A line that holds anything
    // but printable ASCII, spaces and line breaks, or takes the script of text of another script
    // near it, breaks as QTextLayout breaks it. Unset (the default): QTextLayout's points
    // everywhere. Call wrap() after it.
    struct CodeList {
        QString before, after;
        bool operator==(const CodeList&) const = default;
    };
    static constexpr qsizetype kCodeMarkUnits = 32;
    // Whether `list` can be a code list's rule (see CodeList); setCodeList() takes no other.
    static bool usable(const CodeList& list);
    void setCodeList(std::optional<CodeList> list);
    const std::optional<CodeList>& codeList() const;
    // The distance between tab stops, in 1/64 px; 0 (the default) for the font's own,
    // defaultTabStop(font()), measured when a tab first comes. Call wrap() after it.
    void setTabStop(qint64 stop);
    qint64 tabStop() const;
    // The distance between tab stops that QTextLayout applies by default in this font (kerning
    // off), in 1/64 px: what setTabStop() takes for a layout without tab stops of its own.
    static qint64 defaultTabStop(const QFont& font);
    // Pixels in 1/64 px, rounded as QFixed::fromReal rounds them: the unit of every width here.
    static constexpr qint64 fixed(qreal pixels) { return qRound64(pixels * 64); }

    // The first unit of each visual line: starts()[0] is 0, a paragraph's first line starts just
    // after its '\n', and the starts rise strictly. Never empty.
    const LineStarts& starts() const { return starts_; }

    // Finds the line starts of the whole text. Linear in the text.
    //
    // With `exactThrough`, a long text is wrapped only through that many lines (and a text of no more
    // than lazyUnits() units past them whole): the rest gets provisional starts, one at each
    // paragraph's start and, inside a paragraph, one every as many units as the wrapped lines held on
    // average, moved off a low surrogate or a mark. They wait for finish() (pending() until then),
    // and makeExact() wraps the part about to be shown first.
    void wrap(TextReads& text, qsizetype exactThrough = std::numeric_limits<qsizetype>::max());
    // After [position, position + removed) of the text wrap() or rewrap() last saw was replaced by
    // `inserted` units, giving `text`: redoes the lines from the one before the edit until the line
    // starts fall back in step with the old ones (shifted by inserted - removed). Returns the index
    // of the first line whose start may have changed.
    //
    // With `exactThrough`, the work also stops once the lines up to that index are redone: the old
    // starts after them stay, shifted, and are made exact later by finish() (pending() until then).
    // They are starts of the same characters as before, so every start stays a cluster boundary and
    // the starts rise strictly; only where the redone lines meet the kept ones may a line be too
    // long or too short. A code list has no break opportunities, so after an edit its lines never
    // fall back in step: without the bound a key would redo every line after it. Where more than
    // lazyUnits() of the inserted units are left past the bound (a paste), they get provisional
    // starts, as in wrap().
    qsizetype rewrap(TextReads& text, qsizetype position, qsizetype removed, qsizetype inserted,
                     qsizetype exactThrough = std::numeric_limits<qsizetype>::max());
    // After a change of how lines break (setCodeList()), instead of wrap(): the line starts stay as
    // provisional ones (each is still a cluster boundary, and they rise) and every line after the
    // first waits for finish(), or makeExact() for the lines about to show. A long text's new rule
    // then costs nothing at once: wrapping a code list of 61M units down to a view in its middle
    // took 70-106 ms, twice per setting where its codes are then rewritten.
    void unsettle();
    // Whether some lines still wait for finish(), and the index of the first of them: every line
    // before it is exact.
    bool pending() const { return pendingFrom_ >= 0; }
    qsizetype pendingFrom() const { return pendingFrom_; }
    // Makes up to `lines` more lines exact, from pendingFrom() on. Returns the index of the first
    // line whose start changed, or -1 when none did.
    qsizetype finish(TextReads& text, qsizetype lines);

    // Whether the lines fromLine..toLine are known exact now.
    bool exact(qsizetype fromLine, qsizetype toLine) const;
    // Makes the lines fromLine..toLine exact, or as many of them as the text has, before the lines
    // above them are: where the exact lines at the text's start are far away, from a line start of
    // the paragraph's wrap found a little before them (the chains of lines from there join, as in
    // text whose lines differ in width), else from the start of the paragraph that holds them. That stretch (one at a time) stays exact
    // through edits inside and around it, and finish() goes over it without redoing it. The lines
    // change from fromLine's paragraph on, so their count may differ afterwards: a view keeps its
    // place by a line's start, not its index. Returns the index of the first line whose start
    // changed, or -1 when none did.
    qsizetype makeExact(TextReads& text, qsizetype fromLine, qsizetype toLine);
    // The same for a text held as one string (tests, benchmarks): read through a store that shares it.
    void wrap(const QString& text, qsizetype exactThrough = std::numeric_limits<qsizetype>::max()) {
        GapText units(text);
        wrap(units, exactThrough);
    }
    qsizetype rewrap(const QString& text, qsizetype position, qsizetype removed, qsizetype inserted,
                     qsizetype exactThrough = std::numeric_limits<qsizetype>::max()) {
        GapText units(text);
        return rewrap(units, position, removed, inserted, exactThrough);
    }

    // Inserted units past the bound, or a text's units past its exact lines, that wait for finish()
    // rather than being wrapped at once; an edit of fewer is wrapped whole. Tests make it small.
    qsizetype lazyUnits() const { return lazyUnits_; }
    void setLazyUnits(qsizetype units) { lazyUnits_ = std::max<qsizetype>(1, units); }

    // Each of the calls above reads the text from a line start before the first line it redoes,
    // less the context of its break opportunities and scripts, on to the end, and asks the text
    // for exactly that range (TextReads::span).

private:
    // A line start of the paragraph's wrap in (from, at], found from the lines after `from` alone;
    // -1 where none is found so. `joinedAny`: whether any two chains of lines joined on the way.
    qsizetype converged(TextSpan text, qsizetype from, qsizetype at, bool& joinedAny);
    // How far before the lines asked for makeExact() looks for such a start.
    qsizetype mergeBack() const;
    static constexpr qsizetype kMergeBack = 2048;

    struct Measures;
    class Scan;

    // Puts `fresh` in place of the starts [from, to), reusing their room; false where they were the
    // same already.
    bool replaceStarts(qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh);
    // Appends provisional starts in (from, to) of `text` to `out`: each paragraph's start, and one
    // every unitsPerLine_ units inside a paragraph. `to` past the text's end takes in its end.
    template <class Out>
    void provisional(TextSpan text, qsizetype from, qsizetype to, Out& out) const;
    void reserveProvisional(TextSpan text, qsizetype from, qsizetype to);
    // Learns how many units a full line holds from the lines that start at `start` and at each of
    // next[0..count - 1] but the last, which ends them.
    void learn(TextSpan text, qsizetype start, const qsizetype* next, std::size_t count);
    bool islandCovers(qsizetype fromLine, qsizetype toLine) const;
    void clearPending();

    std::unique_ptr<Measures> measures_;
    qint64 width_ = 64;
    qint64 tabStop_ = 0;  // 0: the font's own
    LineStarts starts_{0};
    qsizetype pendingFrom_ = -1;  // the first line not known to be exact; -1 when all are
    // Kept starts at or after this position are exact lines of the text as it was, shifted: a redone
    // line that meets one is in step. Past any later edit nothing kept is trusted (max()).
    qsizetype trustedFrom_ = std::numeric_limits<qsizetype>::max();
    qsizetype textSize_ = 0;       // of the text wrap(), rewrap() or makeExact() last saw
    qsizetype unitsPerLine_ = 64;  // a full line's units, on average, for provisional starts
    qsizetype lazyUnits_ = 1 << 16;
    // The stretch makeExact() made exact away from the exact start: the lines starting in
    // [islandFrom_, islandTo_) are exact, islandFrom_ is a paragraph's start or a start of its wrap
    // found near the lines (converged()), and islandTo_ a line start (or the text's size, where it
    // reaches the end). -1: none.
    qsizetype islandFrom_ = -1;
    qsizetype islandTo_ = -1;
    // Where the text the stretch's lines were found from starts: islandFrom_ where that is a
    // paragraph's start, else a little before the lines whose chains joined there. An edit that
    // ends before it keeps the stretch.
    qsizetype islandAnchor_ = -1;
};
