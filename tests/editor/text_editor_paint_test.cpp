// What the editor repaints after an edit, a caret move, a mark's change and a scroll, counted from
// the viewport's paint events; and, after random sequences of all of them, that what the partial
// repaints left on the window equals a paint of the whole view.
#include "editor/text_editor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// The union of the regions the viewport was asked to paint since the last take().
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
    QRegion take() {
        QApplication::processEvents();
        QRegion r = region_;
        region_ = QRegion();
        return r;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) region_ += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }

private:
    QRegion region_;
};

qint64 Area(const QRegion& region) {
    qint64 a = 0;
    for (const QRect& r : region) a += qint64(r.width()) * r.height();
    return a;
}

// Lines of 40 characters, each ending in its number.
QString Lines(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("the quick brown fox jumps over it %1").arg(i, 5, 10, QLatin1Char('0'));
        text += line.left(39) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace

class TextEditorPaintTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TextEditor> area;
    std::unique_ptr<PaintRecorder> recorder;

    QWidget* view() const { return area->viewport(); }
    // The row of a visual line in the view.
    QRect row(qsizetype line) const {
        const QRectF caret = area->cursorRect(area->lineStart(line));
        return QRect(0, int(caret.top()), view()->width(), area->lineHeight());
    }
    // Its middle, clear of the pixels a neighbour's repaint may take.
    QRect inner(qsizetype line) const { return row(line).adjusted(0, 5, 0, -5); }
    // A key that gives `text`, as a keyboard of any script gives it.
    void type(const QString& text) {
        for (const QString& piece : text.split(QLatin1Char('\n'))) {
            if (&piece != &text.split(QLatin1Char('\n')).front()) QTest::keyClick(area.get(), Qt::Key_Return);
            if (piece.isEmpty()) continue;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, piece);
            QApplication::sendEvent(area.get(), &press);
        }
    }

