// The stream converter's path for any encoding: the input decoded to UTF-16,
// converted through the engine token by token or piece by piece, and the
// result encoded; the places of faults and of losses are found here.
#include "cli/stream.h"

#include "cli/stream_parts.h"
#include "common/string_growth.h"
#include "common/unicode.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace cli {
namespace {

using namespace stream_parts;

// A token still without its end is put into short form once more than this
// many of its units are certain (not possibly the start of a separator).
constexpr std::size_t kShortenAfter = 64;

// Bytes of UTF-8 for valid UTF-16 (a pair is four bytes, each half counted
// as three).
std::uint64_t Utf8Bytes(std::u16string_view units) {
    std::uint64_t bytes = 0;
    for (char16_t u : units) bytes += unicode::Utf8LengthOfUnit(u);
    return bytes;
}

// A token of another notation than the plain one is held whole until its
// end comes; past this many units it is refused.
constexpr std::size_t kMostHeld = std::size_t{1} << 20;

}  // namespace

namespace {

// The codes of `units` in a notation other than the plain one, as the engine
// writes them, continuing a list whose last unit was written as a code when
// `afterCode` (which then says the same of these): a character that is
// always a code is put before them, and its codes taken off again, so that
// the text between and the rules of kept ASCII see what came before.
std::u16string NotationCodes(std::u16string_view units, const engine::Notation& n, bool& afterCode) {
    if (units.empty()) return {};
    constexpr char16_t kCode = u'\u00E9';
    std::u16string codes;
    if (afterCode) {
        std::u16string joined;
        joined.reserve(units.size() + 1);
        joined += kCode;
        joined += units;
        codes = engine::TextToCodes(joined, n);
        codes.erase(0, engine::WrittenLength(std::u16string_view(&kCode, 1), 0, 1, n, true));
    } else {
        codes = engine::TextToCodes(units, n);
    }
    if (!n.Mixed()) {
        afterCode = true;
        return codes;
    }
    // Which units were kept as they are, as the engine's writer decides it.
    const bool fixed = engine::FixedWidth(n) != 0;
    for (const char16_t c : units) {
        const bool keepable = (c >= 0x20 && c <= 0x7E) || c == u'\n' || c == u'\r';
        const bool readAsCode = c == n.prefix[0] ||
                                (afterCode && n.suffix.empty() && !fixed && engine::DigitValue(c, n.radix) >= 0) ||
                                (afterCode && !n.between.empty() && c == n.between[0]);
        afterCode = !(keepable && !readAsCode);
    }
    return codes;
}

}  // namespace

std::optional<StreamError> StreamConverter::ThroughUnits(std::string_view chunk, bool last, std::string& out) {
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
        settings_.direction == Direction::ToCodes ? ToCodes(end, last || invalid, out) : ToText(end, last);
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

std::optional<StreamError> StreamConverter::ToCodes(std::size_t end, bool final, std::string& out) {
    // A high surrogate waits for its partner, which the next chunk may begin.
    if (!final && end > 0 && IsHigh(units_[end - 1])) --end;
    const std::u16string_view ready(units_.data(), end);
    NoteLoneSurrogates(ready);
    if (asciiCodes_)
        UnitsToCodeBytes(ready, out);  // what the engine writes, as bytes
    else if (plain_)
        text_ = engine::TextToCodes(ready, settings_.separator, settings_.radix);
    else
        text_ = NotationCodes(ready, notation_, afterCode_);
    position_.Advance(ready);
    units_.erase(0, end);
    return std::nullopt;
}

// Reads one token whose end is known, pairing a high-surrogate code with a
// low one right after it as the engine does. False when it does not read.
bool StreamConverter::ReadWholeToken(std::u16string_view token) {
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
    if (!plain_) return ToTextNotation(end, last);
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
            const bool read = ReadWholeToken(ready);
            if (pending_ != 0) text_ += u'?';  // with `last`, or before the failed token
            pending_ = 0;
            if (read) return std::nullopt;
            return BadToken(0, end);
        }
    } else {
        NoteLosses(0, at, false);
        if (!ReadWholeToken(ready.substr(0, at))) {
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
        error = ShortenOpenToken(end);
    }
    if ((error || invalidAt_) && pending_ != 0) text_ += u'?';
    return error;
}

