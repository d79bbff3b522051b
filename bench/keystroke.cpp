// Keystroke latency of the window: from one key typed into an area until the
// other area holds the new conversion and both areas have laid out and
// painted, in CPU time of the process. A key is measured two ways in turn:
// with the window's own repaint (the pending update request paints what the
// areas marked dirty, as a shown window is painted) and with both areas
// forced to repaint whole after it; beside them the pixels the own repaint
// painted per key. Also the cost of large pastes (with the process's peak
// memory), of the idle wrap they leave, of one-off operations at 10M
// characters, and of blinking and scrolling in a very long code list. Runs
// offscreen:
//
//   QT_QPA_PLATFORM=offscreen build/bench/keystroke            everything
//   build/bench/keystroke --quick                              up to 100k only
//   build/bench/keystroke --paste N --into text|codes [--text lines|mixed|ascii]  one paste, alone
//   build/bench/keystroke --run                                a key inside a 300k-unit run, alone
//   build/bench/keystroke --scale [--a11y]                     keys at 10k beside keys at 10M characters
//   build/bench/keystroke --words                              Ctrl+Right and Ctrl+Left at 100k beside 10M
//   build/bench/keystroke --a11y                               keys with accessibility off and on, paired
//   build/bench/keystroke --a11y --paste N --into text|codes   one paste with accessibility on
//   build/bench/keystroke --formats                            keys at 1M characters, hash beside html and uplus
//   build/bench/keystroke --stalls [ROUNDS]                    select all, copy, paste and the key after, at 10M
//   build/bench/keystroke --keep-ascii                         keys at 10M in text that keeps its ASCII
//
// With accessibility on, a stand-in for a screen reader asks what one asks on each caret and text
// event (the caret, the count, the character, word and line at the caret, the caret's box).
//
// A paste runs in a process of its own so that its peak memory is its own.
#include "m_main.h"
#include "bench/measure.h"
#include "bench/paint_counter.h"
#include "platform/accessibility.h"
#include "platform/memory.h"
#include "editor/text_editor.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::CjkText;
using bench::CpuMs;
using bench::Median;
using bench::PeakMiB;
using Area = QAbstractScrollArea;

// The application, timing each event it delivers while `tracking`: the CPU of the longest one, the
// longest stretch the window could not answer the user (an idle slice, a paint).
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!tracking || depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const double cpu = CpuMs();
        const bool done = QApplication::notify(receiver, event);
        longest = std::max(longest, CpuMs() - cpu);
        --depth_;
        return done;
    }
    static inline bool tracking = false;
    static inline double longest = 0;

private:
    int depth_ = 0;
};

// The window's own repaint: the pending update request paints what the areas marked dirty.
void SettleOwn() {
    QApplication::processEvents();
    QApplication::processEvents();  // anything the first round posted on its way
}

// The own repaint, then both areas repainted whole.
void Settle(Tm_main_frm& w) {
    SettleOwn();
    w.Memo1->viewport()->repaint();
    w.Memo2->viewport()->repaint();
}

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

bool WrapPending(const Tm_main_frm& w) {
    return w.Memo1->wrapPending() || w.Memo2->wrapPending() || w.rewritePending();
}

// What a screen reader asks of the focused text on each caret and text event.
void ScreenReader(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated: break;
    default: return;
    }
    QAccessibleInterface* iface = event->accessibleInterface();
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!text) return;
    const int caret = text->cursorPosition();
    int start = 0, end = 0;
    qsizetype units = text->characterCount();
    for (auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary})
        units += text->textAtOffset(caret, boundary, &start, &end).size();
    units += text->characterRect(caret).width();
    static volatile qsizetype sink = 0;
    sink = sink + units;
}

// Accessibility on, with the stand-in screen reader listening, or off.
void SetAccessibility(bool on) {
    platform::SetAccessibilityActive(on);
    QAccessible::installUpdateHandler(on ? &ScreenReader : nullptr);
}

struct Window {
    // A shown window; `text`, when given, pasted into the text area and settled.
    explicit Window(const QString& text = {}) {
        Tm_main_frm::Services services = Tm_main_frm::DefaultServices();
        services.openUrl = [](const QUrl&) { return true; };
        w = std::make_unique<Tm_main_frm>(services);
        w->show();
        ok = QTest::qWaitForWindowExposed(w.get());
        w->activateWindow();
        if (ok && !text.isEmpty()) {
            Paste(w->Memo1, text);
            Settle(*w);
            FinishWrap();
        }
    }
    // Lets the idle wrap of both areas run to its end, so that the keys measured next pay for
    // themselves only.
    void FinishWrap() {
        bench::PauseUntilDone([this] { return WrapPending(*w); });
    }
    // Pastes `text` into `area` through the clipboard and Ctrl+V, as a user does.
    void Paste(Area* area, const QString& text) {
        QApplication::clipboard()->setText(text);
        area->setFocus();
        QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
        // As after a paste from another program, whose text the clipboard no longer holds here: the
        // area's text then shares no buffer with it, which the area's first key would copy whole.
        QApplication::clipboard()->clear();
    }
    std::unique_ptr<Tm_main_frm> w;
    bool ok = false;
};

struct KeyCost {
    double own, full, pixels;  // medians per press: CPU ms with the own and the full repaint, pixels painted
};

