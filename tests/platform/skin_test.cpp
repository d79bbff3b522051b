// How the skin draws the text areas' frames and the speed buttons, checked on
// the pixels Qt paints offscreen.
#include "platform/skin.h"
#include "editor/text_editor.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QGroupBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

std::unique_ptr<QAbstractScrollArea> MakeArea(const QString& kind) {
    if (kind == QLatin1String("TextEditor")) return std::make_unique<TextEditor>();
    return std::make_unique<QPlainTextEdit>();
}

int Distance(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// Where `inner` is painted, in `outer`'s grab at its device pixel ratio.
QRect DeviceRect(const QWidget* inner, const QWidget* outer, qreal ratio) {
    const QRect r(inner->mapTo(outer, QPoint(0, 0)), inner->size());
    return QRect((r.topLeft() * ratio), r.size() * ratio);
}

}  // namespace

class SkinTest : public QObject {
    Q_OBJECT
private slots:
    void scrollBarsStayInsideRoundedFrame_data();
    void scrollBarsStayInsideRoundedFrame();
    void speedButtonsAreDrawnAsButtons_data();
    void speedButtonsAreDrawnAsButtons();
    void sparesTaggedControls();
};

void SkinTest::scrollBarsStayInsideRoundedFrame_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("both areas' editor") << QStringLiteral("TextEditor");
    QTest::newRow("a stock plain-text edit") << QStringLiteral("QPlainTextEdit");
}

// An area with both scroll bars always on, beside the same area without any:
// the frame's rounded corners must look the same in both, and the square
// between the two bars must be the area's own white.
void SkinTest::scrollBarsStayInsideRoundedFrame() {
    QFETCH(QString, kind);
    QWidget window;
    window.setObjectName(QStringLiteral("m_main_frm"));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    std::unique_ptr<QAbstractScrollArea> withBars = MakeArea(kind), without = MakeArea(kind);
    withBars->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    withBars->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    without->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    without->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (QAbstractScrollArea* area : {withBars.get(), without.get()}) {
        area->setFixedSize(160, 120);
        area->setFocusPolicy(Qt::NoFocus);  // both framed alike, neither in the focus colour
        row->addWidget(area);
    }
    platform::SkinData skin(&window);
    QVERIFY(!skin.styleSheet().isEmpty());
    skin.setActive(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(withBars->metaObject()->className(), kind.toLatin1());

    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = window.devicePixelRatio();
    const QRect a = DeviceRect(withBars.get(), &window, ratio);
    const QRect b = DeviceRect(without.get(), &window, ratio);
    QCOMPARE(a.size(), b.size());
    const int corner = qRound(5 * ratio);  // the frame's corner radius
    const QPoint starts[] = {
        {0, 0}, {a.width() - corner, 0}, {0, a.height() - corner}, {a.width() - corner, a.height() - corner}};
    for (QPoint s : starts) {
        for (int y = s.y(); y < s.y() + corner; ++y) {
            for (int x = s.x(); x < s.x() + corner; ++x) {
                const QRgb got = shot.pixel(a.topLeft() + QPoint(x, y));
                const QRgb want = shot.pixel(b.topLeft() + QPoint(x, y));
                QVERIFY2(Distance(got, want) <= 24,
                         qPrintable(QStringLiteral("corner pixel %1,%2 is #%3, without bars #%4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                                        .arg(want & 0xffffff, 6, 16, QLatin1Char('0'))));
            }
        }
    }

    const QScrollBar* across = withBars->horizontalScrollBar();
    const QScrollBar* down = withBars->verticalScrollBar();
    QVERIFY(across->isVisible() && down->isVisible());
    const QPoint between =
        withBars->mapTo(&window, QPoint(down->geometry().center().x(), across->geometry().center().y()));
    const QPoint inside = withBars->viewport()->mapTo(&window, withBars->viewport()->rect().center());
    QCOMPARE(QColor(shot.pixel(between * ratio)), QColor(shot.pixel(inside * ratio)));
}

void SkinTest::speedButtonsAreDrawnAsButtons_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("home page") << QStringLiteral("SpeedButton15");
    QTest::newRow("exit") << QStringLiteral("SpeedButton16");
}

// At rest the button shows a frame against the band; pressed, it looks
// different again. The window sets them up this way: auto-raised tool buttons.
void SkinTest::speedButtonsAreDrawnAsButtons() {
    QFETCH(QString, name);
    QWidget window;
    window.setObjectName(QStringLiteral("m_main_frm"));
    auto* band = new QFrame(&window);
    band->setObjectName(QStringLiteral("Panel1"));
    band->setGeometry(0, 0, 200, 66);
    auto* button = new QToolButton(band);
    button->setObjectName(name);
    button->setText(QStringLiteral("退出"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(40, 3, 110, 59);
    window.resize(200, 66);
    platform::SkinData skin(&window);
    skin.setActive(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The button as it shows on the band, and the band's own colour beside it.
    const qreal ratio = band->devicePixelRatio();
    const auto grab = [&] {
        const QImage shot = band->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shot.copy(QRect(button->pos() * ratio, button->size() * ratio));
    };
    const QRgb background = band->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(QPoint(4, 4) * ratio);
    const QImage rest = grab();
    // Along the middle row, left of the caption: the band, then an edge.
    int edges = 0;
    const int middle = rest.height() / 2;
    for (int x = 0; x < rest.width() / 4; ++x)
        if (Distance(rest.pixel(x, middle), background) > 40) ++edges;
    QVERIFY2(edges > 0, "the button at rest is drawn flat on the band, like a label");

    button->setDown(true);
    const QImage pressed = grab();
    button->setDown(false);
    QVERIFY2(pressed != rest, "pressing the button changes nothing on the screen");
    QCOMPARE(grab(), rest);
}

void SkinTest::sparesTaggedControls() {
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

QTEST_MAIN(SkinTest)
#include "skin_test.moc"
