// Line breaks as both areas of the window keep them: one '\n' for each CR LF,
// lone CR, U+2028 and U+2029. The editor applies it to what is pasted, dropped,
// typed or set; the mirror to the text it writes, so that it knows the positions
// the editor will hold. Header-only, QtCore.
#pragma once

#include <QString>

#include <algorithm>

namespace breaks {

inline QString Normalize(QString text) {
    const auto foreign = [](QChar c) {
        return c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    };
    if (std::none_of(text.cbegin(), text.cend(), foreign)) return text;  // no copy of a long text
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace breaks
