// The line breaker on one paragraph of 10k to 1M units: a whole wrap and a rewrap after one key in
// the middle, for English words (kind 0), a code list with no break opportunity (1), Chinese
// prose (2) and the code list of kind 1 wrapped between codes, as the code area wraps it (3). Linear time shows as a flat time per unit (the "per unit" counter) from 10k to 1M.
// Runs offscreen: QT_QPA_PLATFORM=offscreen build/bench/line_breaker_bench
#include "bench/measure.h"
#include "editor/line_breaker.h"

#include <QGuiApplication>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <random>

namespace {

QString EnglishWords(qsizetype units) {
    static const char* const words[] = {"the",    "quick", "brown", "fox",     "jumps", "over",  "lazy",     "dog",
                                        "pack",   "my",    "box",   "with",    "five",  "dozen", "liquor",   "jugs",
                                        "sphinx", "of",    "black", "quartz,", "judge", "vow.",  "vexingly", "daft"};
    std::mt19937 rng(7);
    QString text;
    text.reserve(units + 16);
    while (text.size() < units) {
        text += QLatin1String(words[rng() % std::size(words)]);
        text += QLatin1Char(' ');
    }
    text.truncate(units);
    return text;
}

// Words of random letters, nearly all distinct: each is shaped once, and the cache of widths
// starts afresh several times over 1M units.
QString RandomWords(qsizetype units) {
    std::mt19937 rng(99);
    QString text;
    text.reserve(units + 16);
    while (text.size() < units) {
        const unsigned length = 2 + rng() % 9;
        for (unsigned i = 0; i < length; ++i) text += QLatin1Char(char('a' + rng() % 26));
        text += QLatin1Char(' ');
    }
    text.truncate(units);
    return text;
}

// Chinese prose: random ideographs with a comma or a full stop now and then and a few digits, as a
// pasted article: every ideograph is a word of one unit, and lines end next to punctuation.
QString ChineseProse(qsizetype units) {
    std::mt19937 rng(2024);
    QString text;
    text.reserve(units + 8);
    while (text.size() < units) {
        const unsigned r = rng() % 32;
        if (r == 0)
            text += QChar(u'，');
        else if (r == 1)
            text += QChar(u'。');
        else if (r == 2)
            text += QString::number(rng() % 2000);
        else
            text += QChar(char16_t(0x4E00 + rng() % (0x9FA5 - 0x4E00)));
    }
    text.truncate(units);
    return text;
}

QString Text(int kind, qsizetype units) {
    return kind == 0                ? EnglishWords(units)
           : kind == 1 || kind == 3 ? bench::CodeList(units, false)
                                    : ChineseProse(units);
}

void Setup(LineBreaker& breaker, int kind = 0) {
    if (kind == 3) breaker.setCodeList(LineBreaker::CodeList{QStringLiteral("#"), QString()});
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    breaker.setFont(font);
    breaker.setWidth(600 * 64);
    breaker.setTabStop(LineBreaker::defaultTabStop(font));
}

void Wrap(benchmark::State& state) {
    const QString text = Text(int(state.range(0)), state.range(1));
    LineBreaker breaker;
    Setup(breaker, int(state.range(0)));
    breaker.wrap(text);  // widths measured once, as an editor keeps them
    for (auto _ : state) {
        breaker.wrap(text);
        benchmark::DoNotOptimize(breaker.starts().back());
    }
    state.counters["lines"] = double(breaker.starts().size());
    state.counters["per unit"] = benchmark::Counter(
        double(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// For comparison: QTextLayout laying out the same paragraph with WrapAtWordBoundaryOrAnywhere, as
// a stock editor does on each change (only up to 100k units: on the code list it is quadratic).
void TextLayout(benchmark::State& state) {
    const QString text = Text(int(state.range(0)), state.range(1));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    font.setKerning(false);
    qsizetype lines = 0;
    for (auto _ : state) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(600);
            ++lines;
        }
        layout.endLayout();
    }
    state.counters["lines"] = double(lines);
    state.counters["per unit"] = benchmark::Counter(
        double(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A first wrap, every word measured anew.
void WrapCold(benchmark::State& state) {
    const QString text = RandomWords(state.range(0));
    for (auto _ : state) {
        LineBreaker breaker;
        Setup(breaker);
        breaker.wrap(text);
        benchmark::DoNotOptimize(breaker.starts().back());
    }
    state.counters["per unit"] = benchmark::Counter(
        double(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One unit typed in the middle and taken out again: two rewraps. The text is edited in place (one
// unit typed over another) so that moving a megabyte of text does not hide the breaker's cost; the
// starts after the edit shift all the same when an edit changes the size.
void Key(benchmark::State& state) {
    QString text = Text(int(state.range(0)), state.range(1));
    LineBreaker breaker;
    Setup(breaker, int(state.range(0)));
    breaker.wrap(text);
    const qsizetype at = text.size() / 2;
    const QChar was = text.at(at);
    for (auto _ : state) {
        text[at] = QLatin1Char('7');
        breaker.rewrap(text, at, 1, 1);
        text[at] = was;
        breaker.rewrap(text, at, 1, 1);
        benchmark::DoNotOptimize(breaker.starts().back());
    }
}

// The same with one unit inserted and removed again, the text's own move included.
void KeyInsert(benchmark::State& state) {
    QString text = Text(int(state.range(0)), state.range(1));
    LineBreaker breaker;
    Setup(breaker, int(state.range(0)));
    breaker.wrap(text);
    const qsizetype at = text.size() / 2;
    for (auto _ : state) {
        text.insert(at, QLatin1Char('7'));
        breaker.rewrap(text, at, 0, 1);
        text.remove(at, 1);
        breaker.rewrap(text, at, 1, 0);
        benchmark::DoNotOptimize(breaker.starts().back());
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int kind : {0, 1, 2, 3})
        for (qsizetype units : {10'000, 100'000, 1'000'000}) b->Args({kind, units});
    b->ArgNames({"kind", "units"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Wrap)->Apply(Sizes);
BENCHMARK(TextLayout)
    ->Args({0, 10'000})
    ->Args({0, 100'000})
    ->Args({1, 10'000})
    ->Args({1, 30'000})
    ->Args({1, 100'000})
    ->ArgNames({"kind", "units"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WrapCold)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Key)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeyInsert)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
