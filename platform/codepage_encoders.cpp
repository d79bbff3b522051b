// The encoders: UTF-16 units to bytes, for UTF-8 by hand, for the encodings of the code-page
// tables by look-up (codepage_tables.h), and for any other encoding through iconv, with its
// "?" for what the encoding lacks.
#include "platform/codepage.h"

#include "common/string_growth.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage_open.h"
#include "platform/codepage_tables.h"
#include "platform/iconv_handle.h"

namespace platform {

namespace {

using detail::EncodingKeepsAscii;
using detail::Iconv;
using detail::kUnits;
using strings::Append;

// The units to encode: a high surrogate held back from the last chunk, if
// any, then `in` (joined in `buffer`).
std::u16string_view AfterPending(char16_t& pending, std::u16string_view in, std::u16string& buffer) {
    if (pending == 0) return in;
    buffer.assign(1, pending);
    buffer.append(in);
    pending = 0;
    return buffer;
}

// Narrows the ASCII units at the start of `in` into `out`; how many.
std::size_t NarrowAsciiPrefix(std::u16string_view in, std::string& out) {
    const char16_t* s = in.data();
    const std::size_t n = in.size();
    std::size_t i = 0;
    Append(out, n, [&](char* const begin) {
        char* w = begin;
        while (i + 8 <= n && ascii::Narrow8(s + i, w)) {
            w += 8;
            i += 8;
        }
        while (i < n && s[i] < 0x80) *w++ = static_cast<char>(s[i++]);
        return static_cast<std::size_t>(w - begin);
    });
    return i;
}

class Utf8Encoder final : public TextEncoder {
public:
    bool KeepsAscii() const override { return true; }

    void Encode(std::u16string_view in, std::string& out, bool last) override {
        std::u16string joined;
        in = AfterPending(pending_, in, joined);
        Append(out, in.size() * 3, [&](char* const begin) {  // at most three bytes per unit
            char* w = begin;
            const char16_t* s = in.data();
            const std::size_t n = in.size();
            std::size_t i = 0;
            while (i < n) {
                // Runs of ASCII, eight units at a time.
                while (i + 8 <= n && ascii::Narrow8(s + i, w)) {
                    w += 8;
                    i += 8;
                }
                if (i >= n) break;
                const char32_t u = s[i];
                if (!unicode::IsSurrogate(u)) {
                    w += unicode::PutUtf8(w, u);
                } else if (i + 1 < n && unicode::IsPair(u, s[i + 1])) {
                    w += unicode::PutUtf8(w, unicode::Join(u, s[i + 1]));
                    ++i;
                } else if (unicode::IsHigh(u) && i + 1 == n && !last) {
                    pending_ = static_cast<char16_t>(u);  // its partner may start the next chunk
                } else {
                    *w++ = '?';
                }
                ++i;
            }
            return static_cast<std::size_t>(w - begin);
        });
    }

private:
    char16_t pending_ = 0;
};

class IconvEncoder final : public TextEncoder {
public:
    explicit IconvEncoder(const std::string& encoding) : encoding_(encoding), cd_(encoding.c_str(), kUnits) {
        if (ok()) {
            singleByte_ = IsSingleByte(encoding);
            keepsAscii_ = EncodingKeepsAscii(encoding);
            joinsWithinACall_ = !singleByte_ && JoinsOnlyWithinACall(encoding);
        }
    }

    bool KeepsAscii() const override { return keepsAscii_; }

