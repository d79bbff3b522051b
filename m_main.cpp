#include "m_main.h"

#include "codes.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"
#include "splice.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

std::u16string_view View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.constData()), static_cast<std::size_t>(s.size())};
}

QString FromUnits(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// An area's text exactly as typed, each line break as CR LF. The document's
// raw text is used rather than toPlainText(), which turns no-break spaces
// into plain ones.
QString AreaText(const QPlainTextEdit* area) {
    const QString raw = area->document()->toRawText();
    const qsizetype breaks = raw.count(QChar::ParagraphSeparator);
    if (breaks == 0) return raw;
    QString text;
    text.reserve(raw.size() + breaks);
    for (QChar c : raw) {
        if (c == QChar::ParagraphSeparator)
            text += QLatin1String("\r\n");
        else
            text += c;
    }
    return text;
}

// Text as a document holds it: CR LF, a lone CR and a lone LF each become one
// paragraph break.
QString ForDocument(QString text) {
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))) return text;
    text.replace(QLatin1String("\r\n"), QString(QChar::ParagraphSeparator));
    text.replace(QLatin1Char('\r'), QChar::ParagraphSeparator);
    text.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    return text;
}

// Rewrites an area to hold `wanted` (in the document's raw form) by replacing
// only the part that differs, as one undo step of that area. Its caret,
// selection and scroll position stay wherever the two texts agree.
void Rewrite(QPlainTextEdit* area, const QString& wanted) {
    QTextDocument* document = area->document();
    const QString current = document->toRawText();
    const Splice edit = FindSplice(View(current), View(wanted));
    if (edit.empty()) return;
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(edit.from));
    cursor.setPosition(static_cast<int>(edit.from + edit.removed), QTextCursor::KeepAnchor);
    cursor.insertText(wanted.mid(static_cast<qsizetype>(edit.from), static_cast<qsizetype>(edit.inserted)));
}

void SetUpArea(QPlainTextEdit* area) {
    // Breaking anywhere keeps layout linear: a code list is one long run with
    // no word boundary, which word wrapping lays out in quadratic time.
    area->setWordWrapMode(QTextOption::WrapAnywhere);
    area->setTabChangesFocus(true);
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
    setWindowTitle(QStringLiteral("MorvaneV1.02.02"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/morvane/icons/morvane-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/morvane/icons/morvane-256.png"), QSize(256, 256));
    setWindowIcon(icon);

    SetUpArea(Memo1);
    SetUpArea(Memo2);
    Image1->setPixmap(QPixmap(QStringLiteral(":/morvane/banner.jpg")));
    Image1->installEventFilter(this);
    QPalette blue = SpeedButton15->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    SpeedButton15->setPalette(blue);

    SkinCaption1 = new platform::SkinCaption(this);
    SkinCaption1->setObjectName(QStringLiteral("SkinCaption1"));
    SkinData1 = new platform::SkinData(this);
    SkinData1->setObjectName(QStringLiteral("SkinData1"));

    connect(Memo1, &QPlainTextEdit::textChanged, this, &Tm_main_frm::Memo1Change);
    connect(Memo2, &QPlainTextEdit::textChanged, this, &Tm_main_frm::Memo2Change);
    connect(RadioButton1, &QRadioButton::toggled, this, &Tm_main_frm::RadixToggled);
    RadixToggled();
    connect(SpeedButton15, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton15Click);
    connect(SpeedButton16, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton16Click);

    // Ctrl+Y redoes too, as on Windows, beside the platform's own redo key.
    auto* redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), Memo1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(redo, &QShortcut::activated, Memo1, &QPlainTextEdit::redo);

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

void Tm_main_frm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormResize();
    // The program showing the window, not the window system restoring it
    // from the task bar: there the focus stays where the user left it.
    if (!event->spontaneous()) FormShow();
}

bool Tm_main_frm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint())) {
            Image1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int Tm_main_frm::Radix() const {
    if (RadioButton1->isChecked()) return 10;
    if (RadioButton2->isChecked()) return 16;
    return 0;
}

void Tm_main_frm::Memo1Change() {
    if (!Memo1->hasFocus()) return;
    if (const int radix = Radix()) Rewrite(Memo2, TextToCodes(AreaText(Memo1), radix));
}

void Tm_main_frm::Memo2Change() {
    if (!Memo2->hasFocus()) return;
    if (const int radix = Radix()) Rewrite(Memo1, ForDocument(CodesToText(AreaText(Memo2), radix)));
}

QString Tm_main_frm::TextToCodes(const QString& text, int radix) const {
    const auto r = radix == 16 ? engine::Radix::Hexadecimal : engine::Radix::Decimal;
    return FromUnits(engine::TextToCodes(View(text), View(Edit1->text()), r));
}

QString Tm_main_frm::CodesToText(const QString& codes, int radix) const {
    const auto r = radix == 16 ? engine::Radix::Hexadecimal : engine::Radix::Decimal;
    // What came before a bad token is kept; where it stopped is of no use here.
    return FromUnits(engine::CodesToText(View(codes), View(Edit1->text()), r).text);
}

void Tm_main_frm::SpeedButton15Click() {
    if (services_.openUrl) services_.openUrl(services_.homePage);
}

void Tm_main_frm::Image1Click() {
    if (services_.openUrl) services_.openUrl(services_.homePage);
}

void Tm_main_frm::SpeedButton16Click() { close(); }
