// The settings band: its controls' handlers, the settings they make, the format box that names
// them, and the codes' rewrite after a change of them, at once or in slices between events.
#include "m_main.h"

#include "engine/notation.h"
#include "editor/text_editor.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

// Where the code area's lines break in a notation: before each code's prefix, or, with no prefix,
// after the text between two codes. None (QTextLayout's points, which may cut a code) where the list
// could not be split there: no prefix and nothing between, a prefix that digits could form or that
// a list does not split at, and text that keeps its ASCII, whose lines are text.
std::optional<LineBreaker::CodeList> Tm_main_frm::CodeBreaksOf(const engine::Notation& notation) {
    if (notation.Mixed()) return std::nullopt;
    if (notation.prefix.empty()) {
        if (notation.between.empty()) return std::nullopt;
        return LineBreaker::CodeList{QString(), QString::fromStdU16String(notation.between)};
    }
    for (const char16_t c : notation.prefix)
        if (engine::DigitValue(c, notation.radix) >= 0) return std::nullopt;
    if (!engine::SplitsAtEachPrefix(notation)) return std::nullopt;
    return LineBreaker::CodeList{QString::fromStdU16String(notation.prefix), QString()};
}

void Tm_main_frm::RadixToggled() {
    ShowRadixChoice();
    digits_ = engine::Notation::kRadixDigits;  // the radix's own
    NotationEdited();
}

