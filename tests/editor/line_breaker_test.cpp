// The line breaker: its line starts against QTextLayout's with WrapAtWordBoundaryOrAnywhere, and a
// rewrap after an edit against a wrap of the whole text.
#include "editor/line_breaker.h"
#include "tests/editor/reference_wrap.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Starts = std::vector<qsizetype>;

QFont TestFont(const QString& family = QStringLiteral("DejaVu Sans"), int pixels = 15) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

QString Repeat(const QString& piece, int times) {
    QString s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

struct Sample {
    const char* name;
    QString text;
    qint64 width = 0;  // a width of its own to try besides kWidths, in 1/64 px
};

std::vector<Sample> Samples() {
    return {
        {"english",
         QStringLiteral("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor "
                        "jugs! Sphinx of black quartz, judge my vow; vexingly quick daft zebras jump. "
                        "An official affidavit, state-of-the-art (really) \"quoted\" 3.14159 and 1,000,000.")},
        {"chinese",
         QStringLiteral("你好，世界。「我們」說：這是一個測試，看看標點符號如何換行。中文沒有空格，每個字之間都可"
                        "以換行，但是「」和，。不能在行首或行尾。Morvane把文字變成代碼！")},
        // Runs of ideographs alone up to a paragraph's end, which the breaker measures from a table.
        {"ideograph paragraphs",
         QStringLiteral(
             "中文沒有空格每個字之間都可以換行\n一二三四五六七八九十百千萬億兆京垓\n字\n\nabc把文字變成代碼\n"
             "換行換行換行換行換行換行換行換行換行換行換行換行")},
        {"arabic", QStringLiteral("مرحبا بالعالم، هذه جملة عربية طويلة لاختبار التفاف الأسطر في المحرر. كيف حالك "
                                  "اليوم؟ الاستقلالية والمستشفيات")},
        {"hebrew", QStringLiteral("שלום עולם, זהו משפט עברי ארוך לבדיקת גלישת שורות בעורך. מה שלומך היום? "
                                  "בְּרֵאשִׁית בָּרָא אֱלֹהִים")},
        {"devanagari", QStringLiteral("नमस्ते दुनिया, यह पंक्ति तोड़ने की जाँच के लिए एक लंबा हिन्दी वाक्य है। "
                                      "क्षत्रिय श्रीमान द्वित्व स्त्री")},
        {"emoji",
         QStringLiteral(
             "Family 👨‍👩‍👧‍👦 and flags 🇫🇷🇩🇪🇯🇵🇧🇷 thumbs 👍🏽👍🏿 "
             "rainbow "
             "🏳️‍🌈 "
             "faces "
             "😀😁😂🤣😃😄😅😆 keycap 1️⃣ end")},
        {"combining", QStringLiteral("e\u0301te\u0301 cafe\u0301 Z\u0361\u0335a\u0334l\u0337g\u0322o\u0321 "
                                     "n\u0303o\u0308 a\u0323\u0302b\u0331c\u0327 ") +
                          Repeat(QStringLiteral("a\u0301\u0316"), 120)},
        {"unbreakable", Repeat(QStringLiteral("#20320#22909"), 60) + QStringLiteral(" tail ") +
                            Repeat(QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo"), 12)},
        {"url", QStringLiteral("see https://example.org/a/very/long/path/with-many-parts/and?query=string&"
                               "more=values#fragment for details")},
        {"tabs", QStringLiteral("a\tb\tccc\tdddd eeee\t\tf\t\n\tindented\tcolumns\there\nword\t\nx \t y\t")},
        {"spaces", QStringLiteral("word     another          third   \n   lead    spaces\n         \n"
                                  "end of line                                                   ")},
        {"bidi", QStringLiteral("Hello שלום world مرحبا 123 and עוד more text כאן ثم English again.")},
        {"paragraphs", QStringLiteral("abc\n\n  def ghi\nlast line of a few words\n")},
        // Digits, punctuation and emoji take the script of the text before them, and with it
        // another font: here Devanagari's.
        {"common_after_devanagari",
         QStringLiteral(
             "(paren) affix 」नमस्ते 👨‍👩‍👧👍🏽🇫🇷👍🏽/ \"quote\" 👍🏽 … "
             "עולם"),
         158 * 64 + 6},
        // Words across scripts and directions: Latin, digits, Devanagari, Arabic with no break
        // opportunity between them.
        {"script_change_in_word", QStringLiteral("quick3.14क्षत्रिय #20320नमस्ते wnمرحبا مرحباhttps://ex.org "
                                                 "بالعالمquick")},
        // Spaces before a tab belong to the line even at its start.
        {"space_before_tab", QStringLiteral("x\t \t ،שלום a\t \t\tb  \t  c")},
        // Where glyph clusters and break opportunities disagree: marks after spaces hang with
        // them, soft hyphens show only at a line's end, a mark that starts a paragraph or follows
        // a tab, Khmer after a space, emoji modifiers after a space and after an emoji.
        {"clusters", QStringLiteral("aaaa \u0308bbbbbbbbbbbb cc \u0301\u0302dd ab\u00ADby ab\u00ADby ab\u00ADby "
                                    "ab\u00ADby\n\u20DDenclosed at the start of a paragraph\n\t\u0308x\t\u0301\u05D0 "
                                    "\u17D6 \u17D6\u17D6 a \U0001F3FB \U0001F44D\U0001F3FD\u231A\U0001F3FB end")},
        // The last word of the text, its overhang counted where no space follows it.
        {"overhang_at_end",
         QStringLiteral(
             "क्षत्रिय क्षत्रिय\nfff ff\n(paren)👍🏽 क्षत्रिय "),
         32 * 64 + 16},
    };
}

// Widths in 1/64 px: narrower than a cluster, a few clusters, a few words, a long line; some not
// whole pixels.
const qint64 kWidths[] = {64, 30 * 64, 57 * 64 + 16, 100 * 64, 173 * 64 + 40, 400 * 64};

// Whether line starts begin at 0 and rise strictly, none past the text's end.
bool StartsRise(const Starts& starts, qsizetype size) {
    if (starts.empty() || starts.front() != 0) return false;
    for (std::size_t i = 1; i < starts.size(); ++i)
        if (starts[i - 1] >= starts[i] || starts[i] > size) return false;
    return true;
}

// `length` or a few more units drawn from `alphabet`, never a pair or a mark cut off: a high
// surrogate comes with its low one, and a character with the mark after it in the alphabet.
QString Piece(std::mt19937& rng, const QString& alphabet, int length) {
    QString s;
    while (s.size() < length) {
        const auto at = qsizetype(rng() % unsigned(alphabet.size()));
        if (alphabet.at(at).isLowSurrogate() || alphabet.at(at).isMark()) continue;
        s += alphabet.at(at).isHighSurrogate() ? alphabet.mid(at, 2) : alphabet.mid(at, 1);
        if (at + 1 < alphabet.size() && alphabet.at(at + 1).isMark()) s += alphabet.at(at + 1);
    }
    return s;
}

// A breaker for `font` at `width` (1/64 px), with the font's own tab stops.
void Configure(LineBreaker& breaker, const QFont& font, qint64 width) {
    breaker.setFont(font);
    breaker.setWidth(width);
    breaker.setTabStop(LineBreaker::defaultTabStop(font));
}

}  // namespace

class LineBreakerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void matchesTextLayout_data();
    void matchesTextLayout();
    void rewrapMatchesWrap_data();
    void rewrapMatchesWrap();
    void boundedRewrapFinishesAsWrap_data();
    void boundedRewrapFinishesAsWrap();
    void lazyLinesFinishAsWrap_data();
    void lazyLinesFinishAsWrap();
    void farLinesExactFromNearThem_data();
    void farLinesExactFromNearThem();
    void newRuleMadeExactLater_data();
    void newRuleMadeExactLater();
    void longRunWrapsAnywhere();
    void codeListBreaksBeforeCodes_data();
    void codeListBreaksBeforeCodes();
    void tabStopOfTheFontByDefault();
};

void LineBreakerTest::initTestCase() {
    // The samples need these fonts (scripts/deps installs them); without them the comparison still
    // holds but says little.
    const QStringList families = QFontDatabase::families();
    for (const char* family :
         {"DejaVu Sans", "KacstOne", "Lohit Devanagari", "Noto Color Emoji", "WenQuanYi Micro Hei"})
        if (!families.contains(QLatin1String(family))) qWarning("font missing: %s", family);
}

void LineBreakerTest::matchesTextLayout_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<QFont>("font");
    // A Latin font with Arabic and Hebrew of its own, and a CJK font that has none of them, so
    // that other scripts come from fallback fonts.
    const QFont fonts[] = {TestFont(), TestFont(QStringLiteral("WenQuanYi Micro Hei"), 16)};
    for (const QFont& font : fonts) {
        for (const Sample& sample : Samples()) {
            std::vector<qint64> widths(std::begin(kWidths), std::end(kWidths));
            if (sample.width) widths.push_back(sample.width);
            for (const qint64 width : widths)
                QTest::addRow("%s@%.2f/%s", sample.name, double(width) / 64, qPrintable(font.family()))
                    << sample.text << width << font;
        }
        // Words of emoji that show as emoji by default, among words of other scripts and right
        // after them: each emoji is measured once alone (after Latin, Han, Hebrew and Arabic) or
        // after a character of the script before it (Devanagari, after which another font draws
        // some), and a word of them must still measure as QTextLayout shapes it in the paragraph.
        std::mt19937 rng{77};
        QString emojiWords;
        const QString others[] = {QStringLiteral("שלום"), QStringLiteral("مرحبا"), QStringLiteral("नमस्ते"),
                                  QStringLiteral("quick"), QStringLiteral("你好")};
        while (emojiWords.size() < 1500) {
            const int count = 1 + int(rng() % 6);
            for (int i = 0; i < count;) {
                const char32_t c = 0x1F300 + rng() % (0x1FAFF - 0x1F300 + 1);
                if (!u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION) || (c >= 0x1F3FB && c <= 0x1F3FF))
                    continue;
                emojiWords += QString::fromUcs4(&c, 1);
                ++i;
            }
            emojiWords += rng() % 4 ? QStringLiteral(" ") : QString();
            emojiWords += others[rng() % std::size(others)];
            emojiWords += QStringLiteral(" ");
        }
        for (const qint64 width : kWidths)
            QTest::addRow("emoji words@%.2f/%s", double(width) / 64, qPrintable(font.family()))
                << emojiWords << width << font;
        // Words of any printable ASCII, as in a minified file: where the font substitutes and
        // positions nothing but by kerning (WenQuanYi Micro Hei), each word is the sum of its
        // characters alone.
        QString asciiWords;
        while (asciiWords.size() < 3000) {
            const int length = 1 + int(rng() % 14);
            for (int i = 0; i < length; ++i) asciiWords += QChar(char16_t(0x21 + rng() % 94));
            asciiWords += rng() % 8 ? QStringLiteral(" ") : QStringLiteral("  ");
        }
        for (const qint64 width : kWidths)
            QTest::addRow("ascii words@%.2f/%s", double(width) / 64, qPrintable(font.family()))
                << asciiWords << width << font;
        // Every CJK unified ideograph, in lines of 40 and as one paragraph: the breaker reads most
        // of their advances and overhangs off the font's tables, and they must be QTextLayout's.
        QString ideographs, lines;
        for (char16_t u = 0x4E00; u <= 0x9FFF; ++u) {
            ideographs += QChar(u);
            lines += QChar(u);
            if ((u - 0x4E00) % 40 == 39) lines += QLatin1Char('\n');
        }
        // Also widths that leave less than a pixel after 20 of them, where a glyph's overhang decides,
        // and a pixel and a quarter, where the bound on it alone lets most last glyphs stay.
        const qreal advance = QFontMetricsF(font).horizontalAdvance(QChar(u'\u4E00'));
        for (const qint64 width : {qint64(57 * 64 + 16), qint64(300 * 64), LineBreaker::fixed(20 * advance + 0.25),
                                   LineBreaker::fixed(20 * advance + 0.75), LineBreaker::fixed(20 * advance + 1.25)}) {
            QTest::addRow("every ideograph@%.2f/%s", double(width) / 64, qPrintable(font.family()))
                << ideographs << width << font;
            QTest::addRow("every ideograph in lines@%.2f/%s", double(width) / 64, qPrintable(font.family()))
                << lines << width << font;
        }
    }
}

