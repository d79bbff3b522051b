/*
 * Loads the banner from the resources: ratios up to 1, and NaN, get the plain picture, while
 * higher ones get the @2x picture, resampled unless the ratio is exactly 2.
 */
#include "banner.h"

#include <QImage>
#include <QString>

#include <cmath>

namespace {

constexpr int kWidth = 415;
constexpr int kHeight = 60;

}  // namespace

QPixmap BannerPixmap(qreal devicePixelRatio) {
    if (!(devicePixelRatio > 1.0)) return QPixmap(QStringLiteral(":/morvane/banner.jpg"));

    QImage large(QStringLiteral(":/morvane/banner@2x.jpg"));
    if (large.isNull()) return {};
    if (devicePixelRatio != 2.0) {
        // At 1.5 this is 623 x 90: 622.5 rounds away from zero.
        const QSize device(static_cast<int>(std::lround(kWidth * devicePixelRatio)),
                           static_cast<int>(std::lround(kHeight * devicePixelRatio)));
        large = large.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap banner = QPixmap::fromImage(std::move(large));
    banner.setDevicePixelRatio(devicePixelRatio);
    return banner;
}