// Presses `keys` in turn, `rounds` times, from the end of `area`, each run of them once with the
// window's own repaint and once with both areas repainted whole.
KeyCost KeysAtEnd(Tm_main_frm& w, Area* area, std::initializer_list<Qt::Key> keys, int rounds) {
    area->setFocus();
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    Settle(w);
    bench::PaintCounter counter({w.Memo1->viewport(), w.Memo2->viewport()});
    std::vector<double> own, full, pixels;
    for (int i = 0; i < rounds; ++i) {
        for (const bool whole : {false, true}) {
            for (Qt::Key k : keys) {
                counter.take();
                const double cpu = CpuMs();
                QTest::keyClick(area, k);
                if (whole)
                    Settle(w);
                else
                    SettleOwn();
                (whole ? full : own).push_back(CpuMs() - cpu);
                if (!whole) pixels.push_back(double(counter.take()));
            }
        }
    }
    return {Median(own), Median(full), Median(pixels)};
}

// Types `key` then Backspace at the end of `area`, `rounds` times.
KeyCost TypeAtEnd(Tm_main_frm& w, Area* area, Qt::Key key, int rounds) {
    return KeysAtEnd(w, area, {key, Qt::Key_Backspace}, rounds);
}

int Typing(bool quick) {
    const int rounds = 8;
    std::printf(
        "Keystrokes, key then Backspace at the end (median CPU ms of %d each way; pixels the own repaint "
        "painted per key)\n",
        2 * rounds);
    std::printf("%-10s %-12s %10s %10s %10s %10s %10s %10s\n", "chars", "shape", "text own", "text full", "text px",
                "codes own", "codes full", "codes px");
    std::vector<qsizetype> sizes = {1000, 10000, 100000};
    if (!quick) sizes.push_back(1000000);
    double first[2][2] = {}, last[2][2] = {};
    for (int lineLength : {40, 0}) {
        for (qsizetype n : sizes) {
            Window win(CjkText(n, lineLength));
            if (!win.ok) return 1;
            Tm_main_frm& w = *win.w;
            const KeyCost t = TypeAtEnd(w, w.Memo1, Qt::Key_A, rounds);
            const KeyCost c = TypeAtEnd(w, w.Memo2, Qt::Key_1, rounds);
            std::printf("%-10lld %-12s %10.3f %10.3f %10.0f %10.3f %10.3f %10.0f\n", static_cast<long long>(n),
                        lineLength ? "lines of 40" : "paragraph", t.own, t.full, t.pixels, c.own, c.full, c.pixels);
            std::fflush(stdout);
            const double text = t.own, codes = c.own;
            const int s = lineLength ? 1 : 0;
            if (n == sizes[1]) first[s][0] = text, first[s][1] = codes;
            if (n == sizes.back()) last[s][0] = text, last[s][1] = codes;
        }
    }
    std::printf("Growth from %lld to %lld characters (own repaint):\n", static_cast<long long>(sizes[1]),
                static_cast<long long>(sizes.back()));
    for (int s : {1, 0})
        std::printf("  %-12s text area %.1fx, code area %.1fx\n", s ? "lines of 40" : "paragraph",
                    last[s][0] / first[s][0], last[s][1] / first[s][1]);
    return 0;
}

// A key and the own repaint in the small (0) or the large (1) window of --scale, apart for a profiler
// (callgrind --toggle-collect='*ScaleKey*'; MORVANE_SCALE_ONLY picks the case).
template <int Large>
[[gnu::noinline]] void ScaleKey(QWidget* area, Qt::Key key) {
    QTest::keyClick(area, key);
    SettleOwn();
}
// The first key at a place, the same way apart (perf report --parent='FirstKey').
[[gnu::noinline]] void FirstKey(QWidget* area, Qt::Key key) {
    QTest::keyClick(area, key);
    SettleOwn();
}