    bool Lacks(char32_t c) override {
        if (c > 0x10FFFF || unicode::IsSurrogate(c)) return true;
        if (c < 0x10000 && !lacks_.empty() && lacks_[c] >= 0) return lacks_[c] != 0;
        if (!probe_) probe_ = std::make_unique<Iconv>(encoding_.c_str(), kUnits);
        char16_t units[2] = {static_cast<char16_t>(c), 0};
        std::size_t count = 1;
        if (c >= 0x10000) {
            units[0] = unicode::HighOf(c);
            units[1] = unicode::LowOf(c);
            count = 2;
        }
        char bytes[64];
        char* src = reinterpret_cast<char*>(units);
        std::size_t srcLeft = count * sizeof(char16_t);
        char* dst = bytes;
        std::size_t dstLeft = sizeof bytes;
        const bool lacks = iconv(probe_->get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1);
        iconv(probe_->get(), nullptr, nullptr, nullptr, nullptr);
        if (c < 0x10000) {
            if (lacks_.empty()) lacks_.assign(0x10000, -1);
            lacks_[c] = lacks ? 1 : 0;
        }
        return lacks;
    }
    bool ok() const { return cd_.ok(); }

    void Encode(std::u16string_view in, std::string& out, bool last) override {
        std::u16string joined;
        if (!held_.empty()) {
            joined = std::move(held_);
            held_.clear();
            joined.append(in);
            in = joined;
        } else {
            in = AfterPending(pending_, in, joined);
        }
        // A code list is ASCII: its run at the start is narrowed without
        // iconv, unless iconv may still hold a character that it must come
        // after (BIG5-HKSCS holds "Ê" for a combining mark that may follow).
        if (keepsAscii_ && !mayHold_) in.remove_prefix(NarrowAsciiPrefix(in, out));
        if (singleByte_) {
            EncodeByTable(in, out, last);
        } else {
            if (joinsWithinACall_ && !last) in.remove_suffix(HoldJoinableEnd(in));
            EncodeThroughIconv(in, out, last);
        }
        if (last) {
            // Close any shift state the encoding keeps.
            Append(out, 64, [&](char* p) {
                char* dst = p;
                std::size_t dstLeft = 64;
                iconv(cd_.get(), nullptr, nullptr, &dst, &dstLeft);
                return 64 - dstLeft;
            });
            mayHold_ = false;
        }
    }

private:
    static constexpr std::int16_t kUnknown = -2;
    static constexpr std::int16_t kLacking = -1;

    // A code page of one byte per character without any state: every byte
    // alone decodes to one unit, at once, or is invalid. Those are encoded
    // through a table of what each unit gives, filled as units come, so a
    // text full of units the code page lacks costs one call of iconv per
    // distinct unit rather than one per unit.
    static bool IsSingleByte(const std::string& encoding) {
        Iconv decoder(kUnits, encoding.c_str());
        if (!decoder.ok()) return false;
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            char16_t units[4];
            char* src = &byte;
            std::size_t srcLeft = 1;
            char* dst = reinterpret_cast<char*>(units);
            std::size_t dstLeft = sizeof units;
            const std::size_t rc = iconv(decoder.get(), &src, &srcLeft, &dst, &dstLeft);
            const std::size_t produced = (sizeof units - dstLeft) / sizeof(char16_t);
            if (rc == static_cast<std::size_t>(-1) ? errno != EILSEQ : produced != 1) return false;
            iconv(decoder.get(), nullptr, nullptr, nullptr, nullptr);
        }
        return true;
    }

    // Whether the encoding joins a character and a combining mark after it
    // (か and U+309A) when one call of iconv gets both, but not when the
    // mark comes in the next call: IBM1390 and IBM1399 then write the
    // character alone and refuse the mark as a character they lack.
    static bool JoinsOnlyWithinACall(const std::string& encoding) {
        const char16_t units[2] = {u'\u304B', u'\u309A'};
        const auto encode = [&](bool apart) {
            Iconv cd(encoding.c_str(), kUnits);
            char bytes[64];
            char* dst = bytes;
            std::size_t dstLeft = sizeof bytes;
            bool refused = false;
            for (int k = 0; k < (apart ? 2 : 1); ++k) {
                char* src = const_cast<char*>(reinterpret_cast<const char*>(apart ? units + k : units));
                std::size_t srcLeft = (apart ? 1 : 2) * sizeof(char16_t);
                refused = refused || iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1);
            }
            if (!refused) iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
            return refused ? std::string() : std::string(bytes, static_cast<std::size_t>(dst - bytes));
        };
        const std::string together = encode(false);
        return !together.empty() && encode(true) != together;
    }

