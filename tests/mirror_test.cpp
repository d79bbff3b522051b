// The mirror between the two areas, without a window: each area is a
// TextDocument with its undo history, as the editors keep them, and every
// change is told to the mirror as the window tells it.
#include "text/line_breaks.h"
#include "mirror.h"
#include "text/document.h"

#include "engine/codes.h"
#include "engine/reader.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Area = Mirror::Area;
using Kind = TextDocument::StepKind;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

std::u16string U16(const QString& s) { return s.toStdU16String(); }

// What the engine writes for a whole text area's text (line breaks as CR LF, but in text that
// keeps its ASCII, where they stay as they are).
QString WholeCodes(const QString& text, const Mirror::Settings& s) {
    QString crlf = text;
    if (!s.notation().Mixed()) crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return QString::fromStdU16String(engine::TextToCodes(U16(crlf), s.notation()));
}

// What the engine reads from a whole code list, line breaks as an area keeps them.
engine::CodesResult WholeReading(const QString& codes, const Mirror::Settings& s) {
    return engine::CodesToText(U16(codes), s.notation());
}

// The two areas and the mirror between them, as the window wires them.
struct Pair {
    explicit Pair(Mirror::Position maxCodes = Mirror::kMaxCodes, Mirror::Position sliceFrom = Mirror::kSliceFrom,
                  Mirror::Position sliceUnits = Mirror::kSliceUnits)
        : mirror(maxCodes, sliceFrom, sliceUnits) {
        text.reset(QString());
        codes.reset(QString());
    }

    TextDocument& Doc(Area area) { return area == Area::Text ? text : codes; }

    // The user's edit of an area: [at, at + removed) becomes `inserted`.
    void Edit(Area area, qsizetype at, qsizetype removed, const QString& inserted, Kind kind = Kind::Other) {
        TextDocument& d = Doc(area);
        TextDocument::Step step;
        step.position = at;
        step.kind = kind;
        d.change(step, removed, inserted);
        Heard(area, at, removed, inserted.size(), false);
    }
    void Type(Area area, const QString& keys) {
        for (QChar c : keys) Edit(area, Doc(area).text().size(), 0, QString(c), Kind::Typing);
    }
    void Undo(Area area) {
        TextDocument& d = Doc(area);
        if (!d.canUndo()) return;
        const TextDocument::Change c = d.undoChange();
        d.undo();
        Heard(area, c.position, c.removed, c.inserted.size(), false);
    }
    void Redo(Area area) {
        TextDocument& d = Doc(area);
        if (!d.canRedo()) return;
        const TextDocument::Change c = d.redoChange();
        d.redo();
        Heard(area, c.position, c.removed, c.inserted.size(), false);
    }
    // A setting changed in a window that shows the codes of the text `first`: the rest of the
    // rewrite waits for Slice().
    void SetShowing(const Mirror::Settings& settings, Mirror::Span first) {
        Apply(mirror.SetSettings(settings, text.reads(), codes.reads(), first));
        lastEdited = Area::Text;
    }
    void Slice() { Apply(mirror.RewriteSlice(text.reads(), codes.reads())); }
    void Set(const Mirror::Settings& settings) {
        Apply(mirror.SetSettings(settings, text.reads(), codes.reads()));
        if (mirror.codesWritten()) lastEdited = Area::Text;  // the codes are the text's own again
    }

    // What the editors do after a change: the mark follows it, the mirror
    // hears of it, and the user's own converts.
    void Heard(Area area, qsizetype from, qsizetype removed, qsizetype added, bool own) {
        if (area == Area::Codes && mark.length > 0) {
            const qsizetype delta = added - removed, end = from + removed;
            const auto map = [&](qsizetype p) { return p <= from ? p : p >= end ? p + delta : from; };
            const qsizetype a = map(mark.from), b = map(mark.from + mark.length);
            mark = {a, b - a};
        }
        TextDocument& d = Doc(area);
        const Mirror::Reply reply =
            mirror.Changed(area, {from, d.removedText(), added, d.revision(), own}, text.reads(), codes.reads());
        if (own) return;
        lastEdited = area;
        Apply(reply);
    }
    void Apply(const Mirror::Reply& reply) {
        refused = reply.refused;
        if (reply.replace) {
            TextDocument& d = Doc(reply.area);
            TextDocument::Step step;
            step.position = reply.from;
            step.kind = Kind::Program;
            step.group = reply.group;
            d.change(step, reply.removed, reply.text);
            Heard(reply.area, reply.from, reply.removed, reply.text.size(), true);
        }
        if (reply.mark) mark = *reply.mark;
    }