void Tm_main_frm::ShowRadixChoice() {
    // Only the checked choice is a tab stop; the arrow keys still move
    // between the two.
    for (QRadioButton* choice : {RadioButton1, RadioButton2})
        choice->setFocusPolicy(choice->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// A named format chosen: its fields go into the form, and the codes follow them in one step.
void Tm_main_frm::ComboBox1Change(int index) {
    const QString name = ComboBox1->itemData(index).toString();
    const std::optional<engine::Notation> format = engine::FormatByName(name.toStdString());
    if (!format) {
        ShowFormat();  // the custom entry names what the fields already hold
        return;
    }
    {
        const QSignalBlocker b1(Edit1), b2(Edit2), b3(Edit3), b4(ComboBox2), b5(CheckBox1), b6(RadioButton1),
            b7(RadioButton2);
        const auto text = [](const std::u16string& s) { return QString::fromStdU16String(s); };
        Edit1->setText(text(format->prefix));
        Edit2->setText(text(format->suffix));
        Edit3->setText(text(format->between));
        (format->radix == engine::Radix::Hexadecimal ? RadioButton2 : RadioButton1)->setChecked(true);
        ComboBox2->setCurrentIndex(static_cast<int>(format->unit));
        CheckBox1->setChecked(format->lowercase);
    }
    ShowRadixChoice();
    digits_ = format->digits;
    NotationEdited();
}

// Any field of the notation changed.
void Tm_main_frm::NotationEdited() {
    ShowFormat();
    SettingsChanged();
}

// The format box names the notation the fields make, or says it is a custom one.
void Tm_main_frm::ShowFormat() {
    const std::optional<std::string_view> name = engine::NameOf(FormSettings().notation());
    const int index =
        name ? ComboBox1->findData(QString::fromLatin1(name->data(), qsizetype(name->size()))) : ComboBox1->count() - 1;
    const QSignalBlocker block(ComboBox1);
    ComboBox1->setCurrentIndex(index);
}

Mirror::Settings Tm_main_frm::FormSettings() const {
    Mirror::Settings s(Edit1->text(), RadioButton2->isChecked() ? engine::Radix::Hexadecimal : engine::Radix::Decimal);
    s.suffix = Edit2->text();
    s.between = Edit3->text();
    s.unit = static_cast<engine::Unit>(std::max(0, ComboBox2->currentIndex()));
    s.lowercase = CheckBox1->isChecked();
    s.digits = digits_;
    s.keepAscii = CheckBox2->isChecked();
    return s;
}

// A setting changed: the codes follow it where they are the text's own.
void Tm_main_frm::Edit1Change() { NotationEdited(); }

std::optional<Tm_main_frm::CodePlace> Tm_main_frm::CodePlaceOf(qsizetype position) {
    TextReads& text = Memo1->reads();
    TextReads& codes = Memo2->reads();
    const Mirror::Span characters = mirror_.TextOf(text, codes, position, position);
    if (characters.length <= 0) return std::nullopt;
    const Mirror::Span own = mirror_.CodesOf(text, codes, characters.from, characters.from + characters.length);
    const qsizetype into = std::clamp<qsizetype>(position - own.from, 0, own.length);
    return CodePlace{characters, into, into == own.length};
}

qsizetype Tm_main_frm::CodeAt(const CodePlace& place) {
    const Mirror::Span own =
        mirror_.CodesOf(Memo1->reads(), Memo2->reads(), place.text.from, place.text.from + place.text.length);
    return own.from + (place.atEnd ? own.length : std::min(place.into, own.length));
}

void Tm_main_frm::SettingsChanged() {
    Memo2->setCodeList(CodeBreaksOf(FormSettings().notation()));
    // Which characters the code area's caret and anchor stand on, and where in their codes.
    const std::optional<CodePlace> caret = CodePlaceOf(Memo2->cursorPosition());
    const std::optional<CodePlace> anchor = Memo2->hasSelection() ? CodePlaceOf(Memo2->anchor()) : caret;
    // The text whose codes the code area shows, rewritten first where the rest waits for slices.
    TextReads& text = Memo1->reads();
    TextReads& codes = Memo2->reads();
    const qsizetype top = Memo2->lineStart(Memo2->firstVisibleLine());
    const qsizetype bottom = Memo2->positionAt(QPointF(Memo2->viewport()->width(), Memo2->viewport()->height()));
    const Mirror::Span shown = mirror_.TextOf(text, codes, top, std::max(top, bottom));
    rewriteLater_.stop();
    rewriteCaret_.reset();
    Mirror::Reply reply = mirror_.SetSettings(FormSettings(), text, codes, shown);
    std::optional<std::pair<qsizetype, qsizetype>> moved;
    if (reply.replace && reply.area == Mirror::Area::Codes && caret && anchor) {
        // The codes are now written from the text with the new settings: the same characters' codes,
        // or, where those wait for a slice, once they are written.
        const Mirror::Span done = mirror_.rewritten();
        const auto inside = [&](const CodePlace& p) {
            return p.text.from >= done.from && p.text.from + p.text.length <= done.from + done.length;
        };
        if (!mirror_.rewriting() || (inside(*caret) && inside(*anchor)))
            moved = std::pair(CodeAt(*caret), CodeAt(*anchor));
        else
            rewriteCaret_ = std::pair(*caret, *anchor);
    }
    Apply(std::move(reply), moved);
    if (mirror_.rewriting()) rewriteLater_.start();
    links_.start();
}

void Tm_main_frm::ApplySlice(Mirror::Reply reply) {
    std::optional<std::pair<qsizetype, qsizetype>> moved;
    if (rewriteCaret_) {
        const Mirror::Span done = mirror_.rewritten();
        const auto inside = [&](const CodePlace& p) {
            return !mirror_.rewriting() ||
                   (p.text.from >= done.from && p.text.from + p.text.length <= done.from + done.length);
        };
        if (inside(rewriteCaret_->first) && inside(rewriteCaret_->second)) {
            moved = std::pair(CodeAt(rewriteCaret_->first), CodeAt(rewriteCaret_->second));
            rewriteCaret_.reset();
        }
    }
    Apply(std::move(reply), moved);
}

// Slices of the rewrite, each some kRewriteSliceMs of work, with the events that came between them.
void Tm_main_frm::RewriteSlice() {
    QElapsedTimer clock;
    clock.start();
    while (mirror_.rewriting()) {
        ApplySlice(mirror_.RewriteSlice(Memo1->reads(), Memo2->reads()));
        if (clock.elapsed() >= kRewriteSliceMs) break;
    }
    if (mirror_.rewriting())
        rewriteLater_.start();
    else
        links_.start();
}

// An edit of either area waits for the codes to be all of one notation: the rest of the rewrite now.
void Tm_main_frm::FinishRewrite() {
    rewriteLater_.stop();
    if (!mirror_.rewriting()) return;
    ApplySlice(mirror_.FinishRewrite(Memo1->reads(), Memo2->reads()));
    links_.start();
}

// Whether an event to an area may edit it: anything but the keys that only move the caret or copy.
bool Tm_main_frm::MayEdit(const QEvent* event) const {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta: return false;
        default: return !key->matches(QKeySequence::Copy) && !key->matches(QKeySequence::SelectAll);
        }
    }
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::ContextMenu: return true;
    case QEvent::MouseButtonPress: return static_cast<const QMouseEvent*>(event)->button() == Qt::MiddleButton;
    default: return false;
    }
}
