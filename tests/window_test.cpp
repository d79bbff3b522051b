// The main window, driven as a person would: keys, clicks and pastes.
#include "m_main.h"
#include "morvane_version.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

namespace {

// A window whose outside world is recorded instead of reached.
struct Harness {
    explicit Harness(QDate today = QDate(2011, 7, 26)) {
        Tm_main_frm::Services services;
        services.openUrl = [this](const QUrl& address) { opened.append(address); };
        services.today = [today] { return today; };
        services.homePage = QUrl(QStringLiteral("https://example.org/morvane/"));
        window = std::make_unique<Tm_main_frm>(services);
    }
    template <class T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    bool showActive() {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    // Puts text into an area the way a paste does, with the area focused.
    void paste(QPlainTextEdit* area, const QString& text) {
        area->setFocus();
        area->insertPlainText(text);
    }

    QList<QUrl> opened;
    std::unique_ptr<Tm_main_frm> window;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void startupDefaults();
    void focusInTextAreaAfterShow();
    void tabOrder_data();
    void tabOrder();
    void textGroupIsHalfTheWindow_data();
    void textGroupIsHalfTheWindow();
    void halfWidthAfterMaximize();
    void liveConversion_data();
    void liveConversion();
    void typingKeysConverts();
    void enterGivesCrLf();
    void programmaticReplacementNeverConvertsBack();
    void settingsConvertNothingUntilNextEdit();
    void badTokenKeepsWhatCameBefore();
    void exitButtonClosesWindow();
    void skinSparesTaggedControls();
    void areasKeepNoBreakSpaces();
    void bannerShowsAfterRevealDay_data();
    void bannerShowsAfterRevealDay();
    void bannerDecodesToItsSize();
    void bothLinksOpenTheHomePage();
    void dayNumbers_data();
    void dayNumbers();
    void homePageFoundNextToProgram();
    void windowHasIcon();
};

void WindowTest::startupDefaults() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QCOMPARE(w.objectName(), QStringLiteral("m_main_frm"));
    QCOMPARE(w.windowTitle(), QStringLiteral(MORVANE_TITLE));

    struct Caption {
        const char* name;
        QString text;
    };
    const Caption groups[] = {{"GroupBox3", QStringLiteral("设置项")},
                              {"GroupBox1", QStringLiteral("文本区")},
                              {"GroupBox2", QStringLiteral("Unicode码区")}};
    for (const auto& g : groups) {
        QVERIFY2(h.find<QGroupBox>(g.name), g.name);
        QCOMPARE(h.find<QGroupBox>(g.name)->title(), g.text);
    }
    QCOMPARE(h.find<QLabel>("Label1")->text(), QStringLiteral("Unicode码分隔符"));
    QCOMPARE(h.find<QLabel>("Label2")->text(), QStringLiteral("Unicode码进制"));
    QCOMPARE(h.find<QLineEdit>("Edit1")->text(), QStringLiteral("#"));
    QCOMPARE(h.find<QRadioButton>("RadioButton1")->text(), QStringLiteral("十进制"));
    QCOMPARE(h.find<QRadioButton>("RadioButton2")->text(), QStringLiteral("十六进制"));
    QVERIFY(h.find<QRadioButton>("RadioButton1")->isChecked());
    QVERIFY(!h.find<QRadioButton>("RadioButton2")->isChecked());
    QVERIFY(h.find<QPlainTextEdit>("Memo1")->document()->isEmpty());
    QVERIFY(h.find<QPlainTextEdit>("Memo2")->document()->isEmpty());
    QCOMPARE(h.find<QToolButton>("SpeedButton15")->text(), QStringLiteral("作者主页"));
    QCOMPARE(h.find<QToolButton>("SpeedButton16")->text(), QStringLiteral("退出"));
    for (const char* name : {"SpeedButton15", "SpeedButton16"}) {
        QVERIFY(h.find<QToolButton>(name)->autoRaise());
        QCOMPARE(h.find<QToolButton>(name)->focusPolicy(), Qt::NoFocus);
    }
    QVERIFY(h.find<QWidget>("Panel1"));
    QVERIFY(h.find<QLabel>("Image1"));
    QVERIFY(h.window->SkinCaption1->active());
    QVERIFY(h.window->SkinData1->active());
    QCOMPARE(h.window->SkinData1->objectName(), QStringLiteral("SkinData1"));
    QVERIFY(!h.window->styleSheet().isEmpty());

