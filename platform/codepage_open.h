// How the code-page layer opens a decoder or an encoder: UTF-8 by hand, an encoding of the
// code-page tables by look-up (when asked for), any other through iconv (codepage_decoders.cpp,
// codepage_encoders.cpp). Inside the platform library only.
#pragma once

#include "platform/codepage.h"
#include "platform/codepage_tables.h"

#include <memory>
#include <string>
#include <utility>

namespace platform::detail {

template <class Base, class Utf8, class ByTable, class ThroughIconv>
std::unique_ptr<Base> Open(const std::string& encoding, std::string& error, bool tables) {
    if (IsUtf8(encoding)) return std::make_unique<Utf8>();
    if (encoding.find('/') != std::string::npos) {
        // iconv's //IGNORE and //TRANSLIT change what a conversion reports and
        // how much it takes; this program says itself where input is invalid
        // and writes "?" for what an encoding lacks.
        error =
            "unknown encoding '" + encoding + "': give the name alone, without a suffix such as //IGNORE or //TRANSLIT";
        return nullptr;
    }
    if (tables)
        if (auto page = detail::CodePage::For(encoding)) return std::make_unique<ByTable>(std::move(page));
    auto converter = std::make_unique<ThroughIconv>(encoding);
    if (converter->ok()) return converter;
    error = "unknown encoding '" + encoding + "'";
    return nullptr;
}

}  // namespace platform::detail
