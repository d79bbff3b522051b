#pragma once

// The laid-out visual lines of a TextEditor, kept between paints, apart from the view that draws
// them (as KTextEditor keeps its layout cache apart from its renderer). Each visual line is laid out
// alone, unwrapped, in its paragraph's direction and the editor's font with kerning off; the
// composition of an input method is laid out with the caret's line, wrapped at the line width.
//
// A line is found by its start and length in the text; an edit drops the lines it reaches and
// shifts those after it. No widget: it needs a QGuiApplication for QTextLayout.

#include "text/gap_text.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QTextOption>

#include <cstddef>
#include <memory>
#include <vector>

class LayoutCache {
public:
    // Laid-out lines kept; beyond it the one farthest from the view goes.
    static constexpr std::size_t kLines = 160;

    // The font (kerning already off), the line width in 1/64 px, the baseline every line shares
    // from its top and the distance between rows. Forgets every laid-out line.
    void setMetrics(const QFont& font, qint64 lineWidth, qreal ascent, int lineHeight);
    void clear() { lines_.clear(); }

    // The visual line [start, start + length) of `text` laid out; `near` is the first unit of the
    // view, which decides which line to forget when the cache is full.
    QTextLayout* line(const TextReads& text, qsizetype start, qsizetype length, qsizetype near);
    // After [position, position + removed) became `inserted` units: drops the lines the edit
    // touches, shifts those after it.
    void shift(qsizetype position, qsizetype removed, qsizetype inserted);

    // The caret's visual line [start, end) with the composition `preedit` at offset `at` in it,
    // wrapped anywhere at the line width, one row under the other; `formats` over the composition
    // (from its start), or an underline when there are none.
    std::unique_ptr<QTextLayout> preeditLayout(const TextReads& text, qsizetype start, qsizetype end, int at,
                                               const QString& preedit,
                                               const QList<QTextLayout::FormatRange>& formats) const;

    // The direction of the paragraph holding `position`: that of its first strong character, as a
    // text document decides it. Only the 4096 units before the position are looked at for the
    // paragraph's start, and as many from there for a strong character, so that a line deep in a
    // long paragraph costs no more than one in a short one; in a paragraph longer than that, the
    // text just before the line decides.
    static Qt::LayoutDirection ParagraphDirection(QStringView text, qsizetype position);
    // How a visual line starting at `start` is laid out: in its paragraph's direction, aligned to
    // that side.
    static QTextOption LineOption(QStringView text, qsizetype start, QTextOption::WrapMode wrap);
    // The text that laying out [start, start + length) reads, and ParagraphDirection at `start`:
    // from kLook units before the start to kLook after it, or to the end.
    static constexpr qsizetype kLook = 4096;
    static TextPart Around(const TextReads& text, qsizetype start, qsizetype length) {
        return text.part(start - kLook, std::max(start + length, start + kLook) + 1);
    }

private:
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    std::unique_ptr<QTextLayout> makeLine(QStringView text, qsizetype start, qsizetype length) const;

    QFont font_;
    qint64 lineWidth_ = 64;
    qreal ascent_ = 0;
    int lineHeight_ = 1;
    std::vector<Line> lines_;
};
