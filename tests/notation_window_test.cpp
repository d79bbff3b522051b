// The window in the named formats and with ASCII kept: the format box, the
// fields it fills, and both areas converting, undoing and lighting up.
#include "m_main.h"
#include "editor/text_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>

#include <memory>

namespace {

struct Window {
    Window() {
        Tm_main_frm::Services services;
        services.openUrl = [](const QUrl&) { return true; };
        services.today = [] { return QDate(2011, 7, 26); };
        w = std::make_unique<Tm_main_frm>(services);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get())) QTest::qFail("the window did not become active", __FILE__, __LINE__);
    }
    // The format box as the keyboard drives it: Down or Up until it shows `name`.
    bool choose(const QString& name) {
        QComboBox* box = w->ComboBox1;
        const int index = box->findData(name);
        if (index < 0) return false;
        box->setFocus();
        while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
        return box->currentIndex() == index;
    }
    // Keys into an area, a code point at a time.
    void type(TextEditor* area, const QString& text) {
        area->setFocus();
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, area, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
            i += n;
        }
    }
    std::unique_ptr<Tm_main_frm> w;
};

}  // namespace

class NotationWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheDefaultFormat();
    void formatsConvertBothWays_data();
    void formatsConvertBothWays();
    void choosingAFormatIsOneUndoStep();
    void editingAFieldMakesItCustom();
    void emojiCodePointLightsUp();
    void keepAsciiInBothAreas();
    void tooltipInAFormat_data();
    void tooltipInAFormat();
    void codeAreaBreaksBeforeCodes_data();
    void codeAreaBreaksBeforeCodes();
};

void NotationWindowTest::startsWithTheDefaultFormat() {
    Window h;
    QCOMPARE(h.w->ComboBox1->currentIndex(), 0);
    QCOMPARE(h.w->ComboBox1->currentData().toString(), QStringLiteral("hash"));
    QCOMPARE(h.w->Edit1->text(), QStringLiteral("#"));
    QVERIFY(h.w->Edit2->text().isEmpty());
    QVERIFY(h.w->Edit3->text().isEmpty());
    QCOMPARE(h.w->ComboBox2->currentText(), QStringLiteral("UTF-16"));
    QVERIFY(!h.w->CheckBox1->isChecked());
    QVERIFY(!h.w->CheckBox2->isChecked());
    // Each field is named for a screen reader by its label.
    for (const char* label : {"Label3", "Label4", "Label5", "Label6"})
        QVERIFY(h.w->findChild<QLabel*>(QString::fromLatin1(label))->buddy() != nullptr);
}

void NotationWindowTest::formatsConvertBothWays_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("codes");  // of 你😀 typed into the text area
    QTest::newRow("html") << "html" << QStringLiteral("&#20320;&#128512;");
    QTest::newRow("html-hex") << "html-hex" << QStringLiteral("&#x4F60;&#x1F600;");
    QTest::newRow("js") << "js" << QStringLiteral("\\u4F60\\uD83D\\uDE00");
    QTest::newRow("es6") << "es6" << QStringLiteral("\\u{4F60}\\u{1F600}");
    QTest::newRow("uplus") << "uplus" << QStringLiteral("U+4F60 U+1F600");
    QTest::newRow("css") << "css" << QStringLiteral("\\4F60 \\1F600 ");
    QTest::newRow("url") << "url" << QStringLiteral("%E4%BD%A0%F0%9F%98%80");
    QTest::newRow("hash again") << "hash" << QStringLiteral("#20320#55357#56832");
}