    QVERIFY(h.showActive());
    QVERIFY(!h.find<QLabel>("Image1")->isVisible());
    QCOMPARE(h.find<QWidget>("GroupBox3")->height(), 73);
    QCOMPARE(h.find<QWidget>("Panel1")->height(), 66);
    QCOMPARE(w.size(), QSize(757, 576));
    // Bands: settings on top, areas side by side, the bottom band last.
    QCOMPARE(h.find<QWidget>("GroupBox3")->y(), 0);
    QCOMPARE(h.find<QWidget>("Panel1")->geometry().bottom(), w.height() - 1);
    QCOMPARE(h.find<QWidget>("GroupBox1")->x(), 0);
    QCOMPARE(h.find<QWidget>("GroupBox2")->geometry().right(), w.width() - 1);
}

void WindowTest::focusInTextAreaAfterShow() {
    Harness h;
    QVERIFY(h.showActive());
    QCOMPARE(QApplication::focusWidget(), h.window->Memo1);
}

void WindowTest::tabOrder_data() {
    QTest::addColumn<bool>("hexadecimal");
    QTest::newRow("decimal checked") << false;
    QTest::newRow("hexadecimal checked") << true;
}

void WindowTest::tabOrder() {
    QFETCH(bool, hexadecimal);
    Harness h;
    Tm_main_frm& w = *h.window;
    if (hexadecimal) w.RadioButton2->setChecked(true);
    QVERIFY(h.showActive());
    w.Edit1->setFocus();
    QWidget* checked = hexadecimal ? static_cast<QWidget*>(w.RadioButton2) : w.RadioButton1;
    const QList<QWidget*> expected = {checked, w.Memo1, w.Memo2, w.Edit1};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Tab inside an area moves on and inserts nothing.
    QVERIFY(w.Memo1->document()->isEmpty());
    QVERIFY(w.Memo2->document()->isEmpty());
    // Arrow keys move the choice between the radio buttons.
    checked->setFocus();
    QTest::keyClick(checked, hexadecimal ? Qt::Key_Left : Qt::Key_Right);
    QCOMPARE(w.RadioButton2->isChecked(), !hexadecimal);
}

void WindowTest::textGroupIsHalfTheWindow_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("design width") << 757;
    QTest::newRow("odd width") << 801;
    QTest::newRow("wide") << 1200;
}

void WindowTest::textGroupIsHalfTheWindow() {
    QFETCH(int, width);
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    w.resize(width, 600);
    QTRY_COMPARE(w.width(), width);
    QCOMPARE(w.GroupBox1->width(), w.frameGeometry().width() / 2);
    QCOMPARE(w.GroupBox2->x(), w.GroupBox1->width());
    QCOMPARE(w.GroupBox2->x() + w.GroupBox2->width(), w.width());
}

void WindowTest::halfWidthAfterMaximize() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    QTRY_VERIFY(w.width() > 757);
    QCOMPARE(w.GroupBox1->width(), w.frameGeometry().width() / 2);
    QCOMPARE(w.GroupBox2->x() + w.GroupBox2->width(), w.width());
}

