/*
 * Paints an icon from square PNG files, decoding each when a pixmap first needs it. Painting asks
 * for a pixmap in device pixels, which picks a file by its declared side, reads it into a cache
 * and shrinks it if it is too large. Size queries use the declared sides alone and read no file.
 */
#include "window/sized_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <memory>

namespace {

class SizedIconEngine : public QIconEngine {
public:
    explicit SizedIconEngine(SizedIconFiles files) : files_(std::move(files)) {
        // Sorting comes first: Fitting relies on ascending sides, and read_ shares its indexes
        // with files_.
        std::sort(files_.begin(), files_.end());
        read_.resize(files_.size());
    }

    QIconEngine* clone() const override { return new SizedIconEngine(*this); }
    QString key() const override { return QStringLiteral("SizedIconEngine"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const auto& file : files_) sizes.append(QSize(file.first, file.first));
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const std::size_t index = Fitting(size);
        if (index == files_.size()) return {};
        const QSize side(files_[index].first, files_[index].first);
        // Never larger than the file: with sides 32 and 256, a request for 48x40 gives 40x40 and
        // one for 300x300 gives 256x256.
        return side.boundedTo(size).isEmpty() ? QSize() : side.scaled(side.boundedTo(size), Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const std::size_t index = Fitting(size);
        if (index == files_.size() || size.isEmpty()) return {};
        // A reference, so the decoded image stays in the cache. A failed read leaves it null and
        // is tried again on the next request.
        QImage& image = read_[index];
        if (image.isNull()) image = QImage(files_[index].second, "PNG");
        if (image.isNull()) return {};
        // Pictures are only ever shrunk; one that already fits is used as it is.
        QPixmap picture = QPixmap::fromImage(image.size().boundedTo(size) == image.size()
                                                 ? image
                                                 : image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Disabled and selected looks come from the widget style, which exists only under a
        // QApplication.
        if (mode != QIcon::Normal && mode != QIcon::Active &&
            qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // At ratio 2 a 16x16 rectangle asks for 32x32 pixels, and the ratio set on the result
        // brings it back to 16x16 when drawn.
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        if (picture.isNull()) return;
        picture.setDevicePixelRatio(ratio);
        const QSizeF shown = picture.deviceIndependentSize();
        // A picture smaller than the rectangle is centred in it.
        const QPointF at(rect.x() + (rect.width() - shown.width()) / 2,
                         rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(at, picture);
    }

private:
    // The smallest picture at least as large as `size`, else the largest.
    std::size_t Fitting(const QSize& size) const {
        // With no files, 0 equals files_.size(), which callers test as "nothing found".
        if (files_.empty()) return 0;
        const int side = std::max(size.width(), size.height());
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (files_[i].first >= side) return i;
        return files_.size() - 1;
    }

    SizedIconFiles files_;      // by side, smallest first
    std::vector<QImage> read_;  // each file once read
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon SizedIcon(SizedIconFiles files) { return QIcon(new SizedIconEngine(std::move(files))); }
