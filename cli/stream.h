// The stream converter of morvane-cli: input bytes in, output bytes out,
// chunk by chunk, shaped like a library's incremental decoder. However the
// input is cut into chunks, the output and the error are those of reading it
// whole. Memory stays bounded by the chunk and the separator: a token that
// can no longer read fails as soon as that is certain, and a long run of
// blanks or zeros that might still read is held in a short form.
//
// UTF-8 in and out takes a fused path: text to codes goes from UTF-8 bytes
// straight to the bytes of the list, and codes to text reads plain tokens
// straight to UTF-8, handing whatever is not plain to the general path.
// Every other encoding decodes to UTF-16, converts through the engine and
// encodes the result; in an encoding of the code-page tables, codes to text
// reads the plain tokens as UTF-8's path does and writes them by the table,
// and text to codes in the plain notation writes the codes straight from the
// table's look-up of the bytes.
#pragma once

#include "engine/codes.h"
#include "platform/codepage.h"
#include "engine/reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

enum class Direction { ToCodes, ToText };

struct StreamSettings {
    Direction direction = Direction::ToCodes;
    std::u16string separator = u"#";
    engine::Radix radix = engine::Radix::Decimal;
    // The rest of the notation (engine/notation.h); the separator is its prefix.
    std::u16string suffix;
    std::u16string between;
    engine::Unit unit = engine::Unit::Utf16;
    bool lowercase = false;
    int digits = engine::Notation::kRadixDigits;
    // Text with codes in it: to codes keeps printable ASCII and line breaks,
    // to text converts the well-formed codes and keeps the rest as it is.
    bool keepAscii = false;
    std::string encoding = "UTF-8";
    // Byte for byte; otherwise one line break (LF or CR LF) ending the input
    // is not part of it, and the output ends with one.
    bool exact = false;
    // UTF-8 through the fused path (and an encoding of the code-page tables
    // through its reader of codes and its writer of codes); false takes the
    // general one (the tests and benchmarks hold the two side by side).
    bool fused = true;
    // Encodings of one- and two-byte characters without a state through the
    // code-page tables (platform/codepage.h); false takes iconv itself.
    bool tables = true;
    // Look for what the output loses (StreamConverter::FirstLoss).
    bool strict = false;

    engine::Notation Notation() const;
};

// Where and why the conversion stopped. Lines count from 1, columns in
// characters from 1, bytes from 0, all in the input as it is.
struct StreamError {
    enum class Kind { InvalidInput, BadToken, LongToken };
    Kind kind;
    std::uint64_t byte;  // the invalid byte, or the token's first byte
    std::uint64_t line;
    std::uint64_t column;
    std::u16string token;  // BadToken: the token as written, its first kQuotedUnits units
    bool tokenCut;         // the token is longer than `token`
};

// Where the output first lost something, for --strict: a token whose
// character the encoding lacks (written as its "?"), a surrogate code without
// its partner (written as "?"), or a code that gives nothing (0, negative,
// above 0x10FFFF). Placed as StreamError places a token; the byte is unknown
// in an encoding read through a second decoder (a byte order mark, shifts).
// A character the encoding lacks that a pair of surrogate codes gives is
// placed at the first of the two, and names the second and the character.
struct StreamLoss {
    enum class Kind { Lacking, LoneSurrogate, NoCharacter };
    Kind kind;
    std::optional<std::uint64_t> byte;
    std::uint64_t line;
    std::uint64_t column;
    std::u16string token;
    bool tokenCut;
    std::u16string partner = {};  // Lacking, of a pair: the low surrogate's token
    bool partnerCut = false;
    char32_t character = 0;  // Lacking, of a pair: the character the two give
};

class StreamConverter {
public:
    static constexpr std::size_t kQuotedUnits = 24;

