// The line breaker's incremental wrap: the whole wrap, the rewrap after an edit, the idle finish
// and the lines made exact ahead of a view, over the line starts it keeps. Its tables, shaping cache
// and break rules are units of their own (ideograph_tables.h, line_measures.h, line_break_scan.h).
#include "editor/line_breaker.h"

#include "editor/line_break_scan.h"
#include "editor/line_break_units.h"
#include "editor/line_measures.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace line_break;  // NOLINT(google-build-using-namespace)

LineBreaker::LineBreaker() : measures_(std::make_unique<Measures>()) { measures_->reset(QFont()); }

LineBreaker::~LineBreaker() = default;

void LineBreaker::setFont(const QFont& font) { measures_->reset(font); }

QFont LineBreaker::font() const { return measures_->font; }

void LineBreaker::setWidth(qint64 width) { width_ = std::max<qint64>(0, width); }

bool LineBreaker::usable(const CodeList& list) {
    const QString& mark = list.before.isEmpty() ? list.after : list.before;
    if (mark.isEmpty() || list.before.size() > kCodeMarkUnits || list.after.size() > kCodeMarkUnits) return false;
    for (const QString* s : {&list.before, &list.after})
        for (const QChar c : *s)
            if (c.unicode() < u' ' || c.unicode() > u'~') return false;
    return true;
}

void LineBreaker::setCodeList(std::optional<CodeList> list) {
    measures_->setCodeList(list && usable(*list) ? std::move(list) : std::nullopt);
}

const std::optional<LineBreaker::CodeList>& LineBreaker::codeList() const { return measures_->codeList; }

void LineBreaker::setTabStop(qint64 stop) { tabStop_ = stop <= 0 ? 0 : std::max<qint64>(64, stop); }

qint64 LineBreaker::tabStop() const { return tabStop_ > 0 ? tabStop_ : measures_->fontTabStop(); }

qint64 LineBreaker::defaultTabStop(const QFont& font) {
    QFont f = font;
    f.setKerning(false);
    QTextLayout tab(QStringLiteral("\tx"), f);
    tab.beginLayout();
    const QTextLine line = tab.createLine();
    tab.endLayout();
    return std::max<qint64>(64, Fixed(line.cursorToX(1)));
}

void LineBreaker::clearPending() {
    pendingFrom_ = -1;
    trustedFrom_ = std::numeric_limits<qsizetype>::max();
    islandFrom_ = islandTo_ = islandAnchor_ = -1;
}

void LineBreaker::unsettle() {
    clearPending();
    if (starts_.size() > 1) pendingFrom_ = 1;
}

void LineBreaker::wrap(TextReads& units, qsizetype exactThrough) {
    const TextSpan text = units.span(0, units.size());
    starts_.clear();
    starts_.push_back(0);
    clearPending();
    textSize_ = text.to();
    Scan scan(text, *measures_, width_, tabStop_);
    for (qsizetype s = 0; (s = scan.next(s)) >= 0;) {
        starts_.push_back(s);
        if (qsizetype(starts_.size()) > exactThrough && text.to() - s > lazyUnits_) {
            const std::vector<qsizetype> wrapped = starts_.toVector();  // the lines in view: a few
            learn(text, 0, wrapped.data() + 1, wrapped.size() - 1);
            pendingFrom_ = qsizetype(starts_.size());
            reserveProvisional(text, s, text.to());
            provisional(text, s, text.to() + 1, starts_);
            return;
        }
    }
}

// A provisional start is never inside a surrogate pair, nor before a mark, a joiner, a variation
// selector or an emoji modifier: it falls on a cluster boundary in nearly every text, and where it
// does not, the line is redone before it shows.
static qsizetype ProvisionalBoundary(TextSpan text, qsizetype p, qsizetype end) {
    for (int i = 0; i < 32 && p < end; ++i) {
        const char16_t u = text[p].unicode();
        const bool modifier =
            u == 0xD83C && p + 1 < end && text[p + 1].unicode() >= 0xDFFB && text[p + 1].unicode() <= 0xDFFF;
        const bool joins = QChar::isLowSurrogate(u) || u == 0x200D || modifier || QChar::isMark(u);
        if (!joins) break;
        p += modifier ? 2 : 1;
    }
    return p;
}

