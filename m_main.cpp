#include "m_main.h"

#include "morvane_version.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"
#include "window/banner.h"
#include "window/sized_icon.h"
#include "editor/text_editor.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QDropEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Widens [from, to) of a text so that it holds whole surrogate pairs.
void WholePairs(const GapText& text, qsizetype& from, qsizetype& to) {
    if (from > 0 && from < text.size() && text.at(from).isLowSurrogate()) --from;
    if (to > from && to < text.size() && text.at(to - 1).isHighSurrogate()) ++to;
}

}  // namespace

Tm_main_frm::Services Tm_main_frm::DefaultServices() {
    return {[](const QUrl& address) { platform::OpenUrl(address); }, platform::LocalDate, platform::HomePage()};
}

Tm_main_frm::Tm_main_frm(QWidget* parent) : Tm_main_frm(DefaultServices(), parent) {}

Tm_main_frm::Tm_main_frm(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    SetUpForm();
    FormCreate();
}

void Tm_main_frm::SetUpForm() {
    platform::SkinData::PrepareWindow(this);
    setupUi(this);
    setWindowTitle(QStringLiteral(MORVANE_TITLE));

    SetBanner(Image1);
    Image1->installEventFilter(this);
    QPalette blue = SpeedButton15->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    SpeedButton15->setPalette(blue);

    SkinCaption1 = new platform::SkinCaption(this);
    SkinCaption1->setObjectName(QStringLiteral("SkinCaption1"));
    SkinData1 = new platform::SkinData(this);
    SkinData1->setObjectName(QStringLiteral("SkinData1"));

    // Every change of either area is told to the mirror as it happens; the
    // user's own converts once the editor has told all of it.
    connect(Memo1, &TextEditor::contentsChange, this, [this](qsizetype from, qsizetype, qsizetype added) {
        mirror_.Changed(Mirror::Area::Text, from, Memo1->removedText(), added, Memo1->units(), rewriting_);
    });
    connect(Memo2, &TextEditor::contentsChange, this, [this](qsizetype from, qsizetype, qsizetype added) {
        mirror_.Changed(Mirror::Area::Codes, from, Memo2->removedText(), added, Memo2->units(), rewriting_);
        links_.start();
    });
    connect(Memo1, &TextEditor::textChanged, this, &Tm_main_frm::Memo1Change);
    connect(Memo2, &TextEditor::textChanged, this, &Tm_main_frm::Memo2Change);
    // A drag from one area into the other copies, so that the source keeps
    // what the drop converts.
    Memo1->viewport()->installEventFilter(this);
    Memo2->viewport()->installEventFilter(this);

    // Which codes belong to which characters, shown while the caret moves.
    links_.setSingleShot(true);
    links_.setInterval(0);
    connect(&links_, &QTimer::timeout, this, &Tm_main_frm::UpdateLinks);
    connect(Memo1, &TextEditor::cursorPositionChanged, this, &Tm_main_frm::Memo1Navigated);
    connect(Memo1, &TextEditor::selectionChanged, this, &Tm_main_frm::Memo1Navigated);
    connect(Memo2, &TextEditor::cursorPositionChanged, this, &Tm_main_frm::Memo2Navigated);
    connect(Memo2, &TextEditor::selectionChanged, this, &Tm_main_frm::Memo2Navigated);
    // A focus change moves the highlight to the other side and scrolls nothing.
    connect(qApp, &QApplication::focusChanged, &links_, [this] { links_.start(); });
    connect(RadioButton1, &QRadioButton::toggled, this, &Tm_main_frm::RadixToggled);
    RadixToggled();
    connect(Edit1, &QLineEdit::textChanged, this, &Tm_main_frm::Edit1Change);
    connect(SpeedButton15, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton15Click);
    connect(SpeedButton16, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton16Click);

    // Never so narrow that the bottom band's banner and buttons overlap.
    const QMargins band = bottom->contentsMargins();
    const int bandWidth = band.left() + Image1->minimumWidth() + SpeedButton15->minimumWidth() +
                          SpeedButton16->minimumWidth() + 3 * bottom->spacing() + band.right();
    setMinimumWidth(std::max(minimumWidth(), bandWidth));
}