    // A unit that Lacks found lacking alone, which then lacks wherever it
    // stands: neither a surrogate nor a mark that may join the character
    // before it (BIG5-HKSCS's after "Ê", JIS X 0213's after "か").
    bool KnownLacking(char16_t u) const {
        return !lacks_.empty() && lacks_[u] == 1 && !unicode::IsSurrogate(u) && !JoinsTheOneBefore(u);
    }

    // A mark that JIS X 0213 joins to the character before it.
    static bool JoinsTheOneBefore(char16_t u) {
        return (u >= 0x0300 && u <= 0x036F) || u == 0x3099 || u == 0x309A || (u >= 0x02E5 && u <= 0x02E9);
    }

    // In an encoding that joins a character and a mark only when one call of
    // iconv gets both: keeps the end of `in` that a mark in the next chunk
    // may join (the last character, with the marks after it) for the next
    // call; how many units. Never a high surrogate (it waits on its own),
    // nor what follows one, nor ASCII, which nothing joins.
    std::size_t HoldJoinableEnd(std::u16string_view in) {
        const auto mark = JoinsTheOneBefore;
        constexpr std::size_t kMost = 8;
        std::size_t from = in.size();
        while (from > 0 && in.size() - from < kMost && mark(in[from - 1])) --from;
        if (from > 0 && in.size() - from < kMost) --from;
        if (from == in.size() || in.size() - from > kMost || in[from] < 0x80 || unicode::IsSurrogate(in[from]) ||
            (from > 0 && unicode::IsHigh(in[from - 1])))
            return 0;
        held_.assign(in.substr(from));
        return in.size() - from;
    }

