// The window's status line: one line of plain text, drawn as a plain-text QLabel draws it, that
// repaints only the glyphs a new text changes.
#pragma once

#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <vector>

// A label for a text that changes on every key. A QLabel lays its text out again on each paint and
// repaints all of it on each change; here the text is laid out once per change, and a change
// repaints the glyphs that are not where they were (mostly a few digits). Its size never depends on
// its text, so a change asks nothing of the layouts around it. A screen reader reads it as a label:
// static text named by its text, told of each change.
class StatusLine : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int margin READ margin WRITE setMargin)
    Q_PROPERTY(int indent READ indent WRITE setIndent)

public:
    explicit StatusLine(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // As QLabel's: the space around the text on every side, and more of it before the text.
    int margin() const { return margin_; }
    void setMargin(int margin);
    int indent() const { return indent_; }
    void setIndent(int indent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A glyph where it is drawn: which font of the line, which glyph, its place in 1/64 pixels.
    struct Glyph {
        int font;
        quint32 index;
        qint64 x, y;
        QRect box;  // the pixels it may touch
        bool operator<(const Glyph& o) const;
        bool sameAs(const Glyph& o) const { return font == o.font && index == o.index && x == o.x && y == o.y; }
    };

    QRect TextRect() const;
    void LayOut();
    // Everything again: a new size, font, margin or palette.
    void Renew();

    QString text_;
    int margin_ = 0;
    int indent_ = -1;
    QTextLayout layout_;
    QPointF origin_;        // where the layout's lines are drawn
    bool clipped_ = false;  // the text goes beyond its rectangle, which then cuts it
    std::vector<QRawFont> fonts_;
    std::vector<Glyph> glyphs_;  // sorted
};
