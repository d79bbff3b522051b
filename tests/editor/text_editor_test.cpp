// The code area: its wrap points against QTextLayout's, and the editing a user expects of it.
#include "editor/text_editor.h"
#include "editor/emoji_font.h"
#include "tests/editor/reference_wrap.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Starts = std::vector<qsizetype>;

// Takes a snapshot, in line order, of the starts as they stand at the call. An editor that
// finishes a long wrap while idle may give other starts later, so the tests of unfinished wraps
// call this before they let the event loop run again.
Starts AreaStarts(const TextEditor& area) {
    Starts starts;
    for (qsizetype i = 0; i < area.lineCount(); ++i) starts.push_back(area.lineStart(i));
    return starts;
}

// Writes each UTF-16 unit, not each character, as # and its number: 你 gives #20320 in base 10 and
// #4F60 in base 16, and an emoji gives two codes, one for each surrogate. No blank stands between
// the codes, so a long list is one paragraph that has to break inside its words.
QString CodeList(const QString& text, int base) {
    QString codes;
    for (QChar c : text) codes += QLatin1Char('#') + QString::number(c.unicode(), base).toUpper();
    return codes;
}

// A fixed pseudo-random mix of narrow and wide letters, spaces, tabs, CJK and astral characters, so
// that tab stops and line ends fall at many different offsets.
QString Jumble(int length) {
    const QStringList pieces = {QStringLiteral("a"),    QStringLiteral("i"),  QStringLiteral("m"),
                                QStringLiteral("w"),    QStringLiteral("."),  QStringLiteral(" "),
                                QStringLiteral("  "),   QStringLiteral("\t"), QStringLiteral("你"),
                                QString::fromUtf8("😀"), QStringLiteral("#"),  QStringLiteral("7")};
    QString out;
    quint32 state = 12345;
    // Stops at the first size that reaches `length`, so the result may be one unit longer: the two
    // spaces and the emoji add two units at a time. The emoji is added whole, so the text cannot
    // end in half a pair.
    while (out.size() < length) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence, and with it the
        // text, is the same on each run and platform.
        state = state * 1103515245u + 12345u;
        // The index comes from the upper 16 bits, since the low bits of such a generator repeat
        // after short periods and would favour a pattern of pieces.
        out += pieces.at(int((state >> 16) % quint32(pieces.size())));
    }
    return out;
}

// A count of zero or less gives an empty string.
QString Repeat(const QString& s, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// 53 units, none of them a surrogate. As a decimal code list 50 of them take six units and the
// digits 1, 2 and 3 take three (#49, #50, #51), so one copy makes 50 * 6 + 3 * 3 = 309 units. The
// offsets in the edit tables can be placed with that number.
const QString kCjk = QStringLiteral(
    "你好，世界！这是一个用于测试自动换行的中文段落。我们在这里混合了标点符号：「引号」、（括号）和数字123。");
// Latin, CJK, spaces, a no-break space, combining accent, astral characters (emoji, CJK extension B).
const QString kMixed =
    QString::fromUtf8("Hello wörld 😀 naïve e\u0301 𠀀𠀁 你好 x\u00a0y tab\there 𝄞 music A😀B😀C 123 abc,def. ");

// A shown top-level editor for one test. The editor is held by a unique_ptr, so its window goes
// away when the test returns, also when a failed check returns early.
struct Shown {
    explicit Shown(int width, int height = 300, const QString& family = QString()) {
        area = std::make_unique<TextEditor>();
        // Without a family the editor keeps its own font. With one, the size is set as well, so
        // that the wrap tests do not depend on the desktop's font size.
        if (!family.isEmpty()) {
            QFont f(family);
            f.setPointSize(11);
            area->setFont(f);
        }
        area->resize(width, height);
        area->show();
        // Waits for the window to appear, so that the viewport has its final size before a test
        // reads its width. The outcome is only stored here; a test that depends on it has to check
        // `exposed` itself.
        exposed = QTest::qWaitForWindowExposed(area.get());
    }
    // The width handed to ReferenceStarts. It has to equal the width the editor wraps its lines
    // at, the viewport's less 8 here. If the editor's margins change, this has to change with
    // them, or the two wraps differ although each is right for its own width.
    qreal lineWidth() const { return area->viewport()->width() - 8; }
    std::unique_ptr<TextEditor> area;
    bool exposed = false;
};

// Sends a press and a release for each character, so "23#456" reaches the editor as six edits. The
// undo tests rely on that: they check how separate keys join into one step.
void Type(TextEditor* area, const QString& text) { QTest::keyClicks(area, text); }

// The first of lines from..to of `lines` whose start and end (the next start, or none after the
// last line) are not those of a line of `whole`; -1 when all are.
qsizetype FirstLineNotIn(const Starts& lines, qsizetype from, qsizetype to, const Starts& whole) {
    // Both ends are included, and an empty range (`to` below `from`) gives -1. A line is looked up
    // in `whole` by its start and end, not by its number, because the lines above it may not be
    // finished yet and their count may still differ from the whole wrap's.
    for (qsizetype i = from; i <= to; ++i)
        if (!IsLineOf(lines, i, whole)) return i;
    return -1;
}

// An editor of 300x200 px, shown, beside another of that size that wraps a text whole to compare with.
struct BesideWhole {
    BesideWhole() {
        // The two editors get the same size and so the same line width; otherwise their line
        // starts could not be compared.
        for (TextEditor* e : {&editor, &whole}) {
            e->resize(300, 200);
            e->show();
            // The wait stands before the &&, so the second window is waited for even when the
            // first did not appear. `exposed` has to start as true for this to gather both
            // results.
            exposed = QTest::qWaitForWindowExposed(e) && exposed;
        }
    }
    // The line starts of `text` wrapped whole, once the idle wrap has finished them; none where it
    // has not within `ms`.
    Starts wholeWrap(const QString& text, int ms) {
        whole.setPlainText(text);
        // qWaitFor runs the event loop, which lets `editor` go on with its own idle wrap as well
        // as `whole`. A test that wants the unfinished state of `editor` has to take its line
        // starts before it calls wholeWrap.
        if (!QTest::qWaitFor([this] { return !whole.wrapPending(); }, ms)) return {};
        return AreaStarts(whole);
    }
    // `whole` is the yardstick: the tests set its text through wholeWrap and read its line starts
    // and scroll range, while the edits under test go to `editor`.
    TextEditor editor, whole;
    bool exposed = true;
};

}  // namespace

// Qt Test runs initTestCase first and then the slots in the order declared here. A slot with a
// partner named _data runs once for each row that partner adds. The tests build their own widgets,
// but the clipboard and the application's focus are shared, so a test that needs either sets it
// first.
class TextEditorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void idleWrapFinishesAsAWholeWrap();
    void editFarAboveTheViewShowsExactLines();
    void pasteShowsAtOnceAndFinishesIdle_data();
    void pasteShowsAtOnceAndFinishesIdle();
    void paragraphsInTheirDirection_data();
    void paragraphsInTheirDirection();
    void accessibleText();
    void wrapMatchesTextLayout_data();
    void wrapMatchesTextLayout();
    void wrapMatchesTextLayoutAtEveryWidth_data();
    void wrapMatchesTextLayoutAtEveryWidth();
    void editsRewrapLikeAFreshWrap_data();
    void editsRewrapLikeAFreshWrap();
    void randomEditsRewrapLikeAFreshWrap();
    void resizeRewraps();
    void surrogatePairsStayWhole_data();
    void surrogatePairsStayWhole();
    void copyGivesTheSelectedText_data();
    void copyGivesTheSelectedText();
    void pasteNormalisesLineBreaks_data();
    void pasteNormalisesLineBreaks();
    void typingRunUndoesAsOneStep();
    void undoRedoRestoreTextAndCaret_data();
    void undoRedoRestoreTextAndCaret();
    void inputMethodCommitAndPreedit();
    void inputMethodSurroundingTextIsCapped();
    void inputMethodAsThePlainTextEdit_data();
    void inputMethodAsThePlainTextEdit();
    void compositionCaretRectangleFollowsItsCursor();
    void longCompositionWrapsAndKeepsTheCaretInView();
    void compositionFormatsAndCaretDraw();
    void replaceRangeKeepsPlace_data();
    void replaceRangeKeepsPlace();
    void replaceRangeAboveViewShiftsScroll();
    void keysOnWrappedParagraph_data();
    void keysOnWrappedParagraph();
    void wordKeys_data();
    void wordKeys();
    void editsAsThePlainTextEditDoes_data();
    void editsAsThePlainTextEditDoes();
    void undoStepsAsThePlainTextEdit_data();
    void undoStepsAsThePlainTextEdit();
    void signalsAfterTheHistoryInOneOrder();
    void mouseSelects();
    void mouseSelectsLongWordsAndParagraphs();
    void dragPastTheEdgeScrolls();
    void signalsFollowState();
    void contextMenuEntries();
    void tabMovesFocus();
    void dropInsertsText();
    void wheelScrollsByLines();
    void styleSheetColoursPaint();
    void selectionWithoutFocusAsThePlainTextEdit();
    void emojiInColour();
    void largeChangeShowsABusyPointer_data();
    void largeChangeShowsABusyPointer();
};

// Sets the caret's blink period to one second in place of the desktop's setting, so that the tests
// that draw the caret do not depend on how the machine is set up.
void TextEditorTest::initTestCase() { QApplication::setCursorFlashTime(1000); }

// Five texts in two families at three widths make 30 rows. The code lists have no blanks, the
// Chinese text has punctuation that may not start or end a line, the mixed text has surrogate
// pairs and an empty paragraph, and the jumble moves tab stops to many offsets.
void TextEditorTest::wrapMatchesTextLayout_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("width");
    const QString source = Repeat(kCjk, 6) + Repeat(QStringLiteral("The quick brown fox 0123456789 "), 6);
    const QString decimal = CodeList(source, 10), hex = CodeList(source, 16);
    for (const char* family : {"DejaVu Sans", "WenQuanYi Micro Hei"}) {
        for (int width : {133, 260, 397}) {
            // The tag goes into each row's name, because the names have to tell apart the same
            // text in another family or at another width.
            const QByteArray tag = QByteArray(family) + " " + QByteArray::number(width);
            QTest::newRow("decimal " + tag) << decimal << QString::fromLatin1(family) << width;
            QTest::newRow("hexadecimal " + tag) << hex << QString::fromLatin1(family) << width;
            QTest::newRow("cjk " + tag) << Repeat(kCjk, 8) << QString::fromLatin1(family) << width;
            QTest::newRow("mixed with pairs " + tag)
                << Repeat(kMixed, 6) + QStringLiteral("\n\nsecond paragraph\n") + Repeat(kMixed, 3)
                << QString::fromLatin1(family) << width;
            QTest::newRow("tabs and spaces " + tag) << Jumble(3000) << QString::fromLatin1(family) << width;
        }
    }
}

void TextEditorTest::wrapMatchesTextLayout() {
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(int, width);
    Shown s(width, 300, family);
    s.area->setPlainText(text);
    // Both wraps use the editor's layout font, and it has to have kerning off: with kerning a
    // letter's advance would depend on its neighbour, so widths added up unit by unit would not
    // match those of a shaped line.
    QVERIFY(!s.area->layoutFont().kerning());
    const Starts expected = ReferenceStarts(text, s.area->layoutFont(), s.lineWidth());
    // Guards against a comparison that proves nothing: a text that fitted in a few lines, or a
    // reference that came back empty, would have hardly any break to compare.
    QVERIFY(expected.size() > 5);
    QCOMPARE(AreaStarts(*s.area), expected);
}

// Four short texts in two families, eight rows in all, each wrapped at 381 widths by the test.
// They hold the cases where a unit's width depends on what stands before it: marks on letters and
// emoji, tabs, and characters that take no room.
void TextEditorTest::wrapMatchesTextLayoutAtEveryWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    const QString emoji = QString::fromUtf8("aaaaaaaaaaaaaaa\U0001F600 i\u0301 x");
    // The tabs stand right before line breaks, alone and in pairs. The last one has no break after
    // it in a single copy; when the copies are joined, it runs into the next copy's first code,
    // and only the final copy ends the text with a tab.
    const QString tabEnd = QStringLiteral("#20320#22909#65\t\n#19990\t\t\nab\t");
    const QString marks =
        QString::fromUtf8("e\u0301\u0302x \U0001F600\u0301\u20DD\U0001F600 a\u0308\u0308\u0308b\u200D\u200Dc");
    // Zero-width and direction characters between letter pairs. They take no width themselves, but
    // some of them allow or forbid a break at their place, so the wrap has to treat them as
    // QTextLayout does and not merely skip them.
    const QString format =
        QString::fromUtf8("ab\u200Bcd\u200Cef\u200Dgh\u200Eij\u200Fkl\u202Amn\u202Cop\u2060qr\u2064st\uFEFFuv");
    for (const char* family : {"DejaVu Sans", "WenQuanYi Micro Hei"}) {
        const QString f = QString::fromLatin1(family);
        QTest::newRow(QByteArray("emoji with a mark, ") + family) << Repeat(emoji + QLatin1Char(' '), 6) << f;
        QTest::newRow(QByteArray("tab at a paragraph's end, ") + family) << Repeat(tabEnd, 4) << f;
        QTest::newRow(QByteArray("clusters of marks, ") + family) << Repeat(marks, 5) << f;
        QTest::newRow(QByteArray("format characters, ") + family) << Repeat(format, 5) << f;
    }
}

// Short texts at every width from very narrow to wide, so that every unit of them meets the line's end.
void TextEditorTest::wrapMatchesTextLayoutAtEveryWidth() {
    QFETCH(QString, text);
    QFETCH(QString, family);
    Shown s(40, 300, family);
    // One window is resized through all the widths in steps of one pixel. The text is set anew
    // after each resize, so this checks a wrap from nothing; resizeRewraps covers the wrap of a
    // text that is already there.
    for (int width = 40; width <= 420; ++width) {
        s.area->resize(width, 300);
        s.area->setPlainText(text);
        const Starts expected = ReferenceStarts(text, s.area->layoutFont(), s.lineWidth());
        const Starts got = AreaStarts(*s.area);
        // The row's name does not tell the width, so the message gives it together with both lists
        // of starts. QFAIL returns from the test, so the narrowest width that differs is the one
        // reported.
        if (got != expected) {
            QString message = QStringLiteral("width %1: got").arg(width);
            for (qsizetype p : got) message += QLatin1Char(' ') + QString::number(p);
            message += QStringLiteral(", QTextLayout");
            for (qsizetype p : expected) message += QLatin1Char(' ') + QString::number(p);
            QFAIL(qPrintable(message));
        }
    }
}