// Whether a key costs anything in proportion to the whole text: the same keys
// in a window of 10k and one of 10M characters (lines of 40), in paired
// rounds (a key in one, then the same key in the other), so that load from
// elsewhere weighs on both alike. CPU time of the process, key until painted,
// with the window's own repaint and, in the same rounds, with both areas
// repainted whole. The first key at each place (own repaint) is also shown
// alone: it may pay once for what the medians do not show (room for the
// edits, lines far away).
int Scale() {
    constexpr qsizetype kSmall = 10000, kLarge = 10000000;
    // MORVANE_SCALE_LINES=0: one paragraph, as long as the text.
    const int lines =
        qEnvironmentVariableIsSet("MORVANE_SCALE_LINES") ? qEnvironmentVariableIntValue("MORVANE_SCALE_LINES") : 40;
    Window small(CjkText(kSmall, lines)), large(CjkText(kLarge, lines));
    if (!small.ok || !large.ok) return 1;
    std::printf("\nKeys at %lld and at %lld characters in %s (CPU ms, medians of 24 paired keys each way)\n",
                static_cast<long long>(kSmall), static_cast<long long>(kLarge),
                lines > 0 ? qPrintable(QStringLiteral("lines of %1").arg(lines)) : "one paragraph");
    std::printf("%-22s %9s %9s %8s %13s | %9s %9s %8s | %12s\n", "key, own repaint:", "10k", "10M", "ratio",
                "paired ratio", "full 10k", "full 10M", "paired", "first at 10M");
    const QByteArray only = qgetenv("MORVANE_SCALE_ONLY");  // "text-start", "codes-middle" etc., for a profiler
    for (bool codes : {false, true}) {
        for (int where : {0, 1, 2}) {  // start, middle, end
            static const char* const kWhere[] = {"start", "middle", "end"};
            const QByteArray name = QByteArray(codes ? "codes-" : "text-") + kWhere[where];
            if (!only.isEmpty() && only != name) continue;
            std::vector<double> at[2][2], ratios[2];  // [full repaint][10M]
            double first = -1;
            for (int round = 0; round < 12; ++round) {
                for (Qt::Key key : {codes ? Qt::Key_1 : Qt::Key_A, Qt::Key_Backspace}) {
                    for (const bool whole : {false, true}) {
                        double spent[2];
                        for (int i : {0, 1}) {
                            Tm_main_frm& w = *(i ? large : small).w;
                            TextEditor* area = codes ? w.Memo2 : w.Memo1;
                            w.activateWindow();
                            area->setFocus();
                            if (round == 0 && key != Qt::Key_Backspace && !whole)
                                area->setCursorPosition(area->text().size() * where / 2);
                            Settle(w);
                            const double start = CpuMs();
                            if (whole) {
                                QTest::keyClick(area, key);
                                Settle(w);
                            } else if (round == 0) {  // the first key at a place, apart from the rest
                                FirstKey(area, key);
                            } else {
                                (i ? ScaleKey<1> : ScaleKey<0>)(area, key);
                            }
                            spent[i] = CpuMs() - start;
                            at[whole][i].push_back(spent[i]);
                            if (i == 1 && first < 0) first = spent[i];
                        }
                        ratios[whole].push_back(spent[1] / std::max(spent[0], 1e-3));
                    }
                }
            }
            const double a = Median(at[0][0]), b = Median(at[0][1]);
            std::printf("%-22s %9.3f %9.3f %7.2fx %12.2fx | %9.3f %9.3f %7.2fx | %12.1f\n",
                        (QByteArray(codes ? "code area, " : "text area, ") + kWhere[where]).constData(), a, b, b / a,
                        Median(ratios[0]), Median(at[1][0]), Median(at[1][1]), Median(ratios[1]), first);
            std::fflush(stdout);
        }
    }
    return 0;
}

// Whether a named format costs a key more than the default one: three windows of 1M characters in
// lines of 40, the default, html and uplus chosen before the text came, keys in paired rounds (a
// key in each window in turn). CPU ms until settled and each area has painted what it marked.
int Formats() {
    constexpr qsizetype kChars = 1000000;
    const char* const names[] = {"hash", "html", "uplus"};
    std::vector<std::unique_ptr<Window>> windows;
    for (const char* name : names) {
        auto win = std::make_unique<Window>();
        if (!win->ok) return 1;
        QComboBox* box = win->w->ComboBox1;
        const int index = box->findData(QString::fromLatin1(name));
        box->setCurrentIndex(index);
        emit box->activated(index);
        win->Paste(win->w->Memo1, CjkText(kChars, 40));
        Settle(*win->w);
        win->FinishWrap();
        windows.push_back(std::move(win));
    }
    std::printf("\nKeys at %lld characters in lines of 40 by format (CPU ms, own repaint, medians of 24 paired keys)\n",
                static_cast<long long>(kChars));
    std::printf("%-22s %10s %10s %10s %10s %10s\n", "key", "hash", "html", "uplus", "html/hash", "uplus/hash");
    for (bool codes : {false, true}) {
        for (int where : {0, 1, 2}) {
            static const char* const kWhere[] = {"start", "middle", "end"};
            std::vector<double> at[3], ratio[2];
            for (int round = 0; round < 12; ++round) {
                for (Qt::Key key : {codes ? Qt::Key_1 : Qt::Key_A, Qt::Key_Backspace}) {
                    double spent[3];
                    for (int i = 0; i < 3; ++i) {
                        Tm_main_frm& w = *windows[i]->w;
                        TextEditor* area = codes ? w.Memo2 : w.Memo1;
                        w.activateWindow();
                        area->setFocus();
                        if (round == 0 && key != Qt::Key_Backspace) {
                            // In the codes, after a code's first digit, so that the key changes a code
                            // in every format rather than making one that does not read.
                            const QString all = area->text();
                            qsizetype p = std::min(all.size(), all.size() * where / 2);
                            if (codes)
                                while (p < all.size() && !(p > 0 && all[p].isDigit() && all[p - 1].isDigit())) ++p;
                            area->setCursorPosition(p);
                        }
                        Settle(w);
                        const double start = CpuMs();
                        QTest::keyClick(area, key);
                        SettleOwn();
                        at[i].push_back(spent[i] = CpuMs() - start);
                    }
                    for (int i : {0, 1}) ratio[i].push_back(spent[i + 1] / std::max(spent[0], 1e-3));
                }
            }
            std::printf("%-22s %10.2f %10.2f %10.2f %9.2fx %9.2fx\n",
                        (QByteArray(codes ? "code area, " : "text area, ") + kWhere[where]).constData(), Median(at[0]),
                        Median(at[1]), Median(at[2]), Median(ratio[0]), Median(ratio[1]));
            std::fflush(stdout);
        }
    }
    return 0;
}

