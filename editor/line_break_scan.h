// The line breaker's rules (LineBreaker::Scan): break opportunities of a window of a paragraph,
// and the rules that end a line there, for one text between two calls. Included by the line
// breaker's own sources only.
#pragma once

#include "editor/line_break_units.h"
#include "editor/line_measures.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <vector>

// The line breaker's own sources alone include this: its shared names come in unqualified.
using namespace line_break;  // NOLINT(google-build-using-namespace)

// The work on one text between two calls: break opportunities of a window of a paragraph, and the
// line rules.
class LineBreaker::Scan {
public:
    // `text` holds what the scan reads: from kReadsBack before the first line it wraps to the end.
    Scan(TextSpan text, Measures& measures, qint64 width, qint64 tabStop)
        : t_(text), n_(text.to()), m_(measures), width_(width), tabStop_(tabStop) {}

    // The start of the line after the one starting at `start`, or -1 when it is the text's last.
    qsizetype next(qsizetype start) {
        m_.trim();
        line_ = start;
        if (m_.codeList) {
            if (const qsizetype end = codeLine(start); end != kGoOn) return end;
        }
        if (const qsizetype end = uniformRunLine(start); end != kGoOn) return end;
        qsizetype end = wordLine(start);
        // The first word alone is wider than the line: the line breaks anywhere instead.
        if (end == kAnywhere) end = anywhereLine(start);
        // Every line holds at least one unit; a wrap always ends.
        Q_ASSERT(end < 0 || end > start);
        return end < 0 || end > start ? end : start + 1;
    }

private:
    bool paragraphEnd(qsizetype i) const { return i >= n_ || t_[i] == u'\n'; }
    // What follows a line that reaches its paragraph's end.
    qsizetype afterParagraph(qsizetype i) const { return i >= n_ ? -1 : i + 1; }

    // Break opportunities and grapheme boundaries at `pos`; none inside a glyph cluster, before a
    // character that continues the one before it (after a tab it starts an item of its own).
    std::uint8_t flags(qsizetype pos) {
        if (pos < validStart_ || pos > validEnd_) compute(pos);
        const std::uint8_t f = flags_[std::size_t(pos - ctxStart_)];
        return f && pos < n_ && t_[pos].unicode() >= 0x300 && joins(pos) ? 0 : f;
    }