void TextEditorTest::editsRewrapLikeAFreshWrap_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("inserted");
    // 5 * 309 = 1545 units in one paragraph without a blank, so that a change near its start can
    // move the line breaks of everything after it.
    const QString codes = CodeList(Repeat(kCjk, 5), 10);
    // Forty short paragraphs, 26 units for each pair of them. In the first pair the line breaks
    // are units 12 and 25, which is why removing one unit at 12 joins the first two paragraphs.
    const QString lines = Repeat(QStringLiteral("#20320#22909\n#19990#30028\n"), 20);
    QTest::newRow("digit into the middle of a code list") << codes << 300 << 0 << QStringLiteral("7");
    QTest::newRow("digit removed from a code list") << codes << 300 << 1 << QString();
    QTest::newRow("first unit removed") << codes << 0 << 1 << QString();
    QTest::newRow("code appended") << codes << int(codes.size()) << 0 << QStringLiteral("#12345");
    // 451 is 142 units into the second copy of the list, four units into a code: #12290 is torn
    // into #122 and 90 on two paragraphs. A break put inside a word has to work as well as one
    // between codes.
    QTest::newRow("line break into a paragraph") << codes << 451 << 0 << QStringLiteral("\n");
    QTest::newRow("line break removed joins paragraphs") << lines << 12 << 1 << QString();
    QTest::newRow("long span replaced") << codes << 40 << 500 << QStringLiteral("#1#2#3");
    QTest::newRow("paragraphs inserted") << lines << 30 << 0 << Repeat(QStringLiteral("#1234\n"), 12);
    // Units 5 to 7, "0#2", give way to 45 units: nine times one surrogate pair and three wide
    // letters. The paragraph grows from one short line to several, so the lines after it have to
    // move down as well.
    QTest::newRow("wide text into narrow") << lines << 5 << 3 << Repeat(QStringLiteral("𠀀WWW"), 9);
    QTest::newRow("everything replaced") << lines << 0 << int(lines.size()) << QStringLiteral("#1");
    // The last unit is a line break, so the text ends with an empty paragraph. Removing the break
    // has to take that paragraph's line away.
    QTest::newRow("trailing break removed") << lines << int(lines.size() - 1) << 1 << QString();
}

// Line starts after an edit, recomputed only around it, equal a wrap of the whole new text.
void TextEditorTest::editsRewrapLikeAFreshWrap() {
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, inserted);
    Shown s(211);
    s.area->setPlainText(text);
    s.area->replaceRange(from, length, inserted);
    QString expected = text;
    // The same replacement on a plain QString serves as the model: the editor's text is checked
    // against it first, so that a wrong text is not mistaken for a wrong wrap.
    expected.replace(from, length, inserted);
    QCOMPARE(s.area->text(), expected);
    // Nothing waits between the edit and this check. For texts of this size the new wrap has to be
    // complete when replaceRange returns, and likewise after the undo below, which is an edit in
    // the other direction.
    QCOMPARE(AreaStarts(*s.area), ReferenceStarts(expected, s.area->layoutFont(), s.lineWidth()));
    s.area->undo();
    QCOMPARE(s.area->text(), text);
    QCOMPARE(AreaStarts(*s.area), ReferenceStarts(text, s.area->layoutFont(), s.lineWidth()));
}

// Many edits of every size and kind in a row, each followed by a check against a fresh wrap.
void TextEditorTest::randomEditsRewrapLikeAFreshWrap() {
    // `edited` keeps its lines from round to round, so a start that one edit leaves wrong is
    // carried on and shows. `fresh` gets the whole text anew each time. Both need the same width
    // for their starts to agree.
    Shown edited(173), fresh(173);
    const QStringList pieces = {QStringLiteral("#20320"), QStringLiteral("\n"),      QStringLiteral("7"),
                                QString::fromUtf8("😀"),   QStringLiteral("\t"),      QStringLiteral("  "),
                                QStringLiteral("你好"),   QStringLiteral("e\u0301"), QStringLiteral("WWWW")};
    QString text = Jumble(1500) + QStringLiteral("\n") + CodeList(kCjk, 10);
    edited.area->setPlainText(text);
    quint32 state = 99;
    // Gives a number from 0 to bound - 1 and moves the state on; the bound must not be 0. The
    // start value is fixed, so a failing round comes back with the same edits on the next run. The
    // low eight bits are dropped because they vary least.
    const auto next = [&state](quint32 bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        // The bound is one more than the size, so that an edit at the very end, an append, can be
        // drawn too. It also keeps the bound above 0 if the text ever becomes empty.
        qsizetype from = next(quint32(text.size() + 1));
        // One round in four removes up to 199 units, which takes whole lines and paragraphs away;
        // the others remove none, one or two, as single keys do. The next line cuts the length at
        // the text's end, so an append removes nothing.
        qsizetype length = next(4) == 0 ? next(200) : next(3);
        length = std::min(length, text.size() - from);
        QString inserted;
        for (quint32 n = next(4); n > 0; --n) inserted += pieces.at(int(next(quint32(pieces.size()))));
        // Keep pairs whole, as the editor itself does.
        if (from > 0 && from < text.size() && text.at(from).isLowSurrogate()) --from;
        // The end is worked out after the start has stepped back. With a pair at units 4 and 5,
        // from 5 and length 1 become from 4 and length 2, and the whole pair goes. With length 0
        // the insertion just moves in front of the pair. The model and the editor then replace the
        // same range.
        const qsizetype end = from + length;
        if (end > 0 && end < text.size() && text.at(end).isLowSurrogate()) ++length;
        edited.area->replaceRange(from, length, inserted);
        text.replace(from, length, inserted);
        QCOMPARE(edited.area->text(), text);
        fresh.area->setPlainText(text);
        const Starts got = AreaStarts(*edited.area), want = AreaStarts(*fresh.area);
        // The round, the start and the length are enough to find the edit again, since the random
        // numbers are the same on each run.
        if (got != want) QFAIL(qPrintable(QStringLiteral("round %1: replaced %2+%3").arg(round).arg(from).arg(length)));
    }
}

void TextEditorTest::resizeRewraps() {
    Shown s(400);
    const QString text = CodeList(Repeat(kCjk, 4), 10);
    s.area->setPlainText(text);
    const qsizetype wide = s.area->lineCount();
    s.area->resize(200, 300);
    // The resize may reach the editor only through the event loop, so the check is repeated until
    // the narrower width has given more lines. Once it has, the starts are compared without a
    // further wait.
    QTRY_VERIFY(s.area->lineCount() > wide);
    QCOMPARE(AreaStarts(*s.area), ReferenceStarts(text, s.area->layoutFont(), s.lineWidth()));
}

void TextEditorTest::surrogatePairsStayWhole_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    const QString pairs = Repeat(QString::fromUtf8("😀a𠀀𝄞"), 30);
    QTest::newRow("pairs in a narrow area") << 60 << pairs;
    // 55357 and 56832 are the numbers of the two surrogates that make up 😀, written here as digits
    // beside the emoji itself. The digits are ordinary text that may break anywhere; the emoji is
    // not.
    QTest::newRow("pairs among codes and tabs") << 150 << Repeat(QString::fromUtf8("#55357😀#56832𠀀\t"), 20);
}

void TextEditorTest::surrogatePairsStayWhole() {
    QFETCH(int, width);
    QFETCH(QString, text);
    Shown s(width);
    TextEditor* a = s.area.get();
    a->setPlainText(text);
    // A position lies inside a pair when the unit after it is a low surrogate and the one before
    // it a high one. The start and the end of the text are ruled out first, because reading the
    // units on both sides there would go out of range.
    const auto splitsPair = [&](qsizetype p) {
        return p > 0 && p < text.size() && text.at(p).isLowSurrogate() && text.at(p - 1).isHighSurrogate();
    };
    for (qsizetype i = 0; i < a->lineCount(); ++i) QVERIFY2(!splitsPair(a->lineStart(i)), "wrap inside a pair");
    a->setFocus();
    // In the first row each group of four characters takes 2 + 1 + 2 + 2 = 7 units, so forty
    // presses pass ten groups and end at unit 70, crossing several wrapped lines on the way. The
    // same number of Left presses below goes back over them.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(a, Qt::Key_Right);
        QVERIFY2(!splitsPair(a->cursorPosition()), "Right stopped inside a pair");
    }
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(a, Qt::Key_Left);
        QVERIFY2(!splitsPair(a->cursorPosition()), "Left stopped inside a pair");
    }
    // Probes a grid of points three pixels apart, narrower than a letter, so that points in both
    // halves of an emoji are asked for and not just its edges. Points past a line's end are among
    // them.
    for (int y = 2; y < 100; y += 7)
        for (int x = 0; x < width; x += 3) QVERIFY2(!splitsPair(a->positionAt(QPointF(x, y))), "click inside a pair");
    a->setCursorPosition(1);  // the middle of the first pair snaps off it
    QVERIFY(!splitsPair(a->cursorPosition()));

    // Backspace and Delete take a whole pair.
    const qsizetype pair = text.indexOf(QString::fromUtf8("😀"));
    // The caret is put right behind the pair. In the first row 😀 is at 0 and the caret at 2; in
    // the second it follows #55357, so it is at 6 and the caret at 8.
    a->setCursorPosition(pair + 2);
    QTest::keyClick(a, Qt::Key_Backspace);
    QCOMPARE(a->text(), QString(text).remove(pair, 2));
    QCOMPARE(a->cursorPosition(), pair);
    QTest::keyClick(a, Qt::Key_Delete);
    // After the Backspace the unit that was at pair + 2 stands at the caret, and Delete takes it.
    // In these rows that is "a" or "#", one unit; the test for a high surrogate lets a row with
    // two emoji side by side work too.
    QCOMPARE(a->text(), QString(text).remove(pair, 2).remove(pair, text.at(pair + 2).isHighSurrogate() ? 2 : 1));
    // For each two neighbours, the first is a high surrogate exactly when the second is a low one.
    // That finds a half pair left behind anywhere in the text, not just at the place of the edit.
    for (qsizetype i = 0; i + 1 < a->text().size(); ++i)
        QVERIFY(a->text().at(i).isHighSurrogate() == a->text().at(i + 1).isLowSurrogate());
}

// The text has 15 units: 😀 is 2 and 3, the first break 6, 𠀀 is 9 and 10, the two breaks after it
// 11 and 12. In the first row position 3 is inside the emoji and moves back to 2, so the emoji is
// selected whole.
void TextEditorTest::copyGivesTheSelectedText_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    // text: "ab😀cd\nef𠀀\n\ngh"
    QTest::newRow("from inside a pair across a break") << 3 << 12 << QString::fromUtf8("😀cd\nef𠀀\n");
    QTest::newRow("whole text") << 0 << 15 << QString::fromUtf8("ab😀cd\nef𠀀\n\ngh");
    // The anchor is at 14 and the caret at 8, before it. The selected text is still units 8 to 13
    // in reading order, with both line breaks.
    QTest::newRow("backwards over empty paragraph") << 14 << 8 << QString::fromUtf8("f𠀀\n\ng");
}

void TextEditorTest::copyGivesTheSelectedText() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    const QString text = QString::fromUtf8("ab😀cd\nef𠀀\n\ngh");
    Shown s(300);
    s.area->setPlainText(text);
    s.area->setCursorPosition(from);
    // The second argument leaves the anchor where the call above put it and moves just the caret.
    // Without it both would move and nothing would be selected.
    s.area->setCursorPosition(to, true);
    QCOMPARE(s.area->selectedText(), expected);
    // The clipboard outlives a test, so it is emptied first; otherwise text from an earlier copy
    // could let the comparison pass although Ctrl+C did nothing.
    QGuiApplication::clipboard()->clear();
    s.area->setFocus();
    QTest::keyClick(s.area.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QTest::keyClick(s.area.get(), Qt::Key_X, Qt::ControlModifier);
    // After the cut the caret stands where the selection began, also when the selection was made
    // backwards, so that position tells where the model has to remove the text. The paste below
    // then puts it back at the same place.
    QCOMPARE(s.area->text(), QString(text).remove(s.area->cursorPosition(), expected.size()));
    QTest::keyClick(s.area.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(s.area->text(), text);
}

// CR LF counts as one break, while a CR on its own and the two Unicode separators count as one
// each. So CR CR LF is two breaks: the first CR alone and then the CR LF.
void TextEditorTest::pasteNormalisesLineBreaks_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n") << QStringLiteral("a\nb\n");
    QTest::newRow("lone CR") << QStringLiteral("a\rb") << QStringLiteral("a\nb");
    QTest::newRow("paragraph and line separators") << QStringLiteral("a\u2029b\u2028c") << QStringLiteral("a\nb\nc");
    QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\n\nb");
}

void TextEditorTest::pasteNormalisesLineBreaks() {
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    Shown s(300);
    s.area->setPlainText(QStringLiteral("[]"));
    s.area->setCursorPosition(1);
    QGuiApplication::clipboard()->setText(pasted);
    s.area->paste();
    QCOMPARE(s.area->text(), QLatin1Char('[') + kept + QLatin1Char(']'));
    // The caret has to move by what was kept and not by what was pasted. For CR LF six units
    // shrink to four, so it stands at 1 + 4 = 5, just before the closing bracket.
    QCOMPARE(s.area->cursorPosition(), 1 + kept.size());
    s.area->undo();
    QCOMPARE(s.area->text(), QStringLiteral("[]"));
    // The program's insertion at the caret reads line breaks the same way, over the selection.
    s.area->setCursorPosition(0);
    s.area->setCursorPosition(1, true);
    s.area->insertPlainText(pasted);
    QCOMPARE(s.area->text(), kept + QLatin1Char(']'));
    s.area->undo();
    QCOMPARE(s.area->text(), QStringLiteral("[]"));
    // The selection that was typed over comes back with the text, as after an undone paste, so the
    // user can replace it again.
    QCOMPARE(s.area->selectedText(), QStringLiteral("["));
}

