#include "stream.h"

#include <algorithm>
#include <utility>

namespace cli {
namespace {

constexpr auto npos = std::u16string_view::npos;

// A token still without its end is put into short form once more than this
// many of its units are certain (not possibly the start of a separator).
constexpr std::size_t kShortenAfter = 64;
// Shortened, a valid token is at most 13 units (a sign, a two-character
// prefix, two zeros and ten digits, or fewer); one longer than this cannot
// read whatever follows, so it fails at once.
constexpr std::size_t kLongestShortToken = 24;
// Text to codes writes up to this many units per call.
constexpr std::size_t kOutputBudget = std::size_t{2} << 20;

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool IsUtf8(const std::string& encoding) {
    std::string name;
    for (char c : encoding)
        if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name == "UTF8";
}

// The length of the line break (CR LF or LF) that ends `units`, or 0.
std::size_t FinalBreak(std::u16string_view units) {
    if (units.size() >= 2 && units.substr(units.size() - 2) == u"\r\n") return 2;
    return !units.empty() && units.back() == u'\n' ? 1 : 0;
}

// Units at the end that may yet turn out to be the input's final break: a
// break, or a CR that an LF in the next chunk may join.
std::size_t MaybeFinalBreak(std::u16string_view units) {
    const std::size_t n = FinalBreak(units);
    return n != 0 ? n : (!units.empty() && units.back() == u'\r' ? 1 : 0);
}

// The start of a token, made short without changing whether or how it reads,
// whatever follows it: no leading blanks, and a run of leading zeros cut to
// two in decimal digits (two, so that "00x5" stays unreadable) or one in
// hexadecimal digits.
std::u16string ShortToken(std::u16string_view t, engine::Radix radix) {
    std::size_t i = 0;
    std::u16string out;
    if (radix == engine::Radix::Decimal) {
        while (i < t.size() && t[i] == u' ') ++i;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) out += t[i++];
        if (i < t.size() && (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')) {
            out += t[i++];
            radix = engine::Radix::Hexadecimal;
        } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
            out += t.substr(i, 2);
            i += 2;
            radix = engine::Radix::Hexadecimal;
        }
    }
    std::size_t zeros = 0;
    while (i + zeros < t.size() && t[i + zeros] == u'0') ++zeros;
    out.append(std::min<std::size_t>(zeros, radix == engine::Radix::Decimal ? 2 : 1), u'0');
    out += t.substr(i + zeros);
    return out;
}

// The first units of a token, for a message: kQuotedUnits at most, never
// ending between the halves of a surrogate pair.
std::u16string Head(std::u16string_view token) {
    std::size_t n = std::min(token.size(), StreamConverter::kQuotedUnits);
    if (n < token.size() && n > 0 && IsHigh(token[n - 1])) --n;
    return std::u16string(token.substr(0, n));
}

// Bytes of UTF-8 for valid UTF-16 (a pair is four bytes, each half counted
// as three).
std::uint64_t Utf8Bytes(std::u16string_view units) {
    std::uint64_t bytes = 0;
    for (char16_t u : units) bytes += 1u + (u >= 0x80) + (u >= 0x800) - 2u * IsLow(u);
    return bytes;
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
        surrogates |= (u & 0xF800) == 0xD800;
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
        lowHalves = IsLow(tail[0]) & IsHigh(previous_);
        if (surrogates != 0)
            for (std::size_t i = 1; i < tail.size(); ++i) lowHalves += IsLow(tail[i]) & IsHigh(tail[i - 1]);
        previous_ = tail.back();
    }
    column_ += tail.size() - lowHalves;
}