void LineBreakerTest::matchesTextLayout() {
    QFETCH(QString, text);
    QFETCH(qint64, width);
    QFETCH(QFont, font);
    LineBreaker breaker;
    Configure(breaker, font, width);
    breaker.wrap(text);
    const Starts expected = ReferenceStarts(text, font, qreal(width) / 64);
    if (breaker.starts().toVector() != expected) {
        qInfo().noquote() << "expected" << ShowLines(text, expected);
        qInfo().noquote() << "actual  " << ShowLines(text, breaker.starts().toVector());
    }
    QCOMPARE(breaker.starts().toVector(), expected);
}

void LineBreakerTest::rewrapMatchesWrap_data() {
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<int>("seed");
    QTest::addColumn<QString>("before");  // a code list's breaks (LineBreaker::CodeList), if any
    QTest::addColumn<QString>("after");
    const QString latin = QStringLiteral("abcdefghij     ,.-\n\t");
    const QString mixed = QStringLiteral("abc你好，。「」شلوםनमस्ते\u0301\u200D👨👩🇫🇷 \n#0123456789");
    const QString codes = QStringLiteral("#0123456789#####");
    const QString none;
    QTest::newRow("latin narrow") << latin << qint64(40 * 64) << 1 << none << none;
    QTest::newRow("latin wide") << latin << qint64(250 * 64) << 2 << none << none;
    QTest::newRow("mixed narrow") << mixed << qint64(45 * 64 + 8) << 3 << none << none;
    QTest::newRow("mixed wide") << mixed << qint64(300 * 64) << 4 << none << none;
    QTest::newRow("codes") << codes << qint64(120 * 64) << 5 << none << none;
    QTest::newRow("codes tiny") << codes << qint64(64) << 6 << none << none;
    // The same as code lists, whose lines break before each code.
    const QString html = QStringLiteral("&#0123456789;&#;&#&#");
    const QString uplus = QStringLiteral("U+0123456789ABCDEF    U+U+");
    QTest::newRow("hash list") << codes << qint64(120 * 64) << 7 << QStringLiteral("#") << none;
    QTest::newRow("hash list narrow") << codes << qint64(30 * 64) << 8 << QStringLiteral("#") << none;
    QTest::newRow("hash list tiny") << codes << qint64(64) << 9 << QStringLiteral("#") << none;
    QTest::newRow("html list") << html << qint64(100 * 64) << 10 << QStringLiteral("&#") << none;
    QTest::newRow("html list narrow") << html << qint64(40 * 64) << 11 << QStringLiteral("&#") << none;
    QTest::newRow("uplus list") << uplus << qint64(90 * 64) << 12 << QStringLiteral("U+") << none;
    QTest::newRow("list after a between")
        << QStringLiteral("0123456789,,,, \n") << qint64(70 * 64) << 13 << none << QStringLiteral(", ");
    QTest::newRow("list among other text") << mixed << qint64(80 * 64) << 14 << QStringLiteral("#") << none;
}