void TextEditorTest::typingRunUndoesAsOneStep() {
    Shown s(300);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("#1"));
    a->setFocus();
    a->setCursorPosition(2);
    // The six keys have to end up as one step. It begins at 2, right behind the text that
    // setPlainText put in, and that text is no part of it, as the last undo shows.
    Type(a, QStringLiteral("23#456"));
    QCOMPARE(a->text(), QStringLiteral("#123#456"));
    QTest::keyClick(a, Qt::Key_Backspace);
    QTest::keyClick(a, Qt::Key_Backspace);
    QCOMPARE(a->text(), QStringLiteral("#123#4"));
    QTest::keyClick(a, Qt::Key_Home);  // typing elsewhere is a step of its own
    Type(a, QStringLiteral("9"));
    QCOMPARE(a->text(), QStringLiteral("9#123#4"));
    QTest::keyClick(a, Qt::Key_Return);  // a line break ends it too
    Type(a, QStringLiteral("8"));
    QCOMPARE(a->text(), QStringLiteral("9\n8#123#4"));

    // There are five steps to go back: the 8, the line break, the 9, the two Backspaces together,
    // and the typed run. Each check names the text before one of them, so a step that took in its
    // neighbour would show at once.
    a->undo();
    QCOMPARE(a->text(), QStringLiteral("9\n#123#4"));
    a->undo();
    QCOMPARE(a->text(), QStringLiteral("9#123#4"));
    a->undo();
    QCOMPARE(a->text(), QStringLiteral("#123#4"));
    QCOMPARE(a->cursorPosition(), 0);
    a->undo();  // both Backspaces at once
    QCOMPARE(a->text(), QStringLiteral("#123#456"));
    QCOMPARE(a->cursorPosition(), 8);
    a->undo();  // the whole typed run at once
    QCOMPARE(a->text(), QStringLiteral("#1"));
    QCOMPARE(a->cursorPosition(), 2);
    // setPlainText at the start left no step of its own; with the typed run undone there is
    // nothing more to go back to.
    QVERIFY(!a->isUndoAvailable());
}

void TextEditorTest::undoRedoRestoreTextAndCaret_data() {
    QTest::addColumn<QKeySequence>("redoKey");
    QTest::newRow("Ctrl+Shift+Z") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    QTest::newRow("Ctrl+Y") << QKeySequence(Qt::CTRL | Qt::Key_Y);
}

void TextEditorTest::undoRedoRestoreTextAndCaret() {
    QFETCH(QKeySequence, redoKey);
    Shown s(300);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("alpha beta gamma"));
    a->setFocus();
    a->setCursorPosition(6);
    // Selects units 6 to 9 with the caret at the end. Typing over the selection removes it and
    // puts in the new letter as one step, which is why a single Ctrl+Z brings both the word and
    // its selection back.
    a->setCursorPosition(10, true);  // "beta" selected
    Type(a, QStringLiteral("B"));
    QCOMPARE(a->text(), QStringLiteral("alpha B gamma"));
    QTest::keyClick(a, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(a->text(), QStringLiteral("alpha beta gamma"));
    QCOMPARE(a->selectedText(), QStringLiteral("beta"));  // the selection comes back with the text
    QVERIFY(a->isRedoAvailable());
    QTest::keySequence(a, redoKey);
    QCOMPARE(a->text(), QStringLiteral("alpha B gamma"));
    QCOMPARE(a->cursorPosition(), 7);
    QVERIFY(!a->hasSelection());
    QVERIFY(!a->isRedoAvailable());
    // A new edit after an undo drops the redo history.
    a->undo();
    // The undo above has selected "beta" again, so the x replaces it. What matters is that the
    // undone edit can no longer be redone, since its positions belong to a text that is gone.
    Type(a, QStringLiteral("x"));
    QVERIFY(!a->isRedoAvailable());
}

void TextEditorTest::inputMethodCommitAndPreedit() {
    Shown s(300);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("#1"));
    a->setFocus();
    a->setCursorPosition(2);
    QSignalSpy changed(a, &TextEditor::textChanged);
    // A composition is shown at the caret but is no part of the text yet: text() stays as it was,
    // and no textChanged goes out until the commit. Otherwise each step of composing would look
    // like an edit to whoever listens.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(a, &preedit);
    QCOMPARE(a->text(), QStringLiteral("#1"));
    QCOMPARE(a->preeditText(), QStringLiteral("ni"));
    QCOMPARE(changed.count(), 0);
    a->viewport()->repaint();  // the composition draws without touching the content

    // A commit event carries no new composition, so the one on show has to end with it. The
    // committed text then goes in at the caret as a normal edit with a single textChanged.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(a, &commit);
    QCOMPARE(a->text(), QStringLiteral("#1你"));
    QCOMPARE(a->preeditText(), QString());
    QCOMPARE(a->cursorPosition(), 3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(a->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("#1你"));
    QCOMPARE(a->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);

    QInputMethodEvent second;
    second.setCommitString(QStringLiteral("好"));
    QApplication::sendEvent(a, &second);
    // The two commits stand side by side just as typed letters do, but they must not join into one
    // step, so it takes two undos to return to "#1".
    a->undo();  // each commit is a step of its own
    QCOMPARE(a->text(), QStringLiteral("#1你"));
    a->undo();
    QCOMPARE(a->text(), QStringLiteral("#1"));
}

void TextEditorTest::inputMethodSurroundingTextIsCapped() {
    Shown s(300);
    TextEditor* a = s.area.get();
    const QString text = Repeat(QStringLiteral("#20320"), 2000);
    a->setPlainText(text);
    // 6000 is a multiple of 6, so the selection starts at a code and holds "#20". It lies in the
    // middle of 12000 units, where text on both sides has to be left out.
    a->setCursorPosition(6000);
    a->setCursorPosition(6003, true);
    const QString around = a->inputMethodQuery(Qt::ImSurroundingText).toString();
    QVERIFY(around.size() <= 1100);
    // The positions the input method gets count from the start of the excerpt, not of the whole
    // text. The check cuts the selection out of the excerpt with them: if they were given in the
    // text's own numbers, around 6000, the cut would be empty.
    const int caret = a->inputMethodQuery(Qt::ImCursorPosition).toInt();
    const int anchor = a->inputMethodQuery(Qt::ImAnchorPosition).toInt();
    QCOMPARE(around.mid(anchor, caret - anchor), text.mid(6000, 3));
    QCOMPARE(a->inputMethodQuery(Qt::ImCurrentSelection).toString(), text.mid(6000, 3));
    QVERIFY(a->inputMethodQuery(Qt::ImEnabled).toBool());
    QVERIFY(a->inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
}

namespace {
using Attributes = QList<QInputMethodEvent::Attribute>;
}  // namespace

// Each row is a caret and anchor, an optional composition shown first, and one event. The
// replacement range counts from the caret: in "abcdef" with the caret at 3, start 1 and length 1
// mean the "e". No result is written down in the rows, because the stock edit's result is the
// expected one.
void TextEditorTest::inputMethodAsThePlainTextEdit_data() {
    // One paragraph, so that the code area's surrounding text and the stock edit's block agree.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("preedit");  // shown first, when not empty
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replacementStart");
    QTest::addColumn<int>("replacementLength");
    QTest::addColumn<int>("selectionStart");  // a Selection attribute, or -1
    QTest::addColumn<int>("selectionLength");
    QTest::newRow("replacement -1,1 over a selection, caret at its end") << "abcd" << 1 << 3 << ""
                                                                         << "X" << -1 << 1 << -1 << 0;
    QTest::newRow("replacement -1,1 over a selection, caret at its start") << "abcd" << 3 << 1 << ""
                                                                           << "X" << -1 << 1 << -1 << 0;
    QTest::newRow("replacement +1,1 over a selection") << "abcdef" << 1 << 3 << ""
                                                       << "X" << 1 << 1 << -1 << 0;
    QTest::newRow("replacement +1,1 without a selection") << "abcdef" << 3 << 3 << ""
                                                          << "X" << 1 << 1 << -1 << 0;
    // Start -2 and length 2 at position 3 take "bc" away and put nothing in. An empty commit
    // string is therefore not the same as no commit: the range still has to be carried out.
    QTest::newRow("empty commit removing two before the caret") << "abcdef" << 3 << 3 << ""
                                                                << "" << -2 << 2 << -1 << 0;
    QTest::newRow("replacement past the text's start") << "abcdef" << 2 << 2 << ""
                                                       << "X" << -5 << 3 << -1 << 0;
    QTest::newRow("replacement past the text's end") << "abcdef" << 4 << 4 << ""
                                                     << "X" << 1 << 9 << -1 << 0;
    QTest::newRow("commit over a selection ends the composition") << "#20320#22909" << 6 << 12 << "ni"
                                                                  << "你" << 0 << 0 << -1 << 0;
    // The range would begin at 4 + 3 = 7, behind the last position, 6, and there is nothing to
    // insert either. Such an event must not leave an empty undo step behind.
    QTest::newRow("empty commit with a range outside the text") << "abcdef" << 4 << 4 << ""
                                                                << "" << 3 << 2 << -1 << 0;
    QTest::newRow("composition over a selection removes it") << "#20320#22909" << 0 << 6 << "hao"
                                                             << "" << 0 << 0 << -1 << 0;
    QTest::newRow("selection attribute") << "#20320#22909" << 3 << 3 << ""
                                         << "" << 0 << 0 << 1 << 5;
    QTest::newRow("commit then a selection attribute") << "abcdef" << 2 << 2 << ""
                                                       << "XY" << 0 << 0 << 0 << 3;
}

// The same input-method events give the code area the text, caret, anchor and composition they give
// a QPlainTextEdit.
void TextEditorTest::inputMethodAsThePlainTextEdit() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(int, replacementStart);
    QFETCH(int, replacementLength);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    Shown s(300);
    TextEditor* a = s.area.get();
    a->setPlainText(text);
    a->setCursorPosition(anchor);
    a->setCursorPosition(cursor, true);
    QPlainTextEdit edit;
    edit.setPlainText(text);
    QTextCursor c = edit.textCursor();
    c.setPosition(anchor);
    c.setPosition(cursor, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
    // Both widgets go through the same steps, each with event objects of its own, so that nothing
    // the first one does to an event can reach the second. The stock edit is not shown; it can
    // handle these events without a window.
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(&edit)}) {
        if (!preedit.isEmpty()) {
            QInputMethodEvent shown(preedit, {});
            QApplication::sendEvent(w, &shown);
        }
        Attributes attributes;
        if (selectionStart >= 0)
            attributes.append({QInputMethodEvent::Selection, selectionStart, selectionLength, QVariant()});
        // After a commit the composition is over; otherwise it stays.
        QInputMethodEvent event(commit.isEmpty() ? preedit : QString(), attributes);
        // The commit part is set when there is text or a range to replace. A row with neither
        // sends just a composition or a selection attribute, which must not count as a commit.
        if (!commit.isEmpty() || replacementLength > 0)
            event.setCommitString(commit, replacementStart, replacementLength);
        QApplication::sendEvent(w, &event);
    }
    const QTextCursor after = edit.textCursor();
    QCOMPARE(a->text(), edit.toPlainText());
    QCOMPARE(a->cursorPosition(), after.position());
    QCOMPARE(a->anchor(), after.anchor());
    // QPlainTextEdit keeps its composition in the layout of the caret's paragraph and not in its
    // text, so that is where it has to be read from.
    QCOMPARE(a->preeditText(), after.block().layout()->preeditAreaText());
    QCOMPARE(a->isUndoAvailable(), a->text() != text);  // no empty steps
    // The commit is one undo step that brings back the text and the selection.
    if (preedit.isEmpty() && (!commit.isEmpty() || replacementLength > 0)) {
        // Limited to rows without a composition: starting one over a selection already removes the
        // selected text, so the commit is then not the only change and one undo need not bring the
        // first text back.
        a->undo();
        QCOMPARE(a->text(), text);
    }
}

// The caret rectangle the input method places its candidate window by moves with the caret inside
// the composition as far as the stock edit's does.
void TextEditorTest::compositionCaretRectangleFollowsItsCursor() {
    Shown s(400);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("#20320"));
    a->setCursorPosition(6);
    QPlainTextEdit edit;
    // The stock edit gets the editor's layout font, so that the same letters have the same widths
    // in both. Without it the distances compared below would differ by the fonts alone.
    edit.setFont(a->layoutFont());
    edit.resize(400, 300);
    edit.setPlainText(a->text());
    edit.moveCursor(QTextCursor::End);
    const QString preedit = QStringLiteral("nihao");
    // Sends the whole composition again with its caret after `caret` letters, then asks for the
    // rectangle as an input method would. Repeating the event replaces the composition and does
    // not add to it, which the checks at the end confirm.
    const auto rect = [&](QWidget* w, int caret, bool shown) {
        QInputMethodEvent event(preedit, {{QInputMethodEvent::Cursor, caret, shown ? 1 : 0, QVariant()}});
        QApplication::sendEvent(w, &event);
        return w->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    };
    const QRectF start = rect(a, 0, true), stockStart = rect(&edit, 0, true);
    // cursorRect counts from the viewport's corner, but the input method's rectangle counts from
    // the widget's, so the viewport's offset has to be added before the two are compared.
    QVERIFY(qAbs(start.left() - (a->cursorRect(6).left() + a->viewport()->x())) <= 1);
    for (int caret = 1; caret <= 5; ++caret) {
        const QRectF r = rect(a, caret, true), stock = rect(&edit, caret, true);
        QVERIFY(r.left() > start.left());
        // Compares how far the carets moved and not where they stand, since the two widgets may
        // have different margins and contents before the composition. One pixel is allowed for
        // rounding.
        QVERIFY2(qAbs((r.left() - start.left()) - (stock.left() - stockStart.left())) <= 1,
                 qPrintable(QStringLiteral("caret %1: moved %2, the stock edit's %3")
                                .arg(caret)
                                .arg(r.left() - start.left())
                                .arg(stock.left() - stockStart.left())));
        QCOMPARE(r.top(), start.top());
    }
    QCOMPARE(a->preeditText(), preedit);
    QCOMPARE(a->text(), QStringLiteral("#20320"));
}

