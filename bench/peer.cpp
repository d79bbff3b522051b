// The window's two areas beside other editors on the same cases: our TextEditor alone, Qt's
// QPlainTextEdit, QScintilla (word wrap on) and KTextEditor's part (Qt 5, in a host program of its
// own that bench/ktexteditor/build makes; MORVANE_KTEXTEDITOR_HOST names another). Every editor gets the text area's own font and
// size, as a first child process reads them off the window (WenQuanYi Micro Hei 11, 368x410).
// Each case of each editor runs in a process of its own, the editors in turn within each round,
// and the medians of the CPU time of the process are printed:
//
//   QT_QPA_PLATFORM=offscreen build/bench/peer [ROUNDS] [--quick] [--cases A,B] [--editors A,B]
//   build/bench/peer --child EDITOR CASE W H FONT   one case, alone: "cpu forced pixels MiB"
//
// A key (typed, then Backspace) is measured two ways in turn, in the same process: with the
// editor's own repaint, where the screen update paints what the editor marked dirty (its update()
// calls, sent as the window's pending update request by processEvents(), as a shown window is
// painted), and with every editor forced to repaint its whole view after each key; beside them the
// pixels the own repaint painted per key (the paint events' regions, in the window both areas').
//
// Cases: a key in the middle of 10k CJK characters in lines of 40; keys in the middle and at the
// end of 1M characters in one paragraph and in lines of 40; pastes until painted: 1M CJK
// characters, 1M units of mixed scripts and 10M units of ASCII as one paragraph, 10M CJK
// characters (20 MB) in one paragraph, the next key after it and the memory held then; 10M
// characters in lines of 40 set as the whole text (as a file is opened) until painted; the memory
// of an empty editor once shown.
#include "m_main.h"
#include "bench/measure.h"
#include "bench/paint_counter.h"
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
#include <string>
#include <vector>

