// The units that codes give, as the engine's readers collect them: a
// high-surrogate code joined with the low-surrogate code right after it, a
// surrogate left alone written as "?". Internal to the engine.
#pragma once

#include "engine/codes.h"
#include "common/unicode.h"

#include <cstddef>
#include <cstdint>

namespace engine {

// Collects the decoded units, joining a high-surrogate code with the
// low-surrogate code right after it; a surrogate left alone becomes "?". A
// high surrogate still waiting at the end of one piece of a code list may be
// handed in for the next piece.
class Decoder {
    static constexpr char16_t kQuestionMark = u'?';
    static bool IsHigh(char32_t u) { return unicode::IsHigh(u); }
    static bool IsLow(char32_t u) { return unicode::IsLow(u); }

public:
    Decoder(char16_t* out, char16_t pending) : out_(out), w_(out), pending_(pending) {}

    void Put(std::int32_t code) {
        if (pending_ == 0 && code > 0 && code < 0xD800) [[likely]] {
            *w_++ = static_cast<char16_t>(code);
            return;
        }
        if (IsLow(static_cast<char32_t>(code)) && pending_ != 0) {
            *w_++ = pending_;
            *w_++ = static_cast<char16_t>(code);
            pending_ = 0;
            return;
        }
        Flush();
        const CodeUnits units = CodeToChar(code);
        if (units.count == 1 && IsHigh(units.unit[0])) {
            pending_ = units.unit[0];
        } else if (units.count == 1 && IsLow(units.unit[0])) {
            *w_++ = kQuestionMark;
        } else {
            for (std::uint8_t k = 0; k < units.count; ++k) *w_++ = units.unit[k];
        }
    }

    // A unit of text kept as it is.
    void PutUnit(char16_t unit) { *w_++ = unit; }

    void Flush() {
        if (pending_ != 0) *w_++ = kQuestionMark;
        pending_ = 0;
    }

    char16_t pending() const { return pending_; }
    std::size_t written() const { return static_cast<std::size_t>(w_ - out_); }

private:
    char16_t* out_;
    char16_t* w_;
    char16_t pending_;
};

}  // namespace engine
