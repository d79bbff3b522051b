// The main window, driven as a person would: keys, clicks and pastes.
#include "m_main.h"
#include "morvane_version.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"
#include "editor/layout_cache.h"
#include "editor/line_breaker.h"
#include "editor/text_editor.h"
#include "engine/codes.h"
#include "splice.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QRawFont>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <memory>

namespace {

// A window whose outside world is recorded instead of reached.
struct Harness {
    explicit Harness(QDate today = QDate(2011, 7, 26)) {
        Tm_main_frm::Services services;
        services.openUrl = [this](const QUrl& address) {
            opened.append(address);
            return opens;
        };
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
    template <class Area>
    void paste(Area* area, const QString& text) {
        area->setFocus();
        area->insertPlainText(text);
    }

    QList<QUrl> opened;
    bool opens = true;  // whether the desktop takes the address
    std::unique_ptr<Tm_main_frm> window;
};

// The same window, shown and active: what most tests start from.
struct Shown : Harness {
    explicit Shown(QDate today = QDate(2011, 7, 26)) : Harness(today), w(*window) {
        if (!showActive()) QTest::qFail("the window did not become active", __FILE__, __LINE__);
    }
    Tm_main_frm& w;
};

}  // namespace

// A user's session in the window, step by step. Each step names the area it
// acts in ("text" or "codes"), what it does, and what with:
//   type:KEYS   keys typed at the caret         paste:TEXT   a paste at the caret
//   end / home  the caret to the end or start   left / right one caret move
//   undo / redo Ctrl+Z / Ctrl+Y                 cut          select all, then Ctrl+X
//   backspace   one Backspace                   drop:TEXT    a drop at the end, the focus
//                                                            staying in the other area
// and "settings:hex" / "settings:dec" (a click on the radix) / "settings:sep:X" for the settings band.
struct Session {
    Harness& h;
    Tm_main_frm& w;
    QString lastEdited;  // "text" or "codes"

    QWidget* area(const QString& name) const {
        return name == QLatin1String("text") ? static_cast<QWidget*>(w.Memo1) : static_cast<QWidget*>(w.Memo2);
    }
    QWidget* keys(const QString& name) const {
        return name == QLatin1String("text") ? static_cast<QWidget*>(w.Memo1) : static_cast<QWidget*>(w.Memo2);
    }
    void caretTo(const QString& name, bool end) {
        if (name == QLatin1String("text"))
            w.Memo1->setCursorPosition(end ? w.Memo1->text().size() : 0);
        else
            w.Memo2->setCursorPosition(end ? w.Memo2->text().size() : 0);
    }
    void drop(const QString& name, const QString& text) {
        QAbstractScrollArea* target = name == QLatin1String("text") ? static_cast<QAbstractScrollArea*>(w.Memo1)
                                                                    : static_cast<QAbstractScrollArea*>(w.Memo2);
        QWidget* viewport = target->viewport();
        // Below the last line: the drop lands at the end.
        const QPointF at(viewport->width() / 2.0, viewport->height() - 2.0);
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &dropped);
    }
    // Runs one step; says what went wrong, or nothing.
    QString run(const QString& step) {
        const QStringList part = step.split(QLatin1Char(':'));
        const QString name = part.value(0), action = part.value(1);
        const QString argument = step.section(QLatin1Char(':'), 2);
        if (name == QLatin1String("settings")) {
            if (action == QLatin1String("hex")) QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
            if (action == QLatin1String("dec")) QTest::mouseClick(w.RadioButton1, Qt::LeftButton);
            if (action == QLatin1String("sep")) w.Edit1->setText(argument);
            return {};
        }
        QWidget* target = area(name);
        if (action != QLatin1String("drop")) target->setFocus();
        if (action == QLatin1String("type")) {
            QTest::keyClicks(keys(name), argument);
        } else if (action == QLatin1String("paste")) {
            if (name == QLatin1String("text"))
                h.paste(w.Memo1, argument);
            else
                h.paste(w.Memo2, argument);
        } else if (action == QLatin1String("end") || action == QLatin1String("home")) {
            caretTo(name, action == QLatin1String("end"));
            return {};
        } else if (action == QLatin1String("left") || action == QLatin1String("right")) {
            QTest::keyClick(keys(name), action == QLatin1String("left") ? Qt::Key_Left : Qt::Key_Right);
            return {};
        } else if (action == QLatin1String("undo")) {
            QTest::keyClick(keys(name), Qt::Key_Z, Qt::ControlModifier);
        } else if (action == QLatin1String("redo")) {
            QTest::keyClick(keys(name), Qt::Key_Y, Qt::ControlModifier);
        } else if (action == QLatin1String("cut")) {
            QTest::keyClick(keys(name), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(keys(name), Qt::Key_X, Qt::ControlModifier);
        } else if (action == QLatin1String("backspace")) {
            QTest::keyClick(keys(name), Qt::Key_Backspace);
        } else if (action == QLatin1String("drop")) {
            other(name)->setFocus();
            drop(name, argument);
            if (!other(name)->hasFocus()) return QStringLiteral("the drop took the focus");
        } else {
            return QStringLiteral("unknown step ") + step;
        }
        lastEdited = name;
        return agreement();
    }
    QWidget* other(const QString& name) const {
        return area(name == QLatin1String("text") ? QStringLiteral("codes") : QStringLiteral("text"));
    }

    // After an edit of the text, the codes are what the engine writes for it;
    // after an edit of the codes, the text is what they read back to.
    QString agreement() const {
        const QString text = QString(w.Memo1->text()).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        QString codes = w.Memo2->text();
        codes.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        const std::u16string separator = w.Edit1->text().toStdU16String();
        const engine::Radix radix = w.RadioButton2->isChecked() ? engine::Radix::Hexadecimal : engine::Radix::Decimal;
        if (lastEdited == QLatin1String("text")) {
            const std::u16string wanted = engine::TextToCodes(text.toStdU16String(), separator, radix);
            if (codes.toStdU16String() != wanted) return QStringLiteral("codes %1 for text %2").arg(codes, text);
        } else {
            QString wanted =
                QString::fromStdU16String(engine::CodesToText(codes.toStdU16String(), separator, radix).text);
            // The text area holds a lone CR or LF as a line break, as it holds CR LF.
            wanted.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            if (w.Memo1->text() != wanted) return QStringLiteral("text %1 for codes %2").arg(w.Memo1->text(), codes);
        }
        return {};
    }
};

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
    void settingsRewriteTheTextsOwnCodes_data();
    void settingsRewriteTheTextsOwnCodes();
    void badTokenKeepsWhatCameBefore();
    void settingsRewriteInSlices_data();
    void settingsRewriteInSlices();
    void rewriteKeepsCaretScrollAndUndo();
    void undoInTextAreaBringsTextBack();
    void badTokenIsMarked_data();
    void badTokenIsMarked();
    void markFollowsEdits();
    void textCaretHighlightsItsCodes_data();
    void textCaretHighlightsItsCodes();
    void codeCaretHighlightsItsCharacters_data();
    void codeCaretHighlightsItsCharacters();
    void highlightScrollsOnlyWhenOutOfView();
    void userSessionsKeepAreasInStep_data();
    void userSessionsKeepAreasInStep();
    void undoStepsByWhatTheUserDid_data();
    void undoStepsByWhatTheUserDid();
    void compositionThenFocusLosesNothing_data();
    void compositionThenFocusLosesNothing();
    void compositionConvertsNothingUntilCommitted();
    void otherAreaStaysPut_data();
    void otherAreaStaysPut();
    void highlightWhateverTheSeparator_data();
    void highlightWhateverTheSeparator();
    void highlightStaysOnItsCharactersAfterASetting_data();
    void highlightStaysOnItsCharactersAfterASetting();
    void statusLineSaysWhatIsAtTheCaret_data();
    void statusLineSaysWhatIsAtTheCaret();
    void statusLineCountsALongSelectionInSlices();
    void statusLineDrawsAsALabel_data();
    void statusLineDrawsAsALabel();
    void keyRepaintsOnlyTheStatusLinesChangedGlyphs();
    void homePageThatCannotOpenIsSaid();
    void codeTooltipSaysWhatItStandsFor_data();
    void codeTooltipSaysWhatItStandsFor();
    void markReadsAtAGlance_data();
    void markReadsAtAGlance();
    void exitButtonClosesWindow();
    void startsInsideTheScreen();
    void startsAtTheAvailableSizeOnASmallScreen();
    void tooLongACodeListIsRefused();
    void aKeyLeavesTheTextInPlace();
    void codesKeepRoomForKeysAtEitherEnd();
    void keysMoveOnlyTheUnitsNearThem_data();
    void keysMoveOnlyTheUnitsNearThem();
    void codeAreaPaintsOnlyWhereTheKeyTakesIt();
    void keyPaintsNothingBeneathTheTextArea();
    void partialRepaintsLeaveNoStalePixels_data();
    void partialRepaintsLeaveNoStalePixels();
    void narrowestWindowKeepsBottomBandApart();
    void ctrlYRedoesInTextArea();
    void areasKeepNoBreakSpaces();
    void bannerShowsAfterRevealDay_data();
    void bannerShowsAfterRevealDay();
    void bothLinksOpenTheHomePage();
    void windowHasIcon();
    void ownTextsInTheSkinsFont();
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
    QCOMPARE(h.find<QLineEdit>("Edit1")->maxLength(), 32);
    QCOMPARE(h.find<QRadioButton>("RadioButton1")->text(), QStringLiteral("十进制"));
    QCOMPARE(h.find<QRadioButton>("RadioButton2")->text(), QStringLiteral("十六进制"));
    QVERIFY(h.find<QRadioButton>("RadioButton1")->isChecked());
    QVERIFY(!h.find<QRadioButton>("RadioButton2")->isChecked());
    QVERIFY(h.find<TextEditor>("Memo1")->text().isEmpty());
    QVERIFY(h.find<TextEditor>("Memo2")->text().isEmpty());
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
    Shown h;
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
    // The settings band from left to right, then the areas.
    const QList<QWidget*> expected = {checked,     w.ComboBox1, w.Edit2, w.Edit3, w.ComboBox2,
                                      w.CheckBox1, w.CheckBox2, w.Memo1, w.Memo2, w.Edit1};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Tab inside an area moves on and inserts nothing.
    QVERIFY(w.Memo1->text().isEmpty());
    QVERIFY(w.Memo2->text().isEmpty());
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
    Shown h;
    Tm_main_frm& w = h.w;
    w.resize(width, 600);
    QTRY_COMPARE(w.width(), width);
    QCOMPARE(w.GroupBox1->width(), w.frameGeometry().width() / 2);
    QCOMPARE(w.GroupBox2->x(), w.GroupBox1->width());
    QCOMPARE(w.GroupBox2->x() + w.GroupBox2->width(), w.width());
}