namespace {

using bench::CjkText;
using bench::CpuMs;
using bench::Median;
using bench::ResidentMiB;

const char* const kEditors[] = {"text-area", "code-area", "TextEditor", "QPlainTextEdit", "QScintilla", "KTextEditor"};
constexpr int kEditorCount = 6;
constexpr int kScintilla = 4, kKate = 5;

// The KTextEditor host, where bench/ktexteditor/build puts it beside this build's bench/, or empty.
QString KateHost() {
    QString host = qEnvironmentVariable("MORVANE_KTEXTEDITOR_HOST");
    if (host.isEmpty())
        host = QCoreApplication::applicationDirPath() + QStringLiteral("/../ktexteditor-host/ktexteditor_host");
    return QFile::exists(host) ? host : QString();
}

enum class Kind { Key, Time, Memory };
struct Case {
    const char* name;
    const char* what;
    Kind kind;
};
const Case kCases[] = {
    {"key-mid-lines-10k", "key, middle of 10k in lines of 40", Kind::Key},
    {"key-mid-para", "key, middle of a 1M paragraph", Kind::Key},
    {"key-mid-lines", "key, middle of 1M in lines of 40", Kind::Key},
    {"key-end-para", "key, end of a 1M paragraph", Kind::Key},
    {"key-end-lines", "key, end of 1M in lines of 40", Kind::Key},
    {"paste-cjk-1M", "paste 1M CJK (paragraph), until painted", Kind::Time},
    {"paste-mixed-1M", "paste 1M mixed units (paragraph)", Kind::Time},
    {"paste-ascii-10M", "paste 10M ASCII units (paragraph)", Kind::Time},
    {"paste-20MB", "paste 10M CJK (paragraph), 20 MB", Kind::Time},
    {"key-after-20MB", "next key after it (middle)", Kind::Key},
    {"held-after-20MB", "memory held after it (MiB)", Kind::Memory},
    {"open-10M-lines", "set 10M in lines of 40, until painted", Kind::Time},
    {"idle", "idle memory (MiB)", Kind::Memory},
};

bool HaveScintilla() {
#ifdef MORVANE_HAVE_QSCINTILLA
    return true;
#else
    return false;
#endif
}

// One editor under test, whatever its kind: where the keys go, how the caret is put, what a
// screen update paints and how its whole text is set.
struct Subject {
    std::unique_ptr<QWidget> top;                // the shown widget
    QWidget* keys = nullptr;                     // the widget that takes the keys
    QWidget* pasteInto = nullptr;                // the widget a paste goes into
    std::vector<QWidget*> painted;               // the views a screen update paints
    std::function<void(qsizetype)> caretAt;      // caret to a position of the text typed into
    std::function<void(const QString&)> setAll;  // the whole text, as a file is opened
    Qt::Key key = Qt::Key_A;
};

// The editor's own repaint: the pending update request paints what the editor marked dirty.
void SettleOwn() {
    QApplication::processEvents();
    QApplication::processEvents();  // anything the first round posted on its way
}

// Every view repainted whole after the own repaint.
void SettleForced(const Subject& s) {
    SettleOwn();
    for (QWidget* w : s.painted) w->repaint();
}

void Paste(QWidget* into, const QString& text) {
    QApplication::clipboard()->setText(text);
    into->setFocus();
    QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
}

Subject Make(const char* editor, QSize area, const QFont& font) {
    Subject s;
    if (std::strcmp(editor, "text-area") == 0 || std::strcmp(editor, "code-area") == 0) {
        platform::KeepFreedMemory(256);
        Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
        services.openUrl = [](const QUrl&) { return true; };
        auto* w = new Tm_main_frm(services);
        s.top.reset(w);
        const bool codes = editor[0] == 'c';
        TextEditor* e = codes ? w->Memo2 : w->Memo1;
        s.keys = e;
        s.pasteInto = w->Memo1;
        s.painted = {w->Memo1->viewport(), w->Memo2->viewport()};
        s.caretAt = [e](qsizetype p) { e->setCursorPosition(p); };
        s.setAll = [w](const QString& text) { w->Memo1->setPlainText(text); };
        if (codes) s.key = Qt::Key_1;
    } else if (std::strcmp(editor, "TextEditor") == 0) {
        auto* e = new TextEditor;
        e->setFont(font);
        e->resize(area);
        s.top.reset(e);
        s.keys = s.pasteInto = e;
        s.painted = {e->viewport()};
        s.caretAt = [e](qsizetype p) { e->setCursorPosition(p); };
        s.setAll = [e](const QString& text) { e->setPlainText(text); };
    } else if (std::strcmp(editor, "QPlainTextEdit") == 0) {
        auto* e = new QPlainTextEdit;
        e->setFont(font);
        e->resize(area);
        s.top.reset(e);
        s.keys = s.pasteInto = e;
        s.painted = {e->viewport()};
        s.caretAt = [e](qsizetype p) {
            QTextCursor c = e->textCursor();
            c.setPosition(static_cast<int>(p));
            e->setTextCursor(c);
        };
        s.setAll = [e](const QString& text) { e->setPlainText(text); };
    }
#ifdef MORVANE_HAVE_QSCINTILLA
    else if (std::strcmp(editor, "QScintilla") == 0) {
        auto* e = new QsciScintilla;
        e->setUtf8(true);
        e->setFont(font);
        e->setWrapMode(QsciScintilla::WrapWord);
        e->setMarginWidth(1, 0);
        e->resize(area);
        s.top.reset(e);
        s.keys = s.pasteInto = e;
        s.painted = {e->viewport()};
        s.caretAt = [e](qsizetype p) {
            const long at = e->SendScintilla(QsciScintillaBase::SCI_POSITIONRELATIVE, 0UL, static_cast<long>(p));
            e->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(at));
        };
        s.setAll = [e](const QString& text) { e->setText(text); };
    }
#endif
    if (s.top) {
        s.top->show();
        if (!QTest::qWaitForWindowExposed(s.top.get())) s.top.reset();
    }
    return s;
}

// A key and the own repaint after it, apart for a profiler (callgrind --toggle-collect='*ProfiledKey*').
[[gnu::noinline]] void ProfiledKey(QWidget* keys, Qt::Key k) {
    QTest::keyClick(keys, k);
    SettleOwn();
}

struct KeyFigures {
    double own = -1, forced = -1, pixels = -1;  // medians per key: CPU ms both ways, pixels painted
};

// A key and its Backspace at `position` (or the end when negative), rounds after one to warm
// up, each round once with the editor's own repaint and once forced to repaint whole.
KeyFigures Keys(const Subject& s, qsizetype position, qsizetype size) {
    s.keys->setFocus();
    s.caretAt(position < 0 ? size : position);
    SettleForced(s);
    bench::PaintCounter counter(s.painted);
    std::vector<double> own, forced, pixels;
    // Ten rounds after the first, or three where the first took over two seconds (an editor that
    // lays out a whole long paragraph on every key), so that a case ends within minutes.
    int rounds = 11;
    // MORVANE_PEER_PROFILE=N: N rounds with the own repaint only, for a profiler.
    const int profile = qEnvironmentVariableIntValue("MORVANE_PEER_PROFILE");
    if (profile > 0) rounds = profile + 1;
    const double started = CpuMs();
    for (int round = 0; round < rounds; ++round) {
        if (round == 1 && CpuMs() - started > 2000 && profile == 0) rounds = 4;
        for (const bool whole : {false, true}) {
            if (whole && profile > 0) continue;
            for (const Qt::Key k : {s.key, Qt::Key_Backspace}) {
                counter.take();
                const double c0 = CpuMs();
                if (profile > 0 && round > 0)
                    ProfiledKey(s.keys, k);
                else
                    QTest::keyClick(s.keys, k);
                if (whole)
                    SettleForced(s);
                else if (!(profile > 0 && round > 0))
                    SettleOwn();
                const double spent = CpuMs() - c0;
                if (round == 0) continue;
                (whole ? forced : own).push_back(spent);
                if (!whole) pixels.push_back(double(counter.take()));
            }
        }
    }
    return {Median(own), Median(forced), Median(pixels)};
}

