#include "m_main.h"

#include "morvane_version.h"
#include "engine/reader.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"
#include "window/banner.h"
#include "window/sized_icon.h"
#include "editor/text_editor.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// How the format box names the named formats, in their order; the last entry is for any other
// notation.
struct FormatEntry {
    const char* name;
    const char* label;
};
constexpr FormatEntry kFormatEntries[] = {
    {"hash", "默认 #"},   {"html", "HTML &#;"}, {"html-hex", "HTML &#x;"}, {"js", "JS \\u"},
    {"es6", "ES6 \\u{}"}, {"uplus", "U+"},      {"css", "CSS \\"},         {"url", "URL %"},
};
const char* const kCustomFormat = "自定义";

// Widens [from, to) of a text so that it holds whole surrogate pairs.
void WholePairs(const TextReads& text, qsizetype& from, qsizetype& to) {
    if (from > 0 && from < text.size() && text.at(from).isLowSurrogate()) --from;
    if (to > from && to < text.size() && text.at(to - 1).isHighSurrogate()) ++to;
}

// The banner as assistive technology sees it: a link to the home page, named, that a press follows
// as a click does.
class BannerAccessible : public QAccessibleWidget {
public:
    explicit BannerAccessible(QWidget* banner) : QAccessibleWidget(banner, QAccessible::Link) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) return;
        // The click's own way: the window hears a release of the left button inside the banner.
        const QPointF centre = QRectF(widget()->rect()).center();
        QMouseEvent release(QEvent::MouseButtonRelease, centre, widget()->mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &release);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* BannerAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QLabel") || !object || object->objectName() != QLatin1String("Image1"))
        return nullptr;
    auto* banner = static_cast<QWidget*>(object);
    if (!qobject_cast<Tm_main_frm*>(banner->window())) return nullptr;
    return new BannerAccessible(banner);
}

}  // namespace

Tm_main_frm::Services Tm_main_frm::DefaultServices() {
    return {[](const QUrl& address) { return platform::OpenUrl(address); }, platform::LocalDate, platform::HomePage()};
}

Tm_main_frm::Tm_main_frm(QWidget* parent) : Tm_main_frm(DefaultServices(), parent) {}

Tm_main_frm::Tm_main_frm(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    SetUpForm();
    FormCreate();
}

void Tm_main_frm::SetUpForm() {
    // Before the form's controls exist: a screen reader's bridge asks for them as they are made.
    static const bool bannerAccessible = (QAccessible::installFactory(&BannerAccessibleFactory), true);
    Q_UNUSED(bannerAccessible);
    platform::SkinData::PrepareWindow(this);
    setupUi(this);
    setWindowTitle(QStringLiteral(MORVANE_TITLE));

    SetBanner(Image1);
    Image1->installEventFilter(this);
    Image1->setAccessibleName(QStringLiteral("作者主页"));
    Image1->setAccessibleDescription(QStringLiteral("横幅"));
    QPalette blue = SpeedButton15->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    SpeedButton15->setPalette(blue);

    SkinCaption1 = new platform::SkinCaption(this);
    SkinCaption1->setObjectName(QStringLiteral("SkinCaption1"));
    SkinData1 = new platform::SkinData(this);
    SkinData1->setObjectName(QStringLiteral("SkinData1"));
    SetUpStatus();

    // Every change of either area is told to the mirror once, whole; the user's own converts then.
    connect(Memo1, &TextEditor::changed, this, &Tm_main_frm::Memo1Change);
    connect(Memo2, &TextEditor::changed, this, &Tm_main_frm::Memo2Change);
    // A drag from one area into the other copies, so that the source keeps
    // what the drop converts.
    Memo1->viewport()->installEventFilter(this);
    Memo2->viewport()->installEventFilter(this);
    // An edit during a rewrite in slices waits for the rest of it.
    Memo1->installEventFilter(this);
    Memo2->installEventFilter(this);
    rewriteLater_.setSingleShot(true);
    rewriteLater_.setInterval(0);
    connect(&rewriteLater_, &QTimer::timeout, this, &Tm_main_frm::RewriteSlice);

    // Which codes belong to which characters, shown while the caret moves.
    links_.setSingleShot(true);
    links_.setInterval(0);
    connect(&links_, &QTimer::timeout, this, &Tm_main_frm::UpdateLinks);
    connect(Memo1, &TextEditor::cursorPositionChanged, this, &Tm_main_frm::Memo1Navigated);
    connect(Memo1, &TextEditor::selectionChanged, this, &Tm_main_frm::Memo1Navigated);
    connect(Memo2, &TextEditor::cursorPositionChanged, this, &Tm_main_frm::Memo2Navigated);
    connect(Memo2, &TextEditor::selectionChanged, this, &Tm_main_frm::Memo2Navigated);
    // A focus change moves the highlight to the other side and scrolls nothing.
    connect(qApp, &QApplication::focusChanged, &links_, [this](QWidget*, QWidget* now) {
        if (now == Memo1 || now == Memo2) linkSource_ = static_cast<TextEditor*>(now);
        links_.start();
    });
    for (const FormatEntry& entry : kFormatEntries)
        ComboBox1->addItem(QString::fromUtf8(entry.label), QString::fromLatin1(entry.name));
    ComboBox1->addItem(QString::fromUtf8(kCustomFormat));
    static_assert(std::size(kFormatEntries) == 8, "one entry for each named format");
    connect(ComboBox1, &QComboBox::activated, this, &Tm_main_frm::ComboBox1Change);
    connect(RadioButton1, &QRadioButton::toggled, this, &Tm_main_frm::RadixToggled);
    RadixToggled();
    connect(Edit1, &QLineEdit::textChanged, this, &Tm_main_frm::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &Tm_main_frm::NotationEdited);
    connect(Edit3, &QLineEdit::textChanged, this, &Tm_main_frm::NotationEdited);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &Tm_main_frm::NotationEdited);
    connect(CheckBox1, &QCheckBox::toggled, this, &Tm_main_frm::NotationEdited);
    connect(CheckBox2, &QCheckBox::toggled, this, &Tm_main_frm::NotationEdited);
    connect(SpeedButton15, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton15Click);
    connect(SpeedButton16, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton16Click);
    Memo2->setCodeList(CodeBreaksOf(FormSettings().notation()));

    // Never so narrow that the bottom band's banner and buttons overlap.
    const QMargins band = bottom->contentsMargins();
    const int bandWidth = band.left() + Image1->minimumWidth() + SpeedButton15->minimumWidth() +
                          SpeedButton16->minimumWidth() + 3 * bottom->spacing() + band.right();
    // Nor so narrow that the settings band cuts its labels and fields.
    setMinimumWidth(std::max({minimumWidth(), bandWidth, GroupBox3->minimumSizeHint().width()}));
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