void WindowTest::halfWidthAfterMaximize() {
    Shown h;
    Tm_main_frm& w = h.w;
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
    QTest::newRow("text empty separator")
        << true << QStringLiteral("你好") << false << "" << QStringLiteral("2032022909");
    QTest::newRow("text backslash u") << true << QStringLiteral("你好") << true << "\\u"
                                      << QStringLiteral("\\u4F60\\u597D");
    QTest::newRow("text emoji") << true << QStringLiteral("😀") << false << "#" << QStringLiteral("#55357#56832");
    QTest::newRow("codes decimal") << false << QStringLiteral("#20320#22909") << false << "#" << QStringLiteral("你好");
    QTest::newRow("codes hexadecimal lower")
        << false << QStringLiteral("#4f60#597d") << true << "#" << QStringLiteral("你好");
    QTest::newRow("codes crlf") << false << QStringLiteral("#20320#13#10#22909") << false << "#"
                                << QStringLiteral("你\n好");
    QTest::newRow("codes lone cr") << false << QStringLiteral("#65#13#66") << false << "#" << QStringLiteral("A\nB");
    QTest::newRow("codes lone lf") << false << QStringLiteral("#65#10#66") << false << "#" << QStringLiteral("A\nB");
    QTest::newRow("codes emoji pair") << false << QStringLiteral("#D83D#DE00") << true << "#" << QStringLiteral("😀");
    QTest::newRow("codes multi-unit separator")
        << false << QStringLiteral("<>65<>66") << false << "<>" << QStringLiteral("AB");
    QTest::newRow("codes line break in list fails")
        << false << QStringLiteral("#20320\n#22909") << false << "#" << QString();
}

void WindowTest::liveConversion() {
    QFETCH(bool, intoCodes);
    QFETCH(QString, typed);
    QFETCH(bool, hexadecimal);
    QFETCH(QString, separator);
    QFETCH(QString, other);
    Shown h;
    Tm_main_frm& w = h.w;
    (hexadecimal ? w.RadioButton2 : w.RadioButton1)->setChecked(true);
    w.Edit1->setText(separator);
    if (intoCodes) {
        h.paste(w.Memo1, typed);
        QCOMPARE(w.Memo2->text(), other);
        QCOMPARE(w.Memo1->text(), typed);  // the edited area is left alone
    } else {
        h.paste(w.Memo2, typed);
        QCOMPARE(w.Memo1->text(), other);
        QCOMPARE(w.Memo2->text(), typed);
    }

    // Clearing one area clears the other.
    QWidget* source = intoCodes ? static_cast<QWidget*>(w.Memo1) : w.Memo2;
    QTest::keyClick(source, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(source, Qt::Key_Delete);
    QCOMPARE(w.Memo1->text(), QString());
    QCOMPARE(w.Memo2->text(), QString());
}

void WindowTest::typingKeysConverts() {
    Shown h;
    Tm_main_frm& w = h.w;
    QTest::keyClicks(w.Memo1, QStringLiteral("AB"));
    QCOMPARE(w.Memo2->text(), QStringLiteral("#65#66"));
    QTest::keyClick(w.Memo1, Qt::Key_Backspace);
    QCOMPARE(w.Memo2->text(), QStringLiteral("#65"));

    w.Memo2->setFocus();
    w.Memo2->setCursorPosition(w.Memo2->text().size());
    QTest::keyClicks(w.Memo2, QStringLiteral("#6"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("A\u0006"));
    QTest::keyClick(w.Memo2, Qt::Key_7);
    QCOMPARE(w.Memo1->text(), QStringLiteral("AC"));
}

void WindowTest::enterGivesCrLf() {
    Shown h;
    Tm_main_frm& w = h.w;
    QTest::keyClicks(w.Memo1, QStringLiteral("A"));
    QTest::keyClick(w.Memo1, Qt::Key_Return);
    QTest::keyClicks(w.Memo1, QStringLiteral("B"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("A\nB"));
    QCOMPARE(w.Memo2->text(), QStringLiteral("#65#13#10#66"));
}

void WindowTest::programmaticReplacementNeverConvertsBack() {
    Shown h;
    Tm_main_frm& w = h.w;
    QSignalSpy textChanges(w.Memo1, &TextEditor::textChanged);
    QSignalSpy codeChanges(w.Memo2, &TextEditor::textChanged);
    QTest::keyClicks(w.Memo1, QStringLiteral("x"));
    QCOMPARE(textChanges.count(), 1);  // only the keystroke: nothing wrote it back
    QCOMPARE(codeChanges.count(), 1);

    w.Memo2->setFocus();
    w.Memo2->setCursorPosition(w.Memo2->text().size());
    QTest::keyClicks(w.Memo2, QStringLiteral("#65"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("xA"));
    QCOMPARE(codeChanges.count(), 4);  // the three keys, no echo
    QCOMPARE(textChanges.count(), 3);  // the program's rewrites: nothing for '#', then U+0006, then A
}

void WindowTest::settingsRewriteTheTextsOwnCodes_data() {
    QTest::addColumn<bool>("intoCodes");  // pasted into the code area, else the text area
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("setting");  // "hex" or a separator
    QTest::addColumn<QString>("codes");    // the codes after the change
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");  // then typed at the end of the codes
    QTest::addColumn<QString>("after");  // the text after that
    QTest::newRow("radix, codes written from the text")
        << false << QStringLiteral("你好") << "hex" << QStringLiteral("#4F60#597D") << QStringLiteral("你好")
        << QStringLiteral("#0041") << QStringLiteral("你好A");
    QTest::newRow("separator, codes written from the text")
        << false << QStringLiteral("你好") << ";" << QStringLiteral(";20320;22909") << QStringLiteral("你好")
        << QStringLiteral(";65") << QStringLiteral("你好A");
    QTest::newRow("radix, codes that read back to the text")
        << true << QStringLiteral("#065#66") << "hex" << QStringLiteral("#0041#0042") << QStringLiteral("AB")
        << QStringLiteral("#43") << QStringLiteral("ABC");
    QTest::newRow("separator, codes that read back to the text")
        << true << QStringLiteral("##65#66#") << "\\u" << QStringLiteral("\\u65\\u66") << QStringLiteral("AB")
        << QStringLiteral("\\u67") << QStringLiteral("ABC");
    // Codes that hold more than the text stay; the new setting reads them from the next edit.
    QTest::newRow("radix, a stopped reading stays")
        << true << QStringLiteral("#65#zz") << "hex" << QStringLiteral("#65#zz") << QStringLiteral("A")
        << QStringLiteral("#42") << QStringLiteral("e");
    QTest::newRow("separator, an unread tail stays")
        << true << QStringLiteral("#65#66\n#67") << ";" << QStringLiteral("#65#66\n#67") << QStringLiteral("A")
        << QStringLiteral(";68") << QString();
}

// A setting changes the codes only where they are the text's own conversion:
// then they are written anew, as one undo step of the code area. The text
// never changes with a setting.
void WindowTest::settingsRewriteTheTextsOwnCodes() {
    QFETCH(bool, intoCodes);
    QFETCH(QString, pasted);
    QFETCH(QString, setting);
    QFETCH(QString, codes);
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(intoCodes ? w.Memo2 : w.Memo1, pasted);
    const QString before = w.Memo2->text();
    const qsizetype steps = w.Memo2->undoSteps();
    if (setting == QLatin1String("hex")) {
        QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
        QVERIFY(w.RadioButton2->isChecked());
    } else {
        w.Edit1->setFocus();
        w.Edit1->selectAll();
        QTest::keyClicks(w.Edit1, setting);
        QCOMPARE(w.Edit1->text(), setting);
    }
    QCOMPARE(w.Memo2->text(), codes);
    QCOMPARE(w.Memo1->text(), text);
    // One step, also for a separator typed key by key.
    const bool rewritten = codes != before;
    QCOMPARE(w.Memo2->undoSteps(), rewritten ? steps + 1 : steps);
    w.Memo2->setFocus();
    w.Memo2->setCursorPosition(w.Memo2->text().size());
    QTest::keyClicks(w.Memo2, typed);
    QCOMPARE(w.Memo1->text(), after);
    if (rewritten) {
        // The rewrite is one step of the code area's history.
        QTest::keyClick(w.Memo2, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Memo2->text(), codes);
        QTest::keyClick(w.Memo2, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Memo2->text(), before);
    }
}

void WindowTest::badTokenKeepsWhatCameBefore() {
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo2, QStringLiteral("#20320#abc#22909"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("你"));

    // Codes already in the area, read in a radix they do not fit, stop at the
    // first token that fails.
    w.Memo2->setPlainText(QStringLiteral("#20320#4F60"));
    w.Memo2->setCursorPosition(w.Memo2->text().size());
    h.paste(w.Memo2, QStringLiteral("#65"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("你"));
}

void WindowTest::settingsRewriteInSlices_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << QString();
    QTest::newRow("a key in the text") << QStringLiteral("text");
    QTest::newRow("a key in the codes") << QStringLiteral("codes");
    QTest::newRow("undo in the codes") << QStringLiteral("undo");
    QTest::newRow("another separator") << QStringLiteral("separator");
}

// A long text's codes are rewritten for a new radix in slices, the code area's caret staying on
// the codes of its character; whatever comes before the last slice, the codes end as the text's
// conversion with the settings shown, and the rewrite is one undo step of the code area.
void WindowTest::settingsRewriteInSlices() {
    QFETCH(QString, meanwhile);
    Shown h;
    Tm_main_frm& w = h.w;
    QString text;
    while (text.size() < Mirror::kSliceFrom + 4096)
        text += QStringLiteral("你好，世界😀\n");  // codes that shrink in hexadecimal
    h.paste(w.Memo1, text);
    const QString decimal = w.Memo2->text();
    const auto codesOf = [](const QString& t, const char* separator) {
        QString crlf = t;
        crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        return QString::fromStdU16String(engine::TextToCodes(
            crlf.toStdU16String(),
            Mirror::Settings(QString::fromLatin1(separator), engine::Radix::Hexadecimal).notation()));
    };
    // The code area's caret one unit into a code in the middle, away from the view at the start.
    w.Memo2->setFocus();
    const qsizetype code = w.Memo2->text().indexOf(QLatin1Char('#'), w.Memo2->text().size() / 2);
    w.Memo2->setCursorPosition(code + 1);
    QTRY_VERIFY(w.Memo1->highlight().second > 0);
    const auto lit = w.Memo1->highlight();
    const qsizetype undoSteps = w.Memo2->undoSteps();

    QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
    QVERIFY(w.rewritePending());
    QVERIFY(w.Memo2->text() != codesOf(text, "#"));
    QVERIFY(w.Memo2->text().startsWith(codesOf(text.left(100), "#")));  // what the view shows, at once
    if (meanwhile == QLatin1String("text")) {
        w.Memo1->setFocus();
        w.Memo1->setCursorPosition(3);
        QTest::keyClick(w.Memo1, Qt::Key_A);
        text.insert(3, QLatin1Char('a'));
        QVERIFY(!w.rewritePending());
        QCOMPARE(w.Memo2->text(), codesOf(text, "#"));
    } else if (meanwhile == QLatin1String("codes")) {
        w.Memo2->setCursorPosition(w.Memo2->text().size());
        QTest::keyClick(w.Memo2, Qt::Key_0);
        QVERIFY(!w.rewritePending());
        QCOMPARE(w.Memo2->text(), codesOf(text, "#") + QLatin1Char('0'));  // "#000A0": U+A0 after the CR
        QVERIFY(w.Memo1->text().startsWith(text.chopped(1)));
        QVERIFY(w.Memo1->text().endsWith(QChar(0xA0)));
    } else if (meanwhile == QLatin1String("undo")) {
        QTest::keyClick(w.Memo2, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!w.rewritePending());
        QCOMPARE(w.Memo2->text(), decimal);
        return;
    } else if (meanwhile == QLatin1String("separator")) {
        w.Edit1->setText(QStringLiteral("$"));
        QVERIFY(!w.rewritePending());
        QCOMPARE(w.Memo2->text(), codesOf(text, "$"));
        QCOMPARE(w.Memo2->undoSteps(), undoSteps + 1);
        w.Memo2->undo();
        QCOMPARE(w.Memo2->text(), decimal);
        return;
    }
    QTRY_VERIFY(!w.rewritePending());
    if (meanwhile != QLatin1String("codes")) QCOMPARE(w.Memo2->text(), codesOf(text, "#"));
    if (meanwhile.isEmpty()) {
        // The caret on the same character's codes, one unit into them, as before.
        QTRY_COMPARE(w.Memo1->highlight(), lit);
        QCOMPARE(w.Memo2->text().at(w.Memo2->cursorPosition() - 1), QLatin1Char('#'));
    }
    // The rewrite one step; a key after it, in either area, one of its own.
    const QString rewritten = codesOf(w.Memo1->text(), "#");
    QCOMPARE(w.Memo2->undoSteps(), undoSteps + (meanwhile.isEmpty() ? 1 : 2));
    w.Memo2->setFocus();
    w.Memo2->undo();
    if (meanwhile.isEmpty())
        QCOMPARE(w.Memo2->text(), decimal);
    else
        QVERIFY(w.Memo2->text() != rewritten);
}

void WindowTest::rewriteKeepsCaretScrollAndUndo() {
    Shown h;
    Tm_main_frm& w = h.w;
    QString lines;
    for (int i = 0; i < 400; ++i) lines += QStringLiteral("line %1\n").arg(i);
    h.paste(w.Memo1, lines);
    QVERIFY(w.Memo1->isUndoAvailable());
    // The user's place in the text area: a selection in the middle, scrolled there.
    w.Memo1->setCursorPosition(1000);
    w.Memo1->setCursorPosition(1010, true);
    w.Memo1->verticalScrollBar()->setValue(200);
    const int scrolled = w.Memo1->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);

    // An edit at the end of the codes changes only the end of the text.
    w.Memo2->setFocus();
    w.Memo2->setCursorPosition(w.Memo2->text().size());
    h.paste(w.Memo2, QStringLiteral("#65"));
    QCOMPARE(w.Memo1->text(), lines + QStringLiteral("A"));
    QCOMPARE(w.Memo1->anchor(), qsizetype(1000));
    QCOMPARE(w.Memo1->cursorPosition(), qsizetype(1010));
    QCOMPARE(w.Memo1->verticalScrollBar()->value(), scrolled);

    // The paste and the program's edit are steps of the text area's history.
    w.Memo1->undo();
    QCOMPARE(w.Memo1->text(), lines);
    w.Memo1->undo();
    QCOMPARE(w.Memo1->text(), QString());
}

void WindowTest::undoInTextAreaBringsTextBack() {
    Shown h;
    Tm_main_frm& w = h.w;
    const QString text = QStringLiteral("你好，世界");
    h.paste(w.Memo1, text);
    // A mistaken edit: codes made in decimal, touched in hexadecimal.
    QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
    w.Memo2->setFocus();
    w.Memo2->setCursorPosition(w.Memo2->text().size());
    QTest::keyClick(w.Memo2, Qt::Key_1);
    QVERIFY(w.Memo1->text() != text);

    w.Memo1->setFocus();
    QTest::keyClick(w.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Memo1->text(), text);
    // The text area has the focus, so its codes follow in the chosen radix.
    QCOMPARE(w.Memo2->text(), QStringLiteral("#4F60#597D#FF0C#4E16#754C"));
}

void WindowTest::badTokenIsMarked_data() {
    QTest::addColumn<QString>("codes");
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::newRow("bad token in the middle") << "#20320#zz#22909" << false << "#" << 7 << 2;
    QTest::newRow("trailing line break") << "#20320#22909\n" << false << "#" << 7 << 6;
    QTest::newRow("line break inside a token") << "#65\n#66" << false << "#" << 1 << 3;
    QTest::newRow("empty separator") << "2032022909123" << false << "" << 0 << 13;
    QTest::newRow("cut by a surrogate pair") << QStringLiteral("#65#6\U0001F6006#66") << false << "#" << 4 << 4;
    QTest::newRow("decimal code read as hexadecimal") << "#4F60#20320" << true << "#" << -1 << 0;
    QTest::newRow("hexadecimal code read as decimal") << "#20320#4F60" << false << "#" << 7 << 4;
    QTest::newRow("two-unit separator") << "<>65<>6 6<>67" << false << "<>" << 6 << 3;
    QTest::newRow("everything reads") << "#20320#22909" << false << "#" << -1 << 0;
}

void WindowTest::badTokenIsMarked() {
    QFETCH(QString, codes);
    QFETCH(bool, hexadecimal);
    QFETCH(QString, separator);
    QFETCH(int, from);
    QFETCH(int, length);
    Shown h;
    Tm_main_frm& w = h.w;
    (hexadecimal ? w.RadioButton2 : w.RadioButton1)->setChecked(true);
    w.Edit1->setText(separator);
    h.paste(w.Memo2, codes);
    const auto mark = w.Memo2->mark();
    if (from < 0) {
        QCOMPARE(mark.second, qsizetype(0));
    } else {
        QCOMPARE(mark.first, qsizetype(from));
        QCOMPARE(mark.second, qsizetype(length));
    }
    // A conversion from the text area makes the codes anew: nothing is marked.
    h.paste(w.Memo1, QStringLiteral("A"));
    QCOMPARE(w.Memo2->mark().second, qsizetype(0));
}

void WindowTest::markFollowsEdits() {
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo2, QStringLiteral("#65#x#66"));
    QCOMPARE(w.Memo2->mark(), (std::pair<qsizetype, qsizetype>(4, 1)));
    w.Memo2->setCursorPosition(0);
    QTest::keyClicks(w.Memo2, QStringLiteral("#67"));
    QCOMPARE(w.Memo2->mark(), (std::pair<qsizetype, qsizetype>(7, 1)));
    QCOMPARE(w.Memo1->text(), QStringLiteral("CA"));
    // Mending the token takes the mark away.
    w.Memo2->setCursorPosition(8);
    QTest::keyClick(w.Memo2, Qt::Key_Backspace);
    QTest::keyClicks(w.Memo2, QStringLiteral("70"));
    QCOMPARE(w.Memo2->mark().second, qsizetype(0));
    QCOMPARE(w.Memo1->text(), QStringLiteral("CAFB"));
}

// "A你😀", a line break, "B": codes #65#20320#55357#56832#13#10#66.
static const QString kLinked = QStringLiteral("A\u4F60\U0001F600\nB");

void WindowTest::textCaretHighlightsItsCodes_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("from");  // highlighted codes
    QTest::addColumn<int>("length");
    QTest::newRow("caret before A") << 0 << 0 << 1 << 2;
    QTest::newRow("caret before the pair: both codes") << 2 << 2 << 10 << 11;
    QTest::newRow("caret before the break: CR and LF") << 4 << 4 << 22 << 5;
    QTest::newRow("caret at the end: the last character") << 6 << 6 << 28 << 2;
    QTest::newRow("selection of A and 你") << 0 << 2 << 1 << 8;
    QTest::newRow("selection backwards over the pair and break") << 5 << 2 << 10 << 17;
}

void WindowTest::textCaretHighlightsItsCodes() {
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, from);
    QFETCH(int, length);
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, kLinked);
    QCOMPARE(w.Memo2->text(), QStringLiteral("#65#20320#55357#56832#13#10#66"));
    const qsizetype codeCaret = w.Memo2->cursorPosition();
    w.Memo1->setCursorPosition(anchor);
    w.Memo1->setCursorPosition(position, true);
    QTRY_COMPARE(w.Memo2->highlight(), (std::pair<qsizetype, qsizetype>(from, length)));
    // Highlighting changes nothing else.
    QCOMPARE(w.Memo2->cursorPosition(), codeCaret);
    QCOMPARE(w.Memo1->text(), kLinked);
    QCOMPARE(w.Memo1->highlight().second, qsizetype(0));
}