// Ctrl+Right then Ctrl+Left in the middle of each area, at 100k and at 10M characters in lines of
// 40, paired key by key: a word move reads around the caret, not the whole text.
int WordMoves() {
    constexpr qsizetype kSmall = 100000, kLarge = 10000000;
    Window small(CjkText(kSmall, 40)), large(CjkText(kLarge, 40));
    if (!small.ok || !large.ok) return 1;
    std::printf("\nWord moves at %lld and at %lld characters in lines of 40 (CPU ms, medians of 24 paired keys)\n",
                static_cast<long long>(kSmall), static_cast<long long>(kLarge));
    std::printf("%-22s %10s %10s %8s %14s\n", "key", "100k", "10M", "ratio", "paired ratio");
    for (bool codes : {false, true}) {
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left}) {
            std::vector<double> at[2], ratios;
            for (int round = 0; round < 24; ++round) {
                double spent[2];
                for (int i : {0, 1}) {
                    Tm_main_frm& w = *(i ? large : small).w;
                    TextEditor* area = codes ? w.Memo2 : w.Memo1;
                    w.activateWindow();
                    area->setFocus();
                    if (round == 0) area->setCursorPosition(area->text().size() / 2);
                    Settle(w);
                    // Each key measured after the other one of its pair, so the caret stays put.
                    QTest::keyClick(area, key == Qt::Key_Right ? Qt::Key_Left : Qt::Key_Right, Qt::ControlModifier);
                    Settle(w);
                    const double start = CpuMs();
                    QTest::keyClick(area, key, Qt::ControlModifier);
                    Settle(w);
                    spent[i] = CpuMs() - start;
                    at[i].push_back(spent[i]);
                }
                ratios.push_back(spent[1] / std::max(spent[0], 1e-3));
            }
            const double a = Median(at[0]), b = Median(at[1]);
            std::printf("%-22s %10.3f %10.3f %7.2fx %13.2fx\n",
                        (QByteArray(codes ? "code area, " : "text area, ") +
                         (key == Qt::Key_Right ? "Ctrl+Right" : "Ctrl+Left"))
                            .constData(),
                        a, b, b / a, Median(ratios));
            std::fflush(stdout);
        }
    }
    return 0;
}

// One paste of `n` characters (or their codes) into an empty window, timed
// until both areas are painted (own repaint); then 20 keystrokes; then the
// memory held and the peak; then keys at the start and in the middle while the
// rest of the lines wait for the idle wrap, keys after pauses that let it run,
// and the CPU that wrap takes to its end. A pause runs the event loop without
// spinning (bench::Pause), so its CPU time is the idle slices' own work; an
// empty pause's, measured at the end, is what the loop costs by itself.
int PasteAlone(qsizetype n, bool intoText, bool a11y, const char* shape) {
    // The text: CJK in lines of 40 ("lines"), or one paragraph of mixed scripts ("mixed") or of ASCII ("ascii").
    QString content = std::strcmp(shape, "mixed") == 0   ? bench::MixedText(n, 0)
                      : std::strcmp(shape, "ascii") == 0 ? bench::AsciiText(n)
                                                         : CjkText(n, 40);
    if (!intoText) {
        // The codes of that text, made the way the window makes them.
        Window maker(content);
        if (!maker.ok) return 1;
        content = maker.w->Memo2->text();
    }
    const double before = PeakMiB();
    if (a11y) SetAccessibility(true);
    Window win;
    if (!win.ok) return 1;
    Tm_main_frm& w = *win.w;
    Area* area = intoText ? static_cast<Area*>(w.Memo1) : w.Memo2;
    QApplication::clipboard()->setText(content);
    content.clear();
    area->setFocus();
    Settle(w);
    QElapsedTimer timer;
    timer.start();
    const double pasteCpu = CpuMs();
    QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
    SettleOwn();
    const double paste = Ms(timer), pasteCpuMs = CpuMs() - pasteCpu;
    if (a11y) std::printf("paste with accessibility on: %.1f ms, %.1f ms CPU\n", paste, pasteCpuMs);
    QApplication::clipboard()->clear();
    std::vector<double> keys;
    for (int i = 0; i < 10; ++i) {
        for (Qt::Key k : {intoText ? Qt::Key_A : Qt::Key_1, Qt::Key_Backspace}) {
            const double cpu = CpuMs();
            QTest::keyClick(area, k);
            SettleOwn();
            keys.push_back(CpuMs() - cpu);
        }
    }
    const double held = bench::ResidentMiB(), peak = PeakMiB();
    // Keys elsewhere while lines still wait for the idle wrap: at the start and in the middle.
    std::vector<double> start, middle;
    auto* editor = static_cast<TextEditor*>(area);
    for (auto [at, into] : {std::pair{qsizetype(0), &start}, std::pair{editor->text().size() / 2, &middle}}) {
        editor->setCursorPosition(at);
        Settle(w);
        for (int i = 0; i < 5; ++i) {
            for (Qt::Key k : {intoText ? Qt::Key_A : Qt::Key_1, Qt::Key_Backspace}) {
                const double cpu = CpuMs();
                QTest::keyClick(area, k);
                SettleOwn();
                into->push_back(CpuMs() - cpu);
            }
        }
    }
    // Keys after pauses while the rest wraps: each pause lets idle slices run, which take the
    // texts' gaps to where they wrap, and the key brings them back (a key in a code list also
    // leaves all of the list after it to wrap again).
    std::vector<double> afterPause;
    double pausedCpu = 0;
    int pauses = 0;
    for (; pauses < 5 && WrapPending(w); ++pauses) {
        const double pause = CpuMs();
        bench::Pause(60);
        pausedCpu += CpuMs() - pause;
        const double cpu = CpuMs();
        QTest::keyClick(area, pauses % 2 ? Qt::Key_Backspace : intoText ? Qt::Key_A : Qt::Key_1);
        SettleOwn();
        afterPause.push_back(CpuMs() - cpu);
    }
    // Then the idle wrap to its end: the CPU it takes, with nothing else to do, and its longest event.
    const double idleCpu = CpuMs();
    Application::longest = 0;
    Application::tracking = true;
    const bool finished = bench::PauseUntilDone([&] { return WrapPending(w); }, 60000);
    Application::tracking = false;
    const double idleCpuMs = CpuMs() - idleCpu;
    // What as many pauses cost with nothing left to wrap: the loop's own wakes and the caret's blink.
    const double emptyCpu = CpuMs();
    for (int i = 0; i < std::max(pauses, 1); ++i) bench::Pause(60);
    const double emptyCpuMs = CpuMs() - emptyCpu;
    std::printf("%-10lld %-12s %12.1f %12.1f %14.3f %12.0f %12.0f %12.0f\n", static_cast<long long>(n),
                intoText ? "text area" : "code area", paste, pasteCpuMs, Median(keys), held, peak, before);
    std::printf(
        "%-10s   while the rest wraps: key CPU ms at the start %.2f, middle %.2f, after a pause %.2f "
        "(most %.2f; %d pauses of 60 ms ran %.1f ms of idle work, %d empty ones %.1f ms); idle wrap to the "
        "end %.1f ms CPU, its longest event %.1f ms%s\n",
        "", Median(start), Median(middle), afterPause.empty() ? 0.0 : Median(afterPause),
        afterPause.empty() ? 0.0 : *std::max_element(afterPause.begin(), afterPause.end()), pauses, pausedCpu,
        std::max(pauses, 1), emptyCpuMs, idleCpuMs, Application::longest, finished ? "" : " (not finished in 60 s)");
    return 0;
}

