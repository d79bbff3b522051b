// The window's status line: one line of plain text, drawn as a plain-text QLabel draws it, that
// repaints only the words a new text changes.
#pragma once

#include <QHash>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

// A label for a text that changes on every key. A QLabel lays its text out again on each paint and
// repaints all of it on each change; here a change lays out only the words it has not laid out
// lately, and repaints the words that are not where they were: a few digits when the caret goes
// back to where it was, the words after the character's code when that code is not as wide as the
// last. Its size never depends on its text, so a change asks nothing of the layouts around it. A
// screen reader reads it as a label: static text named by its text, told of each change.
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
    // A word of the text and the space after it, laid out on its own; the text is drawn word by
    // word, each from where the words before it end. A text that a word-by-word layout might draw
    // otherwise (more lines, right-to-left or combining characters) is one piece.
    struct Piece {
        Piece(const QString& text, const QFont& font, QPaintDevice* device) : layout(text, font, device) {}
        QTextLayout layout;
        qreal ascent = 0, descent = 0, width = 0;
    };
    struct Placed {
        std::shared_ptr<const Piece> piece;
        QString text;
        qreal x;  // from the text's start
    };

    QRect TextRect() const;
    void LayOut();
    std::shared_ptr<const Piece> PieceFor(const QString& text, bool lines);
    QRect BoxOf(const Placed& placed) const;
    // Everything again: a new size, font, margin or palette.
    void Renew();

    QString text_;
    int margin_ = 0;
    int indent_ = -1;
    std::vector<Placed> placed_;
    QHash<QString, std::shared_ptr<const Piece>> pieces_;  // the words laid out lately
    QPointF origin_;                                       // where the line's top left is drawn
    qreal ascent_ = 0;                                     // of the whole line
    bool clipped_ = false;                                 // the text goes beyond its rectangle, which then cuts it
};
