#include "window/banner.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QString>

#include <cmath>

namespace {

constexpr int kWidth = 415;
constexpr int kHeight = 60;

// The device pixel ratio BannerPixmap gives its pixmap for a screen's ratio.
qreal PixmapRatio(qreal screenRatio) { return screenRatio > 1.0 ? screenRatio : 1.0; }

void Refresh(QLabel* label) {
    // A hidden banner is not decoded: before the day it is revealed it never shows.
    if (!label->isVisible()) return;
    const qreal ratio = label->devicePixelRatio();
    const QPixmap shown = label->pixmap();
    if (shown.isNull() || shown.devicePixelRatio() != PixmapRatio(ratio)) label->setPixmap(BannerPixmap(ratio));
}

// Puts the right banner back into its label when the label's screen may have
// changed: when the label is shown, and when Qt reports that its window moved
// to another screen.
class BannerFollower : public QObject {
public:
    static constexpr const char* kName = "BannerFollower";
    explicit BannerFollower(QLabel* label) : QObject(label) { setObjectName(QLatin1String(kName)); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)
            Refresh(static_cast<QLabel*>(watched));
        return false;
    }
};

}  // namespace

QPixmap BannerPixmap(qreal devicePixelRatio) {
    if (!(devicePixelRatio > 1.0)) return QPixmap(QStringLiteral(":/morvane/banner.jpg"));

    QImage large(QStringLiteral(":/morvane/banner@2x.jpg"));
    if (large.isNull()) return {};
    if (devicePixelRatio != 2.0) {
        const QSize device(static_cast<int>(std::lround(kWidth * devicePixelRatio)),
                           static_cast<int>(std::lround(kHeight * devicePixelRatio)));
        large = large.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap banner = QPixmap::fromImage(std::move(large));
    banner.setDevicePixelRatio(devicePixelRatio);
    return banner;
}

void SetBanner(QLabel* label) {
    if (!label->findChild<QObject*>(QLatin1String(BannerFollower::kName), Qt::FindDirectChildrenOnly))
        label->installEventFilter(new BannerFollower(label));
    Refresh(label);
}