// Random edits of every size, anywhere; after each the rewrap must give what a wrap of the whole
// new text gives.
void LineBreakerTest::rewrapMatchesWrap() {
    QFETCH(QString, alphabet);
    QFETCH(qint64, width);
    QFETCH(int, seed);
    QFETCH(QString, before);
    QFETCH(QString, after);
    std::mt19937 rng{unsigned(seed)};
    auto piece = [&](int length) {
        QString s;
        for (int i = 0; i < length; ++i) {
            const QChar c = alphabet.at(int(rng() % unsigned(alphabet.size())));
            // Keep surrogate pairs whole.
            if (c.isHighSurrogate()) continue;
            if (c.isLowSurrogate()) {
                const auto at = alphabet.indexOf(c);
                s += alphabet.mid(at - 1, 2);
            } else {
                s += c;
            }
        }
        return s;
    };
    LineBreaker edited, fresh;
    for (LineBreaker* b : {&edited, &fresh}) {
        Configure(*b, TestFont(), width);
        if (!before.isEmpty() || !after.isEmpty()) b->setCodeList(LineBreaker::CodeList{before, after});
    }
    QVERIFY(edited.codeList().has_value() == (!before.isEmpty() || !after.isEmpty()));
    QString text = piece(3000);
    // The edited breaker reads the text as an editor keeps it, with a gap at the last edit.
    GapText units(text);
    edited.wrap(units);
    for (int round = 0; round < 300; ++round) {
        qsizetype position = qsizetype(rng() % unsigned(text.size() + 1));
        qsizetype removed = rng() % 4 == 0 ? qsizetype(rng() % 40) : qsizetype(rng() % 3);
        removed = std::min(removed, text.size() - position);
        // Never split a surrogate pair.
        if (position > 0 && position < text.size() && text.at(position).isLowSurrogate()) --position;
        if (position + removed < text.size() && text.at(position + removed).isLowSurrogate()) ++removed;
        const QString inserted = piece(rng() % 4 == 0 ? int(rng() % 60) : int(rng() % 3));
        text.replace(position, removed, inserted);
        units.replace(position, removed, inserted);
        edited.rewrap(units, position, removed, inserted.size());
        fresh.wrap(text);
        if (edited.starts().toVector() != fresh.starts().toVector())
            qInfo() << "round" << round << "edit at" << position << "removed" << removed << "inserted" << inserted;
        QCOMPARE(edited.starts().toVector(), fresh.starts().toVector());
    }
}

