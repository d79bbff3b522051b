// What a screen reader hears of the editor and the window: the editor's events and text interface
// against a QPlainTextEdit's, and the names of the window's fields. Accessibility is switched on
// without a bridge, so an update handler hears every event and no accessibility bus is needed.
#include "m_main.h"
#include "editor/layout_cache.h"
#include "editor/line_breaker.h"
#include "platform/accessibility.h"
#include "editor/text_editor.h"
#include "editor/text_editor_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The events of one widget, each as a line: what, where, and what travelled with it. The removed
// text travels as its length only: QPlainTextEdit sends spaces for it.
QObject* gListened = nullptr;
QStringList gHeard;
qsizetype gLargestText = 0;  // the longest text any event carried

// Line breaks shown; QPlainTextEdit's events carry its paragraph separators for them.
QString Visible(QString s) {
    return s.replace(QLatin1Char('\n'), QStringLiteral("⏎")).replace(QChar::ParagraphSeparator, QStringLiteral("⏎"));
}

void Hear(QAccessibleEvent* event) {
    if (event->object() != gListened) return;
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
        gHeard << QStringLiteral("caret %1").arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        gHeard << QStringLiteral("selection %1-%2 caret %3")
                      .arg(std::min(e->selectionStart(), e->selectionEnd()))
                      .arg(std::max(e->selectionStart(), e->selectionEnd()))
                      .arg(e->cursorPosition());
        break;
    }
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        gLargestText = std::max(gLargestText, e->textInserted().size());
        gHeard << QStringLiteral("insert at %1 '%2' caret %3")
                      .arg(e->changePosition())
                      .arg(Visible(e->textInserted()))
                      .arg(e->cursorPosition());
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        gLargestText = std::max(gLargestText, e->textRemoved().size());
        gHeard << QStringLiteral("remove at %1 %2 units caret %3")
                      .arg(e->changePosition())
                      .arg(e->textRemoved().size())
                      .arg(e->cursorPosition());
        break;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        gLargestText = std::max({gLargestText, e->textInserted().size(), e->textRemoved().size()});
        gHeard << QStringLiteral("replace at %1 %2 units by '%3' caret %4")
                      .arg(e->changePosition())
                      .arg(e->textRemoved().size())
                      .arg(Visible(e->textInserted()))
                      .arg(e->cursorPosition());
        break;
    }
    default: break;
    }
}

// A screen reader's questions after each change or caret move: the character, word and line at the
// caret and the caret's box, kept with their answers to check once the keys are done.
struct Asked {
    TextEditor* area;
    QAccessible::TextBoundaryType boundary;
    int start, end;
    QString text;
};
std::vector<Asked> gAsked;

void Ask(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated: break;
    default: return;
    }
    auto* area = qobject_cast<TextEditor*>(event->object());
    QAccessibleInterface* iface = event->accessibleInterface();
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!area || !text) return;
    const int caret = text->cursorPosition();
    for (auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
        Asked a{area, boundary, 0, 0, {}};
        a.text = text->textAtOffset(caret, boundary, &a.start, &a.end);
        gAsked.push_back(a);
    }
    (void)text->characterRect(caret);
}

// A TextEditor and a QPlainTextEdit of the same font and width, shown.
struct Pair {
    explicit Pair(int width = 300) {
        editor.resize(width, 200);
        plain.setFont(editor.layoutFont());
        plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // as the editor's, for the same width
        plain.resize(width, 200);
        editor.show();
        plain.show();
        exposed = QTest::qWaitForWindowExposed(&editor) && QTest::qWaitForWindowExposed(&plain);
    }
    void setText(const QString& text, int anchor, int cursor) {
        editor.setPlainText(text);
        editor.setCursorPosition(anchor);
        editor.setCursorPosition(cursor, true);
        plain.setPlainText(text);
        QTextCursor c = plain.textCursor();
        c.setPosition(anchor);
        c.setPosition(cursor, QTextCursor::KeepAnchor);
        plain.setTextCursor(c);
    }
    QAccessibleTextInterface* editorText() { return QAccessible::queryAccessibleInterface(&editor)->textInterface(); }
    QAccessibleTextInterface* plainText() { return QAccessible::queryAccessibleInterface(&plain)->textInterface(); }
    TextEditor editor;
    QPlainTextEdit plain;
    bool exposed = false;
};