std::unique_ptr<StreamConverter> StreamConverter::Open(const StreamSettings& settings, std::string& error) {
    auto decoder = platform::TextDecoder::Open(settings.encoding, error);
    if (!decoder) return nullptr;
    std::unique_ptr<StreamConverter> converter(new StreamConverter(settings, std::move(decoder)));
    if (!converter->utf8_) {
        // Blanks and zeros taken out of a long token count this many bytes each.
        auto encoder = platform::TextEncoder::Open(settings.encoding, error);
        if (!encoder) return nullptr;
        std::string zero;
        encoder->Encode(u"0", zero, true);
        converter->asciiBytes_ = std::max<std::size_t>(zero.size(), 1);
    }
    return converter;
}

StreamConverter::StreamConverter(const StreamSettings& settings, std::unique_ptr<platform::TextDecoder> decoder)
    : settings_(settings), decoder_(std::move(decoder)), search_(settings_.separator), utf8_(IsUtf8(settings.encoding)) {}

std::size_t StreamConverter::ChunkLimit(std::size_t wanted) const {
    // Chunks small enough for every buffer to stay in cache. Measured side by
    // side (medians of nine): to-text on the 59 MB "\u" list 0.109 s with
    // 256 KiB against 0.124 s with 64 KiB; to-codes on the 20 MB corpus, whose
    // output is three times its input, 0.073 s with 64 KiB against 0.080 s.
    if (wanted == 0) wanted = settings_.direction == Direction::kToText ? std::size_t{256} << 10 : std::size_t{64} << 10;
    if (settings_.direction == Direction::kToText) return wanted;
    // A byte gives at most one unit, which gives the separator and five digits.
    const std::size_t perByte = settings_.separator.size() + 5;
    return std::clamp<std::size_t>(kOutputBudget / perByte, 4, std::max<std::size_t>(wanted, 4));
}

void StreamConverter::Decode(std::string_view chunk, bool last) {
    if (!carried_.empty()) {
        // Finish the character cut at the end of the last chunk with the
        // first bytes of this one, rather than copying the whole chunk.
        const std::size_t had = carried_.size();
        const std::size_t take = std::min<std::size_t>(chunk.size(), 16);
        carried_.append(chunk.substr(0, take));
        const auto r = decoder_->Decode(carried_, units_, last && take == chunk.size());
        consumed_ += r.consumed;
        if (r.invalid) {
            invalidAt_ = consumed_;
            return;
        }
        if (r.consumed >= had) {
            chunk.remove_prefix(r.consumed - had);
            carried_.clear();
        } else {
            // Still incomplete: join everything (a character this long is rare).
            carried_.erase(0, r.consumed);
            carried_.append(chunk.substr(take));
            const auto rest = decoder_->Decode(carried_, units_, last);
            consumed_ += rest.consumed;
            if (rest.invalid) invalidAt_ = consumed_;
            carried_.erase(0, rest.consumed);
            return;
        }
    }
    const auto r = decoder_->Decode(chunk, units_, last);
    consumed_ += r.consumed;
    if (r.invalid)
        invalidAt_ = consumed_;
    else
        carried_.assign(chunk.substr(r.consumed));
}

StreamOutput StreamConverter::Feed(std::string_view chunk, bool last) {
    if (done_) return {};
    Decode(chunk, last);
    const bool invalid = invalidAt_.has_value();
    // A break before invalid input is not the input's end: it is converted.
    std::size_t end = units_.size();
    if (!settings_.exact && !invalid) end -= last ? FinalBreak(units_) : MaybeFinalBreak(units_);
    done_ = last || invalid;
    StreamOutput out = settings_.direction == Direction::kToCodes ? ToCodes(end, last || invalid) : ToText(end, last);
    if (out.error) done_ = true;
    return out;
}

StreamOutput StreamConverter::ToCodes(std::size_t end, bool final) {
    // A high surrogate waits for its partner, which the next chunk may begin.
    if (!final && end > 0 && IsHigh(units_[end - 1])) --end;
    const std::u16string_view ready(units_.data(), end);
    StreamOutput out{engine::TextToCodes(ready, settings_.separator, settings_.radix), std::nullopt};
    position_.Advance(ready);
    if (invalidAt_) {
        out.error = StreamError{StreamError::Kind::kInvalidInput, *invalidAt_, position_.line(), position_.column(), {}, false};
    }
    units_.erase(0, end);
    return out;
}