// A run with no break opportunity, longer than a word is shaped whole: broken anywhere at the same
// points as QTextLayout, each line but the last full.
void LineBreakerTest::boundedRewrapFinishesAsWrap_data() {
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<int>("seed");
    // Code lists and runs without break opportunities, whose lines seldom or never fall back in step
    // after an edit.
    const QString codes = QStringLiteral("#0123456789#####");
    QTest::newRow("codes") << codes << qint64(120 * 64) << 1;
    QTest::newRow("digits narrow") << QStringLiteral("0123456789") << qint64(30 * 64 + 8) << 2;
    QTest::newRow("ideographs") << QStringLiteral("你好中文字") << qint64(100 * 64) << 3;
    QTest::newRow("codes wide") << codes << qint64(400 * 64) << 4;
    QTest::newRow("emoji run") << QStringLiteral("👨👩😀#12") << qint64(80 * 64) << 5;
}

// Edits whose rewrap stops a few lines past the edit, with the rest finished in slices of random
// size, sometimes only after more edits: the lines before the first pending one are always those of
// a whole wrap, the starts always rise inside the text, and once nothing is pending all of them are
// the whole wrap's.
void LineBreakerTest::boundedRewrapFinishesAsWrap() {
    QFETCH(QString, alphabet);
    QFETCH(qint64, width);
    QFETCH(int, seed);
    std::mt19937 rng{unsigned(seed) + 100};
    const auto piece = [&](int length) { return Piece(rng, alphabet, length); };
    LineBreaker edited, fresh;
    for (LineBreaker* b : {&edited, &fresh}) Configure(*b, TestFont(), width);
    QString text = piece(4000);
    GapText units(text);
    edited.wrap(units);
    int finishedWhilePending = 0;
    for (int round = 0; round < 300; ++round) {
        qsizetype position = qsizetype(rng() % unsigned(text.size() + 1));
        qsizetype removed = std::min(qsizetype(rng() % 3), text.size() - position);
        if (position > 0 && position < text.size() && text.at(position).isLowSurrogate()) --position;
        if (position + removed < text.size() && text.at(position + removed).isLowSurrogate()) ++removed;
        const QString inserted = piece(int(rng() % 3));
        text.replace(position, removed, inserted);
        units.replace(position, removed, inserted);
        const auto line = qsizetype(std::upper_bound(edited.starts().begin(), edited.starts().end(), position) -
                                    edited.starts().begin());
        edited.rewrap(units, position, removed, inserted.size(), line + qsizetype(rng() % 4));
        fresh.wrap(text);
        const int slices = int(rng() % 3);
        for (int i = 0; i < slices && edited.pending(); ++i, ++finishedWhilePending)
            edited.finish(units, 1 + qsizetype(rng() % 20));
        if (round % 25 == 24)
            while (edited.pending()) edited.finish(units, 1 + qsizetype(rng() % 50));

        const Starts got = edited.starts().toVector();
        QVERIFY2(StartsRise(got, text.size()), qPrintable(QString::number(round)));
        const qsizetype exact = edited.pending() ? edited.pendingFrom() : qsizetype(got.size());
        const bool same = exact <= qsizetype(fresh.starts().size()) &&
                          std::equal(got.begin(), got.begin() + exact, fresh.starts().begin());
        if (!same || (!edited.pending() && got != fresh.starts().toVector()))
            qInfo() << "round" << round << "edit at" << position << "removed" << removed << "inserted"
                    << inserted.size() << "pending from" << exact << "of" << got.size() << "lines, whole wrap"
                    << fresh.starts().size() << "line of the edit" << line << "first difference"
                    << (std::mismatch(got.begin(), got.end(), fresh.starts().begin(), fresh.starts().end()).first -
                        got.begin())
                    << "text size" << text.size() << "last starts" << got.back() << fresh.starts().back();
        QVERIFY(same);
        if (!edited.pending()) QCOMPARE(got, fresh.starts().toVector());
    }
    QVERIFY(finishedWhilePending > 0);  // the rows do leave lines to finish
}