void TextEditorTest::longCompositionWrapsAndKeepsTheCaretInView() {
    Shown s(200, 120);
    TextEditor* a = s.area.get();
    const QString text = CodeList(Repeat(kCjk, 4), 10);
    a->setPlainText(text);
    a->setFocus();
    const qsizetype lines = a->lineCount();
    // The page step is the number of lines wholly in view, so the line numbered page - 1 is the
    // last of them while the view is at the top. The composition has to start there to run out of
    // the view.
    const int page = a->verticalScrollBar()->pageStep();
    // The caret near the end of the last line shown.
    const qsizetype line = page - 1;
    const qsizetype caret = a->lineStart(line + 1) - 2;
    a->setCursorPosition(caret);
    QCOMPARE(a->verticalScrollBar()->value(), 0);
    // Keeps where the following line stood before composing. The distance it moves afterwards
    // tells how many rows the composition took.
    const qreal nextTop = a->cursorRect(a->lineStart(line + 1)).top();
    const QString preedit = Repeat(QStringLiteral("nihao"), 12);
    QInputMethodEvent event(preedit, {});
    QApplication::sendEvent(a, &event);
    // The composition's end, where its caret is, shows inside the viewport.
    const QRect im = a->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-a->viewport()->pos());
    QVERIFY2(a->viewport()->rect().contains(im), qPrintable(QStringLiteral("caret at %1,%2").arg(im.x()).arg(im.y())));
    // It wraps into rows of the line width, pushing the following lines down by as many rows.
    const QFontMetricsF metrics(a->layoutFont());
    // The least number of rows that can hold the composition's width. For example, a width of 2.3
    // lines gives 3. It starts near a line's end, so the rows it adds should not be fewer.
    const int rows = int(std::ceil(metrics.horizontalAdvance(preedit) / s.lineWidth()));
    QVERIFY(rows >= 3);
    // The view has scrolled to follow the caret, so the line's place in the viewport alone would
    // understate the push. The scrolled lines times the line height are added back to get the
    // movement in the text.
    const qreal pushed =
        a->cursorRect(a->lineStart(line + 1)).top() - nextTop + a->verticalScrollBar()->value() * a->lineHeight();
    QVERIFY2(pushed >= rows * a->lineHeight(), qPrintable(QString::number(pushed)));
    QVERIFY(a->verticalScrollBar()->value() > 0);
    // Without a composition the scroll bar's maximum is the number of lines less the page, as the
    // check after the commit shows. A larger value means that the extra rows can be scrolled to.
    QVERIFY(a->verticalScrollBar()->maximum() > lines - page);
    a->viewport()->repaint();
    // Narrower, it takes more rows, and its caret stays in view.
    const int wideMaximum = a->verticalScrollBar()->maximum();
    a->resize(150, 120);
    // The resize is handled through the event loop, hence the repeated check. The text wraps into
    // more lines as well as the composition, and the caret has to be brought into view again by
    // the new layout.
    QTRY_VERIFY(a->verticalScrollBar()->maximum() > wideMaximum);
    const QRect narrow = a->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-a->viewport()->pos());
    QVERIFY2(a->viewport()->rect().contains(narrow),
             qPrintable(QStringLiteral("caret at %1,%2").arg(narrow.x()).arg(narrow.y())));
    a->resize(200, 120);
    QTRY_COMPARE(a->verticalScrollBar()->maximum(), wideMaximum);
    // The commit puts the text in; the rows go back to the text's own.
    QInputMethodEvent commit;
    commit.setCommitString(preedit);
    QApplication::sendEvent(a, &commit);
    QCOMPARE(a->text(), QString(text).insert(caret, preedit));
    // Now the composition is ordinary text: the range of the scroll bar is again the lines less
    // the page, with no rows of a composition left in it.
    QCOMPARE(a->verticalScrollBar()->maximum(), int(a->lineCount() - page));
    QCOMPARE(a->cursorPosition(), caret + preedit.size());
    const QRectF end = a->cursorRect(a->cursorPosition());
    QVERIFY(end.top() >= 0 && end.bottom() <= a->viewport()->height());
}

// The input method's formats color the composition, and its Cursor attribute hides or shows the caret.
void TextEditorTest::compositionFormatsAndCaretDraw() {
    Shown s(300, 100);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("#1"));
    a->setCursorPosition(2);
    a->activateWindow();
    a->setFocus();
    // The caret is drawn for the focused editor, so the test waits until the window system has
    // given it the focus before it looks at any pixel.
    QTRY_VERIFY(a->hasFocus());
    const QColor mark(0, 200, 0);
    // Counts the pixels of exactly the marked colour. Pixels where a letter's edge blends into the
    // background do not match, which is why the test below asks for just half of the area under
    // the marked letters.
    const auto countMarked = [&] {
        const QImage image = a->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == mark;
        return n;
    };
    QTextCharFormat green;
    green.setBackground(mark);
    QInputMethodEvent plain(QStringLiteral("nihao"), {});
    QApplication::sendEvent(a, &plain);
    // The same composition without a format has no such pixel at all, so those counted next can
    // only come from the format.
    QCOMPARE(countMarked(), 0);
    // Start 2 and length 3 count within the composition and not within the text: they mark "hao"
    // in "nihao" and leave "ni" plain.
    QInputMethodEvent formatted(QStringLiteral("nihao"), {{QInputMethodEvent::TextFormat, 2, 3, green}});
    QApplication::sendEvent(a, &formatted);
    const int marked = countMarked();
    const QFontMetricsF metrics(a->layoutFont());
    // The background of "hao", a little more or less where glyphs cover it.
    QVERIFY2(marked > metrics.horizontalAdvance(QStringLiteral("hao")) * a->lineHeight() / 2,
             qPrintable(QString::number(marked)));

    // The caret: drawn at the composition's cursor, or not at all for a Cursor of length 0.
    const auto caretColumn = [&](int x) {
        // Counts dark pixels in three columns around x, over the line's height less a little at
        // the top and bottom. One column to each side allows for rounding of the caret's place. No
        // letter stands there, so what is dark is the caret.
        const QImage image = a->viewport()->grab().toImage();
        const QRect r = a->cursorRect(a->cursorPosition()).toRect();
        int dark = 0;
        for (int y = r.top() + 2; y < r.bottom() - 2; ++y)
            for (int dx = -1; dx <= 1; ++dx) dark += image.pixelColor(x + dx, y).lightness() < 100;
        return dark;
    };
    QInputMethodEvent shown(QStringLiteral("nihao"), {{QInputMethodEvent::Cursor, 5, 1, QVariant()}});
    QApplication::sendEvent(a, &shown);
    const int x = a->cursorRect(a->cursorPosition()).toRect().left() + 1;  // past the composition
    QVERIFY(caretColumn(x) > 5);
    // The same composition and the same position; just the attribute's length differs. That the
    // count then falls to zero shows that the dark pixels before were the caret's and not a
    // letter's.
    QInputMethodEvent hidden(QStringLiteral("nihao"), {{QInputMethodEvent::Cursor, 5, 0, QVariant()}});
    QApplication::sendEvent(a, &hidden);
    QCOMPARE(caretColumn(x), 0);
}

void TextEditorTest::replaceRangeKeepsPlace_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("anchor");
    // Selection [400, 410) of a code list; the view scrolled to line 5.
    QTest::newRow("after the selection") << 500 << 6 << QStringLiteral("#1") << 410 << 400;
    // Six units are replaced by eight in front of the selection, so both of its ends move on by
    // two: 400 and 410 become 402 and 412.
    QTest::newRow("before the selection") << 300 << 6 << QStringLiteral("#1234567") << 412 << 402;
    // The range from 405 to 415 covers the caret but not the anchor. A position inside a replaced
    // range goes to the end of what was put in, 405 + 2 = 407, while the anchor stays at 400.
    QTest::newRow("over the caret") << 405 << 10 << QStringLiteral("#9") << 407 << 400;
    // An insertion exactly at the anchor goes in front of it, so the selection keeps the same text
    // and moves on by two. If the anchor stayed at 400, the two new units would become part of the
    // selection.
    QTest::newRow("insertion at the anchor") << 400 << 0 << QStringLiteral("##") << 412 << 402;
}

void TextEditorTest::replaceRangeKeepsPlace() {
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, inserted);
    QFETCH(int, cursor);
    QFETCH(int, anchor);
    Shown s(200, 120);
    TextEditor* a = s.area.get();
    const QString text = CodeList(Repeat(kCjk, 6), 10);
    a->setPlainText(text);
    a->setCursorPosition(400);
    a->setCursorPosition(410, true);
    a->verticalScrollBar()->setValue(5);
    // The first unit in view stands for the user's place in the text. An edit before it has to
    // move the scroll value so that the same text stays at the top.
    const qsizetype firstStart = a->lineStart(5);
    QSignalSpy changed(a, &TextEditor::textChanged);
    qsizetype caretSeen = -1;
    // Reads the caret inside the signal. A listener may act on the caret at once, and a caret that
    // was moved only after the signal could then point past the end of a text that has become
    // shorter.
    connect(a, &TextEditor::textChanged, a, [&] { caretSeen = a->cursorPosition(); });
    const qsizetype steps = a->isUndoAvailable();
    a->replaceRange(from, length, inserted);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(caretSeen, cursor);  // listeners see the caret already in its new place
    QCOMPARE(a->cursorPosition(), cursor);
    QCOMPARE(a->anchor(), anchor);
    // How many units fit in five lines depends on the font, so the test chooses the case by where
    // the edit lies. After an edit below the top line's start the scroll value is the same; after
    // one above it, that start has moved by the difference in length.
    if (from >= firstStart) {
        QCOMPARE(a->verticalScrollBar()->value(), 5);
    } else {
        QCOMPARE(a->lineStart(a->verticalScrollBar()->value()), firstStart + inserted.size() - length);
    }
    QVERIFY(a->isUndoAvailable() != bool(steps) || steps);
    a->undo();
    QCOMPARE(a->text(), text);
    QVERIFY(!a->isUndoAvailable());
    // The undo restores the selection as it was before the edit, also where the replacement had
    // moved it or, in one row, cut across it.
    QCOMPARE(a->cursorPosition(), 410);
    QCOMPARE(a->anchor(), 400);
}

void TextEditorTest::replaceRangeAboveViewShiftsScroll() {
    Shown s(200, 120);
    TextEditor* a = s.area.get();
    const QString lines = Repeat(QStringLiteral("#20320#22909\n"), 200);
    a->setPlainText(lines);
    a->verticalScrollBar()->setValue(50);
    const qsizetype start = a->lineStart(50);
    a->replaceRange(0, 0, Repeat(QStringLiteral("#1\n"), 7));
    QCOMPARE(a->verticalScrollBar()->value(), 57);
    // Seven lines of three units were put in: the top line's number goes from 50 to 57 and its
    // start grows by 7 * 3 = 21. Together the two checks say that the user still sees the same
    // text.
    QCOMPARE(a->lineStart(57), start + 21);
    // Nine units are three of those short lines, so the number falls from 57 to 54. A removal
    // above the view has to be followed just as an insertion is.
    a->replaceRange(0, 9, QString());  // three whole lines gone above the view
    QCOMPARE(a->verticalScrollBar()->value(), 54);
    // A typed key right after does not merge with a program's replacement.
    a->setFocus();
    a->setCursorPosition(0);
    Type(a, QStringLiteral("7"));
    // The caret stays at 1 while this adds to the text's end, so the 8 lands right behind the 7.
    // The two undos have to take the 8 and then the #5. If the 8 had joined the program's step,
    // the second undo would have taken the 7 as well and left "#1" in front.
    a->replaceRange(a->text().size(), 0, QStringLiteral("#5"));
    Type(a, QStringLiteral("8"));
    a->undo();
    a->undo();
    QCOMPARE(a->text().left(2), QStringLiteral("7#"));
}

// The keys start three units into the third line, away from both of its ends, so that Home and End
// have somewhere to go. `where` names the target because its position depends on the font; the
// test works it out from the line starts.
void TextEditorTest::keysOnWrappedParagraph_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("where");  // "line start", "line end", "next line", "text end", "page"
    QTest::addColumn<bool>("selects");
    QTest::newRow("Home") << 3 << QKeySequence(Qt::Key_Home) << "line start" << false;
    QTest::newRow("End") << 3 << QKeySequence(Qt::Key_End) << "line end" << false;
    QTest::newRow("Shift+End") << 3 << QKeySequence(Qt::SHIFT | Qt::Key_End) << "line end" << true;
    QTest::newRow("Shift+Home") << 3 << QKeySequence(Qt::SHIFT | Qt::Key_Home) << "line start" << true;
    QTest::newRow("Down") << 3 << QKeySequence(Qt::Key_Down) << "next line" << false;
    QTest::newRow("Ctrl+End") << 3 << QKeySequence(Qt::CTRL | Qt::Key_End) << "text end" << false;
    QTest::newRow("Ctrl+Shift+End") << 3 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_End) << "text end" << true;
    QTest::newRow("PgDn") << 3 << QKeySequence(Qt::Key_PageDown) << "page" << false;
    QTest::newRow("Shift+PgDn") << 3 << QKeySequence(Qt::SHIFT | Qt::Key_PageDown) << "page" << true;
}

void TextEditorTest::keysOnWrappedParagraph() {
    QFETCH(int, start);
    QFETCH(QKeySequence, key);
    QFETCH(QString, where);
    QFETCH(bool, selects);
    Shown s(200, 150);
    TextEditor* a = s.area.get();
    const QString text = CodeList(Repeat(kCjk, 4), 10);
    a->setPlainText(text);
    a->setFocus();
    // Enough lines for a whole page below the caret. In a shorter text Page Down would stop at the
    // last line and the sums below would not hold.
    QVERIFY(a->lineCount() > 20);
    const qsizetype line = 2;
    const qsizetype from = a->lineStart(line) + start;
    a->setCursorPosition(from);
    QTest::keySequence(a, key);
    const qsizetype p = a->cursorPosition();
    if (where == "line start") {
        QCOMPARE(p, a->lineStart(line));
    } else if (where == "line end") {
        // A code list breaks inside a word: End goes to the next line's start and the caret shows
        // there, as in QPlainTextEdit (no affinity to the upper line).
        QCOMPARE(p, a->lineStart(line + 1));
        QCOMPARE(a->cursorRect(p).top(), a->cursorRect(from).top() + a->lineHeight());
    } else if (where == "next line") {
        QCOMPARE(a->lineOf(p), line + 1);
        // The letters of a proportional font do not stand exactly below each other, so Down goes
        // to the nearest position. The limit allows for about a letter's width of difference.
        QVERIFY(qAbs(a->cursorRect(p).left() - a->cursorRect(from).left()) < 12);
    } else if (where == "text end") {
        QCOMPARE(p, text.size());
        QCOMPARE(a->lineOf(p), a->lineCount() - 1);
        QVERIFY(a->cursorRect(p).bottom() <= a->viewport()->height());
    } else if (where == "page") {
        // The lines wholly in view scroll away; the caret keeps its height in the view, which from
        // the top of the text is one line more, since QPlainTextEdit's top margin scrolls away too.
        const int page = a->verticalScrollBar()->pageStep();
        QVERIFY(page > 2);
        QCOMPARE(a->lineOf(p), line + page + 1);
        QCOMPARE(a->verticalScrollBar()->value(), page);
    }
    // With Shift the anchor stays where the caret started, so the text between them is selected.
    // Without it the anchor follows the caret and nothing is.
    QCOMPARE(a->anchor(), selects ? from : p);
    QCOMPARE(a->text(), text);
}