// Presses keys written as QKeySequence writes them, separated by spaces.
void Press(QWidget* w, const QString& keys) {
    w->activateWindow();
    w->setFocus();
    for (const QString& key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QTest::keySequence(w, QKeySequence::fromString(key));
}

QStringList Heard(QWidget* w, const QString& keys) {
    gListened = w;
    gHeard.clear();
    Press(w, keys);
    gListened = nullptr;
    return gHeard;
}

const char* BoundaryName(QAccessible::TextBoundaryType type) {
    switch (type) {
    case QAccessible::CharBoundary: return "character";
    case QAccessible::WordBoundary: return "word";
    case QAccessible::SentenceBoundary: return "sentence";
    case QAccessible::ParagraphBoundary: return "paragraph";
    case QAccessible::LineBoundary: return "line";
    case QAccessible::NoBoundary: return "all";
    }
    return "?";
}

// One answer of the text interface as a line, to compare; its ends in `start` and `end`.
QString Answer(QAccessibleTextInterface* text, const char* which, int offset, QAccessible::TextBoundaryType type,
               int& start, int& end) {
    QString found;
    if (qstrcmp(which, "at") == 0) found = text->textAtOffset(offset, type, &start, &end);
    if (qstrcmp(which, "before") == 0) found = text->textBeforeOffset(offset, type, &start, &end);
    if (qstrcmp(which, "after") == 0) found = text->textAfterOffset(offset, type, &start, &end);
    return QStringLiteral("%1 %2 %3: [%4, %5) '%6'")
        .arg(QLatin1String(which), QLatin1String(BoundaryName(type)))
        .arg(offset)
        .arg(start)
        .arg(end)
        .arg(Visible(found));
}

bool InsidePair(const QString& text, int offset) {
    return offset > 0 && offset < text.size() && text.at(offset).isLowSurrogate() &&
           text.at(offset - 1).isHighSurrogate();
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eventsAsThePlainTextEdit_data();
    void eventsAsThePlainTextEdit();
    void eventsCarryTheChangeOnly();
    void itemsAsThePlainTextEdit_data();
    void itemsAsThePlainTextEdit();
    void wordsHoldNoSpaceNorBreak_data();
    void wordsHoldNoSpaceNorBreak();
    void itemsStayInsideTheirStretch();
    void characterBoxesFindTheirOffsets();
    void charactersAreTheCaretsClusters_data();
    void charactersAreTheCaretsClusters();
    void separatorIsNamedByItsLabel();
    void settingRewriteTellsOnlyOfTheText_data();
    void settingRewriteTellsOnlyOfTheText();
    void stopIsAnErrorWithItsReason_data();
    void stopIsAnErrorWithItsReason();
    void bannerIsANamedLinkThatPresses();
    void statusLineIsReadAndToldOfChanges();
    void readersQuestionsStayNearTheKeys_data();
    void readersQuestionsStayNearTheKeys();
};

void AccessibilityTest::initTestCase() {
    platform::SetAccessibilityActive(true);
    QVERIFY(QAccessible::isActive());
    QAccessible::installUpdateHandler(&Hear);
}

void AccessibilityTest::eventsAsThePlainTextEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("keys");
    const QString hello = QStringLiteral("hello world\nsecond line");
    QTest::newRow("Right") << hello << 1 << 1 << QString() << "Right";
    QTest::newRow("Shift+Right") << hello << 1 << 1 << QString() << "Shift+Right";
    QTest::newRow("Shift+Right twice") << hello << 1 << 1 << QString() << "Shift+Right Shift+Right";
    QTest::newRow("Shift+Left then Left collapses") << hello << 3 << 3 << QString() << "Shift+Left Left";
    QTest::newRow("Shift+Down") << hello << 2 << 2 << QString() << "Shift+Down";
    QTest::newRow("typing over a selection, caret moves") << hello << 1 << 4 << QString() << "X";
    QTest::newRow("typing over a selection, caret stays") << hello << 1 << 2 << QString() << "X";
    QTest::newRow("typing") << hello << 5 << 5 << QString() << "X Y";
    QTest::newRow("Backspace") << hello << 5 << 5 << QString() << "Backspace";
    QTest::newRow("Delete") << hello << 5 << 5 << QString() << "Delete";
    QTest::newRow("Delete over a selection") << hello << 2 << 8 << QString() << "Delete";
    QTest::newRow("paste") << hello << 6 << 6 << QStringLiteral("PASTED") << "Ctrl+V";
    QTest::newRow("paste over a selection") << hello << 2 << 8 << QStringLiteral("PQ") << "Ctrl+V";
    QTest::newRow("paste lines") << hello << 6 << 6 << QStringLiteral("P\nQ\n") << "Ctrl+V";
}

