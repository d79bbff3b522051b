#include "cli/stream.h"

#include "cli/stream_parts.h"
#include "common/string_growth.h"
#include "common/unicode.h"

#include "cli/byte_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace cli {
namespace {

using namespace stream_parts;

// Text to codes writes up to this many units per call.
constexpr std::size_t kOutputBudget = std::size_t{2} << 20;

std::string ToUtf8(std::u16string_view units) {
    std::string out, error;
    platform::TextEncoder::Open("UTF-8", error)->Encode(units, out, true);
    return out;
}
}  // namespace

void StreamConverter::Position::Advance(std::u16string_view units) {
    // One pass that the compiler vectorizes counts the breaks and looks for
    // surrogates; only text with surrogates takes the second, pair-counting
    // pass. (Two passes every time cost to-text an eighth of its time.)
    // 32-bit counts vectorize better; a chunk is far below 4 G units.
    std::uint32_t breaks = 0;
    unsigned surrogates = 0;
    for (char16_t u : units) {
        breaks += u == u'\n';
        surrogates |= unicode::IsSurrogate(u);
    }
    std::u16string_view tail = units;
    if (breaks != 0) {
        line_ += breaks;
        column_ = 1;
        previous_ = 0;
        tail = units.substr(units.rfind(u'\n') + 1);
    }
    // Characters: units, less the low halves of surrogate pairs.
    std::uint32_t lowHalves = 0;
    if (!tail.empty()) {
        // Counted without a branch: bools as 0 and 1.
        lowHalves = static_cast<unsigned>(IsLow(tail[0])) & static_cast<unsigned>(IsHigh(previous_));
        if (surrogates != 0)
            for (std::size_t i = 1; i < tail.size(); ++i)
                lowHalves += static_cast<unsigned>(IsLow(tail[i])) & static_cast<unsigned>(IsHigh(tail[i - 1]));
        previous_ = tail.back();
    }
    column_ += tail.size() - lowHalves;
}

void StreamConverter::Position::AdvanceUtf8(std::string_view bytes) {
    // Valid UTF-8: a character is a byte that does not continue one. Both
    // counts in one pass of the active level's scan (byte_scan.h); the
    // characters after the last break counted again (a line's worth).
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t breaks = 0, characters = 0;
    scan::CountUtf8(p, bytes.size(), breaks, characters);
    if (breaks != 0) {
        line_ += breaks;
        column_ = 1;
        const std::size_t start = bytes.rfind('\n') + 1;
        std::size_t ignored = 0;
        scan::CountUtf8(p + start, bytes.size() - start, ignored, characters);
    }
    column_ += characters;
    previous_ = 0;
}

std::unique_ptr<StreamConverter> StreamConverter::Open(const StreamSettings& settings, std::string& error) {
    auto decoder = platform::TextDecoder::Open(settings.encoding, error, settings.tables);
    if (!decoder) return nullptr;
    auto encoder = platform::TextEncoder::Open(settings.encoding, error, settings.tables);
    if (!encoder) return nullptr;
    std::unique_ptr<StreamConverter> converter(new StreamConverter(settings, std::move(decoder), std::move(encoder)));
    if (!converter->utf8_ && settings.direction == Direction::ToText) {
        // Text that encodes piece by piece as it does whole has no byte order
        // mark and no shift state: a unit's byte is counted back from the
        // bytes decoded, by encoding what follows it. Other encodings (UTF-16
        // and UTF-32 with their marks, UTF-7, ISO-2022, EBCDIC with shifts)
        // get a second decoder kept at each chunk's start, which costs a
        // second decoding of the input.
        const auto size = [&](std::u16string_view units) {
            std::string bytes, ignored;
            platform::TextEncoder::Open(settings.encoding, ignored, settings.tables)->Encode(units, bytes, true);
            return bytes.size();
        };
        bool piecewise = true;
        for (std::u16string_view a : {u"0", u"日", u"\u00E9", u"\uAC00"})
            for (std::u16string_view b : {u"0", u"日", u"\u00E9", u"\uAC00"})
                piecewise = piecewise && size(std::u16string(a) + std::u16string(b)) == size(a) + size(b);
        converter->removedBytes_ = size(u"0");
        if (!piecewise) {
            converter->shadow_ = platform::TextDecoder::Open(settings.encoding, error, settings.tables);
            if (!converter->shadow_) return nullptr;
            converter->probe_ = platform::TextEncoder::Open(settings.encoding, error, settings.tables);
        }
    }
    return converter;
}