void LineBreakerTest::lazyLinesFinishAsWrap_data() {
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<int>("seed");
    const QString codes = QStringLiteral("#0123456789");
    QTest::newRow("code list") << codes << qint64(120 * 64) << 1;
    QTest::newRow("code list in lines") << codes + QStringLiteral("\n") << qint64(90 * 64) << 2;
    QTest::newRow("ideographs in lines") << QStringLiteral("你好中文字，。\n") << qint64(100 * 64) << 3;
    QTest::newRow("words in paragraphs") << QStringLiteral("ab cd  e\u0301f\ng 😀") << qint64(70 * 64) << 4;
    QTest::newRow("short paragraphs") << QStringLiteral("a b\n\n") << qint64(30 * 64) << 5;
    // One long paragraph each, where lines far from the exact ones are made exact from a start found
    // near them (LineBreaker::makeExact).
    QTest::newRow("mixed words, one paragraph")
        << QStringLiteral("ab cde  fg 你好，。 שלום مرحبا नमस्ते 😀😁 e\u0301f 한국") << qint64(90 * 64) << 6;
    QTest::newRow("tabs and spaces, one paragraph")
        << QStringLiteral("ab\tcd  efg\t\t h    ij") << qint64(120 * 64) << 7;
    QTest::newRow("long words, one paragraph") << QStringLiteral("abcdefghijklmnop q") << qint64(50 * 64) << 8;
}

