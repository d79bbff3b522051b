// The pixels widgets paint: an event filter that adds up the area of every paint event's region,
// which is what the widget marked dirty (its update() calls) or what a repaint() asked for.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace bench {

class PaintCounter : public QObject {
public:
    PaintCounter() = default;
    explicit PaintCounter(const std::vector<QWidget*>& widgets) { watch(widgets); }
    void watch(const std::vector<QWidget*>& widgets) {
        for (QWidget* w : widgets) w->installEventFilter(this);
    }
    // The pixels painted since the last take().
    qint64 take() {
        const qint64 p = pixels_;
        pixels_ = 0;
        return p;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) pixels_ += qint64(r.width()) * r.height();
        return QObject::eventFilter(watched, event);
    }

private:
    qint64 pixels_ = 0;
};

}  // namespace bench
