// libFuzzer target: morvane-cli's stream converter. Arbitrary input, in one
// of a few encodings (some whose converters hold characters back), cut into arbitrary reads, must give what one whole read
// gives: the same bytes out, and the same error kind, byte, line, column and
// quoted token. UTF-8 (and GB18030 through the code-page tables) goes both
// through the fused path and the general one, which must agree too, in the plain notation and the named formats, with
// and without kept ASCII, short and repeated past a kilobyte (where the vector
// readers take groups of tokens); the others through the code-page tables and
// through iconv itself. Built with clang and the sanitizers by the fuzz preset.
#include "cli/stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

struct Outcome {
    std::string bytes;
    std::optional<cli::StreamError> error;
    std::optional<cli::StreamLoss> loss;
};

bool Same(const Outcome& a, const Outcome& b) {
    if (a.bytes != b.bytes || a.error.has_value() != b.error.has_value()) return false;
    if (!a.error) {
        // Everything converted: the first loss is the same too.
        if (a.loss.has_value() != b.loss.has_value()) return false;
        if (!a.loss) return true;
        const cli::StreamLoss& x = *a.loss;
        const cli::StreamLoss& y = *b.loss;
        return x.kind == y.kind && x.byte == y.byte && x.line == y.line && x.column == y.column && x.token == y.token &&
               x.tokenCut == y.tokenCut && x.partner == y.partner && x.partnerCut == y.partnerCut &&
               x.character == y.character;
    }
    const cli::StreamError& x = *a.error;
    const cli::StreamError& y = *b.error;
    return x.kind == y.kind && x.byte == y.byte && x.line == y.line && x.column == y.column && x.token == y.token &&
           x.tokenCut == y.tokenCut;
}

Outcome Run(const cli::StreamSettings& settings, std::string_view input, const std::vector<std::size_t>& sizes) {
    std::string error;
    auto converter = cli::StreamConverter::Open(settings, error);
    Require(converter != nullptr);
    Outcome o;
    std::size_t from = 0;
    for (std::size_t k = 0; !o.error; ++k) {
        const std::size_t size = k < sizes.size() ? sizes[k] : input.size() - from;
        const std::size_t take = std::min(size, input.size() - from);
        const bool last = from + take == input.size() && k >= sizes.size();
        o.error = converter->Feed(input.substr(from, take), last, o.bytes);
        from += take;
        if (last) break;
    }
    o.loss = converter->FirstLoss();
    return o;
}

