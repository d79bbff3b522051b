// Where the caret goes in the editor, side by side with a QPlainTextEdit of the same font and
// viewport: keys in right-to-left and mixed text, End and clicks at a wrapped line's end, PageUp and
// PageDown, double clicks and Shift+clicks by words, Ctrl+arrows over Unicode's WordBreakTest
// strings; Right, Left and Delete over Unicode's GraphemeBreakTest; the middle-click paste.
#include "editor/text_editor.h"
#include "tests/editor/unicode_break_test.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

namespace {

// The editor and a QPlainTextEdit with the same font, frame and scroll bars, so that their viewports
// and line widths agree.
struct SideBySide {
    // Shows both widgets as separate windows and waits for each. A failed wait is only recorded in
    // `exposed`, because QVERIFY returns from the function it stands in and could not end the
    // calling test from here.
    SideBySide(int width, int height) {
        area = std::make_unique<TextEditor>();
        edit = std::make_unique<QPlainTextEdit>();
        edit->setFont(area->layoutFont());
        edit->setFrameStyle(area->frameStyle());
        // Bars that don't come and go with the text keep the stock viewport at one size, so the
        // wrap width doesn't depend on how long the text is.
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        for (QAbstractScrollArea* w : widgets()) {
            w->resize(width, height);
            w->show();
            // The flag starts false, so the first widget's own wait decides it and the second can
            // only keep it true. If the area fails and the edit succeeds, the result is true &&
            // (false || false), which is false.
            exposed = QTest::qWaitForWindowExposed(w) && (exposed || w == area.get());
        }
    }
    // Borrowed pointers; the struct keeps ownership. The area has to come first, since the
    // constructor takes the first result by comparing with it.
    std::vector<QAbstractScrollArea*> widgets() const { return {area.get(), edit.get()}; }
    void setText(const QString& text) {
        area->setPlainText(text);
        edit->setPlainText(text);
    }
    // The anchor is placed first and the caret then moves away from it keeping the selection, so
    // equal arguments leave a plain caret and position < anchor gives a backward selection.
    // textCursor() returns a copy, which takes effect only through setTextCursor().
    void setCursor(int anchor, int position) {
        area->setCursorPosition(anchor);
        area->setCursorPosition(position, true);
        QTextCursor c = edit->textCursor();
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
    }
    // Key sequences ("Ctrl+Left"), or "=text" typed as one key's text.
    static void Press(QWidget* w, const QString& step) {
        // The two editors are separate top-level windows and only one can be active, so activation
        // and focus are moved before each step.
        w->activateWindow();
        w->setFocus();
        if (step.startsWith(QLatin1Char('='))) {
            QTest::keyClicks(w, step.mid(1));
        } else {
            QTest::keySequence(w, QKeySequence::fromString(step));
        }
    }
    std::unique_ptr<TextEditor> area;
    std::unique_ptr<QPlainTextEdit> edit;
    bool exposed = false;
};

QString Repeat(const QString& s, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// The visual line the caret shows on, counted from the text's start.
int CaretRow(const TextEditor& area) {
    // Both rectangles shift alike when the view scrolls, so the difference of their tops doesn't
    // depend on the scroll position. With a line height of 18, tops of -14 and 22 give row 2;
    // rounding absorbs fractions of a pixel.
    return qRound((area.cursorRect(area.cursorPosition()).top() - area.cursorRect(0).top()) / area.lineHeight());
}
int CaretRow(const QPlainTextEdit& edit) {
    const QTextCursor c = edit.textCursor();
    int row = 0;
    // Adds up the visual lines of the paragraphs before the caret's own. With paragraphs of 3 and
    // 1 lines before it and the caret on its paragraph's second line, the row is 3 + 1 + 1 = 5.
    for (QTextBlock b = edit.document()->firstBlock(); b != c.block(); b = b.next()) row += b.layout()->lineCount();
    return row + c.block().layout()->lineForTextPosition(c.positionInBlock()).lineNumber();
}

// There is no newline after the last number, so the text has exactly `lines` paragraphs and
// paragraph n reads n.
QString Numbered(int lines) {
    QStringList out;
    for (int i = 0; i < lines; ++i) out << QString::number(i);
    return out.join(QLatin1Char('\n'));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the table for the
// slot of the same name without it. The class has no fields, so each run builds its own widgets
// and nothing carries over between rows.
class TextEditorCaretTest : public QObject {
    Q_OBJECT
private slots:
    void keysAsThePlainTextEdit_data();
    void keysAsThePlainTextEdit();
    void verticalMovesKeepTheColumnInRightToLeftLines();
    void pagesAsThePlainTextEdit_data();
    void pagesAsThePlainTextEdit();
    void clicksAsThePlainTextEdit_data();
    void clicksAsThePlainTextEdit();
    void doubleClickWordsAsThePlainTextEdit_data();
    void doubleClickWordsAsThePlainTextEdit();
    void wordKeysOverWordBreakTest();
    void clusterKeysOverGraphemeBreakTest();
    void middleClickPastesThePrimarySelection();
};

// ------------------------------------------------------------------------------------------------
// Keys

void TextEditorCaretTest::keysAsThePlainTextEdit_data() {
    // Column names and types have to match the QFETCH calls of the test that reads them.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("steps");
    const QString hebrew = QStringLiteral("שלום עולם");
    const QString mixed = QStringLiteral("abc שלום עולם def");
    const QString arabicFirst = QStringLiteral("مرحبا hello بالعالم");
    const QString wrapped = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk");
    // 360 characters without a space, far wider than the 160 pixel rows below, so the lines have
    // to break inside the run.
    const QString longRun = Repeat(QStringLiteral("#20320"), 60);
    // The jump to the start is a step like the others, so its result is recorded and compared too.
    const QStringList home = {QStringLiteral("Ctrl+Home")};
    // Right to left: Left goes forward, Right back, the words likewise; a selection collapses to
    // the side the key points to.
    QTest::newRow("rtl Left x3") << hebrew << 300 << home + QStringList{"Left", "Left", "Left"};
    QTest::newRow("rtl Left x3, Right") << hebrew << 300 << home + QStringList{"Left", "Left", "Left", "Right"};
    QTest::newRow("rtl Ctrl+Left, Ctrl+Left") << hebrew << 300 << home + QStringList{"Ctrl+Left", "Ctrl+Left"};
    QTest::newRow("rtl Ctrl+End, Ctrl+Right") << hebrew << 300 << QStringList{"Ctrl+End", "Ctrl+Right"};
    QTest::newRow("rtl Shift+Left x2, Left")
        << hebrew << 300 << home + QStringList{"Left", "Shift+Left", "Shift+Left", "Left"};
    // The same selection as the row above, from 1 to 3, now left with the opposite key, so that
    // both ends of it are tried.
    QTest::newRow("rtl Shift+Left x2, Right")
        << hebrew << 300 << home + QStringList{"Left", "Shift+Left", "Shift+Left", "Right"};
    // The first strong letter is Arabic, which makes the whole paragraph right to left even with a
    // Latin word inside it.
    QTest::newRow("arabic first, Right from the end")
        << arabicFirst << 300 << QStringList{"Ctrl+End", "Right", "Right", "Ctrl+Right"};
    // The first four characters are "abc " and the Hebrew starts at 4, so six steps from 0 cross
    // the change of direction inside a left-to-right paragraph.
    QTest::newRow("mixed Right x6") << mixed << 300
                                    << home + QStringList{"Right", "Right", "Right", "Right", "Right", "Right"};
    QTest::newRow("mixed Ctrl+Right x3") << mixed << 300
                                         << home + QStringList{"Ctrl+Right", "Ctrl+Right", "Ctrl+Right"};
    // The Hebrew has 9 characters, so "abc" starts at 10. The first Left crosses the newline to 9,
    // and the second is then pressed in the right-to-left paragraph, where the key's direction is
    // the other way round.
    QTest::newRow("two paragraphs, Left across")
        << hebrew + QLatin1Char('\n') + QStringLiteral("abc") << 300 << QStringList{"Ctrl+End", "Home", "Left", "Left"};
    // Vertical moves through right-to-left lines keep the caret's x.
    // End on a line wrapped after a space stops before it; typing there stays on the line.
    QTest::newRow("End at a wrap, type") << wrapped << 160 << home + QStringList{"End", "=X"};
    // Right first puts the anchor at 1, so the recorded pair shows that the anchor stays while the
    // caret goes to the line's end.
    QTest::newRow("Shift+End at a wrap") << wrapped << 160 << home + QStringList{"Right", "Shift+End"};
    QTest::newRow("End, Down, Down") << wrapped << 160 << home + QStringList{"End", "Down", "Down"};
    // Leaves a wrapped line's end upwards; Down comes first so that there is a line above.
    QTest::newRow("End, Down on the last line") << wrapped << 160 << home + QStringList{"Down", "End", "Up"};
    // A line broken inside a word: End goes to the next line's start, End again to its end.
    QTest::newRow("emergency End, End") << longRun << 160 << home + QStringList{"End", "End"};
    QTest::newRow("emergency End, type") << longRun << 160 << home + QStringList{"End", "=7"};
    QTest::newRow("emergency Down past the end")
        << longRun + QStringLiteral("\n#20320#20320#20320#20320#20320#20320#20320") << 160
        << QStringList{"Ctrl+End", "Up"};
    // An emoji after Devanagari on the line before: Right, Delete keep its pair whole.
    QTest::newRow("emoji after Devanagari, Right x3")
        << QStringLiteral("क\n😀 x") << 300 << QStringList{"Ctrl+End", "Home", "Right", "Right", "Right"};
    // The emoji is two UTF-16 units, 2 and 3, after the letter and the newline. Home leaves the
    // caret at 2, and Del has to take both units; taking one would leave half a surrogate pair.
    QTest::newRow("emoji after Devanagari, Delete")
        << QStringLiteral("क\n😀 x") << 300 << QStringList{"Ctrl+End", "Home", "Del"};
}

void TextEditorCaretTest::keysAsThePlainTextEdit() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, steps);
    SideBySide s(width, 200);
    QVERIFY(s.exposed);
    // Equal viewports are the ground for comparing wraps at all. Checked before any key, so a
    // difference in style or frame isn't reported as a wrong caret.
    QCOMPARE(s.area->viewport()->size(), s.edit->viewport()->size());
    s.setText(text);
    QStringList ours, theirs;
    // Each step goes to both editors before the next, and the pairs are compared only after the
    // last one, so a failure shows the whole path. A selection from 1 to 3 is noted as "1:3".
    for (const QString& step : steps) {
        SideBySide::Press(s.area.get(), step);
        SideBySide::Press(s.edit.get(), step);
        const QTextCursor c = s.edit->textCursor();
        ours << QStringLiteral("%1:%2").arg(s.area->anchor()).arg(s.area->cursorPosition());
        theirs << QStringLiteral("%1:%2").arg(c.anchor()).arg(c.position());
    }
    QCOMPARE(ours.join(QLatin1Char(' ')), theirs.join(QLatin1Char(' ')));
    QCOMPARE(s.area->text(), s.edit->toPlainText());
    // The caret shows on the same visual line as the stock editor's.
    QCOMPARE(CaretRow(*s.area), CaretRow(*s.edit));
}

QString Dump(const TextEditor& area) {
    QString dump;
    for (qsizetype c = area.lineStart(1); c <= area.lineStart(3); ++c)
        dump += QStringLiteral(" %1:%2").arg(c).arg(area.cursorRect(c).x());
    return dump;
}

// Right-to-left paragraphs are aligned right here (the stock editor leaves them at the left), so Up
// and Down are checked on the editor's own geometry: the caret lands on the caret place of the next
// line nearest to the x it had, as QTextLine::xToCursor finds it.
void TextEditorCaretTest::verticalMovesKeepTheColumnInRightToLeftLines() {
    TextEditor area;
    area.resize(170, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.setPlainText(Repeat(QStringLiteral("שלום עולם "), 8));
    area.setFocus();
    QVERIFY(area.lineCount() > 3);
    for (qsizetype p = area.lineStart(1); p < area.lineStart(2); ++p) {
        area.setCursorPosition(p);
        const qreal x = area.cursorRect(p).x();
        QTest::keyClick(&area, Qt::Key_Down);
        const qsizetype q = area.cursorPosition();
        QCOMPARE(area.lineOf(q), 2);
        qreal best = 1e9;
        for (qsizetype c = area.lineStart(2); c < area.lineStart(3); ++c)
            best = std::min(best, std::abs(area.cursorRect(c).x() - x));
        QVERIFY2(
            std::abs(area.cursorRect(q).x() - x) <= best + 0.5,
            qPrintable(QStringLiteral("from %1 (x %3) to %2; best %4;").arg(p).arg(q).arg(x).arg(best) + Dump(area)));
        // On the way back only the line is checked, not that the caret returns to p.
        QTest::keyClick(&area, Qt::Key_Up);
        QCOMPARE(area.lineOf(area.cursorPosition()), 1);
    }
}

void TextEditorCaretTest::pagesAsThePlainTextEdit_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("steps");
    const QStringList downDownUp = {"PgDown", "PgDown", "PgUp"};
    // 300, 307 and 311 lie a few pixels apart, so the part of a line left over at the view's
    // bottom varies, and with it what counts as a page.
    for (int height : {150, 300, 307, 311}) {
        for (int start : {0, 5, 30}) {
            QTest::addRow("height %d from line %d", height, start) << height << start << downDownUp;
        }
        QTest::addRow("height %d, Shift+PgDown x2, PgUp x3", height)
            << height << 3 << QStringList{"Shift+PgDown", "Shift+PgDown", "PgUp", "PgUp", "PgUp"};
    }
}

void TextEditorCaretTest::pagesAsThePlainTextEdit() {
    QFETCH(int, height);
    QFETCH(int, start);
    QFETCH(QStringList, steps);
    SideBySide s(240, height);
    QVERIFY(s.exposed);
    QCOMPARE(s.area->viewport()->size(), s.edit->viewport()->size());
    // Numbers of at most three digits fit on one row, so a visual line here and a block number in
    // the stock editor count the same thing.
    s.setText(Numbered(200));
    const int startPosition = int(s.edit->document()->findBlockByNumber(start).position());
    s.setCursor(startPosition, startPosition);
    s.area->verticalScrollBar()->setValue(std::max(0, start - 2));
    s.edit->verticalScrollBar()->setValue(std::max(0, start - 2));
    QStringList ours, theirs;
    for (const QString& step : steps) {
        SideBySide::Press(s.area.get(), step);
        SideBySide::Press(s.edit.get(), step);
        const QTextCursor c = s.edit->textCursor();
        // Anchor line, caret line and scroll value, as in "3:10@8", so a page that moves the caret
        // rightly but scrolls differently still fails.
        ours << QStringLiteral("%1:%2@%3")
                    .arg(s.area->lineOf(s.area->anchor()))
                    .arg(s.area->lineOf(s.area->cursorPosition()))
                    .arg(s.area->verticalScrollBar()->value());
        theirs << QStringLiteral("%1:%2@%3")
                      .arg(s.edit->document()->findBlock(c.anchor()).blockNumber())
                      .arg(c.blockNumber())
                      .arg(s.edit->verticalScrollBar()->value());
    }
    QCOMPARE(ours.join(QLatin1Char(' ')), theirs.join(QLatin1Char(' ')));
}

// ------------------------------------------------------------------------------------------------
// Mouse

// Left-to-right paragraphs, with right-to-left words in them: a right-to-left paragraph is aligned
// right here and left in the stock editor, so its clicks are checked on their own geometry (a click
// on a caret's place finds it, text_editor_test).
void TextEditorCaretTest::clicksAsThePlainTextEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("wrapped words") << QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg") << 160;
    QTest::newRow("wrapped with runs of spaces") << QStringLiteral("aaaa   bbbb cccc    dddd eeee") << 160;
    QTest::newRow("code list broken inside words") << Repeat(QStringLiteral("#20320"), 30) << 160;
    QTest::newRow("mixed") << QStringLiteral("abc שלום עולם def ghi אבג דהו xyz") << 200;
}

