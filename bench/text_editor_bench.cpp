// Costs of the code area alone on long code lists: filling it, a key typed at the end and in the
// middle, a page of scrolling and a caret blink, each with its paint. Medians of several rounds, in
// CPU time of the process.
// Runs offscreen: QT_QPA_PLATFORM=offscreen build/bench/text_editor_bench
#include "bench/measure.h"
#include "editor/text_editor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

using bench::CpuMs;
using bench::Median;

double Time(int rounds, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        const double cpu = CpuMs();
        work();
        ms.push_back(CpuMs() - cpu);
    }
    return Median(ms);
}

void Key(TextEditor& area, Qt::Key key, const QString& text);

// A character typed and removed again, `rounds` times; every key with its paint.
std::vector<double> TypeAndErase(TextEditor& area, Qt::Key key, const QString& text, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        for (bool typing : {true, false}) {
            const double cpu = CpuMs();
            if (typing)
                Key(area, key, text);
            else
                Key(area, Qt::Key_Backspace, QString());
            area.viewport()->repaint();
            ms.push_back(CpuMs() - cpu);
        }
    }
    return ms;
}

void Key(TextEditor& area, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&area, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&area, &release);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TextEditor area;
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSize(11);
    area.setFont(font);
    area.resize(368, 410);  // the window's text area
    area.show();
    area.activateWindow();
    area.setFocus();
    QApplication::processEvents();
    const auto paint = [&] { area.viewport()->repaint(); };
    const auto nothing = [] {};

    for (qsizetype units : {qsizetype(600'000), qsizetype(6'000'000)}) {
        const QString codes = bench::CodeList(units, true);
        const double fill = Time(
            5, [&] { area.setPlainText(QString()); },
            [&] {
                area.setPlainText(codes);
                paint();
            });
        std::printf("setPlainText %lld units + paint: %.2f ms (%lld lines)\n", static_cast<long long>(codes.size()),
                    fill, static_cast<long long>(area.lineCount()));
        // The wrap alone: a width change makes the area wrap everything again.
        int width = 368;
        const double wrap = Time(
            5, [&] { width = width == 368 ? 369 : 368; },
            [&] {
                area.resize(width, 410);
                QApplication::processEvents();
            });
        std::printf("  full rewrap of %lld units on a resize: %.2f ms\n", static_cast<long long>(codes.size()), wrap);
    }
    const QString codes = bench::CodeList(6'000'000, true);
    area.setPlainText(codes);

    // A digit typed and removed again at the end, then in the middle.
    for (const char* where : {"end", "middle"}) {
        const qsizetype at = where[0] == 'e' ? codes.size() : codes.size() / 2 + 3;
        area.setCursorPosition(at);
        area.ensurePositionVisible(at);
        paint();
        const std::vector<double> ms = TypeAndErase(area, Qt::Key_7, QStringLiteral("7"), 21);
        std::printf("key + paint at the %s of %lld units: %.3f ms\n", where, static_cast<long long>(codes.size()),
                    Median(ms));
    }

    // A CJK character typed into the middle of one 6M-unit CJK paragraph: every line after it holds
    // the same number of equal-width characters, so the new breaks never fall back in step with the
    // old ones and the rest of the paragraph is wrapped again.
    {
        std::mt19937 rng(7);
        QString cjk;
        cjk.reserve(6'000'000);
        for (int i = 0; i < 6'000'000; ++i) cjk += QChar(char16_t(0x4E00 + rng() % (0x9FA5 - 0x4E00)));
        area.setPlainText(cjk);
        area.setCursorPosition(cjk.size() / 2);
        area.ensurePositionVisible(cjk.size() / 2);
        paint();
        const std::vector<double> ms = TypeAndErase(area, Qt::Key_unknown, QStringLiteral("字"), 11);
        std::printf("key + paint in the middle of a 6M-unit CJK paragraph: %.3f ms\n", Median(ms));
        area.setPlainText(codes);
    }

    // A page down and its paint, from the middle.
    QScrollBar* bar = area.verticalScrollBar();
    const int middle = bar->maximum() / 2;
    const double page = Time(
        21,
        [&] {
            bar->setValue(middle);
            paint();
        },
        [&] {
            bar->setValue(bar->value() + bar->pageStep());
            paint();
        });
    std::printf("one page of scrolling + paint, %lld units: %.3f ms\n", static_cast<long long>(codes.size()), page);

    // One caret blink: the repaint of the caret's line.
    bar->setValue(middle);
    area.setCursorPosition(area.lineStart(middle + 3) + 2);
    paint();
    const QRect caret = area.cursorRect(area.cursorPosition()).toAlignedRect();
    const QRect line(0, caret.top(), area.viewport()->width(), caret.height() + 1);
    const double blink = Time(41, nothing, [&] { area.viewport()->repaint(line); });
    std::printf("caret blink repaint, %lld units: %.3f ms\n", static_cast<long long>(codes.size()), blink);
    return 0;
}
