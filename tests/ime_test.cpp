// Chinese typed through a real input method into both areas of the window:
// ibus with its pinyin engine, the keys pressed at the X server by xdotool,
// so that they reach the window as a user's keys do, through the input
// method. tests/ime_test.sh starts the display server, the session bus and
// ibus for this program and sets the engine's options; started alone, it
// skips.
#include "m_main.h"
#include "editor/text_editor.h"
#include "engine/codes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <string_view>
#include <utility>

namespace {

// What the pinyin engine commits for "nihao" as its first candidate.
const QString kNihao = QStringLiteral("你好");

std::u16string_view View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())};
}

QString FromUnits(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

// The window's own settings: its separator and its radix.
engine::Radix RadixOf(const Tm_main_frm& w) {
    return w.RadioButton2->isChecked() ? engine::Radix::Hexadecimal : engine::Radix::Decimal;
}

QString CodesOf(const Tm_main_frm& w, const QString& text) {
    return FromUnits(engine::TextToCodes(View(text), View(w.Edit1->text()), RadixOf(w)));
}

engine::CodesResult ReadCodes(const Tm_main_frm& w, const QString& codes) {
    return engine::CodesToText(View(codes), View(w.Edit1->text()), RadixOf(w));
}

// The areas are read and set up only through the helpers from here to
// Prepare(), so that a change of an area's widget touches only them.

// The two areas as a user sees them (no line breaks in these tests).
QString TextArea(const Tm_main_frm& w) { return w.Memo1->text(); }
QString CodeAreaText(const Tm_main_frm& w) { return w.Memo2->text(); }

// The area typed into holds `typed`; the other shows its conversion by the
// window's rules: the codes written from the text, or the text the codes read
// back to, with the token that stops the reading marked up to the next
// separator.
void CheckAreas(const Tm_main_frm& w, bool codes, const QString& typed) {
    if (!codes) {
        QCOMPARE(TextArea(w), typed);
        QCOMPARE(CodeAreaText(w), CodesOf(w, typed));
        return;
    }
    QCOMPARE(CodeAreaText(w), typed);
    const engine::CodesResult read = ReadCodes(w, typed);
    QCOMPARE(TextArea(w), FromUnits(read.text));
    std::pair<qsizetype, qsizetype> mark{0, 0};
    if (read.stoppedAt != std::u16string_view::npos) {
        const qsizetype stop = qsizetype(read.stoppedAt);
        qsizetype end = w.Edit1->text().isEmpty() ? -1 : typed.indexOf(w.Edit1->text(), stop);
        if (end < 0) end = typed.size();
        mark = {stop, end - stop};
    }
    QCOMPARE(w.Memo2->mark(), mark);
}

// The composition as the area shows it at its caret.
QString ShownComposition(const Tm_main_frm& w, bool codes) {
    return codes ? w.Memo2->preeditText() : w.Memo1->preeditText();
}

qsizetype UndoSteps(const Tm_main_frm& w, bool codes) { return codes ? w.Memo2->undoSteps() : w.Memo1->undoSteps(); }

// Sets the window's radix and separator, puts `start` into an area as a
// paste, then selects [from, to) in it.
void Prepare(Tm_main_frm& w, int radix, const QString& separator, bool codes, const QString& start, int from, int to) {
    (radix == 16 ? w.RadioButton2 : w.RadioButton1)->setChecked(true);
    w.Edit1->setText(separator);
    TextEditor* area = codes ? w.Memo2 : w.Memo1;
    area->setFocus();
    area->insertPlainText(start);
    area->setCursorPosition(from);
    area->setCursorPosition(to, true);
}

// What the input method sends the window: its composition as last shown,
// everything it committed, and to whom.
class Recorder : public QObject {
public:
    QString preedit;
    QString committed;
    int events = 0;
    QObject* receiver = nullptr;

    void Reset() {
        preedit.clear();
        committed.clear();
        events = 0;
        receiver = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::InputMethod) {
            const auto* e = static_cast<QInputMethodEvent*>(event);
            preedit = e->preeditString();
            committed += e->commitString();
            ++events;
            receiver = watched;
        }
        return false;
    }
};

