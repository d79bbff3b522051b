// A code page's mapping as iconv has it, kept in tables: for an encoding
// without a state that keeps ASCII, mostly of one- and two-byte characters
// (GBK, BIG5, CP932, EUC-KR, the single-byte pages; GB18030's and EUC-JP's
// longer sequences are read by iconv), decoding and encoding then cost a
// look-up per character instead of iconv's two steps through its internal
// form. Every entry is iconv's answer for that one sequence or unit, asked
// the first time it comes and kept for the process (a text asks only of its
// own characters), so that the tables give exactly what iconv gives, down to
// which of several byte sequences of a character is written. Inside the
// platform library only.
#pragma once

#include "platform/iconv_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::detail {

class CodePage {
public:
    // Decoding: an entry is one unit (below 0x10000), two units (the first in
    // the low half, the second not 0; a pair's only), or one of these.
    static constexpr std::uint32_t kHeld = 0xFFFFFFFB;     // iconv holds it, or takes it in a way of its own
    static constexpr std::uint32_t kIconv = 0xFFFFFFFC;    // longer than two bytes: iconv converts it
    static constexpr std::uint32_t kLead = 0xFFFFFFFD;     // a byte that begins a sequence of two or more
    static constexpr std::uint32_t kInvalid = 0xFFFFFFFE;  // iconv refuses it
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;  // not asked yet

    // Encoding: the bytes of a unit (up to three, the first lowest) with
    // their count in the top byte; or one of these.
    static constexpr std::uint32_t kLacks = 0;            // written as "?"
    static constexpr std::uint32_t kFour = 0xFD000000;    // four bytes, in Four (GB18030, EUC-TW)
    static constexpr std::uint32_t kOdd = 0xFF000000;     // held, or longer: iconv writes it
    static constexpr std::uint32_t kNotYet = 0xFE000000;  // not asked yet

    // The tables of `encoding`, shared by every converter of the process
    // (which converts on one thread); nullptr where the encoding does not
    // qualify: it has a state, does not keep ASCII, holds a byte alone or one
    // of the characters that some encoders hold for a mark that may follow
    // (CP1255, CP1258, TCVN, BIG5-HKSCS, the JIS X 0213 encodings), or iconv
    // does not know it.
    static std::shared_ptr<CodePage> For(const std::string& encoding);

    std::uint32_t Byte(unsigned char b) const { return bytes_[b]; }
    const std::uint32_t* ByteEntries() const { return bytes_; }
    bool HasLeads() const { return leads_; }
    std::uint32_t Pair(unsigned char lead, unsigned char trail) {
        const std::size_t at = (std::size_t{lead} - 0x80) * 256 + trail;
        if (pairs_.empty()) PairEntries();
        if (pairs_[at] == kUnknown) FillPair(lead, trail);
        return pairs_[at];
    }
    std::uint32_t Unit(char16_t u) {
        if (units_.empty()) UnitEntries();
        if (units_[u] == kNotYet) FillUnit(u);
        return units_[u];
    }
    // The pairs' entries as they stand, (lead << 8 | trail) - 0x8000, for a
    // loop that asks Pair where one is kUnknown (those of a byte that leads
    // nothing stay so); nullptr without lead bytes.
    const std::uint32_t* PairEntries();
    // The units' entries as they stand, for a loop that asks Unit where one
    // is kNotYet.
    const std::uint32_t* UnitEntries();
    // The four bytes of a unit whose entry is kFour, the first lowest.
    std::uint32_t Four(char16_t u) const { return fours_[u]; }
    // The bytes of a character beyond U+FFFF (asked of iconv once each):
    // nullptr where the encoding lacks it; `odd` where iconv holds it.
    const std::string* Beyond(char32_t c, bool& odd);

    const std::string& encoding() const { return encoding_; }

private:
    explicit CodePage(const std::string& encoding);
    bool Qualifies();
    void FillPair(unsigned char lead, unsigned char trail);
    void FillUnit(char16_t u);

    std::string encoding_;
    Iconv decoder_, encoder_;
    std::uint32_t bytes_[256] = {};
    bool leads_ = false;  // some byte leads a longer sequence
    // Each made when first needed (a run that only decodes never touches
    // the units' table, nor one that only encodes the pairs').
    std::vector<std::uint32_t> pairs_;  // (lead - 0x80) * 256 + trail
    std::vector<std::uint32_t> units_;
    std::vector<std::uint32_t> fours_;  // filled where a unit takes four bytes
    struct Bytes {
        std::string bytes;
        bool lacks;
        bool odd;
    };
    std::unordered_map<char32_t, Bytes> beyond_;
};

}  // namespace platform::detail
