// Keystroke latency of the window: from one key typed into an area until the
// other area holds the new conversion and both areas have laid out and
// painted. Also the cost of large pastes (with the process's peak memory) and
// of blinking and scrolling in a very long code list. Runs offscreen:
//
//   QT_QPA_PLATFORM=offscreen build/bench/keystroke            everything
//   build/bench/keystroke --quick                              up to 100k only
//   build/bench/keystroke --paste N --into text|codes          one paste, alone
//   build/bench/keystroke --run                                a key inside a 300k-unit run, alone
//   build/bench/keystroke --scale [--a11y]                     keys at 10k beside keys at 10M characters
//   build/bench/keystroke --words                              Ctrl+Right and Ctrl+Left at 100k beside 10M
//   build/bench/keystroke --a11y                               keys with accessibility off and on, paired
//   build/bench/keystroke --a11y --paste N --into text|codes   one paste with accessibility on
//   build/bench/keystroke --formats                            keys at 1M characters, hash beside html and uplus
//
// With accessibility on, a stand-in for a screen reader asks what one asks on each caret and text
// event (the caret, the count, the character, word and line at the caret, the caret's box).
//
// A paste runs in a process of its own so that its peak memory is its own.
#include "m_main.h"
#include "bench/measure.h"
#include "platform/accessibility.h"
#include "platform/memory.h"
#include "editor/text_editor.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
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

// Lays out and paints both areas now, as the next screen update would.
void Settle(Tm_main_frm& w) {
    QApplication::processEvents();
    w.Memo1->viewport()->repaint();
    w.Memo2->viewport()->repaint();
}

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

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
        QElapsedTimer timer;
        timer.start();
        while ((w->Memo1->wrapPending() || w->Memo2->wrapPending()) && timer.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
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

// Presses `keys` in turn, `rounds` times, from the end of `area`; the median
// of all those key presses, each until settled and painted.
double KeysAtEnd(Tm_main_frm& w, Area* area, std::initializer_list<Qt::Key> keys, int rounds) {
    area->setFocus();
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    Settle(w);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        for (Qt::Key k : keys) {
            timer.start();
            QTest::keyClick(area, k);
            Settle(w);
            ms.push_back(Ms(timer));
        }
    }
    return Median(ms);
}

// Types `key` then Backspace at the end of `area`, `rounds` times.
double TypeAtEnd(Tm_main_frm& w, Area* area, Qt::Key key, int rounds) {
    return KeysAtEnd(w, area, {key, Qt::Key_Backspace}, rounds);
}

int Typing(bool quick) {
    const int rounds = 8;
    std::printf("Keystrokes (median ms of %d, key then Backspace at the end)\n", 2 * rounds);
    std::printf("%-10s %-12s %12s %12s\n", "chars", "shape", "text area", "code area");
    std::vector<qsizetype> sizes = {1000, 10000, 100000};
    if (!quick) sizes.push_back(1000000);
    double first[2][2] = {}, last[2][2] = {};
    for (int lineLength : {40, 0}) {
        for (qsizetype n : sizes) {
            Window win(CjkText(n, lineLength));
            if (!win.ok) return 1;
            Tm_main_frm& w = *win.w;
            const double text = TypeAtEnd(w, w.Memo1, Qt::Key_A, rounds);
            const double codes = TypeAtEnd(w, w.Memo2, Qt::Key_1, rounds);
            std::printf("%-10lld %-12s %12.2f %12.2f\n", static_cast<long long>(n),
                        lineLength ? "lines of 40" : "paragraph", text, codes);
            std::fflush(stdout);
            const int s = lineLength ? 1 : 0;
            if (n == sizes[1]) first[s][0] = text, first[s][1] = codes;
            if (n == sizes.back()) last[s][0] = text, last[s][1] = codes;
        }
    }
    std::printf("Growth from %lld to %lld characters (median ratio):\n", static_cast<long long>(sizes[1]),
                static_cast<long long>(sizes.back()));
    for (int s : {1, 0})
        std::printf("  %-12s text area %.1fx, code area %.1fx\n", s ? "lines of 40" : "paragraph",
                    last[s][0] / first[s][0], last[s][1] / first[s][1]);
    return 0;
}