void WindowTest::liveConversion_data() {
    QTest::addColumn<bool>("intoCodes");  // typed into the text area, else the code area
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("other");  // what the other area then holds

    const QString lineBreak = QStringLiteral("\n");
    QTest::newRow("text decimal") << true << QStringLiteral("你好") << false << "#" << QStringLiteral("#20320#22909");
    QTest::newRow("text hexadecimal") << true << QStringLiteral("你好") << true << "#" << QStringLiteral("#4F60#597D");
    QTest::newRow("text line break") << true << QStringLiteral("你\n好") << false << "#"
                                     << QStringLiteral("#20320#13#10#22909");
    QTest::newRow("text empty separator") << true << QStringLiteral("你好") << false << "" << QStringLiteral("2032022909");
    QTest::newRow("text backslash u") << true << QStringLiteral("你好") << true << "\\u" << QStringLiteral("\\u4F60\\u597D");
    QTest::newRow("text emoji") << true << QStringLiteral("😀") << false << "#" << QStringLiteral("#55357#56832");
    QTest::newRow("codes decimal") << false << QStringLiteral("#20320#22909") << false << "#" << QStringLiteral("你好");
    QTest::newRow("codes hexadecimal lower") << false << QStringLiteral("#4f60#597d") << true << "#" << QStringLiteral("你好");
    QTest::newRow("codes crlf") << false << QStringLiteral("#20320#13#10#22909") << false << "#" << QStringLiteral("你\n好");
    QTest::newRow("codes lone cr") << false << QStringLiteral("#65#13#66") << false << "#" << QStringLiteral("A\nB");
    QTest::newRow("codes lone lf") << false << QStringLiteral("#65#10#66") << false << "#" << QStringLiteral("A\nB");
    QTest::newRow("codes emoji pair") << false << QStringLiteral("#D83D#DE00") << true << "#" << QStringLiteral("😀");
    QTest::newRow("codes multi-unit separator") << false << QStringLiteral("<>65<>66") << false << "<>" << QStringLiteral("AB");
    QTest::newRow("codes line break in list fails") << false << QStringLiteral("#20320\n#22909") << false << "#" << QString();
}

void WindowTest::liveConversion() {
    QFETCH(bool, intoCodes);
    QFETCH(QString, typed);
    QFETCH(bool, hexadecimal);
    QFETCH(QString, separator);
    QFETCH(QString, other);
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    (hexadecimal ? w.RadioButton2 : w.RadioButton1)->setChecked(true);
    w.Edit1->setText(separator);
    QPlainTextEdit* source = intoCodes ? w.Memo1 : w.Memo2;
    QPlainTextEdit* target = intoCodes ? w.Memo2 : w.Memo1;
    h.paste(source, typed);
    QCOMPARE(target->toPlainText(), other);
    QCOMPARE(source->toPlainText(), typed);  // the edited area is left alone

    // Clearing one area clears the other.
    source->selectAll();
    QTest::keyClick(source, Qt::Key_Delete);
    QCOMPARE(target->toPlainText(), QString());
}

void WindowTest::typingKeysConverts() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    QTest::keyClicks(w.Memo1, QStringLiteral("AB"));
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("#65#66"));
    QTest::keyClick(w.Memo1, Qt::Key_Backspace);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("#65"));

    w.Memo2->setFocus();
    w.Memo2->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.Memo2, QStringLiteral("#6"));
    QCOMPARE(w.Memo1->toPlainText(), QStringLiteral("A\u0006"));
    QTest::keyClick(w.Memo2, Qt::Key_7);
    QCOMPARE(w.Memo1->toPlainText(), QStringLiteral("AC"));
}

void WindowTest::enterGivesCrLf() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    QTest::keyClicks(w.Memo1, QStringLiteral("A"));
    QTest::keyClick(w.Memo1, Qt::Key_Return);
    QTest::keyClicks(w.Memo1, QStringLiteral("B"));
    QCOMPARE(w.Memo1->blockCount(), 2);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("#65#13#10#66"));
}