void WindowTest::codeCaretHighlightsItsCharacters_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("from");  // highlighted text positions
    QTest::addColumn<int>("to");
    QTest::newRow("inside 65") << 2 << 2 << 0 << 1;
    QTest::newRow("high half of the pair") << 12 << 12 << 2 << 4;
    QTest::newRow("low half of the pair") << 18 << 18 << 2 << 4;
    QTest::newRow("the LF of the break") << 26 << 26 << 4 << 5;
    QTest::newRow("on a separator between codes") << 3 << 3 << 0 << 1;
    QTest::newRow("selection over 20320 and 55357") << 6 << 12 << 1 << 4;
    QTest::newRow("before the first separator") << 0 << 0 << -1 << -1;
}

void WindowTest::codeCaretHighlightsItsCharacters() {
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, from);
    QFETCH(int, to);
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo2, QStringLiteral("#65#20320#55357#56832#13#10#66"));
    QCOMPARE(w.Memo1->text(), kLinked);
    w.Memo1->setCursorPosition(w.Memo1->text().size());
    w.Memo2->setCursorPosition(anchor);
    w.Memo2->setCursorPosition(position, true);
    QCoreApplication::processEvents();
    const auto link = w.Memo1->highlight();
    if (from < 0) {
        QCOMPARE(link.second, qsizetype(0));
    } else {
        QCOMPARE(link, (std::pair<qsizetype, qsizetype>(from, to - from)));
    }
    QCOMPARE(w.Memo1->cursorPosition(), kLinked.size());
    QVERIFY(!w.Memo1->hasSelection());
    QCOMPARE(w.Memo2->highlight().second, qsizetype(0));
}

void WindowTest::highlightScrollsOnlyWhenOutOfView() {
    Shown h;
    Tm_main_frm& w = h.w;
    QString lines;
    for (int i = 0; i < 300; ++i) lines += QStringLiteral("line %1\n").arg(i, 3, 10, QLatin1Char('0'));
    h.paste(w.Memo1, lines);
    // The code area shows its start; the caret sits at the end of the text.
    w.Memo2->verticalScrollBar()->setValue(0);
    w.Memo2->setCursorPosition(5);
    w.Memo1->setCursorPosition(lines.size() - 3);
    QTRY_VERIFY(w.Memo2->highlight().second > 0);
    const auto [from, length] = w.Memo2->highlight();
    QVERIFY(w.Memo2->verticalScrollBar()->value() > 0);
    const qsizetype line = w.Memo2->lineOf(from);
    QVERIFY(line >= w.Memo2->firstVisibleLine());
    QVERIFY(w.Memo2->cursorRect(from + length).bottom() <= w.Memo2->viewport()->height());
    QCOMPARE(w.Memo2->cursorPosition(), qsizetype(5));
    // A caret move whose codes already show scrolls nothing.
    const int scrolled = w.Memo2->verticalScrollBar()->value();
    w.Memo1->setCursorPosition(lines.size() - 5);
    QTRY_VERIFY(w.Memo2->highlight().first != from);
    QCOMPARE(w.Memo2->verticalScrollBar()->value(), scrolled);
}

void WindowTest::narrowestWindowKeepsBottomBandApart() {
    Shown h(QDate(2020, 1, 1));
    Tm_main_frm& w = h.w;
    w.resize(1, w.height());
    QTRY_COMPARE(w.width(), w.minimumWidth());
    QVERIFY(w.Image1->isVisible());
    QVERIFY(w.Image1->geometry().right() < w.SpeedButton15->geometry().left());
    QVERIFY(w.SpeedButton15->geometry().right() < w.SpeedButton16->geometry().left());
    QVERIFY(w.SpeedButton16->geometry().right() < w.Panel1->width());
    QCOMPARE(w.Image1->width(), 417);
}