template <class Out>
void LineBreaker::provisional(TextSpan text, qsizetype from, qsizetype to, Out& out) const {
    const qsizetype every = std::max<qsizetype>(1, unitsPerLine_);
    const qsizetype limit = std::min(to, text.to());  // starts inside the text go below this
    qsizetype s = from;
    while (s < limit) {
        const qsizetype found = text.sliced(s, limit - s).indexOf(u'\n');
        const qsizetype paragraphEnd = found < 0 ? limit : s + found;  // its '\n', or the limit
        for (qsizetype p = s + every; p < paragraphEnd; p += every) {
            p = ProvisionalBoundary(text, p, paragraphEnd);
            if (p >= paragraphEnd) break;
            out.push_back(p);
        }
        if (found < 0) break;
        s = paragraphEnd + 1;  // the next paragraph's start: always a line start
        if (s < to) out.push_back(s);
    }
}

// Room for the provisional starts of [from, to) at the end of the starts, at once: a vector that
// grows by doubling would leave its old blocks behind, and the allocator keeps them.
void LineBreaker::reserveProvisional(TextSpan text, qsizetype from, qsizetype to) {
    const QStringView range = text.sliced(from, to - from);
    // Counted by Qt's vector search from break to break: a code list of 62M units has none, and
    // std::count took 18 ms over it.
    qsizetype breaks = 0;
    for (qsizetype i = range.indexOf(u'\n'); i >= 0; i = range.indexOf(u'\n', i + 1)) ++breaks;
    starts_.reserve(starts_.size() + std::size_t(range.size() / std::max<qsizetype>(1, unitsPerLine_) + breaks + 2));
}

void LineBreaker::learn(TextSpan text, qsizetype start, const qsizetype* next, std::size_t count) {
    qsizetype units = 0, lines = 0;
    for (std::size_t i = 0; i < count; start = next[i++]) {
        if (text[next[i] - 1] == u'\n') continue;  // a paragraph's last line need not be full
        units += next[i] - start;
        ++lines;
    }
    if (lines > 0) unitsPerLine_ = std::max<qsizetype>(1, units / lines);
}

bool LineBreaker::islandCovers(qsizetype fromLine, qsizetype toLine) const {
    if (islandFrom_ < 0 || starts_[fromLine] < islandFrom_) return false;
    return toLine + 1 < qsizetype(starts_.size()) ? starts_[toLine + 1] <= islandTo_ : islandTo_ >= textSize_;
}

bool LineBreaker::exact(qsizetype fromLine, qsizetype toLine) const {
    const auto last = qsizetype(starts_.size()) - 1;
    fromLine = std::clamp<qsizetype>(fromLine, 0, last);
    toLine = std::clamp<qsizetype>(toLine, fromLine, last);
    // The line before the first pending one starts right, but may end wrong.
    return !pending() || toLine + 1 < pendingFrom_ || islandCovers(fromLine, toLine);
}

