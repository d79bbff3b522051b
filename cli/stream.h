// The stream converter of morvane-cli: input bytes in, converted text out,
// chunk by chunk, shaped like a library's incremental decoder. However the
// input is cut into chunks, the output and the error are those of reading it
// whole. Memory stays bounded by the chunk and the separator: a token too long
// to be a code fails as soon as that is certain, and a long run of blanks or
// zeros that might still read is held in a short form.
#pragma once

#include "codes.h"
#include "platform/codepage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

enum class Direction { kToCodes, kToText };

struct StreamSettings {
    Direction direction = Direction::kToCodes;
    std::u16string separator = u"#";
    engine::Radix radix = engine::Radix::Decimal;
    std::string encoding = "UTF-8";
    // Byte for byte; otherwise one line break (LF or CR LF) ending the input
    // is not part of it.
    bool exact = false;
};

// Where and why the conversion stopped. Lines count from 1, columns in
// characters from 1, bytes from 0.
struct StreamError {
    enum class Kind { kInvalidInput, kBadToken };
    Kind kind;
    std::uint64_t byte;  // the invalid byte, or the token's first byte
    std::uint64_t line;
    std::uint64_t column;
    std::u16string token;  // kBadToken: the token as written, its first kQuotedUnits units
    bool tokenCut;         // the token is longer than `token`
};

struct StreamOutput {
    std::u16string text;  // converted; with an error, everything before it
    std::optional<StreamError> error;
};

class StreamConverter {
public:
    static constexpr std::size_t kQuotedUnits = 24;

    // nullptr, with a message in `error`, for an encoding iconv does not know.
    static std::unique_ptr<StreamConverter> Open(const StreamSettings& settings, std::string& error);
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Converts the next chunk of input; `last` on the final call (the chunk
    // may be empty). What the next chunk may still change (a cut character,
    // a token without its end, a final line break, a high surrogate waiting
    // for its partner) waits inside. After an error, or after `last`, further
    // calls return nothing.
    StreamOutput Feed(std::string_view chunk, bool last);

    // How many bytes to feed at once: `wanted`, or with 0 the size that
    // suits the direction; for text to codes, which writes the separator for
    // every unit, never so many that one call's output passes a few
    // megabytes whatever the separator's length.
    std::size_t ChunkLimit(std::size_t wanted) const;

private:
    StreamConverter(const StreamSettings& settings, std::unique_ptr<platform::TextDecoder> decoder);

    void Decode(std::string_view chunk, bool last);
    StreamOutput ToCodes(std::size_t end, bool final);
    StreamOutput ToText(std::size_t end, bool last);
    std::optional<StreamError> Guard(std::size_t end);
    StreamError BadToken(std::size_t at, std::size_t end);
    std::uint64_t ByteOf(std::size_t at) const;

    // Where a unit lies as people count: line and column.
    class Position {
    public:
        void Advance(std::u16string_view units);
        void Skip(std::uint64_t characters) { column_ += characters; }
        std::uint64_t line() const { return line_; }
        std::uint64_t column() const { return column_; }

    private:
        std::uint64_t line_ = 1;
        std::uint64_t column_ = 1;
        char16_t previous_ = 0;
    };

    StreamSettings settings_;
    std::unique_ptr<platform::TextDecoder> decoder_;
    engine::SeparatorSearch search_;
    bool utf8_;
    std::string carried_;              // bytes of a character cut by the chunk's end
    std::uint64_t consumed_ = 0;       // bytes decoded into units so far
    std::optional<std::uint64_t> invalidAt_;
    std::u16string units_;             // decoded, not yet converted
    Position position_;                // of units_[0]
    char16_t pending_ = 0;             // a high-surrogate code waiting for its partner
    // A token at units_[0] held in short form: how many blanks and zeros
    // (one unit each) were taken out of it, and its start as written.
    std::uint64_t removed_ = 0;
    std::size_t asciiBytes_ = 1;       // bytes of one such unit in the encoding
    std::optional<std::u16string> asWritten_;
    bool done_ = false;
};

}  // namespace cli