void Tm_main_frm::FormCreate() {
    RevealBanner();
    SkinCaption1->setActive(true);
    SkinData1->setActive(true);
}

void Tm_main_frm::RevealBanner() {
    if (services_.today && platform::DayNumber(services_.today()) > kBannerRevealDay) Image1->setVisible(true);
}

void Tm_main_frm::FormResize() {
    GroupBox1->setFixedWidth(frameGeometry().width() / 2);
    layout()->activate();  // the code group takes the rest now, not at the next event
}

void Tm_main_frm::RadixToggled() {
    // Only the checked choice is a tab stop; the arrow keys still move
    // between the two.
    for (QRadioButton* choice : {RadioButton1, RadioButton2})
        choice->setFocusPolicy(choice->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    Apply(mirror_.SetSettings(FormSettings(), Memo1->units(), Memo2->units()));
}

void Tm_main_frm::FormShow() {
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen()) PlaceOn(s->availableGeometry());
    }
    Memo1->setFocus(Qt::OtherFocusReason);
}

// Centred in the screen's free area, its frame inside it: at a large scale the
// window shrinks to fit where its layout lets it, and its title bar stays on
// the screen whatever it cannot give up.
void Tm_main_frm::PlaceOn(const QRect& available) {
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    const QSize room = available.size().shrunkBy(frame);
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room).expandedTo(minimumSize()));
    QRect outer(QPoint(), size().grownBy(frame));
    outer.moveCenter(available.center());
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    move(outer.topLeft());  // a window's position is its frame's
}

bool Tm_main_frm::event(QEvent* event) {
    // The highlight, and the scroll that shows it, before the frame that follows the change: an area
    // then lays out only the lines it goes to show, never those it is about to leave (at the far end
    // of a long code list, a key at the text's start cost 50 ms more for them).
    if (event->type() == QEvent::UpdateRequest && links_.isActive()) {
        links_.stop();
        UpdateLinks();
    }
    return QWidget::event(event);
}

void Tm_main_frm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void Tm_main_frm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The icon once the first frame is out: the window system reads every size
    // of it when it is set, which the first frame need not wait for.
    if (!iconSet_) {
        iconSet_ = true;
        QTimer::singleShot(0, this, [this] {
            setWindowIcon(SizedIcon({{32, QStringLiteral(":/morvane/icons/morvane-32.png")},
                                     {256, QStringLiteral(":/morvane/icons/morvane-256.png")}}));
        });
    }
}

void Tm_main_frm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormResize();
    // The program showing the window, not the window system restoring it
    // from the task bar: there the focus stays where the user left it.
    if (!event->spontaneous()) FormShow();
}

