#include "platform/codepage_tables.h"

#include <cerrno>
#include <map>

namespace platform::detail {
namespace {

constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

// What iconv makes of `in` alone, from the initial state.
struct Probe {
    std::size_t consumed;
    std::size_t produced;  // bytes written
    int error;             // 0, EILSEQ, EINVAL, ...
};

Probe Ask(const Iconv& cd, const void* in, std::size_t size, void* out, std::size_t room) {
    char* src = const_cast<char*>(static_cast<const char*>(in));
    std::size_t srcLeft = size;
    char* dst = static_cast<char*>(out);
    std::size_t dstLeft = room;
    const std::size_t rc = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    const Probe probe{size - srcLeft, room - dstLeft, rc == kFailed ? errno : 0};
    // Whatever it holds is dropped: every question starts afresh.
    if (probe.error != 0 || probe.produced == 0) cd.Reset();
    return probe;
}

// A decoding entry for the units a whole sequence gave.
std::uint32_t UnitsEntry(const char16_t* units, std::size_t count) {
    if (count == 0) return CodePage::kHeld;
    if (count == 1) return units[0];
    const std::uint32_t two = units[0] | std::uint32_t{units[1]} << 16;
    // (Two units that would read as a mark, or more, are left to iconv.)
    return count == 2 && units[1] != 0 && two < CodePage::kHeld ? two : CodePage::kHeld;
}

// Characters that some encoders hold back for a mark that may follow
// (BIG5-HKSCS's Ê and ê, JIS X 0213's kana and phonetic letters): an encoder
// that holds one of them is left to iconv.
constexpr char16_t kMayBeHeld[] = {0x00CA, 0x00EA, 0x00E6, 0x0254, 0x028C, 0x0259, 0x025A, 0x02E9,
                                   0x02E5, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x30AB, 0x30AD,
                                   0x30AF, 0x30B1, 0x30B3, 0x30BB, 0x30C4, 0x30C8, 0x31F7};

}  // namespace

CodePage::CodePage(const std::string& encoding)
    : encoding_(encoding), decoder_(kUnits, encoding.c_str()), encoder_(encoding.c_str(), kUnits) {}

std::shared_ptr<CodePage> CodePage::For(const std::string& encoding) {
    static std::map<std::string, std::shared_ptr<CodePage>> known;  // nullptr: does not qualify
    const auto found = known.find(encoding);
    if (found != known.end()) return found->second;
    std::shared_ptr<CodePage> page(new CodePage(encoding));
    if (!page->Qualifies()) page.reset();
    known.emplace(encoding, page);
    return page;
}

bool CodePage::Qualifies() {
    if (!decoder_.ok() || !encoder_.ok() || !EncodingKeepsAscii(encoding_)) return false;
    bool leads = false;
    for (unsigned b = 0; b < 0x80; ++b) bytes_[b] = b;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const char in[2] = {static_cast<char>(b), 'A'};
        char16_t units[8];
        const Probe alone = Ask(decoder_, in, 1, units, sizeof units);
        if (alone.error == EILSEQ && alone.consumed == 0) {
            bytes_[b] = kInvalid;
        } else if (alone.error == EINVAL && alone.consumed == 0) {
            bytes_[b] = kLead;
            leads = true;
        } else if (alone.error == 0 && alone.consumed == 1) {
            // A character of one byte: also so before an ASCII letter.
            const std::size_t count = alone.produced / sizeof(char16_t);
            if (count != 1) return false;  // held alone (CP1255, CP1258, TCVN), or more than one unit
            bytes_[b] = units[0];
            char16_t both[8];
            const Probe before = Ask(decoder_, in, 2, both, sizeof both);
            if (before.error != 0 || before.consumed != 2 || before.produced != alone.produced + sizeof(char16_t) ||
                std::char_traits<char16_t>::compare(both, units, count) != 0 || both[count] != u'A')
                return false;
        } else {
            return false;
        }
    }
    for (const char16_t u : kMayBeHeld) {
        char bytes[16];
        const Probe probe = Ask(encoder_, &u, sizeof u, bytes, sizeof bytes);
        if (probe.error == 0 && probe.produced == 0) return false;
        if (probe.error != 0 && probe.error != EILSEQ) return false;
    }
    leads_ = leads;
    return true;
}

const std::uint32_t* CodePage::PairEntries() {
    if (!leads_) return nullptr;
    if (pairs_.empty()) pairs_.assign(std::size_t{128} * 256, kUnknown);
    return pairs_.data();
}

const std::uint32_t* CodePage::UnitEntries() {
    if (units_.empty()) {
        units_.assign(0x10000, kNotYet);
        // The surrogates are never asked: a surrogate is no character.
        for (std::size_t u = 0xD800; u < 0xE000; ++u) units_[u] = kLacks;
    }
    return units_.data();
}

void CodePage::FillPair(unsigned char lead, unsigned char trail) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char16_t units[8];
    const Probe probe = Ask(decoder_, in, 2, units, sizeof units);
    std::uint32_t& entry = pairs_[(std::size_t{lead} - 0x80) * 256 + trail];
    if (probe.error == 0 && probe.consumed == 2)
        entry = UnitsEntry(units, probe.produced / sizeof(char16_t));
    else if (probe.error == EILSEQ && probe.consumed == 0)
        entry = kInvalid;
    else if (probe.error == EINVAL && probe.consumed == 0)
        entry = kIconv;  // cut off: a longer sequence
    else
        entry = kHeld;  // taken in a way of its own: iconv from here on
}

void CodePage::FillUnit(char16_t u) {
    unsigned char bytes[16];
    const Probe probe = Ask(encoder_, &u, sizeof u, bytes, sizeof bytes);
    std::uint32_t& entry = units_[u];
    if (probe.error == EILSEQ && probe.consumed == 0) {
        entry = kLacks;
    } else if (probe.error == 0 && probe.consumed == sizeof u && probe.produced >= 1 && probe.produced <= 3) {
        entry = static_cast<std::uint32_t>(probe.produced) << 24;
        for (std::size_t j = 0; j < probe.produced; ++j) entry |= std::uint32_t{bytes[j]} << (8 * j);
    } else if (probe.error == 0 && probe.consumed == sizeof u && probe.produced == 4) {
        if (fours_.empty()) fours_.assign(0x10000, 0);
        entry = kFour;
        fours_[u] =
            bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    } else {
        entry = kOdd;
    }
}

const std::string* CodePage::Beyond(char32_t c, bool& odd) {
    auto found = beyond_.find(c);
    if (found == beyond_.end()) {
        const char16_t units[2] = {static_cast<char16_t>(0xD7C0 + (c >> 10)),
                                   static_cast<char16_t>(0xDC00 | (c & 0x3FF))};
        char bytes[16];
        const Probe probe = Ask(encoder_, units, sizeof units, bytes, sizeof bytes);
        Bytes entry{{}, probe.error == EILSEQ && probe.consumed == 0, false};
        if (probe.error == 0 && probe.consumed == sizeof units && probe.produced > 0)
            entry.bytes.assign(bytes, probe.produced);
        else if (!entry.lacks)
            entry.odd = true;
        // A few thousand are kept: a text of every character beyond U+FFFF
        // does not hold them all.
        if (beyond_.size() >= 4096) beyond_.clear();
        found = beyond_.emplace(c, std::move(entry)).first;
    }
    odd = found->second.odd;
    return found->second.lacks || odd ? nullptr : &found->second.bytes;
}

}  // namespace platform::detail