void TextEditorTest::wordKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("text");
    // The units the rows refer to: "beta" is 6 to 9, the comma 10, "gamma" 11 to 15, the two #
    // signs 17 and 23, the line break 29. So Ctrl+Right from 18 ends at 23, because a # starts a
    // new word, and from 24 it stops at 29 before the break.
    const QString t = QStringLiteral("alpha beta,gamma #20320#22909\nnext");
    QTest::newRow("Ctrl+Right over a word and its space") << 1 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 6 << t;
    QTest::newRow("Ctrl+Right stops at punctuation") << 6 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 10 << t;
    QTest::newRow("Ctrl+Right over a code") << 18 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 23 << t;
    QTest::newRow("Ctrl+Right stops at a line's end") << 24 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 29 << t;
    QTest::newRow("Ctrl+Right from a line's end crosses it") << 29 << QKeySequence(Qt::CTRL | Qt::Key_Right) << 30 << t;
    QTest::newRow("Ctrl+Left to the word start") << 9 << QKeySequence(Qt::CTRL | Qt::Key_Left) << 6 << t;
    QTest::newRow("Ctrl+Left back over a space") << 6 << QKeySequence(Qt::CTRL | Qt::Key_Left) << 0 << t;
    QTest::newRow("Ctrl+Backspace deletes a word")
        << 10 << QKeySequence(Qt::CTRL | Qt::Key_Backspace) << 6 << QStringLiteral("alpha ,gamma #20320#22909\nnext");
    // Forward deletion takes the space after the word as well, as Ctrl+Right passes over it, while
    // Ctrl+Backspace above leaves the space in front of the word alone. Each deletion covers what
    // the move in its direction would cross.
    QTest::newRow("Ctrl+Delete deletes a word and its space")
        << 11 << QKeySequence(Qt::CTRL | Qt::Key_Delete) << 11 << QStringLiteral("alpha beta,#20320#22909\nnext");
}

void TextEditorTest::wordKeys() {
    QFETCH(int, start);
    QFETCH(QKeySequence, key);
    QFETCH(int, cursor);
    QFETCH(QString, text);
    Shown s(400);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("alpha beta,gamma #20320#22909\nnext"));
    a->setFocus();
    a->setCursorPosition(start);
    QTest::keySequence(a, key);
    QCOMPARE(a->cursorPosition(), cursor);
    QCOMPARE(a->text(), text);
}

void TextEditorTest::editsAsThePlainTextEditDoes_data() {
    // Steps: a key sequence ("Ctrl+Backspace"), "=text" typed as one key's text, "shift" a bare Shift
    // press, "paste:text" the clipboard set to the text and Ctrl+V.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QStringList>("steps");
    const QString acute = QStringLiteral("ae\u0301b");
    // One sample of each kind of cluster: a letter with two marks, a Korean syllable from three
    // letters, a flag from two astral characters, two emoji joined by U+200D, and an Indic
    // conjunct with its vowel sign, with single letters between some of them.
    const QString clusters = QString::fromUtf8(
        "xe\u0301\u0302y\u1100\u1161\u11A8z\U0001F1E9\U0001F1EA"
        "\U0001F469\u200D\U0001F4BBw\u0915\u094D\u0937\u093F.");
    // Typed format characters insert, also under Ctrl+Shift.
    for (char16_t u : {0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x202A, 0x202E, 0x2060, 0x2064, 0xFEFF})
        QTest::addRow("typed U+%04X", unsigned(u))
            << QStringLiteral("ab") << 1 << 1 << QStringList{QLatin1Char('=') + QChar(u)};
    // "ctrlshift" in front of the equals sign makes SendStep send the text with both modifiers
    // held. Control combinations normally type nothing, so this needs a case of its own.
    QTest::newRow("typed U+200D under Ctrl+Shift")
        << QStringLiteral("ab") << 1 << 1 << QStringList{QStringLiteral("ctrlshift=\u200D")};
    QTest::newRow("typed U+2028 is a line break")
        << QStringLiteral("ab") << 1 << 1 << QStringList{QStringLiteral("=\u2028")};
    QTest::newRow("typed U+2029 is a line break")
        << QStringLiteral("ab") << 1 << 1 << QStringList{QStringLiteral("=\u2029")};
    QTest::newRow("typed private use") << QStringLiteral("ab") << 1 << 1 << QStringList{QStringLiteral("=\uE000")};
    QTest::newRow("U+2028 under Ctrl+Shift types nothing")
        << QStringLiteral("ab") << 1 << 1 << QStringList{QStringLiteral("ctrlshift=\u2028")};
    // Word deletions stop at a line's start or end.
    QTest::newRow("Ctrl+Backspace after empty lines")
        << QStringLiteral("abc\n\n\n") << 6 << 6 << QStringList{QStringLiteral("Ctrl+Backspace")};
    // Repeats the key to see where a second deletion goes once the first has stopped at a line's
    // start. A single press would not show whether the editor then stands still or joins the
    // lines.
    QTest::newRow("Ctrl+Backspace twice after empty lines")
        << QStringLiteral("abc\n\n\n") << 6 << 6
        << QStringList{QStringLiteral("Ctrl+Backspace"), QStringLiteral("Ctrl+Backspace")};
    QTest::newRow("Ctrl+Backspace over spaces at a line's start")
        << QStringLiteral("abc\n   def") << 7 << 7 << QStringList{QStringLiteral("Ctrl+Backspace")};
    QTest::newRow("Ctrl+Backspace at a line's start")
        << QStringLiteral("abc\ndef") << 4 << 4 << QStringList{QStringLiteral("Ctrl+Backspace")};
    QTest::newRow("Ctrl+Delete on an empty line")
        << QStringLiteral("abc\n\ndef ghi") << 4 << 4 << QStringList{QStringLiteral("Ctrl+Delete")};
    QTest::newRow("Ctrl+Delete on an empty line before an indented one")
        << QStringLiteral("abc\n\n  def ghi") << 4 << 4 << QStringList{QStringLiteral("Ctrl+Delete")};
    QTest::newRow("Ctrl+Delete over trailing spaces")
        << QStringLiteral("abc  \ndef") << 3 << 3 << QStringList{QStringLiteral("Ctrl+Delete")};
    QTest::newRow("Ctrl+Delete at a line's end")
        << QStringLiteral("abc\ndef") << 3 << 3 << QStringList{QStringLiteral("Ctrl+Delete")};
    QTest::newRow("Ctrl+Delete in codes")
        << QStringLiteral("#20320#22909\n#65") << 1 << 1
        << QStringList{QStringLiteral("Ctrl+Delete"), QStringLiteral("Ctrl+Delete"), QStringLiteral("Ctrl+Delete")};
    // Ctrl+Left and Ctrl+Right go by words as the stock editor counts them.
    QTest::newRow("Ctrl+Right over Chinese and its punctuation")
        << QStringLiteral("你好，世界 ab.cd_e f") << 0 << 0
        << QStringList{QStringLiteral("Ctrl+Right"), QStringLiteral("Ctrl+Right"), QStringLiteral("Ctrl+Right"),
                       QStringLiteral("Ctrl+Right"), QStringLiteral("=|")};
    // The last step types a bar where the moves have ended, so that the compared text itself shows
    // the caret's place when a row fails.
    QTest::newRow("Ctrl+Left over codes") << QStringLiteral("#20320#22909 x") << 14 << 14
                                          << QStringList{QStringLiteral("Ctrl+Left"), QStringLiteral("Ctrl+Left"),
                                                         QStringLiteral("Ctrl+Left"), QStringLiteral("=|")};
    QTest::newRow("Ctrl+Right inside a line's last word")
        << QStringLiteral("ab cd\nef") << 4 << 4 << QStringList{QStringLiteral("Ctrl+Right"), QStringLiteral("=|")};
    QTest::newRow("Ctrl+Left at a line's start")
        << QStringLiteral("ab cd\nef") << 6 << 6 << QStringList{QStringLiteral("Ctrl+Left"), QStringLiteral("=|")};
    QTest::newRow("Ctrl+Right at a line's end")
        << QStringLiteral("ab\ncd") << 2 << 2 << QStringList{QStringLiteral("Ctrl+Right"), QStringLiteral("=|")};
    // Words, runs of spaces and paragraphs of thousands of units, longer than what a word move
    // reads around the caret at first.
    const QString longRuns = QStringLiteral("x ") + QString(3000, QLatin1Char('a')) + QString(2000, QLatin1Char(' ')) +
                             QStringLiteral("b\n") + QString(1500, QLatin1Char('c')) + QStringLiteral(",,") +
                             QString(900, QLatin1Char('.')) + QStringLiteral(" d");
    // The a's fill units 2 to 3001, the spaces 3002 to 5001. From unit 1 a single Ctrl+Right may
    // have to cross thousands of units, so a word's end must not be taken to lie where the first
    // stretch of text that was read ends.
    QTest::newRow("Ctrl+Right over runs of thousands")
        << longRuns << 1 << 1
        << QStringList{QStringLiteral("Ctrl+Right"), QStringLiteral("=|"),         QStringLiteral("Ctrl+Right"),
                       QStringLiteral("Ctrl+Right"), QStringLiteral("Ctrl+Right"), QStringLiteral("Ctrl+Right"),
                       QStringLiteral("=|")};
    QTest::newRow("Ctrl+Left over runs of thousands")
        << longRuns << int(longRuns.size()) << int(longRuns.size())
        << QStringList{QStringLiteral("Ctrl+Left"), QStringLiteral("Ctrl+Left"), QStringLiteral("=|"),
                       QStringLiteral("Ctrl+Left"), QStringLiteral("Ctrl+Left"), QStringLiteral("Ctrl+Left"),
                       QStringLiteral("Ctrl+Left"), QStringLiteral("=|")};
    // Unit 2500 is inside the run of a's. Ctrl+Delete has to look far ahead and Ctrl+Backspace far
    // back from the same place, and a deletion that stopped too early would leave letters behind
    // in the text.
    QTest::newRow("word deletions over runs of thousands")
        << longRuns << 2500 << 2500
        << QStringList{QStringLiteral("Ctrl+Delete"), QStringLiteral("Ctrl+Backspace"), QStringLiteral("End"),
                       QStringLiteral("Ctrl+Backspace"), QStringLiteral("Ctrl+Backspace")};
    // The column Up and Down aim for survives a bare Shift.
    QTest::newRow("Shift+Down after Down keeps the column")
        << QStringLiteral("abcdefgh\nab\nabcdefgh") << 6 << 6
        << QStringList{QStringLiteral("Down"), QStringLiteral("shift"), QStringLiteral("Shift+Down")};
    // From column 6 the first Down stops at the end of "ab", position 11. The second has to go on
    // to column 6 of the last line, 12 + 6 = 18. If Ctrl+C reset the column, it would stop at
    // column 2.
    QTest::newRow("Ctrl+C between Downs keeps the column")
        << QStringLiteral("abcdefgh\nab\nabcdefgh") << 6 << 6
        << QStringList{QStringLiteral("Down"), QStringLiteral("Ctrl+C"), QStringLiteral("Down")};
    QTest::newRow("a typed key resets the column")
        << QStringLiteral("abcdefgh\nab\nabcdefgh") << 6 << 6
        << QStringList{QStringLiteral("Down"), QStringLiteral("=x"), QStringLiteral("Down")};
    // An empty clipboard pasted over a selection changes nothing.
    QTest::newRow("empty paste over a selection")
        << QStringLiteral("abcd") << 1 << 3 << QStringList{QStringLiteral("paste:")};
    QTest::newRow("paste over a selection")
        << QStringLiteral("abcd") << 1 << 3 << QStringList{QStringLiteral("paste:XY")};
    // Left, Right and Delete go by grapheme cluster, Backspace by code point.
    QTest::newRow("Right over e and its accent") << acute << 1 << 1 << QStringList{QStringLiteral("Right")};
    // U+0600 belongs to the character after it, unlike an accent, which belongs to the one before.
    // Looking only for marks behind a letter would therefore put the caret between the two.
    QTest::newRow("Left after a prepended mark")
        << QStringLiteral("x\u0600ab") << 3 << 3 << QStringList{QStringLiteral("Left")};
    QTest::newRow("Left over a ZWJ sequence ending in (c)")
        << QString::fromUtf8("x\U0001F600\u200D\u00A9") << 5 << 5 << QStringList{QStringLiteral("Left")};
    QTest::newRow("Left over e and its accent") << acute << 3 << 3 << QStringList{QStringLiteral("Left")};
    QTest::newRow("Delete takes e with its accent") << acute << 1 << 1 << QStringList{QStringLiteral("Del")};
    QTest::newRow("Backspace takes the accent alone") << acute << 3 << 3 << QStringList{QStringLiteral("Backspace")};
    QTest::newRow("Delete inside a cluster") << acute << 2 << 2 << QStringList{QStringLiteral("Del")};
    QTest::newRow("Shift+Right selects a cluster") << acute << 1 << 1 << QStringList{QStringLiteral("Shift+Right")};
    // Seven presses of each key; the rows below take the first one, two and so on up to all seven.
    // The name of the first row that fails then tells which press went another way than the stock
    // editor's.
    QStringList rights, lefts, deletes, backspaces;
    for (int i = 0; i < 7; ++i) {
        rights << QStringLiteral("Right");
        lefts << QStringLiteral("Left");
        deletes << QStringLiteral("Del");
        backspaces << QStringLiteral("Backspace");
    }
    for (int i = 1; i <= 7; ++i) {
        QTest::addRow("Right x%d over marks, a flag, a ZWJ emoji, an Indic cluster", i)
            << clusters << 0 << 0 << rights.mid(0, i);
        QTest::addRow("Left x%d back over them", i)
            << clusters << int(clusters.size()) << int(clusters.size()) << lefts.mid(0, i);
        QTest::addRow("Delete x%d over them", i) << clusters << 0 << 0 << deletes.mid(0, i);
        QTest::addRow("Backspace x%d over them", i)
            << clusters << int(clusters.size()) << int(clusters.size()) << backspaces.mid(0, i);
    }
}

