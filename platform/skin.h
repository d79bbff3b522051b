// The window's skin: a style sheet compiled into the program, switched on at
// start-up. A control whose `tag` property is 99 keeps the plain look.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace platform {

// The skin engine. Holds a skin (a Qt style sheet) and applies it to a window
// and its controls while it is switched on. It is created switched off.
//
// The style sheet's rules select skinned controls by the dynamic property
// `skin`, which the engine sets to true on every control it skins; controls
// tagged 99, and everything inside them, are left without it.
class SkinData : public QObject {
    Q_OBJECT
public:
    static constexpr int kUnskinnedTag = 99;
    // The family of the font the skin draws the window's own texts in: the characters of the
    // form's texts, cut out of WenQuanYi Micro Hei. Text the user types is drawn in the whole font.
    static constexpr char kFontFamily[] = "Morvane UI";

    // `window` is the window to skin; `styleSheet` the skin, by default the
    // one compiled into the program.
    explicit SkinData(QWidget* window, QString styleSheet = DefaultSkin());

    static QString DefaultSkin();

    // Gives `window` the font the skin gives its controls, before they are made: a control that
    // lays its text out as it is made (a line edit) then does so once, in the font it keeps, rather
    // than first in the application's font, whose engine, hinter and glyphs the first frame would
    // load for nothing. Registers the skin's font, as setActive() does.
    static void PrepareWindow(QWidget* window);

    bool active() const { return active_; }
    void setActive(bool on);

    const QString& styleSheet() const { return styleSheet_; }

private:
    void Mark(QWidget* widget, bool skinned);

    QPointer<QWidget> window_;
    QString styleSheet_;
    bool active_ = false;
};

// The caption part of the skin. Where the window manager draws the title bar,
// as on every Linux desktop, switching it on changes nothing that shows; it
// exists so that start-up switches on the same parts everywhere.
class SkinCaption : public QObject {
    Q_OBJECT
public:
    explicit SkinCaption(QWidget* window);
    bool active() const { return active_; }
    void setActive(bool on) { active_ = on; }

private:
    bool active_ = false;
};

}  // namespace platform
