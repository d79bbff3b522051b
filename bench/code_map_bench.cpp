// Look-ups in the map between codes and characters, as the window makes them
// on every caret move: a million characters, their codes with "#" in decimal,
// the map walked once already (checkpoints in place), then look-ups at random
// places. Also the first look-up after an edit near the end, and the first
// look-up ever, which walks the whole list. And the written-codes map's first
// look-up at the end of a million characters, which sums the lengths of all
// their codes (as after an edit at the text's start).
#include "engine/code_map.h"
#include "engine/written_map.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr std::size_t kCharacters = 1'000'000;

// CJK characters in lines of 40, line breaks as `lineBreak`.
std::u16string Text(std::u16string_view lineBreak) {
    std::mt19937 rng(99);
    std::u16string text;
    for (std::size_t i = 0; i < kCharacters; ++i) {
        if (i % 40 == 39)
            text += lineBreak;
        else
            text += static_cast<char16_t>(0x4E00 + rng() % 20000);
    }
    return text;
}

const std::u16string& Codes() {
    static const std::u16string codes = engine::TextToCodes(Text(u"\r\n"), u"#", engine::Radix::Decimal);
    return codes;
}

void BM_CaretInText(benchmark::State& state) {
    const std::u16string& codes = Codes();
    engine::CodeMap map(u"#", engine::Radix::Decimal);
    map.TextOf(codes, {codes.size(), codes.size()});
    std::mt19937 rng(1);
    for (auto _ : state) {
        const std::size_t at = rng() % kCharacters;
        benchmark::DoNotOptimize(map.CodesOf(codes, {at, at + 1}));
    }
}

void BM_CaretInCodes(benchmark::State& state) {
    const std::u16string& codes = Codes();
    engine::CodeMap map(u"#", engine::Radix::Decimal);
    map.TextOf(codes, {codes.size(), codes.size()});
    std::mt19937 rng(2);
    for (auto _ : state) {
        const std::size_t at = rng() % codes.size();
        benchmark::DoNotOptimize(map.TextOf(codes, {at, at}));
    }
}

void BM_AfterEditNearTheEnd(benchmark::State& state) {
    const std::u16string& codes = Codes();
    engine::CodeMap map(u"#", engine::Radix::Decimal);
    map.TextOf(codes, {codes.size(), codes.size()});
    for (auto _ : state) {
        map.Invalidate(codes.size() - 10);
        benchmark::DoNotOptimize(map.CodesOf(codes, {kCharacters - 2, kCharacters - 1}));
    }
}

void BM_FirstLookUpAtTheEnd(benchmark::State& state) {
    const std::u16string& codes = Codes();
    for (auto _ : state) {
        engine::CodeMap map(u"#", engine::Radix::Decimal);
        benchmark::DoNotOptimize(map.TextOf(codes, {codes.size(), codes.size()}));
    }
}

void BM_WrittenFirstLookUpAtTheEnd(benchmark::State& state) {
    static const std::u16string text = Text(u"\n");
    for (auto _ : state) {
        engine::WrittenMap map(1, engine::Radix::Decimal, u'\n');
        benchmark::DoNotOptimize(map.CodeStart(text, text.size()));
    }
}

}  // namespace

BENCHMARK(BM_CaretInText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaretInCodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfterEditNearTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstLookUpAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrittenFirstLookUpAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