// Whether a key costs anything in proportion to the whole text: the same keys
// in a window of 10k and one of 10M characters (lines of 40), in paired
// rounds (a key in one, then the same key in the other), so that load from
// elsewhere weighs on both alike. CPU time of the process, key until settled
// and painted. The first key at each place is also shown alone: it may pay
// once for what the medians do not show (room for the edits, lines far away).
int Scale() {
    constexpr qsizetype kSmall = 10000, kLarge = 10000000;
    // MORVANE_SCALE_LINES=0: one paragraph, as long as the text.
    const int lines =
        qEnvironmentVariableIsSet("MORVANE_SCALE_LINES") ? qEnvironmentVariableIntValue("MORVANE_SCALE_LINES") : 40;
    Window small(CjkText(kSmall, lines)), large(CjkText(kLarge, lines));
    if (!small.ok || !large.ok) return 1;
    std::printf("\nKeys at %lld and at %lld characters in %s (CPU ms, medians of 24 paired keys)\n",
                static_cast<long long>(kSmall), static_cast<long long>(kLarge),
                lines > 0 ? qPrintable(QStringLiteral("lines of %1").arg(lines)) : "one paragraph");
    std::printf("%-22s %10s %10s %8s %14s %14s\n", "key", "10k", "10M", "ratio", "paired ratio", "first at 10M");
    const QByteArray only = qgetenv("MORVANE_SCALE_ONLY");  // "text-start", "codes-middle" etc., for a profiler
    for (bool codes : {false, true}) {
        for (int where : {0, 1, 2}) {  // start, middle, end
            static const char* const kWhere[] = {"start", "middle", "end"};
            const QByteArray name = QByteArray(codes ? "codes-" : "text-") + kWhere[where];
            if (!only.isEmpty() && only != name) continue;
            std::vector<double> at[2], ratios;
            for (int round = 0; round < 12; ++round) {
                for (Qt::Key key : {codes ? Qt::Key_1 : Qt::Key_A, Qt::Key_Backspace}) {
                    double spent[2];
                    for (int i : {0, 1}) {
                        Tm_main_frm& w = *(i ? large : small).w;
                        TextEditor* area = codes ? w.Memo2 : w.Memo1;
                        w.activateWindow();
                        area->setFocus();
                        if (round == 0 && key != Qt::Key_Backspace)
                            area->setCursorPosition(area->text().size() * where / 2);
                        Settle(w);
                        const double start = CpuMs();
                        QTest::keyClick(area, key);
                        Settle(w);
                        spent[i] = CpuMs() - start;
                        at[i].push_back(spent[i]);
                    }
                    ratios.push_back(spent[1] / std::max(spent[0], 1e-3));
                }
            }
            const double a = Median(at[0]), b = Median(at[1]);
            std::printf("%-22s %10.2f %10.2f %7.2fx %13.2fx %14.1f\n",
                        (QByteArray(codes ? "code area, " : "text area, ") + kWhere[where]).constData(), a, b, b / a,
                        Median(ratios), at[1].front());
            std::fflush(stdout);
        }
    }
    return 0;
}

// Whether a named format costs a key more than the default one: three windows of 1M characters in
// lines of 40, the default, html and uplus chosen before the text came, keys in paired rounds (a
// key in each window in turn). CPU ms until settled and painted.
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
    std::printf("\nKeys at %lld characters in lines of 40 by format (CPU ms, medians of 24 paired keys)\n",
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
                        Settle(w);
                        at[i].push_back(spent[i] = CpuMs() - start);
                    }
                    for (int i : {0, 1}) ratio[i].push_back(spent[i + 1] / std::max(spent[0], 1e-3));
                }
            }
            std::printf("%-22s %10.2f %10.2f %10.2f %9.2fx %9.2fx\n",
                        (QByteArray(codes ? "code area, " : "text area, ") + kWhere[where]).constData(),
                        Median(at[0]), Median(at[1]), Median(at[2]), Median(ratio[0]), Median(ratio[1]));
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
// until both areas are painted; then 20 keystrokes; then the memory held
// and the peak; then keys at the start and in the middle while the rest of
// the lines wait for the idle wrap, and the CPU that wrap takes to its end.
int PasteAlone(qsizetype n, bool intoText, bool a11y) {
    QString content = CjkText(n, 40);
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
    Settle(w);
    const double paste = Ms(timer), pasteCpuMs = CpuMs() - pasteCpu;
    if (a11y) std::printf("paste with accessibility on: %.1f ms, %.1f ms CPU\n", paste, pasteCpuMs);
    QApplication::clipboard()->clear();
    std::vector<double> keys;
    for (int i = 0; i < 10; ++i) {
        for (Qt::Key k : {intoText ? Qt::Key_A : Qt::Key_1, Qt::Key_Backspace}) {
            timer.start();
            QTest::keyClick(area, k);
            Settle(w);
            keys.push_back(Ms(timer));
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
                Settle(w);
                into->push_back(CpuMs() - cpu);
            }
        }
    }
    // Keys after pauses while the rest wraps: each pause lets idle slices run, which take the
    // texts' gaps to where they wrap, and the key brings them back (a key in a code list also
    // leaves all of the list after it to wrap again).
    std::vector<double> afterPause;
    double pausedCpu = 0;
    for (int i = 0; i < 5 && (w.Memo1->wrapPending() || w.Memo2->wrapPending()); ++i) {
        const double pause = CpuMs();
        QElapsedTimer paused;
        paused.start();
        while (paused.elapsed() < 60) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        pausedCpu += CpuMs() - pause;
        const double cpu = CpuMs();
        QTest::keyClick(area, i % 2 ? Qt::Key_Backspace : intoText ? Qt::Key_A : Qt::Key_1);
        Settle(w);
        afterPause.push_back(CpuMs() - cpu);
    }
    // Then the idle wrap to its end: the CPU it takes, with nothing else to do.
    const double idleCpu = CpuMs();
    timer.start();
    while ((w.Memo1->wrapPending() || w.Memo2->wrapPending()) && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double idleCpuMs = CpuMs() - idleCpu;
    std::printf("%-10lld %-12s %12.1f %12.1f %14.2f %12.0f %12.0f %12.0f\n", static_cast<long long>(n),
                intoText ? "text area" : "code area", paste, pasteCpuMs, Median(keys), held, peak, before);
    std::printf("%-10s   while the rest wraps: key CPU ms at the start %.2f, middle %.2f, after a pause %.2f "
                "(most %.2f; the pauses' idle work %.0f ms CPU); idle wrap to the end %.0f ms CPU%s\n",
                "", Median(start), Median(middle), afterPause.empty() ? 0.0 : Median(afterPause),
                afterPause.empty() ? 0.0 : *std::max_element(afterPause.begin(), afterPause.end()), pausedCpu,
                idleCpuMs,
                w.Memo1->wrapPending() || w.Memo2->wrapPending() ? " (not finished in 60 s)" : "");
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
    std::printf("%-10s %-12s %12s %12s %14s %12s %12s %12s\n", "chars", "pasted into", "paste ms", "paste CPU",
                "next key ms", "held MiB", "peak MiB", "before MiB");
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
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < 8; ++i) {
        for (Qt::Key k : {Qt::Key_Q, Qt::Key_Backspace}) {
            timer.start();
            QTest::keyClick(w.Memo1, k);
            Settle(w);
            ms.push_back(Ms(timer));
        }
    }
    std::printf("\nKey in the middle of a run of %lld units with no break opportunity: %.2f ms (median of 16)\n",
                static_cast<long long>(units), Median(ms));
    return 0;
}