    // After an edit of the text, the codes are what the engine writes for
    // it; after an edit of the codes, the text is what they read back to,
    // and the mark stands on the token where that reading stops.
    std::string Agreement() {
        const Mirror::Settings& s = mirror.settings();
        if (lastEdited == Area::Text) {
            if (codes.text() != WholeCodes(text.text(), s))
                return "codes " + codes.text().toStdString() + " for text " + text.text().toStdString();
            if (mark.length != 0) return "a mark on written codes";
            return {};
        }
        const engine::CodesResult whole = WholeReading(codes.text(), s);
        const QString read = breaks::Normalize(QString::fromStdU16String(whole.text));
        if (text.text() != read)
            return "text " + text.text().toStdString() + " for codes " + codes.text().toStdString();
        const engine::Notation n = s.notation();
        if (n.Mixed()) {
            // Reading goes on after a malformed code: the mark stands on one (the one found
            // around the last edit), or on none where there is none.
            if (mark.length == 0) return {};
            engine::Item item;
            const std::u16string rest = U16(codes.text().mid(mark.from));
            engine::ListReader reader(rest, n, true);
            if (!reader.Next(item) || item.kind != engine::Item::Kind::Bad || item.start != 0)
                return "mark at " + std::to_string(mark.from) + " on no malformed code";
            return {};
        }
        if (whole.badAt == std::u16string_view::npos ? mark.length != 0 : mark.from != qsizetype(whole.badAt))
            return "mark at " + std::to_string(mark.from) + " for codes " + codes.text().toStdString();
        return {};
    }

    Mirror mirror;
    TextDocument text, codes;
    Mirror::Span mark;
    Area lastEdited = Area::Text;
    QString refused;
};

struct SettingRow {
    const char* name;
    const char* separator;
    engine::Radix radix;
    const char* format = nullptr;  // a named format instead of the separator and radix
    bool keepAscii = false;
};
void PrintTo(const SettingRow& row, std::ostream* os) { *os << row.name; }

class MirrorSessions : public testing::TestWithParam<SettingRow> {};

// Random sessions of edits, undo and redo in either area: after each step
// the edited area's counterpart is its whole conversion, though each edit
// converts only around itself.
TEST_P(MirrorSessions, EitherAreaEqualsTheWholeConversion) {
    const SettingRow& row = GetParam();
    Mirror::Settings settings{Q(row.separator), row.radix};
    if (row.format) {
        engine::Notation n = *engine::FormatByName(row.format);
        n.keepAscii = row.keepAscii;
        settings = Mirror::Settings::Of(n);
    }
    const bool hex = settings.radix == engine::Radix::Hexadecimal;
    const QStringList textPool = {
        Q("a"),   Q("Zq"), Q("你好"),        Q("\n"), Q("😀"), QString(QChar(0xD83D)), QString(QChar(0xDE00)),
        Q(" \t"), Q("9"),  QString(QChar(0))};
    QStringList codePool =
        hex ? QStringList{Q("41"), Q("D"), Q("A"), Q("4F60"), Q("D83D"), Q("DE00"), Q("g"), Q(""), Q("\n"), Q("#")}
            : QStringList{Q("65"),    Q("13"), Q("10"), Q("20320"), Q("55357"),
                          Q("56832"), Q("x"),  Q(""),   Q("\n"),    Q(" 7")};
    if (row.format) codePool << settings.suffix << settings.between << Q("E4") << Q("BD") << Q("A0") << Q("a");
    std::mt19937 rng(20261215);
    int checked = 0, skipped = 0;
    qsizetype longest = 0;
    for (int session = 0; session < 8; ++session) {
        Pair p;
        p.Set(settings);
        if (session >= 6) {
            // A long text first, so that the codes of its first edit are known all along the list.
            QString pasted;
            while (pasted.size() < 5000) pasted += textPool.at(int(rng() % (session % 2 ? textPool.size() : 7)));
            p.Edit(Area::Text, 0, 0, pasted, Kind::Other);
        }
        for (int round = 0; round < 400; ++round) {
            const unsigned what = rng() % 20;
            const Area area = rng() % 2 ? Area::Text : Area::Codes;
            TextDocument& d = p.Doc(area);
            const qsizetype size = d.text().size();
            if (what == 0) {
                p.Undo(area);
            } else if (what == 1) {
                p.Redo(area);
            } else {
                const qsizetype at = qsizetype(rng() % (size + 1));
                const qsizetype removed = std::min<qsizetype>(size - at, rng() % 3 == 0 ? rng() % 7 : 0);
                QString inserted;
                if (area == Area::Text) {
                    // Half the sessions type only what reads back as itself, so that the codes written
                    // from the text are read again around an edit alone.
                    const qsizetype pool = session % 2 ? textPool.size() : 7;
                    for (int k = int(rng() % 3); k > 0; --k) inserted += textPool.at(int(rng() % pool));
                } else {
                    for (int k = int(rng() % 3); k > 0; --k)
                        inserted +=
                            (rng() % 2 ? settings.separator : QString()) + codePool.at(int(rng() % codePool.size()));
                }
                if (removed == 0 && inserted.isEmpty()) {
                    ++skipped;
                    continue;
                }
                p.Edit(area, at, removed, inserted, removed == 0 ? Kind::Typing : Kind::Other);
            }
            // Look-ups between edits, as the highlight makes them, leave checkpoints behind.
            if (rng() % 3 == 0) {
                const qsizetype t = qsizetype(rng() % (p.text.text().size() + 1));
                p.mirror.CodesOf(p.text.reads(), p.codes.reads(), t, std::min(p.text.text().size(), t + 1));
                const qsizetype c = qsizetype(rng() % (p.codes.text().size() + 1));
                p.mirror.TextOf(p.text.reads(), p.codes.reads(), c, c);
            }
            const std::string wrong = p.Agreement();
            ASSERT_TRUE(wrong.empty()) << "session " << session << " round " << round << ": " << wrong;
            ++checked;
            longest = std::max(longest, p.codes.text().size());
        }
    }
    // The sessions went somewhere: long lists, each step checked.
    EXPECT_EQ(checked, 8 * 400 - skipped);
    EXPECT_GT(longest, 40);
}