void TextEditorCaretTest::clicksAsThePlainTextEdit() {
    QFETCH(QString, text);
    QFETCH(int, width);
    SideBySide s(width, 200);
    QVERIFY(s.exposed);
    QCOMPARE(s.area->viewport()->size(), s.edit->viewport()->size());
    s.setText(text);
    // The texts have no newline, so the first block is the whole document and its layout holds all
    // the lines. The document owns the layout; clicking doesn't change the text, so the pointer
    // stays good through the loop.
    QTextLayout* layout = s.edit->document()->firstBlock().layout();
    // The loop takes line starts from the area and uses them in both editors, which makes sense
    // only when both have the same lines.
    QCOMPARE(s.area->lineCount(), qsizetype(layout->lineCount()));
    int differ = 0;
    QStringList shown;
    for (qsizetype line = 0; line < s.area->lineCount(); ++line) {
        const qsizetype start = s.area->lineStart(line);
        // A copy of the cursor, used only to ask for a rectangle; the stock editor's caret doesn't
        // move.
        QTextCursor atStart = s.edit->textCursor();
        atStart.setPosition(int(start));
        // Each editor is asked for its own height of the line, since their margins above the text
        // need not agree; x is shared.
        const int ourY = int(s.area->cursorRect(start).center().y());
        const int theirY = s.edit->cursorRect(atStart).center().y();
        // Goes over the full viewport width, so clicks before the line's text and beyond its end
        // are tried too.
        for (int x = 0; x < s.area->viewport()->width(); x += 3) {
            QTest::mouseClick(s.area->viewport(), Qt::LeftButton, {}, QPoint(x, ourY));
            QTest::mouseClick(s.edit->viewport(), Qt::LeftButton, {}, QPoint(x, theirY));
            const qsizetype ours = s.area->cursorPosition(), theirs = s.edit->textCursor().position();
            // Mismatches are counted rather than failing at once, so the final message can show up
            // to eight of them across the lines.
            if (ours != theirs) {
                ++differ;
                if (shown.size() < 8)
                    shown << QStringLiteral("line %1 x %2: %3 (stock %4)").arg(line).arg(x).arg(ours).arg(theirs);
            }
            // The caret shows on the line clicked, as the stock editor's does.
            if (ours == theirs) QCOMPARE(CaretRow(*s.area), CaretRow(*s.edit));
        }
    }
    QVERIFY2(differ == 0, qPrintable(shown.join(QStringLiteral("; "))));
}

