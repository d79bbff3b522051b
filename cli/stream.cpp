#include "stream.h"

#include "string_growth.h"
#include "unicode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "byte_scan.h"

namespace cli {
namespace {

constexpr auto npos = std::u16string_view::npos;

// A token still without its end is put into short form once more than this
// many of its units are certain (not possibly the start of a separator).
constexpr std::size_t kShortenAfter = 64;
// Text to codes writes up to this many units per call.
constexpr std::size_t kOutputBudget = std::size_t{2} << 20;

using unicode::IsHigh;
using unicode::IsLow;
using unicode::PutUtf8;

// The length of the line break (CR LF or LF) that ends `units`, or 0.
template <class View>
std::size_t FinalBreak(View units) {
    if (units.size() >= 2 && units[units.size() - 2] == '\r' && units.back() == '\n') return 2;
    return !units.empty() && units.back() == '\n' ? 1 : 0;
}

// Units at the end that may yet turn out to be the input's final break: a
// break, or a CR that an LF in the next chunk may join.
template <class View>
std::size_t MaybeFinalBreak(View units) {
    const std::size_t n = FinalBreak(units);
    return n != 0 ? n : (!units.empty() && units.back() == '\r' ? 1 : 0);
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
    for (char16_t u : units) bytes += unicode::Utf8LengthOfUnit(u);
    return bytes;
}

std::string ToUtf8(std::u16string_view units) {
    std::string out, error;
    platform::TextEncoder::Open("UTF-8", error)->Encode(units, out, true);
    return out;
}

// Writes the code point `cp` (not a surrogate, at most U+10FFFF) as UTF-8
// without a branch on its length (runs of ASCII and of CJK alternate in
// text): four bytes are stored, as many kept as the character takes (the
// caller leaves room).
inline std::size_t PutUtf8Wide(char* w, std::uint32_t cp) {
    if (cp >= 0x10000) [[unlikely]]
        return PutUtf8(w, cp);
    const std::size_t length = 1 + (cp >= 0x80) + (cp >= 0x800);
    const std::uint32_t two = (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8;
    const std::uint32_t three = (0xE0 | cp >> 12) | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16;
    std::uint32_t bytes = length == 1 ? cp : length == 2 ? two : three;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap32(bytes);
#endif
    std::memcpy(w, &bytes, sizeof bytes);
    return length;
}

// The decimal digits of every unit value as bytes: up to five in the first
// bytes, and the count in the last. Built at compile time (512 KiB of
// read-only data, of which CJK text touches about a third), each entry from
// the entry of v / 10, so that few steps are needed per entry.
struct DecimalBytes {
    char entry[65536][8];
};

constexpr DecimalBytes MakeDecimalBytes() {
    DecimalBytes t{};
    for (std::uint32_t v = 0; v < 65536; ++v) {
        char* e = t.entry[v];
        if (v >= 10)
            for (int k = 0; k < 8; ++k) e[k] = t.entry[v / 10][k];
        e[static_cast<unsigned char>(e[7])] = static_cast<char>('0' + v % 10);
        ++e[7];
    }
    return t;
}

constexpr DecimalBytes kDecimalBytes = MakeDecimalBytes();

const DecimalBytes& Decimals() { return kDecimalBytes; }

// Two hexadecimal digits for every byte value.
struct HexBytes {
    char pair[256][2];
    HexBytes() {
        static const char kDigits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = kDigits[b >> 4];
            pair[b][1] = kDigits[b & 15];
        }
    }
};

const HexBytes& Hexes() {
    static const HexBytes table;
    return table;
}

// Digit values of bytes: 0xFF for a byte that is no digit of the radix.
struct DigitBytes {
    unsigned char value[2][256];
    DigitBytes() {
        std::memset(value, 0xFF, sizeof value);
        for (int c = '0'; c <= '9'; ++c) value[0][c] = value[1][c] = static_cast<unsigned char>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            value[1][c] = value[1][c - 'a' + 'A'] = static_cast<unsigned char>(c - 'a' + 10);
    }
};

const DigitBytes& Digits() {
    static const DigitBytes table;
    return table;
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
    // Valid UTF-8: a character is a byte that does not continue one.
    std::uint32_t breaks = 0;
    for (char c : bytes) breaks += c == '\n';
    std::string_view tail = bytes;
    if (breaks != 0) {
        line_ += breaks;
        column_ = 1;
        tail = bytes.substr(bytes.rfind('\n') + 1);
    }
    std::uint32_t characters = 0;
    for (char c : tail) characters += !unicode::IsContinuation(static_cast<unsigned char>(c));
    column_ += characters;
    previous_ = 0;
}

std::unique_ptr<StreamConverter> StreamConverter::Open(const StreamSettings& settings, std::string& error) {
    auto decoder = platform::TextDecoder::Open(settings.encoding, error);
    if (!decoder) return nullptr;
    auto encoder = platform::TextEncoder::Open(settings.encoding, error);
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
            platform::TextEncoder::Open(settings.encoding, ignored)->Encode(units, bytes, true);
            return bytes.size();
        };
        bool piecewise = true;
        for (std::u16string_view a : {u"0", u"日", u"\u00E9", u"\uAC00"})
            for (std::u16string_view b : {u"0", u"日", u"\u00E9", u"\uAC00"})
                piecewise = piecewise && size(std::u16string(a) + std::u16string(b)) == size(a) + size(b);
        converter->removedBytes_ = size(u"0");
        if (!piecewise) {
            converter->shadow_ = platform::TextDecoder::Open(settings.encoding, error);
            if (!converter->shadow_) return nullptr;
            converter->probe_ = platform::TextEncoder::Open(settings.encoding, error);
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
      utf8_(platform::IsUtf8(settings.encoding)) {
    // Tokens read straight from the bytes need a separator of plain
    // characters that no token holds: no digit of the radix, no line break.
    plainSeparator_ = !settings_.separator.empty();
    for (char16_t u : settings_.separator) {
        const bool digit = (u >= u'0' && u <= u'9') || (settings_.radix == engine::Radix::Hexadecimal &&
                                                        ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')));
        if (u >= 0x80 || u == u'\n' || u == u'\r' || digit) plainSeparator_ = false;
    }
}

StreamConverter::~StreamConverter() = default;

std::size_t StreamConverter::ChunkLimit(std::size_t wanted) const {
    // Chunks small enough for every buffer to stay in cache. Measured side by
    // side (medians of nine): to-text on the 59 MB "\u" list 0.109 s with
    // 256 KiB against 0.124 s with 64 KiB; to-codes on the 20 MB corpus, whose
    // output is three times its input, 0.073 s with 64 KiB against 0.080 s.
    if (wanted == 0) wanted = settings_.direction == Direction::ToText ? std::size_t{256} << 10 : std::size_t{64} << 10;
    if (settings_.direction == Direction::ToText) return wanted;
    // A byte gives at most one unit, which gives the separator and five digits.
    const std::size_t perByte = std::max(settings_.separator.size(), separatorBytes_.size()) + 5;
    return std::clamp<std::size_t>(kOutputBudget / perByte, 4, std::max<std::size_t>(wanted, 4));
}

std::optional<StreamError> StreamConverter::Feed(std::string_view chunk, bool last, std::string& out) {
    if (done_) return std::nullopt;
    std::optional<StreamError> error;
    if (utf8_ && settings_.fused)
        error =
            settings_.direction == Direction::ToCodes ? FusedToCodes(chunk, last, out) : FusedToText(chunk, last, out);
    else
        error = General(chunk, last, out);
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

bool StreamConverter::Clean() const {
    return units_.empty() && carried_.empty() && pending_ == 0 && matched_ == 0 && removed_ == 0 && !asWritten_ &&
           !invalidAt_;
}

// ---------------------------------------------------------------- the general path

std::optional<StreamError> StreamConverter::General(std::string_view chunk, bool last, std::string& out) {
    if (shadow_) {
        fed_.assign(carried_);
        fed_.append(chunk);
        fedUnit_ = units_.size();
        fedByte_ = consumed_;
        shadowTaken_ = 0;
    }
    const std::uint64_t before = consumed_;
    Decode(chunk, last);
    const bool invalid = invalidAt_.has_value();
    // A break before invalid input is not the input's end: it is converted.
    std::size_t end = units_.size();
    if (!settings_.exact && !invalid)
        end -= last ? FinalBreak(std::u16string_view(units_)) : MaybeFinalBreak(std::u16string_view(units_));
    text_.clear();
    std::optional<StreamError> error =
        settings_.direction == Direction::ToCodes ? ToCodes(end, last || invalid) : ToText(end, last);
    if (invalid && !error) error = StreamError{StreamError::Kind::InvalidInput, *invalidAt_, 0, 0, {}, false};
    encoder_->Encode(text_, out, false);
    if (shadow_ && !error) {
        if (!tokenByte_ && !units_.empty()) tokenByte_ = ByteOf(0);
        // Keep the second decoder at the start of the next chunk.
        const std::size_t taken = static_cast<std::size_t>(consumed_ - before);
        if (taken > shadowTaken_)
            shadow_->Skip(std::string_view(fed_).substr(shadowTaken_, taken - shadowTaken_), npos);
    }
    if (error && error->kind == StreamError::Kind::InvalidInput) {
        error->line = position_.line();
        error->column = position_.column();
    }
    return error;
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

std::optional<StreamError> StreamConverter::ToCodes(std::size_t end, bool final) {
    // A high surrogate waits for its partner, which the next chunk may begin.
    if (!final && end > 0 && IsHigh(units_[end - 1])) --end;
    const std::u16string_view ready(units_.data(), end);
    NoteLoneSurrogates(ready);
    text_ = engine::TextToCodes(ready, settings_.separator, settings_.radix);
    position_.Advance(ready);
    units_.erase(0, end);
    return std::nullopt;
}

// Reads one token whose end is known, pairing a high-surrogate code with a
// low one right after it as the engine does. False when it does not read.
bool StreamConverter::ReadOne(std::u16string_view token) {
    if (token.empty()) return true;
    const auto code = engine::ReadToken(token, settings_.radix);
    if (!code) return false;
    const engine::CodeUnits units = engine::CodeToChar(*code);
    if (units.count == 1 && IsLow(units.unit[0]) && pending_ != 0) {
        text_ += pending_;
        text_ += units.unit[0];
        pending_ = 0;
        return true;
    }
    if (pending_ != 0) text_ += u'?';
    pending_ = 0;
    if (units.count == 1 && IsHigh(units.unit[0]))
        pending_ = units.unit[0];
    else if (units.count == 1 && IsLow(units.unit[0]))
        text_ += u'?';
    else
        text_.append(units.unit, units.count);
    return true;
}

std::optional<StreamError> StreamConverter::ToText(std::size_t end, bool last) {
    const bool final = last && !invalidAt_;
    const std::size_t m = settings_.separator.size();
    // The separator that ends the token at units_[0], searched from where the
    // last call stopped.
    const std::u16string_view ready(units_.data(), end);
    // (end never falls below scanned_: a break held back at the end stays.)
    const std::size_t at = search_.Resume(ready, scanned_, matched_);
    if (at == npos) {
        scanned_ = end;
        if (final) {
            NoteLosses(0, end, true);
            const bool read = ReadOne(ready);
            if (pending_ != 0) text_ += u'?';  // with `last`, or before the failed token
            pending_ = 0;
            if (read) return std::nullopt;
            return BadToken(0, end);
        }
    } else {
        NoteLosses(0, at, false);
        if (!ReadOne(ready.substr(0, at))) {
            if (pending_ != 0) text_ += u'?';
            pending_ = 0;
            return BadToken(0, at);
        }
        // Everything after it in one pass of the engine.
        const std::size_t start = at + m;
        engine::CodesPiece piece =
            engine::CodesToTextPiece(ready.substr(start), settings_.separator, settings_.radix, pending_, final);
        text_ += piece.text;
        NoteLosses(start, start + (piece.stoppedAt != npos ? piece.stoppedAt : piece.rest),
                   final && piece.stoppedAt == npos);
        if (piece.stoppedAt != npos) {
            pending_ = 0;  // the engine wrote it as "?"
            return BadToken(start + piece.stoppedAt, end);
        }
        pending_ = piece.pending;
        const std::size_t rest = start + piece.rest;
        // Where the next token begins, once its first unit is decoded: a
        // shift before it may still belong to what came before.
        if (shadow_ && rest < units_.size()) {
            tokenByte_ = ByteOf(rest);
        } else if (shadow_) {
            tokenByte_.reset();
            if (rest >= fedUnit_ && shadowTaken_ == 0) shadowTaken_ = shadow_->Skip(fed_, rest - fedUnit_);
            tokenAfter_ = fedByte_ + shadowTaken_;
        }
        position_.Skip(removed_);  // the taken-out units come first, on the token's line
        position_.Advance(ready.substr(0, rest));
        removed_ = 0;
        asWritten_.reset();
        units_.erase(0, rest);
        end -= rest;
        if (final) return std::nullopt;
        // The engine found no separator after `rest`; how much of one ends
        // the piece is found once here, and not looked at again.
        matched_ = 0;
        search_.Resume(std::u16string_view(units_.data(), end), 0, matched_);
        scanned_ = end;
    }
    std::optional<StreamError> error;
    if (invalidAt_) {
        // The token cut by the invalid byte: when it can no longer read it is
        // the first fault; otherwise the invalid byte is, and the token is not
        // converted.
        const std::size_t sure = end - matched_;
        if (!engine::CanStillRead(std::u16string_view(units_.data(), sure), settings_.radix)) {
            error = BadToken(0, sure);
        } else {
            position_.Skip(removed_);
            position_.Advance(units_);
        }
    } else {
        error = Guard(end);
    }
    if ((error || invalidAt_) && pending_ != 0) text_ += u'?';
    return error;
}

// Keeps the token without its end (units_[0, end)) short: puts its certain
// part into short form, and fails it once it can no longer read.
std::optional<StreamError> StreamConverter::Guard(std::size_t end) {
    const std::size_t sure = end - matched_;
    if (sure <= kShortenAfter) return std::nullopt;
    const std::u16string_view token(units_.data(), sure);
    std::u16string shorter = engine::ShortTokenStart(token, settings_.radix);
    if (!asWritten_) asWritten_ = std::u16string(token.substr(0, kQuotedUnits + 1));
    if (!engine::CanStillRead(shorter, settings_.radix)) return BadToken(0, sure);
    const std::size_t taken = sure - shorter.size();
    removed_ += taken;
    units_.replace(0, sure, shorter);
    scanned_ -= taken;
    return std::nullopt;
}

StreamError StreamConverter::BadToken(std::size_t at, std::size_t tokenEnd) {
    const std::uint64_t byte = ByteOf(at);
    if (at > 0) {
        position_.Skip(removed_);
        position_.Advance(std::u16string_view(units_).substr(0, at));
    }
    StreamError error{StreamError::Kind::BadToken, byte, position_.line(), position_.column(), {}, false};
    if (at == 0 && asWritten_) {
        error.token = Head(*asWritten_);
        error.tokenCut = true;
    } else {
        const std::u16string_view codes(units_.data(), tokenEnd);
        const std::size_t end = std::min(search_.Find(codes, at), tokenEnd);
        error.token = Head(codes.substr(at, end - at));
        error.tokenCut = end - at > error.token.size();
    }
    return error;
}

// --strict: notes the first loss among the tokens of units_[from, to), read
// as the engine reads them with pending_ held before them; `to` ends a token,
// and with `final` the input. A high surrogate still waiting at the end is
// placed while units_ holds it.
void StreamConverter::NoteLosses(std::size_t from, std::size_t to, bool final) {
    using Kind = StreamLoss::Kind;
    if (!settings_.strict || loss_) return;
    const std::u16string_view codes(units_.data(), to);
    char16_t held = pending_;
    std::optional<std::pair<std::size_t, std::size_t>> heldHere;  // its token, when in this range
    // A loss at the held high surrogate's token.
    const auto atHeld = [&](Kind kind) {
        if (heldHere) return LossAt(kind, heldHere->first, heldHere->second);
        StreamLoss loss = heldHigh_ ? *heldHigh_ : LossAt(kind, 0, 0);
        loss.kind = kind;
        return loss;
    };
    const auto lacks = [&](char32_t c) { return !utf8_ && encoder_->Lacks(c); };
    for (std::size_t t = from; !loss_;) {
        const std::size_t found = search_.Find(codes, t);
        const std::size_t e = found == npos ? to : found;
        if (e > t) {
            const auto code = engine::ReadToken(codes.substr(t, e - t), settings_.radix);
            if (!code) return;  // the conversion fails here
            const engine::CodeUnits units = engine::CodeToChar(*code);
            const bool one = units.count == 1;
            if (one && IsLow(units.unit[0]) && held != 0) {
                if (lacks(unicode::Join(held, units.unit[0]))) loss_ = atHeld(Kind::Lacking);
                held = 0;
                heldHere.reset();
            } else if (held != 0) {
                loss_ = atHeld(Kind::LoneSurrogate);
            } else if (units.count == 0) {
                loss_ = LossAt(Kind::NoCharacter, t, e);
            } else if (one && IsHigh(units.unit[0])) {
                held = units.unit[0];
                heldHere.emplace(t, e);
            } else if (one && IsLow(units.unit[0])) {
                loss_ = LossAt(Kind::LoneSurrogate, t, e);
            } else if (lacks(one ? char32_t{units.unit[0]} : unicode::Join(units.unit[0], units.unit[1]))) {
                loss_ = LossAt(Kind::Lacking, t, e);
            }
        }
        if (found == npos) break;
        t = found + settings_.separator.size();
    }
    if (loss_) return;
    if (held != 0 && final) {
        loss_ = atHeld(Kind::LoneSurrogate);
    } else if (heldHere) {
        heldHigh_ = LossAt(Kind::LoneSurrogate, heldHere->first, heldHere->second);
    } else if (held == 0) {
        heldHigh_.reset();
    }
}

// --strict, text to codes: a surrogate without its partner is written as the
// code of "?".
void StreamConverter::NoteLoneSurrogates(std::u16string_view text) {
    if (!settings_.strict || loss_) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!unicode::IsSurrogate(text[i])) continue;
        if (i + 1 < text.size() && unicode::IsPair(text[i], text[i + 1])) {
            ++i;
            continue;
        }
        loss_ = LossAt(StreamLoss::Kind::LoneSurrogate, i, i + 1);
        return;
    }
}

// A loss at the token units_[at, tokenEnd), placed as BadToken places one.
StreamLoss StreamConverter::LossAt(StreamLoss::Kind kind, std::size_t at, std::size_t tokenEnd) {
    Position where = position_;
    if (at > 0) {
        where.Skip(removed_);
        where.Advance(std::u16string_view(units_).substr(0, at));
    }
    StreamLoss loss{kind, std::nullopt, where.line(), where.column(), {}, false};
    if (!shadow_) loss.byte = ByteOf(at);
    if (at == 0 && asWritten_) {
        loss.token = Head(*asWritten_);
        loss.tokenCut = true;
    } else {
        const std::u16string_view token = std::u16string_view(units_).substr(at, tokenEnd - at);
        loss.token = Head(token);
        loss.tokenCut = token.size() > loss.token.size();
    }
    return loss;
}

// The input offset of units_[at], as the input is.
std::uint64_t StreamConverter::ByteOf(std::size_t at) {
    if (utf8_) {
        std::uint64_t bytes = Utf8Bytes(std::u16string_view(units_).substr(at));
        if (at == 0) bytes += removed_;
        return consumed_ - std::min(consumed_, bytes);
    }
    if (!shadow_) {
        // Encoded piece by piece as whole: counted back from the bytes decoded.
        std::string encoded, error;
        if (auto encoder = platform::TextEncoder::Open(settings_.encoding, error))
            encoder->Encode(std::u16string_view(units_).substr(at), encoded, false);
        std::uint64_t bytes = encoded.size();
        if (at == 0) bytes += removed_ * removedBytes_;
        return consumed_ - std::min(consumed_, bytes);
    }
    if (at == 0 && tokenByte_) return *tokenByte_;
    if (at >= fedUnit_ && shadowTaken_ == 0) {
        // The second decoder stands at this chunk's first unit: it reads on
        // to the unit asked for. A shift that gives no unit goes with the
        // character it leads to ("ESC $ B" before a kanji in ISO-2022-JP),
        // unless that character is written without one, when the shift ends
        // what came before ("-" closing a UTF-7 run, "ESC ( B" before ASCII).
        // (The probe's last call ends its shift state; a pair is one character.)
        std::string alone;
        const std::size_t width = at + 1 < units_.size() && IsHigh(units_[at]) && IsLow(units_[at + 1]) ? 2 : 1;
        probe_->Encode(std::u16string_view(units_).substr(at, width), alone, true);
        const bool direct = alone.size() == 1;
        if (at == 0 && !tokenByte_ && !direct) return tokenAfter_;
        if (direct) {
            // Read the character too: it is the one byte before where it ends.
            shadowTaken_ = shadow_->Skip(fed_, at - fedUnit_ + 1);
            return fedByte_ + shadowTaken_ - 1;
        }
        shadowTaken_ = shadow_->Skip(fed_, at - fedUnit_);
        return fedByte_ + shadowTaken_;
    }
    // A unit of a line break held back from the last chunk: counted back
    // from this chunk's start by encoding (breaks take no shift state).
    std::string encoded, error;
    if (auto encoder = platform::TextEncoder::Open(settings_.encoding, error))
        encoder->Encode(std::u16string_view(units_).substr(at, fedUnit_ - std::min(at, fedUnit_)), encoded, false);
    return fedByte_ - std::min<std::uint64_t>(fedByte_, encoded.size());
}

// ---------------------------------------------------------------- UTF-8 to codes, fused

namespace {

// Writes the code of one unit after the separator.
template <bool Hex, bool OneByteSeparator>
inline void PutCode(char*& w, std::string_view sep, std::uint32_t unit) {
    if constexpr (OneByteSeparator) {
        *w++ = sep[0];
    } else {
        std::memcpy(w, sep.data(), sep.size());
        w += sep.size();
    }
    if constexpr (Hex) {
        const HexBytes& hexes = Hexes();
        std::memcpy(w, hexes.pair[unit >> 8], 2);
        std::memcpy(w + 2, hexes.pair[unit & 0xFF], 2);
        w += 4;
    } else {
        const char* e = Decimals().entry[unit];
        std::memcpy(w, e, 8);
        w += static_cast<unsigned char>(e[7]);
    }
}

// The codes of the UTF-8 in s[i, n), written at w; false at an invalid or
// cut-off sequence, where i then stands.
template <bool Hex, bool OneByteSeparator>
bool WriteCodes(const unsigned char* s, std::size_t n, std::string_view sep, std::size_t& i, char*& w) {
    while (i < n) {
        const unsigned b = s[i];
        if (b < 0x80) {
            PutCode<Hex, OneByteSeparator>(w, sep, b);
            ++i;
            continue;
        }
        // The usual three-byte characters (most of CJK): E1..EC or EE..EF and
        // two continuation bytes, checked in one load where four remain.
        if (i + 4 <= n) {
            std::uint32_t v;
            std::memcpy(&v, s + i, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            v = __builtin_bswap32(v);
#endif
            if ((v & 0x00C0C0F0) == 0x008080E0 && b != 0xE0 && b != 0xED) {
                PutCode<Hex, OneByteSeparator>(w, sep, (v & 0x0F) << 12 | (v >> 2 & 0x0FC0) | (v >> 16 & 0x3F));
                i += 3;
                continue;
            }
        }
        const auto [length, low, high] = unicode::Utf8LeadOf(b);
        if (length == 0) return false;
        if (i + length > n) return false;  // cut off at the end of the input
        const unsigned c1 = s[i + 1];
        if (c1 < low || c1 > high) return false;
        if (length == 2) {
            PutCode<Hex, OneByteSeparator>(w, sep, (b & 0x1F) << 6 | (c1 & 0x3F));
            i += 2;
            continue;
        }
        const unsigned c2 = s[i + 2];
        if (!unicode::IsContinuation(static_cast<unsigned char>(c2))) return false;
        if (length == 3) {
            PutCode<Hex, OneByteSeparator>(w, sep, (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F));
            i += 3;
            continue;
        }
        const unsigned c3 = s[i + 3];
        if (!unicode::IsContinuation(static_cast<unsigned char>(c3))) return false;
        const char32_t cp = (b & 0x07) << 18 | (c1 & 0x3F) << 12 | (c2 & 0x3F) << 6 | (c3 & 0x3F);
        PutCode<Hex, OneByteSeparator>(w, sep, unicode::HighOf(cp));
        PutCode<Hex, OneByteSeparator>(w, sep, unicode::LowOf(cp));
        i += 4;
    }
    return true;
}

}  // namespace

std::optional<StreamError> StreamConverter::FusedToCodes(std::string_view chunk, bool last, std::string& out) {
    if (!carried_.empty()) {
        // Finish what the last chunk left (a cut character, a possible final
        // break) with the first bytes of this one.
        const std::size_t had = carried_.size();
        const std::size_t take = std::min<std::size_t>(chunk.size(), 4);
        std::string joined = carried_;
        joined.append(chunk.substr(0, take));
        const bool final = last && take == chunk.size();
        const std::size_t done = Utf8ToCodes(joined, final, out);
        if (invalidAt_ || final) {
            carried_.clear();
            return invalidAt_ ? std::optional<StreamError>(StreamError{StreamError::Kind::InvalidInput,
                                                                       *invalidAt_,
                                                                       position_.line(),
                                                                       position_.column(),
                                                                       {},
                                                                       false})
                              : std::nullopt;
        }
        if (done < had) {
            carried_ = joined.substr(done);
            chunk.remove_prefix(take);
            if (chunk.empty()) return std::nullopt;
            // A rare long wait (a CR, then a cut character): join it all.
            carried_.append(chunk);
            std::string all = std::move(carried_);
            carried_.clear();
            return FusedToCodes(all, last, out);
        }
        chunk.remove_prefix(done - had);
        carried_.clear();
    }
    const std::size_t done = Utf8ToCodes(chunk, last, out);
    if (invalidAt_)
        return StreamError{
            StreamError::Kind::InvalidInput, *invalidAt_, position_.line(), position_.column(), {}, false};
    if (!last) carried_.assign(chunk.substr(done));
    return std::nullopt;
}

// Converts the UTF-8 of `bytes` to codes, up to an invalid byte or, unless
// `final`, up to what the next chunk may still change; the bytes converted.
std::size_t StreamConverter::Utf8ToCodes(std::string_view bytes, bool final, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    if (!final) {
        // A character cut at the end waits for its other bytes.
        std::size_t lead = n;
        for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
            if (!unicode::IsContinuation(s[n - k])) {
                lead = n - k;
                break;
            }
        }
        if (lead < n) {
            const unsigned b = s[lead];
            const std::size_t length = b >= 0xC0 ? std::max<std::size_t>(unicode::Utf8LeadOf(b).length, 1) : 1;
            if (lead + length > n) n = lead;
        }
    }
    if (!settings_.exact) {
        const std::string_view head(bytes.data(), n);
        n -= final && n == bytes.size() ? FinalBreak(head) : (final ? 0 : MaybeFinalBreak(head));
    }
    const std::string_view sep = separatorBytes_;
    const bool hex = settings_.radix == engine::Radix::Hexadecimal;
    std::size_t i = 0;
    bool invalid = false;
    // A byte gives at most one unit, which gives the separator and five digits
    // (eight bytes of a table entry are written whatever its length).
    strings::Append(out, n * (sep.size() + 5) + 16, [&](char* const begin) {
        char* w = begin;
        if (hex)
            invalid =
                sep.size() == 1 ? !WriteCodes<true, true>(s, n, sep, i, w) : !WriteCodes<true, false>(s, n, sep, i, w);
        else
            invalid = sep.size() == 1 ? !WriteCodes<false, true>(s, n, sep, i, w)
                                      : !WriteCodes<false, false>(s, n, sep, i, w);
        return static_cast<std::size_t>(w - begin);
    });
    position_.AdvanceUtf8(bytes.substr(0, i));
    consumed_ += i;
    if (invalid) invalidAt_ = consumed_;
    return i;
}

// ---------------------------------------------------------------- UTF-8 codes to text, fused

std::optional<StreamError> StreamConverter::FusedToText(std::string_view chunk, bool last, std::string& out) {
    if (!plainSeparator_) return General(chunk, last, out);
    std::size_t p = 0;
    while (true) {
        if (Clean()) {
            p = PlainTokens(chunk.substr(p), out) + p;
            if (p == chunk.size() && !last) return std::nullopt;
        }
        // The general path takes the input up to the end of the next
        // separator (or all of it), after which it is usually clean again.
        const std::size_t found = chunk.find(separatorBytes_, p);
        const std::size_t q = found == std::string_view::npos ? chunk.size() : found + separatorBytes_.size();
        const bool final = last && q == chunk.size();
        if (auto error = General(chunk.substr(p, q - p), final, out)) return error;
        p = q;
        if (p == chunk.size()) return std::nullopt;
    }
}

namespace {

// Eight bytes as one little-endian number: the first byte lowest.
inline std::uint64_t Load8(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// How many of the eight bytes in `v` (first byte lowest) are decimal digits
// before the first that is not: 8 when all are. A byte is a digit when its
// high half is 3 and adding 6 leaves it so; a carry out of a byte above 0xF9
// can only disturb the bytes after the first non-digit.
inline std::size_t LeadingDigits(std::uint64_t v) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u, kSixes = 0x0606060606060606u;
    const std::uint64_t other = ((v & kHigh) ^ kThrees) | (((v + kSixes) & kHigh) ^ kThrees);
    return other == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(other)) / 8;
}

// The value of the first `k` (1 to 8) digit bytes of `v`: moved to the top so
// that zeros lead, then summed in pairs, fours and eights.
inline std::uint32_t DigitsValue(std::uint64_t v, std::size_t k) {
    std::uint64_t d = (v - 0x3030303030303030u) << (8 * (8 - k));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFu;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFu;
    d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(d);
}

// The value of the token s[t, t + k) when it is plain: up to five decimal or
// four hexadecimal digits (eight bytes from t may be read). -1 otherwise.
template <bool Hex>
inline std::int64_t PlainValue(const unsigned char* s, std::size_t t, std::size_t k) {
    if constexpr (Hex) {
        if (k > 4) return -1;
        const unsigned char* digits = Digits().value[1];
        if (k == 4) {
            // The usual four digits: looked up side by side, not one after another.
            const unsigned a = digits[s[t]], b = digits[s[t + 1]], c = digits[s[t + 2]], d = digits[s[t + 3]];
            if ((a | b | c | d) & 0xF0) return -1;
            return a << 12 | b << 8 | c << 4 | d;
        }
        std::uint32_t value = 0, bad = 0;
        for (std::size_t j = 0; j < k; ++j) {
            const unsigned d = digits[s[t + j]];
            bad |= d;
            value = value << 4 | d;
        }
        if (bad & 0xF0) return -1;  // 0xFF marks a byte that is no digit
        return value;
    } else {
        if (k > 5) return -1;
        if (k == 0) return 0;
        const std::uint64_t v = Load8(s + t);
        if (LeadingDigits(v) < k) return -1;
        return DigitsValue(v, k);
    }
}

// The codes that a reader below does not write at once: a high surrogate,
// held until its partner comes, a low one that completes it, and those it
// leaves to the general path (a surrogate without its partner, code 0).
class Surrogates {
public:
    // Whether the token of `value` (no surrogate, not 0) that starts at `t`
    // is written as it is: not while a high surrogate waits.
    bool Clear() const { return high_ == 0; }

    // Takes the token of `value` that starts at `t`, which is not written as
    // it is: true when it was (or will be, with its partner) written, false
    // where the general path must take over.
    bool Take(std::uint32_t value, std::size_t t, char*& w) {
        if (IsHigh(value) && high_ == 0) {
            high_ = value;
            start_ = t;
            return true;
        }
        if (IsLow(value) && high_ != 0) {
            w += PutUtf8(w, unicode::Join(high_, value));
            high_ = 0;
            return true;
        }
        return false;
    }

    // Where the general path takes over when the reader stopped at `t`: at a
    // high surrogate still waiting, or there.
    std::size_t StopAt(std::size_t t) const { return high_ != 0 ? start_ : t; }

private:
    std::uint32_t high_ = 0;
    std::size_t start_ = 0;
};

// A value that a reader writes as it is: neither a surrogate nor 0.
inline bool Ordinary(std::uint32_t value) { return value - 1 < 0xD7FF || value >= 0xE000; }

// Reads plain tokens from s[0] on while a whole one and its separator fit
// before `n`, and returns where it stopped. The separator's first byte is
// found sixteen bytes at a time, so that where each token ends does not
// wait for the token before it to be read.
template <bool Hex, std::size_t M>
std::size_t ReadPlain(const unsigned char* s, std::size_t n, std::string_view sep, char*& w) {
    static_assert(M == 1 || M == 2);
    const unsigned char first = static_cast<unsigned char>(sep[0]);
    const unsigned char second = static_cast<unsigned char>(sep[M - 1]);
    std::size_t t = 0;  // where the next token starts
    Surrogates pairs;
    for (std::size_t block = 0; block + 16 + 8 <= n; block += 16) {
        for (unsigned mask = scan::ByteMask(s + block, first); mask != 0; mask &= mask - 1) {
            const std::size_t p = block + static_cast<std::size_t>(__builtin_ctz(mask));
            if (p < t) continue;  // inside the separator before
            if (M == 2 && s[p + 1] != second) return pairs.StopAt(t);
            if (p > t) {  // an empty token gives nothing
                const std::int64_t value = PlainValue<Hex>(s, t, p - t);
                if (value < 0) return pairs.StopAt(t);
                const auto v = static_cast<std::uint32_t>(value);
                if (Ordinary(v) && pairs.Clear())
                    w += PutUtf8(w, v);
                else if (!pairs.Take(v, t, w))
                    return pairs.StopAt(t);
            }
            t = p + M;
        }
    }
    return pairs.StopAt(t);
}

// Decimal codes after a one-byte separator, the usual list: sixteen bytes at
// a time are checked to be digits and separators only, so that a token
// needs no check of its own beyond its length.
std::size_t ReadPlainDecimal(const unsigned char* s, std::size_t n, unsigned char separator, char*& w) {
    std::size_t t = 0;
    bool previousPlain = true;  // the block before held only digits and separators (none before the first)
    Surrogates pairs;
    for (std::size_t block = 0; block + 16 + 8 <= n; block += 16) {
        const bool plain = scan::DigitOrMask(s + block, separator) == 0xFFFF;
        for (unsigned mask = scan::ByteMask(s + block, separator); mask != 0; mask &= mask - 1) {
            const std::size_t p = block + static_cast<std::size_t>(__builtin_ctz(mask));
            const std::size_t k = p - t;
            if (k > 0) {
                std::uint32_t value;
                // A token that ends here began at most five bytes back: in this
                // block, or in the one before it.
                if (!plain || (t < block && !previousPlain)) {
                    const std::int64_t v = PlainValue<false>(s, t, k);
                    if (v < 0) return pairs.StopAt(t);
                    value = static_cast<std::uint32_t>(v);
                } else {
                    if (k > 5) return pairs.StopAt(t);
                    value = DigitsValue(Load8(s + t), k);
                }
                if (Ordinary(value) && pairs.Clear()) [[likely]]
                    w += PutUtf8Wide(w, value);
                else if (!pairs.Take(value, t, w))
                    return pairs.StopAt(t);
            }
            t = p + 1;
        }
        previousPlain = plain;
    }
    return pairs.StopAt(t);
}

// The same for separators of three bytes or more: token after token.
template <bool Hex>
std::size_t ReadPlainLong(const unsigned char* s, std::size_t n, std::string_view sep, char*& w) {
    const std::size_t m = sep.size();
    std::size_t t = 0;
    Surrogates pairs;
    while (t + 8 + m <= n) {
        std::size_t k = 0;
        while (k < 6 && s[t + k] != static_cast<unsigned char>(sep[0])) ++k;
        if (k == 6 || std::memcmp(s + t + k, sep.data(), m) != 0) break;
        if (k > 0) {
            const std::int64_t value = PlainValue<Hex>(s, t, k);
            if (value < 0) break;
            const auto v = static_cast<std::uint32_t>(value);
            if (Ordinary(v) && pairs.Clear())
                w += PutUtf8(w, v);
            else if (!pairs.Take(v, t, w))
                break;
        }
        t += k + m;
    }
    return pairs.StopAt(t);
}

}  // namespace

// Reads the plain tokens at the start of `bytes` straight to UTF-8: up to
// five decimal or four hexadecimal digits followed by the separator, whose
// code is not 0, a surrogate pair taken as one character. Stops at the first
// other token (a surrogate without its partner among them), or one whose
// separator is not all there; the bytes read.
std::size_t StreamConverter::PlainTokens(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::string_view sep = separatorBytes_;
    const bool hex = settings_.radix == engine::Radix::Hexadecimal;
    std::size_t i = 0;
    // Every token gives at most one byte more than its digits and separator
    // (a five-digit code beyond U+FFFF gives four bytes), and four are
    // stored whatever the character's length.
    strings::Append(out, n + 8, [&](char* const begin) {
        char* w = begin;
        if (hex)
            i = sep.size() == 1   ? ReadPlain<true, 1>(s, n, sep, w)
                : sep.size() == 2 ? ReadPlain<true, 2>(s, n, sep, w)
                                  : ReadPlainLong<true>(s, n, sep, w);
        else
            i = sep.size() == 1   ? ReadPlainDecimal(s, n, static_cast<unsigned char>(sep[0]), w)
                : sep.size() == 2 ? ReadPlain<false, 2>(s, n, sep, w)
                                  : ReadPlainLong<false>(s, n, sep, w);
        return static_cast<std::size_t>(w - begin);
    });
    // What was read is ASCII without a line break.
    position_.Skip(i);
    consumed_ += i;
    return i;
}

}  // namespace cli