StreamConverter::StreamConverter(const StreamSettings& settings, std::unique_ptr<platform::TextDecoder> decoder,
                                 std::unique_ptr<platform::TextEncoder> encoder)
    : settings_(settings),
      decoder_(std::move(decoder)),
      encoder_(std::move(encoder)),
      search_(settings_.separator),
      separatorBytes_(ToUtf8(settings_.separator)),
      utf8_(platform::IsUtf8(settings.encoding)),
      notation_(settings.Notation()),
      plain_(notation_.Plain()) {
    // Tokens read straight from the bytes need a separator of plain
    // characters that no token holds: no digit of the radix, no line break.
    plainSeparator_ = !settings_.separator.empty();
    for (char16_t u : settings_.separator) {
        const bool digit = (u >= u'0' && u <= u'9') || (settings_.radix == engine::Radix::Hexadecimal &&
                                                        ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')));
        if (u >= 0x80 || u == u'\n' || u == u'\r' || digit) plainSeparator_ = false;
    }
    // Another notation's tokens are read straight from the bytes where they
    // split at each prefix and nothing in them is a line break or beyond ASCII.
    const auto asciiLine = [](std::u16string_view text) {
        return std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x80 && u != u'\n' && u != u'\r'; });
    };
    notationTokens_ = !plain_ && plainSeparator_ && !notation_.Mixed() && engine::SplitsAtEachPrefix(notation_) &&
                      asciiLine(notation_.suffix) && asciiLine(notation_.between);
    plainSeparator_ = plainSeparator_ && plain_;
    suffixBytes_ = ToUtf8(notation_.suffix);
    betweenBytes_ = ToUtf8(notation_.between);
    // Codes in an encoding other than UTF-8 that keeps ASCII, after an ASCII
    // separator, are ASCII bytes: written without the engine's UTF-16 and
    // the encoder. (UTF-8's path through UTF-16 keeps the engine: it is what
    // the fused path is checked against.)
    asciiCodes_ =
        settings_.direction == Direction::ToCodes && !utf8_ && plain_ && encoder_->KeepsAscii() &&
        std::all_of(settings_.separator.begin(), settings_.separator.end(), [](char16_t u) { return u < 0x80; });
}

engine::Notation StreamSettings::Notation() const {
    engine::Notation n = engine::PlainNotation(separator, radix);
    n.suffix = suffix;
    n.between = between;
    n.unit = unit;
    n.lowercase = lowercase;
    n.digits = digits;
    n.keepAscii = keepAscii;
    return n;
}

StreamConverter::~StreamConverter() = default;

std::size_t StreamConverter::ChunkLimit(std::size_t wanted) const {
    // Chunks small enough for every buffer to stay in cache. Measured side by
    // side (medians of nine): to-text on the 59 MB "\u" list 0.109 s with
    // 256 KiB against 0.124 s with 64 KiB; to-codes on the 20 MB corpus, whose
    // output is three times its input, 0.073 s with 64 KiB against 0.080 s.
    if (wanted == 0) wanted = settings_.direction == Direction::ToText ? std::size_t{256} << 10 : std::size_t{64} << 10;
    if (settings_.direction == Direction::ToText) return wanted;
    // A byte gives at most one unit, which gives the separator and five digits
    // (in another notation: one code, up to seven digits or as many as asked
    // for, the suffix and the text between, three bytes a unit).
    std::size_t perByte = std::max(settings_.separator.size(), separatorBytes_.size()) + 5;
    if (!plain_)
        perByte += 2 + static_cast<std::size_t>(notation_.LeastDigits()) +
                   3 * (notation_.suffix.size() + notation_.between.size());
    return std::clamp<std::size_t>(kOutputBudget / perByte, 4, std::max<std::size_t>(wanted, 4));
}

std::optional<StreamError> StreamConverter::Feed(std::string_view chunk, bool last, std::string& out) {
    if (done_) return std::nullopt;
    std::optional<StreamError> error;
    if (utf8_ && settings_.fused)
        error =
            settings_.direction == Direction::ToCodes ? FusedToCodes(chunk, last, out) : FusedToText(chunk, last, out);
    else if (settings_.direction == Direction::ToText && settings_.fused && ByTable())
        error = TableToText(chunk, last, out);
    else if (settings_.fused && CodesByTable())
        error = TableToCodes(chunk, last, out);
    else
        error = ThroughUnits(chunk, last, out);
    if (error || last) {
        done_ = true;
        Finish(out);
    }
    return error;
}

void StreamConverter::Abandon(std::string& out) {
    if (done_) return;
    done_ = true;
    encoder_->Encode(u"", out, true);
}

void StreamConverter::Finish(std::string& out) { encoder_->Encode(settings_.exact ? u"" : u"\n", out, true); }

bool StreamConverter::HoldsNothing() const {
    return units_.empty() && carried_.empty() && pending_ == 0 && matched_ == 0 && removed_ == 0 && !asWritten_ &&
           !invalidAt_;
}

}  // namespace cli