    // nullptr, with a message in `error`, for an encoding iconv does not know.
    static std::unique_ptr<StreamConverter> Open(const StreamSettings& settings, std::string& error);
    ~StreamConverter();
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Converts the next chunk of input and appends the output's bytes to
    // `out`; `last` on the final call (the chunk may be empty). What the next
    // chunk may still change (a cut character, a token without its end, a
    // final line break, a high surrogate waiting for its partner) waits
    // inside. With an error, `out` ends with what came before it (and the
    // final line break unless exact). After an error, or after `last`,
    // further calls add nothing.
    std::optional<StreamError> Feed(std::string_view chunk, bool last, std::string& out);

    // Ends the output where it stands, for input that cannot be read on: an
    // encoding's shift state is closed, no final break is added. Further
    // calls add nothing.
    void Abandon(std::string& out);

    // How many bytes to feed at once: `wanted`, or with 0 the size that
    // suits the direction; for text to codes, which writes the separator for
    // every unit, never so many that one call's output passes a few
    // megabytes whatever the separator's length.
    std::size_t ChunkLimit(std::size_t wanted) const;

    // With `strict` set: the first loss in what has been converted so far.
    const std::optional<StreamLoss>& FirstLoss() const { return loss_; }

    // Text with codes in it, to text: the first malformed code, which was
    // kept as it is while the conversion went on (a BadToken).
    const std::optional<StreamError>& FirstKeptBad() const { return keptBad_; }

private:
    StreamConverter(const StreamSettings& settings, std::unique_ptr<platform::TextDecoder> decoder,
                    std::unique_ptr<platform::TextEncoder> encoder);

    // The path through UTF-16 for any encoding (through_units.cpp).
    std::optional<StreamError> ThroughUnits(std::string_view chunk, bool last, std::string& out);
    // A fused path's fallback: the path through UTF-16 takes chunk[p, ...) up to the end of the next
    // separator (or all of it), after which the input is usually clean again; p moves there.
    std::optional<StreamError> ThroughUnitsPastSeparator(std::string_view chunk, std::size_t& p, bool last,
                                                         std::string& out);
    void Decode(std::string_view chunk, bool last);
    std::optional<StreamError> ToCodes(std::size_t end, bool final, std::string& out);
    std::optional<StreamError> ToText(std::size_t end, bool last);
    bool ReadWholeToken(std::u16string_view token);
    std::optional<StreamError> ShortenOpenToken(std::size_t end);
    StreamError BadToken(std::size_t at, std::size_t tokenEnd);
    void NoteLosses(std::size_t from, std::size_t to, bool final);
    void NoteLoneSurrogates(std::u16string_view text);
    StreamLoss LossAt(StreamLoss::Kind kind, std::size_t at, std::size_t tokenEnd);
    std::uint64_t ByteOf(std::size_t at);
    bool HoldsNothing() const;

    // The direct paths for UTF-8 in and out (utf8_to_codes.cpp, utf8_to_text.cpp).
    std::optional<StreamError> FusedToCodes(std::string_view chunk, bool last, std::string& out);
    std::size_t Utf8ToCodes(std::string_view bytes, bool final, std::string& out);
    std::optional<StreamError> FusedToText(std::string_view chunk, bool last, std::string& out);
    std::size_t PlainTokens(std::string_view bytes, std::string& out);
    static std::size_t PlainTokensFrom(const unsigned char* s, std::size_t n, std::string_view sep, bool hex, char*& w);
    std::size_t NotationTokens(std::string_view bytes, std::string& out);
    void UnitsToCodeBytes(std::u16string_view units, std::string& out);

    // Codes to text in an encoding of the code-page tables (table_direct.cpp):
    // the tokens read as UTF-8's fused path reads them, written by the table.
    std::optional<StreamError> TableToText(std::string_view chunk, bool last, std::string& out);
    bool ByTable() const;
    std::size_t DecimalByTable(std::string_view bytes, std::string& out);
    // Text to codes in such an encoding: its bytes looked up and written
    // straight as codes, in the plain notation with an ASCII separator.
    bool CodesByTable() const;
    std::optional<StreamError> TableToCodes(std::string_view chunk, bool last, std::string& out);
    std::size_t TableCodes(std::string_view bytes, std::string& out);
    std::string tokensUtf8_;  // what the fused reader wrote, before the table writes it

    void Finish(std::string& out);

