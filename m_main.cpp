#include "m_main.h"

#include "codes.h"
#include "morvane_version.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"
#include "banner.h"
#include "sized_icon.h"
#include "text_editor.h"
#include "splice.h"

#include <QApplication>
#include <QLineEdit>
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

std::u16string_view View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.constData()), static_cast<std::size_t>(s.size())};
}

QString FromUnits(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// An area's text (line breaks as '\n') as the engine takes it, each line
// break as CR LF.
QString WithCrLf(const QString& text) {
    if (!text.contains(QLatin1Char('\n'))) return text;
    QString crlf = text;
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return crlf;
}

// Rewrites [from, to) of an area whose text is `current` to hold `part` by
// replacing only what differs. Its caret, selection and scroll position stay
// wherever the two texts agree. The replacement is an undo step of its own,
// never merged with the user's typing, or, with `join`, part of the step
// before it. Says whether anything changed.
bool Rewrite(TextEditor* area, std::u16string_view current, std::size_t from, std::size_t to, const QString& part,
             bool join) {
    const Splice edit = FindSplice(current.substr(from, to - from), View(part));
    if (edit.empty()) return false;
    // mid() of the whole part shares it: a whole new text is not copied again.
    area->replaceRange(static_cast<qsizetype>(from + edit.from), static_cast<qsizetype>(edit.removed),
                       part.mid(static_cast<qsizetype>(edit.from), static_cast<qsizetype>(edit.inserted)), join);
    return true;
}

engine::Radix EngineRadix(int radix) { return radix == 16 ? engine::Radix::Hexadecimal : engine::Radix::Decimal; }

// Widens [from, to) of a text so that it holds whole surrogate pairs.
void WholePairs(const QString& text, qsizetype& from, qsizetype& to) {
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
    connect(Memo2, &TextEditor::contentsChange, this, [this](qsizetype from, qsizetype removed, qsizetype added) {
        map_.Edit(static_cast<std::size_t>(from), static_cast<std::size_t>(removed), static_cast<std::size_t>(added));
        links_.start();
    });
    connect(Memo1, &TextEditor::cursorPositionChanged, this, &Tm_main_frm::Memo1Navigated);
    connect(Memo1, &TextEditor::selectionChanged, this, &Tm_main_frm::Memo1Navigated);
    connect(Memo2, &TextEditor::cursorPositionChanged, this, &Tm_main_frm::Memo2Navigated);
    connect(Memo2, &TextEditor::selectionChanged, this, &Tm_main_frm::Memo2Navigated);
    // A focus change moves the highlight to the other side, scrolls nothing,
    // and ends the burst of edits that one undo step gathers.
    connect(qApp, &QApplication::focusChanged, &links_, [this] {
        burst_ = {};
        links_.start();
    });
    connect(RadioButton1, &QRadioButton::toggled, this, &Tm_main_frm::RadixToggled);
    RadixToggled();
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
}

void Tm_main_frm::FormShow() {
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    Memo1->setFocus(Qt::OtherFocusReason);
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

int Tm_main_frm::Radix() const {
    if (RadioButton1->isChecked()) return 10;
    if (RadioButton2->isChecked()) return 16;
    return 0;
}

void Tm_main_frm::Memo1Change() {
    // Only a change of the text counts (not a composition shown or hidden).
    QString text = Memo1->text();
    const Splice change = FindSplice(View(text1_), View(text));
    if (change.empty()) return;
    // The program's own rewrite converts nothing back.
    if (const int radix = Radix(); radix && !rewriting_) WriteCodes(text, change, radix);
    written_.Invalidate(change.from);
    text1_ = std::move(text);
}

// Writes the codes of the text area's new text, which `change` made from
// text1_, into the code area.
void Tm_main_frm::WriteCodes(const QString& raw, const Splice& change, int radix) {
    const bool join = ContinuesBurst(Memo1, Memo1->undoSteps(), Memo1->redoSteps());
    const QString separator = Edit1->text();
    const engine::Radix engineRadix = EngineRadix(radix);
    const QScopedValueRollback guard(rewriting_, true);
    if (codesWritten_ && separator == writtenSeparator_ && engineRadix == writtenRadix_) {
        // The codes are still as they were written from the text before this
        // edit: only the edited units' codes change. The splice never cuts a
        // surrogate pair in either text, so a surrogate half whose code its
        // neighbour decides is inside it.
        const std::size_t codeFrom = written_.CodeStart(View(text1_), change.from);
        const std::size_t codeTo = written_.CodeStart(View(text1_), change.from + change.removed);
        const QString part =
            WithCrLf(raw.mid(static_cast<qsizetype>(change.from), static_cast<qsizetype>(change.inserted)));
        const QString codes = TextToCodes(part, radix);
        const auto at = static_cast<qsizetype>(codeFrom), length = static_cast<qsizetype>(codeTo - codeFrom);
        if (QStringView(Memo2->text()).mid(at, length) != codes) {
            Memo2->replaceRange(at, length, codes, join);
            burst_.stepMade = true;
        }
    } else {
        const QString codes = TextToCodes(WithCrLf(raw), radix);
        burst_.stepMade |=
            Rewrite(Memo2, View(Memo2->text()), 0, static_cast<std::size_t>(Memo2->text().size()), codes, join);
        written_ = engine::WrittenMap(static_cast<std::size_t>(separator.size()), engineRadix, u'\n');
        writtenSeparator_ = separator;
        writtenRadix_ = engineRadix;
    }
    // The codes are the text's own now; no reading has stopped in them, and
    // each character's codes stand where they were written.
    Memo2->setMark(0, 0);
    codesWritten_ = true;
}

void Tm_main_frm::Memo2Change() {
    if (rewriting_) return;  // the program's own rewrite: no echo
    const int radix = Radix();
    if (!radix) return;
    const bool join = ContinuesBurst(Memo2, Memo2->undoSteps(), Memo2->redoSteps());
    const QString& codes = Memo2->text();
    const std::u16string_view separator = View(Edit1->text());
    if (codesWritten_ || !map_.Reads(separator, EngineRadix(radix))) {
        // The text is not (or no longer) what these codes read back to with
        // these settings: all of it is read again.
        MapCodes(radix);
        std::size_t stoppedAt = std::u16string_view::npos;
        const QString text = TextEditor::normalizeBreaks(CodesToText(codes, radix, &stoppedAt));
        {
            const QScopedValueRollback guard(rewriting_, true);
            burst_.stepMade |= Rewrite(Memo1, View(text1_), 0, static_cast<std::size_t>(text1_.size()), text, join);
        }
        map_.MarkRead();
        MarkStop(stoppedAt);
    } else {
        // The text is what the codes read back to before this edit: only the
        // tokens around it are read again.
        const engine::CodeMap::Change change = map_.Reread(View(codes));
        const std::size_t size = static_cast<std::size_t>(text1_.size());
        const std::size_t from = std::min(change.textFrom, size);
        const std::size_t to =
            change.textTo == std::u16string_view::npos ? size : std::clamp(change.textTo, from, size);
        const QString part = TextEditor::normalizeBreaks(FromUnits(change.text));
        {
            const QScopedValueRollback guard(rewriting_, true);
            burst_.stepMade |= Rewrite(Memo1, View(text1_), from, to, part, join);
        }
        // A stop after the part read again stays where it was; one inside it
        // is new, and reading to the end finds it or none.
        if (change.stoppedAt != std::u16string_view::npos || change.textTo == std::u16string_view::npos)
            MarkStop(change.stoppedAt);
    }
    codesWritten_ = false;  // the text is what the codes read back to
}

bool Tm_main_frm::ContinuesBurst(const QObject* area, qsizetype undoSteps, qsizetype redoSteps) {
    // The user's area still on the same undo step: the same typing run, so
    // the other area's rewrite joins the step it made for this run.
    const bool same = burst_.area == area && burst_.undoSteps == undoSteps && burst_.redoSteps == redoSteps;
    if (!same) burst_ = {area, undoSteps, redoSteps, false};
    return same && burst_.stepMade;
}

void Tm_main_frm::Memo1Navigated() { Navigated(Memo1); }

void Tm_main_frm::Memo2Navigated() { Navigated(Memo2); }

void Tm_main_frm::Navigated(const QWidget* area) {
    // Only the user's own moves may scroll the other area to the highlight;
    // a rewrite that shifts a caret does not.
    if (!rewriting_ && area->hasFocus()) revealLinks_ = true;
    links_.start();
}

void Tm_main_frm::MapCodes(int radix) {
    const std::u16string_view separator = View(Edit1->text());
    if (!map_.Reads(separator, EngineRadix(radix))) map_ = engine::CodeMap(separator, EngineRadix(radix));
}

void Tm_main_frm::MarkStop(std::size_t stoppedAt) {
    if (stoppedAt == std::u16string_view::npos) {
        Memo2->setMark(0, 0);
        return;
    }
    // The token that failed runs to the next separator or the end.
    const QString& codes = Memo2->text();
    const QString separator = Edit1->text();
    const qsizetype start = static_cast<qsizetype>(stoppedAt);
    qsizetype end = separator.isEmpty() ? -1 : codes.indexOf(separator, start);
    if (end < 0) end = codes.size();
    Memo2->setMark(start, end - start);
}

void Tm_main_frm::UpdateLinks() {
    const bool reveal = std::exchange(revealLinks_, false);
    const QString& text = Memo1->text();
    const qsizetype size = text.size();
    const std::u16string_view codes = View(Memo2->text());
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
        const engine::CodeMap::Span positions{static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
        const engine::CodeMap::Span span =
            codesWritten_ ? written_.CodesOf(View(text), positions) : map_.CodesOf(codes, positions);
        Memo2->setHighlight(static_cast<qsizetype>(span.from), static_cast<qsizetype>(span.to - span.from));
        if (reveal && span.to > span.from)
            Memo2->revealRange(static_cast<qsizetype>(span.from), static_cast<qsizetype>(span.to));
    } else if (Memo2->hasFocus()) {
        Memo2->setHighlight(0, 0);
        const engine::CodeMap::Span code{static_cast<std::size_t>(Memo2->selectionStart()),
                                         static_cast<std::size_t>(Memo2->selectionEnd())};
        const engine::CodeMap::Span span = codesWritten_ ? written_.TextOf(View(text), code) : map_.TextOf(codes, code);
        qsizetype from = static_cast<qsizetype>(std::min<std::size_t>(span.from, static_cast<std::size_t>(size)));
        qsizetype to = static_cast<qsizetype>(std::min<std::size_t>(span.to, static_cast<std::size_t>(size)));
        WholePairs(text, from, to);
        Memo1->setHighlight(from, to - from);
        if (reveal && to > from) Memo1->revealRange(from, to);
    }
}

QString Tm_main_frm::TextToCodes(const QString& text, int radix) const {
    // Written straight into the string the code area keeps: a code list is
    // up to seven times its text, and is held once.
    const std::u16string_view separator = View(Edit1->text());
    const engine::Radix engineRadix = EngineRadix(radix);
    QString codes(static_cast<qsizetype>(engine::CodesCapacity(View(text), separator.size(), engineRadix)),
                  Qt::Uninitialized);
    codes.truncate(static_cast<qsizetype>(
        engine::WriteCodes(View(text), separator, engineRadix, reinterpret_cast<char16_t*>(codes.data()))));
    return codes;
}

QString Tm_main_frm::CodesToText(const QString& codes, int radix, std::size_t* stoppedAt) const {
    // What came before a bad token is kept; where it stopped is marked.
    engine::CodesResult result = engine::CodesToText(View(codes), View(Edit1->text()), EngineRadix(radix));
    if (stoppedAt) *stoppedAt = result.stoppedAt;
    return FromUnits(result.text);
}

void Tm_main_frm::SpeedButton15Click() {
    if (services_.openUrl) services_.openUrl(services_.homePage);
}

void Tm_main_frm::Image1Click() {
    if (services_.openUrl) services_.openUrl(services_.homePage);
}

void Tm_main_frm::SpeedButton16Click() { close(); }
