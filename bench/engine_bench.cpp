// Engine throughput over a million units of mixed CJK and ASCII text, called
// the way the window calls it: a fresh result string every time.
#include "engine/codes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// This is also the key that Text and Codes compare against: an argument equal to it gets the
// full-size strings, and any other value gets the ones built from 100,000 units. A new size
// therefore needs its own string there, or the item counts, which come from the argument, will not
// fit the work done.
constexpr std::size_t kUnits = 1'000'000;

// Two thirds CJK, one third printable ASCII, with a line break now and then.
std::u16string Corpus(std::size_t units) {
    // The fixed seed and plain remainders give the same text in each run, so timings of different
    // builds compare like with like.
    std::mt19937 rng(12345);
    std::u16string s;
    s.reserve(units);
    while (s.size() < units) {
        // Of the 60 values, 0 gives a line break, 1 to 39 a CJK character and 40 to 59 a character
        // from 0x20 to 0x7E.
        const unsigned r = rng() % 60;
        if (r == 0)
            s += u"\r\n";
        else if (r < 40)
            s += static_cast<char16_t>(0x4E00 + rng() % (0x9FA5 - 0x4E00));
        else
            s += static_cast<char16_t>(0x20 + rng() % 95);
    }
    // A line break adds two units, so a text of 999,999 units can grow to 1,000,001. The cut
    // restores the exact size and may leave a lone "\r" at the end.
    s.resize(units);
    return s;
}

const std::u16string& Text(std::size_t units) {
    static const std::u16string big = Corpus(kUnits);
    static const std::u16string small = big.substr(0, kUnits / 10);
    return units == kUnits ? big : small;
}

const std::u16string& Codes(std::size_t units, engine::Radix radix) {
    // The first call, for whichever radix and size, builds all four strings. Later calls only pick
    // one, and the references stay valid until the program ends.
    static const std::u16string dec[2] = {engine::TextToCodes(Text(kUnits), u"#", engine::Radix::Decimal),
                                          engine::TextToCodes(Text(kUnits / 10), u"#", engine::Radix::Decimal)};
    static const std::u16string hex[2] = {engine::TextToCodes(Text(kUnits), u"#", engine::Radix::Hexadecimal),
                                          engine::TextToCodes(Text(kUnits / 10), u"#", engine::Radix::Hexadecimal)};
    return (radix == engine::Radix::Decimal ? dec : hex)[units == kUnits ? 0 : 1];
}

// The results are checked once before anything is timed.
void Check(engine::Radix radix) {
    const auto& text = Text(kUnits);
    const auto& codes = Codes(kUnits, radix);
    const auto back = engine::CodesToText(codes, u"#", radix);
    // The reader must reach the end and give back the same text. The size test catches what a
    // round trip cannot: two conversions that both returned their input unchanged. Even a space in
    // decimal, "#32", takes three units.
    if (back.stoppedAt != std::u16string_view::npos || back.text != text || codes.size() < text.size() * 3) {
        std::fprintf(stderr, "engine result is wrong for radix %d\n", static_cast<int>(radix));
        std::exit(1);
    }
}

void BM_TextToCodes(benchmark::State& state, engine::Radix radix) {
    const std::size_t units = static_cast<std::size_t>(state.range(0));
    const auto& text = Text(units);
    std::size_t outBytes = 0;
    for (auto _ : state) {
        // The string is created and destroyed inside the loop, so allocating and freeing it are
        // part of the time.
        auto codes = engine::TextToCodes(text, u"#", radix);
        outBytes = codes.size() * sizeof(char16_t);
        benchmark::DoNotOptimize(codes.data());
    }
    // Items are units of text in both directions, and bytes are always those of the codes, written
    // here and read in BM_CodesToText, so the two rates can be compared.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * units));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outBytes));
    state.counters["out_MB"] = static_cast<double>(outBytes) / 1e6;
}

void BM_CodesToText(benchmark::State& state, engine::Radix radix) {
    const std::size_t units = static_cast<std::size_t>(state.range(0));
    const auto& codes = Codes(units, radix);
    for (auto _ : state) {
        auto result = engine::CodesToText(codes, u"#", radix);
        benchmark::DoNotOptimize(result.text.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * units));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * codes.size() * sizeof(char16_t)));
}

