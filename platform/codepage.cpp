// What the code-page layer's decoders and encoders share of it: whether an encoding keeps ASCII
// through iconv, which names mean UTF-8, and the locale's code set.
#include "platform/codepage.h"

#include <langinfo.h>

#include <string>

#include "platform/iconv_handle.h"

namespace platform {

// Whether `encoding` writes and reads ASCII as itself (iconv_handle.h). Its
// code lists, all ASCII, then skip iconv.
bool detail::EncodingKeepsAscii(const std::string& encoding) {
    Iconv decoder(kUnits, encoding.c_str()), encoder(encoding.c_str(), kUnits);
    if (!decoder.ok() || !encoder.ok()) return false;
    for (int b = 0; b < 0x80; ++b) {
        char byte = static_cast<char>(b);
        char16_t unit = 0;
        char* src = &byte;
        std::size_t srcLeft = 1;
        char* dst = reinterpret_cast<char*>(&unit);
        std::size_t dstLeft = sizeof unit;
        if (iconv(decoder.get(), &src, &srcLeft, &dst, &dstLeft) != 0 || dstLeft != 0 || unit != b) return false;
        char16_t in = static_cast<char16_t>(b);
        char out[8];
        src = reinterpret_cast<char*>(&in);
        srcLeft = sizeof in;
        dst = out;
        dstLeft = sizeof out;
        if (iconv(encoder.get(), &src, &srcLeft, &dst, &dstLeft) != 0 || sizeof out - dstLeft != 1 || out[0] != byte)
            return false;
    }
    return true;
}

bool IsUtf8(std::string_view encoding) {
    std::string name;
    for (char c : encoding)
        if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name == "UTF8";
}

std::string LocaleCodeSet() {
    const char* codeset = nl_langinfo(CODESET);
    const std::string name = codeset ? codeset : "";
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") return "UTF-8";
    return name;
}

}  // namespace platform