// The same keys make the same events in the editor as in a QPlainTextEdit: the caret with every
// move, the selection with every change of it, and a text change as the change alone.
void AccessibilityTest::eventsAsThePlainTextEdit() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, cursor);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);
    Pair p;
    QVERIFY(p.exposed);
    p.setText(text, anchor, cursor);
    if (!clipboard.isEmpty()) QApplication::clipboard()->setText(clipboard);
    const QStringList plain = Heard(&p.plain, keys);
    const QStringList editor = Heard(&p.editor, keys);
    QCOMPARE(p.editor.text(), p.plain.toPlainText());
    QCOMPARE(editor, plain);
}

// A key, a caret move and a paste in a long text carry what changed, never the text around it.
void AccessibilityTest::eventsCarryTheChangeOnly() {
    TextEditor editor;
    editor.resize(300, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QString longText;
    for (int i = 0; i < 20000; ++i) longText += QStringLiteral("word%1 ").arg(i % 10);
    editor.setPlainText(longText);
    editor.setCursorPosition(longText.size() / 2);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    gLargestText = 0;
    const QStringList heard = Heard(&editor, QStringLiteral("Right Shift+Right Q Backspace Ctrl+V"));
    QVERIFY2(heard.size() >= 8, qPrintable(heard.join(QLatin1String("; "))));
    QCOMPARE(gLargestText, qsizetype(6));
    // Select All moves the caret to the end, and that is heard too (QPlainTextEdit tells only of
    // the selection).
    editor.setCursorPosition(4);
    QCOMPARE(Heard(&editor, QStringLiteral("Ctrl+A")),
             QStringList({QStringLiteral("caret %1").arg(editor.text().size()),
                          QStringLiteral("selection 0-%1 caret %1").arg(editor.text().size())}));
    // The removed text travels as it was, and a replacement by the program counts what it removed.
    gListened = &editor;
    gHeard.clear();
    editor.replaceRange(2, 3, QStringLiteral("-"));
    QVERIFY(!gHeard.isEmpty());
    QCOMPARE(gHeard.first(), QStringLiteral("replace at 2 3 units by '-' caret 3"));
    // Replacing all of it tells of the old length and the new text, as one change, then of the caret.
    editor.setCursorPosition(0);
    const qsizetype oldSize = editor.text().size();
    gHeard.clear();
    editor.setPlainText(QStringLiteral("new\ntext"));
    QCOMPARE(gHeard, QStringList({QStringLiteral("replace at 0 %1 units by 'new⏎text' caret 8").arg(oldSize),
                                  QStringLiteral("caret 0")}));
    gListened = nullptr;
}

void AccessibilityTest::itemsAsThePlainTextEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("boundary");
    const QString wrapped = QStringLiteral(
        "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt "
        "uuuu vvvv wwww xxxx yyyy zzzz\nshort\n\nlast  two  spaces  apart  in  a  line  that  wraps  too  here");
    const QString words = QString::fromUtf8("a 😀 b.\nNext one. Two! x");
    const QString punctuated = QStringLiteral("Hello, world. It's  3.5 cats...\n\n(End) e-mail@x.org");
    const QString marks = QString::fromUtf8("e\u0301 n\u0303o 你好，世界！这是。 שלום 😀👍🏽 end");
    for (auto type : {QAccessible::LineBoundary, QAccessible::WordBoundary, QAccessible::CharBoundary,
                      QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary}) {
        const char* name = BoundaryName(type);
        QTest::addRow("%s, wrapped paragraphs", name) << wrapped << 300 << int(type);
        QTest::addRow("%s, wrapped narrow", name) << wrapped << 120 << int(type);
        QTest::addRow("%s, emoji and a full stop at a break", name) << words << 300 << int(type);
        QTest::addRow("%s, punctuation", name) << punctuated << 300 << int(type);
        QTest::addRow("%s, marks, CJK, Hebrew, emoji", name) << marks << 300 << int(type);
    }
}