INSTANTIATE_TEST_SUITE_P(Settings, MirrorSessions,
                         testing::Values(SettingRow{"hash_decimal", "#", engine::Radix::Decimal},
                                         SettingRow{"hash_hexadecimal", "#", engine::Radix::Hexadecimal},
                                         SettingRow{"digit_separator", "0", engine::Radix::Decimal},
                                         SettingRow{"empty_separator", "", engine::Radix::Decimal},
                                         SettingRow{"two_units", "<>", engine::Radix::Decimal},
                                         SettingRow{"hex_letter_separator", "A", engine::Radix::Hexadecimal},
                                         SettingRow{"escape_like_separator", "\\u", engine::Radix::Hexadecimal},
                                         SettingRow{"html", "", engine::Radix::Decimal, "html"},
                                         SettingRow{"html_hex", "", engine::Radix::Decimal, "html-hex"},
                                         SettingRow{"uplus", "", engine::Radix::Decimal, "uplus"},
                                         SettingRow{"css", "", engine::Radix::Decimal, "css"},
                                         SettingRow{"url", "", engine::Radix::Decimal, "url"},
                                         SettingRow{"js_keeping_ascii", "", engine::Radix::Decimal, "js", true},
                                         SettingRow{"html_keeping_ascii", "", engine::Radix::Decimal, "html", true},
                                         SettingRow{"uplus_keeping_ascii", "", engine::Radix::Decimal, "uplus", true}),
                         [](const testing::TestParamInfo<SettingRow>& info) { return std::string(info.param.name); });

// One user step in one area: the other area's steps after it, and what Ctrl+Z
// in the other area then gives, step by step.
struct BurstRow {
    const char* name;
    // "t:keys" typed in the text, "c:keys" in the codes, "T<" / "C<" undo and
    // "T>" / "C>" redo there, "t|N" / "c|N" an edit at position N (typing elsewhere)
    std::vector<const char*> steps;
    Area undoIn;
    std::vector<const char*> states;  // that area after each undo, to the start
};
void PrintTo(const BurstRow& row, std::ostream* os) { *os << row.name; }

class MirrorBursts : public testing::TestWithParam<BurstRow> {};

TEST_P(MirrorBursts, OneRunOfTypingIsOneStepOfTheOtherArea) {
    const BurstRow& row = GetParam();
    Pair p;
    for (const char* step : row.steps) {
        const Area area = step[0] == 't' || step[0] == 'T' ? Area::Text : Area::Codes;
        const QString rest = Q(step + 2);
        if (step[1] == ':') p.Type(area, rest);
        if (step[1] == '<') p.Undo(area);
        if (step[1] == '>') p.Redo(area);
        if (step[1] == '|') p.Edit(area, rest.toLongLong(), 0, Q("x"), Kind::Typing);
        ASSERT_EQ(p.Agreement(), "") << step;
    }
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < row.states.size(); ++i) {
        p.Undo(row.undoIn);
        ASSERT_EQ(p.Agreement(), "");
        seen.push_back(p.Doc(row.undoIn).text().toStdString());
    }
    EXPECT_EQ(seen, std::vector<std::string>(row.states.begin(), row.states.end()));
    EXPECT_FALSE(p.Doc(row.undoIn).canUndo()) << "a step was split in two";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MirrorBursts,
    testing::Values(
        BurstRow{"typed_text_undoes_at_once_in_the_codes", {"t:hello"}, Area::Codes, {""}},
        BurstRow{"typed_codes_undo_at_once_in_the_text", {"c:#104#105"}, Area::Text, {""}},
        BurstRow{"typing_elsewhere_is_another_step", {"t:ab", "t|0"}, Area::Codes, {"#97#98", ""}},
        BurstRow{"codes_typed_after_the_text", {"t:ok", "c:#33"}, Area::Text, {"ok", ""}},
        BurstRow{"the_users_typing_never_joins_the_programs_step", {"c:#65", "t:b"}, Area::Text, {"A", ""}},
        // An undo and a redo of one step are two changes: their rewrites never join.
        BurstRow{"undo_then_redo_in_the_text", {"t:ab", "t:c", "T<", "T>"}, Area::Codes, {"", "#97#98#99", ""}},
        BurstRow{
            "undos_in_the_codes_are_steps_of_the_text", {"c:#65", "c|0", "C<", "C<"}, Area::Text, {"A", "", "A", ""}}),
    [](const testing::TestParamInfo<BurstRow>& info) { return std::string(info.param.name); });

