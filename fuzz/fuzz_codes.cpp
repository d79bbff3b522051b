// libFuzzer target: arbitrary UTF-16 input to the engine, checking its
// invariants. Built with clang and the sanitizers by the fuzz preset.
#include "engine/codes.h"
#include "engine/notation.h"
#include "engine/reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// What a text gives back after a round trip: lone surrogates become "?" and
// NUL units vanish (code 0 gives no character).
std::u16string Expected(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t code = engine::CharToCode(text, i);
        if (code != 0) out += code;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const engine::Radix radix = data[0] & 1 ? engine::Radix::Hexadecimal : engine::Radix::Decimal;
    const std::size_t sepLength = (data[0] >> 1) & 3;
    ++data;
    --size;
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const std::u16string_view all(units);
    const std::u16string_view sep = all.substr(0, sepLength);
    const std::u16string_view input = all.substr(sep.size());

    // Arbitrary code lists: no crash, and the stop offset lies inside the input.
    const auto decoded = engine::CodesToText(input, sep, radix);
    Require(decoded.stoppedAt == std::u16string_view::npos || decoded.stoppedAt < input.size());
    Require(decoded.text.size() <= input.size());
    (void)engine::ReadCode(input);

    // The same list in two pieces, cut where its first unit says: the same text
    // and the same stop.
    const std::size_t cut = input.empty() ? 0 : input[0] % (input.size() + 1);
    auto first = engine::CodesToTextPiece(input.substr(0, cut), sep, radix, 0, false);
    std::u16string pieces = first.text;
    std::size_t stoppedAt = first.stoppedAt;
    if (stoppedAt == std::u16string_view::npos) {
        Require(first.rest <= cut);
        auto second = engine::CodesToTextPiece(input.substr(first.rest), sep, radix, first.pending, true);
        pieces += second.text;
        if (second.stoppedAt != std::u16string_view::npos) stoppedAt = first.rest + second.stoppedAt;
    }
    Require(pieces == decoded.text);
    Require(stoppedAt == decoded.stoppedAt);

    // Arbitrary text: the code list reads back to the text, with a separator
    // that holds no digit.
    const std::u16string_view safeSep = radix == engine::Radix::Hexadecimal ? u"#" : u"%&";
    const auto back = engine::CodesToText(engine::TextToCodes(input, safeSep, radix), safeSep, radix);
    Require(back.stoppedAt == std::u16string_view::npos);
    Require(back.text == Expected(input));

    // The general reader, which every other notation takes, reads the plain one as its fast path does.
    const engine::CodesPiece general = engine::ReadList(input, engine::PlainNotation(sep, radix), 0, true);
    Require(general.text == decoded.text);
    Require(general.stoppedAt == decoded.stoppedAt);

    // A named format, with lower case and ASCII kept as the first unit says.
    const auto formats = engine::NamedFormats();
    engine::Notation n = formats[(data[-1] >> 3) % formats.size()].notation;
    n.keepAscii = data[-1] & 0x40;
    n.lowercase = data[-1] & 0x80;
    const auto list = engine::CodesToText(input, n);
    Require(list.stoppedAt == std::u16string_view::npos || list.stoppedAt < input.size());
    Require(list.badAt == std::u16string_view::npos || list.badAt < input.size());
    Require(n.Mixed() ? list.stoppedAt == std::u16string_view::npos : list.badAt == list.stoppedAt);
    Require(list.text.size() <= input.size());
    auto head = engine::CodesToTextPiece(input.substr(0, cut), n, 0, false);
    std::u16string read = head.text;
    std::size_t bad = head.badAt;
    if (head.stoppedAt == std::u16string_view::npos) {
        Require(head.rest <= cut);
        auto tail = engine::CodesToTextPiece(input.substr(head.rest), n, head.pending, true);
        read += tail.text;
        if (bad == std::u16string_view::npos && tail.badAt != std::u16string_view::npos) bad = head.rest + tail.badAt;
    }
    Require(read == list.text);
    Require(bad == list.badAt);
    const auto again = engine::CodesToText(engine::TextToCodes(input, n), n);
    Require(again.badAt == std::u16string_view::npos);
    Require(again.text == Expected(input));
    return 0;
}
