// The decoders: bytes to UTF-16 units, for UTF-8 by hand, for the encodings of the code-page
// tables by look-up (codepage_tables.h), and for any other encoding through iconv.
#include "platform/codepage.h"

#include "common/string_growth.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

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

constexpr std::uint32_t LittleEndian(std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return v;
#else
    return __builtin_bswap32(v);
#endif
}

// Widens the ASCII bytes at the start of `in` into `out`; how many.
std::size_t WidenAsciiPrefix(std::string_view in, std::u16string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    Append(out, n, [&](char16_t* const begin) {
        char16_t* w = begin;
        while (i + 16 <= n && ascii::Widen16(s + i, w)) {
            w += 16;
            i += 16;
        }
        while (i < n && s[i] < 0x80) *w++ = static_cast<char16_t>(s[i++]);
        return static_cast<std::size_t>(w - begin);
    });
    return i;
}

class Utf8Decoder final : public TextDecoder {
public:
    Result Decode(std::string_view in, std::u16string& out, bool last) override {
        const auto* s = reinterpret_cast<const unsigned char*>(in.data());
        const std::size_t n = in.size();
        std::size_t i = 0;
        Result result{0, false};
        Append(out, n, [&](char16_t* const begin) {  // never more units than bytes
            char16_t* w = begin;
            while (i < n) {
                if (s[i] < 0x80) {
                    // Runs of ASCII, sixteen bytes at a time.
                    while (i + 16 <= n && ascii::Widen16(s + i, w)) {
                        w += 16;
                        i += 16;
                    }
                    while (i < n && s[i] < 0x80) *w++ = static_cast<char16_t>(s[i++]);
                    continue;
                }
                // Runs of the usual three-byte characters (most of CJK), without the
                // general checks below: E1..EC or EE..EF and two continuation bytes.
                // Checked four bytes at a time, in one load, where four remain.
                for (std::uint32_t v; i + 4 <= n; i += 3) {
                    std::memcpy(&v, s + i, sizeof v);
                    v = LittleEndian(v);
                    const unsigned lead = v & 0xFF;
                    if ((v & 0x00C0C0F0) != 0x008080E0 || lead == 0xE0 || lead == 0xED) break;
                    *w++ = static_cast<char16_t>((v & 0x0F) << 12 | (v >> 2 & 0x0FC0) | (v >> 16 & 0x3F));
                }
                if (i >= n || s[i] < 0x80) continue;
                const unsigned b = s[i];
                const auto [length, low, high] = Utf8LeadOf(b);
                if (length == 0) {
                    result.invalid = true;
                    break;
                }
                std::size_t k = 1;
                for (; k < length && i + k < n; ++k) {
                    const unsigned c = s[i + k];
                    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) break;
                }
                if (k < length) {
                    // Cut off by the end of the chunk: wait for the rest.
                    result.invalid = i + k < n || last;
                    break;
                }
                char32_t cp = b & (0xFF >> (length + 1));
                for (k = 1; k < length; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
                if (cp >= 0x10000) {
                    *w++ = unicode::HighOf(cp);
                    *w++ = unicode::LowOf(cp);
                } else {
                    *w++ = static_cast<char16_t>(cp);
                }
                i += length;
            }
            return static_cast<std::size_t>(w - begin);
        });
        result.consumed = i;
        return result;
    }
};