// The window system tells of the frame only once the window is on the screen: placed then without
// it, a window as high as the screen's free area has its title bar above the screen. Once the frame
// is known, the window is placed again, once, if the frame does not fit.
void Tm_main_frm::FormFramed() {
    if (framed_ || !centred_ || !isVisible() || frameGeometry() == geometry()) return;
    framed_ = true;
    if (const QScreen* s = screen(); s && !s->availableGeometry().contains(frameGeometry()))
        PlaceOn(s->availableGeometry());
}

bool Tm_main_frm::event(QEvent* event) {
    if (!framed_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::WindowActivate))
        FormFramed();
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
    // On the screen now, in its frame: the first frames look whether the window system has told of it.
    if (!framed_ && framePaints_++ < kFramePaints) QTimer::singleShot(0, this, &Tm_main_frm::FormFramed);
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
    if (mirror_.rewriting() &&
        (watched == Memo1 || watched == Memo2 || watched == Memo1->viewport() || watched == Memo2->viewport()) &&
        MayEdit(event))
        FinishRewrite();
    if (watched == Panel2 && event->type() == QEvent::Resize) Label7->setGeometry(Panel2->rect());
    if (CopyDropBetweenAreas(watched, event)) return true;
    if (watched == Memo2->viewport() && event->type() == QEvent::ToolTip)
        return ShowCodeTip(static_cast<QHelpEvent*>(event));
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint())) {
            Image1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Tm_main_frm::ShowCodeTip(const QHelpEvent* help) {
    // The unit under the pointer: before or after the caret position nearest to it, on its line.
    const QPoint at = help->pos();
    const qsizetype nearest = Memo2->positionAt(at);
    const QRectF caret = Memo2->cursorRect(nearest);
    qsizetype unit = at.x() < caret.left() ? nearest - 1 : nearest;
    QString tip;
    QRect over;
    if (at.y() >= caret.top() && at.y() <= caret.bottom() && unit >= 0 && unit < Memo2->units().size() &&
        Memo2->lineOf(unit) == Memo2->lineOf(nearest)) {
        const QRectF left = Memo2->cursorRect(unit), right = Memo2->cursorRect(unit + 1);
        if (at.x() >= std::min(left.left(), right.left()) && at.x() <= std::max(left.left(), right.left())) {
            tip = CodeTip(unit);
            over = QRectF(QPointF(left.left(), left.top()), QPointF(right.left(), left.bottom())).toAlignedRect();
        }
    }
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, Memo2->viewport(), over);
    return true;
}