// Wraps that leave most lines provisional (a long text, a paste), stretches made exact away from
// the exact start as a view scrolls there, edits in and around them, and idle slices: every line
// said to be exact is a line of a whole wrap, every paragraph's start is a line start, the starts
// rise inside the text, a stretch asked for is exact afterwards, and once nothing is pending the
// lines are the whole wrap's.
void LineBreakerTest::lazyLinesFinishAsWrap() {
    QFETCH(QString, alphabet);
    QFETCH(qint64, width);
    QFETCH(int, seed);
    std::mt19937 rng{unsigned(seed) + 500};
    const auto piece = [&](int length) { return Piece(rng, alphabet, length); };
    LineBreaker edited, fresh;
    for (LineBreaker* b : {&edited, &fresh}) Configure(*b, TestFont(), width);
    edited.setLazyUnits(40);
    QString text = piece(3000);
    GapText units(text);
    edited.wrap(units, qsizetype(rng() % 8));
    QVERIFY(edited.pending());
    int islands = 0, lazyEdits = 0;
    for (int round = 0; round < 200; ++round) {
        const auto last = [&] { return qsizetype(edited.starts().size()) - 1; };
        const unsigned op = rng() % 4;
        QString what;
        if (op == 0 && last() > 0) {
            // A view shows lines somewhere.
            const qsizetype from = qsizetype(rng() % unsigned(last() + 1)), count = qsizetype(rng() % 6);
            const qsizetype at = edited.starts()[from];
            edited.makeExact(units, from, from + count);
            const auto line = qsizetype(std::upper_bound(edited.starts().begin(), edited.starts().end(), at) -
                                        edited.starts().begin()) -
                              1;
            QVERIFY2(edited.exact(line, std::min(line + count, last())), qPrintable(QString::number(round)));
            ++islands;
            what = QStringLiteral("shown %1+%2").arg(from).arg(count);
        } else if (op == 1) {
            const int slices = 1 + int(rng() % 3);
            for (int i = 0; i < slices && edited.pending(); ++i) edited.finish(units, 1 + qsizetype(rng() % 20));
            what = QStringLiteral("slices");
        } else {
            // An edit: a key, or a paste of more than the lazy units.
            qsizetype position = qsizetype(rng() % unsigned(text.size() + 1));
            if (position > 0 && position < text.size() &&
                (text.at(position).isLowSurrogate() || text.at(position).isMark()))
                --position;
            qsizetype removed = std::min(qsizetype(rng() % 3), text.size() - position);
            while (position + removed < text.size() &&
                   (text.at(position + removed).isLowSurrogate() || text.at(position + removed).isMark()))
                ++removed;
            const QString inserted = piece(op == 2 ? int(rng() % 3) : 50 + int(rng() % 250));
            text.replace(position, removed, inserted);
            units.replace(position, removed, inserted);
            const auto line = qsizetype(std::upper_bound(edited.starts().begin(), edited.starts().end(), position) -
                                        edited.starts().begin());
            edited.rewrap(units, position, removed, inserted.size(), line + qsizetype(rng() % 4));
            lazyEdits += op == 3;
            what = QStringLiteral("edit at %1 -%2 +%3").arg(position).arg(removed).arg(inserted.size());
        }
        if (round % 40 == 39)
            while (edited.pending()) edited.finish(units, 1 + qsizetype(rng() % 50));

        fresh.wrap(text);
        const Starts got = edited.starts().toVector();
        const Starts whole = fresh.starts().toVector();
        QVERIFY2(StartsRise(got, text.size()), qPrintable(what));
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i) == u'\n') QVERIFY2(std::binary_search(got.begin(), got.end(), i + 1), qPrintable(what));
        for (qsizetype i = 0; i < qsizetype(got.size()); ++i) {
            if (!edited.exact(i, i)) continue;
            const bool same = IsLineOf(got, i, whole);
            if (!same)
                qInfo() << "round" << round << what << "line" << i << "of" << got.size() << "starts"
                        << got[std::size_t(i)] << "to" << (i + 1 < qsizetype(got.size()) ? got[std::size_t(i + 1)] : -1)
                        << "not a line of a whole wrap; pending from" << edited.pendingFrom();
            QVERIFY(same);
        }
        if (!edited.pending()) QCOMPARE(got, whole);
    }
    while (edited.pending()) edited.finish(units, 1 + qsizetype(rng() % 50));
    fresh.wrap(text);
    QCOMPARE(edited.starts().toVector(), fresh.starts().toVector());
    QVERIFY(islands > 0 && lazyEdits > 0);
}

// Lines shown far into a long paragraph whose wrap waits: where the text's lines differ in width,
// they are made exact from a start found just before them, and the lines before them still wait;
// where every line is as wide as the next (ideographs, a code list) the paragraph is wrapped from
// its start. Either way they are the lines of a whole wrap, and so is everything once finished.
void LineBreakerTest::farLinesExactFromNearThem_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("near");  // made exact without the lines before them
    QTest::addColumn<QString>("before");
    std::mt19937 rng{11};
    const auto piece = [&](const QString& alphabet) { return Piece(rng, alphabet, 200000); };
    QTest::newRow("mixed scripts") << piece(QStringLiteral("ab cde  fg 你好，。 שלום مرحبا नमस्ते 😀😁 e\u0301f 한국"))
                                   << true << QString();
    QTest::newRow("latin with tabs") << piece(QStringLiteral("abc de\tfghij k  lm\tn")) << true << QString();
    QTest::newRow("ideographs") << piece(QStringLiteral("你好中文字")) << false << QString();
    QTest::newRow("code list of codes alike")
        << Repeat(QStringLiteral("#20320"), 33334) << false << QStringLiteral("#");
}