// Presses keys at the X server, as from the keyboard (X keysym names).
bool PressKeys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys);
    if (!xdotool.waitForFinished(5000)) {
        xdotool.kill();
        xdotool.waitForFinished(1000);
        qWarning("xdotool did not finish: %s", qPrintable(xdotool.errorString()));
        return false;
    }
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0) {
        qWarning("xdotool failed: %s", xdotool.readAllStandardError().constData());
        return false;
    }
    return true;
}

const QStringList kPinyin = {QStringLiteral("n"), QStringLiteral("i"), QStringLiteral("h"), QStringLiteral("a"),
                             QStringLiteral("o")};

}  // namespace

class ImeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commitsIntoArea_data();
    void commitsIntoArea();
    void escapeCancels_data();
    void escapeCancels();
    void clickElsewhereCommits_data();
    void clickElsewhereCommits();

private:
    // Shows a window with the area focused and `start` in it, [from, to)
    // selected; false if the window never got the keyboard.
    bool Open(Tm_main_frm& w, bool codes, const QString& start, int from, int to);
    // Types "nihao" and waits until the engine shows its composition and has
    // taken every letter.
    bool Compose();

    Recorder recorder_;
};

void ImeTest::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a display server and ibus: run through tests/ime_test.sh");
    if (qgetenv("QT_IM_MODULE") != "ibus") QSKIP("needs QT_IM_MODULE=ibus: run through tests/ime_test.sh");
    qApp->installEventFilter(&recorder_);
}

bool ImeTest::Open(Tm_main_frm& w, bool codes, const QString& start, int from, int to) {
    // Every table has the radix and the separator.
    QFETCH(int, radix);
    QFETCH(QString, separator);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) return false;
    Prepare(w, radix, separator, codes, start, from, to);
    QWidget* area = codes ? static_cast<QWidget*>(w.Memo2) : static_cast<QWidget*>(w.Memo1);
    if (!QTest::qWaitFor([&] { return area->hasFocus(); })) return false;
    // Nothing from an earlier window is left to count.
    QTest::qWait(50);
    recorder_.Reset();
    return true;
}

bool ImeTest::Compose() {
    if (!PressKeys(kPinyin)) return false;
    if (!QTest::qWaitFor([&] { return !recorder_.preedit.isEmpty(); }, 5000)) {
        qWarning("no composition from the input method (%d input method events)", recorder_.events);
        return false;
    }
    // Each letter updates the composition; the last has been taken when no
    // update came for a while. (Were one still on its way, the checks of the
    // composing state would only look at an earlier moment of it.)
    QElapsedTimer quiet, total;
    total.start();
    for (int seen = -1; total.elapsed() < 5000;) {
        if (recorder_.events != seen) {
            seen = recorder_.events;
            quiet.start();
        } else if (quiet.elapsed() >= 250) {
            break;
        }
        QTest::qWait(20);
    }
    return !recorder_.preedit.isEmpty();
}