// A setting rewrites the codes when they are the text's own conversion, as
// one step; codes that hold more than the text stay. The text never changes.
struct SettingsRow {
    const char* name;
    Area pastedInto;
    const char* pasted;
    Mirror::Settings settings;
    const char* codes;  // after the change
    const char* text;
};
void PrintTo(const SettingsRow& row, std::ostream* os) { *os << row.name; }

class MirrorSettings : public testing::TestWithParam<SettingsRow> {};

TEST_P(MirrorSettings, RewriteOnlyTheTextsOwnCodes) {
    const SettingsRow& row = GetParam();
    Pair p;
    p.Edit(row.pastedInto, 0, 0, Q(row.pasted));
    const QString before = p.codes.text(), textBefore = p.text.text();
    const qsizetype steps = p.codes.undoSteps();
    p.Set(row.settings);
    EXPECT_EQ(p.codes.text(), Q(row.codes));
    EXPECT_EQ(p.text.text(), Q(row.text));
    EXPECT_EQ(p.text.text(), textBefore);
    if (p.codes.text() != before) {
        EXPECT_EQ(p.codes.undoSteps(), steps + 1);
        EXPECT_EQ(p.Agreement(), "");
        // The next edit of the codes reads them with the new settings.
        p.Type(Area::Codes,
               row.settings.separator + (row.settings.radix == engine::Radix::Hexadecimal ? Q("0021") : Q("33")));
        EXPECT_EQ(p.text.text(), textBefore + Q("!"));
    } else {
        EXPECT_EQ(p.codes.undoSteps(), steps);
        p.Type(Area::Codes, Q("1"));
        EXPECT_EQ(p.Agreement(), "");  // read with the new settings
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MirrorSettings,
    testing::Values(
        SettingsRow{"radix_written", Area::Text, "你好", {Q("#"), engine::Radix::Hexadecimal}, "#4F60#597D", "你好"},
        SettingsRow{
            "separator_written", Area::Text, "你好", {Q("\\u"), engine::Radix::Decimal}, "\\u20320\\u22909", "你好"},
        SettingsRow{
            "radix_read_back", Area::Codes, "#065##66#", {Q("#"), engine::Radix::Hexadecimal}, "#0041#0042", "AB"},
        SettingsRow{"separator_read_back", Area::Codes, "#65#66", {Q(";"), engine::Radix::Decimal}, ";65;66", "AB"},
        SettingsRow{"radix_stopped", Area::Codes, "#65#zz", {Q("#"), engine::Radix::Hexadecimal}, "#65#zz", "A"},
        SettingsRow{
            "separator_stopped_at_a_break", Area::Codes, "#65\n#66", {Q(";"), engine::Radix::Decimal}, "#65\n#66", ""},
        SettingsRow{
            "same_settings_change_nothing", Area::Text, "ab", {Q("#"), engine::Radix::Decimal}, "#97#98", "ab"}),
    [](const testing::TestParamInfo<SettingsRow>& info) { return std::string(info.param.name); });

// A code list too long to hold is refused with a message; the text stays, and
// the codes follow again once the text fits.
TEST(Mirror, RefusesCodesTooLongToHold) {
    Pair p(/*maxCodes=*/64);
    p.Type(Area::Text, Q("abc"));
    EXPECT_EQ(p.codes.text(), Q("#97#98#99"));
    p.Edit(Area::Text, 3, 0, QString(40, QLatin1Char('z')));
    EXPECT_FALSE(p.refused.isEmpty());
    EXPECT_EQ(p.text.text().size(), 43);
    EXPECT_EQ(p.codes.text(), Q("#97#98#99"));
    p.Undo(Area::Text);
    EXPECT_TRUE(p.refused.isEmpty());
    EXPECT_EQ(p.codes.text(), Q("#97#98#99"));
    EXPECT_EQ(p.Agreement(), "");
}

// Setting changes with no edit between them (a separator typed key by key)
// rewrite the codes in one step; after an edit, the next change is a step of
// its own.
TEST(Mirror, SettingChangesInARowAreOneStep) {
    Pair p;
    p.Type(Area::Text, Q("ab"));
    p.Set({Q("0"), engine::Radix::Decimal});
    p.Set({Q("0x"), engine::Radix::Decimal});
    p.Set({Q("0x"), engine::Radix::Hexadecimal});
    EXPECT_EQ(p.codes.text(), Q("0x00610x0062"));
    EXPECT_EQ(p.codes.undoSteps(), 2);  // the codes written from the typing, then the settings
    p.Type(Area::Text, Q("c"));
    p.Set({Q(";"), engine::Radix::Hexadecimal});
    EXPECT_EQ(p.codes.text(), Q(";0061;0062;0063"));
    EXPECT_EQ(p.codes.undoSteps(), 4);
    p.Undo(Area::Codes);
    EXPECT_EQ(p.codes.text(), Q("0x00610x00620x0063"));
}

// A setting change that leaves the codes as they are starts the settings' run
// all the same: the next one's rewrite never joins the typing's.
TEST(Mirror, SettingRunAfterTypingIsAStepOfItsOwn) {
    Pair p;
    p.Type(Area::Text, Q("a"));
    Mirror::Settings lower;
    lower.lowercase = true;  // decimal codes have no letters: nothing to rewrite
    p.Set(lower);
    EXPECT_EQ(p.codes.text(), Q("#97"));
    lower.radix = engine::Radix::Hexadecimal;
    p.Set(lower);
    EXPECT_EQ(p.codes.text(), Q("#0061"));
    EXPECT_EQ(p.codes.undoSteps(), 2);
    p.Undo(Area::Codes);
    EXPECT_EQ(p.codes.text(), Q("#97"));
}

// A change inside a surrogate pair converts the whole pair.
TEST(Mirror, HalvesOfAPairConvertWhole) {
    Pair p;
    p.Set({Q("#"), engine::Radix::Hexadecimal});
    p.Edit(Area::Text, 0, 0, QString(QChar(0xD83D)) + Q("b"));
    EXPECT_EQ(p.codes.text(), Q("#003F#0062"));  // a lone half is "?"
    p.Edit(Area::Text, 1, 1, QString(QChar(0xDE00)));
    EXPECT_EQ(p.codes.text(), Q("#D83D#DE00"));
    p.Edit(Area::Text, 1, 1, Q("c"));
    EXPECT_EQ(p.codes.text(), Q("#003F#0063"));
}

}  // namespace

