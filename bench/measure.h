// What the window benchmarks share (with the Qt 5 host of bench/ktexteditor too): the texts they type into, the clocks and
// the memory figures they read, and the median they report.
#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace bench {

// `characters` CJK characters, a line break after every `lineLength` of them
// (none when 0); the same text for the same arguments.
inline QString CjkText(qsizetype characters, int lineLength) {
    std::mt19937 rng(4242);
    QString text;
    text.reserve(characters + (lineLength ? characters / lineLength : 0));
    for (qsizetype i = 0; i < characters; ++i) {
        if (lineLength > 0 && i > 0 && i % lineLength == 0) text += QLatin1Char('\n');
        text += QChar(static_cast<char16_t>(0x4E00 + rng() % (0x9FA5 - 0x4E00)));
    }
    return text;
}

// The decimal codes of CJK text with a quarter of ASCII, each after "#", `units` long (its last
// code cut there): one paragraph. With `spaces`, the ASCII takes in the space, a break opportunity;
// without, it is one run that breaks nowhere.
inline QString CodeList(qsizetype units, bool spaces) {
    std::mt19937 rng(4242);
    QString codes;
    codes.reserve(units + 8);
    while (codes.size() < units) {
        const bool ascii = rng() % 4 == 0;
        const unsigned u = !ascii ? 0x4E00 + rng() % (0x9FA5 - 0x4E00) : spaces ? 32 + rng() % 95 : 33 + rng() % 94;
        codes += QLatin1Char('#') + QString::number(u);
    }
    codes.truncate(units);
    return codes;
}

// `units` UTF-16 units of mixed scripts, words of CJK, ASCII, emoji (surrogate pairs), Hebrew, Arabic,
// Hangul, Devanagari with its vowel signs and Latin with combining marks, a space after most of them;
// a line break after about every `lineLength` units (none when 0). The same text for the same
// arguments.
inline QString MixedText(qsizetype units, int lineLength) {
    std::mt19937 rng(1717);
    QString text;
    text.reserve(units + 16);
    qsizetype lineFrom = 0;
    const auto pick = [&](char16_t from, char16_t to) { return QChar(char16_t(from + rng() % (to - from + 1))); };
    while (text.size() < units) {
        const int script = int(rng() % 8), letters = 1 + int(rng() % 7);
        for (int i = 0; i < letters; ++i) {
            switch (script) {
            case 0: text += pick(0x4E00, 0x9FA5); break;  // CJK
            case 1: text += pick(u'a', u'z'); break;
            case 2: text += QString::fromUcs4(std::u32string(1, char32_t(0x1F600 + rng() % 0x50)).c_str(), 1); break;
            case 3: text += pick(0x05D0, 0x05EA); break;  // Hebrew
            case 4: text += pick(0x0627, 0x064A); break;  // Arabic
            case 5: text += pick(0xAC00, 0xD7A3); break;  // Hangul syllables
            case 6:
                text += pick(0x0915, 0x0939);                 // Devanagari consonant,
                if (rng() % 2) text += pick(0x093E, 0x094C);  // often with a vowel sign
                break;
            default:
                text += pick(u'a', u'z');
                if (rng() % 3 == 0) text += pick(0x0300, 0x036F);  // a combining mark
            }
        }
        if (lineLength > 0 && text.size() - lineFrom >= lineLength) {
            text += QLatin1Char('\n');
            lineFrom = text.size();
        } else if (script != 0 || rng() % 2) {
            text += QLatin1Char(' ');
        }
    }
    text.truncate(units);
    if (!text.isEmpty() && text.at(text.size() - 1).isHighSurrogate()) text.data()[text.size() - 1] = QLatin1Char('x');
    return text;
}

// `units` of printable ASCII in one paragraph, as in a minified file: letters, digits and
// punctuation, with a space about every 12 characters.
inline QString AsciiText(qsizetype units) {
    std::mt19937 rng(2323);
    static const char kCode[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789(){}[];.,=+-*/<>!&|\"':?";
    QString text(units, Qt::Uninitialized);
    QChar* d = text.data();
    for (qsizetype i = 0; i < units; ++i) d[i] = QLatin1Char(rng() % 12 == 0 ? ' ' : kCode[rng() % (sizeof kCode - 1)]);
    return text;
}

// CPU time of the process in milliseconds: on a shared machine, less noisy than the clock.
inline double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A figure of the process's memory from /proc/self/status, in MiB: "VmRSS" what
// it holds now, "VmHWM" its peak, which starts afresh at exec (unlike getrusage's
// maximum, which a child keeps from the parent it forked from). -1 if unknown.
inline double StatusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}
inline double ResidentMiB() { return StatusMiB("VmRSS"); }

// A figure of /proc/self/smaps_rollup in MiB: "Pss" the process's share of what it holds (a page
// shared with other processes counted in part), "Anonymous" what it holds that no file backs
// (its heap, stacks and the libraries' relocated data), less noisy than the resident set, which
// counts the shared libraries' pages whoever touched them. -1 if unknown.
inline double RollupMiB(const char* field) {
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}
inline double PeakMiB() { return StatusMiB("VmHWM"); }

// Lets the event loop run for `ms` milliseconds without spinning: it sleeps in the system's wait
// until a timer or an event is due (QCoreApplication::processEvents(WaitForMoreEvents, ms) does not
// wait at all when given a time limit, and a loop of it counts its own spinning), so that the CPU
// time of a pause is the work that ran in it: idle slices, the caret's blink, the loop's own wakes.
// What the wakes cost alone is the CPU of a pause with nothing left to do, which the benchmarks
// measure in the same run and print beside.
inline void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Pauses until `pending` says there is nothing left (or `limitMs` of the clock passed): true when
// nothing is.
template <typename Pending>
bool PauseUntilDone(Pending pending, int limitMs = 120000) {
    for (int waited = 0; pending(); waited += 20) {
        if (waited >= limitMs) return false;
        Pause(20);
    }
    return true;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
