// Narrow text: bytes in a code page (UTF-8, GBK, BIG5, ...) to UTF-16 and
// back, in chunks, for the command-line tool. UTF-8 has its own fast path;
// every other encoding goes through iconv.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Whether an encoding's name is UTF-8 (any case, with or without "-" or "_").
bool IsUtf8(std::string_view encoding);

// What a UTF-8 sequence that begins with the byte `lead` (0x80 or above) must
// be: its length, and the range its second byte must fall in, which rules out
// overlong forms, encoded surrogates and code points above U+10FFFF. Length 0
// where no sequence begins with that byte.
struct Utf8Lead {
    std::size_t length;
    unsigned low, high;
};
constexpr Utf8Lead Utf8LeadOf(unsigned lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF) return {3, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
    if (lead >= 0xF0 && lead <= 0xF4) return {4, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
    return {0, 0, 0};
}

// The code set of the user's locale (setlocale(LC_ALL, "") must have run).
// The plain-ASCII code set of the C/POSIX locale counts as UTF-8.
std::string LocaleCodeSet();

// Bytes to UTF-16 units. Feed the input chunk by chunk; a character cut off
// at the end of a chunk is left unconsumed for the next call.
class TextDecoder {
public:
    virtual ~TextDecoder() = default;

    struct Result {
        std::size_t consumed;  // bytes of `in` converted
        bool invalid;          // stopped at a byte sequence not valid in the encoding
    };
    // Appends the units of `in` to `out`. With `last`, an incomplete
    // character at the end counts as invalid.
    virtual Result Decode(std::string_view in, std::u16string& out, bool last) = 0;

    // Decodes the first `units` units of `in` (or all of it) and drops them:
    // the bytes they took. For finding where a unit began in input that a
    // second decoder, kept in step with the first, has already read.
    virtual std::size_t Skip(std::string_view in, std::size_t units);

    // nullptr, with a message in `error`, for an encoding iconv does not know.
    static std::unique_ptr<TextDecoder> Open(const std::string& encoding, std::string& error);
};

// UTF-16 units to bytes. A unit the encoding cannot represent, a lone
// surrogate among them, becomes the encoding's "?".
class TextEncoder {
public:
    virtual ~TextEncoder() = default;

    // Appends the encoded units to `out`. A high surrogate at the end of a
    // chunk waits for the next call, unless `last`.
    virtual void Encode(std::u16string_view in, std::string& out, bool last) = 0;

    static std::unique_ptr<TextEncoder> Open(const std::string& encoding, std::string& error);
};

}  // namespace platform