    // Where a unit lies as people count: line and column.
    class Position {
    public:
        void Advance(std::u16string_view units);
        void AdvanceUtf8(std::string_view bytes);
        void Skip(std::uint64_t characters) { column_ += characters; }
        // Characters without a surrogate, of which `breaks` were line
        // breaks, the last followed by `afterBreak` characters.
        void Count(std::uint64_t characters, std::uint64_t breaks, std::uint64_t afterBreak) {
            if (breaks != 0) {
                line_ += breaks;
                column_ = 1 + afterBreak;
            } else {
                column_ += characters;
            }
            previous_ = 0;
        }
        std::uint64_t line() const { return line_; }
        std::uint64_t column() const { return column_; }

    private:
        std::uint64_t line_ = 1;
        std::uint64_t column_ = 1;
        char16_t previous_ = 0;
    };

    StreamSettings settings_;
    std::unique_ptr<platform::TextDecoder> decoder_;
    std::unique_ptr<platform::TextEncoder> encoder_;
    engine::SeparatorSearch search_;
    std::string separatorBytes_;  // the separator in UTF-8
    bool utf8_;                   // the encoding is UTF-8
    bool plainSeparator_;         // UTF-8 to text: tokens may be read without the general path
    bool asciiCodes_;             // to codes: the list is written as ASCII bytes, without the encoder
    std::u16string text_;         // the general path's output before encoding
    std::string carried_;         // bytes of a character cut by the chunk's end
    std::uint64_t consumed_ = 0;  // bytes decoded (or converted by a fused path) so far
    std::optional<std::uint64_t> invalidAt_;
    std::u16string units_;  // decoded, not yet converted
    Position position_;     // of units_[0]
    char16_t pending_ = 0;  // a high-surrogate code waiting for its partner
    // Codes to text: units_[0, scanned_) have been searched for the
    // separator, and the last matched_ of them begin one.
    std::size_t scanned_ = 0;
    std::size_t matched_ = 0;
    // A token at units_[0] held in short form: how many blanks and zeros
    // (one unit each) were taken out of it, and its start as written.
    std::uint64_t removed_ = 0;
    std::optional<std::u16string> asWritten_;
    // Where units_[0] begins in the input (iconv encodings), and, for the
    // chunk being converted, where its units begin: a second decoder kept at
    // the chunk's start finds any unit's first byte, once per chunk.
    std::optional<std::uint64_t> tokenByte_ = 0;  // unknown until its first unit is decoded
    std::uint64_t tokenAfter_ = 0;                // meanwhile: where the unit before it ended
    std::unique_ptr<platform::TextDecoder> shadow_;
    std::unique_ptr<platform::TextEncoder> probe_;  // tells whether a character needs a shift
    std::size_t removedBytes_ = 1;                  // bytes of a blank or zero taken out of a held token
    std::string fed_;                               // the bytes decoded from this chunk on
    std::size_t fedUnit_ = 0;                       // units_ index of the first unit decoded from them
    std::uint64_t fedByte_ = 0;                     // and its byte
    std::size_t shadowTaken_ = 0;                   // bytes of fed_ the second decoder has read
    bool done_ = false;
    // Any notation but the plain one (through_units.cpp, utf8_to_codes.cpp, utf8_to_text.cpp).
    engine::Notation notation_;
    bool plain_;                              // the notation is the plain one
    bool notationTokens_ = false;             // UTF-8 to text in another notation: tokens read without the general path
    std::string suffixBytes_, betweenBytes_;  // in UTF-8
    bool afterCode_ = false;                  // to codes: the last unit written was a code
    std::optional<StreamError> keptBad_;
    std::optional<StreamError> ToTextNotation(std::size_t end, bool last);
    void TakeUnits(std::size_t rest);
    void NoteNotationLosses(std::u16string_view ready, bool last, std::size_t to, bool final);
    StreamError ErrorAt(std::size_t at, std::size_t tokenEnd);
    std::optional<StreamLoss> loss_;
    std::optional<StreamLoss> heldHigh_;  // strict: where the high surrogate in pending_ stands
};

}  // namespace cli
