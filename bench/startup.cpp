// Start-up of the window against a program that shows one QPlainTextEdit:
// from starting the process until its first frame is painted, in CPU time of
// the process (what a shared machine measures steadily) and on the clock,
// and the memory it then holds. Beside them, the window's form alone, as Qt
// builds it from m_main.ui (its style, the application's font, no skin, no
// banner and no conversion): what the window's controls cost before anything
// of the program's own. Then, in processes of their own, the window and the
// QPlainTextEdit program take a paste of 10k CJK characters in lines of 40
// into their text and settle, and the memory they hold after it is read.
// Memory is the resident set (RSS), the process's share of it (PSS, shared
// pages counted in part) and its anonymous memory (anon: its heap, stacks,
// the libraries' relocated data; the steadiest of the three, and unlike the
// private dirty figure not clouded by a freshly linked program's own pages).
// Runs rounds of child processes, the three programs in turn, and prints the
// medians and the ratios of each round:
//
//   QT_QPA_PLATFORM=offscreen build/bench/startup [ROUNDS]
#include "m_main.h"
#include "bench/measure.h"
#include "morvane_version.h"
#include "platform/memory.h"
#include "platform/translations.h"

#include <QApplication>
#include <QClipboard>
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
using bench::RollupMiB;

enum Kind { kWindow, kPlain, kForm };
constexpr const char* kKindNames[] = {"window", "plain", "form"};

// The memory figures one child prints: RSS, PSS, anonymous.
constexpr int kFigures = 3;
void PrintMemory() { std::printf(" %.2f %.2f %.2f", ResidentMiB(), RollupMiB("Pss"), RollupMiB("Anonymous")); }

// The child: shows its window, paints it once, prints the CPU time it took
// since the process started and its memory; then, with `paste`, pastes 10k
// characters into its text, settles and prints its memory again.
int Child(Kind kind, bool paste, int argc, char** argv) {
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
    std::printf("%.3f", CpuMs());
    PrintMemory();
    if (!paste || kind == kForm) {
        std::printf("\n");
        return 0;
    }
    auto* window = dynamic_cast<Tm_main_frm*>(shown.get());
    QWidget* text = window ? static_cast<QWidget*>(window->Memo1) : shown.get();
    QApplication::clipboard()->setText(bench::CjkText(10000, 40));
    text->setFocus();
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    if (window) bench::PauseUntilDone([&] { return window->Memo1->wrapPending() || window->Memo2->wrapPending(); });
    bench::Pause(300);
    PrintMemory();
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        for (int k : {kWindow, kPlain, kForm})
            if (std::strcmp(argv[2], kKindNames[k]) == 0)
                return Child(Kind(k), argc > 3 && std::strcmp(argv[3], "--paste") == 0, argc, argv);
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // mib[kind][figure]: at the first frame, then after 10k characters.
    std::vector<double> ms[3], cpu[3], mib[3][2 * kFigures];
    std::vector<double> mibRatios[2 * kFigures];
    std::vector<double> ratios, cpuRatios, formRatios;
    // One child: the figures it printed and the clock it took; empty if it failed.
    const auto run = [&](Kind k, bool paste, double& took) {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        QStringList args = {QStringLiteral("--child"), QString::fromLatin1(kKindNames[k])};
        if (paste) args << QStringLiteral("--paste");
        child.start(QString::fromLocal8Bit(argv[0]), args);
        if (!child.waitForFinished(30000) || child.exitCode() != 0) return QList<QByteArray>();
        took = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        return child.readAllStandardOutput().trimmed().split(' ');
    };
    for (int i = 0; i < rounds; ++i) {
        double took[3];
        for (int k : {kWindow, kPlain, kForm}) {
            const QList<QByteArray> figures = run(Kind(k), false, took[k]);
            if (figures.isEmpty()) {
                std::fprintf(stderr, "startup: the child failed\n");
                return 1;
            }
            ms[k].push_back(took[k]);
            cpu[k].push_back(figures.value(0).toDouble());
            for (int f = 0; f < kFigures; ++f) mib[k][f].push_back(figures.value(1 + f).toDouble());
        }
        for (int k : {kWindow, kPlain}) {
            double pasteTook = 0;
            const QList<QByteArray> figures = run(Kind(k), true, pasteTook);
            if (figures.size() < 1 + 2 * kFigures) {
                std::fprintf(stderr, "startup: the child failed\n");
                return 1;
            }
            for (int f = kFigures; f < 2 * kFigures; ++f) mib[k][f].push_back(figures.value(1 + f).toDouble());
        }
        for (int f = 0; f < 2 * kFigures; ++f)
            mibRatios[f].push_back(mib[kWindow][f].back() / std::max(mib[kPlain][f].back(), 1e-3));
        ratios.push_back(took[kWindow] / took[kPlain]);
        cpuRatios.push_back(cpu[kWindow].back() / std::max(cpu[kPlain].back(), 1e-3));
        formRatios.push_back(cpu[kForm].back() / std::max(cpu[kPlain].back(), 1e-3));
    }
    std::printf("Start-up to the first painted frame, %d rounds (medians)\n", rounds);
    std::printf("  %-28s %10s %10s %10s %10s %10s\n", "", "CPU", "clock", "RSS", "PSS", "anon");
    constexpr const char* kTitles[] = {"the window", "one QPlainTextEdit", "the form alone"};
    for (int k : {kWindow, kPlain, kForm})
        std::printf("  %-28s %7.1f ms %7.1f ms %6.1f MiB %6.1f MiB %6.1f MiB\n", kTitles[k], Median(cpu[k]),
                    Median(ms[k]), Median(mib[k][0]), Median(mib[k][1]), Median(mib[k][2]));
    std::printf("  memory held after a paste of 10k characters in lines of 40, settled:\n");
    for (int k : {kWindow, kPlain})
        std::printf("  %-28s %32.1f MiB %6.1f MiB %6.1f MiB\n", kTitles[k], Median(mib[k][3]), Median(mib[k][4]),
                    Median(mib[k][5]));
    std::printf(
        "  the window against one QPlainTextEdit, memory (RSS, PSS, anon): %.2fx %.2fx %.2fx at the first "
        "frame, %.2fx %.2fx %.2fx after 10k\n",
        Median(mibRatios[0]), Median(mibRatios[1]), Median(mibRatios[2]), Median(mibRatios[3]), Median(mibRatios[4]),
        Median(mibRatios[5]));
    std::printf("  the window against one QPlainTextEdit: %.2fx of CPU time, %.2fx on the clock\n", Median(cpuRatios),
                Median(ratios));
    std::printf("  the form alone against one QPlainTextEdit: %.2fx of CPU time\n", Median(formRatios));
    return 0;
}
