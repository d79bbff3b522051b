#include "codepage.h"

#include "string_growth.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "ascii.h"

namespace platform {
namespace {

// The byte order of char16_t in memory, for iconv.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kUnits = "UTF-16LE";
#else
constexpr const char* kUnits = "UTF-16BE";
#endif

constexpr std::uint32_t LittleEndian(std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return v;
#else
    return __builtin_bswap32(v);
#endif
}

bool IsUtf8(const std::string& encoding) {
    std::string name;
    for (char c : encoding)
        if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name == "UTF8";
}

using strings::Grow;

// The units to encode: a high surrogate held back from the last chunk, if
// any, then `in` (joined in `buffer`).
std::u16string_view AfterPending(char16_t& pending, std::u16string_view in, std::u16string& buffer) {
    if (pending == 0) return in;
    buffer.assign(1, pending);
    buffer.append(in);
    pending = 0;
    return buffer;
}

class Utf8Decoder final : public TextDecoder {
public:
    Result Decode(std::string_view in, std::u16string& out, bool last) override {
        const auto* s = reinterpret_cast<const unsigned char*>(in.data());
        const std::size_t n = in.size();
        const std::size_t start = out.size();
        char16_t* w = Grow(out, n);  // never more units than bytes
        char16_t* const begin = w;
        std::size_t i = 0;
        Result result{0, false};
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
            // The length of the sequence and the range its second byte must
            // fall in (which rules out overlong forms, encoded surrogates and
            // code points above U+10FFFF).
            std::size_t length;
            unsigned low = 0x80, high = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) {
                length = 2;
            } else if (b >= 0xE0 && b <= 0xEF) {
                length = 3;
                if (b == 0xE0) low = 0xA0;
                if (b == 0xED) high = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                length = 4;
                if (b == 0xF0) low = 0x90;
                if (b == 0xF4) high = 0x8F;
            } else {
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
                cp -= 0x10000;
                *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *w++ = static_cast<char16_t>(cp);
            }
            i += length;
        }
        result.consumed = i;
        out.resize(start + static_cast<std::size_t>(w - begin));
        return result;
    }
};

class Utf8Encoder final : public TextEncoder {
public:
    void Encode(std::u16string_view in, std::string& out, bool last) override {
        std::u16string joined;
        in = AfterPending(pending_, in, joined);
        const std::size_t start = out.size();
        char* w = Grow(out, in.size() * 3);  // at most three bytes per unit
        char* const begin = w;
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
            if (u < 0x80) {
                *w++ = static_cast<char>(u);
            } else if (u < 0x800) {
                *w++ = static_cast<char>(0xC0 | u >> 6);
                *w++ = static_cast<char>(0x80 | (u & 0x3F));
            } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                *w++ = static_cast<char>(0xF0 | cp >> 18);
                *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *w++ = static_cast<char>(0x80 | (cp & 0x3F));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 == n && !last) {
                pending_ = static_cast<char16_t>(u);  // its partner may start the next chunk
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                *w++ = '?';
            } else {
                *w++ = static_cast<char>(0xE0 | u >> 12);
                *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                *w++ = static_cast<char>(0x80 | (u & 0x3F));
            }
            ++i;
        }
        out.resize(start + static_cast<std::size_t>(w - begin));
    }

private:
    char16_t pending_ = 0;
};

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

class IconvDecoder final : public TextDecoder {
public:
    explicit IconvDecoder(const std::string& encoding) : cd_(kUnits, encoding.c_str()) {}
    bool ok() const { return cd_.ok(); }

    Result Decode(std::string_view in, std::u16string& out, bool last) override {
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        Result result{0, false};
        while (srcLeft > 0) {
            const std::size_t room = srcLeft * 2 + 8;
            const std::size_t start = out.size();
            char* dst = reinterpret_cast<char*>(Grow(out, room));
            std::size_t dstLeft = room * sizeof(char16_t);
            const std::size_t rc = iconv(cd_.get(), &src, &srcLeft, &dst, &dstLeft);
            const int err = errno;
            out.resize(start + room - dstLeft / sizeof(char16_t));
            if (rc != static_cast<std::size_t>(-1)) break;
            if (err == E2BIG) continue;
            result.invalid = err == EILSEQ || last;  // EINVAL: cut off at the end
            break;
        }
        result.consumed = in.size() - srcLeft;
        return result;
    }

private:
    Iconv cd_;
};

class IconvEncoder final : public TextEncoder {
public:
    explicit IconvEncoder(const std::string& encoding) : cd_(encoding.c_str(), kUnits) {
        if (!ok()) return;
        // The encoding's own question mark.
        char16_t mark = u'?';
        char* src = reinterpret_cast<char*>(&mark);
        std::size_t srcLeft = sizeof mark;
        char buffer[16];
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        if (iconv(cd_.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
            question_.assign(buffer, static_cast<std::size_t>(dst - buffer));
        iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
        if (question_.empty()) question_.assign(1, '?');
    }
    bool ok() const { return cd_.ok(); }

    void Encode(std::u16string_view in, std::string& out, bool last) override {
        std::u16string joined;
        in = AfterPending(pending_, in, joined);
        char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        std::size_t srcLeft = in.size() * sizeof(char16_t);
        while (srcLeft > 0) {
            const std::size_t room = srcLeft * 2 + 16;
            const std::size_t start = out.size();
            char* dst = Grow(out, room);
            std::size_t dstLeft = room;
            const std::size_t rc = iconv(cd_.get(), &src, &srcLeft, &dst, &dstLeft);
            const int err = errno;
            out.resize(start + room - dstLeft);
            if (rc != static_cast<std::size_t>(-1)) break;
            if (err == E2BIG) continue;
            if (err == EINVAL && !last && srcLeft == sizeof(char16_t)) {
                std::memcpy(&pending_, src, sizeof pending_);  // a high surrogate ending the chunk
                break;
            }
            // A unit the encoding cannot represent (or a lone surrogate).
            out += question_;
            src += sizeof(char16_t);
            srcLeft -= sizeof(char16_t);
        }
        if (last) {
            // Close any shift state the encoding keeps.
            char buffer[32];
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            iconv(cd_.get(), nullptr, nullptr, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
        }
    }

private:
    Iconv cd_;
    std::string question_;
    char16_t pending_ = 0;
};

}  // namespace

std::string LocaleCodeSet() {
    const char* codeset = nl_langinfo(CODESET);
    const std::string name = codeset ? codeset : "";
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") return "UTF-8";
    return name;
}

namespace {

template <class Base, class Utf8, class ThroughIconv>
std::unique_ptr<Base> Open(const std::string& encoding, std::string& error) {
    if (IsUtf8(encoding)) return std::make_unique<Utf8>();
    auto converter = std::make_unique<ThroughIconv>(encoding);
    if (converter->ok()) return converter;
    error = "unknown encoding '" + encoding + "'";
    return nullptr;
}

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::Open(const std::string& encoding, std::string& error) {
    return platform::Open<TextDecoder, Utf8Decoder, IconvDecoder>(encoding, error);
}

std::unique_ptr<TextEncoder> TextEncoder::Open(const std::string& encoding, std::string& error) {
    return platform::Open<TextEncoder, Utf8Encoder, IconvEncoder>(encoding, error);
}

}  // namespace platform
