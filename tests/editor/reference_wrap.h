// Where QTextLayout breaks lines, the reference the editor's wrapping is
// compared with.
#pragma once

#include "editor/emoji_font.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <vector>

// The lines of `text` that start at `starts`, joined by '|', for a message.
inline QString ShowLines(const QString& text, const std::vector<qsizetype>& starts) {
    QStringList lines;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        lines << text.mid(starts[i], end - starts[i]);
    }
    return lines.join(QLatin1Char('|'));
}

// The line starts of a text whose paragraphs are separated by '\n', each
// paragraph laid out as a whole by QTextLayout with WrapAtWordBoundaryOrAnywhere
// at `width` pixels, in `font` with kerning off, as the editor lays out.
inline std::vector<qsizetype> ReferenceStarts(const QString& text, QFont font, qreal width) {
    font.setKerning(false);
    std::vector<qsizetype> starts;
    qsizetype base = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        emoji::Apply(layout);  // emoji in the colour family, as the editor draws them
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.push_back(base + line.textStart());
            any = true;
        }
        layout.endLayout();
        if (!any) starts.push_back(base);
        base += paragraph.size() + 1;
    }
    return starts;
}

// Whether line `i` of `lines` is a line of `whole`: it starts where one of them does and ends
// where that one ends (at the next start, or with the text where it is the last).
inline bool IsLineOf(const std::vector<qsizetype>& lines, qsizetype i, const std::vector<qsizetype>& whole) {
    const qsizetype start = lines[std::size_t(i)];
    const qsizetype end = i + 1 < qsizetype(lines.size()) ? lines[std::size_t(i + 1)] : -1;
    const auto at = std::lower_bound(whole.begin(), whole.end(), start);
    return at != whole.end() && *at == start && (at + 1 != whole.end() ? *(at + 1) : -1) == end;
}
