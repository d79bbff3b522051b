// Growing a string without filling the new room first, for the writers that
// fill it themselves and then cut the string to what they used: the engine's
// results and the narrow-text layer's conversions.
#pragma once

#include <cstddef>
#include <version>

namespace strings {

// Grows `s` by `extra` units and returns where they start. The new units are
// left unset where the library allows (basic_string::resize_and_overwrite,
// C++23); the caller writes them and then resizes the string down to what it
// used.
template <class String>
typename String::value_type* Grow(String& s, std::size_t extra) {
    const std::size_t old = s.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(old + extra, [](auto*, std::size_t n) { return n; });
#else
    s.resize(old + extra);
#endif
    return s.data() + old;
}

// A new string of at most `capacity` units: `fill` writes them from the
// pointer it is given and returns how many it used. The room is not
// zero-filled first where the library allows.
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

}  // namespace strings
