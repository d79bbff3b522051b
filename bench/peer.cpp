// The window's two areas beside other editors on the same cases: our TextEditor
// alone, Qt's QPlainTextEdit and, where it was found at build time, QScintilla
// (word wrap on). Same text, font and area size; each case of each editor runs
// in a process of its own, the editors in turn within each round, and the
// medians of CPU and wall time are printed:
//
//   QT_QPA_PLATFORM=offscreen build/bench/peer [ROUNDS] [--quick]
//   build/bench/peer --child EDITOR CASE      one case, alone: prints "cpu_ms wall_ms [MiB]"
//
// Cases: a key (typed, then Backspace) in the middle and at the end of 1M CJK
// characters in one paragraph and in lines of 40; 10M CJK characters (20 MB)
// pasted until painted, the next key after it and the memory held then; 1M CJK
// characters pasted until painted; the memory of an empty editor once shown.
#include "m_main.h"
#include "bench/measure.h"
#include "platform/memory.h"
#include "editor/text_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#ifdef MORVANE_HAVE_QSCINTILLA
#include <Qsci/qsciscintilla.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using bench::CjkText;
using bench::CpuMs;
using bench::Median;
using bench::ResidentMiB;

const char* const kEditors[] = {"text-area", "code-area", "TextEditor", "QPlainTextEdit", "QScintilla"};

struct Case {
    const char* name;
    const char* what;
};
const Case kCases[] = {
    {"key-mid-para", "key, middle of a 1M paragraph"},
    {"key-mid-lines", "key, middle of 1M in lines of 40"},
    {"key-end-para", "key, end of a 1M paragraph"},
    {"key-end-lines", "key, end of 1M in lines of 40"},
    {"paste-20MB", "20 MB paste until painted"},
    {"key-after-20MB", "next key after it (middle)"},
    {"held-after-20MB", "memory held after it (MiB)"},
    {"paste-cjk-1M", "1M CJK characters pasted until painted"},
    {"idle", "idle memory (MiB)"},
};

bool HaveScintilla() {
#ifdef MORVANE_HAVE_QSCINTILLA
    return true;
#else
    return false;
#endif
}

// One editor under test, whatever its kind: where the keys go, how the caret
// is put, and what is painted after each step.
struct Subject {
    std::unique_ptr<QWidget> top;            // the shown widget
    QWidget* keys = nullptr;                 // the widget that takes the keys
    std::vector<QWidget*> painted;           // what a screen update paints
    std::function<void(qsizetype)> caretAt;  // caret to a position of the text typed into
    Qt::Key key = Qt::Key_A;
};

void Settle(const Subject& s) {
    QApplication::processEvents();
    for (QWidget* w : s.painted) w->repaint();
}

void Paste(QWidget* into, const QString& text) {
    QApplication::clipboard()->setText(text);
    into->setFocus();
    QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
}

Subject Make(const char* editor) {
    Subject s;
    const QSize area(380, 420);
    if (std::strcmp(editor, "text-area") == 0 || std::strcmp(editor, "code-area") == 0) {
        platform::KeepFreedMemory(256);
        Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
        services.openUrl = [](const QUrl&) { return true; };
        auto* w = new Tm_main_frm(services);
        s.top.reset(w);
        const bool codes = editor[0] == 'c';
        TextEditor* e = codes ? w->Memo2 : w->Memo1;
        s.keys = e;
        s.painted = {w->Memo1->viewport(), w->Memo2->viewport()};
        s.caretAt = [e](qsizetype p) { e->setCursorPosition(p); };
        if (codes) s.key = Qt::Key_1;
    } else if (std::strcmp(editor, "TextEditor") == 0) {
        auto* e = new TextEditor;
        e->resize(area);
        s.top.reset(e);
        s.keys = e;
        s.painted = {e->viewport()};
        s.caretAt = [e](qsizetype p) { e->setCursorPosition(p); };
    } else if (std::strcmp(editor, "QPlainTextEdit") == 0) {
        auto* e = new QPlainTextEdit;
        e->resize(area);
        s.top.reset(e);
        s.keys = e;
        s.painted = {e->viewport()};
        s.caretAt = [e](qsizetype p) {
            QTextCursor c = e->textCursor();
            c.setPosition(static_cast<int>(p));
            e->setTextCursor(c);
        };
    }
#ifdef MORVANE_HAVE_QSCINTILLA
    else if (std::strcmp(editor, "QScintilla") == 0) {
        auto* e = new QsciScintilla;
        e->setUtf8(true);
        e->setWrapMode(QsciScintilla::WrapWord);
        e->setMarginWidth(1, 0);
        e->resize(area);
        s.top.reset(e);
        s.keys = e;
        s.painted = {e->viewport()};
        s.caretAt = [e](qsizetype p) {
            const long at = e->SendScintilla(QsciScintillaBase::SCI_POSITIONRELATIVE, 0UL, static_cast<long>(p));
            e->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(at));
        };
    }
#endif
    if (s.top) {
        s.top->show();
        if (!QTest::qWaitForWindowExposed(s.top.get())) s.top.reset();
    }
    return s;
}

