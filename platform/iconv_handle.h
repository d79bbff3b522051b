// iconv as the code-page layer uses it (codepage.cpp, codepage_decoders.cpp,
// codepage_encoders.cpp, codepage_tables.cpp): a converter that closes itself,
// the byte order of char16_t for iconv, and whether an encoding keeps ASCII.
// Inside the platform library only.
#pragma once

#include <iconv.h>

#include <string>

namespace platform::detail {

// The byte order of char16_t in memory, for iconv.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr const char* kUnits = "UTF-16LE";
#else
inline constexpr const char* kUnits = "UTF-16BE";
#endif

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }
    // Back to the initial state, anything held dropped.
    void Reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

// Whether `encoding` writes and reads ASCII as itself, byte by byte, without
// a state: each byte below 0x80 alone decodes to its unit and each such unit
// encodes to its byte (GBK, BIG5, EUC-JP, the ISO-8859 pages; not UTF-16,
// UTF-7 or ISO-2022-JP, whose escape byte alone is cut off).
bool EncodingKeepsAscii(const std::string& encoding);

}  // namespace platform::detail