// Reads the fuzzer's bytes front to back.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    std::string_view Rest() const { return {reinterpret_cast<const char*>(data_) + at_, size_ - at_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // With converters that hold a character back for a mark that may follow
    // (CP1255 and CP1258 reading, BIG5-HKSCS and EUC-JISX0213 writing).
    static const char* const kEncodings[] = {"UTF-8",  "UTF-16",     "GB18030",      "ISO-2022-JP",
                                             "CP1255", "BIG5-HKSCS", "EUC-JISX0213", "CP1258"};
    static const char16_t* const kSeparators[] = {u"#", u"\\u", u"<>", u"##",   u"#1#",
                                                  u"",  u"码",  u"\n", u"\r\n", u", "};
    Bytes in(data, size);
    const std::uint8_t how = in.Next();
    cli::StreamSettings settings;
    settings.direction = how & 1 ? cli::Direction::ToText : cli::Direction::ToCodes;
    settings.radix = how & 2 ? engine::Radix::Hexadecimal : engine::Radix::Decimal;
    settings.exact = (how & 4) != 0;
    const std::uint8_t separator = in.Next();
    settings.encoding = kEncodings[((how >> 3) & 3) | ((separator & 0x80) >> 5)];
    settings.separator = kSeparators[separator % std::size(kSeparators)];
    // The notation: the plain one with that separator, or a named format,
    // with lower case, the separator kept as the prefix, kept ASCII.
    const std::uint8_t notation = in.Next();
    if ((notation & 0x80) != 0) {
        const auto formats = engine::NamedFormats();
        const engine::Notation& n = formats[(notation & 0x0F) % formats.size()].notation;
        if ((notation & 0x10) == 0) settings.separator = n.prefix;
        settings.suffix = n.suffix;
        settings.between = n.between;
        settings.radix = n.radix;
        settings.unit = n.unit;
        settings.digits = n.digits;
        settings.lowercase = (notation & 0x20) != 0;
        settings.keepAscii = (notation & 0x40) != 0 && !settings.separator.empty();
    }
    // The reads: up to eight sizes of 1 to 64 bytes, then the rest in one;
    // and whether the input is repeated to more than a kilobyte, which the
    // vector readers need before they take whole groups and batches.
    const std::uint8_t reads = in.Next();
    const bool repeated = (reads & 0x80) != 0;
    std::vector<std::size_t> sizes((reads & 0x7F) % 9);
    for (auto& s : sizes) s = 1 + in.Next() % 64;
    settings.strict = (how & 0x80) != 0;
    // The input: as the fuzzer gave it, its bytes taken as UTF-16 and
    // encoded, so that most of it is valid in the encoding, or (to text)
    // read as a list of surrogate pairs and other codes.
    std::string input(in.Rest());
    if ((how & 0x40) != 0 && settings.direction == cli::Direction::ToText) {
        // Each byte picks a code: mostly halves of pairs, in order or not.
        std::u16string codes;
        const std::u16string sep(settings.separator);
        for (std::size_t k = 0; k < input.size(); ++k) {
            const auto b = static_cast<std::uint8_t>(input[k]);
            const std::uint32_t value = b < 96    ? 0xD800 + b * 9 + (b & 1) * 0x400  // high, or low on odd bytes
                                        : b < 192 ? 0xD83D + (b & 1) * 0x5C3          // 0xD83D or 0xDE00
                                        : b < 250 ? 0x20 + b
                                                  : b - 250;  // 0 to 5
            char digits[16];
            std::snprintf(digits, sizeof digits, settings.radix == engine::Radix::Hexadecimal ? "%04X" : "%u", value);
            if (!codes.empty()) codes += settings.between;
            codes += sep;
            for (const char* d = digits; *d; ++d) codes += static_cast<char16_t>(*d);
            codes += settings.suffix;
            if (b % 13 == 0) codes += sep;  // an empty token
        }
        std::string error;
        input.clear();
        platform::TextEncoder::Open(settings.encoding, error)->Encode(codes, input, true);
    } else if ((how & 0x20) != 0) {
        std::u16string units(input.size() / 2, u'\0');
        std::memcpy(units.data(), input.data(), units.size() * 2);
        std::string error;
        input.clear();
        platform::TextEncoder::Open(settings.encoding, error)->Encode(units, input, true);
    }

    if (repeated && !input.empty()) {
        const std::string once = input;
        while (input.size() < 1200) input += once;
    }

    const Outcome whole = Run(settings, input, {});
    Require(Same(Run(settings, input, sizes), whole));
    // The fused paths (UTF-8's, the code-page tables' readers and writers
    // of codes) give what the general one gives.
    cli::StreamSettings general = settings;
    general.fused = false;
    Require(Same(Run(general, input, {}), whole));
    Require(Same(Run(general, input, sizes), whole));
    // An encoding of the code-page tables gives what iconv itself gives.
    cli::StreamSettings throughIconv = settings;
    throughIconv.tables = false;
    if (!platform::IsUtf8(settings.encoding)) Require(Same(Run(throughIconv, input, sizes), whole));
    // An error lies inside the input.
    Require(!whole.error || whole.error->byte <= input.size());

    // Several files: each converts as if alone, whichever converter came
    // before it (a pair held at the first one's end does not carry over).
    if (input.size() >= 2) {
        const std::size_t cut = in.Next() % input.size();
        const std::string_view first = std::string_view(input).substr(0, cut),
                               second = std::string_view(input).substr(cut);
        std::string joined = Run(settings, first, sizes).bytes;
        joined += Run(settings, second, {}).bytes;
        Require(joined == Run(settings, first, {}).bytes + Run(settings, second, sizes).bytes);
    }
    return 0;
}