void WindowTest::programmaticReplacementNeverConvertsBack() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    QSignalSpy textChanges(w.Memo1, &QPlainTextEdit::textChanged);
    QSignalSpy codeChanges(w.Memo2, &QPlainTextEdit::textChanged);
    QTest::keyClicks(w.Memo1, QStringLiteral("x"));
    QCOMPARE(textChanges.count(), 1);  // only the keystroke: nothing wrote it back
    QCOMPARE(codeChanges.count(), 1);

    // A program write into either area, with the focus elsewhere, converts nothing.
    w.Memo2->setPlainText(QStringLiteral("#65"));
    QCOMPARE(w.Memo1->toPlainText(), QStringLiteral("x"));
    w.Memo2->setFocus();
    w.Memo1->setPlainText(QStringLiteral("你"));
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("#65"));
}

void WindowTest::settingsConvertNothingUntilNextEdit() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    h.paste(w.Memo1, QStringLiteral("你好"));
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("#20320#22909"));

    QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
    QVERIFY(w.RadioButton2->isChecked());
    w.Edit1->setFocus();
    w.Edit1->selectAll();
    QTest::keyClicks(w.Edit1, QStringLiteral(";"));
    QCOMPARE(w.Edit1->text(), QStringLiteral(";"));
    QCOMPARE(w.Memo1->toPlainText(), QStringLiteral("你好"));
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("#20320#22909"));

    w.Memo1->setFocus();
    w.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.Memo1, QStringLiteral("A"));
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral(";4F60;597D;0041"));
}

void WindowTest::badTokenKeepsWhatCameBefore() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    h.paste(w.Memo2, QStringLiteral("#20320#abc#22909"));
    QCOMPARE(w.Memo1->toPlainText(), QStringLiteral("你"));

    // Codes already in the area, read in a radix they do not fit, stop at the
    // first token that fails.
    w.Memo2->setPlainText(QStringLiteral("#20320#4F60"));
    w.Memo2->moveCursor(QTextCursor::End);
    h.paste(w.Memo2, QStringLiteral("#65"));
    QCOMPARE(w.Memo1->toPlainText(), QStringLiteral("你"));
}

void WindowTest::exitButtonClosesWindow() {
    Harness h;
    QVERIFY(h.showActive());
    // A real close, as from the title bar, which ends the program's event loop
    // when the last window goes.
    struct CloseSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close) seen = e->isAccepted();
            return false;
        }
    } closeSeen;
    h.window->installEventFilter(&closeSeen);
    QTest::mouseClick(h.window->SpeedButton16, Qt::LeftButton);
    QVERIFY(closeSeen.seen);
    QVERIFY(!h.window->isVisible());
    QVERIFY(h.opened.isEmpty());
}

void WindowTest::skinSparesTaggedControls() {
    QWidget window;
    auto* plain = new QLineEdit(&window);
    auto* tagged = new QGroupBox(&window);
    tagged->setProperty("tag", 99);
    auto* inside = new QLineEdit(tagged);
    platform::SkinData skin(&window, QStringLiteral("QLineEdit[skin=\"true\"] { background: rgb(1, 2, 3); }"));
    QVERIFY(!skin.active());
    QVERIFY(window.styleSheet().isEmpty());

    skin.setActive(true);
    QCOMPARE(window.styleSheet(), skin.styleSheet());
    QCOMPARE(plain->property("skin").toBool(), true);
    QCOMPARE(tagged->property("skin").toBool(), false);
    QCOMPARE(inside->property("skin").toBool(), false);
    window.ensurePolished();
    plain->ensurePolished();
    inside->ensurePolished();
    QCOMPARE(plain->palette().color(QPalette::Base), QColor(1, 2, 3));
    QVERIFY(inside->palette().color(QPalette::Base) != QColor(1, 2, 3));

    skin.setActive(false);
    QVERIFY(window.styleSheet().isEmpty());
    QCOMPARE(plain->property("skin").toBool(), false);
}

void WindowTest::areasKeepNoBreakSpaces() {
    Harness h;
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    h.paste(w.Memo1, QStringLiteral("a\u00A0b"));
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("#97#160#98"));
    w.Memo1->clear();
    h.paste(w.Memo2, QStringLiteral("#97#160#98"));
    QCOMPARE(w.Memo1->document()->toRawText(), QStringLiteral("a\u00A0b"));
}