namespace {

// One step of a table of keys: a key sequence ("Ctrl+Backspace"), "=text" typed as one key's text,
// "shift" a bare Shift press, "paste:text" the clipboard set to the text and Ctrl+V.
void SendStep(QWidget* w, const QString& step) {
    // Checked first, so a step with an equals sign anywhere is typed text, even if it begins with
    // "paste:" or names a key. What is typed is all that follows the first equals sign.
    if (step.contains(QLatin1Char('='))) {
        const Qt::KeyboardModifiers mods =
            step.startsWith(QLatin1String("ctrlshift")) ? Qt::ControlModifier | Qt::ShiftModifier : Qt::NoModifier;
        const QString typed = step.mid(step.indexOf(QLatin1Char('=')) + 1);
        // The event names no known key, so the widget has to go by its text and modifiers alone.
        // The whole text arrives in one event, which QTest's key clicks, one for each character,
        // would not do.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, mods, typed);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, mods, typed);
        QApplication::sendEvent(w, &release);
    } else if (step == QLatin1String("shift")) {
        QTest::keyPress(w, Qt::Key_Shift, Qt::ShiftModifier);
        QTest::keyRelease(w, Qt::Key_Shift, Qt::NoModifier);
    } else if (step.startsWith(QLatin1String("paste:"))) {
        // The clipboard takes ownership of the data, so it must be allocated with new and not
        // deleted here.
        auto* data = new QMimeData;
        data->setText(step.mid(6));
        QApplication::clipboard()->setMimeData(data);
        QTest::keySequence(w, QKeySequence::Paste);
    } else {
        // Names follow QKeySequence's portable form, such as "Del" or "Ctrl+Shift+Z". A misspelt
        // name may give a sequence that sends nothing, to both widgets alike, so a row with one
        // could pass without testing its key.
        QTest::keySequence(w, QKeySequence::fromString(step));
    }
}

}  // namespace

// The same keys in the code area and in a QPlainTextEdit leave the same text, caret and anchor.
void TextEditorTest::editsAsThePlainTextEditDoes() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(QStringList, steps);
    Shown s(300);
    TextEditor* a = s.area.get();
    QPlainTextEdit edit;
    // The same font and size matter for the steps that move up and down: the column they aim for
    // is a place in pixels.
    edit.setFont(a->layoutFont());
    edit.resize(300, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // One widget goes through all of its steps before the other starts, because the clipboard and
    // the focus belong to the whole application and the steps of the two would disturb each other.
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(&edit)}) {
        w->activateWindow();
        w->setFocus();
        if (w == a) {
            a->setPlainText(text);
            a->setCursorPosition(anchor);
            a->setCursorPosition(cursor, true);
        } else {
            edit.setPlainText(text);
            QTextCursor c = edit.textCursor();
            c.setPosition(anchor);
            c.setPosition(cursor, QTextCursor::KeepAnchor);
            edit.setTextCursor(c);
        }
        for (const QString& step : steps) SendStep(w, step);
    }
    const QTextCursor c = edit.textCursor();
    QCOMPARE(a->text(), edit.toPlainText());
    QCOMPARE(a->cursorPosition(), c.position());
    QCOMPARE(a->anchor(), c.anchor());
}

void TextEditorTest::undoStepsAsThePlainTextEdit_data() {
    // Steps as in editsAsThePlainTextEditDoes; the text after each Ctrl+Z and Ctrl+Shift+Z is compared.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QStringList>("steps");
    // Splits at spaces, so a step in these lists cannot contain one itself. Steps that do need a
    // space have to be written as a QStringList, as in the table above.
    const auto steps = [](const char* list) { return QString::fromUtf8(list).split(QLatin1Char(' ')); };
    QTest::newRow("paste, then typing") << QString() << 0 << steps("paste:# =1 Ctrl+Z Ctrl+Shift+Z");
    // The caret leaves the typed letter and comes back to the same place before the next one.
    // Whether that ends the run is not obvious, and the stock edit decides it; the Backspace and
    // Delete rows further down ask the same for deletions.
    QTest::newRow("typing, Left, Right, typing") << QString() << 0 << steps("=a Left Right =b Ctrl+Z");
    QTest::newRow("typing, a click away and back")
        << QStringLiteral("xyz") << 3 << steps("=a =b Home End =c Ctrl+Z Ctrl+Z");
    QTest::newRow("typing, then elsewhere") << QStringLiteral("xyz") << 3 << steps("=a Home =b End =c Ctrl+Z Ctrl+Z");
    QTest::newRow("typing, then a paste") << QString() << 0 << steps("=a paste:bc =d Ctrl+Z Ctrl+Z Ctrl+Z");
    QTest::newRow("two pastes") << QString() << 0 << steps("paste:a paste:b Ctrl+Z Ctrl+Z");
    QTest::newRow("typing over a selection, then on")
        << QStringLiteral("xyz") << 0 << steps("=a Shift+Right Shift+Right =b =c Ctrl+Z Ctrl+Z");
    QTest::newRow("a line break between typing") << QString() << 0 << steps("=a Return =b Ctrl+Z Ctrl+Z Ctrl+Z");
    QTest::newRow("Backspaces across a move")
        << QStringLiteral("abcdef") << 6 << steps("Backspace Left Right Backspace Ctrl+Z");
    QTest::newRow("Backspaces, then elsewhere")
        << QStringLiteral("abcdef") << 6 << steps("Backspace Left Backspace Ctrl+Z Ctrl+Z");
    QTest::newRow("Deletes across a move") << QStringLiteral("abcdef") << 0 << steps("Del Right Left Del Ctrl+Z");
    QTest::newRow("Delete, then Backspace") << QStringLiteral("abcd") << 2 << steps("Del Backspace Ctrl+Z Ctrl+Z");
    QTest::newRow("Backspace, then Delete") << QStringLiteral("abcd") << 2 << steps("Backspace Del Ctrl+Z Ctrl+Z");
    // Three deletions that all touch the same place but go in turning directions. The undo and the
    // redo that follow show whether the joined step, if there is one, keeps its text in the right
    // order both ways.
    QTest::newRow("Delete, Backspace, Delete")
        << QStringLiteral("abcdef") << 3 << steps("Del Backspace Del Ctrl+Z Ctrl+Shift+Z");
    QTest::newRow("Delete, then Backspace apart")
        << QStringLiteral("abcdef") << 3 << steps("Del Left Backspace Ctrl+Z Ctrl+Z");
    QTest::newRow("word deletion, then Backspace")
        << QStringLiteral("one two three") << 13 << steps("Backspace Ctrl+Backspace Backspace Ctrl+Z Ctrl+Z Ctrl+Z");
    QTest::newRow("typing, then Backspace") << QString() << 0 << steps("=a =b Backspace =c Ctrl+Z Ctrl+Z Ctrl+Z");
    // After the undo the history ends at an older step. The new letter must not join that step as
    // if nothing had happened between, unless the stock edit does the same; the next row asks this
    // after a redo.
    QTest::newRow("typing after an undo") << QString() << 0 << steps("=a =b Backspace Ctrl+Z =c Ctrl+Z");
    QTest::newRow("typing after undo and redo") << QString() << 0 << steps("=a =b Ctrl+Z Ctrl+Shift+Z =c Ctrl+Z");
}

// The same keys in the editor and in a QPlainTextEdit take the same steps back and forth.
void TextEditorTest::undoStepsAsThePlainTextEdit() {
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QStringList, steps);
    Shown s(300);
    TextEditor* a = s.area.get();
    QPlainTextEdit edit;
    edit.resize(300, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QStringList ours, stock;
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(&edit)}) {
        w->activateWindow();
        w->setFocus();
        if (w == a) {
            a->setPlainText(text);
            a->setCursorPosition(cursor);
        } else {
            edit.setPlainText(text);
            QTextCursor c = edit.textCursor();
            c.setPosition(cursor);
            edit.setTextCursor(c);
        }
        // The text is noted after each step and not just at the end, since two different step
        // divisions can reach the same final text.
        for (const QString& step : steps) {
            SendStep(w, step);
            (w == a ? ours : stock) << (w == a ? a->text() : edit.toPlainText());
        }
    }
    // Joined into one string, so that a failure prints the whole course of both widgets and the
    // first text that differs can be seen.
    QCOMPARE(ours.join(QLatin1Char('|')), stock.join(QLatin1Char('|')));
}

// The history is final before any signal of a change goes out, and edits, undo and redo tell of their
// changes in one order.
void TextEditorTest::signalsAfterTheHistoryInOneOrder() {
    Shown s(300);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("ab"));
    a->setFocus();
    a->setCursorPosition(2);
    QStringList heard;
    struct State {
        qsizetype undo, redo;
        qint64 revision;
        QString text;
    };
    QList<State> states;
    // Notes the signal's name together with what the editor reports at that moment: the number of
    // undo and redo steps, the revision and the text.
    const auto note = [&](const char* name) {
        heard << QString::fromLatin1(name);
        states << State{a->undoSteps(), a->redoSteps(), a->revision(), a->text()};
    };
    connect(a, &TextEditor::contentsChange, a, [&] { note("contentsChange"); });
    connect(a, &TextEditor::textChanged, a, [&] { note("textChanged"); });
    connect(a, &TextEditor::cursorPositionChanged, a, [&] { note("cursorPositionChanged"); });
    connect(a, &TextEditor::undoAvailable, a, [&] { note("undoAvailable"); });
    connect(a, &TextEditor::redoAvailable, a, [&] { note("redoAvailable"); });
    // The signals each change sent, each heard with the state it ends in.
    const auto run = [&](const std::function<void()>& change) {
        // Runs one change, then compares the state noted at each signal with the state after the
        // change. A difference means that something was still altered after a listener had been
        // told. In that case a sentence is returned in place of the names, so the caller's
        // comparison fails and shows it.
        heard.clear();
        states.clear();
        change();
        for (const State& state : states)
            if (state.undo != a->undoSteps() || state.redo != a->redoSteps() || state.revision != a->revision() ||
                state.text != a->text())
                return QStringList{QStringLiteral("heard before the history was final")};
        return heard;
    };
    // The first edit makes undo available, so that signal goes out. There was nothing to redo
    // before and there is nothing now, so redoAvailable must not.
    const QStringList edit = run([&] { Type(a, QStringLiteral("c")); });
    QCOMPARE(edit, QStringList({"contentsChange", "textChanged", "cursorPositionChanged", "undoAvailable"}));
    const QStringList undo = run([&] { a->undo(); });
    QCOMPARE(undo,
             QStringList({"contentsChange", "textChanged", "cursorPositionChanged", "undoAvailable", "redoAvailable"}));
    const QStringList redo = run([&] { a->redo(); });
    QCOMPARE(redo,
             QStringList({"contentsChange", "textChanged", "cursorPositionChanged", "undoAvailable", "redoAvailable"}));
    // One letter is replaced by one in front of the caret, so the caret keeps its position and
    // sends no signal. Undo was already available after the redo. That leaves the two signals
    // about the content.
    const QStringList program = run([&] { a->replaceRange(0, 1, QStringLiteral("x")); });
    QCOMPARE(program, QStringList({"contentsChange", "textChanged"}));
}