// At, before and after every offset, the editor's interface gives the items QPlainTextEdit's gives:
// the visual line of the wrapped layout, the word as QTextCursor bounds it, and so on. Offsets
// inside a surrogate pair are left out: there the editor gives the whole pair on purpose.
void AccessibilityTest::itemsAsThePlainTextEdit() {
    // QPlainTextEdit's interface tries the position before the first item and says so.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.startsWith(QLatin1String("QTextCursor::setPosition"))) previous(type, context, message);
    });
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, boundary);
    const auto type = QAccessible::TextBoundaryType(boundary);
    Pair p(width);
    QVERIFY(p.exposed);
    p.setText(text, 0, 0);
    if (text.startsWith(QLatin1String("aaaa"))) QVERIFY2(p.editor.lineCount() > 6, "the paragraphs wrap");
    QAccessibleTextInterface* editor = p.editorText();
    QAccessibleTextInterface* plain = p.plainText();
    QCOMPARE(editor->characterCount(), plain->characterCount());
    for (int offset = 0; offset <= text.size(); ++offset) {
        if (InsidePair(text, offset)) continue;
        for (const char* which : {"at", "before", "after"}) {
            int start = -1, end = -1, plainStart = -1, plainEnd = -1;
            const QString ours = Answer(editor, which, offset, type, start, end);
            const QString theirs = Answer(plain, which, offset, type, plainStart, plainEnd);
            // Where QPlainTextEdit gives half a pair, the editor gives the pair.
            if (InsidePair(text, plainStart) || InsidePair(text, plainEnd)) {
                QVERIFY2(!InsidePair(text, start) && !InsidePair(text, end), qPrintable(ours));
                continue;
            }
            QCOMPARE(ours, theirs);
        }
    }
}

void AccessibilityTest::wordsHoldNoSpaceNorBreak_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("emoji between spaces") << QString::fromUtf8("a 😀 b");
    QTest::newRow("full stop before a break") << QStringLiteral("end.\nnext line.\n");
    QTest::newRow("runs of spaces and tabs") << QStringLiteral("x  \t y\u3000z ");
    QTest::newRow("punctuation runs") << QStringLiteral("(a) -- b... c?!\n\nd");
}

// Whatever the offset, a word is letters or separators, never the space or line break next to it.
void AccessibilityTest::wordsHoldNoSpaceNorBreak() {
    QFETCH(QString, text);
    TextEditor editor;
    editor.resize(300, 200);
    editor.setPlainText(text);
    QAccessibleTextInterface* iface = QAccessible::queryAccessibleInterface(&editor)->textInterface();
    for (int offset = 0; offset <= text.size(); ++offset) {
        for (const char* which : {"at", "before", "after"}) {
            int start = -1, end = -1;
            const QString word = Answer(iface, which, offset, QAccessible::WordBoundary, start, end);
            const QString found = text.mid(start, end - start);
            QVERIFY2(std::none_of(found.cbegin(), found.cend(), [](QChar c) { return c.isSpace(); }), qPrintable(word));
        }
    }
}