// The lines from well before the edit are redone: the edit may pull units back onto the line before
// it, and a word that the edit changed is shaped anew as a whole, which may move the breaks inside
// it. The work stops at the first new line start that matches an old one and lies far enough past
// the edit that neither the words nor the break opportunities around it changed.
qsizetype LineBreaker::rewrap(TextReads& units, qsizetype position, qsizetype removed, qsizetype inserted,
                              qsizetype exactThrough) {
    // Read from the line before the one the rewrap starts from.
    auto readFrom =
        qsizetype(std::upper_bound(starts_.begin(), starts_.end(), std::max<qsizetype>(0, position - kBack)) -
                  starts_.begin()) -
        1;
    if (readFrom > 0) --readFrom;
    const TextSpan text = units.span(starts_[readFrom] - kReadsBack, units.size());
    const qsizetype delta = inserted - removed;
    const qsizetype back = std::max<qsizetype>(0, position - kBack);
    auto line = qsizetype(std::upper_bound(starts_.begin(), starts_.end(), back) - starts_.begin()) - 1;
    if (line > 0 && text[starts_[line] - 1] != u'\n') --line;
    const qsizetype settled = position + inserted + kShapedWord + 2;
    const auto oldCount = qsizetype(starts_.size());
    textSize_ = text.to();
    // Old starts at or before the first redone line are never a match.
    auto k = std::max(
        line + 1, qsizetype(std::lower_bound(starts_.begin(), starts_.end(), position + removed) - starts_.begin()));
    Scan scan(text, *measures_, width_, tabStop_);
    std::vector<qsizetype> fresh;
    qsizetype s = starts_[line];
    // Lines already waiting for finish(): the redone lines are exact only where they start from an
    // exact line, and kept starts meet them in step only where they are trusted.
    const bool waiting = pendingFrom_ >= 0;
    const bool fromExact = !waiting || line < pendingFrom_;
    constexpr qsizetype kNever = std::numeric_limits<qsizetype>::max();
    if (waiting && trustedFrom_ != kNever)
        trustedFrom_ = trustedFrom_ >= position ? std::max(trustedFrom_ + delta, position + inserted) : trustedFrom_;
    // The exact stretch away from the start: an edit before it moves it, one inside it that is redone
    // from inside it keeps it, one that reaches over its edges ends it. Its kept starts are trusted.
    qsizetype islandFrom = -1, islandTo = -1, islandAnchor = -1;  // after the edit
    bool inIsland = false;
    if (waiting && islandFrom_ >= 0) {
        const bool reachesEnd = islandTo_ >= text.to() - delta;  // the text's end before the edit
        islandAnchor = islandAnchor_;
        // Its lines stay those of the paragraph's wrap where the edit ends before the text they
        // were found from: its paragraph's start, or the lines whose chains joined at its start.
        if (position + removed < islandAnchor_) {
            islandFrom = islandFrom_ + delta;
            islandTo = reachesEnd ? kNever : islandTo_ + delta;
            islandAnchor = islandAnchor_ + delta;
        } else if (position > islandTo_) {
            islandFrom = islandFrom_;
            islandTo = islandTo_;
        } else if (starts_[line] >= islandFrom_ && position + removed <= islandTo_) {
            inIsland = true;
            islandFrom = islandFrom_;
            islandTo = reachesEnd ? kNever : islandTo_ + delta;
        }
    }
    const auto done = [&](qsizetype result) {
        islandFrom_ = islandFrom;
        islandAnchor_ = islandFrom < 0 ? -1 : islandAnchor;
        islandTo_ = islandFrom < 0 ? -1 : islandTo == kNever ? text.to() : islandTo;
        if (pendingFrom_ < 0) clearPending();
        return result;
    };
    for (;;) {
        const qsizetype next = scan.next(s);
        if (next < 0) {
            replaceStarts(line + 1, qsizetype(starts_.size()), fresh);
            if (fromExact) pendingFrom_ = -1;  // every line after the edit is redone
            if (inIsland) islandTo = kNever;
            return done(line + 1);
        }
        while (k < oldCount && starts_[k] + delta < next) ++k;
        const bool far = next >= settled || (next >= position + inserted && text[next - 1] == u'\n');
        const bool matches = far && k < oldCount && starts_[k] + delta == next;
        const bool byIsland =
            matches && islandFrom >= 0 && next >= islandFrom && next <= islandTo && next >= position + inserted;
        const bool trusted = !waiting || k < pendingFrom_ || next >= trustedFrom_;
        const bool inStep = matches && (trusted || byIsland);
        const bool lines = line + 1 + qsizetype(fresh.size()) >= exactThrough;
        // A paste: most of what it inserted gets provisional starts.
        const bool lazy = !inStep && lines && next >= position && position + inserted - next > lazyUnits_;
        const bool bounded = !inStep && lines && (next >= settled || lazy);
        if (inStep || bounded) {
            qsizetype exactLines = qsizetype(fresh.size());  // of the fresh starts, the exact ones
            qsizetype kept = kNever;                         // the first kept start, after the edit
            if (bounded) {
                fresh.push_back(next);
                exactLines = qsizetype(fresh.size());
                if (lazy) {
                    learn(text, starts_[line], fresh.data(), fresh.size());
                    // Old starts before the settled point go; from there on they are kept, shifted.
                    // The exact stretch is kept whole.
                    const qsizetype until = islandFrom > next ? std::min(settled, islandFrom - 1) : settled;
                    while (k < oldCount && starts_[k] + delta <= until) ++k;
                    kept = k < oldCount ? starts_[k] + delta : kNever;
                    // Nothing kept after them: they go straight to the end of the starts.
                    if (kept != kNever) provisional(text, next, kept, fresh);
                } else {
                    while (k < oldCount && starts_[k] + delta <= next) ++k;
                    kept = k < oldCount ? starts_[k] + delta : kNever;
                }
            }
            const qsizetype grown = qsizetype(fresh.size()) - (k - (line + 1));  // lines added
            starts_.shiftFrom(k, delta);
            replaceStarts(line + 1, k, fresh);
            if (lazy && kept == kNever) {
                reserveProvisional(text, next, text.to());
                provisional(text, next, text.to() + 1, starts_);
            }
            const qsizetype redoneEnd = line + 1 + exactLines;  // the first line not redone exactly
            if (bounded) {
                // The last redone line ends where the kept ones begin, or at the text's end where
                // none are left: either may be wrong until finish() gets there.
                if (fromExact) pendingFrom_ = redoneEnd;
                // Kept starts are trusted from the first kept one on, if what was kept before the
                // edit was trusted too; none are where the text's last line waits (no start after it
                // says where its continuation ends).
                trustedFrom_ = !waiting ? kept : trustedFrom_ == kNever ? kNever : std::max(trustedFrom_, kept);
                if (inIsland) islandTo = fresh[std::size_t(exactLines - 1)];
            } else if (waiting && fromExact) {
                // In step: what came after stays as it was, the waiting lines moved with it, or, met
                // among them at a trusted start, are all exact now; met at the exact stretch's start,
                // the exact lines go on through it.
                if (k < pendingFrom_) {
                    pendingFrom_ += grown;
                } else if (trusted) {
                    pendingFrom_ = -1;
                } else {
                    pendingFrom_ =
                        islandTo == kNever
                            ? -1
                            : qsizetype(std::lower_bound(starts_.begin(), starts_.end(), islandTo) - starts_.begin());
                    if (pendingFrom_ >= qsizetype(starts_.size())) pendingFrom_ = -1;
                    islandFrom = islandTo = -1;
                }
            }
            return done(line + 1);
        }
        fresh.push_back(next);
        s = next;
    }
}