int Child(const char* editor, const char* name, QSize area, const QFont& font) {
    Subject s = Make(editor, area, font);
    if (!s.top) {
        std::fprintf(stderr, "peer: %s is not available\n", editor);
        return 2;
    }
    const bool codeArea = std::strcmp(editor, "code-area") == 0;
    auto* window = dynamic_cast<Tm_main_frm*>(s.top.get());
    // The size of the text the keys go into: for the code area, the codes of the pasted text.
    auto typedInto = [&](qsizetype textSize) { return codeArea ? window->Memo2->text().size() : textSize; };
    SettleForced(s);
    KeyFigures f;
    double mib = -1;
    bench::PaintCounter counter(s.painted);
    const auto timed = [&](const std::function<void()>& work) {
        counter.take();
        const double c0 = CpuMs();
        work();
        SettleOwn();
        f.own = CpuMs() - c0;
        f.pixels = double(counter.take());
    };
    const std::string c = name;
    if (c.rfind("key-", 0) == 0 && c != "key-after-20MB") {
        const int lineLength = c.find("lines") != std::string::npos ? 40 : 0;
        const QString text = CjkText(c.find("10k") != std::string::npos ? 10000 : 1000000, lineLength);
        // A paste goes into the text area; the code area then holds its codes.
        Paste(s.pasteInto, text);
        SettleForced(s);
        // The rest of a long paragraph wrapped first, so that the keys pay for themselves only.
        if (window) bench::PauseUntilDone([&] { return window->Memo1->wrapPending() || window->Memo2->wrapPending(); });
        if (auto* e = dynamic_cast<TextEditor*>(s.top.get())) bench::PauseUntilDone([e] { return e->wrapPending(); });
        const qsizetype size = typedInto(text.size());
        const bool middle = c.find("-mid-") != std::string::npos;
        f = Keys(s, middle ? size / 2 : -1, size);
    } else if (c.rfind("paste-", 0) == 0 || c == "key-after-20MB" || c == "held-after-20MB") {
        QString text;
        if (c == "paste-cjk-1M")
            text = CjkText(1000000, 0);
        else if (c == "paste-mixed-1M")
            text = bench::MixedText(1000000, 0);
        else if (c == "paste-ascii-10M")
            text = bench::AsciiText(10000000);
        else
            text = CjkText(10000000, 0);
        QApplication::clipboard()->setText(text);
        s.pasteInto->setFocus();
        timed([&] { QTest::keyClick(s.pasteInto, Qt::Key_V, Qt::ControlModifier); });
        if (c == "key-after-20MB") {
            const qsizetype size = typedInto(text.size());
            f = Keys(s, size / 2, size);
        } else if (c == "held-after-20MB") {
            SettleOwn();
            mib = ResidentMiB();
        }
    } else if (c == "open-10M-lines") {
        const QString text = CjkText(10000000, 40);
        timed([&] { s.setAll(text); });
    } else if (c == "idle") {
        SettleOwn();
        mib = ResidentMiB();
    } else {
        std::fprintf(stderr, "peer: no case %s\n", name);
        return 2;
    }
    std::printf("%.3f %.3f %.0f %.2f\n", f.own, f.forced, f.pixels, mib);
    return 0;
}

// The text area's size and font, as the window gives them: "W H FONT".
int Probe() {
    Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
    services.openUrl = [](const QUrl&) { return true; };
    Tm_main_frm w(services);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return 2;
    std::printf("%d %d %s\n", w.Memo1->width(), w.Memo1->height(), qPrintable(w.Memo1->font().toString()));
    return 0;
}