// Items are found inside the stretch of text around the offset: a paragraph or a run of letters
// longer than that comes back cut at the stretch's edges, never inside a surrogate pair.
void AccessibilityTest::itemsStayInsideTheirStretch() {
    constexpr qsizetype kLimit = TextEditorAccessible::kItemLimit;
    TextEditor editor;
    editor.resize(300, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QString text = QString(kLimit - 1, QLatin1Char('x')) + QString::fromUtf8("😀") + QString(3 * kLimit, u'字');
    editor.setPlainText(text);
    QAccessibleTextInterface* iface = QAccessible::queryAccessibleInterface(&editor)->textInterface();
    for (auto type : {QAccessible::WordBoundary, QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary}) {
        int start = -1, end = -1;
        iface->textAtOffset(int(kLimit) + 10, type, &start, &end);
        QCOMPARE(start, int(kLimit) + 1);  // the cut moved off the pair
        QCOMPARE(end, int(2 * kLimit));
        iface->textAtOffset(10, type, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, int(kLimit) + 1);
        const QString before = iface->textBeforeOffset(int(kLimit) + 10, type, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(before.size(), qsizetype(kLimit) + 1);
    }
    int start = -1, end = -1;
    QCOMPARE(iface->textAtOffset(int(kLimit), QAccessible::CharBoundary, &start, &end), QString::fromUtf8("😀"));
    QCOMPARE(start, int(kLimit) - 1);
    QCOMPARE(iface->textAtOffset(-1, QAccessible::CharBoundary, &start, &end), QString());
    QCOMPARE(start, int(text.size()));
    QCOMPARE(iface->textAtOffset(int(text.size()) + 1, QAccessible::WordBoundary, &start, &end), QString());
    QCOMPARE(start, -1);
    QCOMPARE(end, -1);
}

// The box of each character holds the point that finds it again, on every line of a wrapped text.
void AccessibilityTest::characterBoxesFindTheirOffsets() {
    TextEditor editor;
    editor.resize(200, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QString text = QString::fromUtf8("ab 你好 😀 e\u0301x wide and narrow iiii WWWW\nsecond 𠀀 line");
    editor.setPlainText(text);
    QVERIFY(editor.lineCount() > 2);
    QAccessibleTextInterface* iface = QAccessible::queryAccessibleInterface(&editor)->textInterface();
    int offset = 0;
    while (offset < text.size()) {
        int start = -1, end = -1;
        iface->textAtOffset(offset, QAccessible::CharBoundary, &start, &end);
        QCOMPARE(start, offset);
        const QRect box = iface->characterRect(offset);
        if (text.at(offset) != QLatin1Char('\n')) {
            QVERIFY2(box.width() > 2 && box.height() > 5, qPrintable(QString::number(offset)));
            // Just inside the leading edge: the nearest caret position is the character's own.
            QCOMPARE(iface->offsetAtPoint(QPoint(box.left() + 1, box.center().y())), offset);
        }
        offset = end;
    }
}

// A screen reader reads out the characters the caret steps over, also where Qt's own boundary
// finder splits a cluster or a pair (an emoji after Devanagari or Thai, a flag before a mark).
void AccessibilityTest::charactersAreTheCaretsClusters_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("emoji after Devanagari") << QString::fromUtf8("क\n😀 x");
    QTest::newRow("emoji after Thai") << QString::fromUtf8("ภาษาไทย😀👍🏽");
    QTest::newRow("regional indicator and a spacing mark") << QString::fromUtf8("🇦\u0903🇩ด");
}

void AccessibilityTest::charactersAreTheCaretsClusters() {
    QFETCH(QString, text);
    TextEditor editor;
    editor.resize(300, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setPlainText(text);
    QAccessibleTextInterface* iface = QAccessible::queryAccessibleInterface(&editor)->textInterface();
    editor.setCursorPosition(0);
    while (editor.cursorPosition() < text.size()) {
        const int at = int(editor.cursorPosition());
        QTest::keyClick(&editor, Qt::Key_Right);
        int start = -1, end = -1;
        iface->textAtOffset(at, QAccessible::CharBoundary, &start, &end);
        QCOMPARE(start, at);
        QCOMPARE(end, int(editor.cursorPosition()));
    }
}

// The separator's field is announced by its label, not by the title of the group around it.
void AccessibilityTest::separatorIsNamedByItsLabel() {
    Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
    services.openUrl = [](const QUrl&) { return true; };
    Tm_main_frm w(services);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* label = w.findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label);
    QCOMPARE(label->buddy(), static_cast<QWidget*>(w.Edit1));
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(w.Edit1);
    QVERIFY(field);
    QCOMPARE(field->text(QAccessible::Name), label->text());
    QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Unicode码分隔符"));
}

// Every event of the window, as "object type" lines.
QStringList gWindowEvents;
void HearWindow(QAccessibleEvent* event) {
    const QObject* object = event->object();
    const QString name = object ? object->objectName() : QString();
    switch (event->type()) {
    case QAccessible::Focus: gWindowEvents << name + QStringLiteral(" focus"); break;
    case QAccessible::TextCaretMoved: gWindowEvents << name + QStringLiteral(" caret"); break;
    case QAccessible::TextSelectionChanged: gWindowEvents << name + QStringLiteral(" selection"); break;
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated: gWindowEvents << name + QStringLiteral(" text"); break;
    case QAccessible::NameChanged: gWindowEvents << name + QStringLiteral(" name"); break;
    default: break;
    }
}

// A window that opens nothing, shown and active.
struct Window {
    explicit Window(QList<QUrl>* opened = nullptr) {
        Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
        services.openUrl = [opened](const QUrl& address) {
            if (opened) opened->append(address);
            return true;
        };
        services.today = [] { return QDate(2020, 1, 1); };
        w = std::make_unique<Tm_main_frm>(services);
        w->show();
        w->activateWindow();
        shown = QTest::qWaitForWindowActive(w.get());
    }
    std::unique_ptr<Tm_main_frm> w;
    bool shown = false;
};

void AccessibilityTest::settingRewriteTellsOnlyOfTheText_data() {
    QTest::addColumn<bool>("inCodes");   // the selection in the code area, else the text area
    QTest::addColumn<bool>("byMouse");   // the radix clicked, else chosen with the arrow keys
    QTest::addColumn<QString>("codes");  // the code area's selection afterwards
    QTest::newRow("selection in the codes, a click") << true << true << "0003";
    QTest::newRow("selection in the codes, the keys") << true << false << "0003";
    QTest::newRow("selection in the text, a click") << false << true << "";
}

// The codes rewritten for a new radix tell a screen reader of their new text only: no caret or
// selection of the code area comes between the user and the radio button's own announcement. Its
// selection stays on the codes of the same character.
void AccessibilityTest::settingRewriteTellsOnlyOfTheText() {
    QFETCH(bool, inCodes);
    QFETCH(bool, byMouse);
    QFETCH(QString, codes);
    Window win;
    QVERIFY(win.shown);
    Tm_main_frm& w = *win.w;
    if (inCodes) {
        w.Memo2->setFocus();
        w.Memo2->insertPlainText(QStringLiteral("#97#98#3"));
        QTest::keyClick(w.Memo2, Qt::Key_Left, Qt::ShiftModifier);
    } else {
        w.Memo1->setFocus();
        w.Memo1->insertPlainText(QStringLiteral("ab"));
        QTest::keyClick(w.Memo1, Qt::Key_Left, Qt::ShiftModifier);
    }
    QCoreApplication::processEvents();
    if (!byMouse) {
        // Tab from the code area to the radix, as the keyboard gets there.
        w.RadioButton1->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
    gWindowEvents.clear();
    QAccessible::installUpdateHandler(&HearWindow);
    const auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(&Hear); });
    if (byMouse)
        QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
    else
        QTest::keyClick(w.RadioButton1, Qt::Key_Right);
    QCoreApplication::processEvents();
    QVERIFY(w.RadioButton2->isChecked());
    QVERIFY(w.Memo2->text().startsWith(QStringLiteral("#0061#0062")));
    QVERIFY2(gWindowEvents.contains(QStringLiteral("RadioButton2 focus")), qPrintable(gWindowEvents.join(u',')));
    for (const QString& heard : std::as_const(gWindowEvents)) {
        QVERIFY2(!heard.startsWith(QStringLiteral("Memo")) || heard.endsWith(QStringLiteral(" text")),
                 qPrintable(gWindowEvents.join(u',')));
    }
    QVERIFY(gWindowEvents.contains(QStringLiteral("Memo2 text")));
    QCOMPARE(w.Memo2->selectedText(), codes);
}

void AccessibilityTest::stopIsAnErrorWithItsReason_data() {
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<int>("from");  // the token that does not read
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("description");
    QTest::newRow("not decimal") << false << "#65#zz#66" << 4 << 6
                                 << QStringLiteral("读取在第 1 行第 5 列停止：“zz”不是十进制数");
    QTest::newRow("past 32 bits") << false << "#65#99999999999" << 4 << 15
                                  << QStringLiteral("读取在第 1 行第 5 列停止：“99999999999”超出 32 位");
    QTest::newRow("not hexadecimal") << true << "#0041#00G1" << 6 << 10
                                     << QStringLiteral("读取在第 1 行第 7 列停止：“00G1”不是十六进制数");
    QTest::newRow("a line break in a code")
        << false << "#65#6\n6#67" << 4 << 7 << QStringLiteral("读取在第 1 行第 5 列停止：“6”码中有换行");
}

// Where the reading stopped is a run of text with the error attribute, and the code area's
// description says where and why; once every code reads, neither is left.
void AccessibilityTest::stopIsAnErrorWithItsReason() {
    QFETCH(bool, hexadecimal);
    QFETCH(QString, codes);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, description);
    Window win;
    QVERIFY(win.shown);
    Tm_main_frm& w = *win.w;
    if (hexadecimal) w.RadioButton2->setChecked(true);
    w.Memo2->setFocus();
    w.Memo2->insertPlainText(codes);
    QCOMPARE(w.Memo2->mark(), (std::pair<qsizetype, qsizetype>(from, to - from)));
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(w.Memo2);
    QAccessibleTextInterface* text = area->textInterface();
    int start = 0, end = 0;
    QCOMPARE(text->attributes(from + 1, &start, &end), QStringLiteral("invalid:spelling;"));
    QCOMPARE(start, from);
    QCOMPARE(end, to);
    QCOMPARE(text->attributes(0, &start, &end), QString());
    QCOMPARE(start, 0);
    QCOMPARE(end, from);
    QCOMPARE(text->attributes(to, &start, &end), QString());
    QCOMPARE(start, to);
    QCOMPARE(end, int(codes.size()));
    QTRY_COMPARE(area->text(QAccessible::Description), description);
    // All of it replaced by codes that read.
    w.Memo2->selectAll();
    QTest::keyClicks(w.Memo2, hexadecimal ? QStringLiteral("#0041") : QStringLiteral("#65"));
    QTRY_COMPARE(area->text(QAccessible::Description), QString());
    QCOMPARE(text->attributes(2, &start, &end), QString());
    QCOMPARE(start, 0);
    QCOMPARE(end, int(w.Memo2->text().size()));
}

