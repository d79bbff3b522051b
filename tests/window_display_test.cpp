// The window under a real display server (Xvfb), for what the offscreen
// platform cannot do: a real drag, with the drag manager's own source.
#include "m_main.h"
#include "editor/text_editor.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

class WindowDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dragBetweenAreasCopies_data();
    void dragBetweenAreasCopies();
};

void WindowDisplayTest::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a display server: run under xvfb-run with QT_QPA_PLATFORM=xcb");
}

void WindowDisplayTest::dragBetweenAreasCopies_data() {
    QTest::addColumn<QString>("start");   // the text typed first
    QTest::addColumn<bool>("fromCodes");  // else from the text area
    QTest::addColumn<bool>("control");    // Ctrl held at the drop
    QTest::addColumn<QString>("text");    // both areas afterwards
    QTest::addColumn<QString>("codes");
    // The drag takes the codes 6 to 9 (#67) into the text before its third
    // character, or the text's second character to the end of the codes.
    QTest::newRow("codes into text, Ctrl held") << "ABC" << true << true << "AB#67C"
                                                << "#65#66#35#54#55#67";
    QTest::newRow("codes into text") << "ABC" << true << false << "AB#67C"
                                     << "#65#66#35#54#55#67";
    QTest::newRow("text into codes") << "A5" << false << false << "A\u0217"
                                     << "#65#535";
}

void WindowDisplayTest::dragBetweenAreasCopies() {
    QFETCH(QString, start);
    QFETCH(bool, fromCodes);
    QFETCH(bool, control);
    QFETCH(QString, text);
    QFETCH(QString, codes);
    Tm_main_frm w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Memo1->setFocus();
    w.Memo1->insertPlainText(start);

    QPoint from, to;
    QWidget *source, *target;
    if (fromCodes) {
        w.Memo2->setFocus();
        w.Memo2->setCursorPosition(6);
        w.Memo2->setCursorPosition(9, true);
        from = w.Memo2->cursorRect(7).center().toPoint();
        to = w.Memo1->cursorRect(2).center().toPoint();
        source = w.Memo2->viewport();
        target = w.Memo1->viewport();
    } else {
        w.Memo1->setCursorPosition(1);
        w.Memo1->setCursorPosition(2, true);
        from = w.Memo1->cursorRect(1).center().toPoint() + QPoint(3, 0);
        to = w.Memo2->cursorRect(w.Memo2->text().size()).center().toPoint() + QPoint(2, 0);
        source = w.Memo1->viewport();
        target = w.Memo2->viewport();
    }
    QWindow* window = w.windowHandle();
    const QPoint press = source->mapTo(&w, from), end = target->mapTo(&w, to);
    // The drag runs its own event loop until the button is let go.
    bool dragged = false;
    QTimer::singleShot(50, [&] {
        dragged = true;
        QTest::mouseMove(window, end);
        QTest::mouseMove(window, end + QPoint(1, 0));
        QTest::mouseRelease(window, Qt::LeftButton, control ? Qt::ControlModifier : Qt::NoModifier, end);
    });
    QTest::mousePress(window, Qt::LeftButton, {}, press);
    for (int step = 1; step <= 3 && !dragged; ++step) QTest::mouseMove(window, press + QPoint(12 * step, 0));
    QTRY_VERIFY(dragged);
    QTRY_COMPARE(w.Memo1->text(), text);
    QCOMPARE(w.Memo2->text(), codes);
}

QTEST_MAIN(WindowDisplayTest)
#include "window_display_test.moc"
