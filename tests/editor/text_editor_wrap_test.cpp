// The editor's lazy wrap against a fresh editor's: after edit sequences (large replacements followed
// at once by small ones, with and without events between them), once the idle wrap has finished,
// the line starts are those of a fresh layout of the same text.
#include "editor/text_editor.h"
#include "editor/line_breaker.h"

#include <QApplication>
#include <QTest>
#include <QTextLayout>

#include <random>
#include <vector>

namespace {

using Starts = std::vector<qsizetype>;

Starts AreaStarts(const TextEditor& area) {
    Starts starts;
    for (qsizetype i = 0; i < area.lineCount(); ++i) starts.push_back(area.lineStart(i));
    return starts;
}

// Random text of mixed scripts: Latin words, CJK, Devanagari with its signs, Arabic, Hebrew, Hangul,
// emoji, combining marks, C0 controls, tabs and spaces; paragraphs of random length where `lines`.
QString MixedText(std::mt19937& rng, qsizetype size, bool lines) {
    static const QStringList pieces = {QStringLiteral("word "),      QStringLiteral("quick"),
                                       QStringLiteral(" "),          QStringLiteral("  "),
                                       QStringLiteral("\t"),         QStringLiteral("你好"),
                                       QStringLiteral("世界，"),     QStringLiteral("中"),
                                       QString::fromUtf8("नमस्ते "),   QString::fromUtf8("हिन्दी"),
                                       QString::fromUtf8("क्ष"),      QString::fromUtf8("مرحبا "),
                                       QString::fromUtf8("שלום "),   QString::fromUtf8("안녕하세요 "),
                                       QString::fromUtf8("😀"),       QString::fromUtf8("👍🏽"),
                                       QString::fromUtf8("e\u0301"), QStringLiteral("\u0001"),
                                       QStringLiteral("\u0007"),     QStringLiteral("\u001b"),
                                       QStringLiteral("123"),        QStringLiteral(","),
                                       QStringLiteral("-"),          QStringLiteral("(x)")};
    QString out;
    out.reserve(size + 16);
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1);
    std::uniform_int_distribution<int> paragraph(0, 99);
    while (out.size() < size) {
        if (lines && paragraph(rng) < 3) out += u'\n';
        const int r = paragraph(rng);
        if (r < 8) {
            // Any C0 control but the line break.
            const char16_t c = char16_t(rng() % 32);
            out += QChar(c == u'\n' ? u'\u0001' : c);
        } else if (r < 20) {
            out += QChar(char16_t(0x0900 + rng() % 0x80));  // any Devanagari unit, signs and marks too
        } else if (r < 35) {
            out += QChar(char16_t(0x4E00 + rng() % 0x5000));
        } else {
            out += pieces.at(pick(rng));
        }
    }
    out.truncate(size);
    if (out.size() > 0 && QChar::isHighSurrogate(out.back().unicode())) out.back() = u'x';
    return out;
}

struct Editors {
    Editors() {
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSize(11);
        for (TextEditor* e : {&edited, &fresh}) {
            e->setFont(font);
            e->resize(368, 410);
            e->show();
            exposed = QTest::qWaitForWindowExposed(e) && exposed;
        }
    }
    // The line starts a fresh editor gives the edited editor's text once its idle wrap is done.
    Starts freshStarts() {
        fresh.setPlainText(edited.text());
        if (!QTest::qWaitFor([this] { return !fresh.wrapPending(); }, 60000)) return {};
        return AreaStarts(fresh);
    }
    TextEditor edited, fresh;
    bool exposed = true;
};

// The first index where the two differ, -1 where they are the same.
qsizetype FirstDifference(const Starts& a, const Starts& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return qsizetype(i);
    return a.size() == b.size() ? -1 : qsizetype(std::min(a.size(), b.size()));
}

}  // namespace

class TextEditorWrapTest : public QObject {
    Q_OBJECT
private slots:
    // First: it needs a process where no Devanagari has been laid out next to the font's own
    // characters yet.
    void wrapKeepsWhenAScriptsFallbackLoadsLater();
    void editSequencesWrapAsAFreshLayout_data();
    void editSequencesWrapAsAFreshLayout();
    void twoEditsFinishAsAWholeWrap();
    void pasteOfALongParagraphShowsItsEndAtOnce();
};