void TextEditorCaretTest::doubleClickWordsAsThePlainTextEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("shiftAt");  // a Shift+click after the double click, or -1
    QTest::newRow("japanese with its full stop") << QStringLiteral("文章です。 次") << 1 << -1;
    // The flag is two code points of two UTF-16 units each, so 4 is the start of "bar".
    QTest::newRow("a flag and a word") << QStringLiteral("🇩🇪bar baz") << 4 << -1;
    QTest::newRow("emoji with a tone after punctuation") << QStringLiteral("##👍🏽 x") << 2 << -1;
    QTest::newRow("word after a left-to-right mark") << QStringLiteral("a \u200Eword b") << 5 << -1;
    QTest::newRow("on spaces") << QStringLiteral("abc   def") << 4 << -1;
    QTest::newRow("on punctuation") << QStringLiteral("ab.,;cd") << 3 << -1;
    QTest::newRow("at a paragraph's start") << QStringLiteral("x\nword") << 2 << -1;
    QTest::newRow("Shift+click a later word") << QStringLiteral("one two three four") << 1 << 10;
    // The words start at 0, 4, 8 and 14: the double click falls in "four" and the Shift+click in
    // "two", so the selection has to grow backwards.
    QTest::newRow("Shift+click an earlier word") << QStringLiteral("one two three four") << 15 << 5;
    QTest::newRow("Shift+click inside the word") << QStringLiteral("one two three four") << 9 << 10;
    QTest::newRow("Shift+click on a word's start") << QStringLiteral("one two three four") << 1 << 8;
    QTest::newRow("Shift+click after an empty line") << QStringLiteral("\n") << 0 << 1;
    QTest::newRow("Shift+click after an empty line into a word") << QStringLiteral("\nab cd") << 0 << 5;
    QTest::newRow("a narrow no-break space ends the word") << QStringLiteral("op😀b\u202F") << 1 << -1;
    QTest::newRow("a word after a narrow no-break space") << QStringLiteral("ab\u202Fcd") << 4 << -1;
    QTest::newRow("an ideographic space ends the word") << QStringLiteral("ab\u3000cd") << 1 << -1;
}

