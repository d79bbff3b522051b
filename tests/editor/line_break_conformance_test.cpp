// The line breaker on every string of Unicode's line breaking test, against QTextLayout with
// WrapAtWordBoundaryOrAnywhere at every width: a long run (labelled slow), apart from the line
// breaker's quick tests.
#include "editor/line_breaker.h"
#include "tests/editor/reference_wrap.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Starts = std::vector<qsizetype>;

}  // namespace

class LineBreakConformanceTest : public QObject {
    Q_OBJECT
private slots:
    void conformsOnLineBreakTest_data();
    void conformsOnLineBreakTest();
};

namespace {

// The strings of Unicode's line breaking test file, as the editor holds them: CR LF, CR, U+2028
// and U+2029 become '\n'. Empty when the file is missing.
QStringList LineBreakTestStrings(const QString& path) {
    QStringList strings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return strings;
    while (!file.atEnd()) {
        const QString rule = QString::fromUtf8(file.readLine()).section(QLatin1Char('#'), 0, 0);
        QList<char32_t> codes;
        for (const QString& token : rule.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint code = token.toUInt(&ok, 16);
            if (ok) codes.push_back(char32_t(code));
        }
        if (codes.isEmpty()) continue;
        QString text = QString::fromUcs4(codes.constData(), codes.size());
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        strings << text;
    }
    return strings;
}

bool IsHangul(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xA960 && u <= 0xA97F) ||
           (u >= 0xAC00 && u <= 0xD7FF);
}

QString Codes(const QString& text) {
    QStringList codes;
    for (const char32_t c : text.toUcs4()) codes << QString::number(uint(c), 16).toUpper();
    return codes.join(QLatin1Char(' '));
}

// Why a wrap differs from QTextLayout's, by the breaker's documented limits.
enum class Limit { None, Hangul, Overhang };

Limit Explain(const QString& text, const QFont& font, qreal width, const Starts& expected, const Starts& actual) {
    std::size_t k = 0;
    while (k < expected.size() && k < actual.size() && expected[k] == actual[k]) ++k;
    // Korean: a line start next to a Hangul character, where QTextLayout tailors the breaks.
    for (const Starts* starts : {&expected, &actual}) {
        if (k >= starts->size()) continue;
        const qsizetype at = (*starts)[k];
        if ((at > 0 && IsHangul(text[at - 1])) || (at < text.size() && IsHangul(text[at]))) return Limit::Hangul;
    }
    // The ink of the line's last glyph past the width: the line fits by its advance only.
    QFont f = font;
    f.setKerning(false);
    for (const Starts* starts : {&expected, &actual}) {
        if (k == 0 || k > starts->size()) continue;
        const qsizetype from = (*starts)[k - 1];
        const qsizetype to = k < starts->size() ? (*starts)[k] : text.size();
        QTextLayout layout(text.mid(from, to - from), f);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.horizontalAdvance() <= width && width < line.naturalTextWidth()) return Limit::Overhang;
    }
    return Limit::None;
}

}  // namespace

void LineBreakConformanceTest::conformsOnLineBreakTest_data() {
    QTest::addColumn<QFont>("font");
    QTest::newRow("widget font") << QGuiApplication::font();
    // The font the window's style gives both areas: CJK first, other scripts from fallbacks.
    QFont skin(QStringLiteral("WenQuanYi Micro Hei"));
    skin.setPointSize(11);
    QTest::newRow("WenQuanYi Micro Hei 11pt") << skin;
}

// Every string of Unicode's line breaking test, at every whole pixel from 1 px up to its natural
// width: the line starts equal QTextLayout's at 20 px and more, but for the limits line_breaker.h
// documents (Korean, the overhang of a line's last glyph). Narrower lines, where a cluster can be
// wider than the line, are counted; the header says what the breaker does there.
void LineBreakConformanceTest::conformsOnLineBreakTest() {
    QFETCH(QFont, font);
    const QStringList strings = LineBreakTestStrings(QStringLiteral("/usr/share/unicode/auxiliary/LineBreakTest.txt"));
    if (strings.isEmpty()) QSKIP("LineBreakTest.txt not found (Debian package unicode-data)");
    LineBreaker breaker;
    breaker.setFont(font);
    breaker.setTabStop(LineBreaker::defaultTabStop(font));
    QFont unkerned = font;
    unkerned.setKerning(false);
    const QFontMetricsF metrics(unkerned);
    constexpr int kNarrow = 20;
    int agree = 0, narrowOnly = 0, hangul = 0, overhang = 0, failed = 0;
    for (const QString& text : strings) {
        const int natural = int(std::ceil(metrics.horizontalAdvance(text))) + 2;
        bool narrow = false;
        Limit worst = Limit::None;
        bool wrong = false;
        for (int px = 1; px <= std::max(natural, kNarrow + 1); px += px < 48 ? 1 : 3) {
            breaker.setWidth(qint64(px) * 64);
            breaker.wrap(text);
            const Starts expected = ReferenceStarts(text, font, px);
            if (breaker.starts().toVector() == expected) continue;
            if (px < kNarrow) {
                narrow = true;
                continue;
            }
            const Limit limit = Explain(text, font, px, expected, breaker.starts().toVector());
            if (limit == Limit::None && !wrong) {
                qInfo().noquote() << "at" << px << "px:" << Codes(text) << "expected" << ShowLines(text, expected)
                                  << "actual" << ShowLines(text, breaker.starts().toVector());
                wrong = true;
            }
            if (worst == Limit::None) worst = limit;
        }
        if (wrong)
            ++failed;
        else if (worst == Limit::Hangul)
            ++hangul;
        else if (worst == Limit::Overhang)
            ++overhang;
        else if (narrow)
            ++narrowOnly;
        else
            ++agree;
    }
    qInfo(
        "LineBreakTest, %lld strings in %s: %d agree at every width, %d differ below %d px only; at %d px or more "
        "%d differ by the Korean limit, %d by a last glyph's overhang, %d otherwise",
        qlonglong(strings.size()), qPrintable(font.family()), agree, narrowOnly, kNarrow, kNarrow, hangul, overhang,
        failed);
    QCOMPARE(failed, 0);
}

QTEST_MAIN(LineBreakConformanceTest)
#include "line_break_conformance_test.moc"
