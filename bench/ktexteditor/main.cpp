// KTextEditor's part in a minimal host, for bench/peer: one case in this process, measured as
// bench/peer measures its own editors (the same texts, the same font and size, CPU time of the
// process, keys with the editor's own repaint and with its view repainted whole, the pixels the
// own repaint painted per key):
//
//   QT_QPA_PLATFORM=offscreen build/ktexteditor-host/ktexteditor_host CASE W H FONT
//
// Prints "cpu forced pixels MiB" as bench/peer's children do (-1 where a figure does not apply).
// The view shows the text alone: no line numbers, icon, folding or modification bars, no minimap,
// no spell checking, dynamic word wrap on.
#include "bench/measure.h"
#include "bench/paint_counter.h"

#include <KTextEditor/ConfigInterface>
#include <KTextEditor/Document>
#include <KTextEditor/Editor>
#include <KTextEditor/View>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::CjkText;
using bench::CpuMs;
using bench::Median;

void SettleOwn() {
    QApplication::processEvents();
    QApplication::processEvents();
}

struct Host {
    KTextEditor::Document* document = nullptr;
    KTextEditor::View* view = nullptr;
    QWidget* keys = nullptr;  // the view's text widget, which takes the keys and paints the text

    void settleForced() {
        SettleOwn();
        keys->repaint();
    }
    // The caret to a position counted in UTF-16 units of the whole text.
    void caretAt(qsizetype position) {
        const QString text = document->text();
        const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
        const int line = int(text.left(position).count(QLatin1Char('\n')));
        view->setCursorPosition(KTextEditor::Cursor(line, int(position - lineStart)));
    }
    void paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        keys->setFocus();
        view->action("edit_paste")->trigger();
    }
};

struct KeyFigures {
    double own = -1, forced = -1, pixels = -1;
};

KeyFigures Keys(Host& h, qsizetype position, qsizetype size) {
    h.keys->setFocus();
    h.caretAt(position < 0 ? size : position);
    h.settleForced();
    bench::PaintCounter counter({h.keys});
    std::vector<double> own, forced, pixels;
    // Ten rounds after the first, or three where the first took over two seconds (an editor that
    // lays out a whole long paragraph on every key), so that a case ends within minutes.
    int rounds = 11;
    const double started = CpuMs();
    for (int round = 0; round < rounds; ++round) {
        if (round == 1 && CpuMs() - started > 2000) rounds = 4;
        for (const bool whole : {false, true}) {
            for (const Qt::Key k : {Qt::Key_A, Qt::Key_Backspace}) {
                counter.take();
                const double c0 = CpuMs();
                QTest::keyClick(h.keys, k);
                if (whole)
                    h.settleForced();
                else
                    SettleOwn();
                const double spent = CpuMs() - c0;
                if (round == 0) continue;
                (whole ? forced : own).push_back(spent);
                if (!whole) pixels.push_back(double(counter.take()));
            }
        }
    }
    return {Median(own), Median(forced), Median(pixels)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: ktexteditor_host CASE W H FONT\n");
        return 2;
    }
    QApplication app(argc, argv);
    // FONT as Qt 6 writes it (QFont::toString), which Qt 5 does not read whole: its family and size.
    const QStringList fontFields = QString::fromUtf8(argv[4]).split(QLatin1Char(','));
    QFont font(fontFields.value(0));
    font.setPointSizeF(fontFields.value(1).toDouble());
    Host h;
    h.document = KTextEditor::Editor::instance()->createDocument(nullptr);
    h.view = h.document->createView(nullptr);
    if (auto* config = qobject_cast<KTextEditor::ConfigInterface*>(h.view)) {
        config->setConfigValue(QStringLiteral("font"), font);
        config->setConfigValue(QStringLiteral("dynamic-word-wrap"), true);
        for (const char* off : {"line-numbers", "icon-bar", "folding-bar", "modification-markers", "scrollbar-minimap",
                                "scrollbar-preview"})
            config->setConfigValue(QString::fromLatin1(off), false);
    }
    if (auto* config = qobject_cast<KTextEditor::ConfigInterface*>(h.document))
        config->setConfigValue(QStringLiteral("on-the-fly-spellcheck"), false);
    h.view->resize(std::atoi(argv[2]), std::atoi(argv[3]));
    h.view->show();
    if (!QTest::qWaitForWindowExposed(h.view)) return 2;
    h.keys = h.view->focusProxy() ? h.view->focusProxy() : h.view;
    auto* viewConfig = qobject_cast<KTextEditor::ConfigInterface*>(h.view);
    const QFont shown = viewConfig ? viewConfig->configValue(QStringLiteral("font")).value<QFont>() : QFont();
    if (QFontInfo(shown).family() != font.family() || shown.pointSizeF() != font.pointSizeF()) {
        std::fprintf(stderr, "ktexteditor_host: the view took %s %g, not %s %g\n",
                     qPrintable(QFontInfo(shown).family()), shown.pointSizeF(), qPrintable(font.family()),
                     font.pointSizeF());
        return 3;
    }
    h.settleForced();

    KeyFigures f;
    double mib = -1;
    bench::PaintCounter counter({h.keys});
    const auto timed = [&](const std::function<void()>& work) {
        counter.take();
        const double c0 = CpuMs();
        work();
        SettleOwn();
        f.own = CpuMs() - c0;
        f.pixels = double(counter.take());
    };
    const std::string c = argv[1];
    if (c.rfind("key-", 0) == 0 && c != "key-after-20MB") {
        const int lineLength = c.find("lines") != std::string::npos ? 40 : 0;
        const QString text = CjkText(c.find("10k") != std::string::npos ? 10000 : 1000000, lineLength);
        h.paste(text);
        h.settleForced();
        const bool middle = c.find("-mid-") != std::string::npos;
        f = Keys(h, middle ? text.size() / 2 : -1, text.size());
    } else if (c.rfind("paste-", 0) == 0 || c == "key-after-20MB" || c == "held-after-20MB") {
        QString text;
        if (c == "paste-cjk-1M")
            text = CjkText(1000000, 0);
        else if (c == "paste-mixed-1M")
            text = bench::MixedText(1000000, 0);
        else if (c == "paste-ascii-10M")
            text = bench::AsciiText(10000000);
        else
            text = CjkText(10000000, 0);
        timed([&] { h.paste(text); });
        if (c == "key-after-20MB") {
            f = Keys(h, text.size() / 2, text.size());
        } else if (c == "held-after-20MB") {
            SettleOwn();
            mib = bench::ResidentMiB();
        }
    } else if (c == "open-10M-lines") {
        const QString text = CjkText(10000000, 40);
        timed([&] { h.document->setText(text); });
    } else if (c == "idle") {
        SettleOwn();
        mib = bench::ResidentMiB();
    } else {
        std::fprintf(stderr, "ktexteditor_host: no case %s\n", argv[1]);
        return 2;
    }
    if (h.document->text().isEmpty() && c != "idle") {
        std::fprintf(stderr, "ktexteditor_host: the text did not arrive\n");
        return 3;
    }
    std::printf("%.3f %.3f %.0f %.2f\n", f.own, f.forced, f.pixels, mib);
    std::fflush(stdout);
    std::_Exit(0);  // the part's teardown is no part of any case
}