// Redoes lines from the first pending one until a redone start meets a kept one that is trusted, or
// the exact stretch, or the text ends, or `lines` lines are done.
qsizetype LineBreaker::finish(TextReads& units, qsizetype lines) {
    if (pendingFrom_ < 0) return -1;
    const TextSpan text = units.span(starts_[pendingFrom_ - 1] - kReadsBack, units.size());
    const qsizetype from = pendingFrom_;  // starts_[from - 1] is exact
    const auto oldCount = qsizetype(starts_.size());
    textSize_ = text.to();
    Scan scan(text, *measures_, width_, tabStop_);
    if (trustedFrom_ == std::numeric_limits<qsizetype>::max() && islandFrom_ < 0 && lines >= oldCount - from) {
        // Every line to the end is to be redone, and no kept start can meet them: in place.
        starts_.truncate(from);
        for (qsizetype s = starts_.back(); (s = scan.next(s)) >= 0;) starts_.push_back(s);
        clearPending();
        return from;
    }
    std::vector<qsizetype> fresh;
    fresh.reserve(std::size_t(std::min(lines, oldCount - from + 1)));  // about as many as they were
    qsizetype k = from;
    qsizetype s = starts_[from - 1];
    for (;;) {
        const qsizetype next = scan.next(s);
        if (next < 0) {
            const bool changed = replaceStarts(from, oldCount, fresh);
            clearPending();
            return changed ? from : -1;
        }
        while (k < oldCount && starts_[k] < next) ++k;
        // Lines that go past the exact stretch's start without meeting it: it is not trusted.
        if (islandFrom_ >= 0 && next > islandFrom_ && s < islandFrom_) islandFrom_ = islandTo_ = islandAnchor_ = -1;
        if (islandFrom_ >= 0 && next == islandFrom_ && k < oldCount && starts_[k] == next) {
            // The exact stretch: the lines go on exact through it.
            const bool changed = replaceStarts(from, k, fresh);
            const auto to = qsizetype(std::lower_bound(starts_.begin(), starts_.end(), islandTo_) - starts_.begin());
            if (islandTo_ >= textSize_ || to >= qsizetype(starts_.size())) {
                clearPending();
            } else {
                pendingFrom_ = to;
                islandFrom_ = islandTo_ = islandAnchor_ = -1;
            }
            return changed ? from : -1;
        }
        const bool met = k < oldCount && starts_[k] == next && next >= trustedFrom_;
        const bool enough = qsizetype(fresh.size()) + 1 >= lines;
        if (met || enough) {
            if (enough && !met) {
                fresh.push_back(next);
                while (k < oldCount && starts_[k] <= next) ++k;
            }
            const bool changed = replaceStarts(from, k, fresh);
            if (met) {
                clearPending();
            } else {
                // Redone lines meet the kept ones here, unchecked: only kept starts past this point
                // may be trusted, and none where the text's last line waits.
                pendingFrom_ = from + qsizetype(fresh.size());
                trustedFrom_ = pendingFrom_ < qsizetype(starts_.size()) ? std::max(trustedFrom_, starts_[pendingFrom_])
                                                                        : std::numeric_limits<qsizetype>::max();
            }
            return changed ? from : -1;
        }
        fresh.push_back(next);
        s = next;
    }
}