    // The bytes of one unit through iconv, in the converter's current state:
    // false when the encoding lacks it.
    bool Convert(const char16_t* unit, std::string& out) {
        char* src = const_cast<char*>(reinterpret_cast<const char*>(unit));
        std::size_t srcLeft = sizeof(char16_t);
        bool converted = false;
        Append(out, 32, [&](char* p) {
            char* dst = p;
            std::size_t dstLeft = 32;
            converted = iconv(cd_.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
            return 32 - dstLeft;
        });
        return converted;
    }

    // The encoding's own "?", written in the state the converter is in (after
    // ESC $ B in ISO-2022-JP it is first shifted back), for a unit it lacks.
    void Question(std::string& out) {
        static constexpr char16_t kMark = u'?';
        if (!Convert(&kMark, out)) out += '?';
    }

    void EncodeByTable(std::u16string_view in, std::string& out, bool last) {
        if (table_.empty()) {
            table_.assign(0x10000, kUnknown);
            std::string mark;
            Question(mark);
            question_ = mark.size() == 1 ? mark[0] : '?';
        }
        const std::size_t n = in.size();
        std::size_t i = 0;
        std::string odd;  // the bytes of a unit that proved not to be one byte
        Append(out, n, [&](char* const begin) {
            char* w = begin;
            for (; i < n; ++i) {
                const char16_t u = in[i];
                if (unicode::IsSurrogate(u)) {
                    if (unicode::IsHigh(u) && i + 1 == n && !last) {
                        pending_ = u;  // its partner may start the next chunk
                        i = n;
                        break;
                    }
                    // No such code page has a character beyond U+FFFF: a pair
                    // is one "?", as a lone half is.
                    if (i + 1 < n && unicode::IsPair(u, in[i + 1])) ++i;
                    *w++ = question_;
                    continue;
                }
                std::int16_t& entry = table_[u];
                if (entry == kUnknown) {
                    std::string bytes;
                    entry = Convert(&in[i], bytes)
                                ? (bytes.size() == 1 ? static_cast<unsigned char>(bytes[0]) : kUnknown)
                                : kLacking;
                    if (entry == kUnknown) {
                        odd = std::move(bytes);
                        ++i;
                        break;
                    }
                }
                *w++ = entry == kLacking ? question_ : static_cast<char>(entry);
            }
            return static_cast<std::size_t>(w - begin);
        });
        if (!odd.empty()) {
            // Not one byte after all: iconv from here on.
            out += odd;
            singleByte_ = false;
            EncodeThroughIconv(in.substr(i), out, last);
        }
    }

    void EncodeThroughIconv(std::u16string_view in, std::string& out, bool last) {
        char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        std::size_t srcLeft = in.size() * sizeof(char16_t);
        // After a unit the encoding lacks, iconv gets a short window rather
        // than the rest of the piece, so that the room asked for stays in
        // proportion to what it converts.
        std::size_t window = srcLeft;
        while (srcLeft > 0) {
            // A unit already found lacking is written as "?" without asking
            // iconv again, and no window goes past one: a text of characters
            // the encoding lacks costs one call of iconv for each "?", not a
            // failed call, the "?" and a short window after it.
            char16_t first;
            std::memcpy(&first, src, sizeof first);
            if (KnownLacking(first)) {
                // In an encoding that keeps ASCII, with nothing held, "?" is
                // its byte.
                if (keepsAscii_ && !mayHold_)
                    out += '?';
                else
                    Question(out);
                mayHold_ = false;
                src += sizeof first;
                srcLeft -= sizeof first;
                continue;
            }
            std::size_t take = std::min(srcLeft, window);
            if (!lacks_.empty())
                for (std::size_t at = sizeof(char16_t); at + sizeof(char16_t) <= take; at += sizeof(char16_t)) {
                    char16_t next;
                    std::memcpy(&next, src + at, sizeof next);
                    if (KnownLacking(next)) {
                        take = at;
                        break;
                    }
                }
            // Where a mark joins only within one call, no window ends before one.
            while (joinsWithinACall_ && take + sizeof(char16_t) <= srcLeft) {
                char16_t next;
                std::memcpy(&next, src + take, sizeof next);
                if (!JoinsTheOneBefore(next)) break;
                take += sizeof next;
            }
            const std::size_t room = take * 2 + 16;
            std::size_t rc = 0;
            int err = 0;
            Append(out, room, [&](char* p) {
                char* dst = p;
                std::size_t dstLeft = room;
                std::size_t left = take;
                const char* from = src;
                rc = iconv(cd_.get(), &src, &left, &dst, &dstLeft);
                err = errno;
                if (src != from) {
                    // An encoder that holds a character back (BIG5-HKSCS,
                    // EUC-JISX0213) holds one that ends what it took, and no
                    // ASCII.
                    char16_t unit;
                    std::memcpy(&unit, src - sizeof unit, sizeof unit);
                    mayHold_ = unit >= 0x80;
                }
                srcLeft -= take - left;
                take = left;
                return room - dstLeft;
            });
            if (rc != static_cast<std::size_t>(-1)) {
                window = std::max<std::size_t>(window * 2, 256);
                continue;
            }
            if (err == E2BIG) continue;
            if (srcLeft < sizeof(char16_t)) break;  // nothing left to skip (never so for a plain name)
            if (err == EINVAL && srcLeft == sizeof(char16_t) && !last) {
                std::memcpy(&pending_, src, sizeof pending_);  // a high surrogate ending the chunk
                break;
            }
            // A character the encoding cannot represent (a pair is one, as
            // a lone surrogate is): one "?", which iconv writes after what
            // it held. A unit that lacks alone, from the initial state, is
            // noted, so that it is not asked again.
            char16_t refused;
            std::memcpy(&refused, src, sizeof refused);
            if (err == EILSEQ && !unicode::IsSurrogate(refused) && !JoinsTheOneBefore(refused)) Lacks(refused);
            Question(out);
            mayHold_ = false;
            std::size_t skip = sizeof(char16_t);
            if (srcLeft >= 2 * sizeof(char16_t)) {
                char16_t two[2];
                std::memcpy(two, src, sizeof two);
                if (unicode::IsPair(two[0], two[1])) skip = sizeof two;
            }
            src += skip;
            srcLeft -= skip;
            window = 64 * sizeof(char16_t);
        }
    }

    std::string encoding_;
    Iconv cd_;
    std::unique_ptr<Iconv> probe_;    // for Lacks
    std::vector<std::int8_t> lacks_;  // what Lacks found for each unit: -1 not asked yet
    bool singleByte_ = false;
    bool keepsAscii_ = false;
    bool joinsWithinACall_ = false;  // JoinsOnlyWithinACall
    std::vector<std::int16_t> table_;
    char question_ = '?';   // the code page's own
    char16_t pending_ = 0;  // a high surrogate held back from the last chunk
    std::u16string held_;   // HoldJoinableEnd: the end of the last chunk that a mark may join
    bool mayHold_ = false;  // iconv may hold a character back from what it has taken
};

// Writes the bytes of an encoding entry of the tables (one to three).
inline void PutEntry(char*& w, std::uint32_t e) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(w, &e, 4);  // the fourth byte (the count) is written over next
#else
    w[0] = static_cast<char>(e);
    w[1] = static_cast<char>(e >> 8);
    w[2] = static_cast<char>(e >> 16);
#endif
    w += e >> 24;
}

