// Unicode's own break tests (GraphemeBreakTest.txt, WordBreakTest.txt, from the unicode-data
// package): each line's string in UTF-16 and the positions it says are boundaries.
#pragma once

#include <QString>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct UnicodeBreakCase {
    int line = 0;                       // in the file
    QString text;                       // UTF-16
    std::vector<qsizetype> boundaries;  // rising, from 0 to text.size()
};

// The file's cases; empty when it cannot be read. With `newlineBreaks`, each string is taken as an
// editor holding '\n' for its line breaks would hold it: CR LF becomes one '\n', a lone CR a '\n'
// (the boundaries move along; the one inside CR LF goes).
inline std::vector<UnicodeBreakCase> ReadUnicodeBreakTest(const std::string& path, bool newlineBreaks) {
    std::vector<UnicodeBreakCase> cases;
    std::ifstream in(path);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string body = raw.substr(0, raw.find('#'));
        if (body.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream tokens(body);
        UnicodeBreakCase c;
        c.line = number;
        char32_t previous = 0;
        for (std::string token; tokens >> token;) {
            if (token == "\xC3\xB7") {  // ÷
                if (c.boundaries.empty() || c.boundaries.back() != c.text.size()) c.boundaries.push_back(c.text.size());
            } else if (token == "\xC3\x97") {  // ×
            } else {
                const char32_t u = char32_t(std::stoul(token, nullptr, 16));
                if (newlineBreaks && u == 0x0A && previous == 0x0D) {
                    previous = u;
                    continue;  // the CR before it is already the '\n'
                }
                previous = u;
                if (newlineBreaks && u == 0x0D)
                    c.text += QLatin1Char('\n');
                else
                    c.text += QString::fromUcs4(&u, 1);
            }
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

inline QString UnicodeDataFile(const char* name) {
    return QStringLiteral("/usr/share/unicode/auxiliary/") + QLatin1String(name);
}