// Keeps the token without its end (units_[0, end)) short: puts its certain
// part into short form, and fails it once it can no longer read.
std::optional<StreamError> StreamConverter::ShortenOpenToken(std::size_t end) {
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
                const char32_t c = unicode::Join(held, units.unit[0]);
                if (lacks(c)) {
                    loss_ = atHeld(Kind::Lacking);
                    const StreamLoss low = LossAt(Kind::Lacking, t, e);
                    loss_->partner = low.token;
                    loss_->partnerCut = low.tokenCut;
                    loss_->character = c;
                }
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

// Codes to text in a notation other than the plain one: the engine reads
// everything up to the token that the end leaves open, which waits whole.
// In text that keeps ASCII, the first malformed code is noted (reading goes
// on after it); it is placed from the start of units_, so the tokens before
// it are taken first.
std::optional<StreamError> StreamConverter::ToTextNotation(std::size_t end, bool last) {
    const bool final = last && !invalidAt_;
    while (true) {
        const std::u16string_view ready(units_.data(), end);
        if (end > kMostHeld) {
            // A token too long to be held is refused wherever the chunks
            // end: here, where all of it came at once, as where it waits.
            engine::Item item;
            for (engine::ListReader scan(ready, notation_, final); scan.Next(item);) {
                if (item.end - item.start <= kMostHeld) continue;
                engine::CodesPiece piece =
                    engine::CodesToTextPiece(ready.substr(0, item.start), notation_, pending_, false);
                // A bad token before it comes first, as below.
                if (piece.stoppedAt != npos || (!keptBad_ && piece.badAt != npos && notation_.Mixed())) break;
                text_ += piece.text;
                NoteNotationLosses(ready, final, piece.rest, false);
                pending_ = piece.pending;
                TakeUnits(piece.rest);
                StreamError error = ErrorAt(item.start - piece.rest, item.end - piece.rest);
                error.kind = StreamError::Kind::LongToken;
                if (pending_ != 0) text_ += u'?';
                pending_ = 0;
                return error;
            }
        }
        engine::CodesPiece piece = engine::CodesToTextPiece(ready, notation_, pending_, final);
        if (piece.stoppedAt == npos && piece.badAt != npos && !keptBad_ && notation_.Mixed()) {
            // Up to the malformed code only, then again from it.
            const engine::ListReader reader(ready, notation_, final);
            const std::size_t badAt = piece.badAt, badEnd = reader.BadEnd(badAt);
            piece = engine::CodesToTextPiece(ready.substr(0, badAt), notation_, pending_, false);
            text_ += piece.text;
            NoteNotationLosses(ready, final, piece.rest, false);
            pending_ = piece.pending;
            TakeUnits(piece.rest);
            end -= piece.rest;
            keptBad_ = ErrorAt(badAt - piece.rest, badEnd - piece.rest);
            continue;
        }
        text_ += piece.text;
        if (piece.stoppedAt != npos) {
            NoteNotationLosses(ready, final, piece.stoppedAt, false);
            pending_ = 0;  // the engine wrote it as "?"
            TakeUnits(piece.stoppedAt);
            end -= piece.stoppedAt;
            const engine::ListReader reader(std::u16string_view(units_.data(), end), notation_, final);
            return ErrorAt(0, reader.BadEnd(0));
        }
        NoteNotationLosses(ready, final, piece.rest, final);
        pending_ = piece.pending;
        TakeUnits(piece.rest);
        end -= piece.rest;
        break;
    }
    if (invalidAt_) {
        // The token cut by the invalid byte is not converted.
        position_.Advance(units_);
    } else if (end > kMostHeld) {
        StreamError error = ErrorAt(0, end);
        error.kind = StreamError::Kind::LongToken;
        if (pending_ != 0) text_ += u'?';
        pending_ = 0;
        return error;
    }
    if (invalidAt_ && pending_ != 0) text_ += u'?';
    return std::nullopt;
}

// Takes units_[0, rest), converted, out of units_: the position moves past
// them, and (with a second decoder) where the next token begins is found.
void StreamConverter::TakeUnits(std::size_t rest) {
    if (rest == 0) return;  // the token at units_[0] goes on
    if (shadow_ && rest < units_.size()) {
        tokenByte_ = ByteOf(rest);
    } else if (shadow_) {
        tokenByte_.reset();
        if (rest >= fedUnit_ && shadowTaken_ == 0) shadowTaken_ = shadow_->Skip(fed_, rest - fedUnit_);
        tokenAfter_ = fedByte_ + shadowTaken_;
    }
    position_.Advance(std::u16string_view(units_).substr(0, rest));
    units_.erase(0, rest);
}

// A bad token at units_[at], up to tokenEnd.
StreamError StreamConverter::ErrorAt(std::size_t at, std::size_t tokenEnd) {
    Position where = position_;
    where.Advance(std::u16string_view(units_).substr(0, at));
    StreamError error{StreamError::Kind::BadToken, ByteOf(at), where.line(), where.column(), {}, false};
    const std::u16string_view token = std::u16string_view(units_).substr(at, tokenEnd - at);
    error.token = Head(token);
    error.tokenCut = token.size() > error.token.size();
    return error;
}

// --strict in a notation other than the plain one: the first loss among the
// codes of units_[0, to), read as the engine reads `ready` (which ends the
// input when `last`) with pending_ held before them. (Code points and UTF-16 units; the bytes of UTF-8 give whole
// characters, whose loss is one the encoding lacks.)
void StreamConverter::NoteNotationLosses(std::u16string_view ready, bool last, std::size_t to, bool final) {
    using Kind = StreamLoss::Kind;
    if (!settings_.strict || loss_) return;
    char16_t held = pending_;
    std::optional<std::pair<std::size_t, std::size_t>> heldHere;
    const auto atHeld = [&](Kind kind) {
        if (heldHere) return LossAt(kind, heldHere->first, heldHere->second);
        StreamLoss loss = heldHigh_ ? *heldHigh_ : LossAt(kind, 0, 0);
        loss.kind = kind;
        return loss;
    };
    const auto lacks = [&](char32_t c) { return !utf8_ && encoder_->Lacks(c); };
    engine::ListReader reader(ready, notation_, last);
    engine::Item item;
    // UTF-8 bytes: the character being joined, its first token, and the bytes it still needs.
    char32_t joined = 0;
    std::size_t joinStart = 0, joinEnd = 0;
    int need = 0;
    while (!loss_ && reader.Next(item) && item.start < to) {
        if (item.kind != engine::Item::Kind::Code) {
            if (held != 0) loss_ = atHeld(Kind::LoneSurrogate);
            held = 0;
            heldHere.reset();
            need = 0;
            if (item.kind == engine::Item::Kind::Bad && !notation_.Mixed()) return;  // the conversion fails here
            continue;
        }
        std::int32_t value = item.value;
        if (notation_.unit == engine::Unit::Utf8) {
            if (value < 0 || value > 0xFF) return;
            const unsigned b = static_cast<unsigned>(value);
            if (need == 0) {
                const unsigned length = b < 0x80 ? 1 : unicode::Utf8LeadOf(b).length;
                if (length == 0) return;
                joined = length == 1 ? b : b & (0xFFu >> (length + 1));
                joinStart = item.start;
                need = static_cast<int>(length) - 1;
            } else {
                joined = joined << 6 | (b & 0x3F);
                --need;
            }
            joinEnd = item.end;
            if (need != 0) continue;
            if (joined == 0)
                loss_ = LossAt(Kind::NoCharacter, joinStart, joinEnd);
            else if (lacks(joined))
                loss_ = LossAt(Kind::Lacking, joinStart, joinEnd);
            continue;
        }
        const engine::CodeUnits units = engine::CodeToChar(value);
        const bool one = units.count == 1;
        if (one && IsLow(units.unit[0]) && held != 0) {
            if (lacks(unicode::Join(held, units.unit[0]))) loss_ = atHeld(Kind::Lacking);
            held = 0;
            heldHere.reset();
        } else if (held != 0) {
            loss_ = atHeld(Kind::LoneSurrogate);
        } else if (units.count == 0) {
            loss_ = LossAt(Kind::NoCharacter, item.start, item.end);
        } else if (one && IsHigh(units.unit[0])) {
            held = units.unit[0];
            heldHere.emplace(item.start, item.end);
        } else if (one && IsLow(units.unit[0])) {
            loss_ = LossAt(Kind::LoneSurrogate, item.start, item.end);
        } else if (lacks(one ? char32_t{units.unit[0]} : unicode::Join(units.unit[0], units.unit[1]))) {
            loss_ = LossAt(Kind::Lacking, item.start, item.end);
        }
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

// The input offset of units_[at], as the input is.
std::uint64_t StreamConverter::ByteOf(std::size_t at) {
    if (utf8_) {
        std::uint64_t bytes = Utf8Bytes(std::u16string_view(units_).substr(at));
        if (at == 0) bytes += removed_;
        return consumed_ - std::min(consumed_, bytes);
    }
    if (!shadow_) {
        // Encoded piece by piece as whole: counted back from the bytes decoded
        // (with the last character too, which an encoder may hold back for a
        // mark that could follow: "Ê" in BIG5-HKSCS).
        std::string encoded, error;
        if (auto encoder = platform::TextEncoder::Open(settings_.encoding, error))
            encoder->Encode(std::u16string_view(units_).substr(at), encoded, true);
        // A letter the decoder holds for a mark that may follow is consumed
        // but not yet among the units.
        std::uint64_t bytes = encoded.size() + decoder_->HeldBytes();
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

}  // namespace cli