    // Break opportunities and grapheme boundaries for a window around `from`, reaching back over the
    // line being wrapped, with kContext units of text on each side (within the paragraph).
    void compute(qsizetype from) {
        const qsizetype anchor = (line_ <= from && from - line_ < kChunk / 2) ? line_ : from;
        qsizetype lo = anchor;
        const qsizetype lowest = std::max<qsizetype>(0, anchor - kBack - kContext);
        while (lo > lowest && t_[lo - 1] != u'\n') --lo;
        const bool startKnown = lo == 0 || t_[lo - 1] == u'\n';
        const qsizetype highest = std::min<qsizetype>(n_, from + chunk_ + kContext);
        chunk_ = std::min(2 * chunk_, kChunk);
        const qsizetype hi = std::find(t_.data(from), t_.data(highest), QChar(u'\n')) - t_.data(from) + from;
        const bool endKnown = hi >= n_ || t_[hi] == u'\n';
        ctxStart_ = lo;
        validStart_ = startKnown ? lo : std::min(anchor - kBack, from);
        validStart_ = std::max(validStart_, lo);
        validEnd_ = endKnown ? hi : std::max(from, hi - kContext);
        const qsizetype len = hi - lo;
        flags_.assign(std::size_t(len + 1), 0);
        if (len > 0) {
            buffer_.resize(std::size_t(len + 1));
            const QStringView window = t_.sliced(lo, len);
            {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window, buffer_.data(),
                                           qsizetype(buffer_.size()));
                for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
                    flags_[std::size_t(p)] |= Grapheme;
            }
            {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Line, window, buffer_.data(),
                                           qsizetype(buffer_.size()));
                for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
                    flags_[std::size_t(p)] |= LineBreak;
            }
        }
        flags_[0] = startKnown ? (LineBreak | Grapheme) : 0;
        flags_[std::size_t(len)] = endKnown ? (LineBreak | Grapheme) : flags_[std::size_t(len)];
    }

    // A word starts or ends at `pos`: a break opportunity, a breakable space on either side, or a
    // paragraph's edge.
    bool wordEdge(qsizetype pos) {
        if (pos <= 0 || pos >= n_) return true;
        const char16_t before = t_[pos - 1].unicode(), at = t_[pos].unicode();
        if (before == u'\n' || at == u'\n') return true;
        if (at >= 0x300 && joins(pos)) return false;
        if (IsBreakableSpace(before) || IsBreakableSpace(at)) return true;
        if (before >= 0x300 && spaceCluster(pos - 1)) return true;
        return flags(pos) & LineBreak;
    }

    // The character at `pos` belongs to the glyph cluster of the one before it (see Continues).
    bool joins(qsizetype pos) const {
        if (pos <= 0 || pos >= n_) return false;
        // Most text, and all of Latin, CJK and Hangul syllables, without looking further.
        const char16_t at = t_[pos].unicode();
        if (at < 0x300 || (at >= 0x3400 && at <= 0x9FFF) || (at >= 0xAC00 && at <= 0xD7A3)) return false;
        return joinsCluster(pos);
    }

    // The rest of joins(), out of line: few units need it.
    [[gnu::noinline]] bool joinsCluster(qsizetype pos) const {
        const char16_t before = t_[pos - 1].unicode();
        // A tab and an object replacement character are items of their own.
        if (before == u'\t' || before == u'\n' || before == QChar::ObjectReplacementCharacter) return false;
        if (t_[pos].isLowSurrogate()) return QChar::isHighSurrogate(before);  // inside a pair
        qsizetype i = pos;
        const char32_t c = CodePointAt(t_, i);
        if (!Continues(c)) return before == 0x200D && IsPictographic(c);
        // After a space (with marks between), or an emoji modifier (from an emoji font), only where
        // QTextLayout puts them all into one cluster: they may come from different fonts.
        qsizetype base = QChar::isLowSurrogate(before) && pos >= 2 && t_[pos - 2].isHighSurrogate() ? pos - 2 : pos - 1;
        if (!IsEmojiModifier(c)) {
            constexpr qsizetype kLook = 32;
            while (base > 0 && pos - base < kLook && t_[base].unicode() >= 0x300 && QChar::isMark(t_[base].unicode()))
                --base;
            if (t_[base] == u'\t' || !IsBreakableSpace(t_[base].unicode())) return true;
        }
        return m_.spacing(t_.sliced(base, i - base), context(base)).whole;
    }

    // A unit in the glyph cluster of a breakable space (not a tab): the space hangs with it.
    [[gnu::noinline]] bool spaceCluster(qsizetype pos) const {
        constexpr qsizetype kLook = 32;
        for (qsizetype j = pos; j >= 0 && pos - j < kLook; --j) {
            if (!joins(j)) return t_[j] != u'\t' && IsBreakableSpace(t_[j].unicode());
        }
        return false;
    }

    // The word holding unit `i` (not a space): [from, to) when it is at most kShapedWord long;
    // otherwise false, and it is measured cluster by cluster.
    bool shortWord(qsizetype i, qsizetype& from, qsizetype& to) {
        if (memoFrom_ < i && i <= memoTo_) return false;
        qsizetype w = i;
        while (!wordEdge(w)) {
            if (i - w >= kShapedWord) {
                memoFrom_ = w - 1;
                memoTo_ = i;
                return false;
            }
            --w;
        }
        qsizetype e = i + 1;
        while (!wordEdge(e)) {
            if (e - w >= kShapedWord) {
                memoFrom_ = w;
                memoTo_ = e;
                return false;
            }
            ++e;
        }
        from = w;
        to = e;
        return true;
    }

    // The grapheme cluster starting at `i`, inside a long run: its end, advance and overhang.
    qsizetype runCluster(qsizetype i, qint64& advance, qint64& overhang) {
        qsizetype g = i + 1;
        while (g < n_ && !(flags(g) & Grapheme)) ++g;
        if (g == i + 1) {
            const char16_t c = t_[i].unicode();
            if (m_.unit(c).overhang < 0) m_.exactOverhang(c);  // a bound alone does not do here
            const Unit& u = m_.unit(c);
            advance = u.advance;
            overhang = u.overhang;
        } else {
            const Shaped& s = m_.shape(t_.sliced(i, g - i));
            advance = s.advance;
            overhang = s.overhang;
        }
        // The run goes on at least to here; the next line inside it need not look again.
        if (memoFrom_ < i && i <= memoTo_)
            while (memoTo_ < g && !wordEdge(memoTo_ + 1)) ++memoTo_;
        return g;
    }

    // The character whose script Common characters at `from` take, as QTextLayout itemizes a
    // paragraph: the nearest one before them in the paragraph with a script of its own, else (at
    // the paragraph's start) the nearest from there on; 0 if none is close.
    char32_t context(qsizetype from) const {
        constexpr qsizetype kLook = 64;
        for (qsizetype j = from; j > 0 && from - j < kLook && t_[j - 1] != u'\n';) {
            char32_t c = t_[--j].unicode();
            if (QChar::isLowSurrogate(c) && j > 0 && t_[j - 1].isHighSurrogate())
                c = QChar::surrogateToUcs4(t_[--j].unicode(), char16_t(c));
            if (QChar::script(c) > QChar::Script_Common) return c;
        }
        for (qsizetype j = from; j < n_ && j - from < kLook && t_[j] != u'\n'; ++j) {
            char32_t c = t_[j].unicode();
            if (QChar::isHighSurrogate(c) && j + 1 < n_ && t_[j + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), t_[++j].unicode());
            if (QChar::script(c) > QChar::Script_Common) return c;
        }
        return 0;
    }

    // The word [from, to) as QTextLayout shapes it in this paragraph: characters with no script of
    // their own at its start belong to the script of the text before it.
    Shaped& word(qsizetype from, qsizetype to) {
        const QStringView text = t_.sliced(from, to - from);
        Shaped& alone = m_.shape(text);
        if (!alone.leadingCommon) return alone;
        const char32_t c = context(from);
        if (c == 0 || QChar::script(c) == alone.script) return alone;
        // A run of emoji measures alone after text of most scripts; after some (Devanagari), another
        // font may draw some of them.
        if (alone.contextFree) {
            switch (QChar::script(c)) {
            case QChar::Script_Latin:
            case QChar::Script_Han:
            case QChar::Script_Hebrew:
            case QChar::Script_Arabic: return alone;
            default:
                if (Shaped* run = m_.emojiRunAfter(c, text)) return *run;
            }
        }
        // A leading mark would join the context's cluster: the context goes after the word then.
        qsizetype i = 0;
        if (Continues(CodePointAt(text, i))) return m_.shapeBefore(c, text, alone);
        return m_.shapeAfter(c, text);
    }

    // The same with its glyph clusters, for a line that starts or breaks inside it.
    const Shaped& split(qsizetype from, qsizetype to) {
        Shaped& s = word(from, to);
        if (!s.split) {
            s.clusters = m_.cut(t_.sliced(from, to - from).toString(), 0).clusters;
            s.split = true;
        }
        return s;
    }

    // Adds the run of breakable spaces at `i` (no tab) and moves past it. A run wider than the line
    // ends it, hanging, whatever follows. Returns that end, or 0 to go on.
    qsizetype spaceRun(qsizetype& i, qint64& spaces) {
        const char32_t c = context(i);
        qsizetype j = i;
        while (j < n_ && t_[j] != u'\t' && IsBreakableSpace(t_[j].unicode())) {
            // Marks and the like in a space's glyph cluster hang with it.
            qsizetype k = j + 1;
            while (k < n_ && joins(k)) ++k;
            spaces += k == j + 1 ? m_.space(t_[j].unicode(), c) : m_.spacing(t_.sliced(j, k - j), c).width;
            j = k;
        }
        i = j;
        if (spaces > width_) return paragraphEnd(j) ? afterParagraph(j) : j;
        return 0;
    }

    // A tab reaches the next tab stop. The spaces before it must fit first; then the tab joins the
    // line, or ends it when it reaches past the width. Returns the line's end, or kGoOn.
    qsizetype tab(qsizetype i, qint64& used, qint64& spaces, bool& empty) const {
        if (!empty && used + std::min(spaces, width_) > width_) return i;
        used += std::min(spaces, width_);
        // Spaces before the tab now belong to the line, even at its start: the tab must fit.
        if (i > line_ && t_[i - 1] != u'\t' && (IsBreakableSpace(t_[i - 1].unicode()) || spaceCluster(i - 1)))
            empty = false;
        const qint64 stop = tabStop_ > 0 ? tabStop_ : m_.fontTabStop();
        // The stop's number as QFixed division rounds it, then truncated.
        const qint64 index = (used * 64 + stop / 2) / stop / 64;
        spaces = (index + 1) * stop - used;
        if (!empty && used + spaces > width_) return paragraphEnd(i + 1) ? afterParagraph(i + 1) : i + 1;
        used += spaces;
        spaces = 0;
        empty = false;
        return kGoOn;
    }

    // The line from `start` broken between words; kAnywhere when QTextLayout would break it anywhere
    // instead: its first word is wider than the line. That width is the one QTextLayout checks when
    // the line ends: the advances plus the overhang of the glyph before the end, which is the last
    // word's last glyph, or nothing when spaces or a tab come after it.
    qsizetype wordLine(qsizetype start) {
        qint64 used = 0, spaces = 0, bearing = 0, shown = 0;
        bool empty = true, spaced = false;
        // A soft hyphen that ends the line shows, and must fit too.
        auto finish = [&](qsizetype end) { return used + (spaced ? 0 : bearing + shown) > width_ ? kAnywhere : end; };
        for (qsizetype i = start;;) {
            if (paragraphEnd(i)) return finish(afterParagraph(i));
            const char16_t u = t_[i].unicode();
            if (u == u'\t') {
                spaced = true;
                const qsizetype end = tab(i, used, spaces, empty);
                if (end != kGoOn) return finish(end);
                ++i;
                continue;
            }
            if (IsBreakableSpace(u)) {
                spaced = true;
                const qsizetype end = spaceRun(i, spaces);
                if (end != 0) return finish(end);
                continue;
            }
            const qint64 base = used + std::min(spaces, width_);
            qint64 advance = 0, overhang = 0, hyphen = 0;
            qsizetype from = 0, to = 0;
            bool fits = true;
            char32_t strong = 0;  // gives the script of the word's last item
            if (shortWord(i, from, to)) {
                const Shaped& s = from == i ? word(from, to) : split(from, to);
                strong = s.last;
                if (from == i) {
                    advance = s.advance;
                } else {
                    qsizetype at = from;
                    for (const Cluster& c : s.clusters) {
                        at += c.length;
                        if (at > i) advance += c.advance;
                    }
                }
                overhang = s.overhang;
                hyphen = s.hyphen;
                if (empty && base + advance > width_) return kAnywhere;
            } else {
                // A long run: add its clusters until it ends or no longer fits.
                qint64 a = 0, o = 0;
                to = i;
                strong = context(i);
                do {
                    to = runCluster(to, a, o);
                    advance += a;
                    overhang = o;
                    if (base + advance > width_) {
                        if (empty) return kAnywhere;
                        fits = false;
                        break;
                    }
                } while (!wordEdge(to));
            }
            // QTextLayout looks at the word's overhang only when it could make the line overflow.
            if (strong == 0) strong = context(i);
            const qint64 seen = base + advance + hyphen + m_.maxOverhang(strong) <= width_ ? 0 : overhang;
            // The first word of a line always joins it; another must fit with the soft hyphen it
            // ends with, which shows if the line ends there.
            fits = empty || (fits && base + advance + hyphen + seen <= width_);
            if (!fits) return finish(i);
            used = base + advance;
            bearing = overhang;
            shown = hyphen;
            spaces = 0;
            empty = false;
            spaced = false;
            i = to;
        }
    }

    // A line that a run of one-unit clusters of equal standing fills, measured from one table of
    // advances without the boundary finders: each unit that `member` takes joins while it fits
    // (with its overhang, where QTextLayout looks at it, in the font of the script of `strong`),
    // and the line breaks before the first that does not. kGoOn when the run ends before the line
    // does (or at the paragraph's end, unless `paragraphEnds`): the general rules then take it.
    template <typename Member>
    qsizetype uniformLine(qsizetype start, Member member, char32_t strong, bool paragraphEnds) {
        const qint64 overhangs = m_.maxOverhang(strong);
        qint64 used = 0;
        for (qsizetype i = start;; ++i) {
            if (paragraphEnd(i)) return paragraphEnds ? afterParagraph(i) : kGoOn;
            const char16_t u = t_[i].unicode();
            if (!member(u)) return kGoOn;
            const Unit& m = m_.unit(u);
            const qint64 candidate = used + m.advance;
            qint64 overhang = candidate + overhangs <= width_ ? 0 : m.overhang;
            // Only a bound is known: it matters where the unit fits but its ink might not.
            if (overhang < 0)
                overhang = candidate > width_ || candidate - overhang - 1 <= width_ ? 0 : m_.exactOverhang(u);
            if (i > start && candidate + overhang > width_) return i;
            used = candidate;
        }
    }

    // The lines that uniformLine takes, or kGoOn:
    // - in a run of digits, the upper-case letters A to F and '#' (a code list such as
    //   #20320#22909, or the same in hexadecimal): no break opportunity, no ligature and no cluster
    //   of more than one unit in it, so it breaks anywhere. The run takes the script of the text
    //   before it (the digits after Devanagari come from another font), so that must be Latin or
    //   none. A code list of 6M units wraps in 27 ms instead of 460 (bench/text_editor_bench).
    // - in a run of CJK unified ideographs (U+4E00 to U+9FFF): each is a word of one unit, with a
    //   break opportunity between any two, so the line breaks before the first that does not fit,
    //   or at the paragraph's end; a line that would end next to anything else is left to the
    //   general rules. A key in the middle of a paragraph of 6M ideographs rewraps the rest of it,
    //   as every line after the key moves by one: 3.7 ms instead of 376 (bench/text_editor_bench).
    //   A paste of 10M ideographs in lines of 40 lays out in 1.85 s instead of 2.3-2.6 s, as the
    //   last line of each paragraph no longer needs the boundary finders (bench/keystroke --paste).
    qsizetype uniformRunLine(qsizetype start) {
        if (start >= n_) return kGoOn;
        const char16_t first = t_[start].unicode();
        if (IsPlainCode(first)) {
            // The context is looked for within 64 units on either side; where all of them are
            // plain too, it can only be Latin or none, and needs no look-up of scripts. Lines in a
            // row look at what the line before looked at again: the span known plain is kept.
            constexpr qsizetype kLook = 64;
            const qsizetype from = std::max<qsizetype>(0, start - kLook), to = std::min(n_, start + kLook);
            if (from < plainFrom_ || from > plainTo_) plainFrom_ = plainTo_ = from;
            qsizetype p = plainTo_;
            const auto* d = reinterpret_cast<const char16_t*>(t_.data(from));
            while (p < to && d[p - from] < 128 && kPlainOrBreak[d[p - from]]) ++p;
            plainTo_ = p;
            const bool allPlain = plainTo_ >= to;
            if (allPlain) return plainLine(start);
            const char32_t c = context(start);
            if (c != 0 && QChar::script(c) != QChar::Script_Latin) return kGoOn;
            return uniformLine(start, IsPlainCode, c, true);
        }
        if (IsIdeograph(first)) return uniformLine(start, IsIdeograph, first, true);
        return kGoOn;
    }

    // uniformLine over plain code units in a Latin context (or none), from a table of their
    // advances in the Scan, with the span known plain kept from line to line, eight units at a time
    // away from the line's end: a code list wraps in 0.76 ns a unit instead of 4.6 (bench/line_breaker_bench
    // Wrap/kind:1, 1M units).
    qsizetype plainLine(qsizetype start) {
        if (!plainReady_) {
            plainReady_ = true;
            plainOverhangs_ = m_.maxOverhang(0);
            for (char16_t u = 0; u < 128; ++u) {
                if (!IsPlainCode(u)) {
                    plainAdvance_[u] = kNotPlain;
                    continue;
                }
                const Unit& m = m_.unit(u);
                plainAdvance_[u] = m.advance;
                plainOverhang_[u] = m.overhang;
            }
        }
        qint64 used = 0;
        const qint64 plainWidth = width_ - plainOverhangs_;  // no overhang is looked at below it
        // Eight units at a time while all of them fit far from the edge; a unit that is not a plain
        // code unit (or not ASCII) weighs more than any line, so that the units go one by one there.
        qsizetype i = start;
        for (const auto* d = reinterpret_cast<const char16_t*>(t_.data(start)); i + 8 <= n_;) {
            const char16_t* p = d + (i - start);
            unsigned high = 0;
            qint64 sum = 0;
            for (int j = 0; j < 8; ++j) {
                high |= p[j];
                sum += plainAdvance_[p[j] & 127];
            }
            if ((high >> 7) != 0 || used + sum > plainWidth) break;
            used += sum;
            i += 8;
        }
        for (;; ++i) {
            if (i >= n_) return -1;
            const char16_t u = t_[i].unicode();
            if (u == u'\n') return i + 1;
            if (u >= 128 || !IsPlainCode(u)) return kGoOn;
            const qint64 candidate = used + plainAdvance_[u];
            if (i > start && candidate + (candidate > plainWidth ? plainOverhang_[u] : 0) > width_) return i;
            used = candidate;
        }
    }

    // A line of a code list (LineBreaker::CodeList) that holds printable ASCII and spaces alone, in a
    // Latin context or none: each unit is a glyph cluster of its own, measured from a table as in
    // plainLine, eight at a time away from the line's end. Spaces hang past the width, as in
    // QTextLayout. Where the next unit does not fit, the line breaks at the last code's start on
    // it, and only where none is (one code wider than the line) before that unit. kGoOn where
    // anything else comes first (a character of another script, a tab): the general rules take
    // that line.
    qsizetype codeLine(qsizetype start) {
        if (start >= n_) return kGoOn;
        if (!codeReady_) prepareCodes();
        constexpr qsizetype kLook = 64;
        const qsizetype from = std::max<qsizetype>(0, start - kLook), to = std::min(n_, start + kLook);
        const auto* d = reinterpret_cast<const char16_t*>(t_.data(from));  // d[i - from]: unit i
        if (from < codeFrom_ || from > codeTo_) codeFrom_ = codeTo_ = from;
        qsizetype p = codeTo_;
        while (p < to && (d[p - from] == u'\n' || (d[p - from] < 128 && codeAdvance_[d[p - from]] != kNotPlain))) ++p;
        codeTo_ = p;
        if (codeTo_ < to) {
            const char32_t c = context(start);
            if (c != 0 && QChar::script(c) != QChar::Script_Latin) return kGoOn;
        }
        qint64 used = 0;
        const qint64 plainWidth = width_ - codeOverhangs_;  // no overhang is looked at below it
        qsizetype i = start;
        while (i + 8 <= n_) {
            const char16_t* q = d + (i - from);
            unsigned high = 0;
            qint64 sum = 0;
            for (int j = 0; j < 8; ++j) {
                high |= q[j];
                sum += codeAdvance_[q[j] & 127];
            }
            if ((high >> 7) != 0 || used + sum > plainWidth) break;
            used += sum;
            i += 8;
        }
        for (;; ++i) {
            if (i >= n_) return -1;
            const char16_t u = d[i - from];
            if (u == u'\n') return i + 1;
            if (u >= 128 || codeAdvance_[u] == kNotPlain) return kGoOn;
            const qint64 candidate = used + codeAdvance_[u];
            if (u != u' ' && i > start && candidate + (candidate > plainWidth ? codeOverhang_[u] : 0) > width_)
                return codeBreak(start, i);
            used = candidate;
        }
    }

    // Where a code list's line that cannot take unit `end` breaks: at the start of the last code that
    // starts after `start` and at or before `end`, else at `end`. A code starts after its prefix's
    // leading spaces (they hang on the line before) or, where the prefix is empty, right after the
    // text between.
    qsizetype codeBreak(qsizetype start, qsizetype end) const {
        const LineBreaker::CodeList& list = *m_.codeList;
        const bool before = !list.before.isEmpty();
        const QString& mark = before ? list.before : list.after;
        const auto* m = reinterpret_cast<const char16_t*>(mark.constData());
        const qsizetype length = mark.size();
        qsizetype lead = 0;  // the prefix's leading spaces
        if (before)
            while (lead < length && m[lead] == u' ') ++lead;
        // The mark ends (`before`: its leading spaces end) at the break. Only the units up to `end`
        // are compared, so that a line depends on no text after the unit that ended it (a rewrap
        // redoes the lines from the one before an edit); past `end` a prefix is taken as written.
        for (qsizetype at = end; at > start; --at) {
            const qsizetype markStart = before ? at - lead : at - length;
            if (markStart < 0) break;
            const qsizetype compared = std::min(length, end + 1 - markStart);
            if (std::equal(m, m + compared, reinterpret_cast<const char16_t*>(t_.data(markStart)))) return at;
        }
        return end;
    }

    // The advances of printable ASCII and the space, from the unit measures, for codeLine.
    void prepareCodes() {
        codeReady_ = true;
        codeOverhangs_ = m_.maxOverhang(0);
        for (char16_t u = 0; u < 128; ++u) {
            if (u < u' ' || u > u'~') {
                codeAdvance_[u] = kNotPlain;
                continue;
            }
            const Unit& m = m_.unit(u);
            codeAdvance_[u] = m.advance;
            codeOverhang_[u] = m.overhang;
        }
    }

    // The line from `start` broken at any cluster: each joins while it fits with its overhang.
    qsizetype anywhereLine(qsizetype start) {
        qint64 used = 0, spaces = 0;
        bool empty = true;
        for (qsizetype i = start;;) {
            if (paragraphEnd(i)) return afterParagraph(i);
            const char16_t u = t_[i].unicode();
            if (u == u'\t') {
                const qsizetype end = tab(i, used, spaces, empty);
                if (end != kGoOn) return end;
                ++i;
                continue;
            }
            if (IsBreakableSpace(u)) {
                const qsizetype end = spaceRun(i, spaces);
                if (end != 0) return end;
                continue;
            }
            // Returns false when the cluster at `at` does not join the line.
            // A soft hyphen has no width unless the line ends after it; so it must fit there.
            auto join = [&](qint64 advance, qint64 overhang, char32_t strong, qint64 shown = 0) {
                const qint64 candidate = used + std::min(spaces, width_) + advance;
                if (candidate + m_.maxOverhang(strong) <= width_) overhang = 0;  // not looked at
                if (!empty && candidate + shown + overhang > width_) return false;
                used = candidate;
                spaces = 0;
                empty = false;
                return true;
            };
            qsizetype from = 0, to = 0;
            if (shortWord(i, from, to)) {
                const Shaped& s = split(from, to);
                qsizetype at = from;
                for (const Cluster& c : s.clusters) {
                    const qsizetype clusterStart = at;
                    at += c.length;
                    if (at <= i) continue;
                    const qint64 shown = t_[clusterStart] == QChar::SoftHyphen && wordEdge(at) ? s.hyphen : 0;
                    if (!join(c.advance, c.overhang, c.strong ? c.strong : context(from), shown))
                        return std::max(clusterStart, i);
                }
                i = to;
            } else {
                qint64 a = 0, o = 0;
                const char32_t strong = context(i);
                do {
                    const qsizetype g = runCluster(i, a, o);
                    if (!join(a, o, strong)) return i;
                    i = g;
                } while (!wordEdge(i));
            }
        }
    }

    TextSpan t_;   // indexed by the text's positions
    qsizetype n_;  // the text's end
    Measures& m_;
    qint64 width_;
    qint64 tabStop_;

    qsizetype line_ = 0;  // start of the line being wrapped
    // Units known to be plain code units or '\n' (plainLine), and their measures.
    qsizetype plainFrom_ = 0, plainTo_ = 0;
    bool plainReady_ = false;
    qint64 plainOverhangs_ = 0;
    static constexpr qint64 kNotPlain = qint64(1) << 40;  // the advance of a unit that is not one
    std::array<qint64, 128> plainAdvance_{};
    std::array<qint32, 128> plainOverhang_{};
    // The same for codeLine: units known to be printable ASCII or '\n', and their measures.
    qsizetype codeFrom_ = 0, codeTo_ = 0;
    bool codeReady_ = false;
    qint64 codeOverhangs_ = 0;
    std::array<qint64, 128> codeAdvance_{};
    std::array<qint32, 128> codeOverhang_{};
    // A long run known to have no word edge in (memoFrom_, memoTo_].
    qsizetype memoFrom_ = -1, memoTo_ = -1;

    qsizetype chunk_ = kFirstChunk;
    qsizetype ctxStart_ = 0;
    qsizetype validStart_ = 1, validEnd_ = 0;  // nothing computed yet
    std::vector<std::uint8_t> flags_;
    std::vector<unsigned char> buffer_;
};
