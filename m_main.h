// The main window: text on the left, codes on the right, settings on top,
// links and the exit button at the bottom. Every edit in one area rewrites
// the other.
#pragma once

#include "code_map.h"
#include "splice.h"
#include "written_map.h"
#include "ui_m_main.h"

#include <QDate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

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
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpForm();
    void FormCreate();
    void FormResize();
    void FormShow();
    void Memo1Change();
    void Memo2Change();
    void Memo1Navigated();
    void Memo2Navigated();
    void Navigated(const QWidget* area);
    // Whether an edit of `area`, now at these undo and redo depths, continues
    // the burst whose rewrite of the other area made an undo step to join.
    bool ContinuesBurst(const QObject* area, qsizetype undoSteps, qsizetype redoSteps);
    bool CopyDropBetweenAreas(QObject* watched, QEvent* event);
    void WriteCodes(const QString& raw, const Splice& change, int radix);
    void SpeedButton15Click();
    void Image1Click();
    void SpeedButton16Click();
    void RevealBanner();
    void RadixToggled();

    int Radix() const;  // 10 or 16 from the checked choice, 0 if neither
    QString TextToCodes(const QString& text, int radix) const;
    // Where reading stopped, if it did, goes to `stoppedAt` (npos if not).
    QString CodesToText(const QString& codes, int radix, std::size_t* stoppedAt = nullptr) const;

    // Linked highlighting and the mark on a token that does not read.
    void MapCodes(int radix);
    void MarkStop(std::size_t stoppedAt);  // in the code area's own units
    void UpdateLinks();

    Services services_;
    bool centred_ = false;
    bool iconSet_ = false;        // the window icon is set after the first frame
    engine::CodeMap map_;         // between the codes and the text they read back to
    engine::WrittenMap written_;  // between the text and the codes written from it
    bool codesWritten_ = false;   // the codes are as written from the text (else: the text as read from them)
    QString writtenSeparator_;    // how they were written
    engine::Radix writtenRadix_ = engine::Radix::Decimal;
    QTimer links_;              // one highlight update after each burst of changes
    bool revealLinks_ = false;  // the user moved a caret: the highlight may scroll into view

    QString text1_;           // the text area's text as last seen
    bool rewriting_ = false;  // the program is rewriting an area
    bool forwardingDrop_ = false;
    // The user's burst of edits in one area, and whether it has made an undo
    // step in the other area yet.
    struct Burst {
        const QObject* area = nullptr;
        qsizetype undoSteps = -1, redoSteps = -1;
        bool stepMade = false;
    } burst_;
};
