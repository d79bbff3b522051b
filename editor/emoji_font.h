// Colour emoji in the editor: the emoji of a text laid out in a colour emoji family where one is
// installed. Qt 6.4 takes every character from the widget's font while it has a glyph for it, and
// DejaVu Sans (and many text fonts) have monochrome outlines for the common emoji; so the emoji's
// runs get a format whose font family list puts the colour family first, the widget's after it.
// The line breaker measures every text it shapes with the same formats (line_measures.h), so its
// widths agree with what the view draws.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextCharFormat>
#include <QTextLayout>

#include <unicode/uchar.h>

#include <algorithm>

namespace emoji {

// The first colour emoji family installed (fontconfig's usual ones, then other systems'), or
// empty: then emoji are drawn as the widget's font and its fallbacks draw them.
inline const QString& Family() {
    static const QString family = [] {
        for (const char* name : {"Noto Color Emoji", "Twemoji", "Twitter Color Emoji", "JoyPixels", "EmojiOne Color",
                                 "Apple Color Emoji", "Segoe UI Emoji"})
            if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
        return QString();
    }();
    return family;
}

// Whether the unit `u` may belong to an emoji drawn in colour: one of the symbol blocks of the
// Basic Multilingual Plane that hold emoji, a high surrogate, or the emoji variation selector. Most
// text (Latin, CJK, Hangul) has none of them, and is looked at no further.
constexpr bool MaybeEmoji(char16_t u) {
    return (u >= 0x231A && u <= 0x2BFF) || (u >= 0x3030 && u <= 0x3299) || (u >= 0xD800 && u <= 0xDBFF) || u == 0xFE0F;
}

inline char32_t At(QStringView text, qsizetype i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(u, text[i + 1].unicode());
    return u;
}

// Whether the character `c`, followed by `next`, starts an emoji drawn in colour: an emoji by
// default (Emoji_Presentation), or any emoji with the emoji variation selector after it.
inline bool Starts(char32_t c, char32_t next) {
    if (next == 0xFE0F) return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI);
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION);
}

// Whether `c` goes on with the emoji before it: a skin tone, ZWJ, a variation selector, the keycap,
// a tag, or (after ZWJ, `joined`) any pictograph.
inline bool Continues(char32_t c, bool joined) {
    if (c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F)) return true;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_MODIFIER)) return true;
    return joined && u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// The runs of `text` drawn in the colour family (then `font`'s), as format ranges; none without
// such a family.
inline QList<QTextLayout::FormatRange> Ranges(QStringView text, const QFont& font) {
    QList<QTextLayout::FormatRange> ranges;
    if (Family().isEmpty()) return ranges;
    const auto* d = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype n = text.size();
    if (std::none_of(d, d + n, MaybeEmoji)) return ranges;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{Family()} + font.families());
    for (qsizetype i = 0; i < n;) {
        if (!MaybeEmoji(d[i]) && !(i + 1 < n && d[i + 1] == 0xFE0F)) {
            ++i;
            continue;
        }
        const char32_t c = At(text, i);
        const qsizetype step = c > 0xFFFF ? 2 : 1;
        const char32_t next = i + step < text.size() ? At(text, i + step) : 0;
        if (!Starts(c, next)) {
            i += step;
            continue;
        }
        const qsizetype from = i;
        i += step;
        bool joined = false;
        while (i < text.size()) {
            const char32_t n = At(text, i);
            const qsizetype s = n > 0xFFFF ? 2 : 1;
            const char32_t after = i + s < text.size() ? At(text, i + s) : 0;
            if (!Continues(n, joined) && !Starts(n, after)) break;
            joined = n == 0x200D;
            i += s;
        }
        QTextLayout::FormatRange range;
        range.start = int(from);
        range.length = int(i - from);
        range.format = format;
        ranges.append(range);
    }
    return ranges;
}

// Gives the emoji of the layout's text the colour family, before its other formats (which keep
// theirs: an input method's underline).
inline void Apply(QTextLayout& layout) {
    QList<QTextLayout::FormatRange> ranges = Ranges(layout.text(), layout.font());
    if (ranges.isEmpty()) return;
    ranges.append(layout.formats());
    layout.setFormats(ranges);
}

}  // namespace emoji
