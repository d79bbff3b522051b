// Renders the main window in a few typical states into PNG files, for the
// README and for looking the skin over. Run it through scripts/screenshots.
//
//   screenshots DIR [STATE...]
//
// Every state starts from a fresh window, is reached the way a person would
// reach it (focus, keys, clicks) and is saved as DIR/STATE.png, or
// DIR/STATE@2x.png when the screen's device pixel ratio is 2 (QT_SCALE_FACTOR=2).
// Without states, all of them are rendered. The window's controls are found by
// their names only, so this keeps working whatever class each area is.
#include "m_main.h"
#include "morvane_version.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Shot {
    const char* name;
    const char* what;
    std::function<bool(Tm_main_frm&)> steps;
};

QWidget* Control(Tm_main_frm& window, const char* name) {
    auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
    if (!control) std::fprintf(stderr, "screenshots: the window has no control named %s\n", name);
    return control;
}

// Types `text` into `control` as a keyboard would, one character (one code
// point, so a surrogate pair goes in one key press) at a time.
void Type(QWidget* control, const QString& text) {
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, control, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n;
    }
}

bool TypeInto(Tm_main_frm& window, const char* name, const QString& text) {
    QWidget* control = Control(window, name);
    if (!control) return false;
    control->setFocus(Qt::OtherFocusReason);
    Type(control, text);
    return true;
}

bool ChooseHexadecimal(Tm_main_frm& window) {
    QWidget* choice = Control(window, "RadioButton2");
    if (!choice) return false;
    QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
    return true;
}

// Picks a format from the format box as the keyboard does: Down until it shows.
bool ChooseFormat(Tm_main_frm& window, const char* name) {
    auto* box = qobject_cast<QComboBox*>(Control(window, "ComboBox1"));
    if (!box) return false;
    const int index = box->findData(QString::fromLatin1(name));
    if (index < 0) return false;
    box->setFocus(Qt::OtherFocusReason);
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    return box->currentIndex() == index;
}

const std::vector<Shot>& Shots() {
    static const std::vector<Shot> shots = {
        {"empty", "the window as it starts", [](Tm_main_frm&) { return true; }},
        {"decimal", "你好 typed into the text area, decimal codes",
         [](Tm_main_frm& w) { return TypeInto(w, "Memo1", QStringLiteral("你好")); }},
        {"hexadecimal", "text with an emoji, hexadecimal codes",
         [](Tm_main_frm& w) {
             return ChooseHexadecimal(w) && TypeInto(w, "Memo1", QStringLiteral("你好😀, Morvane!"));
         }},
        {"bad-token", "a code list with a bad token typed into the code area",
         [](Tm_main_frm& w) { return TypeInto(w, "Memo2", QStringLiteral("#20320#zz#22909")); }},
        {"html", "the HTML format: code points with their suffix",
         [](Tm_main_frm& w) {
             return ChooseFormat(w, "html") && TypeInto(w, "Memo1", QStringLiteral("你好😀, Morvane!"));
         }},
        {"wrap", "a long text whose codes wrap, each line ending before a code; emoji in both areas",
         [](Tm_main_frm& w) {
             return TypeInto(w, "Memo1", QStringLiteral("你好，世界！😀👍🏽🇫🇷 Morvane 把文字变成代码，再变回文字。"));
         }},
        {"keep-ascii", "JavaScript escapes, ASCII kept as it is",
         [](Tm_main_frm& w) {
             auto* keep = qobject_cast<QCheckBox*>(Control(w, "CheckBox2"));
             if (!keep || !ChooseFormat(w, "js")) return false;
             keep->setChecked(true);
             return TypeInto(w, "Memo1", QStringLiteral("Hello 你好😀, \\ Morvane!"));
         }},
        {"narrowest", "the window at its least width, a format chosen",
         [](Tm_main_frm& w) {
             if (!ChooseFormat(w, "uplus")) return false;
             w.resize(1, w.height());
             return TypeInto(w, "Memo1", QStringLiteral("你好😀"));
         }},
        {"selection", "part of the text selected with Shift+Left",
         [](Tm_main_frm& w) {
             if (!TypeInto(w, "Memo1", QStringLiteral("你好，世界😀"))) return false;
             QWidget* text = Control(w, "Memo1");
             for (int i = 0; i < 3; ++i) QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
             return true;
         }},
        {"status", "the status line on a look-alike: the Cyrillic А after a Latin A",
         [](Tm_main_frm& w) {
             if (!TypeInto(w, "Memo1", QStringLiteral("A/А 你好😀"))) return false;
             QWidget* text = Control(w, "Memo1");
             QTest::keyClick(text, Qt::Key_Home);
             QTest::keyClick(text, Qt::Key_Right);
             QTest::keyClick(text, Qt::Key_Right);
             return true;
         }},
        {"tooltip", "the caret on a bad token, the pointer over a code: its character and name",
         [](Tm_main_frm& w) {
             if (!TypeInto(w, "Memo2", QStringLiteral("#20320#zz#22909"))) return false;
             auto* codes = qobject_cast<QAbstractScrollArea*>(Control(w, "Memo2"));
             if (!codes) return false;
             QTest::keyClick(codes, Qt::Key_Home);
             for (int i = 0; i < 8; ++i) QTest::keyClick(codes, Qt::Key_Right);
             // Over the first code: past its separator and two digits, halfway down the first line.
             const QFontMetrics metrics(codes->font());
             const QPoint over(4 + metrics.horizontalAdvance(QStringLiteral("#20")), 4 + metrics.height() / 2);
             QWidget* viewport = codes->viewport();
             QHelpEvent help(QEvent::ToolTip, over, viewport->mapToGlobal(over));
             QCoreApplication::sendEvent(viewport, &help);
             return true;
         }},
    };
    return shots;
}