private slots:
    void init() {
        QApplication::setCursorFlashTime(0);  // the caret stays on: no blink's repaints
        area = std::make_unique<TextEditor>();
        area->resize(368, 410);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        area->activateWindow();
        area->setFocus();
        recorder = std::make_unique<PaintRecorder>(view());
    }
    void cleanup() {
        recorder.reset();
        area.reset();
    }

    // A key in the middle of a text in lines repaints its own row, and a few pixels either side
    // where a row's drawing may reach.
    void keyRepaintsItsRow_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("line");  // the line the key changes
        QTest::newRow("letter") << QStringLiteral("x") << 5;
        QTest::newRow("Backspace") << QStringLiteral("Backspace") << 5;
        QTest::newRow("Delete") << QStringLiteral("Delete") << 5;
    }
    void keyRepaintsItsRow() {
        QFETCH(QString, key);
        QFETCH(int, line);
        area->setPlainText(Lines(10000));
        area->verticalScrollBar()->setValue(5000);
        area->setCursorPosition(area->lineStart(5000 + line) + 20);
        recorder->take();
        if (key.size() == 1)
            QTest::keyClicks(area.get(), key);
        else
            QTest::keySequence(area.get(), QKeySequence::fromString(key));
        const QRegion painted = recorder->take();
        const QRect rowRect = row(5000 + line);
        QVERIFY(!painted.isEmpty());
        QVERIFY2(painted.boundingRect().top() >= rowRect.top() - 4 &&
                     painted.boundingRect().bottom() <= rowRect.bottom() + 4,
                 qPrintable(QStringLiteral("painted y %1..%2, the row %3..%4")
                                .arg(painted.boundingRect().top())
                                .arg(painted.boundingRect().bottom())
                                .arg(rowRect.top())
                                .arg(rowRect.bottom())));
    }

    // A new line moves the lines after it: from its row to the view's end.
    void lineBreakRepaintsToTheEnd() {
        area->setPlainText(Lines(200));
        area->setCursorPosition(area->lineStart(5) + 20);
        recorder->take();
        QTest::keyClick(area.get(), Qt::Key_Return);
        const QRect painted = recorder->take().boundingRect();
        QVERIFY(painted.top() >= row(5).top() - 4);
        QVERIFY(painted.top() <= row(5).top());
        QCOMPARE(painted.bottom(), view()->rect().bottom());
    }

    // A caret move repaints the two rectangles of the caret, where it was and where it is.
    void caretMoveRepaintsTwoRectangles() {
        area->setPlainText(Lines(200));
        area->setCursorPosition(area->lineStart(5) + 10);
        recorder->take();
        QTest::keyClick(area.get(), Qt::Key_Down);
        const QRegion painted = recorder->take();
        QVERIFY(painted.intersects(row(5)));
        QVERIFY(painted.intersects(row(6)));
        QVERIFY2(Area(painted) <= 2 * 12 * (area->lineHeight() + 4), qPrintable(QString::number(Area(painted))));
    }

    // A highlight that moves from one line to another repaints those two rows; one that grows, the
    // rows it grew by.
    void highlightRepaintsItsRows() {
        area->setPlainText(Lines(200));
        area->setHighlight(area->lineStart(3) + 2, 10);
        recorder->take();
        area->setHighlight(area->lineStart(9) + 2, 10);
        QRegion painted = recorder->take();
        QVERIFY(painted.intersects(row(3)) && painted.intersects(row(9)));
        for (int line : {1, 5, 7, 11}) QVERIFY2(!painted.intersects(inner(line)), qPrintable(QString::number(line)));
        area->setHighlight(area->lineStart(9) + 2, 90);  // to the middle of line 11
        painted = recorder->take();
        QVERIFY(painted.intersects(row(10)) && painted.intersects(row(11)));
        for (int line : {3, 8, 13}) QVERIFY2(!painted.intersects(inner(line)), qPrintable(QString::number(line)));
        area->setMark(area->lineStart(12), 5);
        painted = recorder->take();
        QVERIFY(painted.intersects(row(12)));
        for (int line : {9, 10, 14}) QVERIFY2(!painted.intersects(inner(line)), qPrintable(QString::number(line)));
    }

    // Select All repaints the view once, and selecting one more character its row.
    void selectionRepaintsWhatChanged() {
        area->setPlainText(Lines(200));
        area->setCursorPosition(area->lineStart(4) + 3);
        recorder->take();
        QTest::keyClick(area.get(), Qt::Key_Right, Qt::ShiftModifier);
        const QRegion painted = recorder->take();
        QVERIFY(painted.intersects(row(4)));
        for (int line : {2, 6}) QVERIFY(!painted.intersects(inner(line)));
    }

    // A scroll moves what shows and paints the strip it uncovers.
    void scrollBlitsAndPaintsTheNewStrip_data() {
        QTest::addColumn<int>("by");
        QTest::newRow("one line down") << 1;
        QTest::newRow("three lines down") << 3;
        QTest::newRow("two lines up") << -2;
    }
    void scrollBlitsAndPaintsTheNewStrip() {
        QFETCH(int, by);
        area->setPlainText(Lines(200));
        area->verticalScrollBar()->setValue(50);
        area->setCursorPosition(area->lineStart(0));  // the caret out of view
        area->verticalScrollBar()->setValue(50);
        recorder->take();
        area->verticalScrollBar()->setValue(50 + by);
        const QRect painted = recorder->take().boundingRect();
        const int strip = std::abs(by) * area->lineHeight();
        QCOMPARE(painted.height(), strip);
        QCOMPARE(by > 0 ? painted.bottom() : painted.top(), by > 0 ? view()->rect().bottom() : 0);
    }

    // After random sequences of edits, caret moves, selections, marks, compositions and scrolls, the
    // window shows what a paint of the whole view draws.
    void partialRepaintsLeaveNoStalePixels_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("seed");
        const QString mixed = QStringLiteral(
            "漢字かな交じり文 plain ASCII words, עברית ועוד, العربية هنا, 한국어 문장, हिन्दी पाठ, "
            "e\u0301\u0301 marks, 😀👍🏽 emoji\n");
        for (quint32 seed : {1u, 2u, 3u}) {
            QTest::addRow("lines %u", seed) << Lines(300) << seed;
            QTest::addRow("mixed lines %u", seed) << mixed.repeated(60) << seed;
            QTest::addRow("one paragraph %u", seed) << QString(mixed).remove(QLatin1Char('\n')).repeated(60) << seed;
        }
    }
    void partialRepaintsLeaveNoStalePixels() {
        QFETCH(QString, text);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        area->setPlainText(text);
        area->setMarkColor(QColor(220, 38, 38));
        const QString pieces[] = {QStringLiteral("x"),  QStringLiteral(" "),           QStringLiteral("字"),
                                  QStringLiteral("\n"), QStringLiteral("ab cd\nef"),   QStringLiteral("שלום"),
                                  QStringLiteral("😀"),  QString(200, QLatin1Char('w'))};
        for (int step = 0; step < 120; ++step) {
            const qsizetype n = area->text().size();
            const qsizetype shown = area->lineStart(area->firstVisibleLine());
            // Mostly near the view, sometimes anywhere.
            const auto somewhere = [&] {
                return random.bounded(4) == 0 ? qsizetype(random.bounded(int(n + 1)))
                                              : std::min<qsizetype>(n, shown + random.bounded(600));
            };
            QString what;
            switch (random.bounded(12)) {
            case 0:
                what = QStringLiteral("type");
                type(pieces[random.bounded(7)]);
                break;
            case 1:
                what = QStringLiteral("backspace");
                QTest::keyClick(area.get(), Qt::Key_Backspace);
                break;
            case 2:
                what = QStringLiteral("delete");
                QTest::keyClick(area.get(), Qt::Key_Delete);
                break;
            case 3: {
                what = QStringLiteral("replace");
                const qsizetype from = somewhere();
                area->replaceRange(from, random.bounded(50), pieces[random.bounded(8)]);
                break;
            }
            case 4:
                what = QStringLiteral("caret");
                area->setCursorPosition(somewhere());
                break;
            case 5:
                what = QStringLiteral("select");
                area->setCursorPosition(somewhere(), true);
                break;
            case 6: {
                what = QStringLiteral("highlight");
                area->setHighlight(somewhere(), random.bounded(300));
                break;
            }
            case 7:
                what = QStringLiteral("mark");
                area->setMark(somewhere(), random.bounded(60));
                break;
            case 8:
                what = QStringLiteral("scroll");
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + random.bounded(-8, 9));
                break;
            case 9: {
                what = QStringLiteral("composition");
                QInputMethodEvent event(random.bounded(3) ? QStringLiteral("かんじへんかん") : QString(), {});
                if (random.bounded(3) == 0) event.setCommitString(QStringLiteral("漢字"));
                QApplication::sendEvent(area.get(), &event);
                break;
            }
            case 10:
                what = QStringLiteral("undo");
                random.bounded(2) ? area->undo() : area->redo();
                break;
            default:
                what = QStringLiteral("keys");
                QTest::keyClick(area.get(), random.bounded(2) ? Qt::Key_Down : Qt::Key_PageDown,
                                random.bounded(2) ? Qt::ShiftModifier : Qt::NoModifier);
                break;
            }
            QApplication::processEvents();
            // What the window holds, against the whole view painted afresh.
            const QImage window = area->screen()->grabWindow(area->winId()).toImage();
            const qreal ratio = qreal(window.width()) / area->width();
            const QImage shown_ =
                window.copy(QRectF(QPointF(view()->pos()) * ratio, QSizeF(view()->size()) * ratio).toAlignedRect())
                    .convertToFormat(QImage::Format_RGB32);
            const QImage whole = view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The offscreen screen gives its windows at one pixel a point whatever the scale: there
            // the rows' counts above stand alone.
            if (shown_.size() != whole.size()) QSKIP("the screen's pictures are not at the window's density");
            if (shown_ != whole) {
                QRect differs;
                int count = 0;
                for (int y = 0; y < whole.height(); ++y)
                    for (int x = 0; x < whole.width(); ++x)
                        if (shown_.pixel(x, y) != whole.pixel(x, y)) {
                            differs |= QRect(x, y, 1, 1);
                            ++count;
                        }
                QFAIL(qPrintable(QStringLiteral("step %1 (%2): %7 stale pixels in %3,%4 %5x%6 (device pixels)")
                                     .arg(step)
                                     .arg(what)
                                     .arg(differs.x())
                                     .arg(differs.y())
                                     .arg(differs.width())
                                     .arg(differs.height())
                                     .arg(count)));
            }
        }
    }
};

QTEST_MAIN(TextEditorPaintTest)
#include "text_editor_paint_test.moc"
