// Start-up of the window against a program that shows one QPlainTextEdit:
// from starting the process until its first frame is painted, in CPU time of
// the process (what a shared machine measures steadily) and on the clock,
// and the memory it then holds. Runs pairs of child processes, the two
// programs in turn, and prints the medians and their ratios:
//
//   QT_QPA_PLATFORM=offscreen build/bench/startup [PAIRS]
#include "m_main.h"
#include "measure.h"
#include "morvane_version.h"
#include "platform/memory.h"
#include "platform/translations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bench::CpuMs;
using bench::Median;
using bench::ResidentMiB;

// The child: shows its window, paints it once, prints the CPU time it took
// since the process started and its resident memory.
int Child(bool window, int argc, char** argv) {
    // The window starts as the program's entry starts it.
    if (window) platform::KeepFreedMemory(256);
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> shown;
    if (window) {
        QApplication::setApplicationDisplayName(QStringLiteral(MORVANE_TITLE));
        platform::InstallQtChinese(app);
        shown = std::make_unique<Tm_main_frm>();
    } else {
        shown = std::make_unique<QPlainTextEdit>();
        shown->resize(757, 576);
    }
    shown->show();
    if (!QTest::qWaitForWindowExposed(shown.get())) return 1;
    shown->repaint();
    std::printf("%.3f %.2f\n", CpuMs(), ResidentMiB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) return Child(std::strcmp(argv[2], "window") == 0, argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<double> ms[2], cpu[2], mib[2];
    std::vector<double> ratios, cpuRatios;
    for (int i = 0; i < pairs; ++i) {
        double took[2];
        for (int k : {0, 1}) {
            QProcess child;
            QElapsedTimer timer;
            timer.start();
            child.start(QString::fromLocal8Bit(argv[0]),
                        {QStringLiteral("--child"), k == 0 ? QStringLiteral("window") : QStringLiteral("plain")});
            if (!child.waitForFinished(30000) || child.exitCode() != 0) {
                std::fprintf(stderr, "startup: the child failed\n");
                return 1;
            }
            took[k] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            ms[k].push_back(took[k]);
            const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
            cpu[k].push_back(figures.value(0).toDouble());
            mib[k].push_back(figures.value(1).toDouble());
        }
        ratios.push_back(took[0] / took[1]);
        cpuRatios.push_back(cpu[0].back() / std::max(cpu[1].back(), 1e-3));
    }
    std::printf("Start-up to the first painted frame, %d pairs (medians)\n", pairs);
    std::printf("  %-28s %10s %10s %10s\n", "", "CPU", "clock", "memory");
    for (int k : {0, 1})
        std::printf("  %-28s %7.1f ms %7.1f ms %6.1f MiB\n", k == 0 ? "the window" : "one QPlainTextEdit",
                    Median(cpu[k]), Median(ms[k]), Median(mib[k]));
    std::printf("  ratio of each pair: %.2fx of CPU time, %.2fx on the clock\n", Median(cpuRatios), Median(ratios));
    return 0;
}