StreamOutput StreamConverter::ToText(std::size_t end, bool last) {
    const std::u16string_view ready(units_.data(), end);
    engine::CodesPiece piece =
        engine::CodesToTextPiece(ready, settings_.separator, settings_.radix, pending_, last && !invalidAt_);
    StreamOutput out{std::move(piece.text), std::nullopt};
    if (piece.stoppedAt != npos) {
        out.error = BadToken(piece.stoppedAt, end);
        return out;
    }
    pending_ = piece.pending;
    if (piece.rest > 0) {
        position_.Skip(removed_);  // the taken-out units come first, on the token's line
        position_.Advance(ready.substr(0, piece.rest));
        removed_ = 0;
        asWritten_.reset();
        units_.erase(0, piece.rest);
        end -= piece.rest;
    }
    if (last && !invalidAt_) return out;
    // The token without its end: when it can no longer read it is the first
    // fault, even where an invalid byte cuts it.
    out.error = Guard(end);
    if (!out.error && invalidAt_) {
        // The token cut by the invalid byte is not converted.
        position_.Skip(removed_);
        position_.Advance(units_);
        out.error = StreamError{StreamError::Kind::kInvalidInput, *invalidAt_, position_.line(), position_.column(), {}, false};
    }
    if (out.error && pending_ != 0) out.text += u'?';
    return out;
}

// Keeps the token without its end (units_[0, end)) short: fails it when it
// can no longer read, or puts its certain part into short form.
std::optional<StreamError> StreamConverter::Guard(std::size_t end) {
    const std::size_t open = settings_.separator.empty() ? 0 : settings_.separator.size() - 1;
    if (end <= open + kShortenAfter) return std::nullopt;
    const std::size_t sure = end - open;
    std::u16string shorter = ShortToken(std::u16string_view(units_).substr(0, sure), settings_.radix);
    if (!asWritten_) asWritten_ = std::u16string(std::u16string_view(units_).substr(0, StreamConverter::kQuotedUnits + 1));
    if (shorter.size() > kLongestShortToken) return BadToken(0, end);
    removed_ += sure - shorter.size();
    units_.replace(0, sure, shorter);
    return std::nullopt;
}

StreamError StreamConverter::BadToken(std::size_t at, std::size_t end) {
    const std::uint64_t byte = ByteOf(at);
    if (at > 0) {
        position_.Skip(removed_);
        position_.Advance(std::u16string_view(units_).substr(0, at));
    }
    StreamError error{StreamError::Kind::kBadToken, byte, position_.line(), position_.column(), {}, false};
    if (at == 0 && asWritten_) {
        error.token = Head(*asWritten_);
        error.tokenCut = true;
    } else {
        const std::u16string_view codes(units_.data(), end);
        const std::size_t tokenEnd = std::min(search_.Find(codes, at), end);
        error.token = Head(codes.substr(at, tokenEnd - at));
        error.tokenCut = tokenEnd - at > error.token.size();
    }
    return error;
}

// The input offset of units_[at]: counted back from the bytes decoded so far.
std::uint64_t StreamConverter::ByteOf(std::size_t at) const {
    const std::u16string_view after = std::u16string_view(units_).substr(at);
    std::uint64_t bytes = 0;
    if (utf8_) {
        bytes = Utf8Bytes(after);
    } else {
        std::string error, encoded;
        if (auto encoder = platform::TextEncoder::Open(settings_.encoding, error)) encoder->Encode(after, encoded, false);
        bytes = encoded.size();
    }
    if (at == 0) bytes += removed_ * asciiBytes_;
    return consumed_ - std::min(consumed_, bytes);
}

}  // namespace cli