// Typed into the text area, the codes come in the format; typed into the code
// area, the text; Ctrl+Z in each area takes back what was typed there.
void NotationWindowTest::formatsConvertBothWays() {
    QFETCH(QString, format);
    QFETCH(QString, codes);
    Window h;
    if (format == QLatin1String("hash")) QVERIFY(h.choose(QStringLiteral("url")));
    QVERIFY(h.choose(format));
    h.type(h.w->Memo1, QStringLiteral("你😀"));
    QCOMPARE(h.w->Memo2->text(), codes);
    QTest::keyClick(h.w->Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(h.w->Memo1->text(), QString());
    QCOMPARE(h.w->Memo2->text(), QString());

    // The same codes typed into the code area, then one more character's in the middle.
    h.type(h.w->Memo2, codes);
    QCOMPARE(h.w->Memo1->text(), QStringLiteral("你😀"));
    QVERIFY(!h.w->Memo2->mark().second);
    QTest::keyClick(h.w->Memo2, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(h.w->Memo2->text(), QString());
    QCOMPARE(h.w->Memo1->text(), QString());
}

void NotationWindowTest::choosingAFormatIsOneUndoStep() {
    Window h;
    h.type(h.w->Memo1, QStringLiteral("你好"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("#20320#22909"));
    const qsizetype steps = h.w->Memo2->undoSteps();
    QVERIFY(h.choose(QStringLiteral("uplus")));
    QCOMPARE(h.w->Edit1->text(), QStringLiteral("U+"));
    QCOMPARE(h.w->Edit3->text(), QStringLiteral(" "));
    QVERIFY(h.w->RadioButton2->isChecked());
    QCOMPARE(h.w->ComboBox2->currentText(), QStringLiteral("码位"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("U+4F60 U+597D"));
    QCOMPARE(h.w->Memo2->undoSteps(), steps + 1);
    // Keys at either end of the codes and in the middle of the text keep the text between in place.
    h.w->Memo1->setCursorPosition(0);
    h.type(h.w->Memo1, QStringLiteral("A"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("U+0041 U+4F60 U+597D"));
    h.w->Memo1->setCursorPosition(2);
    h.type(h.w->Memo1, QStringLiteral("😀"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("U+0041 U+4F60 U+1F600 U+597D"));
    h.w->Memo1->setCursorPosition(0);
    QTest::keyClick(h.w->Memo1, Qt::Key_Delete);
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("U+4F60 U+1F600 U+597D"));
    // The code area's Ctrl+Z takes the rewrites of the format back to the codes before it.
    h.w->Memo2->setFocus();
    while (h.w->Memo2->undoSteps() > steps) QTest::keyClick(h.w->Memo2, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("#20320#22909"));
}

// A field edited by hand: the format box says the notation is a custom one, and
// names the format again once the fields are a format's.
void NotationWindowTest::editingAFieldMakesItCustom() {
    Window h;
    QVERIFY(h.choose(QStringLiteral("html")));
    h.type(h.w->Memo1, QStringLiteral("é"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("&#233;"));
    h.w->Edit2->setFocus();
    h.w->Edit2->selectAll();
    QTest::keyClicks(h.w->Edit2, QStringLiteral("!"));
    QCOMPARE(h.w->ComboBox1->currentText(), QStringLiteral("自定义"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("&#233!"));
    QTest::keyClick(h.w->Edit2, Qt::Key_Backspace);
    QTest::keyClicks(h.w->Edit2, QStringLiteral(";"));
    QCOMPARE(h.w->ComboBox1->currentData().toString(), QStringLiteral("html"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("&#233;"));
    // Lower case, and the radix button: the digits follow, the box says custom.
    QVERIFY(h.choose(QStringLiteral("html-hex")));
    QTest::mouseClick(h.w->CheckBox1, Qt::LeftButton, {}, QPoint(6, h.w->CheckBox1->height() / 2));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("&#xe9;"));
    QCOMPARE(h.w->ComboBox1->currentText(), QStringLiteral("自定义"));
}

// The caret before an emoji lights up its one code point's digits; the caret in
// those digits lights up the whole emoji.
void NotationWindowTest::emojiCodePointLightsUp() {
    Window h;
    QVERIFY(h.choose(QStringLiteral("html")));
    h.type(h.w->Memo1, QStringLiteral("a😀b"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("&#97;&#128512;&#98;"));
    h.w->Memo1->setCursorPosition(1);
    QTRY_COMPARE(h.w->Memo2->highlight(), (std::pair<qsizetype, qsizetype>(7, 6)));
    h.w->Memo2->setFocus();
    h.w->Memo2->setCursorPosition(10);
    QTRY_COMPARE(h.w->Memo1->highlight(), (std::pair<qsizetype, qsizetype>(1, 2)));
}

// Text with codes in it: ASCII stays, the rest converts, and a code lights up whole, its prefix
// too; a malformed code is
// marked and kept, and the text after it still converts.
void NotationWindowTest::keepAsciiInBothAreas() {
    Window h;
    QVERIFY(h.choose(QStringLiteral("js")));
    QTest::mouseClick(h.w->CheckBox2, Qt::LeftButton, {}, QPoint(6, h.w->CheckBox2->height() / 2));
    QCOMPARE(h.w->ComboBox1->currentData().toString(), QStringLiteral("js"));
    h.type(h.w->Memo1, QStringLiteral("Hi 你\\"));
    QCOMPARE(h.w->Memo2->text(), QStringLiteral("Hi \\u4F60\\u005C"));
    h.w->Memo1->setCursorPosition(3);
    QTRY_COMPARE(h.w->Memo2->highlight(), (std::pair<qsizetype, qsizetype>(3, 6)));  // the whole escape
    h.w->Memo1->selectAll();
    QTest::keyClick(h.w->Memo1, Qt::Key_Delete);
    QCOMPARE(h.w->Memo2->text(), QString());
    h.type(h.w->Memo2, QStringLiteral("x \\u12 y \\u597D"));
    QCOMPARE(h.w->Memo1->text(), QStringLiteral("x \\u12 y 好"));
    QCOMPARE(h.w->Memo2->mark(), (std::pair<qsizetype, qsizetype>(2, 4)));
    // Mended, the mark goes.
    h.w->Memo2->setCursorPosition(6);
    h.type(h.w->Memo2, QStringLiteral("34"));
    QCOMPARE(h.w->Memo1->text(), QStringLiteral("x \u1234 y 好"));
    QCOMPARE(h.w->Memo2->mark().second, qsizetype(0));
}

void NotationWindowTest::tooltipInAFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("codes");  // typed into the code area
    QTest::addColumn<int>("at");         // the unit the pointer is over
    QTest::addColumn<QString>("tip");
    QTest::newRow("html code") << "html"
                               << "&#20320;&#65;" << 4 << QStringLiteral("你\u3000U+4F60 CJK UNIFIED IDEOGRAPH-4F60");
    QTest::newRow("html code without its suffix") << "html"
                                                  << "&#20320&#65;" << 4 << QStringLiteral("不能读：缺少后缀“;”");
    QTest::newRow("url byte") << "url"
                              << "%E4%BD%A0" << 5
                              << QStringLiteral("你\u3000U+4F60 CJK UNIFIED IDEOGRAPH-4F60（UTF-8 字节 BD）");
    QTest::newRow("js kept ASCII") << "js-kept"
                                   << "a\\u12 b" << 3 << QStringLiteral("不能读：应为 4 位十六进制数");
}

// Over a code in a named format, the tooltip tells of it as the format reads it.
void NotationWindowTest::tooltipInAFormat() {
    QFETCH(QString, format);
    QFETCH(QString, codes);
    QFETCH(int, at);
    QFETCH(QString, tip);
    Window h;
    const bool kept = format.endsWith(QLatin1String("-kept"));
    QVERIFY(h.choose(kept ? format.chopped(5) : format));
    if (kept) h.w->CheckBox2->setChecked(true);
    h.type(h.w->Memo2, codes);
    QCOMPARE(h.w->Memo2->text(), codes);
    QWidget* viewport = h.w->Memo2->viewport();
    const QRectF left = h.w->Memo2->cursorRect(at), right = h.w->Memo2->cursorRect(at + 1);
    const QPoint point((left.left() + right.left()) / 2, left.center().y());
    QHelpEvent help(QEvent::ToolTip, point, viewport->mapToGlobal(point));
    QCoreApplication::sendEvent(viewport, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), tip);
}

// The code area's lines break where the notation's codes start; the text area's as QTextLayout's.
void NotationWindowTest::codeAreaBreaksBeforeCodes_data() {
    QTest::addColumn<QString>("format");     // a named format, or empty
    QTest::addColumn<QString>("separator");  // then typed into the separator field, unless "-"
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("keepAscii");
    QTest::addColumn<QString>("breaks");  // "before X", "after X", or "none"
    const QString keep = QStringLiteral("-");
    QTest::newRow("hash") << "hash" << keep << QString() << false << "before #";
    QTest::newRow("html") << "html" << keep << QString() << false << "before &#";
    QTest::newRow("uplus") << "uplus" << keep << QString() << false << "before U+";
    QTest::newRow("css") << "css" << keep << QString() << false << "before \\";
    QTest::newRow("text that keeps ASCII") << "js" << keep << QString() << true << "none";
    QTest::newRow("a separator of digits") << "hash"
                                           << "7" << QString() << false << "none";
    QTest::newRow("no separator, a text between") << "hash" << QString() << "," << false << "after ,";
    QTest::newRow("no separator, nothing between") << "hash" << QString() << QString() << false << "none";
}

void NotationWindowTest::codeAreaBreaksBeforeCodes() {
    QFETCH(QString, format);
    QFETCH(QString, separator);
    QFETCH(QString, between);
    QFETCH(bool, keepAscii);
    QFETCH(QString, breaks);
    Window h;
    if (format != QLatin1String("hash")) QVERIFY(h.choose(format));
    if (separator != QLatin1String("-")) h.w->Edit1->setText(separator);
    if (!between.isEmpty()) h.w->Edit3->setText(between);
    h.w->CheckBox2->setChecked(keepAscii);
    const auto described = [](const std::optional<LineBreaker::CodeList>& list) {
        if (!list) return QStringLiteral("none");
        return list->before.isEmpty() ? QStringLiteral("after ") + list->after
                                      : QStringLiteral("before ") + list->before;
    };
    QCOMPARE(described(h.w->Memo2->codeList()), breaks);
    QCOMPARE(described(h.w->Memo1->codeList()), QStringLiteral("none"));
}

QTEST_MAIN(NotationWindowTest)
#include "notation_window_test.moc"