void TextEditorCaretTest::doubleClickWordsAsThePlainTextEdit() {
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, shiftAt);
    SideBySide s(400, 120);
    QVERIFY(s.exposed);
    s.setText(text);
    // Never given back to the editor: it serves only to find where a position is drawn, so that
    // the mouse alone moves the real caret.
    QTextCursor c = s.edit->textCursor();
    c.setPosition(at);
    const QPoint theirs = s.edit->cursorRect(c).center();
    const QPoint ours = s.area->cursorRect(at).center().toPoint();
    QTest::mouseDClick(s.area->viewport(), Qt::LeftButton, {}, ours);
    QTest::mouseDClick(s.edit->viewport(), Qt::LeftButton, {}, theirs);
    const auto range = [](qsizetype anchor, qsizetype position) {
        return QStringLiteral("%1:%2").arg(anchor).arg(position);
    };
    // Anchor and caret are compared in order, so the same word selected in the opposite direction
    // would fail.
    QCOMPARE(range(s.area->anchor(), s.area->cursorPosition()),
             range(s.edit->textCursor().anchor(), s.edit->textCursor().position()));
    if (shiftAt < 0) return;
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // not a triple click
    c.setPosition(shiftAt);
    QTest::mouseClick(s.area->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      s.area->cursorRect(shiftAt).center().toPoint());
    QTest::mouseClick(s.edit->viewport(), Qt::LeftButton, Qt::ShiftModifier, s.edit->cursorRect(c).center());
    QCOMPARE(range(s.area->anchor(), s.area->cursorPosition()),
             range(s.edit->textCursor().anchor(), s.edit->textCursor().position()));
}

