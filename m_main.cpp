#include "m_main.h"

#include "codes.h"
#include "morvane_version.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/home.h"
#include "platform/skin.h"
#include "banner.h"
#include "text_editor.h"
#include "splice.h"

#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextOption>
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

// A text area's raw text (line breaks as U+2029) as the engine takes it,
// each line break as CR LF. The document's raw text is used rather than
// toPlainText(), which turns no-break spaces into plain ones.
QString WithCrLf(const QString& raw) {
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

// Rewrites [from, to) of an area whose raw text is `current` to hold `part`
// (in the document's raw form) by replacing only what differs. Its caret,
// selection and scroll position stay wherever the two texts agree. The
// replacement is an undo step of its own (an edit block, so that it never
// merges with the user's typing), or, with `join`, part of the step before
// it. Says whether anything changed.
bool Rewrite(QPlainTextEdit* area, const QString& current, qsizetype from, qsizetype to, const QString& part, bool join) {
    const Splice edit = FindSplice(View(current).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)),
                                   View(part));
    if (edit.empty()) return false;
    QTextDocument* document = area->document();
    QTextCursor cursor(document);
    if (join)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    const int at = static_cast<int>(from + static_cast<qsizetype>(edit.from));
    cursor.setPosition(at);
    cursor.setPosition(at + static_cast<int>(edit.removed), QTextCursor::KeepAnchor);
    cursor.insertText(part.mid(static_cast<qsizetype>(edit.from), static_cast<qsizetype>(edit.inserted)));
    cursor.endEditBlock();
    // A document merges typed text into the insertion before it while it
    // counts itself modified; this keeps the user's next key out of the
    // program's step.
    document->setModified(false);
    return true;
}

bool Rewrite(TextEditor* area, std::u16string_view wanted, bool join) {
    const Splice edit = FindSplice(View(area->text()), wanted);
    if (edit.empty()) return false;
    area->replaceRange(static_cast<qsizetype>(edit.from), static_cast<qsizetype>(edit.removed),
                       FromUnits(wanted.substr(edit.from, edit.inserted)), join);
    return true;
}

engine::Radix EngineRadix(int radix) { return radix == 16 ? engine::Radix::Hexadecimal : engine::Radix::Decimal; }

// Widens [from, to) of a document so that it holds whole surrogate pairs.
void WholePairs(const QTextDocument* document, int& from, int& to) {
    const int size = document->characterCount() - 1;
    if (from > 0 && document->characterAt(from).isLowSurrogate()) --from;
    if (to > from && to < size && document->characterAt(to - 1).isHighSurrogate()) ++to;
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
    QIcon icon;
    icon.addFile(QStringLiteral(":/morvane/icons/morvane-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/morvane/icons/morvane-256.png"), QSize(256, 256));
    setWindowIcon(icon);

    // Breaking anywhere, as the code area does, keeps layout linear: a long
    // run with no word boundary lays out in quadratic time under word wrap.
    Memo1->setWordWrapMode(QTextOption::WrapAnywhere);
    SetBanner(Image1);
    Image1->installEventFilter(this);
    QPalette blue = SpeedButton15->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    SpeedButton15->setPalette(blue);

    SkinCaption1 = new platform::SkinCaption(this);
    SkinCaption1->setObjectName(QStringLiteral("SkinCaption1"));
    SkinData1 = new platform::SkinData(this);
    SkinData1->setObjectName(QStringLiteral("SkinData1"));

    connect(Memo1, &QPlainTextEdit::textChanged, this, &Tm_main_frm::Memo1Change);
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
    connect(Memo1, &QPlainTextEdit::cursorPositionChanged, this, &Tm_main_frm::Memo1Navigated);
    connect(Memo1, &QPlainTextEdit::selectionChanged, this, &Tm_main_frm::Memo1Navigated);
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
    if (forwardingDrop_ || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) return false;
    QWidget* other = watched == Memo1->viewport() ? static_cast<QWidget*>(Memo2)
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
        copy = std::make_unique<QDragEnterEvent>(at, Qt::CopyAction, drop->mimeData(), drop->buttons(), drop->modifiers());
    else
        copy = std::make_unique<QDragMoveEvent>(at, Qt::CopyAction, drop->mimeData(), drop->buttons(), drop->modifiers());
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
    // A composition shown or hidden raises the change notification too; only
    // a change of the text counts.
    QString raw = Memo1->document()->toRawText();
    const Splice change = FindSplice(View(text1_), View(raw));
    if (change.empty()) return;
    // The program's own rewrite converts nothing back.
    if (const int radix = Radix(); radix && !rewriting_) WriteCodes(raw, change, radix);
    written_.Invalidate(change.from);
    text1_ = std::move(raw);
}

