/*
 * Builds the texts and counts shown for characters, selections and code tokens. The facts of one
 * code point come from ICU or from plain arithmetic, and CaretStatus joins them into one line.
 * Counting goes through Counter::Step, which Count calls once for a whole stretch and which uses a
 * break iterator shared by everything on the same thread. TokenTrouble finds out why a token fails
 * by reading altered or shortened copies of it with the engine's own reader, so its verdicts
 * follow that reader's rules.
 */
#include "character_info.h"

#include "engine/reader.h"

#include <QStringList>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace info {

namespace {

constexpr QChar kGap(0x3000);  // between the status line's parts: an ideographic space

// `digits` is a minimum: 0xA with 4 gives "000A", while 0x1F600 with 4 keeps all five digits.
QString Hex(std::uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Looks into the string's own storage without a copy, so the string must outlive the view. A
// temporary from Zeroed lasts until the end of the full expression, which covers the ReadToken
// call it is passed to.
std::u16string_view View(QStringView s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

// ICU's character break iterator, opened once per thread; null where ICU cannot open it.
UBreakIterator* Characters() {
    struct Close {
        void operator()(UBreakIterator* breaks) const { ubrk_close(breaks); }
    };
    // An iterator holds the text it is set to, so threads cannot share one. A failed open is kept
    // as null and not tried again on that thread.
    thread_local const std::unique_ptr<UBreakIterator, Close> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, Close>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return breaks.get();
}

// The CJK unified ideographs of the Basic Multilingual Plane (U+3400-U+4DBF, U+4E00-U+9FFF): each
// is named after its code point, a letter of category Lo, of the script Han, which the status line
// says without asking ICU. ICU's names, its properties' tables and their names, which a text of
// ideographs then never opens, made the window hold 37.8 MiB after a paste of 10k of them, 37.2
// without the names, 36.8 without the properties too (bench/startup, medians of 5 rounds).
bool IsBmpIdeograph(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }

bool IsHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// The token with every digit that `digit` accepts, from `from` on, made a 0: it reads where only
// the number's size kept the token from reading.
QString Zeroed(QStringView token, qsizetype from, bool (*digit)(QChar)) {
    // Length, signs, blanks and prefixes stay as they were: "-99999999999" becomes "-00000000000".
    // If that reads, the form was right and only the value was too large.
    QString zeroed = token.toString();
    for (qsizetype i = from; i < zeroed.size(); ++i)
        if (digit(zeroed[i])) zeroed[i] = u'0';
    return zeroed;
}

}  // namespace

qsizetype CodePoints(QStringView part) {
    // Starts from the units and takes one off for each pair: a high half, a low half and "a" are 3
    // units and 2 code points. A high half at the very end has no partner and stays one.
    qsizetype n = part.size();
    for (qsizetype i = 0; i + 1 < part.size(); ++i) {
        if (part[i].isHighSurrogate() && part[i + 1].isLowSurrogate()) {
            --n;
            ++i;
        }
    }
    return n;
}

QString CodePoint(char32_t c) { return QStringLiteral("U+") + Hex(c, 4); }

QString Name(char32_t c) {
    if (IsBmpIdeograph(c)) return QStringLiteral("CJK UNIFIED IDEOGRAPH-") + Hex(c, 4);
    char name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_charName(UChar32(c), U_EXTENDED_CHAR_NAME, name, sizeof name, &status);
    // A name too long for the buffer is also a failure in ICU, and then the bare code point in
    // angle brackets stands in for it.
    if (U_FAILURE(status) || length <= 0) return QStringLiteral("<%1>").arg(Hex(c, 4));
    return QString::fromLatin1(name, std::min<int32_t>(length, sizeof name));
}

QString Title(char32_t c) { return CodePoint(c) + QLatin1Char(' ') + Name(c); }

QString Category(char32_t c) {
    if (IsBmpIdeograph(c)) return QStringLiteral("Lo");
    const char* name = u_getPropertyValueName(UCHAR_GENERAL_CATEGORY, u_charType(UChar32(c)), U_SHORT_PROPERTY_NAME);
    return name ? QString::fromLatin1(name) : QString();
}

QString Script(char32_t c) {
    if (IsBmpIdeograph(c)) return QStringLiteral("Han");
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(c), &status);
    const char* name = U_SUCCESS(status) ? uscript_getName(script) : nullptr;
    return name ? QString::fromLatin1(name) : QString();
}

QString Utf8(char32_t c) {
    // Surrogates are the only input that gives an empty string; CaretStatus relies on this to
    // write "无".
    if (c >= 0xD800 && c <= 0xDFFF) return {};
    unsigned char bytes[4];
    int n = 0;
    if (c < 0x80) {
        bytes[n++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        bytes[n++] = static_cast<unsigned char>(0xC0 | c >> 6);
        bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+4F60: the top four bits 4 give E4, the middle six 3D give BD, the low six 20 give A0.
        bytes[n++] = static_cast<unsigned char>(0xE0 | c >> 12);
        bytes[n++] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        bytes[n++] = static_cast<unsigned char>(0xF0 | c >> 18);
        bytes[n++] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    QStringList hex;
    for (int i = 0; i < n; ++i) hex << Hex(bytes[i], 2);
    return hex.join(QLatin1Char(' '));
}

QString Utf16(char32_t c) {
    if (c < 0x10000) return Hex(c, 4);
    // U+1F600 leaves 0xF600: its upper ten bits 0x3D give D83D, its lower ten 0x200 give DE00.
    const char32_t v = c - 0x10000;
    return Hex(0xD800 + (v >> 10), 4) + QLatin1Char(' ') + Hex(0xDC00 + (v & 0x3FF), 4);
}

char32_t CodePointAt(QStringView text, qsizetype at) {
    // Outside the text the answer is 0, the same as for a real U+0000, so a caller that must tell
    // them apart checks the range itself.
    if (at < 0 || at >= text.size()) return 0;
    const QChar u = text[at];
    // Looks forward only: at the low half of a pair the result is that half alone, not the pair's
    // code point.
    if (u.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(u, text[at + 1]);
    return u.unicode();
}

QString CaretStatus(char32_t c, qsizetype clusterCodePoints) {
    const QString utf8 = Utf8(c);
    QString status = Title(c) + kGap + QStringLiteral("类别 ") + Category(c) + kGap + QStringLiteral("文字 ") +
                     Script(c) + kGap + QStringLiteral("UTF-8 ") + (utf8.isEmpty() ? QStringLiteral("无") : utf8) +
                     kGap + QStringLiteral("UTF-16 ") + Utf16(c);
    if (clusterCodePoints > 1) status += kGap + QStringLiteral("此字符共 %1 个码位").arg(clusterCodePoints);
    return status;
}

bool Counter::Step(QStringView part, qsizetype units) {
    if (done()) return true;
    // At least one unit is aimed at, so a zero or negative `units` still moves on.
    const qsizetype end = std::min(to_, at_ + std::max<qsizetype>(units, 1));
    // The window reaches past the slice so that ICU sees what follows. Otherwise the slice's end
    // would count as a boundary even in the middle of a cluster.
    const qsizetype windowEnd = std::min(to_, end + kReach);
    qsizetype last = windowEnd - at_;  // where ICU cannot run: every code point a character
    qsizetype clusters = -1;
    if (UBreakIterator* breaks = Characters()) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU reads `part` in place from its first unit, so boundaries are offsets from at_. Each
        // Step sets the text anew, which lets several counters take turns on one thread.
        ubrk_setText(breaks, reinterpret_cast<const UChar*>(part.utf16()), int32_t(windowEnd - at_), &status);
        if (U_SUCCESS(status)) {
            clusters = 0;
            last = 0;
            for (int32_t b = ubrk_next(breaks); b != UBRK_DONE; b = ubrk_next(breaks)) {
                // With a slice end of 10 and boundaries at 8 and 12, this stops at 8 and the next
                // Step starts there. The first cluster is taken even when it runs past the end, or
                // at_ would never advance.
                if (at_ + b > end && last > 0) break;
                ++clusters;
                last = b;
            }
        }
    }
    // Both counts cover exactly the units up to `last`, so the sums agree however the stretch is
    // sliced.
    const qsizetype points = CodePoints(part.left(last));
    counts_.characters += clusters < 0 ? points : clusters;
    counts_.codePoints += points;
    at_ += last;
    return done();
}

Counts Count(QStringView part) {
    Counter counter(0, part.size());
    // The slice is the whole stretch, so one Step finishes it; an empty part is done at once with
    // zero counts.
    counter.Step(part, part.size());
    return counter.counts();
}

QString SelectionStatus(const Counts& counts, bool counted) {
    const QString characters = counted ? QString::number(counts.characters) : QStringLiteral("…");
    const QString points = counted ? QString::number(counts.codePoints) : QStringLiteral("…");
    // The units are known from the stretch's bounds before any counting, so they are shown even
    // while the other two are "…".
    return QStringLiteral("已选 %1 个字符，%2 个码位，%3 个 UTF-16 单元").arg(characters, points).arg(counts.units);
}

QString TokenTrouble(QStringView token, engine::Radix radix) {
    // Comes before the reading, so a line break is reported whatever else is wrong with the token.
    if (token.contains(u'\n') || token.contains(u'\r')) return QStringLiteral("码中有换行");
    if (engine::ReadToken(View(token), radix)) return {};
    if (radix == engine::Radix::Hexadecimal) {
        if (engine::ReadToken(View(Zeroed(token, 0, IsHexDigit)), radix)) return QStringLiteral("超出 32 位");
        return QStringLiteral("不是十六进制数");
    }
    const auto decimal = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Only 0 to 9 are zeroed here, so a token with hexadecimal letters still fails and goes on to
    // the prefix test.
    if (engine::ReadToken(View(Zeroed(token, 0, decimal)), radix)) return QStringLiteral("超出 32 位");
    // A hexadecimal number after its prefix ("$", "x", "0x"), past the blanks and the sign.
    qsizetype i = 0;
    while (i < token.size() && token[i] == u' ') ++i;
    if (i < token.size() && (token[i] == u'-' || token[i] == u'+')) ++i;
    // Stays -1 without a prefix. The prefix is required because zeroing hexadecimal letters would
    // turn a word such as "ABC" into "000" and call it too large. For "-0x1FFFFFFFF" the digits
    // start at 3.
    qsizetype digits = -1;
    if (i < token.size() && (token[i] == u'$' || token[i] == u'x' || token[i] == u'X'))
        digits = i + 1;
    else if (i + 1 < token.size() && token[i] == u'0' && (token[i + 1] == u'x' || token[i + 1] == u'X'))
        digits = i + 2;
    if (digits > 0 && engine::ReadToken(View(Zeroed(token, digits, IsHexDigit)), radix))
        return QStringLiteral("超出 32 位");
    return QStringLiteral("不是十进制数");
}

QString TokenTrouble(QStringView token, const engine::Notation& n, bool isLast) {
    if (n.Plain()) return TokenTrouble(token, n.radix);
    const auto quoted = [](const std::u16string& s) {
        return QStringLiteral("“%1”").arg(QString::fromStdU16String(s));
    };
    const bool hex = n.radix == engine::Radix::Hexadecimal;
    if (n.Mixed()) {
        // A malformed code: the prefix, then digits, then the suffix.
        QStringView rest = token.mid(qsizetype(n.prefix.size()));
        // Counts the longest run of digits valid in the radix; the checks below then go from left
        // to right through the code, so the first fault met is the one named.
        qsizetype digits = 0;
        while (digits < rest.size() && engine::DigitValue(rest[digits].unicode(), n.radix) >= 0) ++digits;
        // Zero means that the notation sets no fixed width.
        const std::size_t fixed = engine::FixedWidth(n);
        if (digits == 0) return hex ? QStringLiteral("不是十六进制数") : QStringLiteral("不是十进制数");
        if (fixed != 0 && std::size_t(digits) != fixed) return QStringLiteral("应为 %1 位十六进制数").arg(fixed);
        if (!engine::ReadToken(View(rest.first(digits)), n.radix)) return QStringLiteral("超出 32 位");
        if (!n.suffix.empty() && !rest.mid(digits).startsWith(QString::fromStdU16String(n.suffix)))
            return QStringLiteral("缺少后缀") + quoted(n.suffix);
        return {};
    }
    // The reader gets no text of its own, as only ReadOne is used, on this one token.
    const engine::ListReader reader({}, n, true);
    if (const auto code = reader.ReadOne(View(token), isLast)) {
        // The token reads as a number, but a UTF-8 unit must lie in 0 to 255: 256 and -1 are
        // refused here.
        if (n.unit == engine::Unit::Utf8 && (*code < 0 || *code > 0xFF)) return QStringLiteral("不是一个字节");
        return {};
    }
    // From here the token is known not to read, and it is split into number, suffix and separator
    // to find the part at fault.
    const qsizetype number = qsizetype(engine::NumberLength(View(token), n.radix));
    if (number == 0 || !engine::ReadToken(View(token.first(number)), n.radix)) {
        // The number is judged without its tail, so that a suffix is not mistaken for bad digits.
        // With no number at all, the whole token is judged instead.
        const QString trouble = TokenTrouble(token.first(number), n.radix);
        return trouble.isEmpty() || number == 0 ? TokenTrouble(token, n.radix) : trouble;
    }
    const QStringView tail = token.mid(number);
    const QString suffix = QString::fromStdU16String(n.suffix), between = QString::fromStdU16String(n.between);
    // An empty suffix matches any tail, so such a notation goes straight on to the separator.
    if (!tail.startsWith(suffix)) {
        if (tail.contains(u'\n') || tail.contains(u'\r')) return QStringLiteral("码中有换行");
        return tail.isEmpty() ? QStringLiteral("缺少后缀") + quoted(n.suffix)
                              : QStringLiteral("缺少后缀") + quoted(n.suffix) + QStringLiteral("，却有“%1”").arg(tail);
    }
    const QStringView after = tail.mid(suffix.size());
    // Nothing follows the suffix although a separator is due; anything else left over is a line
    // break or surplus characters.
    if (after.isEmpty() && !between.isEmpty()) return QStringLiteral("缺少间隔") + quoted(n.between);
    if (after.contains(u'\n') || after.contains(u'\r')) return QStringLiteral("码中有换行");
    return QStringLiteral("后缀后有多余的字符");
}

}  // namespace info