// The Java/JavaScript form: "\u" before four hexadecimal digits. Should read
// as fast as "#".
void BM_CodesToTextBackslashU(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; being
    // static, the codes are built only once.
    static const std::u16string codes = engine::TextToCodes(Text(kUnits), u"\\u", engine::Radix::Hexadecimal);
    for (auto _ : state) {
        auto result = engine::CodesToText(codes, u"\\u", engine::Radix::Hexadecimal);
        benchmark::DoNotOptimize(result.text.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kUnits));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * codes.size() * sizeof(char16_t)));
}

// The search's worst case: a megabyte of "#" against a separator of 999 "#"
// and a "%", which every position almost matches. Linear: about the time of
// a megabyte of ordinary codes.
void BM_CodesToTextWorstSeparator(benchmark::State& state) {
    const std::u16string codes(1'000'000, u'#');
    // At nearly every position 999 units match before the "%" fails, so a search that started
    // afresh each time would need about a billion comparisons.
    const std::u16string separator = std::u16string(999, u'#') + u"%";
    for (auto _ : state) {
        auto result = engine::CodesToText(codes, separator, engine::Radix::Decimal);
        benchmark::DoNotOptimize(result.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * codes.size() * sizeof(char16_t)));
}

// Bandwidth baseline: a fresh buffer of the decimal result's size, filled.
void BM_MemsetBaseline(benchmark::State& state) {
    const std::size_t bytes = Codes(kUnits, engine::Radix::Decimal).size() * sizeof(char16_t);
    for (auto _ : state) {
        // A plain new[] leaves the chars uninitialised; std::make_unique would zero them first and
        // the buffer would be written twice.
        std::unique_ptr<char[]> buffer(new char[bytes]);
        std::memset(buffer.get(), '#', bytes);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK_CAPTURE(BM_TextToCodes, Decimal, engine::Radix::Decimal)
    ->Arg(kUnits / 10)
    ->Arg(kUnits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToCodes, Hex, engine::Radix::Hexadecimal)
    ->Arg(kUnits / 10)
    ->Arg(kUnits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CodesToText, Decimal, engine::Radix::Decimal)
    ->Arg(kUnits / 10)
    ->Arg(kUnits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CodesToText, Hex, engine::Radix::Hexadecimal)
    ->Arg(kUnits / 10)
    ->Arg(kUnits)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodesToTextBackslashU)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodesToTextWorstSeparator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetBaseline)->Unit(benchmark::kMillisecond);

// Each named format both ways over the same million units (the hash format is the plain one, on
// its fast paths), beside which the others' general writer and reader are measured.
void BM_FormatToCodes(benchmark::State& state, const char* name) {
    // The name must be one that FormatByName knows, because the result is dereferenced directly.
    const engine::Notation n = *engine::FormatByName(name);
    const auto& text = Text(kUnits);
    for (auto _ : state) benchmark::DoNotOptimize(engine::TextToCodes(text, n));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_FormatToText(benchmark::State& state, const char* name) {
    const engine::Notation n = *engine::FormatByName(name);
    // Not static: all formats share this function, so a static string would keep the first
    // format's codes for the rest.
    const std::u16string codes = engine::TextToCodes(Text(kUnits), n);
    // Check covers only the "#" codes, so each format proves its own round trip here, outside the
    // timing. After SkipWithError the loop below runs no iterations and the benchmark is reported
    // as failed.
    if (engine::CodesToText(codes, n).text != Text(kUnits)) state.SkipWithError("does not read back");
    for (auto _ : state) benchmark::DoNotOptimize(engine::CodesToText(codes, n));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Text(kUnits).size()));
}
// The id becomes part of the benchmark's name and has to be an identifier, hence html_hex beside
// "html-hex". The last line has no semicolon because each use supplies it.
#define MORVANE_FORMAT_BENCH(name, id)                                            \
    BENCHMARK_CAPTURE(BM_FormatToCodes, id, name)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_FormatToText, id, name)->Unit(benchmark::kMillisecond)
MORVANE_FORMAT_BENCH("hash", hash);
MORVANE_FORMAT_BENCH("html", html);
MORVANE_FORMAT_BENCH("html-hex", html_hex);
MORVANE_FORMAT_BENCH("js", js);
MORVANE_FORMAT_BENCH("es6", es6);
MORVANE_FORMAT_BENCH("uplus", uplus);
MORVANE_FORMAT_BENCH("css", css);
MORVANE_FORMAT_BENCH("url", url);

int main(int argc, char** argv) {
    // A main of its own, rather than BENCHMARK_MAIN, lets these checks run first. They also fill
    // the static strings in Text and Codes, so no benchmark has to build them.
    Check(engine::Radix::Decimal);
    Check(engine::Radix::Hexadecimal);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistyped or
    // unknown option and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
