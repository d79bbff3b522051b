// What the window benchmarks share: the texts they type into, the clocks and
// the memory figures they read, and the median they report.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <ctime>
#include <random>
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
inline double PeakMiB() { return StatusMiB("VmHWM"); }

inline double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