void ImeTest::commitsIntoArea_data() {
    QTest::addColumn<int>("radix");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("codes");     // into the code area, else the text area
    QTest::addColumn<QString>("start");  // the area's content before
    QTest::addColumn<int>("from");       // the selection (the caret where equal)
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("commit");  // the key that commits the first candidate

    const QString hash = QStringLiteral("#"), u = QStringLiteral("\\u");
    QTest::newRow("text: empty, space") << 10 << hash << false << "" << 0 << 0 << "space";
    QTest::newRow("text: empty, 1") << 10 << hash << false << "" << 0 << 0 << "1";
    QTest::newRow("text: after A") << 10 << hash << false << "A" << 1 << 1 << "space";
    QTest::newRow("text: between A and B") << 10 << hash << false << "AB" << 1 << 1 << "space";
    QTest::newRow("text: over a selection") << 10 << hash << false << "ABC" << 1 << 2 << "space";
    QTest::newRow("text: over a selection made backwards") << 10 << hash << false << "ABC" << 2 << 1 << "1";
    QTest::newRow("text: hexadecimal, \\u") << 16 << u << false << "A" << 1 << 1 << "space";
    QTest::newRow("codes: empty") << 10 << hash << true << "" << 0 << 0 << "space";
    QTest::newRow("codes: after a whole code") << 10 << hash << true << "#65" << 3 << 3 << "space";
    QTest::newRow("codes: after a separator") << 10 << hash << true << "#65#" << 4 << 4 << "1";
    QTest::newRow("codes: before a code") << 10 << hash << true << "#65#66" << 3 << 3 << "space";
    QTest::newRow("codes: over a selected code") << 10 << hash << true << "#65#66" << 3 << 6 << "space";
    QTest::newRow("codes: hexadecimal, \\u, after a separator") << 16 << u << true << "\\u0041\\u" << 8 << 8 << "space";
    // Long enough that each area keeps its text with a gap at the last edit.
    QString lines, list;
    for (int i = 0; i < 2000; ++i) lines += QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklm ");
    for (int i = 0; i < 25000; ++i) list += QStringLiteral("#65");
    QTest::newRow("text: in the middle of 80k") << 10 << hash << false << lines << 40000 << 40000 << "space";
    QTest::newRow("codes: in the middle of 75k") << 10 << hash << true << list << 36000 << 36000 << "space";
}

// The committed characters go where the caret or selection was, as a typed
// character would, and the other area follows; the letters typed for the
// composition go nowhere. Ctrl+Z takes the commit back.
void ImeTest::commitsIntoArea() {
    QFETCH(bool, codes);
    QFETCH(QString, start);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, commit);
    Tm_main_frm w;
    QVERIFY2(Open(w, codes, start, from, to), "the window did not get the keyboard");
    QCOMPARE(codes ? CodeAreaText(w) : TextArea(w), start);

    QVERIFY(Compose());
    QWidget* area = codes ? static_cast<QWidget*>(w.Memo2) : static_cast<QWidget*>(w.Memo1);
    QVERIFY(recorder_.receiver == area || recorder_.receiver == area->focusProxy());
    QVERIFY2(recorder_.committed.isEmpty(), qPrintable(recorder_.committed));
    QCOMPARE(ShownComposition(w, codes), recorder_.preedit);
    // While composing, neither area holds the letters typed, and the two
    // agree. A selection is gone already, as in Qt's own editors.
    const int lo = qMin(from, to), hi = qMax(from, to);
    const QString withoutSelection = start.left(lo) + start.mid(hi);
    CheckAreas(w, codes, withoutSelection);
    if (QTest::currentTestFailed()) return;

    QVERIFY(PressKeys({commit}));
    QTRY_COMPARE(recorder_.committed, kNihao);
    QTRY_VERIFY(recorder_.preedit.isEmpty());
    QCOMPARE(ShownComposition(w, codes), QString());
    const QString wanted = start.left(lo) + kNihao + start.mid(hi);
    QTRY_COMPARE(codes ? CodeAreaText(w) : TextArea(w), wanted);
    CheckAreas(w, codes, wanted);
    if (QTest::currentTestFailed()) return;
    const TextEditor* editor = codes ? w.Memo2 : w.Memo1;
    QCOMPARE(editor->cursorPosition(), qsizetype(lo + kNihao.size()));
    QVERIFY(!editor->hasSelection());

    // The commit is one step; the selection it replaced, at most one more.
    QVERIFY(PressKeys({QStringLiteral("ctrl+z")}));
    QTRY_VERIFY((codes ? CodeAreaText(w) : TextArea(w)) != wanted);
    const QString undone = codes ? CodeAreaText(w) : TextArea(w);
    QVERIFY2(undone == withoutSelection || undone == start, qPrintable(undone));
    if (undone != start) {
        QVERIFY(PressKeys({QStringLiteral("ctrl+z")}));
        QTRY_COMPARE(codes ? CodeAreaText(w) : TextArea(w), start);
    }
    CheckAreas(w, codes, start);
    if (QTest::currentTestFailed()) return;
}