// Caret moves by one character, each lighting up what belongs to it in the
// other area, in a text of `characters` in lines of 40.
int CaretMoves(qsizetype characters) {
    Window win(CjkText(characters, 40));
    if (!win.ok) return 1;
    Tm_main_frm& w = *win.w;
    std::printf("\nCaret moves in %lld characters in lines of 40 (median ms of 40, Left, settled and painted)\n",
                static_cast<long long>(characters));
    for (Area* area : {static_cast<Area*>(w.Memo1), static_cast<Area*>(w.Memo2)})
        std::printf("  %-10s %8.2f\n", area == w.Memo1 ? "text area" : "code area",
                    KeysAtEnd(w, area, {Qt::Key_Left}, 40));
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
    QElapsedTimer timer;
    for (int i = 0; i < 20; ++i) {
        // A blink repaints the caret's line: at most the whole visible page.
        timer.start();
        codes->viewport()->repaint();
        blink.push_back(Ms(timer));
        timer.start();
        QTest::keyClick(codes, Qt::Key_PageDown);
        codes->viewport()->repaint();
        page.push_back(Ms(timer));
    }
    std::printf("\nCode list of %lld units (from %lld characters): repaint %.2f ms, page down %.2f ms (medians)\n",
                static_cast<long long>(w.Memo2->text().size()), static_cast<long long>(characters), Median(blink),
                Median(page));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::KeepFreedMemory(256);  // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool quick = false, a11y = false;
    for (int i = 1; i < argc; ++i) a11y = a11y || std::strcmp(argv[i], "--a11y") == 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--type") == 0 && i + 3 < argc) {
            // One size and shape alone, for a profiler: --type N LINE_LENGTH text|codes
            Window win(CjkText(std::atoll(argv[i + 1]), std::atoi(argv[i + 2])));
            if (!win.ok) return 1;
            Tm_main_frm& w = *win.w;
            const bool text = std::strcmp(argv[i + 3], "text") == 0;
            std::printf("median %.2f ms\n",
                        TypeAtEnd(w, text ? static_cast<Area*>(w.Memo1) : w.Memo2, text ? Qt::Key_A : Qt::Key_1, 20));
            return 0;
        }
        if (std::strcmp(argv[i], "--run") == 0) return UnbreakableRun(300000);
        if (std::strcmp(argv[i], "--formats") == 0) return Formats();
        if (std::strcmp(argv[i], "--words") == 0) return WordMoves();
        if (std::strcmp(argv[i], "--scale") == 0) {
            // --scale --a11y: the same keys with the stand-in screen reader asking after each.
            if (a11y) SetAccessibility(true);
            return Scale();
        }
        if (std::strcmp(argv[i], "--paste") == 0 && i + 3 < argc)
            return PasteAlone(std::atoll(argv[i + 1]), std::strcmp(argv[i + 3], "text") == 0, a11y);
    }
    if (a11y) return AccessibilityPaired(quick);
    if (int failed = Typing(quick)) return failed;
    if (int failed = Pastes(argv[0], quick)) return failed;
    if (int failed = UnbreakableRun(300000)) return failed;
    if (int failed = quick ? 0 : Scale()) return failed;
    if (int failed = CaretMoves(quick ? 100000 : 1000000)) return failed;
    return LongList(quick ? 100000 : 1000000);
}