// A key and its Backspace at `position` (or the end when negative), each
// until settled and painted: the medians of CPU and wall time of all presses.
void Keys(const Subject& s, qsizetype position, qsizetype size, double* cpu, double* wall) {
    s.keys->setFocus();
    s.caretAt(position < 0 ? size : position);
    Settle(s);
    std::vector<double> cpuMs, wallMs;
    QElapsedTimer timer;
    for (int round = 0; round < 10; ++round) {
        for (const Qt::Key k : {s.key, Qt::Key_Backspace}) {
            const double c0 = CpuMs();
            timer.start();
            QTest::keyClick(s.keys, k);
            Settle(s);
            if (round >= 1) {  // the first round warms up
                cpuMs.push_back(CpuMs() - c0);
                wallMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
        }
    }
    *cpu = Median(cpuMs);
    *wall = Median(wallMs);
}

int Child(const char* editor, const char* name) {
    Subject s = Make(editor);
    if (!s.top) {
        std::fprintf(stderr, "peer: %s is not available\n", editor);
        return 2;
    }
    const bool codeArea = std::strcmp(editor, "code-area") == 0;
    auto* window = dynamic_cast<Tm_main_frm*>(s.top.get());
    // The text the keys go into: for the code area, the codes of the pasted text.
    auto typedInto = [&]() -> qsizetype { return codeArea ? window->Memo2->text().size() : -1; };
    Settle(s);
    double cpu = 0, wall = 0, mib = -1;
    const std::string c = name;
    if (c.rfind("key-", 0) == 0 && c != "key-after-20MB") {
        const int lineLength = c.find("lines") != std::string::npos ? 40 : 0;
        const QString text = CjkText(1000000, lineLength);
        // A paste goes into the text area; the code area then holds its codes.
        Paste(window ? static_cast<QWidget*>(window->Memo1) : s.keys, text);
        Settle(s);
        qsizetype size = text.size();
        if (codeArea) size = typedInto();
        const bool middle = c.find("-mid-") != std::string::npos;
        Keys(s, middle ? size / 2 : -1, size, &cpu, &wall);
    } else if (c == "paste-20MB" || c == "key-after-20MB" || c == "held-after-20MB" || c == "paste-cjk-1M") {
        const QString text = CjkText(c == "paste-cjk-1M" ? 1000000 : 10000000, 0);
        const double c0 = CpuMs();
        QElapsedTimer timer;
        timer.start();
        Paste(window ? static_cast<QWidget*>(window->Memo1) : s.keys, text);
        Settle(s);
        cpu = CpuMs() - c0;
        wall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (c == "key-after-20MB") {
            const qsizetype size = codeArea ? typedInto() : text.size();
            Keys(s, size / 2, size, &cpu, &wall);
        } else if (c == "held-after-20MB") {
            QApplication::processEvents();
            mib = ResidentMiB();
        }
    } else if (c == "idle") {
        QApplication::processEvents();
        mib = ResidentMiB();
    } else {
        std::fprintf(stderr, "peer: no case %s\n", name);
        return 2;
    }
    std::printf("%.3f %.3f %.2f\n", cpu, wall, mib);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        return Child(argv[2], argv[3]);
    }
    int rounds = 3;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    QCoreApplication app(argc, argv);
    if (!HaveScintilla()) std::printf("QScintilla for Qt 6 was not found at build time: its column is skipped\n");
    std::printf("Medians of %d rounds, CPU ms / wall ms (memory in MiB), each case of each editor a process\n", rounds);
    std::printf("%-40s", "case");
    for (const char* e : kEditors) std::printf(" %20s", e);
    std::printf("\n");
    for (const Case& kase : kCases) {
        const bool big = std::strstr(kase.name, "20MB") != nullptr;
        if (quick && big) continue;
        std::vector<double> cpu[5], wall[5], mib[5];
        for (int r = 0; r < rounds; ++r) {
            for (int e = 0; e < 5; ++e) {
                if (e == 4 && !HaveScintilla()) continue;
                // The code area is not pasted into: its paste is the text area's.
                if (e == 1 && (std::strstr(kase.name, "paste") || std::strstr(kase.name, "held") ||
                               std::strcmp(kase.name, "idle") == 0))
                    continue;
                QProcess child;
                child.start(
                    QString::fromLocal8Bit(argv[0]),
                    {QStringLiteral("--child"), QString::fromLatin1(kEditors[e]), QString::fromLatin1(kase.name)});
                if (!child.waitForFinished(600000) || child.exitCode() != 0) {
                    std::fprintf(stderr, "peer: %s %s failed: %s\n", kEditors[e], kase.name,
                                 child.readAllStandardError().constData());
                    continue;
                }
                const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
                cpu[e].push_back(f.value(0).toDouble());
                wall[e].push_back(f.value(1).toDouble());
                mib[e].push_back(f.value(2).toDouble());
            }
        }
        std::printf("%-40s", kase.what);
        for (int e = 0; e < 5; ++e) {
            char cell[64] = "-";
            if (!cpu[e].empty()) {
                if (Median(mib[e]) >= 0)
                    std::snprintf(cell, sizeof cell, "%.1f", Median(mib[e]));
                else
                    std::snprintf(cell, sizeof cell, "%.1f / %.1f", Median(cpu[e]), Median(wall[e]));
            }
            std::printf(" %20s", cell);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