// The same two edits on the line breaker alone, over many texts and places of the key: a large
// replacement left mostly provisional, a key far inside it at once, then the idle finish, against a
// whole wrap of the final text.
void TextEditorWrapTest::twoEditsFinishAsAWholeWrap() {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSize(11);
    int bad = 0;
    for (uint seed = 0; seed < 12 && bad < 3; ++seed) {
        std::mt19937 rng(seed);
        const bool lines = seed % 2;
        LineBreaker edited, fresh;
        for (LineBreaker* b : {&edited, &fresh}) {
            b->setFont(font);
            b->setWidth(LineBreaker::fixed(340 + seed % 13));
        }
        QString text = MixedText(rng, 197785, lines);
        GapText units(text);
        edited.wrap(units, 100);
        while (edited.pending()) edited.finish(units, 512);
        const QString big = MixedText(rng, 236178, lines);
        text.replace(1, 197779, big);
        units.replace(1, 197779, big);
        edited.rewrap(units, 1, 197779, big.size(), 22);
        const qsizetype at = 100000 + qsizetype(rng() % 130000);
        text.insert(at, QStringLiteral("\u0001"));
        units.replace(at, 0, QStringLiteral("\u0001"));
        const auto line =
            qsizetype(std::upper_bound(edited.starts().begin(), edited.starts().end(), at) - edited.starts().begin());
        edited.rewrap(units, at, 0, 1, line + 3 * 20 + 64);
        if (seed % 3 == 0) edited.makeExact(units, 0, 100);
        while (edited.pending()) edited.finish(units, 512);
        fresh.wrap(text);
        const Starts a = edited.starts().toVector(), b = fresh.starts().toVector();
        const qsizetype d = FirstDifference(a, b);
        if (d >= 0) {
            ++bad;
            qWarning() << "seed" << seed << "key at" << at << "line" << d << "of" << a.size() << "and" << b.size();
        }
    }
    QCOMPARE(bad, 0);
}

// A paste of one long paragraph of mixed scripts after some text: the lines the view shows at its end
// are those of a fresh layout at once, while the paragraph before them still waits for the idle wrap;
// once that is done every line is a fresh layout's.
void TextEditorWrapTest::pasteOfALongParagraphShowsItsEndAtOnce() {
    for (uint seed = 20; seed < 23; ++seed) {
        Editors e;
        QVERIFY(e.exposed);
        std::mt19937 rng(seed);
        e.edited.setPlainText(QStringLiteral("first line\nsecond "));
        e.edited.setCursorPosition(e.edited.text().size());
        e.edited.insertPlainText(MixedText(rng, 300000, false));
        QVERIFY(e.edited.wrapPending());
        const qsizetype first = e.edited.firstVisibleLine();
        const qsizetype shown = e.edited.viewport()->height() / e.edited.lineHeight() + 1;
        const Starts edited = AreaStarts(e.edited);
        QVERIFY(first > 0);
        const qsizetype start = edited[std::size_t(first)];
        const Starts fresh = e.freshStarts();
        QVERIFY(!fresh.empty());
        const auto at = std::lower_bound(fresh.begin(), fresh.end(), start);
        QVERIFY2(at != fresh.end() && *at == start, qPrintable(QStringLiteral("seed %1").arg(seed)));
        for (qsizetype i = 0; i < shown && first + i < qsizetype(edited.size()); ++i)
            QCOMPARE(edited[std::size_t(first + i)], *(at + i));
        QVERIFY(QTest::qWaitFor([&] { return !e.edited.wrapPending(); }, 60000));
        QCOMPARE(FirstDifference(AreaStarts(e.edited), fresh), qsizetype(-1));
    }
}

