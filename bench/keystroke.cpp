// Keystroke latency of the window: from one key typed at the end of an area
// until the other area holds the new conversion and both areas have laid out
// and painted. Runs offscreen: QT_QPA_PLATFORM=offscreen bench/keystroke
#include "m_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

QString CjkText(int characters, int lineLength) {
    std::mt19937 rng(4242);
    QString text;
    for (int i = 0; i < characters; ++i) {
        if (lineLength > 0 && i > 0 && i % lineLength == 0) text += QLatin1Char('\n');
        text += QChar(static_cast<char16_t>(0x4E00 + rng() % (0x9FA5 - 0x4E00)));
    }
    return text;
}

// Lays out and paints both areas now, as the next screen update would.
void Settle(Tm_main_frm& w) {
    QApplication::processEvents();
    w.Memo1->viewport()->repaint();
    w.Memo2->viewport()->repaint();
}

struct Timing {
    double median;
    double worst;
};

// Types `key` then Backspace at the end of `area`, `rounds` times; times each.
Timing Measure(Tm_main_frm& w, QPlainTextEdit* area, Qt::Key key, int rounds) {
    area->setFocus();
    area->moveCursor(QTextCursor::End);
    Settle(w);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        for (Qt::Key k : {key, Qt::Key_Backspace}) {
            timer.start();
            QTest::keyClick(area, k);
            Settle(w);
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int rounds = 8;

    std::printf("%-10s %-10s %-16s %10s %10s\n", "chars", "shape", "typed into", "median ms", "worst ms");
    double at10k[2][2] = {}, at100k[2][2] = {};
    for (int lineLength : {0, 40}) {
        for (int n : {1000, 10000, 100000}) {
            Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
            services.openUrl = [](const QUrl&) {};
            Tm_main_frm w(services);
            w.show();
            if (!QTest::qWaitForWindowExposed(&w)) return 1;
            w.activateWindow();
            // Fill the text area by a paste so that the codes follow.
            w.Memo1->setFocus();
            w.Memo1->insertPlainText(CjkText(n, lineLength));
            Settle(w);
            if (w.Memo2->document()->characterCount() < n * 6) {
                std::fprintf(stderr, "the code area did not follow the text area\n");
                return 1;
            }
            const char* shape = lineLength ? "lines of 40" : "paragraph";
            const Timing text = Measure(w, w.Memo1, Qt::Key_A, rounds);
            std::printf("%-10d %-10s %-16s %10.2f %10.2f\n", n, shape, "text area", text.median, text.worst);
            const Timing codes = Measure(w, w.Memo2, Qt::Key_1, rounds);
            std::printf("%-10d %-10s %-16s %10.2f %10.2f\n", n, shape, "code area", codes.median, codes.worst);
            const int s = lineLength ? 1 : 0;
            if (n == 10000) at10k[s][0] = text.median, at10k[s][1] = codes.median;
            if (n == 100000) at100k[s][0] = text.median, at100k[s][1] = codes.median;
        }
    }
    std::printf("\n100,000 / 10,000 ratios (median):\n");
    for (int s = 0; s < 2; ++s)
        std::printf("  %-12s text area %.1fx, code area %.1fx\n", s ? "lines of 40" : "paragraph",
                    at100k[s][0] / at10k[s][0], at100k[s][1] / at10k[s][1]);
    return 0;
}
