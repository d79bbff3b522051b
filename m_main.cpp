#include "m_main.h"

#include "codes.h"
#include "morvane_version.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"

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
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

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

// Text for an area: CR LF, a lone CR and a lone LF each become one line break.
QString ForArea(QString text) {
    if (!text.contains(QLatin1Char('\r'))) return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QPlainTextEdit* MakeArea(QWidget* parent, const char* name) {
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(QString::fromLatin1(name));
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaking anywhere keeps layout linear: a code list is one long run with
    // no word boundary, which word wrapping lays out in quadratic time.
    area->setWordWrapMode(QTextOption::WrapAnywhere);
    area->setTabChangesFocus(true);
    area->setFrameShape(QFrame::StyledPanel);
    return area;
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption, QSize size) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

}  // namespace

Tm_main_frm::Services Tm_main_frm::DefaultServices() {
    return {[](const QUrl& address) { platform::OpenUrl(address); }, platform::LocalDate, platform::HomePage()};
}

Tm_main_frm::Tm_main_frm(QWidget* parent) : Tm_main_frm(DefaultServices(), parent) {}

Tm_main_frm::Tm_main_frm(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    CreateControls();
    FormCreate();
}

void Tm_main_frm::CreateControls() {
    setObjectName(QStringLiteral("m_main_frm"));
    setWindowTitle(QStringLiteral(MORVANE_TITLE));
    QIcon icon;
    icon.addFile(QStringLiteral(":/morvane/icons/morvane-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/morvane/icons/morvane-256.png"), QSize(256, 256));
    setWindowIcon(icon);
    // The design's client area at 96 dpi; Qt scales it on high-DPI screens.
    resize(757, 576);
    setMinimumSize(560, 360);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Settings band.
    GroupBox3 = new QGroupBox(QStringLiteral("设置项"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setFixedHeight(73);
    Label1 = new QLabel(QStringLiteral("Unicode码分隔符"), GroupBox3);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(QStringLiteral("#"), GroupBox3);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(121);
    Label2 = new QLabel(QStringLiteral("Unicode码进制"), GroupBox3);
    Label2->setObjectName(QStringLiteral("Label2"));
    RadioButton1 = new QRadioButton(QStringLiteral("十进制"), GroupBox3);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("十六进制"), GroupBox3);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    auto* settings = new QGridLayout(GroupBox3);
    settings->setContentsMargins(16, 2, 16, 6);
    settings->setHorizontalSpacing(15);
    settings->setVerticalSpacing(2);
    settings->addWidget(Label1, 0, 0);
    settings->addWidget(Edit1, 1, 0);
    settings->addWidget(Label2, 0, 1, 1, 2);
    settings->addWidget(RadioButton1, 1, 1);
    settings->addWidget(RadioButton2, 1, 2);
    settings->setColumnStretch(3, 1);
    column->addWidget(GroupBox3);

    // The two areas: text on the left, codes filling the rest.
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    GroupBox1 = new QGroupBox(QStringLiteral("文本区"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Memo1 = MakeArea(GroupBox1, "Memo1");
    GroupBox2 = new QGroupBox(QStringLiteral("Unicode码区"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    Memo2 = MakeArea(GroupBox2, "Memo2");
    for (auto [group, area] : {std::pair{GroupBox1, Memo1}, std::pair{GroupBox2, Memo2}}) {
        auto* fill = new QVBoxLayout(group);
        fill->setContentsMargins(2, 2, 2, 2);
        fill->addWidget(area);
    }
    middle->addWidget(GroupBox1);
    middle->addWidget(GroupBox2, 1);
    column->addLayout(middle, 1);

    // Bottom band: banner, home page, exit.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedHeight(66);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(417, 61);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap(QStringLiteral(":/morvane/banner.jpg")));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->installEventFilter(this);
    Image1->hide();
    SpeedButton15 = MakeSpeedButton(Panel1, "SpeedButton15", QStringLiteral("作者主页"), QSize(105, 59));
    QPalette blue = SpeedButton15->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    SpeedButton15->setPalette(blue);
    SpeedButton16 = MakeSpeedButton(Panel1, "SpeedButton16", QStringLiteral("退出"), QSize(123, 59));
    QFont exitFont = SpeedButton16->font();
    exitFont.setPointSize(12);
    SpeedButton16->setFont(exitFont);
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(4);
    bottom->addWidget(Image1, 0, Qt::AlignTop);
    bottom->addWidget(SpeedButton15);
    bottom->addStretch(1);
    bottom->addWidget(SpeedButton16);
    column->addWidget(Panel1);

    SkinCaption1 = new platform::SkinCaption(this);
    SkinCaption1->setObjectName(QStringLiteral("SkinCaption1"));
    SkinData1 = new platform::SkinData(this);
    SkinData1->setObjectName(QStringLiteral("SkinData1"));

    // Tab runs: separator, the checked radix choice, text area, code area.
    QWidget::setTabOrder(Edit1, RadioButton1);
    QWidget::setTabOrder(RadioButton1, RadioButton2);
    QWidget::setTabOrder(RadioButton2, Memo1);
    QWidget::setTabOrder(Memo1, Memo2);

    connect(Memo1, &QPlainTextEdit::textChanged, this, &Tm_main_frm::Memo1Change);
    connect(Memo2, &QPlainTextEdit::textChanged, this, &Tm_main_frm::Memo2Change);
    connect(RadioButton1, &QRadioButton::toggled, this, &Tm_main_frm::RadixToggled);
    RadixToggled();
    connect(SpeedButton15, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton15Click);
    connect(SpeedButton16, &QToolButton::clicked, this, &Tm_main_frm::SpeedButton16Click);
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
    if (const int radix = Radix()) Memo2->setPlainText(TextToCodes(AreaText(Memo1), radix));
}

void Tm_main_frm::Memo2Change() {
    if (!Memo2->hasFocus()) return;
    if (const int radix = Radix()) Memo1->setPlainText(ForArea(CodesToText(AreaText(Memo2), radix)));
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