void ImeTest::escapeCancels_data() {
    QTest::addColumn<int>("radix");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("codes");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");

    const QString hash = QStringLiteral("#");
    QTest::newRow("text: empty") << 10 << hash << false << "" << 0 << 0;
    QTest::newRow("text: inside") << 10 << hash << false << "AB" << 1 << 1;
    QTest::newRow("text: over a selection") << 10 << hash << false << "ABC" << 1 << 2;
    QTest::newRow("codes: empty") << 10 << hash << true << "" << 0 << 0;
    QTest::newRow("codes: inside") << 10 << hash << true << "#65#66" << 3 << 3;
    QTest::newRow("codes: over a selected code") << 10 << hash << true << "#65#66" << 3 << 6;
}

// Escape drops the composition: nothing is committed, nothing of it is
// converted, and no undo step is left behind. A selection that the
// composition replaced stays removed, as in Qt's own editors.
void ImeTest::escapeCancels() {
    QFETCH(bool, codes);
    QFETCH(QString, start);
    QFETCH(int, from);
    QFETCH(int, to);
    Tm_main_frm w;
    QVERIFY2(Open(w, codes, start, from, to), "the window did not get the keyboard");
    const qsizetype textSteps = UndoSteps(w, false), codeSteps = UndoSteps(w, true);

    QVERIFY(Compose());
    const int events = recorder_.events;
    QVERIFY(PressKeys({QStringLiteral("Escape")}));
    QTRY_VERIFY(recorder_.events > events && recorder_.preedit.isEmpty());
    // Anything the input method still had to send arrives by now.
    QTest::qWait(200);
    QCOMPARE(recorder_.committed, QString());
    QVERIFY(recorder_.preedit.isEmpty());
    QCOMPARE(ShownComposition(w, codes), QString());
    const QString left = start.left(qMin(from, to)) + start.mid(qMax(from, to));
    CheckAreas(w, codes, left);
    if (QTest::currentTestFailed()) return;
    if (from == to) {
        QCOMPARE(UndoSteps(w, false), textSteps);
        QCOMPARE(UndoSteps(w, true), codeSteps);
    }
    QCOMPARE((codes ? w.Memo2 : w.Memo1)->cursorPosition(), qsizetype(qMin(from, to)));
    QVERIFY(w.isVisible());  // the Escape went to the input method, not to the window
}

void ImeTest::clickElsewhereCommits_data() {
    QTest::addColumn<int>("radix");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("codes");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("at");

    const QString hash = QStringLiteral("#");
    QTest::newRow("text, then a click on the codes") << 10 << hash << false << "AB" << 1;
    QTest::newRow("codes, then a click on the text") << 10 << hash << true << "#65#66" << 3;
}

// A click on the other area while composing leaves the composition where it
// was typed, committed, as Qt's own editors do; the other area, now focused,
// shows its conversion.
void ImeTest::clickElsewhereCommits() {
    QFETCH(bool, codes);
    QFETCH(QString, start);
    QFETCH(int, at);
    Tm_main_frm w;
    QVERIFY2(Open(w, codes, start, at, at), "the window did not get the keyboard");
    QVERIFY(Compose());
    const QString shown = recorder_.preedit;

    QWidget* other = codes ? w.Memo1->viewport() : w.Memo2->viewport();
    const QPoint click = other->mapToGlobal(QPoint(other->width() / 2, other->height() / 2));
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(xdotool.waitForFinished(5000));
    QCOMPARE(xdotool.exitCode(), 0);
    QTRY_VERIFY(codes ? w.Memo1->hasFocus() : w.Memo2->hasFocus());
    QTRY_COMPARE(recorder_.committed, shown);
    QVERIFY(recorder_.preedit.isEmpty());
    QCOMPARE(ShownComposition(w, codes), QString());
    CheckAreas(w, codes, start.left(at) + shown + start.mid(at));
}

QTEST_MAIN(ImeTest)
#include "ime_test.moc"
