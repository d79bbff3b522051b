// The characters the glyph warm draws in idle time: each once, whole (a surrogate pair as one
// character, also across its reads), none of the line breaks and controls, and only those the
// edits brought, wherever later edits move them.
#include "editor/glyph_warm.h"

#include <QFont>
#include <QTest>

namespace {

// A text as the document keeps it, edited through its gap.
GapText Text(const QString& s) { return GapText(s); }

}  // namespace

class GlyphWarmTest : public QObject {
    Q_OBJECT
private slots:
    void waitingUnitsFollowEdits_data();
    void waitingUnitsFollowEdits();
    void drawsEachCharacterOnce();
    void pairAcrossReadsIsOneCharacter();
};

void GlyphWarmTest::waitingUnitsFollowEdits_data() {
    QTest::addColumn<QList<qsizetype>>("edits");  // triples: position, removed, inserted
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::newRow("one paste") << QList<qsizetype>{10, 0, 100} << qsizetype(10) << qsizetype(110);
    QTest::newRow("a key before it moves it")
        << QList<qsizetype>{10, 0, 100, 0, 0, 1} << qsizetype(0) << qsizetype(111);
    QTest::newRow("a key after it joins it")
        << QList<qsizetype>{10, 0, 100, 200, 0, 1} << qsizetype(10) << qsizetype(201);
    QTest::newRow("a deletion inside it") << QList<qsizetype>{10, 0, 100, 20, 30, 0} << qsizetype(10) << qsizetype(80);
    QTest::newRow("its end deleted with more")
        << QList<qsizetype>{10, 0, 100, 50, 100, 2} << qsizetype(10) << qsizetype(52);
    QTest::newRow("a deletion alone waits for nothing") << QList<qsizetype>{5, 3, 0} << qsizetype(5) << qsizetype(5);
}

void GlyphWarmTest::waitingUnitsFollowEdits() {
    QFETCH(QList<qsizetype>, edits);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    GlyphWarm warm;
    for (qsizetype i = 0; i + 2 < edits.size(); i += 3) warm.changed(edits[i], edits[i + 1], edits[i + 2]);
    QCOMPARE(warm.waitFrom(), from);
    QCOMPARE(warm.waitTo(), to);
    QCOMPARE(warm.pending(), from < to);
}

void GlyphWarmTest::drawsEachCharacterOnce() {
    GapText text = Text(QStringLiteral("ab\nab\t\U0001F600c"));
    GlyphWarm warm;
    warm.reset(text.size());
    const QFont font(QStringLiteral("WenQuanYi Micro Hei"), 11);
    // Printable ASCII all at once where the first of it comes (95), and the emoji.
    QCOMPARE(warm.slice(text, font, qint64(1) << 40), qsizetype(96));
    QVERIFY(!warm.pending());
    QVERIFY(warm.drawn(U'a') && warm.drawn(U'z') && warm.drawn(U' ') && warm.drawn(U'~') && warm.drawn(0x1F600));
    QVERIFY(!warm.drawn(U'\n') && !warm.drawn(U'\t') && !warm.drawn(0x7F) && !warm.drawn(0xD83D) &&
            !warm.drawn(0xDE00));
    // A key brings one character new, one drawn before.
    text.replace(3, 0, QStringLiteral("\u4F60a"));
    warm.changed(3, 0, 2);
    QCOMPARE(warm.slice(text, font, qint64(1) << 40), qsizetype(1));
    QVERIFY(warm.drawn(0x4F60));
    // A long run of ASCII brings nothing new, wherever a character past it does.
    const qsizetype at = text.size();
    text.replace(at, 0, QString(1000, QLatin1Char('7')) + QStringLiteral("\u597D"));
    warm.changed(at, 0, 1001);
    QCOMPARE(warm.slice(text, font, qint64(1) << 40), qsizetype(1));
    QVERIFY(warm.drawn(0x597D));
    // A new font: all again.
    warm.reset(text.size());
    QVERIFY(!warm.drawn(U'a'));
    QCOMPARE(warm.slice(text, font, qint64(1) << 40), qsizetype(98));
}

void GlyphWarmTest::pairAcrossReadsIsOneCharacter() {
    // The pair's high half the last unit of the first read.
    GapText text = Text(QString(GlyphWarm::kReadUnits - 1, QLatin1Char('x')) + QStringLiteral("\U00020000y"));
    GlyphWarm warm;
    warm.reset(text.size());
    QCOMPARE(warm.slice(text, QFont(), qint64(1) << 40), qsizetype(96));  // ASCII, the ideograph
    QVERIFY(warm.drawn(0x20000));
    QVERIFY(!warm.drawn(0xD840) && !warm.drawn(0xDC00));
}

QTEST_MAIN(GlyphWarmTest)
#include "glyph_warm_test.moc"