qsizetype LineBreaker::mergeBack() const { return std::max<qsizetype>(kMergeBack, 48 * unitsPerLine_); }

// Every line start that the wrap of the paragraph can have just after `from` lies in (from, next(from)]:
// the line that holds `from` starts at or before it, and a line that starts later ends no sooner (what
// follows a later start is a part of what follows an earlier one, and it fits where the whole did; a
// tab reaches a tab stop no further on). So the wrap passes through one of the chains of lines that
// start there. Followed in turn, the lowest first, a chain that reaches another's next start joins it;
// where all have joined before `at`, the one start left is a line start of the paragraph's wrap,
// found without wrapping what comes before `from`. Returns it, or -1 where the chains do not join
// soon enough: lines of the same width in a row (ideographs, a code list) keep their distance.
qsizetype LineBreaker::converged(TextSpan text, qsizetype from, qsizetype at, bool& joinedAny) {
    joinedAny = false;
    // The line from `from` must measure as a part of the line that holds it: it starts between two
    // characters that no cluster joins and that are never measured apart from their clusters
    // (printable ASCII, ideographs).
    const auto plain = [&](qsizetype i) {
        const char16_t u = text[i].unicode();
        return (u >= 0x20 && u < 0x7F) || (u >= 0x4E00 && u <= 0x9FFF);
    };
    const qsizetype limit = std::min(at, from + kShapedWord);
    while (from < limit && !(plain(from - 1) && plain(from))) ++from;
    if (from >= limit) return -1;
    Scan scan(text, *measures_, width_, tabStop_);
    const qsizetype first = scan.next(from);
    if (first < 0 || first > at) return -1;
    std::vector<qsizetype> heads;  // each chain's next start, rising
    for (qsizetype p = from + 1; p <= first; ++p)
        if (!(text[p].isLowSurrogate() && text[p - 1].isHighSurrogate())) heads.push_back(p);
    // Chains that keep their distance go on to `at` apart: a budget of twice the lines there for each.
    const qsizetype lines = (at - from) / std::max<qsizetype>(1, first - from) + 1;
    qsizetype budget = 2 * lines * qsizetype(heads.size()) + 256;
    std::size_t lowest = 0;  // heads before it have joined (or moved) and are past
    while (heads.size() - lowest > 1) {
        const qsizetype head = heads[lowest];
        if (head > at || --budget < 0) return -1;
        const qsizetype next = scan.next(head);
        if (next < 0) return -1;  // the text ends before they join
        ++lowest;
        // The chain goes on at `next`, unless another chain is there already.
        const auto place = std::lower_bound(heads.begin() + qsizetype(lowest), heads.end(), next);
        if (place != heads.end() && *place == next) {
            joinedAny = true;
            continue;
        }
        heads.insert(place, next);
        if (lowest > 4096) {
            heads.erase(heads.begin(), heads.begin() + qsizetype(lowest));
            lowest = 0;
        }
    }
    return heads[lowest] <= at ? heads[lowest] : -1;
}

