#include "engine/reader.h"

#include "engine/decoder.h"
#include "common/string_growth.h"
#include "common/unicode.h"

#include <limits>

namespace engine {
namespace {

constexpr auto npos = std::u16string_view::npos;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool AllBlank(std::u16string_view s) {
    for (char16_t c : s)
        if (!IsBlank(c)) return false;
    return true;
}

bool IsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether `s`, which the input ends with, may still grow into `whole`.
bool MayBecome(std::u16string_view s, std::u16string_view whole) {
    return s.size() < whole.size() && whole.substr(0, s.size()) == s;
}

std::size_t NumberEnd(std::u16string_view t, Radix radix) {
    std::size_t i = 0;
    if (radix == Radix::Decimal) {
        while (i < t.size() && t[i] == u' ') ++i;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
        bool hex = false;
        if (i < t.size() && (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')) {
            ++i;
            hex = true;
        } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
            i += 2;
            hex = true;
        }
        if (!hex) {
            while (i < t.size() && DigitValue(t[i], Radix::Decimal) >= 0) ++i;
            return i;
        }
    }
    while (i < t.size() && DigitValue(t[i], Radix::Hexadecimal) >= 0) ++i;
    return i;
}

bool StartsWith(std::u16string_view s, std::u16string_view start) { return s.substr(0, start.size()) == start; }

// Digit values of the ASCII range, 0xFF for a unit that is none: a look-up, where the range tests
// of DigitValue mispredict on mixed digits and letters (html-hex to text: 22 ms per million units
// with them, bench_engine BM_FormatToText).
struct DigitTables {
    std::uint8_t value[2][128];
};
constexpr DigitTables MakeDigitTables() {
    DigitTables t{};
    for (int c = 0; c < 128; ++c) {
        const int dec = DigitValue(static_cast<char16_t>(c), Radix::Decimal);
        const int hex = DigitValue(static_cast<char16_t>(c), Radix::Hexadecimal);
        t.value[0][c] = dec < 0 ? 0xFF : static_cast<std::uint8_t>(dec);
        t.value[1][c] = hex < 0 ? 0xFF : static_cast<std::uint8_t>(hex);
    }
    return t;
}
constexpr DigitTables kDigitTables = MakeDigitTables();

}  // namespace

std::size_t NumberLength(std::u16string_view token, Radix radix) { return NumberEnd(token, radix); }

std::optional<std::int32_t> ListReader::ReadOne(std::u16string_view token, bool isLast) const {
    std::int32_t value = 0;
    if (!Parse(token, isLast, value)) return std::nullopt;
    return value;
}

ListReader::ListReader(std::u16string_view codes, const Notation& notation, bool last, std::size_t from)
    : codes_(codes),
      n_(notation),
      last_(last),
      splitter_(!notation.prefix.empty() ? std::u16string_view(notation.prefix)
                                         : std::u16string_view(notation.between)),
      search_(splitter_),
      at_(from),
      rest_(codes.size()),
      fixed_(FixedWidth(notation)),
      blankSuffix_(!notation.suffix.empty() && AllBlank(notation.suffix)),
      layout_(!notation.suffix.empty() || !notation.between.empty()) {}

bool ListReader::Next(Item& item) { return n_.Mixed() ? NextMixed(item) : NextToken(item); }

bool ListReader::Parse(std::u16string_view token, bool isLast, std::int32_t& value) const {
    // The usual token first: digits, the suffix, and before another token the text between (html
    // to text: 18.8 ms per million units of CJK and ASCII without this, bench_engine BM_FormatToText).
    const std::size_t between = !isLast && !n_.prefix.empty() ? n_.between.size() : 0;
    const std::size_t ends = n_.suffix.size() + between;
    const bool hex = n_.radix == Radix::Hexadecimal;
    if (token.size() > ends && token.size() - ends <= (hex ? 7u : 9u)) {
        const std::size_t digits = token.size() - ends;
        if (token.substr(digits, n_.suffix.size()) == n_.suffix &&
            token.substr(digits + n_.suffix.size()) == std::u16string_view(n_.between).substr(0, between)) {
            const std::uint8_t* table = kDigitTables.value[hex ? 1 : 0];
            std::uint32_t v = 0, bad = 0;
            for (std::size_t k = 0; k < digits; ++k) {
                const char16_t c = token[k];
                const std::uint32_t d = c < 128 ? table[c] : 0xFF;
                bad |= d;
                v = v * (hex ? 16 : 10) + d;
            }
            if (bad < 16) {
                value = static_cast<std::int32_t>(v);
                return true;
            }
        }
    }
    const std::size_t number = NumberEnd(token, n_.radix);
    const auto code = ReadToken(token.substr(0, number), n_.radix);
    if (!code) return false;
    value = *code;
    std::u16string_view tail = token.substr(number);
    if (tail.empty() && (isLast || n_.suffix.empty()) && (isLast || n_.between.empty() || n_.prefix.empty()))
        return true;
    if (StartsWith(tail, n_.suffix)) {
        tail.remove_prefix(n_.suffix.size());
    } else if (blankSuffix_ && !tail.empty() && AllBlank(tail)) {
        return true;  // blanks in place of a suffix of blanks
    } else if (!isLast) {
        return false;
    }
    // After the suffix: nothing (where no text between is wanted), the text
    // between, or layout.
    if (tail.empty()) return isLast || n_.between.empty() || n_.prefix.empty();
    if (tail == n_.between && !n_.prefix.empty()) return true;
    return layout_ && AllBlank(tail);
}

bool ListReader::NextToken(Item& item) {
    while (!ended_) {
        const std::size_t start = at_;
        std::size_t end = splitter_.empty() ? npos : search_.Find(codes_, start);
        const bool isLast = end == npos;
        if (isLast) {
            ended_ = true;
            if (!last_) {
                rest_ = start;
                return false;
            }
            end = codes_.size();
            at_ = end;
        } else {
            at_ = end + splitter_.size();
        }
        if (end == start) continue;  // an empty token is skipped
        std::int32_t value = 0;
        const bool read = Parse(codes_.substr(start, end - start), isLast, value);
        item = {read ? Item::Kind::Code : Item::Kind::Bad, start, end, value};
        return true;
    }
    return false;
}

bool ListReader::NextMixed(Item& item) {
    const std::size_t n = codes_.size();
    const std::size_t p = at_;
    if (p >= n) return false;
    const std::u16string_view from = codes_.substr(p);
    const std::u16string_view prefix = n_.prefix;
    const auto wait = [&] {
        rest_ = p;
        at_ = n;
        return false;
    };
    if (from[0] != prefix[0] || !StartsWith(from, prefix)) {
        if (!last_ && MayBecome(from, prefix)) return wait();
        item = {Item::Kind::Kept, p, p + 1, 0};
        at_ = p + 1;
        return true;
    }
    const std::size_t q = p + prefix.size();
    const std::size_t most = fixed_ != 0 ? fixed_ : std::numeric_limits<std::size_t>::max();
    std::size_t d = q;
    while (d < n && d - q < most && DigitValue(codes_[d], n_.radix) >= 0) ++d;
    if (d == n && !last_ && d - q < most) return wait();  // more digits may come
    std::optional<std::int32_t> code;
    if (d > q && (fixed_ == 0 || d - q == fixed_)) code = ReadToken(codes_.substr(q, d - q), n_.radix);
    std::size_t e = d;
    if (code) {
        const std::u16string_view after = codes_.substr(d);
        if (StartsWith(after, n_.suffix)) {
            e = d + n_.suffix.size();
        } else if (!last_ && MayBecome(after, n_.suffix)) {
            return wait();
        } else if (after.empty()) {
            // The end of the input may lack the suffix.
        } else if (blankSuffix_ && IsBlank(after[0])) {
            e = d + (after.size() > 1 && after[0] == u'\r' && after[1] == u'\n' ? 2 : 1);
        } else {
            code.reset();
        }
    }
    if (code) {
        if (!n_.between.empty()) {
            // The text between goes with the code where another code follows it.
            const std::u16string_view rest = codes_.substr(e);
            if (StartsWith(rest, n_.between) && StartsWith(rest.substr(n_.between.size()), prefix))
                e += n_.between.size();
            else if (!last_ && rest.size() < n_.between.size() + prefix.size() &&
                     MayBecome(rest, std::u16string(n_.between) + std::u16string(prefix)))
                return wait();
        }
        item = {Item::Kind::Code, p, e, *code};
        at_ = e;
        return true;
    }
    e = BadEnd(p);
    if (e == n && !last_) return wait();  // more may make it a code
    item = {Item::Kind::Bad, p, e, 0};
    at_ = e;
    return true;
}

std::size_t ListReader::BadEnd(std::size_t start) const {
    if (!n_.Mixed()) {
        const std::size_t end = splitter_.empty() ? npos : search_.Find(codes_, start);
        return end == npos ? codes_.size() : end;
    }
    std::size_t e = std::min(start + n_.prefix.size(), codes_.size());
    while (e < codes_.size() && IsAsciiAlnum(codes_[e])) ++e;
    if (!n_.suffix.empty() && StartsWith(codes_.substr(e), n_.suffix)) e += n_.suffix.size();
    return e;
}

namespace {

// Joins the bytes of UTF-8 codes into characters. The codes of a character
// not complete yet are held with where their tokens stand, so that a
// sequence that turns out invalid is found at its first byte.
class Utf8Joiner {
public:
    struct Held {
        std::size_t start, end;
    };

