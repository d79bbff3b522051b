/*
 * Switches a window's style sheet on and off, marking the widget tree with the property its rules
 * select by.
 */
#include "skin.h"

#include <QFile>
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

void SkinData::setActive(bool on) {
    if (on == active_ || !window_) return;
    active_ = on;
    // Marks come first: Qt does not re-evaluate property selectors when a property changes later,
    // only when the sheet is applied.
    Mark(window_, on);
    window_->setStyleSheet(on ? styleSheet_ : QString());
}

SkinCaption::SkinCaption(QWidget* window) : QObject(window) {}

}  // namespace platform