class IconvDecoder final : public TextDecoder {
public:
    explicit IconvDecoder(const std::string& encoding)
        : cd_(kUnits, encoding.c_str()), keepsAscii_(cd_.ok() && EncodingKeepsAscii(encoding)) {
        if (!ok()) return;
        // The bytes that, alone, the decoder takes and holds: letters that a
        // mark after them may join.
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            char16_t units[4];
            char* src = &byte;
            std::size_t srcLeft = 1;
            char* dst = reinterpret_cast<char*>(units);
            std::size_t dstLeft = sizeof units;
            holds_[b] = iconv(cd_.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
                        srcLeft == 0 && dstLeft == sizeof units;
            iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    bool ok() const { return cd_.ok(); }

    std::size_t HeldBytes() const override { return heldBytes_; }

    std::size_t Skip(std::string_view in, std::size_t units) override {
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char16_t buffer[4096];
        while (srcLeft > 0 && units > 0) {
            const std::size_t room = std::min<std::size_t>(units, std::size(buffer));
            char* dst = reinterpret_cast<char*>(buffer);
            std::size_t dstLeft = room * sizeof(char16_t);
            const std::size_t rc = iconv(cd_.get(), &src, &srcLeft, &dst, &dstLeft);
            const int err = errno;
            units -= room - dstLeft / sizeof(char16_t);
            if (rc == static_cast<std::size_t>(-1) && err != E2BIG) break;
        }
        return in.size() - srcLeft;
    }

    Result Decode(std::string_view in, std::u16string& out, bool last) override {
        // A code list is ASCII: its run at the start (where a character
        // begins) is widened without iconv, unless iconv may still hold a
        // character that it must come after.
        const std::size_t ascii = keepsAscii_ && !mayHold_ ? WidenAsciiPrefix(in, out) : 0;
        char* src = const_cast<char*>(in.data()) + ascii;
        std::size_t srcLeft = in.size() - ascii;
        Result result{0, false};
        while (srcLeft > 0) {
            const std::size_t room = srcLeft * 2 + 8;
            std::size_t rc = 0;
            int err = 0;
            Append(out, room, [&](char16_t* p) {
                char* dst = reinterpret_cast<char*>(p);
                std::size_t dstLeft = room * sizeof(char16_t);
                rc = iconv(cd_.get(), &src, &srcLeft, &dst, &dstLeft);
                err = errno;
                return room - dstLeft / sizeof(char16_t);
            });
            if (rc != static_cast<std::size_t>(-1)) break;
            if (err == E2BIG) continue;
            result.invalid = err == EILSEQ || last;  // EINVAL: cut off at the end
            break;
        }
        result.consumed = in.size() - srcLeft;
        // A decoder that holds a character back (CP1255's letters, for a
        // point that may follow) holds one that ends what it read; it gives
        // it up before any ASCII byte it reads, and holds no ASCII.
        if (result.consumed > ascii) {
            const auto end = static_cast<unsigned char>(in[result.consumed - 1]);
            mayHold_ = end >= 0x80;
            heldBytes_ = holds_[end] ? 1 : 0;
        }
        if (last || result.invalid) {
            // A character the decoder still holds (one that a combining mark
            // after it could have changed, in CP1258 or CP1255) is written
            // now: nothing more comes, or what comes is invalid.
            Append(out, 16, [&](char16_t* p) {
                char* dst = reinterpret_cast<char*>(p);
                std::size_t dstLeft = 16 * sizeof(char16_t);
                iconv(cd_.get(), nullptr, nullptr, &dst, &dstLeft);
                return 16 - dstLeft / sizeof(char16_t);
            });
            mayHold_ = false;
            heldBytes_ = 0;
        }
        return result;
    }

private:
    Iconv cd_;
    bool keepsAscii_;
    bool mayHold_ = false;  // iconv may hold a character back from what it has read
    bool holds_[256] = {};  // a byte alone is taken and held
    std::size_t heldBytes_ = 0;
};

// An encoding of the code-page tables (codepage_tables.h): bytes to units
// by look-up, a sequence longer than two bytes through iconv. Where iconv
// proves to hold a character for what may follow, the rest of the input
// goes through iconv itself, which is then as fresh as the tables were.
static_assert(TextDecoder::kLeadByte == detail::CodePage::kLead &&
              TextDecoder::kNotAsked == detail::CodePage::kUnknown);

class TableDecoder final : public TextDecoder {
public:
    explicit TableDecoder(std::shared_ptr<detail::CodePage> page) : page_(std::move(page)) {}

    bool ByTable() const override { return !iconv_; }
    const std::uint32_t* ByteEntries() const override { return page_->ByteEntries(); }
    const std::uint32_t* PairEntries() override { return page_->PairEntries(); }
    std::uint32_t PairOf(unsigned char lead, unsigned char trail) override { return page_->Pair(lead, trail); }
    std::size_t HeldBytes() const override { return iconv_ ? iconv_->HeldBytes() : 0; }
    std::size_t Skip(std::string_view in, std::size_t units) override {
        return iconv_ ? iconv_->Skip(in, units) : TextDecoder::Skip(in, units);
    }

    Result Decode(std::string_view in, std::u16string& out, bool last) override {
        if (iconv_) return iconv_->Decode(in, out, last);
        using Page = detail::CodePage;
        Page& page = *page_;
        const bool leads = page.HasLeads();
        const std::uint32_t* pairs = nullptr;  // asked for (made) once a lead byte comes
        const std::uint32_t* singles = page.ByteEntries();
        const auto* s = reinterpret_cast<const unsigned char*>(in.data());
        const std::size_t n = in.size();
        std::size_t i = 0;
        Result result{0, false};
        bool held = false;
        Append(out, n, [&](char16_t* const begin) {  // never more units than bytes
            char16_t* w = begin;
            while (i < n) {
                if (!leads) {
                    // A page of one-byte characters: every byte, ASCII or not,
                    // looked up, four at a time (no branch where ASCII and the
                    // other letters alternate).
                    for (; i + 4 <= n; i += 4, w += 4) {
                        const std::uint32_t a = singles[s[i]], b = singles[s[i + 1]], c = singles[s[i + 2]],
                                            d = singles[s[i + 3]];
                        if ((a | b | c | d) >= 0x10000) break;
                        w[0] = static_cast<char16_t>(a);
                        w[1] = static_cast<char16_t>(b);
                        w[2] = static_cast<char16_t>(c);
                        w[3] = static_cast<char16_t>(d);
                    }
                } else if (s[i] < 0x80) {
                    while (i + 16 <= n && ascii::Widen16(s + i, w)) {
                        w += 16;
                        i += 16;
                    }
                    while (i < n && s[i] < 0x80) *w++ = static_cast<char16_t>(s[i++]);
                    continue;
                }
                while (i < n && s[i] < 0x80) *w++ = static_cast<char16_t>(s[i++]);
                // Runs of two-byte characters of one unit each, then of one-byte
                // ones, one look-up each; the rest (a row not asked yet, the
                // end of the input) one by one below.
                if (leads && !pairs && i < n) pairs = page.PairEntries();
                if (pairs)
                    for (std::uint32_t e; i + 2 <= n && s[i] >= 0x80; i += 2) {
                        e = pairs[(std::size_t{s[i]} << 8 | s[i + 1]) - 0x8000];
                        if (e >= 0x10000) break;
                        *w++ = static_cast<char16_t>(e);
                    }
                for (std::uint32_t e; i < n && s[i] >= 0x80; ++i) {
                    e = singles[s[i]];
                    if (e >= 0x10000) break;
                    *w++ = static_cast<char16_t>(e);
                }
                if (i == n || s[i] < 0x80) continue;
                std::uint32_t e = page.Byte(s[i]);
                std::size_t length = 1;
                if (e == Page::kLead) {
                    if (i + 1 == n) {
                        result.invalid = last;  // cut off: the rest comes with the next chunk
                        break;
                    }
                    e = page.Pair(s[i], s[i + 1]);
                    length = 2;
                }
                if (e < 0x10000) {
                    *w++ = static_cast<char16_t>(e);
                    i += length;
                } else if (e < Page::kHeld) {  // (a pair's two units)
                    *w++ = static_cast<char16_t>(e);
                    *w++ = static_cast<char16_t>(e >> 16);
                    i += length;
                } else if (e == Page::kInvalid) {
                    result.invalid = true;
                    break;
                } else if (e == Page::kIconv) {
                    // A longer sequence (GB18030's four bytes, EUC-JP's three):
                    // iconv gets windows of three bytes, four, ..., until it
                    // takes something, which is then one whole character of
                    // that length, and nothing after it that iconv might hold.
                    std::size_t taken = 0, written = 0;
                    for (std::size_t k = 3; k <= 8 && taken == 0; ++k) {
                        if (i + k > n) {
                            result.invalid = last;  // cut off: the rest comes with the next chunk
                            break;
                        }
                        char* src = const_cast<char*>(in.data()) + i;
                        std::size_t srcLeft = k;
                        char16_t units[2];
                        char* dst = reinterpret_cast<char*>(units);
                        std::size_t dstLeft = sizeof units;
                        if (!cd_) cd_ = std::make_unique<Iconv>(kUnits, page_->encoding().c_str());
                        const std::size_t rc = iconv(cd_->get(), &src, &srcLeft, &dst, &dstLeft);
                        const int err = errno;
                        taken = k - srcLeft;
                        written = (sizeof units - dstLeft) / sizeof(char16_t);
                        if (taken > 0) {
                            std::copy(units, units + written, w);
                        } else {
                            cd_->Reset();
                            if (rc != static_cast<std::size_t>(-1) || err != EINVAL) {
                                held = err != EILSEQ;  // more than two units: iconv from here on
                                result.invalid = err == EILSEQ;
                                break;
                            }
                        }
                    }
                    if (taken > 0 && written > 0) {
                        w += written;
                        i += taken;
                        continue;
                    }
                    if (taken > 0 || (taken == 0 && !result.invalid && !held && i + 8 <= n)) {
                        cd_->Reset();
                        held = true;  // taken and held, or longer than eight bytes: iconv from here on
                    }
                    break;
                } else {
                    held = true;
                    break;
                }
            }
            return static_cast<std::size_t>(w - begin);
        });
        result.consumed = i;
        if (held) {
            iconv_ = std::make_unique<IconvDecoder>(page_->encoding());
            const Result rest = iconv_->Decode(in.substr(i), out, last);
            result.consumed += rest.consumed;
            result.invalid = rest.invalid;
        }
        return result;
    }

private:
    std::shared_ptr<detail::CodePage> page_;
    std::unique_ptr<Iconv> cd_;            // for the longer sequences, once one comes
    std::unique_ptr<IconvDecoder> iconv_;  // from where iconv proved to hold a character
};

}  // namespace

void TextEncoder::EncodeUtf8(std::string_view bytes, std::string& out) {
    std::u16string units;
    Utf8Decoder().Decode(bytes, units, false);
    Encode(units, out, false);
}

std::size_t TextDecoder::Skip(std::string_view in, std::size_t units) {
    // One character at a time: at most as many bytes as one takes.
    std::size_t taken = 0;
    std::u16string scratch;
    while (taken < in.size() && units > 0) {
        std::size_t step = 1;
        Result r{0, false};
        for (; taken + step <= in.size(); ++step) {
            scratch.clear();
            r = Decode(in.substr(taken, step), scratch, false);
            if (r.consumed > 0 || r.invalid) break;
        }
        if (r.consumed == 0) break;
        taken += r.consumed;
        units -= std::min(units, scratch.size());
    }
    return taken;
}

std::unique_ptr<TextDecoder> TextDecoder::Open(const std::string& encoding, std::string& error, bool tables) {
    return detail::Open<TextDecoder, Utf8Decoder, TableDecoder, IconvDecoder>(encoding, error, tables);
}

}  // namespace platform