// Writes four bytes, the first lowest.
inline void PutFour(char*& w, std::uint32_t bytes) {
    for (int k = 0; k < 4; ++k) *w++ = static_cast<char>(bytes >> (8 * k));
}

class TableEncoder final : public TextEncoder {
public:
    explicit TableEncoder(std::shared_ptr<detail::CodePage> page) : page_(std::move(page)) {}

    bool KeepsAscii() const override { return true; }
    bool ByTable() const override { return !iconv_; }
    const std::uint32_t* UnitBytes() const override { return iconv_ ? nullptr : page_->UnitEntries(); }
    std::uint32_t UnitBytesOf(char16_t u) override { return page_->Unit(u); }

    bool Lacks(char32_t c) override {
        using Page = detail::CodePage;
        if (c > 0x10FFFF || unicode::IsSurrogate(c)) return true;
        if (c < 0x10000) {
            const std::uint32_t e = page_->Unit(static_cast<char16_t>(c));
            if (e != Page::kOdd) return e == Page::kLacks;  // (kFour: written)
        } else {
            bool odd = false;
            if (page_->Beyond(c, odd)) return false;
            if (!odd) return true;
        }
        if (!probe_) probe_ = std::make_unique<IconvEncoder>(page_->encoding());
        return probe_->Lacks(c);
    }

    void Encode(std::u16string_view in, std::string& out, bool last) override {
        if (iconv_) return iconv_->Encode(in, out, last);
        using Page = detail::CodePage;
        Page& page = *page_;
        std::u16string joined;
        in = AfterPending(pending_, in, joined);
        const char16_t* s = in.data();
        const std::size_t n = in.size();
        std::size_t i = 0;
        bool odd = false;
        // At most four bytes a unit (a pair: up to eight), and four stored
        // where one entry is written.
        Append(out, n * 4 + 4, [&](char* const begin) {
            char* w = begin;
            while (i < n) {
                while (i + 8 <= n && ascii::Narrow8(s + i, w)) {
                    w += 8;
                    i += 8;
                }
                if (i == n) break;
                const char16_t u = s[i];
                if (u < 0x80) {
                    *w++ = static_cast<char>(u);
                    ++i;
                } else if (!unicode::IsSurrogate(u)) {
                    const std::uint32_t e = page.Unit(u);
                    if ((e >> 24) - 1 < 3) {
                        PutEntry(w, e);
                    } else if (e == Page::kLacks) {
                        *w++ = '?';
                    } else if (e == Page::kFour) {
                        PutFour(w, page.Four(u));
                    } else {
                        odd = true;
                        break;
                    }
                    ++i;
                } else if (i + 1 < n && unicode::IsPair(u, s[i + 1])) {
                    if (!Beyond(unicode::Join(u, s[i + 1]), w)) {
                        odd = true;
                        break;
                    }
                    i += 2;
                } else if (unicode::IsHigh(u) && i + 1 == n && !last) {
                    pending_ = u;  // its partner may start the next chunk
                    ++i;
                } else {
                    *w++ = '?';  // a surrogate without its partner
                    ++i;
                }
            }
            return static_cast<std::size_t>(w - begin);
        });
        if (odd) {
            iconv_ = std::make_unique<IconvEncoder>(page_->encoding());
            iconv_->Encode(in.substr(i), out, last);
        }
    }