// A U+0000 after Devanagari takes the Devanagari font's missing glyph until some layout has used the
// layout font inside a Devanagari item, and the layout font's glyph from then on. A wrap made before
// such a layout elsewhere in the program stays the one a wrap made after it gives.
void TextEditorWrapTest::wrapKeepsWhenAScriptsFallbackLoadsLater() {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSize(11);
    QString text;
    for (int i = 0; i < 300; ++i) text += QString::fromUtf8("कि") + QChar(0) + QChar(u' ');
    // At many widths, so that some line has less room to spare than a word's difference.
    std::vector<Starts> before;
    for (int width = 300; width < 420; ++width) {
        LineBreaker b;
        b.setFont(font);
        b.setWidth(LineBreaker::fixed(width));
        b.wrap(text);
        before.push_back(b.starts().toVector());
    }
    {
        // Elsewhere in the program: a fullwidth comma in a Devanagari item.
        QTextLayout layout(QString::fromUtf8("ह，"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
    int differ = 0;
    for (int width = 300; width < 420; ++width) {
        LineBreaker after;
        after.setFont(font);
        after.setWidth(LineBreaker::fixed(width));
        after.wrap(text);
        const Starts& b = before[std::size_t(width - 300)];
        QVERIFY(b.size() > 10);
        if (FirstDifference(b, after.starts().toVector()) >= 0) ++differ;
    }
    QCOMPARE(differ, 0);
}

void TextEditorWrapTest::editSequencesWrapAsAFreshLayout_data() {
    QTest::addColumn<uint>("seed");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<bool>("events");  // events processed between the edits
    QTest::addColumn<int>("edits");    // after the first large replacement
    // A large replacement of nearly the whole text, then at once a control inserted well inside it.
    QTest::newRow("two edits, one paragraph") << 1u << false << false << 1;
    QTest::newRow("two edits, lines") << 2u << true << false << 1;
    for (uint seed = 10; seed < 16; ++seed) {
        for (bool lines : {false, true}) {
            for (bool events : {false, true}) {
                const QByteArray name = "random " + QByteArray::number(seed) + (lines ? ", lines" : ", one paragraph") +
                                        (events ? ", events between" : ", at once");
                QTest::newRow(name.constData()) << seed << lines << events << 6;
            }
        }
    }
}

void TextEditorWrapTest::editSequencesWrapAsAFreshLayout() {
    QFETCH(uint, seed);
    QFETCH(bool, lines);
    QFETCH(bool, events);
    QFETCH(int, edits);
    std::mt19937 rng(seed);
    Editors e;
    QVERIFY(e.exposed);
    TextEditor& editor = e.edited;
    const QString t0 = MixedText(rng, 197785, lines);
    editor.setPlainText(t0);
    QVERIFY(QTest::qWaitFor([&] { return !editor.wrapPending(); }, 60000));
    // A large replacement, left mostly to the idle wrap, then smaller edits at once or between events.
    editor.replaceRange(1, editor.text().size() - 6, MixedText(rng, 236178, lines));
    for (int i = 0; i < edits; ++i) {
        if (events && i > 0) QTest::qWait(int(rng() % 60));
        const qsizetype size = editor.text().size();
        const int kind = edits == 1 ? 0 : int(rng() % 4);
        if (kind == 0) {
            // A key far inside what waits.
            editor.replaceRange(qsizetype(size * 0.73), 0, QStringLiteral("\u0001"));
        } else if (kind == 1) {
            const qsizetype at = qsizetype(rng() % quint32(size));
            editor.replaceRange(at, 0, MixedText(rng, 1 + qsizetype(rng() % 20), false));
        } else if (kind == 2) {
            const qsizetype at = qsizetype(rng() % quint32(size));
            editor.replaceRange(at, std::min<qsizetype>(size - at, 1 + rng() % 300), QString());
        } else {
            // Another large replacement somewhere.
            const qsizetype at = qsizetype(rng() % quint32(size / 2));
            editor.replaceRange(at, qsizetype(rng() % quint32(size / 3)),
                                MixedText(rng, 70000 + qsizetype(rng() % 60000), lines));
        }
    }
    QVERIFY(QTest::qWaitFor([&] { return !editor.wrapPending(); }, 60000));
    const Starts expected = e.freshStarts();
    QVERIFY(!expected.empty());
    const Starts got = AreaStarts(editor);
    const qsizetype at = FirstDifference(got, expected);
    if (at >= 0)
        qWarning() << "line" << at << "starts at" << (at < qsizetype(got.size()) ? got[std::size_t(at)] : -1)
                   << "where a fresh layout starts it at"
                   << (at < qsizetype(expected.size()) ? expected[std::size_t(at)] : -1);
    QCOMPARE(at, -1);
}

QTEST_MAIN(TextEditorWrapTest)
#include "text_editor_wrap_test.moc"