qsizetype LineBreaker::makeExact(TextReads& units, qsizetype fromLine, qsizetype toLine) {
    if (!pending()) return -1;
    // (finish() below reads from a later line start: the view stays.)
    const qsizetype at0 = starts_[std::clamp<qsizetype>(fromLine, 0, qsizetype(starts_.size()) - 1)];
    const TextSpan text =
        units.span(std::min(at0 - 16 * mergeBack(), starts_[pendingFrom_ - 1]) - kReadsBack, units.size());
    textSize_ = text.to();
    const auto last = qsizetype(starts_.size()) - 1;
    fromLine = std::clamp<qsizetype>(fromLine, 0, last);
    toLine = std::clamp<qsizetype>(toLine, fromLine, last);
    if (toLine + 1 < pendingFrom_ || islandCovers(fromLine, toLine)) return -1;
    const bool toEnd = toLine == last;  // through the last line, however many there are once exact
    const qsizetype at = starts_[fromLine];
    // The paragraph's start, looked for no further back than where it would be near the exact lines.
    // Whether there is one at all is asked forward first, which Qt searches for many units at a time:
    // in a code list there is none, and looking back over its 30M units for one took 26 ms.
    const qsizetype exactEnd = starts_[pendingFrom_ - 1];
    const qsizetype near = std::min(at, exactEnd + lazyUnits_);
    const QStringView between = text.sliced(near, at - near);
    const qsizetype found = between.indexOf(u'\n') < 0 ? -1 : between.lastIndexOf(u'\n');
    qsizetype paragraph = found < 0 ? near : near + found + 1;
    auto first = qsizetype(std::lower_bound(starts_.begin(), starts_.end(), paragraph) - starts_.begin());
    qsizetype anchor = paragraph;  // what the lines depend on from (the paragraph's start, unless joined)
    bool far = !(fromLine <= pendingFrom_ || paragraph <= exactEnd + lazyUnits_ || starts_[first] != paragraph);
    // Far from where the lines before are known (the exact lines, the paragraph's start): where the
    // chains of lines from a little before `at` join, the wrap goes on from there.
    if (fromLine > pendingFrom_ && at - (far ? paragraph : exactEnd) > lazyUnits_) {
        // Chains that have not joined by `at` may from further back, as often in text that has runs
        // of lines of the same width.
        for (qsizetype back = mergeBack(), tries = 0; tries < 3; back *= 4, ++tries) {
            const qsizetype from = std::max(far ? paragraph : exactEnd, at - back);
            if (from <= exactEnd) break;
            bool joinedAny = false;
            const qsizetype joined = converged(text, from, at, joinedAny);
            if (joined >= 0) {
                paragraph = joined;
                anchor = std::max<qsizetype>(0, from - kReadsBack);
                first = qsizetype(std::lower_bound(starts_.begin(), starts_.end(), paragraph) - starts_.begin());
                far = true;
                break;
            }
            // No further back to go, or no two chains joined at all: lines alike all the way.
            if (at - from < back || !joinedAny) break;
        }
    }
    if (!far) {
        // Near the exact lines (or in the paragraph they end in): they go on through these, as many
        // lines from the one that holds `at` as were asked for.
        qsizetype changed = -1;
        const auto through = [&] {
            return qsizetype(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1 +
                   (toLine - fromLine);
        };
        while (pending() && (toEnd || pendingFrom_ <= through() + 1)) {
            const qsizetype from = finish(units, toEnd ? last + 1 : through() - pendingFrom_ + 2);
            if (from >= 0 && (changed < 0 || from < changed)) changed = from;
        }
        return changed;
    }
    // From the paragraph's start, through as many lines from `at` on as were asked for.
    Scan scan(text, *measures_, width_, tabStop_);
    std::vector<qsizetype> fresh;
    const qsizetype wanted = toLine - fromLine + 1;
    qsizetype counted = 0, end = -1;
    // The stretch made exact before, where these lines meet it: its lines are taken as they are.
    const qsizetype islandFrom = islandFrom_ > paragraph ? islandFrom_ : -1, islandTo = islandTo_;
    const auto take = [&](qsizetype next) {
        fresh.push_back(next);
        if (next > at && ++counted >= wanted && !toEnd) end = next;
        return end >= 0;
    };
    for (qsizetype s = paragraph;;) {
        const qsizetype next = scan.next(s);
        if (next < 0) break;
        if (next == islandFrom && std::binary_search(starts_.begin(), starts_.end(), next)) {
            const auto to =
                islandTo >= text.to() ? starts_.end() : std::upper_bound(starts_.begin(), starts_.end(), islandTo);
            auto it = std::lower_bound(starts_.begin(), starts_.end(), next);
            while (it != to && !take(*it)) ++it;
            if (end >= 0 || islandTo >= text.to()) break;
            s = islandTo;
            continue;
        }
        if (take(next)) break;
        s = next;
    }
    auto k = qsizetype(starts_.size());
    if (end >= 0) {
        k = qsizetype(std::lower_bound(starts_.begin(), starts_.end(), end) - starts_.begin());
        if (k < qsizetype(starts_.size()) && starts_[k] == end) fresh.pop_back();
    }
    learn(text, paragraph, fresh.data(), fresh.size());
    // A start where the chains joined may be new among the provisional ones.
    const bool present = starts_[first] == paragraph;
    if (!present) fresh.insert(fresh.begin(), paragraph);
    const qsizetype redone = present ? first + 1 : first;
    const bool changed = replaceStarts(redone, k, fresh);
    islandFrom_ = paragraph;
    islandAnchor_ = anchor;
    islandTo_ = end >= 0 ? end : text.to();
    return changed ? redone : -1;
}

bool LineBreaker::replaceStarts(qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh) {
    const auto size = qsizetype(fresh.size());
    if (to - from == size && std::equal(fresh.begin(), fresh.end(), starts_.begin() + from)) return false;
    starts_.replace(from, to, fresh.data(), size);
    return true;
}