    void EncodeUtf8(std::string_view bytes, std::string& out) override {
        if (iconv_ || pending_ != 0) return TextEncoder::EncodeUtf8(bytes, out);
        using Page = detail::CodePage;
        Page& page = *page_;
        const std::uint32_t* entries = page.UnitEntries();
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        bool odd = false;
        // At most twice the bytes of UTF-8 (a unit of four bytes comes from
        // two or three, a character beyond U+FFFF from four), and four stored
        // where one entry is written.
        Append(out, 2 * n + 8, [&](char* const begin) {
            char* w = begin;
            while (i < n) {
                while (i + 8 <= n) {
                    std::uint64_t eight;
                    std::memcpy(&eight, s + i, 8);
                    if (eight & 0x8080808080808080u) break;
                    std::memcpy(w, &eight, 8);
                    w += 8;
                    i += 8;
                }
                // Runs of the usual three-byte characters (most of CJK).
                for (; i + 4 <= n; i += 3) {
                    const std::uint32_t v = unicode::LoadFour(s + i);
                    if (!unicode::IsUsualThreeByte(v)) break;
                    const std::uint32_t e = entries[unicode::ThreeByteCodePoint(v)];
                    if ((e >> 24) - 1 >= 3) break;
                    PutEntry(w, e);
                }
                if (i == n) break;
                const unsigned b = s[i];
                if (b < 0x80) {
                    *w++ = static_cast<char>(b);
                    ++i;
                    continue;
                }
                const std::size_t length = unicode::Utf8LeadOf(b).length;
                char32_t c = b & (0xFF >> (length + 1));
                for (std::size_t k = 1; k < length; ++k) c = c << 6 | (s[i + k] & 0x3F);
                if (c < 0x10000) {
                    const std::uint32_t e = page.Unit(static_cast<char16_t>(c));
                    if ((e >> 24) - 1 < 3) {
                        PutEntry(w, e);
                    } else if (e == Page::kLacks) {
                        *w++ = '?';
                    } else if (e == Page::kFour) {
                        PutFour(w, page.Four(static_cast<char16_t>(c)));
                    } else {
                        odd = true;
                        break;
                    }
                } else if (!Beyond(c, w)) {
                    odd = true;
                    break;
                }
                i += length;
            }
            return static_cast<std::size_t>(w - begin);
        });
        if (odd) TextEncoder::EncodeUtf8(bytes.substr(i), out);
    }

private:
    // Writes the bytes of `c`, beyond U+FFFF, or "?"; false where iconv
    // must write it (or they are more than four bytes).
    bool Beyond(char32_t c, char*& w) {
        bool odd = false;
        const std::string* bytes = page_->Beyond(c, odd);
        if (odd || (bytes && bytes->size() > 4)) return false;
        if (!bytes) {
            *w++ = '?';
            return true;
        }
        std::memcpy(w, bytes->data(), bytes->size());
        w += bytes->size();
        return true;
    }

    std::shared_ptr<detail::CodePage> page_;
    char16_t pending_ = 0;                 // a high surrogate held back from the last chunk
    std::unique_ptr<IconvEncoder> iconv_;  // from a character that iconv must write on
    std::unique_ptr<IconvEncoder> probe_;  // for Lacks of such a character
};

}  // namespace

std::unique_ptr<TextEncoder> TextEncoder::Open(const std::string& encoding, std::string& error, bool tables) {
    return detail::Open<TextEncoder, Utf8Encoder, TableEncoder, IconvEncoder>(encoding, error, tables);
}

}  // namespace platform