void LineBreakerTest::farLinesExactFromNearThem() {
    QFETCH(QString, text);
    QFETCH(bool, near);
    QFETCH(QString, before);
    LineBreaker lazy, fresh;
    for (LineBreaker* b : {&lazy, &fresh}) {
        Configure(*b, TestFont(), 150 * 64);
        if (!before.isEmpty()) b->setCodeList(LineBreaker::CodeList{before, QString()});
    }
    GapText units(text);
    lazy.wrap(units, 10);
    fresh.wrap(text);
    QVERIFY(lazy.pending());
    const qsizetype waiting = lazy.pendingFrom();
    const Starts whole = fresh.starts().toVector();
    for (const qsizetype at : {text.size() - 10, text.size() / 2, text.size() / 3}) {
        const auto lineOf = [&](qsizetype position) {
            return qsizetype(std::upper_bound(lazy.starts().begin(), lazy.starts().end(), position) -
                             lazy.starts().begin()) -
                   1;
        };
        const qsizetype from = std::max<qsizetype>(0, lineOf(at) - 30), start = lazy.starts()[from];
        lazy.makeExact(units, from, from + 60);
        const qsizetype first = lineOf(start), last = std::min(first + 60, qsizetype(lazy.starts().size()) - 1);
        QVERIFY(lazy.exact(first, last));
        const Starts got = lazy.starts().toVector();
        QVERIFY(StartsRise(got, text.size()));
        for (qsizetype i = first; i <= last; ++i)
            QVERIFY2(IsLineOf(got, i, whole), qPrintable(QStringLiteral("line %1 near %2").arg(i).arg(at)));
        QCOMPARE(lazy.pending() && lazy.pendingFrom() == waiting, near);
    }
    while (lazy.pending()) lazy.finish(units, 1000);
    QCOMPARE(lazy.starts().toVector(), whole);
}

// A code list's new rule (the settings band's separator changed) keeps the old starts until the
// lines are made exact: near a far place first, then by the idle wrap, with an edit between; the
// lines are then those of a fresh wrap in the new rule.
void LineBreakerTest::newRuleMadeExactLater_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("was");
    QTest::addColumn<QString>("now");
    std::mt19937 rng{5};
    QString decimal, html;
    for (int i = 0; i < 30000; ++i) {
        const QString digits = QString::number(rng() % 70000);
        decimal += QLatin1Char('#') + digits;
        html += QStringLiteral("&#") + digits + QLatin1Char(';');
    }
    QTest::newRow("hash, no rule before") << decimal << QString() << QStringLiteral("#");
    QTest::newRow("hash, rule dropped") << decimal << QStringLiteral("#") << QString();
    QTest::newRow("html after the hash rule") << html << QStringLiteral("#") << QStringLiteral("&#");
}

void LineBreakerTest::newRuleMadeExactLater() {
    QFETCH(QString, text);
    QFETCH(QString, was);
    QFETCH(QString, now);
    const auto rule = [](const QString& before) {
        return before.isEmpty() ? std::nullopt : std::optional(LineBreaker::CodeList{before, QString()});
    };
    LineBreaker breaker, fresh;
    Configure(breaker, TestFont(), 150 * 64);
    Configure(fresh, TestFont(), 150 * 64);
    breaker.setCodeList(rule(was));
    fresh.setCodeList(rule(now));
    GapText units(text);
    breaker.wrap(units);
    const Starts old = breaker.starts().toVector();
    breaker.setCodeList(rule(now));
    breaker.unsettle();
    QVERIFY(breaker.pending());
    QCOMPARE(breaker.pendingFrom(), 1);
    QCOMPARE(breaker.starts().toVector(), old);
    // The lines around the middle, as a view there shows them.
    const auto lineOf = [&](qsizetype position) {
        return qsizetype(std::upper_bound(breaker.starts().begin(), breaker.starts().end(), position) -
                         breaker.starts().begin()) -
               1;
    };
    fresh.wrap(text);
    const Starts whole = fresh.starts().toVector();
    const qsizetype from = lineOf(text.size() / 2), start = breaker.starts()[from];
    breaker.makeExact(units, from, from + 40);
    const qsizetype first = lineOf(start), last = first + 40;
    QVERIFY(breaker.exact(first, last));
    Starts got = breaker.starts().toVector();
    QVERIFY(StartsRise(got, text.size()));
    for (qsizetype i = first; i <= last; ++i) QVERIFY2(IsLineOf(got, i, whole), qPrintable(QString::number(i)));
    // A code typed near the top meanwhile, then the rest.
    const QString typed = now.isEmpty() ? QStringLiteral("#1") : now + QStringLiteral("1");
    units.replace(100, 0, typed);
    text.insert(100, typed);
    breaker.rewrap(units, 100, 0, typed.size(), lineOf(100) + 20);
    while (breaker.pending()) breaker.finish(units, 500);
    fresh.wrap(text);
    QCOMPARE(breaker.starts().toVector(), fresh.starts().toVector());
}

void LineBreakerTest::longRunWrapsAnywhere() {
    const QString text = Repeat(QStringLiteral("#20320#22909#"), 2000);
    const QFont font = TestFont();
    LineBreaker breaker;
    breaker.setFont(font);
    breaker.setWidth(211 * 64);
    breaker.wrap(text);
    const Starts expected = ReferenceStarts(text, font, 211);
    QVERIFY(expected.size() > 500);
    QCOMPARE(breaker.starts().toVector(), expected);
}