void WindowTest::ctrlYRedoesInTextArea() {
    Shown h;
    Tm_main_frm& w = h.w;
    QTest::keyClicks(w.Memo1, QStringLiteral("ab"));
    QTest::keyClick(w.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Memo1->text(), QString());
    QTest::keyClick(w.Memo1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(w.Memo1->text(), QStringLiteral("ab"));
    QCOMPARE(w.Memo2->text(), QStringLiteral("#97#98"));
}

void WindowTest::exitButtonClosesWindow() {
    Shown h;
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

// The frame, title bar and all, starts inside the screen's free area, at any
// scale (the 2x run of this test too).
void WindowTest::startsInsideTheScreen() {
    Shown h;
    Tm_main_frm& w = h.w;
    const QRect available = w.screen()->availableGeometry();
    // Under a window manager the frame is known once the window shows, and the window moves then.
    const QSize fits = w.minimumSizeHint().expandedTo(w.minimumSize());
    if (fits.width() <= available.width() && fits.height() <= available.height())
        QTRY_VERIFY2(available.contains(w.frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4, window %5,%6 %7x%8 on %9x%10")
                                    .arg(w.frameGeometry().left())
                                    .arg(w.frameGeometry().top())
                                    .arg(w.frameGeometry().width())
                                    .arg(w.frameGeometry().height())
                                    .arg(w.geometry().left())
                                    .arg(w.geometry().top())
                                    .arg(w.width())
                                    .arg(w.height())
                                    .arg(available.width())
                                    .arg(available.height())));
    else
        QTRY_VERIFY(w.frameGeometry().top() >= available.top());
    const QRect frame = w.frameGeometry();
    QVERIFY2(frame.top() >= available.top() && frame.left() >= available.left(),
             qPrintable(QStringLiteral("frame at %1,%2 on a screen from %3,%4")
                            .arg(frame.left())
                            .arg(frame.top())
                            .arg(available.left())
                            .arg(available.top())));
    // Where the layout lets it shrink so far, all of it.
    const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
    if (least.width() <= available.width()) QVERIFY(frame.right() <= available.right());
    if (least.height() <= available.height()) QVERIFY(frame.bottom() <= available.bottom());
}

// On a screen whose free area is smaller than the form at its scale (twice the size on 1600x1000, the
// window_test_small_screen run), the window starts as large as that area where the form exceeds it,
// its frame and title bar on the screen, its bands and the half-width rule kept.
void WindowTest::startsAtTheAvailableSizeOnASmallScreen() {
    const QSize form(757, 576);  // the form's size in m_main.ui
    Shown h;
    Tm_main_frm& w = h.w;
    const QRect available = w.screen()->availableGeometry();
    if (form.width() <= available.width() && form.height() <= available.height())
        QSKIP("the form fits this screen (window_test_small_screen runs this on a small one)");
    // A window manager tells of the frame once the window is shown; the window then moves into place.
    QTRY_VERIFY(available.contains(w.frameGeometry()));
    const QRect frame = w.frameGeometry();
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5x%6")
                                                       .arg(frame.left())
                                                       .arg(frame.top())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    QVERIFY(frame.top() >= available.top());  // the title bar is the frame's top
    const QSize margins = frame.size() - w.size();
    QCOMPARE(frame.width(), form.width() > available.width() ? available.width() : form.width() + margins.width());
    QCOMPARE(frame.height(),
             form.height() > available.height() ? available.height() : form.height() + margins.height());
    // The bands keep their heights, the text group half the window, the bottom band all its parts.
    QCOMPARE(w.GroupBox3->height(), 73);
    QCOMPARE(w.Panel1->height(), 66);
    QCOMPARE(w.GroupBox1->width(), frame.width() / 2);
    QVERIFY(w.Memo1->height() > 2 * w.Memo1->lineHeight());
    for (QWidget* part : {static_cast<QWidget*>(w.SpeedButton15), static_cast<QWidget*>(w.SpeedButton16)}) {
        const QRect inWindow(part->mapTo(&w, QPoint()), part->size());
        QVERIFY(w.rect().contains(inWindow));
    }
    QVERIFY(w.Label7->isVisible());
}

// A text whose codes would not fit in memory keeps its place in the text
// area; the window says why the codes did not follow, and goes on.
void WindowTest::tooLongACodeListIsRefused() {
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, QStringLiteral("ab"));
    // Past the form's limit on purpose: 40,000 characters of 32,767-unit codes
    // would be 1.3e9 units.
    w.Edit1->setMaxLength(32767);
    w.Edit1->setText(QString(32767, QLatin1Char('#')));
    QCOMPARE(w.Memo2->text().size(), 2 * (32767 + 2));
    const QString text(40000, QLatin1Char('x'));
    h.paste(w.Memo1, text);
    QCOMPARE(w.Memo1->text(), QStringLiteral("ab") + text);
    auto* box = w.findChild<QMessageBox*>(QStringLiteral("CodesRefused"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY(box->text().contains(QStringLiteral("text stays")));
    box->accept();
    // The codes come back with a text that fits.
    QTest::keyClick(w.Memo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Memo1->text(), QStringLiteral("ab"));
    QCOMPARE(w.Memo2->text().size(), 2 * (32767 + 2));
    QVERIFY(w.Memo2->text().endsWith(QStringLiteral("#97") + QString(32767, QLatin1Char('#')) + QStringLiteral("98")));
}

// A key in the text area changes the text in its own buffer: nothing else
// holds the text, so it is not copied.
void WindowTest::aKeyLeavesTheTextInPlace() {
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, QString(200000, QLatin1Char('a')));
    w.Memo1->setCursorPosition(100000);
    QTest::keyClick(w.Memo1, Qt::Key_B);  // may grow the buffer once
    const QChar* buffer = w.Memo1->text().constData();
    for (Qt::Key key : {Qt::Key_C, Qt::Key_D, Qt::Key_Backspace, Qt::Key_E, Qt::Key_Delete})
        QTest::keyClick(w.Memo1, key);
    QCOMPARE(w.Memo1->text().constData(), buffer);
    QCOMPARE(w.Memo1->text().mid(99999, 5), QStringLiteral("abcea"));
    QCOMPARE(w.Memo2->text().size(), 3 * 200002 + 1);  // #97 each, then #98 #99 #101
}

// The codes of a long text are written with room on both sides: from the first
// key on, keys at the text's start and at its end change the code list in its
// own buffer, moving only what lies between the key's codes and that end.
// Each area keeps its text with a gap at the last edit: once the first key at a place has brought
// the gaps there, the keys after it, their conversion, the highlight and the paint move only the
// units near them in both areas. It fails when anything on a key's way reads a whole text.
void WindowTest::keysMoveOnlyTheUnitsNearThem_data() {
    QTest::addColumn<bool>("inCodes");
    QTest::addColumn<int>("where");  // start, middle, end: 0, 1, 2
    for (bool codes : {false, true})
        for (int where : {0, 1, 2})
            QTest::addRow("%s_%s", codes ? "codes" : "text",
                          where == 0   ? "start"
                          : where == 1 ? "middle"
                                       : "end")
                << codes << where;
}

void WindowTest::keysMoveOnlyTheUnitsNearThem() {
    QFETCH(bool, inCodes);
    QFETCH(int, where);
    Shown h;
    Tm_main_frm& w = h.w;
    QString text;
    for (int i = 0; i < 4000; ++i) text += QStringLiteral("你好世界 hello, world 0123456789 末\n");
    h.paste(w.Memo1, text);
    QTRY_VERIFY(!w.Memo1->wrapPending() && !w.Memo2->wrapPending());  // the paste's idle wrap done
    TextEditor* area = inCodes ? w.Memo2 : w.Memo1;
    area->setFocus();
    area->setCursorPosition(area->units().size() * where / 2);
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    QTest::keyClick(area, inCodes ? Qt::Key_Backspace : Qt::Key_A);  // brings the gaps here
    settle();
    const qint64 textMoved = w.Memo1->units().moved(), codesMoved = w.Memo2->units().moved();
    for (Qt::Key key : {Qt::Key_1, Qt::Key_2, Qt::Key_Backspace, Qt::Key_3, Qt::Key_Left, Qt::Key_4}) {
        QTest::keyClick(area, key);
        settle();
    }
    // The line breaker reads some context before a line it redoes: 1300 units are room for it.
    constexpr qint64 kBreakerReach = 1300;
    const qint64 near = 7 * 2 * (kBreakerReach + LayoutCache::kLook + 512);
    QCOMPARE_LT(w.Memo1->units().moved() - textMoved, near);
    QCOMPARE_LT(w.Memo2->units().moved() - codesMoved, near);
    QVERIFY(w.Memo1->units().gapOpen() || w.Memo2->units().gapOpen());
    // And the two still agree: the codes are the text's, or the text is what they read back to (a
    // lone CR or LF a line break, as the text area holds it).
    if (inCodes) {
        QString read = QString::fromStdU16String(
            engine::CodesToText(w.Memo2->text().toStdU16String(), u"#", engine::Radix::Decimal).text);
        read.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QCOMPARE(read, w.Memo1->text());
    } else {
        const QString crlf = QString(w.Memo1->text()).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        QCOMPARE(w.Memo2->text().toStdU16String(),
                 engine::TextToCodes(crlf.toStdU16String(), u"#", engine::Radix::Decimal));
    }
}

// A key in the text area repaints rows of its view alone: neither its rounded frame, nor the group
// around it, nor the window paint anything beneath the view (the scroll bars beside it may repaint).
void WindowTest::keyPaintsNothingBeneathTheTextArea() {
    QApplication::setCursorFlashTime(0);
    Harness h;
    QVERIFY(h.showActive());
    TextEditor* text = h.find<TextEditor>("Memo1");
    QString lines;
    for (int i = 0; i < 40; ++i) lines += QStringLiteral("你好世界，汉字 %1\n").arg(i, 3, 10, QLatin1Char('0'));
    h.paste(text, lines);
    text->setCursorPosition(text->lineStart(5) + 3);
    QApplication::processEvents();
    QApplication::processEvents();
    // What each widget painted, in the window's coordinates.
    struct Paints : QObject {
        QWidget* window = nullptr;
        QRegion beneath, view;
        QWidget* viewport = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                auto* w = static_cast<QWidget*>(watched);
                const QRegion r = static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(window, QPoint()));
                (w == viewport ? view : beneath) += r;
            }
            return false;
        }
    } paints;
    paints.window = h.window.get();
    paints.viewport = text->viewport();
    for (QWidget* w : {static_cast<QWidget*>(h.window.get()), h.find<QWidget>("GroupBox1"), static_cast<QWidget*>(text),
                       text->viewport()})
        w->installEventFilter(&paints);
    QTest::keyClick(text, Qt::Key_A);
    QApplication::processEvents();
    QApplication::processEvents();
    // The view's pixels: all of its rectangle but the frame's rounded corners, which its mask leaves out.
    QWidget* view = text->viewport();
    const QRegion viewArea = (view->mask().isEmpty() ? QRegion(view->rect()) : view->mask())
                                 .translated(view->mapTo(h.window.get(), QPoint()));
    QVERIFY(!paints.view.isEmpty());
    const QRegion under = paints.beneath & viewArea;
    QVERIFY2(under.isEmpty(), qPrintable(QStringLiteral("painted beneath the view: %1,%2 %3x%4")
                                             .arg(under.boundingRect().x())
                                             .arg(under.boundingRect().y())
                                             .arg(under.boundingRect().width())
                                             .arg(under.boundingRect().height())));
}