// The window's picture with the tooltips that show over it, where they show.
QPixmap WithTooltips(QWidget& window) {
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible() || !top->inherits("QTipLabel")) continue;
        painter.drawPixmap(window.mapFromGlobal(top->mapToGlobal(QPoint())), top->grab());
    }
    return picture;
}

// Lets pending layouts, scrolls and repaints happen before the picture is taken.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

bool Render(const Shot& shot, const QDir& directory) {
    Tm_main_frm::Services services;
    services.openUrl = [](const QUrl&) { return true; };
    // A fixed day long after the banner's reveal day, so the banner shows.
    services.today = [] { return QDate(2024, 5, 1); };
    services.homePage = QUrl(QStringLiteral("https://example.org/morvane/"));
    auto window = std::make_unique<Tm_main_frm>(services);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "screenshots: the window was never shown\n");
        return false;
    }
    Settle();
    if (!shot.steps(*window)) return false;
    Settle();

    const QPixmap picture = WithTooltips(*window);
    const qreal ratio = picture.devicePixelRatio();
    QString file = QString::fromLatin1(shot.name);
    if (ratio != 1.0) file += QStringLiteral("@%1x").arg(ratio);
    file = directory.filePath(file + QStringLiteral(".png"));
    if (!picture.save(file, "PNG", 0)) {  // quality 0: the strongest compression
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s  %dx%d  %s\n", qPrintable(file), picture.width(), picture.height(), shot.what);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral(MORVANE_TITLE));
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: screenshots DIR [STATE...]\nstates:");
        for (const Shot& shot : Shots()) std::fprintf(stderr, " %s", shot.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    QDir directory(arguments.front());
    if (!directory.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(arguments.front()));
        return 1;
    }
    const QStringList wanted = arguments.mid(1);
    for (const QString& name : wanted) {
        if (std::none_of(Shots().begin(), Shots().end(),
                         [&](const Shot& s) { return name == QLatin1String(s.name); })) {
            std::fprintf(stderr, "screenshots: no state named %s\n", qPrintable(name));
            return 2;
        }
    }
    for (const Shot& shot : Shots())
        if (wanted.isEmpty() || wanted.contains(QLatin1String(shot.name)))
            if (!Render(shot, directory)) return 1;
    return 0;
}
