// The status line's text: the character at the caret or a selection's counts (a long selection
// counted in slices between events), where the caret stands, and a notice for a while.
#include "m_main.h"

#include "editor/text_editor.h"
#include "editor/text_navigation.h"

#include <algorithm>

// The status line under the areas: the character at the caret, a selection's counts, a notice.
void Tm_main_frm::SetUpStatus() {
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(kNoticeMs);
    connect(Timer1, &QTimer::timeout, this, &Tm_main_frm::ShowStatus);
    countLater_.setSingleShot(true);
    countLater_.setInterval(0);
    connect(&countLater_, &QTimer::timeout, this, &Tm_main_frm::CountSlice);
    // One line high whatever it says; a long line is cut at the window's edge. The label fills a
    // band that has no layout: a new text repaints the label only, never asks the window's layout
    // (and the label's size hint, which lays the whole text out) again.
    Panel2->setFixedHeight(Label7->fontMetrics().height() + 2 * Label7->margin() + 2);
    Panel2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    Panel2->installEventFilter(this);
}

// What the status line says costs nothing that grows with the text: the character at the caret, the
// caret's visual line and the code points before it on that line; a selection's counts at once up to
// kCountAtOnce units, beyond that in slices between events.
void Tm_main_frm::UpdateStatus(const TextEditor* source, qsizetype from, qsizetype to) {
    countLater_.stop();
    const QChar gap(0x3000);
    const qsizetype caret = source->cursorPosition();
    const qsizetype line = source->lineOf(caret), start = std::min(source->lineStart(line), caret);
    const QString place = QStringLiteral("第 %1 行，第 %2 列")
                              .arg(line + 1)
                              .arg(info::CodePoints(source->units().part(start, caret).view()) + 1);
    const TextReads& text = Memo1->units();
    QString what;
    if (source->hasSelection()) {
        if (to - from <= kCountAtOnce) {
            what = info::SelectionStatus(info::Count(text.part(from, to).view()));
        } else {
            counting_ = {info::Counter(from, to), Memo1->revision(), to, place};
            what = info::SelectionStatus(counting_.counter.counts(), false);
            countLater_.start();
        }
    } else if (to > from) {
        const TextPart around = text.part(from - navigation::kClusterReach, from + navigation::kClusterReach);
        const QStringView near = around.view();
        const qsizetype at = from - around.from();
        // A caret in the text steps over the whole cluster; a code stands for its own unit.
        const qsizetype cluster =
            source == Memo1 ? info::CodePoints(near.mid(at, navigation::NextCluster(near, at) - at)) : 1;
        what = info::CaretStatus(info::CodePointAt(near, at), cluster);
    } else if (source == Memo2) {
        // On the token where the reading stopped: why it does not read.
        const auto [markFrom, markLength] = Memo2->mark();
        if (markLength > 0 && caret >= markFrom && caret <= markFrom + markLength) {
            const QString token = Memo2->units().mid(markFrom, std::min<qsizetype>(markLength, 256));
            const QString trouble = info::TokenTrouble(token, mirror_.settings().notation(),
                                                       markFrom + markLength >= Memo2->units().size());
            if (!trouble.isEmpty()) what = QStringLiteral("读取在此停止：") + trouble;
        }
    }
    status_ = what.isEmpty() ? place : what + gap + place;
    if (!Timer1->isActive()) ShowStatus();
}

void Tm_main_frm::CountSlice() {
    Counting& c = counting_;
    TextReads& text = Memo1->reads();
    if (Memo1->revision() != c.revision || c.to > text.size()) return;  // the next highlight counts anew
    const qsizetype at = c.counter.at();
    c.counter.Step(text.contiguous(at, std::min(c.to, at + kCountAtOnce + info::Counter::kReach)), kCountAtOnce);
    if (!c.counter.done()) {
        countLater_.start();
        return;
    }
    status_ = info::SelectionStatus(c.counter.counts()) + QChar(0x3000) + c.place;
    if (!Timer1->isActive()) ShowStatus();
}

void Tm_main_frm::ShowStatus() {
    if (Label7->text() != status_) Label7->setText(status_);
}

void Tm_main_frm::ShowNotice(const QString& notice) {
    Label7->setText(notice);
    Timer1->start();
}
