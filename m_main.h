// The main window: text on the left, codes on the right, settings on top,
// links and the exit button at the bottom. Every edit in one area rewrites
// the other.
#pragma once

#include "character_info.h"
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

class QHelpEvent;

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
        std::function<bool(const QUrl&)> openUrl;  // hands an address to the browser: whether it took it
        std::function<QDate()> today;              // the local date
        QUrl homePage;                             // the address both links open
    };
    static Services DefaultServices();

    explicit Tm_main_frm(QWidget* parent = nullptr);
    explicit Tm_main_frm(Services services, QWidget* parent = nullptr);

    // The window's non-visual parts.
    platform::SkinCaption* SkinCaption1;
    platform::SkinData* SkinData1;
    QTimer* Timer1;  // how long a notice stays in the status line

    // A notice in the status line stays this long, then the status comes back.
    static constexpr int kNoticeMs = 4000;
    // A selection of more units than this is counted in slices of as many, between events.
    static constexpr qsizetype kCountAtOnce = 65536;

    // Whether the codes are being rewritten for new settings in slices between events (Mirror).
    bool rewritePending() const { return mirror_.rewriting(); }
    // The CPU a slice of that rewrite takes at most, about.
    static constexpr int kRewriteSliceMs = 8;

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
    void SetUpStatus();
    void FormCreate();
    void FormResize();
    void FormShow();
    void PlaceOn(const QRect& available);
    void FormFramed();  // the window system has told of the frame
    void Memo1Change(const TextEditor::Change& change);
    void Memo2Change(const TextEditor::Change& change);
    void Memo1Navigated();
    void Memo2Navigated();
    void Navigated(const QWidget* area);
    void Edit1Change();
    bool CopyDropBetweenAreas(QObject* watched, QEvent* event);
    // Does what the mirror says: replaces part of an area, marks a stop, or
    // tells why the codes could not be written.
    // `codeCaret`, where given, is where the code area's caret and anchor go after its replacement.
    void Apply(Mirror::Reply reply, std::optional<std::pair<qsizetype, qsizetype>> codeCaret = {});
    void SpeedButton15Click();
    void Image1Click();
    void SpeedButton16Click();
    void RevealBanner();
    void RadixToggled();
    void ShowRadixChoice();
    void ComboBox1Change(int index);
    void NotationEdited();
    void ShowFormat();

    Mirror::Settings FormSettings() const;  // the notation the form shows
    static std::optional<LineBreaker::CodeList> CodeBreaksOf(
        const engine::Notation& notation);  // where its code list breaks lines
    // A setting changed: the codes follow it, the code area's caret and selection on the codes of the
    // same characters as before.
    void SettingsChanged();
    // Which characters a code area position stands on, and where in their codes.
    struct CodePlace {
        Mirror::Span text;
        qsizetype into = 0;  // units into the characters' codes
        bool atEnd = false;  // at their end
    };
    std::optional<CodePlace> CodePlaceOf(qsizetype position);
    qsizetype CodeAt(const CodePlace& place);  // where a place's codes are now
    // The rewrite in slices: the next ones, and all of the rest at once before an edit comes.
    void RewriteSlice();
    void FinishRewrite();
    bool MayEdit(const QEvent* event) const;
    // Applies a slice, the code area's caret and anchor on their characters' codes once both are
    // rewritten.
    void ApplySlice(Mirror::Reply reply);
    void UpdateLinks();
    void DescribeStop();  // the code area's accessible description
    // The area whose caret and selection light up the other: the one with focus, else the one that
    // had it last (while a setting is changed, say).
    TextEditor* LinkSource() const;
    // The status line (Label3) for the source's caret or selection; [from, to) are the text's units
    // it stands on (a caret's character, a selection's characters).
    void UpdateStatus(const TextEditor* source, qsizetype from, qsizetype to);
    void CountSlice();
    void ShowStatus();
    void ShowNotice(const QString& notice);  // for kNoticeMs
    // The tooltip over the code area: what the code under the pointer stands for, or why it does not
    // read. The code unit `at`'s tip, empty where there is none (a separator, a line break).
    bool ShowCodeTip(const QHelpEvent* help);
    QString CodeTip(qsizetype at);

    Services services_;
    bool centred_ = false;
    bool framed_ = false;  // placed again once its frame was known
    int framePaints_ = 0;
    static constexpr int kFramePaints = 8;  // the frames after which a frame that never came is given up
    bool iconSet_ = false;                  // the window icon is set after the first frame
    Mirror mirror_;                         // the two areas' correspondence, and what an edit of one makes of the other
    QTimer links_;                          // one highlight update after each burst of changes
    bool revealLinks_ = false;              // the user moved a caret: the highlight may scroll into view
    TextEditor* linkSource_ = nullptr;      // the area that had the focus last
    QString status_;                        // the status line's text, while a notice shows too
    // A long selection's counts, made in slices: the counter, the text's revision and the end of the
    // stretch it counts, and the rest of the line.
    struct Counting {
        info::Counter counter;
        qint64 revision = 0;
        qsizetype to = 0;
        QString place;
    } counting_;
    QTimer countLater_;

    // The least number of digits: the chosen format's, until the radix is chosen anew (the form
    // has no field of its own for it).
    int digits_ = engine::Notation::kRadixDigits;
    QTimer rewriteLater_;
    // The code area's caret and anchor while their codes wait for a slice (the user has not moved them).
    std::optional<std::pair<CodePlace, CodePlace>> rewriteCaret_;
    bool rewriting_ = false;  // the program is rewriting an area: the caret moves it makes reveal nothing
    bool forwardingDrop_ = false;
};