void TextEditorTest::mouseSelects() {
    Shown s(300, 200);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("#20320#22909 word\nsecond line"));
    const QPoint first = a->cursorRect(1).center().toPoint();
    const QPoint later = a->cursorRect(4).center().toPoint();
    QTest::mouseClick(a->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(a->cursorPosition(), 1);
    QVERIFY(a->hasFocus());
    // A click with Shift keeps the anchor that the first click set at 1 and moves the caret to 4,
    // which selects the three units between.
    QTest::mouseClick(a->viewport(), Qt::LeftButton, Qt::ShiftModifier, later);
    QCOMPARE(a->selectedText(), QStringLiteral("203"));
    // The word under the pointer ends at the # signs on both sides, so the digits are selected
    // without them.
    QTest::mouseDClick(a->viewport(), Qt::LeftButton, {}, a->cursorRect(3).center().toPoint());
    QCOMPARE(a->selectedText(), QStringLiteral("20320"));
    // Press and drag.
    QTest::mousePress(a->viewport(), Qt::LeftButton, {}, a->cursorRect(20).center().toPoint());
    // Built by hand so that the event tells of the left button as held down during the move.
    // Without a held button the move is no drag and the selection would not follow.
    QMouseEvent move(QEvent::MouseMove, a->cursorRect(24).center(),
                     a->viewport()->mapToGlobal(a->cursorRect(24).center()), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(a->viewport(), &move);
    QTest::mouseRelease(a->viewport(), Qt::LeftButton, {}, a->cursorRect(24).center().toPoint());
    QCOMPARE(a->selectedText(), QStringLiteral("cond"));
    QCOMPARE(a->cursorPosition(), 24);
    // A third click right after a double-click takes the paragraph.
    const QPoint word = a->cursorRect(3).center().toPoint();
    QTest::mouseDClick(a->viewport(), Qt::LeftButton, {}, word);
    QTest::mouseClick(a->viewport(), Qt::LeftButton, {}, word);
    // The paragraph is taken together with its line break, so cutting it would remove the line and
    // not leave an empty one.
    QCOMPARE(a->selectedText(), QStringLiteral("#20320#22909 word\n"));
}

// A double click on a word, and a third click on its paragraph, of thousands of units: the whole of
// each, though the word functions read only a window around the caret at first.
void TextEditorTest::mouseSelectsLongWordsAndParagraphs() {
    Shown s(300, 200);
    TextEditor* a = s.area.get();
    const QString word(5000, QLatin1Char('a'));
    // Two long words in one paragraph: the double click has to stop at the blank between them, and
    // the third click has to pass it and go on to the paragraph's break, before the "z".
    a->setPlainText(QStringLiteral("x\n") + word + QStringLiteral(" ") + word + QStringLiteral(" y\nz"));
    a->setCursorPosition(2);
    const QPoint start = a->cursorRect(3).center().toPoint();
    QTest::mouseDClick(a->viewport(), Qt::LeftButton, {}, start);
    QCOMPARE(a->selectedText(), word);
    QTest::mouseClick(a->viewport(), Qt::LeftButton, {}, start);
    QCOMPARE(a->selectedText(), word + QLatin1Char(' ') + word + QStringLiteral(" y\n"));
}

void TextEditorTest::dragPastTheEdgeScrolls() {
    Shown s(200, 120);
    TextEditor* a = s.area.get();
    a->setPlainText(Repeat(QStringLiteral("#20320\n"), 100));
    QTest::mousePress(a->viewport(), Qt::LeftButton, {}, a->cursorRect(2).center().toPoint());
    // 20 pixels below the viewport's lower edge, which is what makes the editor scroll while the
    // button is held.
    const QPointF below(30, a->viewport()->height() + 20);
    QMouseEvent move(QEvent::MouseMove, below, a->viewport()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // A single move is sent and the pointer then rests. The view has to go on scrolling by itself
    // until the release, which is why the next check waits for three lines.
    QApplication::sendEvent(a->viewport(), &move);
    QTRY_VERIFY(a->firstVisibleLine() >= 3);
    QTest::mouseRelease(a->viewport(), Qt::LeftButton, {}, below.toPoint());
    const qsizetype reached = a->firstVisibleLine();
    QTest::qWait(120);
    QCOMPARE(a->firstVisibleLine(), reached);  // it stops with the button
    QCOMPARE(a->anchor(), 2);
    // A line has seven units with its break. The view has scrolled by at least three lines and the
    // pointer is below its last one, so the caret has to be past the start of line page + 2: the
    // selection follows the scrolling.
    QVERIFY(a->cursorPosition() > 7 * (a->verticalScrollBar()->pageStep() + 2));
}

void TextEditorTest::signalsFollowState() {
    Shown s(300);
    TextEditor* a = s.area.get();
    QSignalSpy copyable(a, &TextEditor::copyAvailable);
    QSignalSpy undoable(a, &TextEditor::undoAvailable);
    QSignalSpy redoable(a, &TextEditor::redoAvailable);
    QSignalSpy moved(a, &TextEditor::cursorPositionChanged);
    QSignalSpy selection(a, &TextEditor::selectionChanged);
    QSignalSpy changed(a, &TextEditor::textChanged);
    a->setPlainText(QStringLiteral("abc"));
    QCOMPARE(changed.count(), 1);
    // With nothing selected before, this turns copying on and changes the selection once. The
    // typed x below replaces the selected text, which turns copying off again.
    a->selectAll();
    QCOMPARE(copyable.count(), 1);
    QCOMPARE(copyable.last().at(0).toBool(), true);
    QCOMPARE(selection.count(), 1);
    a->setFocus();
    Type(a, QStringLiteral("x"));
    QCOMPARE(copyable.last().at(0).toBool(), false);
    QCOMPARE(undoable.count(), 1);
    QCOMPARE(undoable.last().at(0).toBool(), true);
    QCOMPARE(changed.count(), 2);
    a->undo();
    QCOMPARE(changed.count(), 3);
    QCOMPARE(redoable.last().at(0).toBool(), true);
    QCOMPARE(undoable.last().at(0).toBool(), false);
    QVERIFY(moved.count() >= 2);
    // A new text starts a new history: the step that could be redone is dropped and listeners are
    // told so, since a Redo button would otherwise stay enabled. The caret goes back to the start.
    a->setPlainText(QStringLiteral("new"));
    QCOMPARE(redoable.last().at(0).toBool(), false);
    QCOMPARE(a->cursorPosition(), 0);
}

void TextEditorTest::contextMenuEntries() {
    Shown s(300);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("abc"));
    a->setCursorPosition(1);
    a->setCursorPosition(2, true);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // The caller owns the menu and has to delete it, which the unique_ptr does also when a check
    // fails.
    std::unique_ptr<QMenu> menu(a->createStandardContextMenu());
    QStringList texts;
    QList<bool> enabled;
    for (QAction* action : menu->actions()) {
        // The text after the tab is the shortcut shown beside the entry. It is cut off because it
        // can differ between platforms.
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text().section(QLatin1Char('\t'), 0, 0));
        enabled << action->isEnabled();
    }
    QCOMPARE(texts, (QStringList{"&Undo", "&Redo", "-", "Cu&t", "&Copy", "&Paste", "Delete", "-", "Select All"}));
    // Undo and Redo are off because setPlainText leaves no history. Cut, Copy and Delete need the
    // selection and Paste the clipboard's text, which were both set up before the menu was made.
    QCOMPARE(enabled, (QList<bool>{false, false, true, true, true, true, true, true, true}));
    // Index 6 counts the separator at 2 as well. The entry has to remove the selected "b" as an
    // edit that can be undone.
    menu->actions().at(6)->trigger();  // Delete
    QCOMPARE(a->text(), QStringLiteral("ac"));
    QVERIFY(a->isUndoAvailable());
}

void TextEditorTest::tabMovesFocus() {
    QWidget window;
    auto* area = new TextEditor(&window);
    auto* other = new TextEditor(&window);
    area->move(0, 0);
    other->move(0, 200);
    window.resize(300, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    area->setFocus();
    QTRY_VERIFY(area->hasFocus());
    // Tab goes to the next widget and types nothing, although a tab can be part of the text, for
    // example through a paste. Return, by contrast, has to stay with the editor.
    QTest::keyClick(area, Qt::Key_Tab);
    QVERIFY(other->hasFocus());
    QCOMPARE(area->text(), QString());
    QTest::keyClick(other, Qt::Key_Return);
    QCOMPARE(other->text(), QStringLiteral("\n"));
}

void TextEditorTest::dropInsertsText() {
    Shown s(300);
    TextEditor* a = s.area.get();
    a->setPlainText(QStringLiteral("#1#2"));
    QMimeData data;
    data.setText(QStringLiteral("#3\r\n#4"));
    const QPointF at = a->cursorRect(2).center();
    // A drop follows a drag that was let in, so the enter event is sent first and has to be
    // accepted.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(a->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(a->viewport(), &drop);
    // The text goes in at the position under the pointer, 2, between the two codes, and its CR LF
    // becomes one break as in a paste.
    QCOMPARE(a->text(), QStringLiteral("#1#3\n#4#2"));
    a->undo();
    QCOMPARE(a->text(), QStringLiteral("#1#2"));

    QMimeData image;
    image.setImageData(QImage(4, 4, QImage::Format_RGB32));
    // Data without any text has to be turned away on entry, so that the pointer shows that a drop
    // would do nothing.
    QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &image, Qt::LeftButton, {});
    QApplication::sendEvent(a->viewport(), &refused);
    QVERIFY(!refused.isAccepted());
}

void TextEditorTest::wheelScrollsByLines() {
    Shown s(200, 150);
    TextEditor* a = s.area.get();
    a->setPlainText(Repeat(QStringLiteral("#20320\n"), 100));
    // Lines wrap, so there is nothing to scroll sideways, yet the horizontal bar stays visible.
    // The height it takes is part of the layout that the numbers of lines in view come from.
    QCOMPARE(a->horizontalScrollBar()->maximum(), 0);
    QVERIFY(a->horizontalScrollBar()->isVisible());
    QVERIFY(a->verticalScrollBar()->isVisible());
    const QPointF at(20, 20);
    // A delta of -120 is one notch towards the user in Qt's units, so the view has to move down by
    // the number of lines set for the application.
    QWheelEvent wheel(at, a->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(a->viewport(), &wheel);
    QCOMPARE(a->firstVisibleLine(), QApplication::wheelScrollLines());
    // The check asks the layout and not just the scroll bar: the point is in the first line shown,
    // near its start, and a line has seven units. With three lines a notch that is position 21.
    QCOMPARE(a->positionAt(QPointF(5, 6)), 7 * QApplication::wheelScrollLines());
}

void TextEditorTest::styleSheetColoursPaint() {
    Shown s(300, 100);
    TextEditor* a = s.area.get();
    // The style sheet's selector asks for this object name as well as the class, so without the
    // name none of its colours would apply.
    a->setObjectName(QStringLiteral("Memo2"));
    a->setStyleSheet(
        QStringLiteral("TextEditor#Memo2 { background: #00ff00; color: #000000; "
                       "selection-background-color: #ff0000; selection-color: #ffffff; }"));
    a->setPlainText(QStringLiteral("#20320#22909#19990#30028"));
    a->setCursorPosition(7);
    a->setCursorPosition(13, true);
    const QImage image = a->viewport()->grab().toImage();
    const QRectF from = a->cursorRect(7), to = a->cursorRect(13);
    // Halfway between the two carets and one pixel below the line's top, above the letters, so
    // that the pixel shows the selection's background and not part of a glyph.
    const QPoint inSelection((int(from.right()) + int(to.left())) / 2, int(from.top()) + 1);  // above the ink
    QCOMPARE(image.pixelColor(inSelection).name(), QStringLiteral("#ff0000"));
    QCOMPARE(image.pixelColor(image.width() - 3, image.height() - 3).name(), QStringLiteral("#00ff00"));
}

// The selection takes the palette's active colours with the focus and its inactive ones without it,
// in the editor as in a QPlainTextEdit.
void TextEditorTest::selectionWithoutFocusAsThePlainTextEdit() {
    QPalette palette = QApplication::palette();
    // Four colours that differ clearly, so that the one found in the picture tells which group of
    // the palette was used. Many styles give both groups the same colour, and the test would then
    // prove nothing.
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0xff, 0, 0));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 0xff));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0xff, 0xff, 0));
    QWidget window;
    auto* a = new TextEditor(&window);
    auto* edit = new QPlainTextEdit(&window);
    // A third widget that can take the focus, so that in the last part neither of the two text
    // areas has it while their window stays active.
    auto* other = new QLineEdit(&window);
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(edit)}) {
        w->setPalette(palette);
        w->setFont(a->font());
    }
    a->setGeometry(0, 0, 200, 60);
    edit->setGeometry(0, 70, 200, 60);
    other->setGeometry(0, 140, 200, 30);
    window.resize(220, 180);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    a->setPlainText(QStringLiteral("abcdef"));
    a->setCursorPosition(0);
    a->setCursorPosition(6, true);
    edit->setPlainText(QStringLiteral("abcdef"));
    edit->selectAll();
    // The colour above the ink in the middle of the selection.
    const auto selected = [](QWidget* viewport, QRectF caret) {
        // The caret's rectangle at position 3 gives a place inside the selection; one pixel to its
        // right and one below its top is clear of both the caret and the letters.
        const QImage image = viewport->grab().toImage();
        return image.pixelColor(int(caret.right()) + 1, int(caret.top()) + 1).name();
    };
    QTextCursor middle = edit->textCursor();
    middle.setPosition(3);
    const QRect editCaret = edit->cursorRect(middle);
    const auto stock = [&] {
        return edit->viewport()->grab().toImage().pixelColor(editCaret.right() + 1, editCaret.top() + 1).name();
    };
    const auto ours = [&] { return selected(a->viewport(), a->cursorRect(3)); };
    a->setFocus();
    QTRY_VERIFY(a->hasFocus());
    QCOMPARE(ours(), QStringLiteral("#ff0000"));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(stock(), QStringLiteral("#ff0000"));
    // The window is still active here and just the focus has gone to the other area. So the focus
    // decides the colour, and the window being active is not enough.
    QCOMPARE(ours(), QStringLiteral("#0000ff"));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(stock(), QStringLiteral("#0000ff"));
    QCOMPARE(ours(), QStringLiteral("#0000ff"));
}

// Emoji come from the colour emoji family, even where the area's font has outlines of its own
// (DejaVu Sans has a grey 😀): the pixels under them are coloured, those under the letters grey.
void TextEditorTest::emojiInColour() {
    // Without a colour font there is nothing to test, so the test is skipped and reported as such,
    // not failed.
    if (emoji::Family().isEmpty()) QSKIP("no colour emoji font installed (fonts-noto-color-emoji)");
    Shown s(300, 100, QStringLiteral("DejaVu Sans"));
    TextEditor* a = s.area.get();
    // The units for the checks below: "ab" is 0 and 1, 😀 is 2 and 3, the thumb with its skin tone
    // 4 to 7, ☕ a single unit at 8. The thumb takes four units but has to be drawn as one picture.
    a->setPlainText(QStringLiteral("ab😀👍🏽☕ cd"));
    a->setCursorPosition(0);
    const QImage image = a->viewport()->grab().toImage();
    // The most saturated pixel between two carets on the first line.
    const auto saturation = [&](qsizetype from, qsizetype to) {
        // The columns at the two carets are left out, so that a neighbouring character that
        // touches the border does not count. Grey and black have a saturation of 0, so a high
        // value can only come from a coloured glyph.
        const QRectF left = a->cursorRect(from), right = a->cursorRect(to);
        int most = 0;
        for (int y = int(left.top()); y < int(left.bottom()); ++y)
            for (int x = int(left.right()) + 1; x < int(right.left()); ++x)
                most = std::max(most, image.pixelColor(x, y).hsvSaturation());
        return most;
    };
    QVERIFY2(saturation(0, 2) < 40, "the letters are grey");
    QVERIFY2(saturation(2, 4) > 80, "😀 in colour");
    QVERIFY2(saturation(4, 8) > 80, "👍🏽 in colour");
    QVERIFY2(saturation(8, 9) > 80, "☕ in colour");
    // The caret after them stands where a layout of the line with the emoji family puts it.
    QTextLayout layout(a->text(), a->layoutFont());
    // Has to come before beginLayout, since the fonts decide the widths from which the line is
    // made.
    emoji::Apply(layout);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // The distance from the line's first caret is compared, so that the editor's margin does not
    // enter into it. If the emoji were drawn in one font and measured in another, the caret after
    // them would stand off.
    QCOMPARE(a->cursorRect(9).left() - a->cursorRect(0).left(), line.cursorToX(9));
}