void TextEditorCaretTest::middleClickPastesThePrimarySelection() {
    if (!QGuiApplication::clipboard()->supportsSelection())
        QSKIP("this platform has no primary selection (the test runs again under Xvfb)");
    SideBySide s(300, 120);
    QVERIFY(s.exposed);
    s.setText(QStringLiteral("abc def"));
    // Leaves "e" selected, to show that the paste goes to the place clicked and doesn't replace
    // the selection.
    s.setCursor(5, 6);
    // Comes after the selection is made, since selecting text can itself take over the primary
    // selection.
    QGuiApplication::clipboard()->setText(QStringLiteral("PRIMARY"), QClipboard::Selection);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("PRIMARY"));
    QTest::mouseClick(s.area->viewport(), Qt::MiddleButton, {}, s.area->cursorRect(2).center().toPoint());
    QCOMPARE(s.area->text(), QStringLiteral("abPRIMARYc def"));
    // The click was at 2 and the pasted word has 7 characters, so the caret belongs at 9, right
    // after it.
    QCOMPARE(s.area->cursorPosition(), 9);
    QVERIFY(!s.area->hasSelection());
    SideBySide::Press(s.area.get(), QStringLiteral("=X"));
    QCOMPARE(s.area->text(), QStringLiteral("abPRIMARYXc def"));
}