struct PairedMs {
    double off, on, ratio;  // medians: CPU ms per key with accessibility off and on, each round's on/off
};

// Presses `keys` in `area`, `rounds` times alternately with accessibility off and on.
PairedMs Paired(Tm_main_frm& w, Area* area, std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys,
                int rounds) {
    std::vector<double> off, on, ratio;
    for (int i = 0; i < rounds; ++i) {
        double pair[2] = {};
        for (bool a11y : {false, true}) {
            SetAccessibility(a11y);
            for (auto [key, modifiers] : keys) {
                const double before = CpuMs();
                QTest::keyClick(area, key, modifiers);
                Settle(w);
                const double ms = CpuMs() - before;
                (a11y ? on : off).push_back(ms);
                pair[a11y] += ms;
            }
        }
        ratio.push_back(pair[1] / std::max(pair[0], 1e-3));
    }
    SetAccessibility(false);
    return {Median(off), Median(on), Median(ratio)};
}

// At the end of each area, with accessibility off and on in turn: a key then Backspace, the caret
// Left then Right, a selection Shift+Left then Shift+Right. CPU medians and the pairs' ratio.
int AccessibilityPaired(bool quick) {
    const int rounds = 10;
    std::printf("Accessibility off and on, paired (median CPU ms per key of %d each; median ratio on/off)\n",
                2 * rounds);
    std::printf("%-10s %-12s %-7s %-10s %8s %8s %7s\n", "chars", "shape", "area", "keys", "off", "on", "ratio");
    std::vector<qsizetype> sizes = {100000};
    if (!quick) sizes.push_back(1000000);
    for (int lineLength : {40, 0}) {
        for (qsizetype n : sizes) {
            Window win(CjkText(n, lineLength));
            if (!win.ok) return 1;
            Tm_main_frm& w = *win.w;
            for (Area* area : {static_cast<Area*>(w.Memo1), static_cast<Area*>(w.Memo2)}) {
                area->setFocus();
                QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
                Settle(w);
                const Qt::Key typed = area == w.Memo1 ? Qt::Key_A : Qt::Key_1;
                const std::pair<const char*, PairedMs> rows[] = {
                    {"type", Paired(w, area, {{typed, Qt::NoModifier}, {Qt::Key_Backspace, Qt::NoModifier}}, rounds)},
                    {"caret",
                     Paired(w, area, {{Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}}, rounds)},
                    {"select",
                     Paired(w, area, {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}}, rounds)}};
                for (const auto& [what, ms] : rows)
                    std::printf("%-10lld %-12s %-7s %-10s %8.2f %8.2f %6.2fx\n", static_cast<long long>(n),
                                lineLength ? "lines of 40" : "paragraph", area == w.Memo1 ? "text" : "codes", what,
                                ms.off, ms.on, ms.ratio);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

int Pastes(const char* self, bool quick) {
    std::printf("\nPastes of CJK text in lines of 40 (or its codes), each in a process of its own\n");
    std::printf("%-10s %-12s %12s %12s %14s %12s %12s %12s\n", "chars", "pasted into", "paste clock", "paste CPU",
                "next key CPU", "held MiB", "peak MiB", "before MiB");
    std::fflush(stdout);
    std::vector<std::pair<qsizetype, const char*>> runs = {{1000000, "text"}, {1000000, "codes"}};
    if (!quick) runs.push_back({10000000, "text"});  // 20 MB of UTF-16
    for (auto [n, into] : runs) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--paste"), QString::number(n),
                                                   QStringLiteral("--into"), QString::fromLatin1(into)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) return 1;
    }
    return 0;
}

// A key in the middle of a run of `units` letters and digits with no break
// opportunity (a pasted base64 blob, a URL, a minified file): the lines after
// the key all move, so the rest of the run is wrapped again.
int UnbreakableRun(qsizetype units) {
    std::mt19937 rng(99);
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString run;
    run.reserve(units);
    for (qsizetype i = 0; i < units; ++i) run += QLatin1Char(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
    Window win(run);
    if (!win.ok) return 1;
    Tm_main_frm& w = *win.w;
    w.Memo1->setFocus();
    w.Memo1->setCursorPosition(units / 2);
    Settle(w);
    std::vector<double> ms[2];
    for (int i = 0; i < 8; ++i) {
        for (const bool whole : {false, true}) {
            for (Qt::Key k : {Qt::Key_Q, Qt::Key_Backspace}) {
                const double cpu = CpuMs();
                QTest::keyClick(w.Memo1, k);
                if (whole)
                    Settle(w);
                else
                    SettleOwn();
                ms[whole].push_back(CpuMs() - cpu);
            }
        }
    }
    std::printf(
        "\nKey in the middle of a run of %lld units with no break opportunity: %.2f ms CPU, %.2f with the "
        "full repaint (medians of 16)\n",
        static_cast<long long>(units), Median(ms[0]), Median(ms[1]));
    return 0;
}

// Caret moves by one character, each lighting up what belongs to it in the
// other area, in a text of `characters` in lines of 40.
int CaretMoves(qsizetype characters) {
    Window win(CjkText(characters, 40));
    if (!win.ok) return 1;
    Tm_main_frm& w = *win.w;
    std::printf(
        "\nCaret moves in %lld characters in lines of 40 (median CPU ms of 40 Left each way; pixels of the "
        "own repaint)\n",
        static_cast<long long>(characters));
    std::printf("  %-10s %10s %10s %10s\n", "", "own", "full", "pixels");
    for (Area* area : {static_cast<Area*>(w.Memo1), static_cast<Area*>(w.Memo2)}) {
        const KeyCost c = KeysAtEnd(w, area, {Qt::Key_Left}, 40);
        std::printf("  %-10s %10.3f %10.3f %10.0f\n", area == w.Memo1 ? "text area" : "code area", c.own, c.full,
                    c.pixels);
    }
    return 0;
}

// Caret blinks and page scrolls in a code list of about `units` units.
int LongList(qsizetype characters) {
    Window win(CjkText(characters, 0));
    if (!win.ok) return 1;
    Tm_main_frm& w = *win.w;
    Area* codes = w.Memo2;
    codes->setFocus();
    QTest::keyClick(codes, Qt::Key_Home, Qt::ControlModifier);
    Settle(w);
    std::vector<double> blink, page;
    for (int i = 0; i < 20; ++i) {
        // A blink repaints the caret's line: at most the whole visible page.
        double cpu = CpuMs();
        codes->viewport()->repaint();
        blink.push_back(CpuMs() - cpu);
        cpu = CpuMs();
        QTest::keyClick(codes, Qt::Key_PageDown);
        codes->viewport()->repaint();
        page.push_back(CpuMs() - cpu);
    }
    std::printf("\nCode list of %lld units (from %lld characters): repaint %.2f ms, page down %.2f ms (CPU medians)\n",
                static_cast<long long>(w.Memo2->text().size()), static_cast<long long>(characters), Median(blink),
                Median(page));
    return 0;
}

// One-off operations at 10M characters in lines of 40 (MORVANE_SCALE_LINES as for --scale), each
// in CPU ms until painted with the window's own repaint, then the CPU of the idle work it left (a
// pause of 200 ms, not spinning) and the longest event of that idle work: select all in the text
// area and in the code area; a key in the middle of the text once the caret is there (for
// comparison); Ctrl+C of all the text and the first key after it, at that same place; Ctrl+V of
// that copy over all of it (a paste from the program's own clipboard) and the first key after it, at
// the caret the paste left; in each area the caret jumps Ctrl+End, Ctrl+Home, PageDown, a far jump
// of the scroll bar (to three quarters) and the first key there; in each area a key in the middle,
// then its undo and its redo; then the settings band: the other radix, a character added to the
// separator, the html format, each while the codes are written from the text (after a key and its
// Backspace in the text, and the idle work left before it done); then the first key in the text
// after an edit of the codes (the code area's redo before it), and the other radix after a key and
// its Backspace in the middle of the codes. Prints the triples in the order of kStallNames.
const char* const kStallNames[] = {"select all, text area",
                                   "select all, code area",
                                   "key in the middle (warm)",
                                   "Ctrl+C of all the text",
                                   "first key after it",
                                   "Ctrl+V of that copy over all",
                                   "first key after it",
                                   "text: Ctrl+End",
                                   "text: Ctrl+Home",
                                   "text: PageDown",
                                   "text: scroll bar far",
                                   "text: first key there",
                                   "codes: Ctrl+End",
                                   "codes: Ctrl+Home",
                                   "codes: PageDown",
                                   "codes: scroll bar far",
                                   "codes: first key there",
                                   "text: key in the middle",
                                   "text: its undo",
                                   "text: its redo",
                                   "codes: key in the middle",
                                   "codes: its undo",
                                   "codes: its redo",
                                   "radix to hexadecimal",
                                   "separator + 1 character",
                                   "format html",
                                   "text: first key after codes",
                                   "codes: key and back, radix"};
constexpr int kStalls = int(sizeof kStallNames / sizeof *kStallNames);

int StallsChild() {
    const int lines =
        qEnvironmentVariableIsSet("MORVANE_SCALE_LINES") ? qEnvironmentVariableIntValue("MORVANE_SCALE_LINES") : 40;
    Window win(CjkText(10000000, lines));
    if (!win.ok) return 1;
    Tm_main_frm& w = *win.w;
    std::vector<std::array<double, 3>> out;  // until painted, idle after, its longest event
    // `act` from a settled window, until painted; then the idle work it left.
    const auto measure = [&](QWidget* focus, const std::function<void()>& act) {
        focus->setFocus();
        Settle(w);
        Application::longest = 0;
        Application::tracking = true;
        const double cpu = CpuMs();
        act();
        SettleOwn();
        const double spent = CpuMs() - cpu, after = CpuMs();
        bench::Pause(200);
        Application::tracking = false;
        return std::array<double, 3>{spent, CpuMs() - after, Application::longest};
    };
    const auto cost = [&](TextEditor* area, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return measure(area, [&] { QTest::keyClick(area, key, modifiers); });
    };
    // The caret to the middle of `area` and the idle work that leaves done.
    const auto toMiddle = [&](TextEditor* area) {
        area->setFocus();
        area->setCursorPosition(area->units().size() / 2);
        Settle(w);
        bench::Pause(100);
        win.FinishWrap();
    };
    out.push_back(cost(w.Memo1, Qt::Key_A, Qt::ControlModifier));
    toMiddle(w.Memo1);
    out.push_back(cost(w.Memo2, Qt::Key_A, Qt::ControlModifier));
    toMiddle(w.Memo2);
    toMiddle(w.Memo1);
    cost(w.Memo1, Qt::Key_A);  // the first key here pays for the place
    cost(w.Memo1, Qt::Key_Backspace);
    out.push_back(cost(w.Memo1, Qt::Key_A));
    cost(w.Memo1, Qt::Key_Backspace);
    const qsizetype at = w.Memo1->cursorPosition();
    cost(w.Memo1, Qt::Key_A, Qt::ControlModifier);
    out.push_back(cost(w.Memo1, Qt::Key_C, Qt::ControlModifier));
    w.Memo1->setCursorPosition(at);
    Settle(w);
    bench::Pause(100);
    out.push_back(cost(w.Memo1, Qt::Key_A));
    cost(w.Memo1, Qt::Key_Backspace);
    cost(w.Memo1, Qt::Key_A, Qt::ControlModifier);
    out.push_back(cost(w.Memo1, Qt::Key_V, Qt::ControlModifier));
    win.FinishWrap();
    out.push_back(cost(w.Memo1, Qt::Key_A));
    cost(w.Memo1, Qt::Key_Backspace);
    for (TextEditor* area : {w.Memo1, w.Memo2}) {
        const Qt::Key typed = area == w.Memo1 ? Qt::Key_A : Qt::Key_1;
        toMiddle(area);
        out.push_back(cost(area, Qt::Key_End, Qt::ControlModifier));
        out.push_back(cost(area, Qt::Key_Home, Qt::ControlModifier));
        out.push_back(cost(area, Qt::Key_PageDown));
        QScrollBar* bar = area->verticalScrollBar();
        out.push_back(measure(area, [&] { bar->setValue(bar->maximum() * 3 / 4); }));
        // A click there, then the first key.
        area->setCursorPosition(area->positionAt(QPointF(20, 20)));
        out.push_back(cost(area, typed));
        cost(area, Qt::Key_Backspace);
    }
    for (TextEditor* area : {w.Memo1, w.Memo2}) {
        toMiddle(area);
        cost(area, area == w.Memo1 ? Qt::Key_A : Qt::Key_1);  // pays for the place
        out.push_back(cost(area, area == w.Memo1 ? Qt::Key_B : Qt::Key_2));
        out.push_back(cost(area, Qt::Key_Z, Qt::ControlModifier));
        out.push_back(cost(area, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    }
    // The first key in the text after that edit of the codes (the redo), then its Backspace: the
    // codes the text's conversion again.
    toMiddle(w.Memo1);
    const std::array<double, 3> afterCodes = cost(w.Memo1, Qt::Key_A);
    cost(w.Memo1, Qt::Key_Backspace);
    win.FinishWrap();
    out.push_back(measure(w.Memo1, [&] { QTest::mouseClick(w.RadioButton2, Qt::LeftButton); }));
    win.FinishWrap();
    out.push_back(measure(w.Edit1, [&] {
        w.Edit1->end(false);
        QTest::keyClick(w.Edit1, Qt::Key_X);
    }));
    win.FinishWrap();
    out.push_back(measure(w.Memo1, [&] {
        QComboBox* box = w.ComboBox1;
        const int index = box->findData(QStringLiteral("html"));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }));
    out.push_back(afterCodes);
    // A key in the middle of the codes and its Backspace (the codes the text's own again), then the
    // other radix.
    toMiddle(w.Memo2);
    cost(w.Memo2, Qt::Key_1);
    cost(w.Memo2, Qt::Key_Backspace);
    win.FinishWrap();
    out.push_back(measure(w.Memo1, [&] {
        QTest::mouseClick(w.RadioButton2->isChecked() ? w.RadioButton1 : w.RadioButton2, Qt::LeftButton);
    }));
    for (const auto& [spent, idle, longest] : out) std::printf("%.3f %.3f %.3f ", spent, idle, longest);
    std::printf("\n");
    return 0;
}

// Keys in text that keeps its ASCII (保留ASCII): 10M characters in lines of 40 (MORVANE_SCALE_LINES
// as for --scale), a key and its Backspace in the middle of the text area, CPU ms until painted with
// the own repaint, medians of 10 each (the first at the place apart).
int KeptAscii() {
    const int lines =
        qEnvironmentVariableIsSet("MORVANE_SCALE_LINES") ? qEnvironmentVariableIntValue("MORVANE_SCALE_LINES") : 40;
    Window win;
    if (!win.ok) return 1;
    Tm_main_frm& w = *win.w;
    w.CheckBox2->setChecked(true);
    win.Paste(w.Memo1, CjkText(10000000, lines));
    Settle(w);
    win.FinishWrap();
    w.Memo1->setFocus();
    w.Memo1->setCursorPosition(w.Memo1->units().size() / 2);
    Settle(w);
    std::vector<double> keys;
    double first = -1;
    for (int i = 0; i < 11; ++i) {
        for (Qt::Key key : {Qt::Key_A, Qt::Key_Backspace}) {
            const double cpu = CpuMs();
            QTest::keyClick(w.Memo1, key);
            SettleOwn();
            const double spent = CpuMs() - cpu;
            if (first < 0)
                first = spent;
            else
                keys.push_back(spent);
        }
    }
    std::printf(
        "Keys in the middle of 10M characters that keep their ASCII (%s): %.2f ms CPU (median of %zu), the "
        "first %.2f ms\n",
        lines > 0 ? qPrintable(QStringLiteral("lines of %1").arg(lines)) : "one paragraph", Median(keys), keys.size(),
        first);
    return 0;
}

// StallsChild in `rounds` processes of their own: medians and ranges.
int Stalls(const char* self, int rounds) {
    std::vector<double> figures[3 * kStalls];
    for (int r = 0; r < rounds; ++r) {
        QProcess child;
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--stall-child")});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "keystroke: --stall-child FAILED: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        for (int i = 0; i < 3 * kStalls; ++i) figures[i].push_back(f.value(i).toDouble());
    }
    const int lines =
        qEnvironmentVariableIsSet("MORVANE_SCALE_LINES") ? qEnvironmentVariableIntValue("MORVANE_SCALE_LINES") : 40;
    std::printf(
        "At 10M characters in %s, each until painted (own repaint), then the idle work it left (200 ms) and "
        "that work's longest event: CPU ms, medians of %d processes [least-most]\n",
        lines > 0 ? qPrintable(QStringLiteral("lines of %1").arg(lines)) : "one paragraph", rounds);
    const auto range = [](const std::vector<double>& v) {
        return QStringLiteral("%1 [%2-%3]")
            .arg(Median(v), 0, 'f', 2)
            .arg(*std::min_element(v.begin(), v.end()), 0, 'f', 2)
            .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 2);
    };
    std::printf("  %-30s %24s %24s %24s\n", "", "until painted", "idle after", "longest idle event");
    for (int i = 0; i < kStalls; ++i)
        std::printf("  %-30s %24s %24s %24s\n", kStallNames[i], qPrintable(range(figures[3 * i])),
                    qPrintable(range(figures[3 * i + 1])), qPrintable(range(figures[3 * i + 2])));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::KeepFreedMemory(256);  // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    bool quick = false, a11y = false;
    for (int i = 1; i < argc; ++i) a11y = a11y || std::strcmp(argv[i], "--a11y") == 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--stall-child") == 0) return StallsChild();
        if (std::strcmp(argv[i], "--stalls") == 0)
            return Stalls(argv[0], i + 1 < argc ? std::max(1, std::atoi(argv[i + 1])) : 5);
        if (std::strcmp(argv[i], "--type") == 0 && i + 3 < argc) {
            // One size and shape alone, for a profiler: --type N LINE_LENGTH text|codes
            Window win(CjkText(std::atoll(argv[i + 1]), std::atoi(argv[i + 2])));
            if (!win.ok) return 1;
            Tm_main_frm& w = *win.w;
            const bool text = std::strcmp(argv[i + 3], "text") == 0;
            const KeyCost c =
                TypeAtEnd(w, text ? static_cast<Area*>(w.Memo1) : w.Memo2, text ? Qt::Key_A : Qt::Key_1, 20);
            std::printf("median CPU %.3f ms (full repaint %.3f), %.0f pixels\n", c.own, c.full, c.pixels);
            return 0;
        }
        if (std::strcmp(argv[i], "--run") == 0) return UnbreakableRun(300000);
        if (std::strcmp(argv[i], "--keep-ascii") == 0) return KeptAscii();
        if (std::strcmp(argv[i], "--formats") == 0) return Formats();
        if (std::strcmp(argv[i], "--words") == 0) return WordMoves();
        if (std::strcmp(argv[i], "--scale") == 0) {
            // --scale --a11y: the same keys with the stand-in screen reader asking after each.
            if (a11y) SetAccessibility(true);
            return Scale();
        }
        if (std::strcmp(argv[i], "--paste") == 0 && i + 3 < argc)
            return PasteAlone(std::atoll(argv[i + 1]), std::strcmp(argv[i + 3], "text") == 0, a11y,
                              i + 5 < argc && std::strcmp(argv[i + 4], "--text") == 0 ? argv[i + 5] : "lines");
    }
    if (a11y) return AccessibilityPaired(quick);
    if (int failed = Typing(quick)) return failed;
    if (int failed = Pastes(argv[0], quick)) return failed;
    if (int failed = UnbreakableRun(300000)) return failed;
    if (int failed = quick ? 0 : Scale()) return failed;
    if (int failed = CaretMoves(quick ? 100000 : 1000000)) return failed;
    return LongList(quick ? 100000 : 1000000);
}