// What a screen reader reads and does through the accessible interface.
void TextEditorTest::accessibleText() {
    TextEditor area;
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.setPlainText(QStringLiteral("#65\n#\U0001F600"));
    area.setCursorPosition(2);
    // Qt keeps and owns the interface object, so the test must not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().multiLine);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text);
    // Counted in UTF-16 units like the editor's own positions: three for "#65", one for the break,
    // one for # and two for the emoji. Offsets can then pass between the two without conversion.
    QCOMPARE(text->characterCount(), 7);
    QCOMPARE(text->text(0, 7), area.text());
    QCOMPARE(text->cursorPosition(), 2);
    QVERIFY(text->characterRect(1).isValid());
    // Accessibility clients work in screen coordinates, so the point is mapped from the viewport
    // to the screen before it is asked for.
    QCOMPARE(text->offsetAtPoint(area.viewport()->mapToGlobal(area.cursorRect(3).center().toPoint())), 3);

    text->setSelection(0, 1, 3);
    QCOMPARE(area.selectedText(), QStringLiteral("65"));
    int from = -1, to = -1;
    text->selection(0, &from, &to);
    QCOMPARE(from, 1);
    QCOMPARE(to, 3);
    QCOMPARE(text->selectionCount(), 1);
    text->removeSelection(0);
    QVERIFY(!area.hasSelection());

    QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
    QVERIFY(editable);
    // The second number is the end and not a length: units 1 and 2, "65", are replaced. The change
    // has to go through the editor's history, so that the user can undo what an assistive tool
    // did.
    editable->replaceText(1, 3, QStringLiteral("66"));
    QCOMPARE(area.text(), QStringLiteral("#66\n#\U0001F600"));
    area.undo();
    QCOMPARE(area.text(), QStringLiteral("#65\n#\U0001F600"));
}

void TextEditorTest::paragraphsInTheirDirection_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<bool>("oneDirection");  // no direction boundary inside
    QTest::newRow("Hebrew") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd") << true << true;
    // Digits have no strong direction, so the first strong character is the Arabic letter after
    // them and the paragraph runs from right to left although it starts with 123.
    QTest::newRow("Arabic after digits") << QStringLiteral("123 \u0645\u0631\u062d\u0628\u0627") << true << false;
    QTest::newRow("English with a Hebrew word") << QStringLiteral("abc \u05e9\u05dc\u05d5\u05dd def") << false << false;
}

// A paragraph shows in the direction of its first strong character, aligned
// to that side; the caret moves through it in logical order and a click finds
// the position it shows.
void TextEditorTest::paragraphsInTheirDirection() {
    QFETCH(QString, text);
    QFETCH(bool, rightToLeft);
    QFETCH(bool, oneDirection);
    Shown s(400);
    QVERIFY(s.exposed);
    s.area->setPlainText(QStringLiteral("first line\n") + text);
    // "first line" and its break are 11 units, so the tested paragraph starts there. A
    // left-to-right paragraph above it shows that the direction is chosen for each paragraph and
    // not for the whole text.
    const qsizetype start = 11;
    const QRectF first = s.area->cursorRect(start), end = s.area->cursorRect(start + text.size());
    if (rightToLeft) {
        QVERIFY2(first.x() > s.area->viewport()->width() / 2, "aligned right");
        // In a right-to-left paragraph a later position stands further left, so the caret at the
        // end has the smaller x.
        QVERIFY(end.x() < first.x());
    } else {
        QVERIFY(first.x() < s.area->viewport()->width() / 2);
        QVERIFY(end.x() > first.x());
    }
    s.area->setFocus();
    s.area->setCursorPosition(start);
    // End goes to the last position in the text's own order. For a right-to-left line that is its
    // left edge on the screen.
    QTest::keyClick(s.area.get(), Qt::Key_End);
    QCOMPARE(s.area->cursorPosition(), start + text.size());
    // Left out for rows that mix directions. Where the direction changes, one position can belong
    // to two places on the screen, so a click need not lead back to the caret it was taken from.
    for (qsizetype p = start; oneDirection && p <= start + text.size(); ++p) {
        const QRectF at = s.area->cursorRect(p);
        const qsizetype found = s.area->positionAt(QPointF(at.center().x(), at.center().y()));
        // A click on a caret's place finds it, or its twin at a direction boundary.
        QVERIFY2(std::abs(s.area->cursorRect(found).x() - at.x()) < 1.5, qPrintable(QString::number(p)));
    }
}

void TextEditorTest::largeChangeShowsABusyPointer_data() {
    QTest::addColumn<qsizetype>("units");
    QTest::addColumn<bool>("busy");
    // The limit is tested from both sides: one unit less than kBusyUnits leaves the pointer alone,
    // exactly that many already makes it busy.
    QTest::newRow("a key") << qsizetype(1) << false;
    QTest::newRow("a paste just below the size") << TextEditor::kBusyUnits - 1 << false;
    QTest::newRow("a paste of the size") << TextEditor::kBusyUnits << true;
}

// While a large change is laid out and its signals are heard (the window
// converts it then), the pointer is busy; afterwards it is as before.
void TextEditorTest::largeChangeShowsABusyPointer() {
    QFETCH(qsizetype, units);
    QFETCH(bool, busy);
    Shown s(300);
    std::optional<Qt::CursorShape> during;
    connect(s.area.get(), &TextEditor::textChanged, s.area.get(), [&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        // Notes the pointer while the signal is being handled. An empty value means that no
        // override was set then, or that no signal came; the check on `busy` expects one for the
        // large row, so a missing signal fails there.
        during = c ? std::optional(c->shape()) : std::nullopt;
    });
    s.area->setFocus();
    s.area->insertPlainText(QString(units, QLatin1Char('7')));
    QCOMPARE(during.has_value(), busy);
    if (busy) QCOMPARE(*during, Qt::BusyCursor);
    // Override cursors are stacked, so one that was set and not taken back would keep the whole
    // application's pointer busy. None may be left.
    QVERIFY(!QGuiApplication::overrideCursor());
    // Undo of it too.
    during.reset();
    // The undo removes as many units as were put in, so it has to show the same pointer as the
    // insertion. `during` was emptied first, so what is seen here comes from the undo.
    s.area->undo();
    QCOMPARE(during.has_value(), busy);
}

// A key in the middle of a long code list lays out the lines it shows at once and the rest of the
// paragraph while the editor is idle: those lines differ from a whole wrap until then, and the
// line starts and the scroll bar are a whole wrap's after it.
void TextEditorTest::idleWrapFinishesAsAWholeWrap() {
    // 120000 units in a single paragraph, where one key in the middle can move the breaks of the
    // 60000 units after it.
    const QString codes = Repeat(QStringLiteral("#20320"), 20000);
    BesideWhole b;
    QVERIFY(b.exposed);
    TextEditor& editor = b.editor;
    editor.setPlainText(codes);
    editor.setFocus();
    editor.setCursorPosition(codes.size() / 2);
    QTest::keyClick(&editor, Qt::Key_1);
    // Taken before the event loop runs again. The call on the next line waits for events, during
    // which this editor would finish its own wrap and the unfinished state could no longer be
    // seen.
    const std::vector<qsizetype> right = AreaStarts(editor);
    const Starts expected = b.wholeWrap(editor.text(), 10000);
    QVERIFY(!expected.empty());
    QVERIFY(right != expected);  // not all of it yet
    // What is shown is already exact.
    const qsizetype shown = editor.firstVisibleLine() + 200 / editor.lineHeight() + 1;
    // Compared from the first line on, since the lines before the key were not touched by it. A
    // screenful is 200 pixels, the window's height, over the line height; a line more covers one
    // that is partly in view.
    QVERIFY(std::equal(right.begin(), right.begin() + shown, expected.begin()));
    QTRY_VERIFY_WITH_TIMEOUT(AreaStarts(editor) == expected, 10000);
    QCOMPARE(editor.verticalScrollBar()->maximum(), b.whole.verticalScrollBar()->maximum());
    QCOMPARE(editor.cursorPosition(), codes.size() / 2 + 1);
}

// An edit at the start of a long code list, made by the program while the view stays at the list's
// end: the lines between are left to the idle wrap, but those in view show as a whole wrap has them.
void TextEditorTest::editFarAboveTheViewShowsExactLines() {
    const QString codes = Repeat(QStringLiteral("#20320"), 20000);
    BesideWhole b;
    QVERIFY(b.exposed);
    TextEditor& editor = b.editor;
    editor.setPlainText(codes);
    // The first wrap has to be finished before the edit, or the lines found pending afterwards
    // could be left over from it.
    QTRY_VERIFY_WITH_TIMEOUT(!editor.wrapPending(), 10000);
    editor.setCursorPosition(codes.size());
    editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
    const qsizetype endLine = editor.firstVisibleLine();
    QVERIFY(endLine > 0);
    // Three units at the front shift the position of everything after them, and the breaks may
    // fall at other codes in each line down to the view at the end.
    editor.replaceRange(0, 0, QStringLiteral("#97"));
    QVERIFY(editor.wrapPending());  // the lines from the edit's to the view's wait
    editor.viewport()->repaint();
    const Starts shown = AreaStarts(editor);
    const qsizetype first = editor.firstVisibleLine(), page = editor.viewport()->height() / editor.lineHeight();
    // The number of lines between may still be an estimate, so the first visible line is allowed
    // to be one less than before, but it must not jump away from the end.
    QVERIFY(first >= endLine - 1);  // the view stayed at the end
    const Starts expected = b.wholeWrap(editor.text(), 10000);
    QVERIFY(!expected.empty());
    // The last line in view is limited to the last there is, since a page counted from the first
    // visible line can reach past the end. The lines are matched by start and end, because their
    // numbers are not final yet.
    QCOMPARE(FirstLineNotIn(shown, first, std::min<qsizetype>(first + page, qsizetype(shown.size()) - 1), expected),
             -1);
    QTRY_VERIFY_WITH_TIMEOUT(AreaStarts(editor) == expected, 10000);
}

void TextEditorTest::pasteShowsAtOnceAndFinishesIdle_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("before");
    QTest::newRow("ideographs into nothing") << QStringLiteral("你好中文字，我们的世界很大。") << QString();
    QTest::newRow("words after text") << QStringLiteral("the quick brown fox jumps over") << QStringLiteral("abc\ndef");
    QTest::newRow("one code list") << QString() << QStringLiteral("x");
}

// A paste of 300k units lays out what the view shows at once, wherever the caret takes it or the
// scroll bar is dragged, and the rest while the editor is idle: the shown lines are a whole wrap's
// from the start, the text in view stays in place while the lines above it are finished, and at
// the end the line starts and the scroll range are a whole wrap's.
void TextEditorTest::pasteShowsAtOnceAndFinishesIdle() {
    QFETCH(QString, line);
    QFETCH(QString, before);
    QString pasted;
    // The row without a line of its own gets one paragraph: 20000 copies of a 15-unit piece
    // without any break. The others get thousands of paragraphs of slightly different lengths, so
    // that their line ends do not all repeat the same pattern.
    if (line.isEmpty()) {
        while (pasted.size() < 300000) pasted += QStringLiteral("#20320#22909#65");
    } else {
        // Paragraphs of two to four lines, broken at different points.
        for (int i = 0; pasted.size() < 300000; ++i)
            pasted += line.mid(i % 7) + line + line.left(i % 5) + line.mid(i % 3) + u'\n';
    }
    BesideWhole b;
    QVERIFY(b.exposed);
    TextEditor& editor = b.editor;
    editor.setPlainText(before);
    editor.setFocus();
    editor.setCursorPosition(before.size() / 2);
    editor.insertPlainText(pasted);
    // One paragraph wraps from its start to the caret's lines at once; in many, the caret's are
    // wrapped first.
    QCOMPARE(editor.wrapPending(), !line.isEmpty());
    const std::vector<qsizetype> now = AreaStarts(editor);
    const qsizetype first = editor.firstVisibleLine(), page = editor.viewport()->height() / editor.lineHeight();
    QVERIFY(editor.viewport()->rect().contains(editor.cursorRect(editor.cursorPosition()).center().toPoint()));
    // The scroll bar dragged halfway: the lines that show there are exact at once too.
    auto* bar = editor.verticalScrollBar();
    // Moves the view into lines that were not wrapped yet in the rows with many paragraphs.
    // Setting the value has to lay them out at once, since the snapshot below is taken without a
    // return to the event loop.
    bar->setValue(bar->maximum() / 2);
    const std::vector<qsizetype> middle = AreaStarts(editor);
    const qsizetype top = editor.firstVisibleLine();
    QVERIFY(editor.wrapPending() || line.isEmpty());  // all of the above before any idle time

    // The wait for the other editor lets this one work as well. From here on its lines above the
    // view may be finished and their number change, which is why both snapshots were taken before.
    const Starts expected = b.wholeWrap(editor.text(), 20000);
    QVERIFY(!expected.empty());
    // The caret's lines showed exact, and so did those halfway.
    QCOMPARE(FirstLineNotIn(now, first, std::min<qsizetype>(first + page, qsizetype(now.size()) - 1), expected), -1);
    QCOMPARE(FirstLineNotIn(middle, top, std::min<qsizetype>(top + page, qsizetype(middle.size()) - 2), expected), -1);
    // The text in view stays in place while the lines above it are finished.
    const qsizetype topStart = middle[std::size_t(top)];
    QCOMPARE(editor.lineStart(editor.firstVisibleLine()), topStart);
    QTRY_VERIFY_WITH_TIMEOUT(!editor.wrapPending(), 20000);
    QCOMPARE(AreaStarts(editor), expected);
    QCOMPARE(editor.verticalScrollBar()->maximum(), b.whole.verticalScrollBar()->maximum());
    QCOMPARE(editor.lineStart(editor.firstVisibleLine()), topStart);
    QCOMPARE(editor.cursorPosition(), before.size() / 2 + pasted.size());
}

// Makes the main function with a QApplication, which the widgets need, and runs the tests. The
// include after it holds the meta-object code of the test class; it is needed here because the
// class is declared in a source file and not in a header.
QTEST_MAIN(TextEditorTest)
#include "text_editor_test.moc"