bool Tm_main_frm::eventFilter(QObject* watched, QEvent* event) {
    if (CopyDropBetweenAreas(watched, event)) return true;
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint())) {
            Image1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A drag from one area over the other is offered to it as a copy only: a
// move would take the text out of the source area, whose own change then
// rewrites the area the text was dropped into.
bool Tm_main_frm::CopyDropBetweenAreas(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (forwardingDrop_ || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
        return false;
    QWidget* other = watched == Memo1->viewport()   ? static_cast<QWidget*>(Memo2)
                     : watched == Memo2->viewport() ? static_cast<QWidget*>(Memo1)
                                                    : nullptr;
    auto* drop = static_cast<QDropEvent*>(event);
    auto* source = qobject_cast<QWidget*>(drop->source());
    if (!other || !source || (source != other && !other->isAncestorOf(source))) return false;
    if (!(drop->possibleActions() & Qt::CopyAction)) return false;
    const QPoint at = drop->position().toPoint();
    std::unique_ptr<QDropEvent> copy;
    if (type == QEvent::Drop)
        copy = std::make_unique<QDropEvent>(drop->position(), Qt::CopyAction, drop->mimeData(), drop->buttons(),
                                            drop->modifiers());
    else if (type == QEvent::DragEnter)
        copy =
            std::make_unique<QDragEnterEvent>(at, Qt::CopyAction, drop->mimeData(), drop->buttons(), drop->modifiers());
    else
        copy =
            std::make_unique<QDragMoveEvent>(at, Qt::CopyAction, drop->mimeData(), drop->buttons(), drop->modifiers());
    copy->setDropAction(Qt::CopyAction);
    {
        const QScopedValueRollback guard(forwardingDrop_, true);
        QCoreApplication::sendEvent(watched, copy.get());
    }
    drop->setDropAction(copy->isAccepted() ? Qt::CopyAction : Qt::IgnoreAction);
    drop->setAccepted(copy->isAccepted());
    return true;
}

Mirror::Settings Tm_main_frm::FormSettings() const {
    return {Edit1->text(), RadioButton2->isChecked() ? engine::Radix::Hexadecimal : engine::Radix::Decimal};
}

// The user's edit of the text (the program's own converts nothing back).
void Tm_main_frm::Memo1Change() {
    if (!rewriting_) Apply(mirror_.Convert(Mirror::Area::Text, Memo1->units(), Memo2->units(), Memo1->revision()));
}

// The user's edit of the codes.
void Tm_main_frm::Memo2Change() {
    if (!rewriting_) Apply(mirror_.Convert(Mirror::Area::Codes, Memo1->units(), Memo2->units(), Memo2->revision()));
}

// A setting changed: the codes follow it where they are the text's own.
void Tm_main_frm::Edit1Change() { Apply(mirror_.SetSettings(FormSettings(), Memo1->units(), Memo2->units())); }

void Tm_main_frm::Apply(const Mirror::Reply& reply) {
    if (reply.replace) {
        TextEditor* area = reply.area == Mirror::Area::Text ? Memo1 : Memo2;
        const QScopedValueRollback guard(rewriting_, true);
        area->replaceRange(reply.from, reply.removed, reply.text, reply.join);
    }
    if (reply.mark) Memo2->setMark(reply.mark->from, reply.mark->length);
    if (!reply.refused.isEmpty()) {
        // Said in the window, without stopping the typing: the box is window-modal and opens at once.
        auto* box = findChild<QMessageBox*>(QStringLiteral("CodesRefused"));
        if (!box) {
            box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("CodesRefused"));
        }
        box->setText(reply.refused);
        box->open();
    }
}

void Tm_main_frm::Memo1Navigated() { Navigated(Memo1); }

void Tm_main_frm::Memo2Navigated() { Navigated(Memo2); }

void Tm_main_frm::Navigated(const QWidget* area) {
    // Only the user's own moves may scroll the other area to the highlight;
    // a rewrite that shifts a caret does not.
    if (!rewriting_ && area->hasFocus()) revealLinks_ = true;
    links_.start();
}

void Tm_main_frm::UpdateLinks() {
    const bool reveal = std::exchange(revealLinks_, false);
    const GapText& text = Memo1->units();
    const qsizetype size = text.size();
    const GapText& codes = Memo2->units();
    if (Memo1->hasFocus()) {
        Memo1->setHighlight(0, 0);
        qsizetype from = Memo1->selectionStart(), to = Memo1->selectionEnd();
        if (from == to) {
            // The character after the caret, or before it at the very end.
            if (size <= 0) {
                Memo2->setHighlight(0, 0);
                return;
            }
            if (from >= size) from = size - 1;
            to = from + 1;
        }
        WholePairs(text, from, to);
        const Mirror::Span span = mirror_.CodesOf(text, codes, from, to);
        Memo2->setHighlight(span.from, span.length);
        if (reveal && span.length > 0) Memo2->revealRange(span.from, span.from + span.length);
    } else if (Memo2->hasFocus()) {
        Memo2->setHighlight(0, 0);
        const Mirror::Span span = mirror_.TextOf(text, codes, Memo2->selectionStart(), Memo2->selectionEnd());
        qsizetype from = span.from, to = span.from + span.length;
        WholePairs(text, from, to);
        Memo1->setHighlight(from, to - from);
        if (reveal && to > from) Memo1->revealRange(from, to);
    }
}

void Tm_main_frm::SpeedButton15Click() {
    if (services_.openUrl) services_.openUrl(services_.homePage);
}

void Tm_main_frm::Image1Click() {
    if (services_.openUrl) services_.openUrl(services_.homePage);
}

void Tm_main_frm::SpeedButton16Click() { close(); }