// The banner is a link named as the home-page button, which a screen reader can press.
void AccessibilityTest::bannerIsANamedLinkThatPresses() {
    QList<QUrl> opened;
    Window win(&opened);
    QVERIFY(win.shown);
    Tm_main_frm& w = *win.w;
    QVERIFY(w.Image1->isVisible());
    QAccessibleInterface* banner = QAccessible::queryAccessibleInterface(w.Image1);
    QVERIFY(banner);
    QCOMPARE(banner->text(QAccessible::Name), QStringLiteral("作者主页"));
    QCOMPARE(banner->role(), QAccessible::Link);
    QAccessibleActionInterface* actions = banner->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(opened.size(), 1);
    // As the home-page button, whose name is its text.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w.SpeedButton15);
    QCOMPARE(button->text(QAccessible::Name), banner->text(QAccessible::Name));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(opened.size(), 2);
}

// The status line is a label a screen reader reads by its name, and hears of each change without
// the focus going there.
void AccessibilityTest::statusLineIsReadAndToldOfChanges() {
    Window win;
    QVERIFY(win.shown);
    Tm_main_frm& w = *win.w;
    w.Memo1->setFocus();
    w.Memo1->insertPlainText(QStringLiteral("A\u0410"));
    QCoreApplication::processEvents();
    gWindowEvents.clear();
    QAccessible::installUpdateHandler(&HearWindow);
    const auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(&Hear); });
    w.Memo1->setCursorPosition(1);
    QCoreApplication::processEvents();
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(w.Label7);
    QVERIFY(status->text(QAccessible::Name).startsWith(QStringLiteral("U+0410 CYRILLIC CAPITAL LETTER A")));
    QCOMPARE(status->text(QAccessible::Description), QStringLiteral("状态栏"));
    QVERIFY2(gWindowEvents.contains(QStringLiteral("Label7 name")), qPrintable(gWindowEvents.join(u',')));
    QVERIFY(!gWindowEvents.contains(QStringLiteral("Label7 focus")));
    QCOMPARE(QApplication::focusWidget(), w.Memo1);
}