// A code list's lines break before a code (after the text between, where there is no prefix), and
// inside one only where it is wider than the line. DejaVu Sans at 15 px, kerning off, in 1/64 px:
// '#' and '+' 804, each digit 610, '&' 748, ';' 323, 'U' 702, 'F' 552, a space 305.
void LineBreakerTest::codeListBreaksBeforeCodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<Starts>("starts");
    const QString hash = QStringLiteral("#20320#22909#19990");  // codes of 3854 each
    const QString none;
    QTest::newRow("hash, two codes a line") << hash << QStringLiteral("#") << none << qint64(8000) << Starts{0, 12};
    QTest::newRow("hash, one code a line") << hash << QStringLiteral("#") << none << qint64(4000) << Starts{0, 6, 12};
    QTest::newRow("hash, all on one line") << hash << QStringLiteral("#") << none << qint64(20000) << Starts{0};
    // #123456789 (6294) is wider than the line: cut where it no longer fits, and only it.
    QTest::newRow("hash, a code wider than the line")
        << QStringLiteral("#1#123456789#2") << QStringLiteral("#") << none << qint64(5000) << Starts{0, 2, 9};
    QTest::newRow("hash, paragraphs") << QStringLiteral("#20320#22909\n#19990#30028#1") << QStringLiteral("#") << none
                                      << qint64(5000) << Starts{0, 6, 13, 19, 25};
    const QString html = QStringLiteral("&#20320;&#22909;&#19990;");  // codes of 4925 each
    QTest::newRow("html, two codes a line") << html << QStringLiteral("&#") << none << qint64(10000) << Starts{0, 16};
    QTest::newRow("html, one code a line") << html << QStringLiteral("&#") << none << qint64(9000) << Starts{0, 8, 16};
    // U+4F60 and its space 4193, U+1F600 4498: the space hangs.
    const QString uplus = QStringLiteral("U+4F60 U+1F600 U+4F60 ");
    QTest::newRow("uplus, two codes a line") << uplus << QStringLiteral("U+") << none << qint64(9000) << Starts{0, 15};
    QTest::newRow("uplus, one code a line")
        << uplus << QStringLiteral("U+") << none << qint64(5000) << Starts{0, 7, 15};
    QTest::newRow("uplus, codes wider than the line")
        << QStringLiteral("U+4F60 U+1F600") << QStringLiteral("U+") << none << qint64(3000) << Starts{0, 4, 7, 11};
    // No prefix: after the text between. 20320; is 3373.
    QTest::newRow("after the text between")
        << QStringLiteral("20320;22909;19990") << none << QStringLiteral(";") << qint64(7000) << Starts{0, 12};
    QTest::newRow("after the text between, narrow")
        << QStringLiteral("20320;22909;19990") << none << QStringLiteral(";") << qint64(4100) << Starts{0, 6, 12};
    // Without a code list, the same text breaks anywhere, as QTextLayout breaks it.
    QTest::newRow("no code list: anywhere")
        << QStringLiteral("#1#123456789#2") << none << none << qint64(5000) << Starts{0, 7};
}

void LineBreakerTest::codeListBreaksBeforeCodes() {
    QFETCH(QString, text);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(qint64, width);
    QFETCH(Starts, starts);
    LineBreaker breaker;
    Configure(breaker, TestFont(), width);
    if (!before.isEmpty() || !after.isEmpty()) breaker.setCodeList(LineBreaker::CodeList{before, after});
    breaker.wrap(text);
    QCOMPARE(breaker.starts().toVector(), starts);
    // Without one, the points are QTextLayout's.
    if (before.isEmpty() && after.isEmpty()) QCOMPARE(starts, ReferenceStarts(text, TestFont(), width / 64.0));
}

// Without a tab stop of its own, a breaker takes its font's, measured when a tab first comes.
void LineBreakerTest::tabStopOfTheFontByDefault() {
    const QString text = Repeat(QStringLiteral("ab\tcd\t\tefg\t你好\t"), 40);
    for (const int pixels : {13, 29}) {
        const QFont font = TestFont(QStringLiteral("DejaVu Sans"), pixels);
        LineBreaker explicitStop, fontStop;
        Configure(explicitStop, font, 300 * 64);
        fontStop.setFont(font);
        fontStop.setWidth(300 * 64);
        explicitStop.wrap(text);
        fontStop.wrap(text);
        QVERIFY(explicitStop.starts().size() > 10);
        QCOMPARE(fontStop.starts().toVector(), explicitStop.starts().toVector());
        QCOMPARE(fontStop.tabStop(), LineBreaker::defaultTabStop(font));
    }
}

QTEST_MAIN(LineBreakerTest)
#include "line_breaker_test.moc"