QString Tm_main_frm::CodeTip(qsizetype at) {
    TextReads& codes = Memo2->reads();
    TextReads& text = Memo1->reads();
    if (codes.at(at) == u'\n') return {};
    // Tokens are found by the prefix (or, where it is empty, the text between); in text with
    // codes, by what the mirror read.
    const engine::Notation notation = mirror_.settings().notation();
    const QString separator =
        notation.Mixed() ? QString()
                         : QString::fromStdU16String(notation.prefix.empty() ? notation.between : notation.prefix);
    const auto [markFrom, markLength] = Memo2->mark();
    const bool marked = markLength > 0 && at >= markFrom && at < markFrom + markLength;
    const bool afterStop = markLength > 0 && at >= markFrom + markLength;
    // What a character's tip says: itself where it shows, its code point and its name.
    const auto title = [](char32_t c) {
        const QString shown = QChar::isPrint(c) && !QChar::isSpace(c) && QChar::category(c) > QChar::Mark_Enclosing
                                  ? QString::fromUcs4(&c, 1) + QChar(0x3000)
                                  : QString();
        return shown + info::Title(c);
    };
    const QString unread = afterStop ? QStringLiteral("（读取已在前面停止）") : QString();
    if (separator.isEmpty()) {
        // No separator to find the token by: the characters the mirror gives the unit.
        if (marked) {
            const QString trouble = info::TokenTrouble(codes.mid(markFrom, std::min<qsizetype>(markLength, 256)),
                                                       notation, markFrom + markLength >= codes.size());
            return trouble.isEmpty() ? QStringLiteral("不能读") : QStringLiteral("不能读：") + trouble;
        }
        const Mirror::Span span = mirror_.TextOf(text, codes, at, at + 1);
        if (span.length <= 0) return {};
        return title(info::CodePointAt(text.part(span.from, span.from + 2).view(), 0));
    }
    // The token around the unit, looked for a bounded way either side.
    constexpr qsizetype kReach = 256;
    const qsizetype lo = std::max<qsizetype>(0, at - kReach), hi = std::min(codes.size(), at + kReach);
    const TextPart around = codes.part(lo, hi);
    const QStringView part = around.view();
    const qsizetype k = at - lo, n = separator.size();
    for (qsizetype j = std::max<qsizetype>(0, k - n + 1); j <= k; ++j)
        if (part.mid(j, n) == separator) return {};  // on a separator
    const qsizetype before = part.lastIndexOf(separator, k);
    const qsizetype after = part.indexOf(separator, k);
    if ((before < 0 && lo > 0) || (after < 0 && hi < codes.size())) return {};  // a token too long to tell of
    const QStringView token =
        part.mid(before < 0 ? 0 : before + n).first((after < 0 ? part.size() : after) - (before < 0 ? 0 : before + n));
    const bool isLast = after < 0 && hi == codes.size();
    const QString trouble = info::TokenTrouble(token, notation, isLast);
    if (marked) return QStringLiteral("不能读：") + (trouble.isEmpty() ? QStringLiteral("读取在此停止") : trouble);
    if (!trouble.isEmpty()) return QStringLiteral("不能读：") + trouble + unread;
    const std::optional<std::int32_t> read =
        engine::ListReader({}, notation, true)
            .ReadOne({reinterpret_cast<const char16_t*>(token.utf16()), static_cast<std::size_t>(token.size())},
                     isLast);
    if (!read) return {};
    if (notation.unit == engine::Unit::Utf8) {
        // A byte of a character: the character its bytes give, where the text has it.
        const Mirror::Span span = afterStop ? Mirror::Span{} : mirror_.TextOf(text, codes, at, at + 1);
        if (span.length <= 0) return QStringLiteral("UTF-8 字节 %1").arg(*read, 2, 16, QChar(u'0')).toUpper() + unread;
        return title(info::CodePointAt(text.part(span.from, span.from + 2).view(), 0)) +
               QStringLiteral("（UTF-8 字节 %1）").arg(QString::number(*read, 16).toUpper().rightJustified(2, u'0'));
    }
    const std::int32_t code = *read;
    if (code <= 0 || code > 0x10FFFF) return QStringLiteral("%1 不代表字符").arg(token.trimmed()) + unread;
    const auto code32 = static_cast<char32_t>(code);
    if (code32 >= 0xD800 && code32 <= 0xDFFF) {
        // Half of a pair: the character the pair gives, where the text has it.
        const Mirror::Span span = afterStop ? Mirror::Span{} : mirror_.TextOf(text, codes, at, at + 1);
        qsizetype from = span.from, to = span.from + span.length;
        if (span.length > 0) WholePairs(text, from, to);
        const TextPart near = text.part(from, from + 2);
        if (to - from == 2 && info::CodePointAt(near.view(), 0) >= 0x10000)
            return title(info::CodePointAt(near.view(), 0)) +
                   QStringLiteral("（代理对之一：%1）").arg(info::Utf16(code32));
    }
    return title(code32) + unread;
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

namespace {
Mirror::Change Heard(const TextEditor::Change& c) { return {c.from, c.removedText, c.added, c.revision, c.program}; }
}  // namespace

// A change of the text: the user's converts (the program's own converts nothing back).
void Tm_main_frm::Memo1Change(const TextEditor::Change& change) {
    Apply(mirror_.Changed(Mirror::Area::Text, Heard(change), Memo1->reads(), Memo2->reads()));
}

// A change of the codes.
void Tm_main_frm::Memo2Change(const TextEditor::Change& change) {
    Apply(mirror_.Changed(Mirror::Area::Codes, Heard(change), Memo1->reads(), Memo2->reads()));
    links_.start();
}

void Tm_main_frm::Apply(Mirror::Reply reply, std::optional<std::pair<qsizetype, qsizetype>> codeCaret) {
    if (reply.replace) {
        TextEditor* area = reply.area == Mirror::Area::Text ? Memo1 : Memo2;
        const QScopedValueRollback guard(rewriting_, true);
        if (codeCaret && area == Memo2)
            area->replaceRange(reply.from, reply.removed, std::move(reply.text), reply.group, codeCaret->first,
                               codeCaret->second);
        else
            area->replaceRange(reply.from, reply.removed, std::move(reply.text), reply.group);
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
    if (!rewriting_ && area == Memo2) rewriteCaret_.reset();  // the user's move: the caret stays where it went
    links_.start();
}

// The code area's accessible description says where the reading stopped and why, as the red wave
// shows it; empty while every code reads.
void Tm_main_frm::DescribeStop() {
    QString description;
    const auto [from, length] = Memo2->mark();
    if (length > 0) {
        constexpr qsizetype kShown = 16;
        const TextReads& codes = Memo2->units();
        QString token = codes.mid(from, std::min<qsizetype>(length, 256));
        const QString trouble = info::TokenTrouble(token, mirror_.settings().notation(), from + length >= codes.size());
        if (const qsizetype lineBreak = token.indexOf(u'\n'); lineBreak >= 0) token.truncate(lineBreak);
        if (token.size() > kShown) token = token.left(kShown) + QStringLiteral("…");
        const qsizetype line = Memo2->lineOf(from), start = std::min(Memo2->lineStart(line), from);
        description = QStringLiteral("读取在第 %1 行第 %2 列停止：“%3”%4")
                          .arg(line + 1)
                          .arg(info::CodePoints(codes.part(start, from).view()) + 1)
                          .arg(token, trouble.isEmpty() ? QStringLiteral("不能读") : trouble);
    }
    if (Memo2->accessibleDescription() != description) Memo2->setAccessibleDescription(description);
}

void Tm_main_frm::UpdateLinks() {
    DescribeStop();
    const bool reveal = std::exchange(revealLinks_, false);
    TextReads& text = Memo1->reads();
    const qsizetype size = text.size();
    TextReads& codes = Memo2->reads();
    const TextEditor* source = LinkSource();
    if (source == Memo1) {
        Memo1->setHighlight(0, 0);
        qsizetype from = Memo1->selectionStart(), to = Memo1->selectionEnd();
        if (from == to) {
            // The character after the caret, or before it at the very end.
            if (size <= 0) {
                Memo2->setHighlight(0, 0);
                UpdateStatus(source, 0, 0);
                return;
            }
            if (from >= size) from = size - 1;
            to = from + 1;
        }
        WholePairs(text, from, to);
        const Mirror::Span span = mirror_.CodesOf(text, codes, from, to);
        Memo2->setHighlight(span.from, span.length);
        if (reveal && span.length > 0) Memo2->revealRange(span.from, span.from + span.length);
        UpdateStatus(source, from, to);
    } else if (source == Memo2) {
        Memo2->setHighlight(0, 0);
        const Mirror::Span span = mirror_.TextOf(text, codes, Memo2->selectionStart(), Memo2->selectionEnd());
        qsizetype from = span.from, to = span.from + span.length;
        WholePairs(text, from, to);
        Memo1->setHighlight(from, to - from);
        if (reveal && to > from) Memo1->revealRange(from, to);
        UpdateStatus(source, from, to);
    }
}

TextEditor* Tm_main_frm::LinkSource() const {
    if (Memo1->hasFocus()) return Memo1;
    if (Memo2->hasFocus()) return Memo2;
    return linkSource_;
}

// Both links open the home page; where the desktop cannot (no browser, no xdg-open), the status
// line says so for a while.
void Tm_main_frm::SpeedButton15Click() {
    if (services_.openUrl && !services_.openUrl(services_.homePage)) ShowNotice(QStringLiteral("无法打开主页"));
}

void Tm_main_frm::Image1Click() {
    if (services_.openUrl && !services_.openUrl(services_.homePage)) ShowNotice(QStringLiteral("无法打开主页"));
}

void Tm_main_frm::SpeedButton16Click() { close(); }