// With a screen reader asking about the caret after every key, the keys in the middle of a long text
// still move only the units near them in both areas (each text keeps a gap at its last edit), and
// the answers are the text's own.
void AccessibilityTest::readersQuestionsStayNearTheKeys_data() {
    QTest::addColumn<bool>("inCodes");
    QTest::newRow("text area") << false;
    QTest::newRow("code area") << true;
}

void AccessibilityTest::readersQuestionsStayNearTheKeys() {
    QFETCH(bool, inCodes);
    Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
    services.openUrl = [](const QUrl&) { return true; };
    Tm_main_frm w(services);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString text;
    for (int i = 0; i < 4000; ++i) text += QStringLiteral("你好世界 hello, world 0123456789 末\n");
    w.Memo1->setFocus();
    w.Memo1->insertPlainText(text);
    QTRY_VERIFY(!w.Memo1->wrapPending() && !w.Memo2->wrapPending());
    TextEditor* area = inCodes ? w.Memo2 : w.Memo1;
    area->setFocus();
    area->setCursorPosition(area->text().size() / 2);
    QTest::keyClick(area, inCodes ? Qt::Key_Backspace : Qt::Key_A);  // brings the gaps here
    QCoreApplication::processEvents();
    const qint64 textMoved = w.Memo1->units().moved(), codesMoved = w.Memo2->units().moved();
    gAsked.clear();
    QAccessible::installUpdateHandler(&Ask);
    for (Qt::Key key : {Qt::Key_1, Qt::Key_2, Qt::Key_Backspace, Qt::Key_Right, Qt::Key_3}) {
        gAsked.clear();  // the last key's answers are checked: the texts are as they left them
        QTest::keyClick(area, key);
        QCoreApplication::processEvents();
    }
    QAccessible::installUpdateHandler(&Hear);
    // The line breaker reads some context before a line it redoes: 1300 units are room for it.
    constexpr qint64 kBreakerReach = 1300;
    const qint64 near = 5 * 2 * (4 * TextEditorAccessible::kItemLimit + kBreakerReach + LayoutCache::kLook);
    QCOMPARE_LT(w.Memo1->units().moved() - textMoved, near);
    QCOMPARE_LT(w.Memo2->units().moved() - codesMoved, near);
    QVERIFY(gAsked.size() >= 6);  // both areas changed, and the caret moved
    for (const Asked& a : gAsked) QCOMPARE(a.text, a.area->text().mid(a.start, a.end - a.start));
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