void WindowTest::partialRepaintsLeaveNoStalePixels_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u}) QTest::addRow("seed %u", seed) << seed;
}

// In the skinned window, whose areas paint their own background inside their rounded frames: after
// random keys, caret moves, scrolls and focus changes in both areas, what the window shows of them
// is what a paint of the whole window draws.
void WindowTest::partialRepaintsLeaveNoStalePixels() {
    QFETCH(quint32, seed);
    QApplication::setCursorFlashTime(0);  // the caret stays on: no blink between the two pictures
    Harness h;
    QVERIFY(h.showActive());
    TextEditor* text = h.find<TextEditor>("Memo1");
    TextEditor* codes = h.find<TextEditor>("Memo2");
    QString lines;
    for (int i = 0; i < 60; ++i) lines += QStringLiteral("你好世界，汉字和ASCII %1 混在一行里\n").arg(i);
    h.paste(text, lines);
    QApplication::processEvents();
    QRandomGenerator random(seed);
    for (int step = 0; step < 80; ++step) {
        TextEditor* area = random.bounded(2) ? text : codes;
        QString what;
        switch (random.bounded(7)) {
        case 0:
        case 1:
            what = QStringLiteral("key");
            area->setFocus();
            QTest::keyClick(area, area == codes ? Qt::Key_1 : Qt::Key_A);
            break;
        case 2:
            what = QStringLiteral("backspace");
            area->setFocus();
            QTest::keyClick(area, Qt::Key_Backspace);
            break;
        case 3:
            what = QStringLiteral("caret");
            area->setCursorPosition(random.bounded(int(area->text().size() + 1)));
            break;
        case 4:
            what = QStringLiteral("scroll");
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + random.bounded(-6, 7));
            break;
        case 5:
            what = QStringLiteral("focus");
            area->setFocus();
            break;
        default:
            what = QStringLiteral("line break");
            text->setFocus();
            QTest::keyClick(text, Qt::Key_Return);
            break;
        }
        QApplication::processEvents();
        QApplication::processEvents();
        const QImage shown =
            h.window->screen()->grabWindow(h.window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = h.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shown.size() != whole.size()) QSKIP("the screen's pictures are not at the window's density");
        for (QWidget* a : {static_cast<QWidget*>(text), static_cast<QWidget*>(codes), h.find<QWidget>("Panel2")}) {
            const QRect r(a->mapTo(h.window.get(), QPoint()), a->size());
            const QImage got = shown.copy(r), want = whole.copy(r);
            QVERIFY2(got == want,
                     qPrintable(QStringLiteral("step %1 (%2): %3 differs").arg(step).arg(what).arg(a->objectName())));
        }
    }
}

// The user reads the end of the codes and types at the text's start: the code area goes to the new
// codes before it paints, so it never lays out the far end it leaves (in a long code list, every
// line start there depends on the key).
void WindowTest::codeAreaPaintsOnlyWhereTheKeyTakesIt() {
    Shown h;
    Tm_main_frm& w = h.w;
    QString text;
    for (int i = 0; i < 1000; ++i) text += QStringLiteral("你好世界 hello, world 0123456789 末\n");
    h.paste(w.Memo1, text);
    QTRY_VERIFY(!w.Memo1->wrapPending() && !w.Memo2->wrapPending());
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    QTest::keyClick(w.Memo1, Qt::Key_Home, Qt::ControlModifier);
    settle();
    QScrollBar* bar = w.Memo2->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    QCOMPARE_GT(bar->value(), 1000);

    struct PaintWatch : QObject {
        QScrollBar* bar;
        QList<int> at;  // the scroll position of each paint
        explicit PaintWatch(QScrollBar* b) : bar(b) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) at.append(bar->value());
            return false;
        }
    } watch(bar);
    w.Memo2->viewport()->installEventFilter(&watch);
    QTest::keyClick(w.Memo1, Qt::Key_A);
    settle();
    w.Memo2->viewport()->removeEventFilter(&watch);

    QCOMPARE(bar->value(), 0);  // at the codes of 你, the character after the caret
    QVERIFY(w.Memo2->text().startsWith(QStringLiteral("#97#20320")));
    QVERIFY(!watch.at.isEmpty());
    QCOMPARE(watch.at, QList<int>(watch.at.size(), 0));
}

void WindowTest::codesKeepRoomForKeysAtEitherEnd() {
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, QString(100000, QLatin1Char('a')));
    // Keys at the start move only the codes before them, not the list's end ...
    qint64 moved = w.Memo2->units().moved();
    w.Memo1->setCursorPosition(0);
    for (Qt::Key key : {Qt::Key_B, Qt::Key_C, Qt::Key_Backspace}) QTest::keyClick(w.Memo1, key);
    QCOMPARE_LT(w.Memo2->units().moved() - moved, 1000);
    QCOMPARE(w.Memo2->units().mid(0, 9), QStringLiteral("#98#97#97"));
    // ... and once the whole list has been read as one (the gap closed at the nearer end), keys at
    // the end move only the codes after them, not its start.
    (void)w.Memo2->reads().whole();
    moved = w.Memo2->units().moved();
    w.Memo1->setCursorPosition(w.Memo1->units().size());
    for (Qt::Key key : {Qt::Key_D, Qt::Key_E, Qt::Key_Backspace}) QTest::keyClick(w.Memo1, key);
    QCOMPARE_LT(w.Memo2->units().moved() - moved, 1000);
    QVERIFY(w.Memo2->text().endsWith(QStringLiteral("#97#97#100")));
    QCOMPARE(w.Memo2->text().size(), 3 * 100000 + 3 + 4);  // #98 and #100 added
}

void WindowTest::areasKeepNoBreakSpaces() {
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, QStringLiteral("a\u00A0b"));
    QCOMPARE(w.Memo2->text(), QStringLiteral("#97#160#98"));
    w.Memo1->clear();
    h.paste(w.Memo2, QStringLiteral("#97#160#98"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("a\u00A0b"));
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
    Shown h(today);
    Tm_main_frm& w = h.w;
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
        QVERIFY(w.Image1->pixmap().isNull());  // never decoded
    }
}

void WindowTest::bothLinksOpenTheHomePage() {
    Shown h(QDate(2020, 1, 1));
    Tm_main_frm& w = h.w;
    QTest::mouseClick(w.SpeedButton15, Qt::LeftButton);
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, QPoint(100, 30));
    const QUrl expected(QStringLiteral("https://example.org/morvane/"));
    QCOMPARE(h.opened, (QList<QUrl>{expected, expected}));
    // Nothing else happens: the window stays, the focus stays in the text area.
    QVERIFY(w.isVisible());
    QCOMPARE(QApplication::focusWidget(), w.Memo1);
}

