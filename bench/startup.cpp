// Start-up of the window against a program that shows one QPlainTextEdit:
// from starting the process until its first frame is painted, in CPU time of
// the process (what a shared machine measures steadily) and on the clock,
// and the memory it then holds. Beside them, the window's form alone, as Qt
// builds it from m_main.ui (its style, the application's font, no skin, no
// banner and no conversion): what the window's controls cost before anything
// of the program's own. Runs rounds of child processes, the three programs in
// turn, and prints the medians and the ratios of each round:
//
//   QT_QPA_PLATFORM=offscreen build/bench/startup [ROUNDS]
#include "m_main.h"
#include "bench/measure.h"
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

enum Kind { kWindow, kPlain, kForm };
constexpr const char* kKindNames[] = {"window", "plain", "form"};

// The child: shows its window, paints it once, prints the CPU time it took
// since the process started and its resident memory.
int Child(Kind kind, int argc, char** argv) {
    // The window starts as the program's entry starts it.
    if (kind == kWindow) platform::KeepFreedMemory(256);
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> shown;
    Ui::m_main_frm form;
    if (kind == kWindow) {
        QApplication::setApplicationDisplayName(QStringLiteral(MORVANE_TITLE));
        platform::InstallQtChinese(app);
        shown = std::make_unique<Tm_main_frm>();
    } else if (kind == kForm) {
        shown = std::make_unique<QWidget>();
        form.setupUi(shown.get());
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
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        for (int k : {kWindow, kPlain, kForm})
            if (std::strcmp(argv[2], kKindNames[k]) == 0) return Child(Kind(k), argc, argv);
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<double> ms[3], cpu[3], mib[3];
    std::vector<double> ratios, cpuRatios, formRatios;
    for (int i = 0; i < rounds; ++i) {
        double took[3];
        for (int k : {kWindow, kPlain, kForm}) {
            QProcess child;
            QElapsedTimer timer;
            timer.start();
            child.start(QString::fromLocal8Bit(argv[0]),
                        {QStringLiteral("--child"), QString::fromLatin1(kKindNames[k])});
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
        ratios.push_back(took[kWindow] / took[kPlain]);
        cpuRatios.push_back(cpu[kWindow].back() / std::max(cpu[kPlain].back(), 1e-3));
        formRatios.push_back(cpu[kForm].back() / std::max(cpu[kPlain].back(), 1e-3));
    }
    std::printf("Start-up to the first painted frame, %d rounds (medians)\n", rounds);
    std::printf("  %-28s %10s %10s %10s\n", "", "CPU", "clock", "memory");
    constexpr const char* kTitles[] = {"the window", "one QPlainTextEdit", "the form alone"};
    for (int k : {kWindow, kPlain, kForm})
        std::printf("  %-28s %7.1f ms %7.1f ms %6.1f MiB\n", kTitles[k], Median(cpu[k]), Median(ms[k]),
                    Median(mib[k]));
    std::printf("  the window against one QPlainTextEdit: %.2fx of CPU time, %.2fx on the clock\n",
                Median(cpuRatios), Median(ratios));
    std::printf("  the form alone against one QPlainTextEdit: %.2fx of CPU time\n", Median(formRatios));
    return 0;
}
