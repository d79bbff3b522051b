// The smallest single edit between two texts, which the window rewrites an
// area through.
#include "splice.h"

#include <QString>
#include <QTest>

#include <string_view>

// Checks FindSplice on pairs of texts, comparing the start, the removed length and the inserted
// length with a table. Each edit is then applied to the old text and must give the new one.
// Lengths and positions count UTF-16 units, and the table includes surrogate pairs that an edit
// must not split.
class SpliceTest : public QObject {
    Q_OBJECT
private slots:
    void splices_data();
    void splices();
};

void SpliceTest::splices_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    // Equal texts give an edit at 0, not at their end.
    QTest::newRow("same") << QStringLiteral("#65#66") << QStringLiteral("#65#66") << 0 << 0 << 0;
    QTest::newRow("both empty") << QString() << QString() << 0 << 0 << 0;
    QTest::newRow("append") << QStringLiteral("#65") << QStringLiteral("#65#66") << 3 << 0 << 3;
    QTest::newRow("insert in the middle")
        << QStringLiteral("abcdefghij") << QStringLiteral("abcdeXfghij") << 5 << 0 << 1;
    QTest::newRow("delete at the start") << QStringLiteral("abcdefghij") << QStringLiteral("bcdefghij") << 0 << 1 << 0;
    // The added unit could go anywhere; the expected 4 means the common start is matched first and
    // the common end gets nothing.
    QTest::newRow("repeated unit") << QStringLiteral("aaaa") << QStringLiteral("aaaaa") << 4 << 0 << 1;
    QTest::newRow("nothing common") << QStringLiteral("abc") << QStringLiteral("xyz") << 0 << 3 << 3;
    // The pairs are D83D DE00 and D83D DE01. The first two units agree, but the edit starts at 1
    // so that it replaces whole pairs.
    QTest::newRow("pair differs in its low half")
        << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F601b") << 1 << 2 << 2;
    // Here the low half DE00 is shared and must not count as common end, so two units are replaced
    // and not one.
    QTest::newRow("pair differs in its high half")
        << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0002F600b") << 1 << 2 << 2;
    // Three units agree from the start, the third being only a high half, so the edit moves back
    // to 2.
    QTest::newRow("pair removed between pairs")
        << QStringLiteral("\U0001F600\U0001F601\U0001F600") << QStringLiteral("\U0001F600\U0001F600") << 2 << 2 << 0;
    QTest::newRow("long texts differ past a word") << QStringLiteral("0123456789abcdefghij0123456789")
                                                   << QStringLiteral("0123456789abcdeXghij0123456789") << 15 << 1 << 1;
}

void SpliceTest::splices() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, from);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    // The view borrows the string's buffer, which both texts keep alive through the call.
    const auto view = [](const QString& s) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(s.constData()),
                                   static_cast<std::size_t>(s.size()));
    };
    const Splice edit = FindSplice(view(before), view(after));
    QCOMPARE(int(edit.from), from);
    QCOMPARE(int(edit.removed), removed);
    QCOMPARE(int(edit.inserted), inserted);
    QString applied = before;
    applied.replace(from, removed, after.mid(from, inserted));
    QCOMPARE(applied, after);
}

QTEST_APPLESS_MAIN(SpliceTest)
#include "splice_test.moc"