void WindowTest::windowHasIcon() {
    Harness h;
    // Set once the first frame is out, not while the window is built.
    QVERIFY(h.window->windowIcon().isNull());
    QVERIFY(h.showActive());
    QTRY_VERIFY(!h.window->windowIcon().isNull());
    const QIcon icon = h.window->windowIcon();
    QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(256, 256)}));
    // Each size from its own picture; sizes between come from the next larger one.
    for (const int side : {32, 256}) {
        const QImage file(QStringLiteral(":/morvane/icons/morvane-%1.png").arg(side));
        const QImage shown = icon.pixmap(QSize(side, side)).toImage();
        QCOMPARE(shown.size(), file.size());
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 file.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QCOMPARE(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
    QCOMPARE(icon.actualSize(QSize(16, 16)), QSize(16, 16));
    QVERIFY(!icon.pixmap(QSize(32, 32), QIcon::Disabled).isNull());
}

// `text` drawn in `font` with other families, at a place off the pixel grid.
static QImage Drawn(QFont font, const QStringList& families, const QString& text) {
    font.setFamilies(families);
    QImage image(480, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(QPointF(2.3, 55.6), text);
    return image;
}

// The window's own texts are drawn in the skin's font, which holds every character of them and draws
// them to the pixel as the whole WenQuanYi Micro Hei does; the areas take the whole font.
void WindowTest::ownTextsInTheSkinsFont() {
    Shown s;
    QFile file(QStringLiteral(":/morvane/morvane-ui.ttf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QRawFont raw(file.readAll(), 13);
    QVERIFY(raw.isValid());
    const QString skinFamily = QString::fromLatin1(platform::SkinData::kFontFamily);
    const QString whole = QStringLiteral("WenQuanYi Micro Hei");
    const auto text = [](const QWidget* w) {
        if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
        if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
        return qobject_cast<const QLineEdit*>(w)->text();
    };
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3", "Label1", "Label2", "RadioButton1", "RadioButton2",
                             "SpeedButton15", "SpeedButton16", "Edit1"}) {
        const QWidget* w = s.find<QWidget>(name);
        QVERIFY2(w, name);
        QCOMPARE(QFontInfo(w->font()).family(), skinFamily);
        for (const QChar c : text(w)) QVERIFY2(raw.supportsCharacter(c), qPrintable(QString(c)));
        // Drawn alike in both fonts, hinting and all, at the size the window has and at those of
        // denser screens.
        for (const qreal scale : {1.0, 1.5, 2.0}) {
            QFont font = w->font();
            font.setPointSizeF(font.pointSizeF() * scale);
            QVERIFY2(Drawn(font, {skinFamily}, text(w)) == Drawn(font, {whole}, text(w)),
                     qPrintable(QStringLiteral("%1 at %2x").arg(QLatin1String(name)).arg(scale)));
        }
    }
    // A character the skin's font lacks, typed into the separator field, is drawn from the whole font.
    const QString typed = QStringLiteral("世界");
    QVERIFY(!raw.supportsCharacter(typed.at(0)));
    const QFont field = s.find<QLineEdit>("Edit1")->font();
    QVERIFY(Drawn(field, field.families(), typed) == Drawn(field, {whole}, typed));
    for (const char* name : {"Memo1", "Memo2"})
        QCOMPARE(QFontInfo(s.find<TextEditor>(name)->font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
    // The font a window is given before its controls are made is the one the skin then gives them.
    QWidget prepared;
    platform::SkinData::PrepareWindow(&prepared);
    QCOMPARE(prepared.font().families(), field.families());
    QCOMPARE(prepared.font().pointSizeF(), field.pointSizeF());
    QCOMPARE(prepared.font().weight(), field.weight());
}

void WindowTest::userSessionsKeepAreasInStep_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("typing in both areas") << QStringList{"text:type:ok ", "codes:end",   "codes:type:#20320#22909",
                                                         "text:end",      "text:type:!", "codes:backspace"};
    QTest::newRow("paste, cut and paste back")
        << QStringList{"text:paste:line one\nline two", "codes:cut", "codes:paste:#65#13#10#66", "text:cut"};
    QTest::newRow("undo and redo in either area")
        << QStringList{"text:type:abc", "codes:end",  "codes:type:#100", "text:undo", "text:redo",
                       "codes:undo",    "codes:undo", "codes:redo",      "text:undo"};
    QTest::newRow("drop into the text area while the codes have the focus")
        << QStringList{"text:type:AB", "text:drop:xyz", "codes:end", "codes:type:#67"};
    QTest::newRow("drop into the code area while the text has the focus")
        << QStringList{"text:type:AB", "codes:drop:#67#68", "text:end", "text:type:E"};
    QTest::newRow("settings changed between edits")
        << QStringList{"text:paste:你好", "settings:hex", "codes:end",  "codes:type:#0041", "settings:sep:0x",
                       "text:end",        "text:type:z",  "codes:home", "codes:type:0x4F60"};
    // The first key in the text after an edit of the codes: all of them the text's conversion again.
    QTest::newRow("keys in the text after edits of the codes")
        << QStringList{"text:type:abc",  "codes:end",        "codes:type:#100", "text:home",   "text:type:x",
                       "codes:home",     "codes:type:#0101", "text:end",        "text:type:y", "codes:end",
                       "codes:type:#zz", "text:home",        "text:type:z",     "codes:undo",  "text:end",
                       "text:type:w",    "codes:end",        "codes:backspace", "text:undo"};
    QTest::newRow("a bad token, then mended")
        << QStringList{"codes:type:#65#zz#66", "codes:end",       "codes:left",    "codes:left", "codes:left",
                       "codes:backspace",      "codes:backspace", "codes:type:67", "text:home",  "text:type:<"};
}

void WindowTest::userSessionsKeepAreasInStep() {
    QFETCH(QStringList, steps);
    Shown h;
    Session session{h, *h.window, {}};
    for (const QString& step : steps) {
        const QString wrong = session.run(step);
        QVERIFY2(wrong.isEmpty(), qPrintable(step + QStringLiteral(": ") + wrong));
    }
}

void WindowTest::undoStepsByWhatTheUserDid_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("undoIn");      // the area Ctrl+Z is pressed in
    QTest::addColumn<QStringList>("states");  // that area after each Ctrl+Z
    QTest::newRow("codes typed after the text: one step, then the user's own")
        << QStringList{"text:type:ok ", "codes:end", "codes:type:#20320#22909"} << "text" << QStringList{"ok ", ""};
    QTest::newRow("no leftover of a half-typed code")
        << QStringList{"text:type:ab", "codes:end", "codes:type:#99"} << "text" << QStringList{"ab", ""};
    QTest::newRow("the mirror: text typed, codes undone at once")
        << QStringList{"text:type:hello"} << "codes" << QStringList{""};
    // The code area's steps merge as the stock editor's do; the text area's
    // rewrites follow them, one step for one.
    QTest::newRow("caret moves that change nothing keep the run")
        << QStringList{"codes:type:#65", "codes:left", "codes:right", "codes:type:#66"} << "text" << QStringList{""};
    QTest::newRow("a focus change and back keeps the run")
        << QStringList{"codes:type:#65", "text:end", "codes:end", "codes:type:#66"} << "text" << QStringList{""};
    QTest::newRow("typing elsewhere is a step of its own")
        << QStringList{"codes:type:#65", "codes:home", "codes:type:#66"} << "text" << QStringList{"A", ""};
    QTest::newRow("the user's typing never joins the program's step")
        << QStringList{"codes:type:#65", "text:end", "text:type:b"} << "text" << QStringList{"A", ""};
    QTest::newRow("typing after a paste continues it")
        << QStringList{"codes:paste:#72#73", "codes:type:#74"} << "text" << QStringList{""};
    QTest::newRow("typing then a paste: two steps")
        << QStringList{"codes:type:#72", "codes:paste:#73#74"} << "text" << QStringList{"H", ""};
    // Settings changed and back in a row leave no step that changes nothing, in either area.
    QTest::newRow("radix there and back, then codes typed: Ctrl+Z in the codes")
        << QStringList{"text:type:ab", "settings:hex", "settings:dec", "codes:end", "codes:type:#99#x"} << "codes"
        << QStringList{"#97#98", ""};
    QTest::newRow("radix there and back, then codes typed: Ctrl+Z in the text")
        << QStringList{"text:type:ab", "settings:hex", "settings:dec", "codes:end", "codes:type:#99#x"} << "text"
        << QStringList{"ab", ""};
    QTest::newRow("separator there and back, then codes typed")
        << QStringList{"text:type:ab", "settings:sep:;", "settings:sep:#", "codes:end", "codes:type:#99"} << "codes"
        << QStringList{"#97#98", ""};
    // An undo and the redo of the same step are two changes: their rewrites of
    // the codes never join, so one Ctrl+Z there takes back the redo's.
    QTest::newRow("undo and redo in the text, then Ctrl+Z in the codes")
        << QStringList{"text:type:ab", "codes:home", "text:end",  "text:type:c", "codes:home",
                       "text:end",     "text:undo",  "text:redo", "codes:end"}
        << "codes" << QStringList{"", "#97#98#99", ""};
}

void WindowTest::undoStepsByWhatTheUserDid() {
    QFETCH(QStringList, steps);
    QFETCH(QString, undoIn);
    QFETCH(QStringList, states);
    Shown h;
    Session session{h, *h.window, {}};
    for (const QString& step : steps) QVERIFY2(session.run(step).isEmpty(), qPrintable(step));
    const auto areaText = [&] {
        return undoIn == QLatin1String("text") ? h.window->Memo1->text() : h.window->Memo2->text();
    };
    QStringList seen;
    for (qsizetype i = 0; i < states.size(); ++i) {
        const QString wrong = session.run(undoIn + QStringLiteral(":undo"));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        seen << areaText();
    }
    QCOMPARE(seen, states);
    // Nothing is left to undo: no step was split in two.
    const QString last = areaText();
    QVERIFY(session.run(undoIn + QStringLiteral(":undo")).isEmpty());
    QCOMPARE(areaText(), last);
    // Redo walks the same states back, the other area following.
    QVERIFY(session.run(undoIn + QStringLiteral(":redo")).isEmpty());
    QCOMPARE(areaText(), states.size() > 1 ? states.at(states.size() - 2) : areaText());
}

void WindowTest::compositionThenFocusLosesNothing_data() {
    QTest::addColumn<bool>("byClick");
    QTest::newRow("click into the text area") << true;
    QTest::newRow("Shift+Tab") << false;
}

void WindowTest::compositionThenFocusLosesNothing() {
    QFETCH(bool, byClick);
    Shown h;
    Tm_main_frm& w = h.w;
    w.Memo2->setFocus();
    QTest::keyClicks(w.Memo2, QStringLiteral("#20320#22909"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("你好"));
    // An input method composes at the caret, then commits when the focus leaves.
    QInputMethodEvent compose(QStringLiteral("你好"), {});
    QCoreApplication::sendEvent(w.Memo2, &compose);
    QCOMPARE(w.Memo2->text(), QStringLiteral("#20320#22909"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好"));
    QCoreApplication::sendEvent(w.Memo2, &commit);
    if (byClick)
        QTest::mouseClick(w.Memo1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    else
        QTest::keyClick(w.Memo2, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(w.Memo1->hasFocus());
    // The input method hides its composition in the newly focused area.
    QInputMethodEvent hide;
    QCoreApplication::sendEvent(w.Memo1, &hide);
    QCOMPARE(w.Memo2->text(), QStringLiteral("#20320#22909你好"));
    QCOMPARE(w.Memo1->text(), QStringLiteral("你"));  // the token 22909你好 does not read
    QCOMPARE(w.Memo2->mark(), (std::pair<qsizetype, qsizetype>(7, 7)));
}

void WindowTest::compositionConvertsNothingUntilCommitted() {
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, QStringLiteral("abc"));
    QSignalSpy codes(w.Memo2, &TextEditor::contentsChange);
    for (const QString& preedit : {QStringLiteral("n"), QStringLiteral("ni"), QStringLiteral("nih"), QString()}) {
        QInputMethodEvent compose(preedit, {});
        QCoreApplication::sendEvent(w.Memo1, &compose);
    }
    QCOMPARE(codes.count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(w.Memo1, &commit);
    QCOMPARE(codes.count(), 1);
    QCOMPARE(w.Memo2->text(), QStringLiteral("#97#98#99#20320"));
}

void WindowTest::otherAreaStaysPut_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("click on the code area's scroll bar") << "scroll bar";
    QTest::newRow("Tab into the code area") << "tab";
    QTest::newRow("wheel over the code area") << "wheel";
    QTest::newRow("focus back to the text area") << "back";
}

void WindowTest::otherAreaStaysPut() {
    QFETCH(QString, action);
    Shown h;
    Tm_main_frm& w = h.w;
    QString lines;
    for (int i = 0; i < 2000; ++i) lines += QStringLiteral("line %1\n").arg(i, 4, 10, QLatin1Char('0'));
    h.paste(w.Memo1, lines);
    // The code area's caret at its end, shown; the text area at its top.
    w.Memo2->setFocus();
    QTest::keyClick(w.Memo2, Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(w.Memo2->verticalScrollBar()->value() > 0);
    w.Memo1->setFocus();
    QTest::keyClick(w.Memo1, Qt::Key_Home, Qt::ControlModifier);
    QTest::qWait(10);
    w.Memo1->verticalScrollBar()->setValue(0);
    const int codesAt = w.Memo2->verticalScrollBar()->value();
    QScrollBar* bar = w.Memo2->verticalScrollBar();
    if (action == QLatin1String("scroll bar")) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 3));
    } else if (action == QLatin1String("tab")) {
        QTest::keyClick(w.Memo1, Qt::Key_Tab);
        QVERIFY(w.Memo2->hasFocus());
    } else if (action == QLatin1String("wheel")) {
        w.Memo2->setFocus();
        QWheelEvent wheel(QPointF(20, 20), w.Memo2->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w.Memo2->viewport(), &wheel);
    } else {
        w.Memo2->setFocus();
        QTest::qWait(10);
        w.Memo1->verticalScrollBar()->setValue(0);
        w.Memo1->setFocus();
    }
    QTest::qWait(20);  // the highlight's update
    QCOMPARE(w.Memo1->verticalScrollBar()->value(), 0);
    if (action != QLatin1String("scroll bar") && action != QLatin1String("wheel"))
        QCOMPARE(w.Memo2->verticalScrollBar()->value(), codesAt);
}

void WindowTest::highlightWhateverTheSeparator_data() {
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");  // in the text area
    QTest::addColumn<int>("from");   // the codes lit
    QTest::addColumn<int>("length");
    // 0 20320 0 22909 0 65
    QTest::newRow("digit separator, first character") << "0" << false << "你好A" << 0 << 1 << 5;
    QTest::newRow("digit separator, second character") << "0" << false << "你好A" << 1 << 7 << 5;
    QTest::newRow("digit separator, last character") << "0" << false << "你好A" << 2 << 13 << 2;
    // 20320 22909 65
    QTest::newRow("empty separator") << "" << false << "你好A" << 1 << 5 << 5;
    QTest::newRow("empty separator, hexadecimal") << "" << true << "你好A" << 2 << 8 << 4;
    // A 4F60 A 597D
    QTest::newRow("hex letter separator") << "A" << true << "你好" << 1 << 6 << 4;
    // 01 010 0 13 0 10 0 2   (a line break is CR LF)
    QTest::newRow("digit separator over a line break") << "0" << false << "\n2" << 0 << 1 << 5;
}

void WindowTest::highlightWhateverTheSeparator() {
    QFETCH(QString, separator);
    QFETCH(bool, hexadecimal);
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, from);
    QFETCH(int, length);
    Shown h;
    Tm_main_frm& w = h.w;
    w.Edit1->setText(separator);
    (hexadecimal ? w.RadioButton2 : w.RadioButton1)->setChecked(true);
    h.paste(w.Memo1, text);
    w.Memo1->setCursorPosition(caret);
    QTRY_COMPARE(w.Memo2->highlight(), (std::pair<qsizetype, qsizetype>(from, length)));
    // And back: the caret inside those codes lights the character.
    w.Memo2->setFocus();
    w.Memo2->setCursorPosition(from + 1);
    QTRY_VERIFY(w.Memo1->highlight().second > 0);
    QCOMPARE(w.Memo1->highlight().first, qsizetype(caret));
}

void WindowTest::highlightStaysOnItsCharactersAfterASetting_data() {
    QTest::addColumn<bool>("intoCodes");  // the start pasted into the code area, else the text area
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("inCodes");  // the caret or selection in the code area, else the text area
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("setting");  // "hex", or a separator typed into the field
    QTest::addColumn<int>("from");         // then lit in the other area
    QTest::addColumn<int>("length");
    // abc: #97#98#99, then #0061#0062#0063 or ;97;98;99
    QTest::newRow("text caret, radix") << false << "abc" << false << 2 << 2 << "hex" << 11 << 4;
    QTest::newRow("text selection, radix") << false << "abc" << false << 0 << 2 << "hex" << 1 << 9;
    QTest::newRow("text selection, separator") << false << "abc" << false << 1 << 3 << ";;" << 6 << 6;
    QTest::newRow("code caret, radix") << true << "#97#98#99" << true << 2 << 2 << "hex" << 0 << 1;
    QTest::newRow("code caret at a code's end, radix") << true << "#97#98#99" << true << 6 << 6 << "hex" << 1 << 1;
    QTest::newRow("code selection backwards, radix") << true << "#97#98#3" << true << 8 << 5 << "hex" << 1 << 2;
    QTest::newRow("code selection, separator") << true << "#97#98#99" << true << 1 << 5 << ";;" << 0 << 2;
    // ab你好: the separator before the first lit code is never lit, wherever it starts.
    QTest::newRow("typed codes, selection from the start")
        << true << "#97#98#20320#22909" << false << 0 << 2 << "hex" << 1 << 9;
    QTest::newRow("typed codes, selection after the start")
        << true << "#97#98#20320#22909" << false << 2 << 4 << "hex" << 11 << 9;
}

// A setting rewrites the codes; what is lit in the other area is still what belonged to the caret or
// selection before the change, wherever the focus went to change it (the radio button, the field).
void WindowTest::highlightStaysOnItsCharactersAfterASetting() {
    QFETCH(bool, intoCodes);
    QFETCH(QString, start);
    QFETCH(bool, inCodes);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, setting);
    QFETCH(int, from);
    QFETCH(int, length);
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(intoCodes ? w.Memo2 : w.Memo1, start);
    TextEditor* area = inCodes ? w.Memo2 : w.Memo1;
    TextEditor* other = inCodes ? w.Memo1 : w.Memo2;
    area->setFocus();
    area->setCursorPosition(anchor);
    area->setCursorPosition(position, true);
    QTRY_VERIFY(other->highlight().second > 0);
    const QString selected = area == w.Memo1 ? area->selectedText() : QString();
    if (setting == QLatin1String("hex")) {
        QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
        QVERIFY(w.RadioButton2->isChecked());
    } else {
        QTest::mouseClick(w.Edit1, Qt::LeftButton);
        w.Edit1->selectAll();
        QTest::keyClicks(w.Edit1, setting);
    }
    QVERIFY(!area->hasFocus());
    QTRY_COMPARE(other->highlight(), (std::pair<qsizetype, qsizetype>(from, length)));
    // Back in the area, the same is lit: its caret and selection stand where they stood.
    area->setFocus();
    QTest::qWait(1);
    QCOMPARE(other->highlight(), (std::pair<qsizetype, qsizetype>(from, length)));
    if (area == w.Memo1) QCOMPARE(area->selectedText(), selected);
}

void WindowTest::statusLineSaysWhatIsAtTheCaret_data() {
    QTest::addColumn<bool>("inCodes");  // pasted into and moved in the code area, else the text area
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("status");
    const QString gap(QChar(0x3000));
    const auto line = [&](const char* what, const char* place) {
        return QString::fromUtf8(what).replace(QLatin1Char('|'), gap) + gap + QString::fromUtf8(place);
    };
    QTest::newRow("CJK") << false << "你好" << 1 << 1
                         << line("U+597D CJK UNIFIED IDEOGRAPH-597D|类别 Lo|文字 Han|UTF-8 E5 A5 BD|UTF-16 597D",
                                 "第 1 行，第 2 列");
    QTest::newRow("emoji with a skin tone")
        << false << "a\U0001F44D\U0001F3FD" << 1 << 1
        << line("U+1F44D THUMBS UP SIGN|类别 So|文字 Common|UTF-8 F0 9F 91 8D|UTF-16 D83D DC4D|此字符共 2 个码位",
                "第 1 行，第 2 列");
    QTest::newRow("ZWJ family")
        << false << "\U0001F468\u200D\U0001F469\u200D\U0001F467" << 0 << 0
        << line("U+1F468 MAN|类别 So|文字 Common|UTF-8 F0 9F 91 A8|UTF-16 D83D DC68|此字符共 5 个码位",
                "第 1 行，第 1 列");
    QTest::newRow("no-break space") << false << "a\u00A0b" << 1 << 1
                                    << line("U+00A0 NO-BREAK SPACE|类别 Zs|文字 Common|UTF-8 C2 A0|UTF-16 00A0",
                                            "第 1 行，第 2 列");
    QTest::newRow("zero width space") << false << "a\u200Bb" << 1 << 1
                                      << line("U+200B ZERO WIDTH SPACE|类别 Cf|文字 Common|UTF-8 E2 80 8B|UTF-16 200B",
                                              "第 1 行，第 2 列");
    QTest::newRow("control: a line break")
        << false << "a\nb" << 1 << 1
        << line("U+000A <control-000A>|类别 Cc|文字 Common|UTF-8 0A|UTF-16 000A", "第 1 行，第 2 列");
    QTest::newRow("unassigned") << false << "a\u0378" << 1 << 1
                                << line("U+0378 <unassigned-0378>|类别 Cn|文字 Unknown|UTF-8 CD B8|UTF-16 0378",
                                        "第 1 行，第 2 列");
    QTest::newRow("caret at the end: the last character, on the second line")
        << false << "a\nbc" << 4 << 4
        << line("U+0063 LATIN SMALL LETTER C|类别 Ll|文字 Latin|UTF-8 63|UTF-16 0063", "第 2 行，第 3 列");
    QTest::newRow("selection in the text") << false << "ab\U0001F44D\U0001F3FDe\u0301" << 0 << 8
                                           << line("已选 4 个字符，6 个码位，8 个 UTF-16 单元", "第 1 行，第 7 列");
    QTest::newRow("code caret") << true << "#20320#22909" << 8 << 8
                                << line("U+597D CJK UNIFIED IDEOGRAPH-597D|类别 Lo|文字 Han|UTF-8 E5 A5 BD|UTF-16 597D",
                                        "第 1 行，第 9 列");
    QTest::newRow("code caret in half a pair")
        << true << "#55357#56832" << 3 << 3
        << line("U+1F600 GRINNING FACE|类别 So|文字 Common|UTF-8 F0 9F 98 80|UTF-16 D83D DE00", "第 1 行，第 4 列");
    QTest::newRow("code selection: its characters")
        << true << "#20320#22909#65" << 12 << 0
        << line("已选 2 个字符，2 个码位，2 个 UTF-16 单元", "第 1 行，第 1 列");
    QTest::newRow("code caret where the reading stopped")
        << true << "#65#zz" << 5 << 5 << line("读取在此停止：不是十进制数", "第 1 行，第 6 列");
}

// The status line under the areas tells of the caret or selection of the area with focus: the
// character, its name and forms, or a selection's counts; and where the caret is.
void WindowTest::statusLineSaysWhatIsAtTheCaret() {
    QFETCH(bool, inCodes);
    QFETCH(QString, pasted);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, status);
    Shown h;
    Tm_main_frm& w = h.w;
    TextEditor* area = inCodes ? w.Memo2 : w.Memo1;
    h.paste(area, pasted);
    area->setCursorPosition(anchor);
    area->setCursorPosition(position, true);
    QTRY_COMPARE(w.Label7->text(), status);
    // A screen reader reads the same: the label's accessible name, told of each change.
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(w.Label7);
    QVERIFY(label);
    QCOMPARE(label->text(QAccessible::Name), status);
    QVERIFY(!label->text(QAccessible::Description).isEmpty());
    // The status stays while a setting has the focus, and follows the other area once it has it.
    w.Edit1->setFocus();
    QTest::qWait(1);
    QCOMPARE(w.Label7->text(), status);
    (inCodes ? w.Memo1 : w.Memo2)->setFocus();
    QTRY_VERIFY(w.Label7->text() != status);
}

// A selection too long to count at once says its units at once, the rest once counted between events.
void WindowTest::statusLineCountsALongSelectionInSlices() {
    Shown h;
    Tm_main_frm& w = h.w;
    QString text;
    for (int i = 0; i < 50000; ++i) text += QStringLiteral("e\u0301");
    text += QStringLiteral("\U0001F44D\U0001F3FD");
    h.paste(w.Memo1, text);
    w.Memo1->setCursorPosition(0);
    w.Memo1->setCursorPosition(text.size(), true);
    QVERIFY(text.size() > Tm_main_frm::kCountAtOnce);
    const QString place = QString(QChar(0x3000)) + QStringLiteral("第 %1 行").arg(w.Memo1->lineOf(text.size()) + 1);
    QTRY_VERIFY(w.Label7->text().startsWith(QStringLiteral("已选 … 个字符，… 个码位，100004 个 UTF-16 单元")) ||
                w.Label7->text().startsWith(QStringLiteral("已选 50001")));
    QTRY_VERIFY2(
        w.Label7->text().startsWith(QStringLiteral("已选 50001 个字符，100002 个码位，100004 个 UTF-16 单元") + place),
        qPrintable(w.Label7->text()));
    // A change meanwhile counts anew.
    w.Memo1->setCursorPosition(2);
    w.Memo1->setCursorPosition(text.size(), true);
    QTRY_VERIFY2(w.Label7->text().startsWith(QStringLiteral("已选 50000 个字符，100000 个码位，100002 个 UTF-16 单元")),
                 qPrintable(w.Label7->text()));
}

void WindowTest::statusLineDrawsAsALabel_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    const QString gap(QChar(0x3000));
    const QString cjk = QStringLiteral("U+597D CJK UNIFIED IDEOGRAPH-597D") + gap + QStringLiteral("类别 Lo") + gap +
                        QStringLiteral("第 1 行，第 2 列");
    const QString latin = QStringLiteral("U+0062 LATIN SMALL LETTER B") + gap + QStringLiteral("UTF-16 0062") + gap +
                          QStringLiteral("第 12 行，第 9 列");
    QString cut;
    for (int i = 0; i < 40; ++i) cut += QStringLiteral("已选 %1 个字符 ").arg(i);
    QTest::newRow("CJK, then Latin") << cjk << latin;
    QTest::newRow("Latin, then a longer column")
        << latin << QString(latin).replace(QStringLiteral("第 9 列"), QStringLiteral("第 10 列"));
    QTest::newRow("emoji") << cjk
                           << QStringLiteral("U+1F44D THUMBS UP SIGN") + gap + QStringLiteral("此字符共 2 个码位");
    QTest::newRow("notice") << latin << QStringLiteral("无法打开主页");
    QTest::newRow("cut at the edge") << latin << cut;
    QTest::newRow("from cut to short") << cut << latin;
    QTest::newRow("empty") << cjk << QString();
}