void WindowTest::bannerShowsAfterRevealDay_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("shown");
    QTest::newRow("long before") << QDate(2001, 1, 1) << false;
    QTest::newRow("reveal day 40750") << QDate(2011, 7, 26) << false;
    QTest::newRow("day after 40751") << QDate(2011, 7, 27) << true;
    QTest::newRow("years later") << QDate(2026, 12, 15) << true;
}

void WindowTest::bannerShowsAfterRevealDay() {
    QFETCH(QDate, today);
    QFETCH(bool, shown);
    Harness h(today);
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    QCOMPARE(w.Image1->isVisible(), shown);
    QVERIFY(w.SpeedButton15->isVisible());
    QVERIFY(w.SpeedButton16->isVisible());
    if (shown) {
        // In its frame at the left of the bottom band, before the home-page button.
        QCOMPARE(w.Image1->size(), QSize(417, 61));
        QCOMPARE(w.Image1->x(), 0);
        QVERIFY(w.Image1->geometry().right() < w.SpeedButton15->x());
        QCOMPARE(w.Image1->pixmap().size(), QSize(415, 60));
    } else {
        QVERIFY(w.SpeedButton15->x() < 417);
    }
}

void WindowTest::bannerDecodesToItsSize() {
    QImageReader reader(QStringLiteral(":/morvane/banner.jpg"));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage banner = reader.read();
    QVERIFY2(!banner.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(banner.size(), QSize(415, 60));
    QVERIFY(!banner.allGray());
}

void WindowTest::bothLinksOpenTheHomePage() {
    Harness h(QDate(2020, 1, 1));
    Tm_main_frm& w = *h.window;
    QVERIFY(h.showActive());
    QTest::mouseClick(w.SpeedButton15, Qt::LeftButton);
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, QPoint(100, 30));
    const QUrl expected(QStringLiteral("https://example.org/morvane/"));
    QCOMPARE(h.opened, (QList<QUrl>{expected, expected}));
    // Nothing else happens: the window stays, the focus stays in the text area.
    QVERIFY(w.isVisible());
    QCOMPARE(QApplication::focusWidget(), w.Memo1);
}

void WindowTest::dayNumbers_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<qint64>("day");
    QTest::newRow("day zero") << QDate(1899, 12, 30) << qint64(0);
    QTest::newRow("first of 1900") << QDate(1900, 1, 1) << qint64(2);
    QTest::newRow("reveal day") << QDate(2011, 7, 26) << qint64(40750);
    QTest::newRow("day after") << QDate(2011, 7, 27) << qint64(40751);
}

void WindowTest::dayNumbers() {
    QFETCH(QDate, date);
    QFETCH(qint64, day);
    QCOMPARE(platform::DayNumber(date), day);
}

void WindowTest::homePageFoundNextToProgram() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Installed: <prefix>/bin/morvane and <prefix>/share/morvane/home/index.html.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("share/morvane/home")));
    QFile installed(root.filePath(QStringLiteral("share/morvane/home/index.html")));
    QVERIFY(installed.open(QIODevice::WriteOnly));
    installed.close();
    const QUrl page = platform::HomePage(root.filePath(QStringLiteral("bin")));
    QVERIFY(page.isLocalFile());
    QCOMPARE(QFileInfo(page.toLocalFile()).canonicalFilePath(), QFileInfo(installed).canonicalFilePath());

    // Build tree: home/index.html beside the program wins.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin/home")));
    QFile beside(root.filePath(QStringLiteral("bin/home/index.html")));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    QCOMPARE(platform::HomePage(root.filePath(QStringLiteral("bin"))).toLocalFile(), QFileInfo(beside).canonicalFilePath());
}

void WindowTest::windowHasIcon() {
    Harness h;
    const QIcon icon = h.window->windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
