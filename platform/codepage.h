// Narrow text: bytes in a code page (UTF-8, GBK, BIG5, ...) to UTF-16 and
// back, in chunks, for the command-line tool. UTF-8 has its own fast path;
// an encoding without a state of one- and two-byte characters that keep
// ASCII goes through tables taken from iconv (codepage_tables.h), every
// other encoding through iconv itself.
#pragma once

#include "common/unicode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Whether an encoding's name is UTF-8 (any case, with or without "-" or "_").
bool IsUtf8(std::string_view encoding);

// The lead-byte table of UTF-8 (unicode.h), under the name this layer's
// users know.
using unicode::Utf8Lead;
using unicode::Utf8LeadOf;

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

    // Bytes at the end of what Decode has consumed that have given no unit
    // yet: a letter that the decoder holds for a mark that may follow it
    // (CP1255, CP1258, TCVN), written out with what comes next.
    virtual std::size_t HeldBytes() const { return 0; }

    // Whether it decodes through the tables, each character on its own and
    // nothing held back, ASCII as itself: input may then be read around it.
    virtual bool ByTable() const { return false; }

    // Through the tables: the entry of each byte and, for an encoding of
    // two-byte characters, of each two bytes, (lead << 8 | trail) - 0x8000.
    // An entry below 0x10000 is the one unit the bytes give; a byte's entry
    // may also be kLeadByte (the first of two or more), and a two bytes'
    // entry kNotAsked (PairOf asks); any other value is for Decode to take.
    // nullptr otherwise (PairEntries also for a page of one-byte
    // characters). They stay where they are while the decoder lives, and say
    // so while ByTable().
    static constexpr std::uint32_t kLeadByte = 0xFFFFFFFD;
    static constexpr std::uint32_t kNotAsked = 0xFFFFFFFF;
    virtual const std::uint32_t* ByteEntries() const { return nullptr; }
    virtual const std::uint32_t* PairEntries() { return nullptr; }
    // The entry of two bytes, asked of iconv where PairEntries has none yet.
    virtual std::uint32_t PairOf(unsigned char, unsigned char) { return kNotAsked - 1; }

    // nullptr, with a message in `error`, for an encoding iconv does not know.
    // Without `tables`, every encoding but UTF-8 goes through iconv itself
    // (the tests and benchmarks hold the two side by side).
    static std::unique_ptr<TextDecoder> Open(const std::string& encoding, std::string& error, bool tables = true);
};

// UTF-16 units to bytes. A character the encoding cannot represent (a
// surrogate pair is one character), and a lone surrogate, becomes one of the
// encoding's "?".
class TextEncoder {
public:
    virtual ~TextEncoder() = default;

    // Appends the encoded units to `out`. A high surrogate at the end of a
    // chunk waits for the next call, unless `last`.
    virtual void Encode(std::u16string_view in, std::string& out, bool last) = 0;

    // Whether the encoding lacks the character `c` (no surrogate), which
    // Encode writes as its "?".
    virtual bool Lacks(char32_t c) { return c > 0x10FFFF; }

    // Whether the encoding writes ASCII as itself, byte for byte and without
    // a state (UTF-8, GBK, BIG5, the ISO-8859 pages): text of ASCII alone
    // may then be written without the encoder.
    virtual bool KeepsAscii() const { return false; }

    // Whether it encodes through the tables, each character on its own and
    // nothing held back.
    virtual bool ByTable() const { return false; }

    // Through the tables: the bytes of each unit as an entry, up to three
    // bytes (the first lowest) with their count in the top byte; 0 for a unit
    // the encoding lacks ("?"); any other count where Encode must be asked.
    // nullptr otherwise. It stays where it is while the encoder lives, and
    // says so while ByTable().
    virtual const std::uint32_t* UnitBytes() const { return nullptr; }
    // The entry of one unit, asked of iconv where UnitBytes has none yet.
    virtual std::uint32_t UnitBytesOf(char16_t) { return 0xFF000000; }

    // Encode for valid UTF-8 (no surrogate, every character whole), as
    // Encode(..., false) writes its units.
    virtual void EncodeUtf8(std::string_view bytes, std::string& out);

    static std::unique_ptr<TextEncoder> Open(const std::string& encoding, std::string& error, bool tables = true);
};

}  // namespace platform
