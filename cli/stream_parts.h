// What the stream converter's two paths share (stream.cpp, through_units.cpp,
// utf8_to_codes.cpp, utf8_to_text.cpp): the input's final line break and a token's head for a
// message. Inside the converter only.
#pragma once

#include "cli/stream.h"
#include "common/unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli::stream_parts {

constexpr auto npos = std::u16string_view::npos;

using unicode::IsHigh;
using unicode::IsLow;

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
inline std::u16string Head(std::u16string_view token) {
    std::size_t n = std::min(token.size(), StreamConverter::kQuotedUnits);
    if (n < token.size() && n > 0 && IsHigh(token[n - 1])) --n;
    return std::u16string(token.substr(0, n));
}

}  // namespace cli::stream_parts