// The status line draws its text to the pixel as a plain-text label with its margin and indent does
// in the skinned window, also where a new text repainted only part of it.
void WindowTest::statusLineDrawsAsALabel() {
    QFETCH(QString, first);
    QFETCH(QString, then);
    QApplication::setCursorFlashTime(0);
    Shown h;
    Tm_main_frm& w = h.w;
    auto* label = new QLabel(w.Panel2);
    label->setTextFormat(Qt::PlainText);
    label->setMargin(2);
    label->setIndent(4);
    label->setGeometry(w.Label7->geometry());
    label->setText(then);
    label->setProperty("skin", true);  // skinned as the window's own controls
    label->ensurePolished();
    label->hide();
    w.Label7->setText(first);
    QApplication::processEvents();
    w.Label7->setText(then);
    QApplication::processEvents();
    QCOMPARE(w.Label7->text(), then);
    QCOMPARE(label->font(), w.Label7->font());
    const QImage want = label->grab().toImage();
    QCOMPARE(w.Label7->grab().toImage(), want);
    const QImage shown = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != w.size() * w.devicePixelRatio()) QSKIP("the screen's pictures are not at the window's density");
    const QRect r(w.Label7->mapTo(&w, QPoint()), w.Label7->size());
    label->show();
    label->raise();
    w.Label7->hide();
    QApplication::processEvents();
    const QImage byLabel = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.copy(r), byLabel.copy(r));
}