// ------------------------------------------------------------------------------------------------
// Unicode's test files

// Ctrl+Right from the start and Ctrl+Left from the end of every WordBreakTest.txt string (in its
// '\n' form) stop where the stock editor's stop.
void TextEditorCaretTest::wordKeysOverWordBreakTest() {
    const QString path = UnicodeDataFile("WordBreakTest.txt");
    if (!QFile::exists(path)) QSKIP("WordBreakTest.txt is absent (package unicode-data)");
    const std::vector<UnicodeBreakCase> cases = ReadUnicodeBreakTest(path.toStdString(), true);
    // Guards against a file that yields few or no cases, for which the final count would agree
    // without testing much.
    QVERIFY(cases.size() > 1000);
    SideBySide s(2000, 100);
    QVERIFY(s.exposed);
    int agree = 0;
    QStringList shown;
    for (const UnicodeBreakCase& c : cases) {
        s.setText(c.text);
        QStringList ours, theirs;
        for (const char* key : {"Ctrl+Right", "Ctrl+Left"}) {
            const bool right = QByteArray(key) == "Ctrl+Right";
            s.setCursor(right ? 0 : int(c.text.size()), right ? 0 : int(c.text.size()));
            const QKeySequence sequence = QKeySequence::fromString(QLatin1String(key));
            // A caret that moves by at least one unit each time needs at most size() moves and one
            // more press to show that it stopped. The bound also ends the loop if a caret should
            // go back and forth.
            for (int i = 0; i < c.text.size() + 1; ++i) {
                const qsizetype ourWas = s.area->cursorPosition(), theirWas = s.edit->textCursor().position();
                QTest::keySequence(s.area.get(), sequence);
                QTest::keySequence(s.edit.get(), sequence);
                ours << QString::number(s.area->cursorPosition());
                theirs << QString::number(s.edit->textCursor().position());
                // Stops only when neither caret moved, after the positions are noted. If one
                // editor stops early its last position repeats, so the two lists keep the same
                // length.
                if (s.area->cursorPosition() == ourWas && s.edit->textCursor().position() == theirWas) break;
            }
        }
        if (ours == theirs) {
            ++agree;
        } else if (shown.size() < 5) {
            shown << QStringLiteral("line %1: %2 (stock %3)").arg(c.line).arg(ours.join(u',')).arg(theirs.join(u','));
        }
    }
    qInfo("WordBreakTest.txt: Ctrl+arrows agree with QPlainTextEdit on %d of %d strings", agree, int(cases.size()));
    QVERIFY2(agree == int(cases.size()), qPrintable(shown.join(QStringLiteral("; "))));
}