bool Listed(const QStringList& only, const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        if (std::strcmp(argv[2], "probe") == 0) return Probe();
        if (argc < 7) return 2;
        QFont font;
        font.fromString(QString::fromUtf8(argv[6]));
        return Child(argv[2], argv[3], QSize(std::atoi(argv[4]), std::atoi(argv[5])), font);
    }
    int rounds = 3;
    bool quick = false;
    QStringList cases, editors;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--cases") == 0 && i + 1 < argc)
            cases = QString::fromLatin1(argv[++i]).split(QLatin1Char(','));
        else if (std::strcmp(argv[i], "--editors") == 0 && i + 1 < argc)
            editors = QString::fromLatin1(argv[++i]).split(QLatin1Char(','));
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    QCoreApplication app(argc, argv);
    const QString self = QString::fromLocal8Bit(argv[0]);

    QProcess probe;
    probe.start(self, {QStringLiteral("--child"), QStringLiteral("probe")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        std::fprintf(stderr, "peer: could not read the text area's font and size: %s\n",
                     probe.readAllStandardError().constData());
        return 1;
    }
    const QStringList shape = QString::fromUtf8(probe.readAllStandardOutput().trimmed()).split(QLatin1Char(' '));
    const QString width = shape.value(0), height = shape.value(1), font = shape.mid(2).join(QLatin1Char(' '));

    if (!HaveScintilla()) std::printf("QScintilla: not built (install libqscintilla2-qt6-dev: scripts/deps)\n");
    const QString kate = KateHost();
    if (kate.isEmpty()) std::printf("KTextEditor: not built (bench/ktexteditor/build)\n");
    std::printf("Every editor %sx%s in %s\n", qPrintable(width), qPrintable(height), qPrintable(font));
    std::printf("Medians of %d rounds, CPU ms of the process (memory in MiB), each case of each editor a process\n",
                rounds);
    std::printf("%-46s", "case");
    for (const char* e : kEditors)
        if (Listed(editors, e)) std::printf(" %14s", e);
    std::printf("\n");
    bool failed = false;
    for (const Case& kase : kCases) {
        if (!Listed(cases, kase.name)) continue;
        const bool big = std::strstr(kase.name, "20MB") || std::strstr(kase.name, "10M");
        if (quick && big) continue;
        std::vector<double> own[kEditorCount], forced[kEditorCount], pixels[kEditorCount], mib[kEditorCount];
        bool broke[kEditorCount] = {};
        for (int r = 0; r < rounds; ++r) {
            for (int e = 0; e < kEditorCount; ++e) {
                if (!Listed(editors, kEditors[e]) || broke[e]) continue;
                if ((e == kScintilla && !HaveScintilla()) || (e == kKate && kate.isEmpty())) continue;
                // The code area is not pasted into nor set: its text is the text area's codes.
                if (e == 1 && kase.kind != Kind::Key) continue;
                QProcess child;
                if (e == kKate)
                    child.start(kate, {QString::fromLatin1(kase.name), width, height, font});
                else
                    child.start(self, {QStringLiteral("--child"), QString::fromLatin1(kEditors[e]),
                                       QString::fromLatin1(kase.name), width, height, font});
                if (!child.waitForFinished(900000) || child.exitStatus() != QProcess::NormalExit ||
                    child.exitCode() != 0) {
                    std::fprintf(stderr, "peer: %s, %s FAILED (exit %d): %s\n", kEditors[e], kase.name,
                                 child.exitCode(), child.readAllStandardError().constData());
                    broke[e] = failed = true;
                    continue;
                }
                const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
                own[e].push_back(f.value(0).toDouble());
                forced[e].push_back(f.value(1).toDouble());
                pixels[e].push_back(f.value(2).toDouble());
                mib[e].push_back(f.value(3).toDouble());
            }
        }
        const auto row = [&](const char* suffix, const std::function<QByteArray(int)>& cell) {
            std::printf("%-46s", (QByteArray(kase.what) + suffix).constData());
            for (int e = 0; e < kEditorCount; ++e) {
                if (!Listed(editors, kEditors[e])) continue;
                QByteArray text = "-";
                if (broke[e])
                    text = "FAILED";
                else if ((e == kScintilla && !HaveScintilla()) || (e == kKate && kate.isEmpty()))
                    text = "not built";
                else if (!own[e].empty() || !mib[e].empty())
                    text = cell(e);
                std::printf(" %14s", text.constData());
            }
            std::printf("\n");
        };
        const auto ms = [](const std::vector<double>& v) { return QByteArray::number(Median(v), 'f', 3); };
        if (kase.kind == Kind::Memory) {
            row("", [&](int e) { return QByteArray::number(Median(mib[e]), 'f', 1); });
        } else if (kase.kind == Kind::Time) {
            row("", [&](int e) { return ms(own[e]); });
            row(", pixels", [&](int e) { return QByteArray::number(Median(pixels[e]), 'f', 0); });
        } else {
            row(", own repaint", [&](int e) { return ms(own[e]); });
            row(", full repaint", [&](int e) { return ms(forced[e]); });
            row(", pixels per key", [&](int e) { return QByteArray::number(Median(pixels[e]), 'f', 0); });
        }
        std::fflush(stdout);
    }
    if (failed) std::fprintf(stderr, "peer: some editors FAILED: see above\n");
    return failed ? 1 : 0;
}
