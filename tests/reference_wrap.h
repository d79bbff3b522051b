// Where QTextLayout breaks lines, the reference the editor's wrapping is
// compared with.
#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <vector>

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