// Right and Left from every boundary of every GraphemeBreakTest.txt string stop at the next and the
// previous boundary, and Delete takes exactly the cluster after the caret (keys swapped where the
// paragraph runs right to left).
void TextEditorCaretTest::clusterKeysOverGraphemeBreakTest() {
    const QString path = UnicodeDataFile("GraphemeBreakTest.txt");
    if (!QFile::exists(path)) QSKIP("GraphemeBreakTest.txt is absent (package unicode-data)");
    const std::vector<UnicodeBreakCase> cases = ReadUnicodeBreakTest(path.toStdString(), true);
    QVERIFY(cases.size() > 500);
    TextEditor area;
    area.resize(2000, 100);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    int agree = 0;
    QStringList shown;
    for (const UnicodeBreakCase& c : cases) {
        bool ok = true;
        const auto& b = c.boundaries;
        // The checks below take the first boundary as 0 and the last as the text's end. The loop
        // leaves a string at its first failing boundary, so each string gives at most one message.
        for (std::size_t i = 0; i < b.size() && ok; ++i) {
            // Delete changed the text in the pass before, so each boundary starts from the full
            // string.
            area.setPlainText(c.text);
            area.setCursorPosition(b[i]);
            // A right-to-left paragraph is aligned right, so its first caret place lies in the
            // right half. The 2000 pixel width keeps the short strings well apart from the middle.
            const bool rtl = area.cursorRect(0).left() > area.viewport()->width() / 2;
            const Qt::Key forward = rtl ? Qt::Key_Left : Qt::Key_Right, back = rtl ? Qt::Key_Right : Qt::Key_Left;
            QTest::keyClick(&area, forward);
            ok = area.cursorPosition() == (i + 1 < b.size() ? b[i + 1] : b[i]);
            area.setCursorPosition(b[i]);
            QTest::keyClick(&area, back);
            ok = ok && area.cursorPosition() == (i > 0 ? b[i - 1] : 0);
            area.setCursorPosition(b[i]);
            QTest::keyClick(&area, Qt::Key_Delete);
            const qsizetype next = i + 1 < b.size() ? b[i + 1] : b[i];
            // With boundaries 0, 2 and 3, Delete at 0 has to leave the text from 2 on. At the last
            // boundary next equals b[i], so the expected text is the whole string, untouched.
            ok = ok && area.text() == c.text.left(b[i]) + c.text.mid(next);
            if (!ok && shown.size() < 5) shown << QStringLiteral("line %1 at %2").arg(c.line).arg(b[i]);
        }
        agree += ok;
    }
    qInfo("GraphemeBreakTest.txt: Right, Left and Delete agree on %d of %d lines", agree, int(cases.size()));
    QVERIFY2(agree == int(cases.size()), qPrintable(shown.join(QStringLiteral("; "))));
}

QTEST_MAIN(TextEditorCaretTest)
#include "text_editor_caret_test.moc"