// A caret move between like characters changes the column's digit in the status line: only it
// repaints, and nothing around the line.
void WindowTest::keyRepaintsOnlyTheStatusLinesChangedGlyphs() {
    QApplication::setCursorFlashTime(0);
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, QStringLiteral("aaa"));
    w.Memo1->setCursorPosition(1);
    QApplication::processEvents();
    const QString gap(QChar(0x3000));
    const QString what = QStringLiteral("U+0061 LATIN SMALL LETTER A") + gap + QStringLiteral("类别 Ll") + gap +
                         QStringLiteral("文字 Latin") + gap + QStringLiteral("UTF-8 61") + gap +
                         QStringLiteral("UTF-16 0061") + gap;
    QCOMPARE(w.Label7->text(), what + QStringLiteral("第 1 行，第 2 列"));
    struct PaintWatch : QObject {
        QHash<QObject*, QRegion> painted;
        bool eventFilter(QObject* o, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted[o] += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    for (QWidget* widget :
         {static_cast<QWidget*>(w.Label7), static_cast<QWidget*>(w.Panel2), static_cast<QWidget*>(w.Panel1)})
        widget->installEventFilter(&watch);
    QTest::keyClick(w.Memo1, Qt::Key_Right);
    QApplication::processEvents();
    QCOMPARE(w.Label7->text(), what + QStringLiteral("第 1 行，第 3 列"));
    const QRegion status = watch.painted.value(w.Label7);
    QVERIFY(!status.isEmpty());
    qint64 area = 0;
    for (const QRect& r : status) area += qint64(r.width()) * r.height();
    const QRect whole = w.Label7->rect();
    QVERIFY2(area * 10 < qint64(whole.width()) * whole.height(), qPrintable(QString::number(area)));
    // The band beneath repaints where the line did, no more; the band below not at all.
    QVERIFY((watch.painted.value(w.Panel2) - status.translated(w.Label7->pos())).isEmpty());
    QVERIFY(watch.painted.value(w.Panel1).isEmpty());
    // And what shows is what a whole paint draws.
    const QImage shown = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawn = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != drawn.size()) QSKIP("the screen's pictures are not at the window's density");
    const QRect r(w.Panel2->mapTo(&w, QPoint()), w.Panel2->size());
    QCOMPARE(shown.copy(r), drawn.copy(r));
}

// The desktop that cannot open the home page is said in the status line for a few seconds.
void WindowTest::homePageThatCannotOpenIsSaid() {
    Shown h(QDate(2020, 1, 1));
    Tm_main_frm& w = h.w;
    h.paste(w.Memo1, QStringLiteral("a"));
    QTRY_VERIFY(w.Label7->text().startsWith(QStringLiteral("U+0061")));
    const QString status = w.Label7->text();
    auto* notice = h.find<QTimer>("Timer1");
    QVERIFY(notice);
    QTest::mouseClick(w.SpeedButton15, Qt::LeftButton);
    QCOMPARE(w.Label7->text(), status);  // it opened: nothing to say
    QVERIFY(!notice->isActive());
    h.opens = false;
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, QPoint(100, 30));
    QCOMPARE(w.Label7->text(), QStringLiteral("无法打开主页"));
    QVERIFY(notice->isActive());
    QCOMPARE(notice->interval(), Tm_main_frm::kNoticeMs);
    QVERIFY(Tm_main_frm::kNoticeMs >= 3000 && Tm_main_frm::kNoticeMs <= 6000);
    // A caret move meanwhile leaves the notice; when its time is up, the status is back, up to date.
    w.Memo1->setCursorPosition(1);
    QTest::qWait(5);
    QCOMPARE(w.Label7->text(), QStringLiteral("无法打开主页"));
    QTest::mouseClick(w.SpeedButton15, Qt::LeftButton);
    QVERIFY(notice->isActive());
    QVERIFY(QMetaObject::invokeMethod(notice, "timeout"));
    QVERIFY(w.Label7->text().startsWith(QStringLiteral("U+0061")));
    QVERIFY(w.Label7->text().endsWith(QStringLiteral("第 1 行，第 2 列")));
    QCOMPARE(h.opened.size(), 3);
    QCOMPARE(QApplication::focusWidget(), w.Memo1);
}

void WindowTest::codeTooltipSaysWhatItStandsFor_data() {
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<QString>("codes");  // typed into the code area
    QTest::addColumn<int>("at");         // the unit the pointer is over
    QTest::addColumn<QString>("tip");    // empty: none
    QTest::newRow("CJK") << false << "#20320#22909" << 3 << QStringLiteral("你\u3000U+4F60 CJK UNIFIED IDEOGRAPH-4F60");
    QTest::newRow("last digit of the last code")
        << false << "#20320#22909" << 11 << QStringLiteral("好\u3000U+597D CJK UNIFIED IDEOGRAPH-597D");
    QTest::newRow("a control shows its name only") << false << "#65#10" << 5 << "U+000A <control-000A>";
    QTest::newRow("no-break space: its name only") << false << "#160" << 2 << "U+00A0 NO-BREAK SPACE";
    QTest::newRow("half a pair: the pair's character")
        << false << "#55357#56832" << 2 << QStringLiteral("\U0001F600\u3000U+1F600 GRINNING FACE（代理对之一：D83D）");
    QTest::newRow("hexadecimal") << true << "#0041#4F60" << 7
                                 << QStringLiteral("你\u3000U+4F60 CJK UNIFIED IDEOGRAPH-4F60");
    QTest::newRow("a code that stands for nothing") << false << "#65#0" << 4 << QStringLiteral("0 不代表字符");
    QTest::newRow("bad token: not decimal") << false << "#65#zz#66" << 5 << QStringLiteral("不能读：不是十进制数");
    QTest::newRow("bad token: past 32 bits") << false << "#65#99999999999" << 8 << QStringLiteral("不能读：超出 32 位");
    QTest::newRow("bad token: not hexadecimal")
        << true << "#0041#00G1" << 8 << QStringLiteral("不能读：不是十六进制数");
    QTest::newRow("after the stop") << false << "#zz#65" << 5
                                    << QStringLiteral("A\u3000U+0041 LATIN CAPITAL LETTER A（读取已在前面停止）");
    QTest::newRow("on a separator: none") << false << "#65#66" << 3 << QString();
}

// Over a code, a tooltip says the character it stands for and its name; over a token that does
// not read, why.
void WindowTest::codeTooltipSaysWhatItStandsFor() {
    QFETCH(bool, hexadecimal);
    QFETCH(QString, codes);
    QFETCH(int, at);
    QFETCH(QString, tip);
    Shown h;
    Tm_main_frm& w = h.w;
    if (hexadecimal) QTest::mouseClick(w.RadioButton2, Qt::LeftButton);
    w.Memo2->setFocus();
    QTest::keyClicks(w.Memo2, codes);
    QCOMPARE(w.Memo2->text(), codes);
    QWidget* viewport = w.Memo2->viewport();
    const QRectF left = w.Memo2->cursorRect(at), right = w.Memo2->cursorRect(at + 1);
    const QPoint point((left.left() + right.left()) / 2, left.center().y());
    QHelpEvent help(QEvent::ToolTip, point, viewport->mapToGlobal(point));
    QCoreApplication::sendEvent(viewport, &help);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible() || QToolTip::text().isEmpty());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
    // Below the last line there is nothing to tell of.
    const QPoint below(point.x(), viewport->height() - 2);
    QHelpEvent none(QEvent::ToolTip, below, viewport->mapToGlobal(below));
    QCoreApplication::sendEvent(viewport, &none);
    QTRY_VERIFY(!QToolTip::isVisible());
}

void WindowTest::markReadsAtAGlance_data() {
    QTest::addColumn<QString>("codes");
    QTest::addColumn<int>("from");  // the token that does not read
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("atBreak");  // the reading stopped at a line break
    QTest::newRow("bad token") << "#20320#zz#22909" << 7 << 9 << false;
    QTest::newRow("line break inside a token") << "#65#66\n#67" << 4 << 6 << true;
}

void WindowTest::markReadsAtAGlance() {
    QFETCH(QString, codes);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, atBreak);
    Shown h;
    Tm_main_frm& w = h.w;
    h.paste(w.Memo2, codes);
    QVERIFY(w.Memo2->mark().second > 0);
    w.Memo1->setFocus();  // no caret drawn over the codes
    QTest::qWait(10);
    const QImage image = w.Memo2->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    const QColor red = w.Memo2->markColor();
    // How much of a pixel the mark covers, from its green channel against white.
    const auto cover = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() < c.green() + 40) return 0.0;  // not reddish
        return std::clamp((255.0 - c.green()) / (255.0 - red.green()), 0.0, 1.0);
    };
    const QRectF first = w.Memo2->cursorRect(from), last = w.Memo2->cursorRect(to);
    const int top = int(first.top() * dpr), bottom = int((first.bottom() + 4) * dpr);
    // Under the token: at least as much ink as a solid 1.5 px line.
    double ink = 0;
    const int left = int(first.left() * dpr) + 1, right = int(last.left() * dpr) - 1;
    for (int x = left; x < right; ++x)
        for (int y = top; y < std::min(bottom, image.height()); ++y) ink += cover(x, y);
    QVERIFY2(ink >= 1.5 * dpr * (right - left),
             qPrintable(QStringLiteral("ink %1 over %2 px").arg(ink).arg(right - left)));
    // Past the line's last character: marked only where a break stopped the reading.
    double past = 0;
    const int lineEnd = int(w.Memo2->cursorRect(to).right() * dpr) + 2;
    for (int x = lineEnd; x < lineEnd + int(4 * dpr); ++x)
        for (int y = top; y < std::min(bottom, image.height()); ++y) past += cover(x, y);
    QCOMPARE(past > dpr * 4, atBreak);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
