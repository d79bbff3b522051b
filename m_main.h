// The main window: text on the left, codes on the right, settings on top,
// links and the exit button at the bottom. Every edit in one area rewrites
// the other.
#pragma once

#include "mirror.h"
#include "ui_m_main.h"

#include <QDate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace platform {
class SkinCaption;
class SkinData;
}  // namespace platform

// The controls come from the form m_main.ui, under their form names
// (Memo1, Edit1, SpeedButton15, ...), as fields of Ui::m_main_frm.
class Tm_main_frm : public QWidget, public Ui::m_main_frm {
    Q_OBJECT
public:
    // What the window reaches outside itself; tests replace these.
    struct Services {
        std::function<void(const QUrl&)> openUrl;  // hands an address to the browser
        std::function<QDate()> today;              // the local date
        QUrl homePage;                             // the address both links open
    };
    static Services DefaultServices();

    explicit Tm_main_frm(QWidget* parent = nullptr);
    explicit Tm_main_frm(Services services, QWidget* parent = nullptr);

    // The window's non-visual parts.
    platform::SkinCaption* SkinCaption1;
    platform::SkinData* SkinData1;

    // The day after which the banner shows: 26 July 2011.
    static constexpr qint64 kBannerRevealDay = 40750;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpForm();
    void FormCreate();
    void FormResize();
    void FormShow();
    void PlaceOn(const QRect& available);
    void Memo1Change();
    void Memo2Change();
    void Memo1Navigated();
    void Memo2Navigated();
    void Navigated(const QWidget* area);
    void Edit1Change();
    bool CopyDropBetweenAreas(QObject* watched, QEvent* event);
    // Does what the mirror says: replaces part of an area, marks a stop, or
    // tells why the codes could not be written.
    // `codeCaret`, where given, is where the code area's caret and anchor go after its replacement.
    void Apply(const Mirror::Reply& reply, std::optional<std::pair<qsizetype, qsizetype>> codeCaret = {});
    void SpeedButton15Click();
    void Image1Click();
    void SpeedButton16Click();
    void RevealBanner();
    void RadixToggled();

    Mirror::Settings FormSettings() const;  // the separator and the radix the form shows
    // A setting changed: the codes follow it, the code area's caret and selection on the codes of the
    // same characters as before.
    void SettingsChanged();
    void UpdateLinks();
    // The area whose caret and selection light up the other: the one with focus, else the one that
    // had it last (while a setting is changed, say).
    TextEditor* LinkSource() const;

    Services services_;
    bool centred_ = false;
    bool iconSet_ = false;              // the window icon is set after the first frame
    Mirror mirror_;                     // the two areas' correspondence, and what an edit of one makes of the other
    QTimer links_;                      // one highlight update after each burst of changes
    bool revealLinks_ = false;          // the user moved a caret: the highlight may scroll into view
    TextEditor* linkSource_ = nullptr;  // the area that had the focus last

    bool rewriting_ = false;  // the program is rewriting an area
    bool forwardingDrop_ = false;
};
