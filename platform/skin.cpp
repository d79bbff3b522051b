#include "platform/skin.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QResource>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace platform {

SkinData::SkinData(QWidget* window, QString styleSheet)
    : QObject(window), window_(window), styleSheet_(std::move(styleSheet)) {}

QString SkinData::DefaultSkin() {
    QFile file(QStringLiteral(":/morvane/skin.qss"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

void SkinData::Mark(QWidget* widget, bool skinned) {
    // Once false, it is passed down as false, so a tagged widget's whole subtree stays plain.
    skinned = skinned && widget->property("tag").toInt() != kUnskinnedTag;
    widget->setProperty("skin", skinned);
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) Mark(w, skinned);
}

// The skin's own font (assets/make-ui-font.sh), registered once in the process: the window's
// texts in a part of WenQuanYi Micro Hei, whose first frame then touches 54 KB of font instead of
// 3 MB. Where it cannot be had, the style sheet's next families draw them. Registered as the
// resource's own bytes (stored uncompressed), which stay for the process's life: registered by its
// resource path, the font was read into memory twice, once as it was registered and again as
// FreeType opened it (128 KiB of heap at the first frame, bench/startup).
static void LoadFont() {
    static const bool loaded = [] {
        const QResource font(QStringLiteral(":/morvane/morvane-ui.ttf"));
        if (!font.isValid() || font.compressionAlgorithm() != QResource::NoCompression) return false;
        return QFontDatabase::addApplicationFontFromData(
                   QByteArray::fromRawData(reinterpret_cast<const char*>(font.data()), qsizetype(font.size()))) >= 0;
    }();
    (void)loaded;
}

void SkinData::PrepareWindow(QWidget* window) {
    LoadFont();
    // As skin.qss gives it to every skinned control.
    QFont font;
    font.setFamilies({QString::fromLatin1(kFontFamily), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("sans-serif")});
    font.setPointSize(10);
    window->setFont(font);
}

void SkinData::setActive(bool on) {
    if (on == active_ || !window_) return;
    active_ = on;
    if (on) LoadFont();
    Mark(window_, on);
    window_->setStyleSheet(on ? styleSheet_ : QString());
}

SkinCaption::SkinCaption(QWidget* window) : QObject(window) {}

}  // namespace platform