    bool open() const { return count_ != 0; }
    const Held& lead() const { return held_[0]; }
    std::uint8_t count() const { return count_; }
    const Held& held(std::uint8_t k) const { return held_[k]; }
    void Drop() { count_ = 0; }

    enum class Step { Wait, Done, Invalid };
    // Takes one byte; Done gives the character in `cp` (0 for U+0000).
    Step Put(std::int32_t byte, const Item& item, char32_t& cp) {
        if (byte < 0 || byte > 0xFF) return Step::Invalid;
        const unsigned b = static_cast<unsigned>(byte);
        if (count_ == 0) {
            if (b < 0x80) {
                cp = b;
                return Step::Done;
            }
            const unicode::Utf8Lead lead = unicode::Utf8LeadOf(b);
            if (lead.length == 0) return Step::Invalid;
            need_ = static_cast<std::uint8_t>(lead.length);
            low_ = lead.low;
            high_ = lead.high;
            cp_ = b & (0xFFu >> (need_ + 1));
            held_[count_++] = {item.start, item.end};
            return Step::Wait;
        }
        if (b < low_ || b > high_) return Step::Invalid;
        low_ = 0x80;
        high_ = 0xBF;
        cp_ = cp_ << 6 | (b & 0x3F);
        if (count_ + 1 == need_) {
            count_ = 0;
            cp = cp_;
            return Step::Done;
        }
        held_[count_++] = {item.start, item.end};
        return Step::Wait;
    }

private:
    Held held_[3];
    std::uint8_t count_ = 0, need_ = 0;
    unsigned low_ = 0, high_ = 0;
    char32_t cp_ = 0;
};

}  // namespace

CodesPiece ReadList(std::u16string_view codes, const Notation& notation, char16_t pending, bool last) {
    CodesPiece result{{}, npos, codes.size(), 0};
    const bool mixed = notation.Mixed();
    result.text = strings::Build<std::u16string>(codes.size() + 3, [&](char16_t* out) {
        Decoder decoder(out, pending);
        Utf8Joiner bytes;
        ListReader reader(codes, notation, last);
        const auto noteBad = [&](std::size_t at) {
            if (result.badAt == npos) result.badAt = at;
        };
        // Text kept as it is: a unit, a bad token, the held bytes of a sequence that failed.
        const auto keep = [&](std::size_t from, std::size_t to) {
            decoder.Flush();
            for (std::size_t i = from; i < to; ++i) decoder.PutUnit(codes[i]);
        };
        const auto stop = [&](std::size_t at) {
            result.stoppedAt = at;
            noteBad(at);
        };
        // A sequence of UTF-8 codes cut short: in a list reading stops at its
        // first byte; in text its tokens stay as written.
        const auto failSequence = [&] {
            if (!mixed) {
                stop(bytes.lead().start);
                return false;
            }
            noteBad(bytes.lead().start);
            for (std::uint8_t k = 0; k < bytes.count(); ++k) keep(bytes.held(k).start, bytes.held(k).end);
            bytes.Drop();
            return true;
        };
        // A token that does not read: in a list reading stops there; in text it stays as written.
        const auto badToken = [&](const Item& bad) {
            if (!mixed) {
                stop(bad.start);
                return false;
            }
            noteBad(bad.start);
            keep(bad.start, bad.end);
            return true;
        };
        Item item;
        bool going = true;
        while (going && reader.Next(item)) {
            switch (item.kind) {
            case Item::Kind::Kept:
                if (bytes.open() && !failSequence()) going = false;
                if (going) keep(item.start, item.end);
                break;
            case Item::Kind::Bad: going = (!bytes.open() || failSequence()) && badToken(item); break;
            case Item::Kind::Code:
                if (notation.unit != Unit::Utf8) {
                    decoder.Put(item.value);
                    break;
                }
                for (bool again = true; again && going;) {
                    again = false;
                    char32_t cp = 0;
                    const bool wasOpen = bytes.open();
                    switch (bytes.Put(item.value, item, cp)) {
                    case Utf8Joiner::Step::Wait: break;
                    case Utf8Joiner::Step::Done: decoder.Put(static_cast<std::int32_t>(cp)); break;
                    case Utf8Joiner::Step::Invalid:
                        if (wasOpen) {
                            // The sequence before fails; this byte may begin another.
                            going = failSequence();
                            again = true;
                        } else {
                            going = badToken(item);
                        }
                        break;
                    }
                }
                break;
            }
        }
        if (going) {
            result.rest = reader.rest();
            if (bytes.open()) {
                if (!last) {
                    result.rest = bytes.lead().start;  // read again with the bytes that complete it
                    bytes.Drop();
                } else {
                    failSequence();
                }
            }
        } else {
            result.rest = result.stoppedAt == npos ? reader.rest() : result.stoppedAt;
        }
        if (last || result.stoppedAt != npos) decoder.Flush();
        result.pending = decoder.pending();
        return decoder.written();
    });
    return result;
}

}  // namespace engine