// A run of codes maps to the characters of its codes, whether it is short or a long one that maps
// its two ends only, over codes written from the text and over codes typed in.
struct RunRow {
    const char* name;
    Area edited;
    qsizetype from, to;  // in the codes
    Mirror::Span text;
};

class MirrorRuns : public testing::TestWithParam<RunRow> {};

TEST_P(MirrorRuns, MapToTheCharactersOfTheirCodes) {
    const RunRow& row = GetParam();
    Pair p;
    // 6000 characters "abab...", whose codes "#97#98..." take 3 units each.
    const QString text = Q("ab").repeated(3000);
    QString codes;
    for (QChar c : text) codes += Q("#") + QString::number(c.unicode());
    if (row.edited == Area::Text)
        p.Edit(Area::Text, 0, 0, text);
    else
        p.Edit(Area::Codes, 0, 0, codes);
    ASSERT_EQ(p.text.text(), text);
    ASSERT_EQ(p.codes.text(), codes);
    EXPECT_EQ(p.mirror.TextOf(p.text.reads(), p.codes.reads(), row.from, row.to), row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MirrorRuns,
    testing::Values(RunRow{"short_written", Area::Text, 4, 10, {1, 2}},
                    RunRow{"short_read", Area::Codes, 4, 10, {1, 2}},
                    RunRow{"inside_tokens_written", Area::Text, 4, 17996, {1, 5998}},
                    RunRow{"inside_tokens_read", Area::Codes, 4, 17996, {1, 5998}},
                    RunRow{"whole_tokens_written", Area::Text, 3, 18000, {1, 5999}},
                    RunRow{"whole_tokens_read", Area::Codes, 3, 18000, {1, 5999}},
                    RunRow{"all_written", Area::Text, 0, 18000, {0, 6000}},
                    RunRow{"all_read", Area::Codes, 0, 18000, {0, 6000}},
                    // Starts at a prefix, whose token it takes, and ends on one alone, whose token it does not.
                    RunRow{"prefix_ends_written", Area::Text, 6, 17995, {2, 5996}},
                    RunRow{"prefix_ends_read", Area::Codes, 6, 17995, {2, 5996}}),
    [](const testing::TestParamInfo<RunRow>& info) { return std::string(info.param.name); });

namespace {

Mirror::Settings Named(const char* name) { return Mirror::Settings::Of(*engine::FormatByName(name)); }

struct SliceRow {
    const char* name;
    Mirror::Settings from, to;
    qsizetype shownFrom, shownLength;  // the text the window shows the codes of
};
void PrintTo(const SliceRow& row, std::ostream* os) { *os << row.name; }

// A text of 45 units: lines, ideographs, ASCII, emoji (pairs that slices of 4 units meet in
// their middle) and a line break at the end.
QString SliceText() {
    return Q("ab你好\n😀x😀😀1\n\nHello, 世界! 😀\n") + Q("tail 末尾 ") + QString(QChar(0xD800)) + Q("z 😀😀\n");
}

class MirrorSlices : public testing::TestWithParam<SliceRow> {
protected:
    // The text typed with the row's first settings, then the second chosen while the window
    // shows part of the codes: texts of 8 units or more rewrite in slices of 4.
    void SetUp() override {
        p.Set(GetParam().from);
        p.Edit(Area::Text, 0, 0, SliceText());
        before = p.codes.text();
        ASSERT_EQ(before, WholeCodes(SliceText(), GetParam().from));
        steps = p.codes.undoSteps();
        p.SetShowing(GetParam().to, {GetParam().shownFrom, GetParam().shownLength});
    }
    // Every character of the text maps to codes that map back to it, whatever settings they are in.
    void ExpectRoundTrip() {
        const QString t = p.text.text();
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (i > 0 && t.at(i).isLowSurrogate() && t.at(i - 1).isHighSurrogate()) continue;
            const qsizetype end =
                i + 1 < t.size() && t.at(i).isHighSurrogate() && t.at(i + 1).isLowSurrogate() ? i + 2 : i + 1;
            const Mirror::Span codes = p.mirror.CodesOf(p.text.reads(), p.codes.reads(), i, end);
            ASSERT_GT(codes.length, 0) << "unit " << i;
            ASSERT_LE(codes.from + codes.length, p.codes.units().size());
            const Mirror::Span back =
                p.mirror.TextOf(p.text.reads(), p.codes.reads(), codes.from, codes.from + codes.length);
            EXPECT_EQ(back, (Mirror::Span{i, end - i})) << "unit " << i << " codes at " << codes.from;
        }
    }
    Pair p{Mirror::kMaxCodes, 8, 4};
    QString before;
    qsizetype steps = 0;
};

// Slice by slice the codes become those a whole rewrite writes, one undo step that gives the old
// ones back; between slices every character maps to its codes and back.
TEST_P(MirrorSlices, SlicedRewriteIsTheWholeOne) {
    ASSERT_TRUE(p.mirror.rewriting());
    const Mirror::Span first = p.mirror.rewritten();
    EXPECT_LE(first.from, GetParam().shownFrom);
    EXPECT_GE(first.from + first.length, GetParam().shownFrom + GetParam().shownLength);
    int slices = 0;
    while (p.mirror.rewriting() && slices < 1000) {
        ExpectRoundTrip();
        p.Slice();
        ++slices;
    }
    EXPECT_GT(slices, 4);
    EXPECT_FALSE(p.mirror.rewriting());
    EXPECT_EQ(p.codes.text(), WholeCodes(SliceText(), GetParam().to));
    ExpectRoundTrip();
    EXPECT_EQ(p.codes.undoSteps(), steps + 1);
    p.Undo(Area::Codes);
    EXPECT_EQ(p.codes.text(), before);
}

// An edit of the text between slices: all the codes at once, in the rewrite's step; the typing
// after it converts as usual, and undoing it in the text takes its codes back out.
TEST_P(MirrorSlices, TypingBetweenSlicesConvertsAll) {
    p.Slice();
    p.Slice();
    ASSERT_TRUE(p.mirror.rewriting());
    p.Edit(Area::Text, 5, 0, Q("新"), Kind::Typing);
    EXPECT_FALSE(p.mirror.rewriting());
    QString edited = SliceText();
    edited.insert(5, Q("新"));
    EXPECT_EQ(p.codes.text(), WholeCodes(edited, GetParam().to));
    EXPECT_EQ(p.codes.undoSteps(), steps + 1);
    p.Edit(Area::Text, 6, 0, Q("z"), Kind::Typing);
    edited.insert(6, Q("z"));
    EXPECT_EQ(p.codes.text(), WholeCodes(edited, GetParam().to));
    p.Undo(Area::Text);
    EXPECT_EQ(p.text.text(), SliceText());
    EXPECT_EQ(p.codes.text(), WholeCodes(SliceText(), GetParam().to));
    EXPECT_EQ(p.Agreement(), "");
}

// A setting changed again between slices: all of the codes in the third settings, still one step.
TEST_P(MirrorSlices, AnotherSettingBetweenSlicesRewritesAll) {
    p.Slice();
    const Mirror::Settings third = Named("uplus");
    p.Set(third);
    EXPECT_FALSE(p.mirror.rewriting());
    EXPECT_EQ(p.codes.text(), WholeCodes(SliceText(), third));
    EXPECT_EQ(p.codes.undoSteps(), steps + 1);
    p.Undo(Area::Codes);
    EXPECT_EQ(p.codes.text(), before);
}

// The rest at once (before an edit in the window), and an edit of the codes between slices, which
// reads them as they stand.
TEST_P(MirrorSlices, FinishOrEditTheCodesBetweenSlices) {
    p.Slice();
    p.Apply(p.mirror.FinishRewrite(p.text.reads(), p.codes.reads()));
    EXPECT_FALSE(p.mirror.rewriting());
    EXPECT_EQ(p.codes.text(), WholeCodes(SliceText(), GetParam().to));
    EXPECT_EQ(p.codes.undoSteps(), steps + 1);

    Pair q{Mirror::kMaxCodes, 8, 4};
    q.Set(GetParam().from);
    q.Edit(Area::Text, 0, 0, SliceText());
    q.SetShowing(GetParam().to, {GetParam().shownFrom, GetParam().shownLength});
    q.Slice();
    ASSERT_TRUE(q.mirror.rewriting());
    q.Edit(Area::Codes, q.codes.text().size(), 0, Q("1"), Kind::Typing);
    EXPECT_FALSE(q.mirror.rewriting());
    EXPECT_EQ(q.text.text(),
              breaks::Normalize(QString::fromStdU16String(WholeReading(q.codes.text(), GetParam().to).text)));
}

INSTANTIATE_TEST_SUITE_P(Settings, MirrorSlices,
                         testing::Values(SliceRow{"HtmlToHashShowingTheMiddle", Named("html"), Named("hash"), 20, 6},
                                         SliceRow{"HtmlToHashShowingTheStart", Named("html"), Named("hash"), 0, 3},
                                         SliceRow{"Es6ToHtmlShowingTheEnd", Named("es6"), Named("html"), 42, 3},
                                         SliceRow{"HtmlHexToHexShowingAPair", Named("html-hex"),
                                                  Mirror::Settings{Q("#"), engine::Radix::Hexadecimal}, 7, 1},
                                         SliceRow{"PrefixToEmpty", Mirror::Settings{Q("#"), engine::Radix::Decimal},
                                                  Mirror::Settings{Q(""), engine::Radix::Decimal}, 12, 4}),
                         [](const testing::TestParamInfo<SliceRow>& info) { return std::string(info.param.name); });

// A text shorter than the slices' threshold, codes that are not the text's own writing, or codes
// that grow (which would outgrow the room around the list in some slice) rewrite at once.
TEST(MirrorSlice, SmallTextsReadCodesAndGrowingCodesRewriteAtOnce) {
    Pair p{Mirror::kMaxCodes, 8, 4};
    p.Type(Area::Text, Q("abc"));
    p.SetShowing({Q("#"), engine::Radix::Hexadecimal}, {0, 1});
    EXPECT_FALSE(p.mirror.rewriting());
    EXPECT_EQ(p.codes.text(), Q("#0061#0062#0063"));
    p.Type(Area::Codes, Q("#64#0065#0066#0067#0068"));  // one code not as the writer writes it
    ASSERT_EQ(p.text.text(), Q("abcdefgh"));
    p.SetShowing({Q("#"), engine::Radix::Decimal}, {0, 1});
    EXPECT_FALSE(p.mirror.rewriting());
    EXPECT_EQ(p.codes.text(), Q("#97#98#99#100#101#102#103#104"));
    p.Edit(Area::Text, 0, 0, Q("ij"));  // written from the text again
    p.SetShowing(Named("html"), {0, 1});
    EXPECT_FALSE(p.mirror.rewriting());
    EXPECT_EQ(p.codes.text(), Q("&#105;&#106;&#97;&#98;&#99;&#100;&#101;&#102;&#103;&#104;"));
}

// The first edit of the text after edits of the codes: the codes become what writing all of them
// from the text gives, whatever form the edited codes took (leading zeros, lower-case digits,
// blanks between codes, the halves of a pair, a missing suffix, a code that does not read), and
// the text is left as the edit made it.
struct AfterCodesRow {
    const char* name;
    const char* format;  // a named format, or nullptr for the default one in `radix`
    engine::Radix radix;
    const char* text;  // typed in the text first
    // Edits of the codes: at, removed, inserted; at -1 an undo in the code area (at -2 in the text)
    struct Step {
        qsizetype at, removed;
        const char* inserted;
    };
    std::vector<Step> codeSteps;
    const char* textRead;  // the text those edits leave
    Step textEdit;         // the edit of the text, or at -2 its undo
    const char* codes;     // after it
};
void PrintTo(const AfterCodesRow& row, std::ostream* os) { *os << row.name; }

class MirrorAfterCodes : public testing::TestWithParam<AfterCodesRow> {};

TEST_P(MirrorAfterCodes, FirstTextEditWritesWhatAWholeRewriteWrites) {
    const AfterCodesRow& row = GetParam();
    Pair p;
    p.Set(row.format ? Named(row.format) : Mirror::Settings{Q("#"), row.radix});
    p.Type(Area::Text, Q(row.text));
    for (const AfterCodesRow::Step& step : row.codeSteps) {
        if (step.at == -1)
            p.Undo(Area::Codes);
        else if (step.at == -2)
            p.Undo(Area::Text);
        else
            p.Edit(Area::Codes, step.at, step.removed, Q(step.inserted));
        ASSERT_EQ(p.Agreement(), "");
    }
    EXPECT_EQ(p.text.text(), Q(row.textRead));
    if (row.textEdit.at == -2)
        p.Undo(Area::Text);
    else
        p.Edit(Area::Text, row.textEdit.at, row.textEdit.removed, Q(row.textEdit.inserted), Kind::Typing);
    const QString textBefore = p.text.text();
    EXPECT_EQ(p.codes.text(), Q(row.codes));
    EXPECT_EQ(p.Agreement(), "");
    EXPECT_TRUE(p.mirror.codesWritten());
    // Typing on converts in place, and the undo of the text edit takes its codes back out.
    p.Edit(Area::Text, 0, 0, Q("z"));
    EXPECT_EQ(p.Agreement(), "");
    p.Undo(Area::Text);
    EXPECT_EQ(p.text.text(), textBefore);
    EXPECT_EQ(p.Agreement(), "");
}

using Step = AfterCodesRow::Step;
INSTANTIATE_TEST_SUITE_P(
    Table, MirrorAfterCodes,
    testing::Values(
        AfterCodesRow{"code_typed_as_written",
                      nullptr,
                      engine::Radix::Decimal,
                      "ab",
                      {{6, 0, "#99"}},
                      "abc",
                      {1, 0, "d"},
                      "#97#100#98#99"},
        AfterCodesRow{"code_changed_as_written",
                      nullptr,
                      engine::Radix::Decimal,
                      "abc",
                      {{5, 1, "7"}},
                      "aac",
                      {3, 0, "d"},
                      "#97#97#99#100"},
        AfterCodesRow{"leading_zero_far_from_the_edit",
                      nullptr,
                      engine::Radix::Decimal,
                      "abcd",
                      {{1, 0, "0"}},
                      "abcd",
                      {4, 0, "e"},
                      "#97#98#99#100#101"},
        AfterCodesRow{"lower_case_digits",
                      nullptr,
                      engine::Radix::Hexadecimal,
                      "你a",
                      {{2, 2, "f6"}},
                      "你a",
                      {2, 0, "b"},
                      "#4F60#0061#0062"},
        AfterCodesRow{"two_edits_apart",
                      nullptr,
                      engine::Radix::Decimal,
                      "abcd",
                      {{1, 0, "0"}, {11, 0, "0"}},
                      "abcd",
                      {2, 0, "x"},
                      "#97#98#120#99#100"},
        AfterCodesRow{"code_that_does_not_read",
                      nullptr,
                      engine::Radix::Decimal,
                      "ab",
                      {{6, 0, "x"}},
                      "a",
                      {1, 0, "c"},
                      "#97#99"},
        AfterCodesRow{"undo_in_the_codes",
                      nullptr,
                      engine::Radix::Decimal,
                      "ab",
                      {{6, 0, "#099"}, {-1, 0, ""}},
                      "ab",
                      {0, 0, "c"},
                      "#99#97#98"},
        AfterCodesRow{
            "undo_in_the_text", nullptr, engine::Radix::Decimal, "ab", {{6, 0, "#0099"}}, "abc", {-2, 0, ""}, "#97#98"},
        AfterCodesRow{"blank_between_codes",
                      "uplus",
                      engine::Radix::Decimal,
                      "你好a",
                      {{7, 0, " "}},
                      "你好a",
                      {3, 0, "b"},
                      "U+4F60 U+597D U+0061 U+0062"},
        AfterCodesRow{"line_break_before_a_prefix",
                      "uplus",
                      engine::Radix::Decimal,
                      "你好a",
                      {{7, 0, "\n"}},
                      "你好a",
                      {0, 0, "b"},
                      "U+0062 U+4F60 U+597D U+0061"},
        AfterCodesRow{"first_code_changed",
                      "uplus",
                      engine::Radix::Decimal,
                      "你好",
                      {{2, 4, "0041"}},
                      "A好",
                      {2, 0, "c"},
                      "U+0041 U+597D U+0063"},
        AfterCodesRow{"halves_of_a_pair",
                      "html",
                      engine::Radix::Decimal,
                      "a😀b",
                      {{7, 6, "55357;&#56832"}},
                      "a😀b",
                      {4, 0, "c"},
                      "&#97;&#128512;&#98;&#99;"},
        AfterCodesRow{"missing_suffix",
                      "html",
                      engine::Radix::Decimal,
                      "ab",
                      {{9, 1, ""}},
                      "ab",
                      {0, 0, "c"},
                      "&#99;&#97;&#98;"}),
    [](const testing::TestParamInfo<AfterCodesRow>& info) { return std::string(info.param.name); });

// Codes typed as the writer writes them are the text's conversion as written: a new setting
// rewrites them in slices, as it does codes written from the text; codes typed otherwise, all at
// once.
TEST(MirrorSlice, CodesTypedAsWrittenRewriteInSlices) {
    for (const bool written : {true, false}) {
        Pair p{Mirror::kMaxCodes, 8, 4};
        p.Set({Q("#"), engine::Radix::Hexadecimal});
        p.Type(Area::Text, Q("abcdefgh"));
        p.Edit(Area::Codes, 5, 0, Q("#0062"));                      // a second b
        p.Edit(Area::Codes, 41, 4, written ? Q("0065") : Q("65"));  // h to e
        ASSERT_EQ(p.text.text(), Q("abbcdefge"));
        const QString typed = written ? Q("#0061#0062#0062#0063#0064#0065#0066#0067#0065")
                                      : Q("#0061#0062#0062#0063#0064#0065#0066#0067#65");
        ASSERT_EQ(p.codes.text(), typed);
        p.SetShowing({Q("#"), engine::Radix::Decimal}, {0, 1});
        EXPECT_EQ(p.mirror.rewriting(), written);
        while (p.mirror.rewriting()) p.Slice();
        EXPECT_EQ(p.codes.text(), Q("#97#98#98#99#100#101#102#103#101"));
        p.Undo(Area::Codes);
        EXPECT_EQ(p.codes.text(), typed);
    }
}

}  // namespace
