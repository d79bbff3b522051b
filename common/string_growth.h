// Filling a string in place without a zero fill first, for the writers that
// know an upper bound of what they write: the engine's results and the
// narrow-text layer's conversions.
#pragma once

#include <cstddef>
#include <version>

namespace strings {

// A new string of at most `capacity` units: `fill` writes them from the
// pointer it is given and returns how many it used. The room is not
// zero-filled first where the library allows (basic_string::resize_and_overwrite,
// C++23).
template <class String, class Fill>
String Build(std::size_t capacity, Fill fill) {
    String s;
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(capacity, [&](typename String::value_type* p, std::size_t) { return fill(p); });
#else
    s.resize(capacity);
    s.resize(fill(s.data()));
#endif
    return s;
}

// Appends at most `extra` units to `s`: `fill` writes them from the pointer
// it is given and returns how many it wrote; the string ends after them.
// Every unit the string keeps has been written when the call returns.
template <class String, class Fill>
void Append(String& s, std::size_t extra, Fill fill) {
    const std::size_t old = s.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(old + extra,
                           [&](typename String::value_type* p, std::size_t) { return old + fill(p + old); });
#else
    s.resize(old + extra);
    s.resize(old + fill(s.data() + old));
#endif
}

}  // namespace strings