// Writes the codes of the text area's new raw text, which `change` made from
// text1_, into the code area.
void Tm_main_frm::WriteCodes(const QString& raw, const Splice& change, int radix) {
    const QTextDocument* document = Memo1->document();
    const bool join = ContinuesBurst(Memo1, document->availableUndoSteps(), document->availableRedoSteps());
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
        const QString part = WithCrLf(raw.mid(static_cast<qsizetype>(change.from), static_cast<qsizetype>(change.inserted)));
        const std::u16string codes = engine::TextToCodes(View(part), View(separator), engineRadix);
        const auto at = static_cast<qsizetype>(codeFrom), length = static_cast<qsizetype>(codeTo - codeFrom);
        if (QStringView(Memo2->text()).mid(at, length) != QStringView(codes.data(), static_cast<qsizetype>(codes.size()))) {
            Memo2->replaceRange(at, length, FromUnits(codes), join);
            burst_.stepMade = true;
        }
    } else {
        burst_.stepMade |= Rewrite(Memo2, TextToCodes(WithCrLf(raw), radix), join);
        written_ = engine::WrittenMap(static_cast<std::size_t>(separator.size()), engineRadix, QChar::ParagraphSeparator);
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
        const QString text = ForDocument(CodesToText(codes, radix, &stoppedAt));
        {
            const QScopedValueRollback guard(rewriting_, true);
            burst_.stepMade |= Rewrite(Memo1, text1_, 0, text1_.size(), text, join);
        }
        map_.MarkRead();
        MarkStop(stoppedAt);
    } else {
        // The text is what the codes read back to before this edit: only the
        // tokens around it are read again.
        const engine::CodeMap::Change change = map_.Reread(View(codes));
        const qsizetype size = text1_.size();
        const qsizetype from = std::min(static_cast<qsizetype>(change.textFrom), size);
        const qsizetype to = change.textTo == std::u16string_view::npos
                                 ? size
                                 : std::clamp(static_cast<qsizetype>(change.textTo), from, size);
        {
            const QScopedValueRollback guard(rewriting_, true);
            burst_.stepMade |= Rewrite(Memo1, text1_, from, to, ForDocument(FromUnits(change.text)), join);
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
    const QColor soft(255, 214, 102, 110);
    const QTextDocument* document = Memo1->document();
    const int size = document->characterCount() - 1;
    const std::u16string_view codes = View(Memo2->text());
    if (Memo1->hasFocus()) {
        Memo1->setExtraSelections({});
        const QTextCursor cursor = Memo1->textCursor();
        int from = cursor.selectionStart(), to = cursor.selectionEnd();
        if (from == to) {
            // The character after the caret, or before it at the very end.
            if (size <= 0) {
                Memo2->setHighlight(0, 0);
                return;
            }
            if (from >= size) from = size - 1;
            to = from + 1;
        }
        WholePairs(document, from, to);
        const engine::CodeMap::Span text{static_cast<std::size_t>(from), static_cast<std::size_t>(to)};
        const engine::CodeMap::Span span = codesWritten_ ? written_.CodesOf(View(text1_), text) : map_.CodesOf(codes, text);
        Memo2->setHighlight(static_cast<qsizetype>(span.from), static_cast<qsizetype>(span.to - span.from));
        if (reveal && span.to > span.from)
            Memo2->revealRange(static_cast<qsizetype>(span.from), static_cast<qsizetype>(span.to));
    } else if (Memo2->hasFocus()) {
        Memo2->setHighlight(0, 0);
        const engine::CodeMap::Span code{static_cast<std::size_t>(Memo2->selectionStart()),
                                         static_cast<std::size_t>(Memo2->selectionEnd())};
        const engine::CodeMap::Span text = codesWritten_ ? written_.TextOf(View(text1_), code) : map_.TextOf(codes, code);
        int from = static_cast<int>(std::min<std::size_t>(text.from, static_cast<std::size_t>(size)));
        int to = static_cast<int>(std::min<std::size_t>(text.to, static_cast<std::size_t>(size)));
        WholePairs(document, from, to);
        if (to <= from) {
            Memo1->setExtraSelections({});
            return;
        }
        QTextEdit::ExtraSelection link;
        link.cursor = QTextCursor(Memo1->document());
        link.cursor.setPosition(from);
        link.cursor.setPosition(to, QTextCursor::KeepAnchor);
        link.format.setBackground(soft);
        Memo1->setExtraSelections({link});
        if (reveal) RevealInTextArea(from, to);
    }
}

// Scrolls the text area so that [from, to) shows, if it does not, without
// touching its caret or selection.
void Tm_main_frm::RevealInTextArea(int from, int to) {
    QTextCursor probe(Memo1->document());
    probe.setPosition(from);
    const QRect first = Memo1->cursorRect(probe);
    probe.setPosition(to);
    const QRect last = Memo1->cursorRect(probe);
    const QRect view = Memo1->viewport()->rect();
    if (first.top() >= 0 && last.bottom() <= view.bottom() && first.isValid() && last.isValid()) return;
    // The scroll bar counts visual lines: the block's first line plus the
    // line inside the block.
    const QTextBlock block = Memo1->document()->findBlock(from);
    int line = block.firstLineNumber();
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
        line += layout->lineForTextPosition(from - block.position()).lineNumber();
    QScrollBar* bar = Memo1->verticalScrollBar();
    const int pageLines = std::max(1, bar->pageStep());
    bar->setValue(std::max(0, line - pageLines / 3));
}

std::u16string Tm_main_frm::TextToCodes(const QString& text, int radix) const {
    // Left in the engine's string: the code list is the longer of the two
    // texts, and only the part that changed is copied into the code area.
    return engine::TextToCodes(View(text), View(Edit1->text()), EngineRadix(radix));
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
