// Code lists in every named format and with text kept as ASCII: written out
// by hand, both ways.
#include "engine/codes.h"
#include "engine/notation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the writer TextToCodes and the reader CodesToText against lists spelled out by hand. Rows
// give a format by name, which Format or Mixed turns into a Notation, and the parameterized tests
// run it through the engine and compare text, codes and positions. Without keepAscii a malformed
// code ends the reading and stoppedAt tells where; with it the code stays in the text, reading
// goes on and badAt tells where. The last test cuts written lists in two and hands the state of
// the first piece to the second. In both result fields npos means that nothing went wrong.
constexpr auto npos = std::u16string_view::npos;

// A misspelled name fails the test but doesn't end it: the caller goes on with a default Notation,
// so the row's comparisons may fail as well. Look at the message with the name first.
engine::Notation Format(const char* name) {
    const auto n = engine::FormatByName(name);
    // EXPECT, because the ASSERT macros return without a value and so don't compile in a function
    // that returns one.
    EXPECT_TRUE(n.has_value()) << name;
    return n.value_or(engine::Notation{});
}

// The named format with keepAscii on, where ASCII characters stand as themselves unless they would
// be taken for part of a code.
engine::Notation Mixed(const char* name) {
    engine::Notation n = Format(name);
    n.keepAscii = true;
    return n;
}

struct Row {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold no
    // hyphen, which is why "html-hex" rows are called HtmlHex.
    const char* name;
    const char* format;
    std::u16string text;
    std::u16string codes;
};

class Formats : public testing::TestWithParam<Row> {};

TEST_P(Formats, WriteAndReadBack) {
    const Row& r = GetParam();
    const engine::Notation n = Format(r.format);
    // The unit differs by format: for 😀 hash writes the two UTF-16 halves, 55357 and 56832, html
    // the one code point 128512, and url its four UTF-8 bytes.
    EXPECT_EQ(engine::TextToCodes(r.text, n), r.codes);
    const engine::CodesResult back = engine::CodesToText(r.codes, n);
    EXPECT_EQ(back.text, r.text);
    EXPECT_EQ(back.stoppedAt, npos);
}

// 你😀, a CR LF between two letters, and a line of ASCII.
INSTANTIATE_TEST_SUITE_P(Rows, Formats,
                         testing::Values(Row{"HashEmoji", "hash", u"你😀", u"#20320#55357#56832"},
                                         Row{"HtmlEmoji", "html", u"你😀", u"&#20320;&#128512;"},
                                         Row{"HtmlHexEmoji", "html-hex", u"你😀", u"&#x4F60;&#x1F600;"},
                                         Row{"JsEmoji", "js", u"你😀", u"\\u4F60\\uD83D\\uDE00"},
                                         Row{"Es6Emoji", "es6", u"你😀", u"\\u{4F60}\\u{1F600}"},
                                         Row{"UplusEmoji", "uplus", u"你😀", u"U+4F60 U+1F600"},
                                         Row{"CssEmoji", "css", u"你😀", u"\\4F60 \\1F600 "},
                                         Row{"UrlEmoji", "url", u"你😀", u"%E4%BD%A0%F0%9F%98%80"},
                                         Row{"HtmlBreak", "html", u"a\r\nb", u"&#97;&#13;&#10;&#98;"},
                                         Row{"HtmlHexBreak", "html-hex", u"a\r\nb", u"&#x61;&#xD;&#xA;&#x62;"},
                                         Row{"JsBreak", "js", u"a\r\nb", u"\\u0061\\u000D\\u000A\\u0062"},
                                         Row{"Es6Break", "es6", u"a\r\nb", u"\\u{61}\\u{D}\\u{A}\\u{62}"},
                                         Row{"UplusBreak", "uplus", u"a\r\nb", u"U+0061 U+000D U+000A U+0062"},
                                         Row{"CssBreak", "css", u"a\r\nb", u"\\61 \\D \\A \\62 "},
                                         Row{"UrlBreak", "url", u"a\r\nb", u"%61%0D%0A%62"},
                                         Row{"UrlAscii", "url", u"Hi!", u"%48%69%21"},
                                         Row{"UplusOne", "uplus", u"A", u"U+0041"}),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// Starts from a named or plain notation and changes single fields, to show that writer and reader
// follow the fields and not the name.
TEST(Notation, FieldsOverrideAFormat) {
    engine::Notation n = Format("html-hex");
    n.lowercase = true;
    EXPECT_EQ(engine::TextToCodes(u"你😀", n), u"&#x4f60;&#x1f600;");
    n = engine::PlainNotation(u"0x", engine::Radix::Hexadecimal);
    // A minimum, not a fixed width: A gives the two digits 41, while 你 still gets all four of
    // 4F60.
    n.digits = 2;
    n.between.assign(u", ");
    EXPECT_EQ(engine::TextToCodes(u"A你", n), u"0x41, 0x4F60");
    EXPECT_EQ(engine::CodesToText(u"0x41, 0x4F60", n).text, u"A你");
    // With an empty prefix, the comma between is all that separates one code from the next.
    n = engine::PlainNotation(u"", engine::Radix::Decimal);
    n.between = std::u16string(1, u',');
    // Pads with zeros on the left, so 9 becomes 009 and 65 becomes 065; the zeros don't change the
    // value when read back.
    n.digits = 3;
    EXPECT_EQ(engine::TextToCodes(u"\tA", n), u"009,065");
    EXPECT_EQ(engine::CodesToText(u"009,065", n).text, u"\tA");
    // The text between stands between the bytes of one character too, the first one's.
    n = Format("url");
    n.between = std::u16string(1, u' ');
    // é is two bytes in UTF-8, C3 and A9, so three codes come from two characters, and the reader
    // has to join the bytes across the blank.
    EXPECT_EQ(engine::TextToCodes(u"éa", n), u"%C3 %A9 %61");
    EXPECT_EQ(engine::CodesToText(u"%C3 %A9 %61", n).text, u"éa");
}

TEST(Notation, NamesOfFormats) {
    // A default Notation is the hash format, which is also what Format falls back to.
    EXPECT_EQ(engine::NameOf(engine::Notation{}), "hash");
    // Hash is decimal, so the same prefix with another radix has no name.
    EXPECT_EQ(engine::NameOf(engine::PlainNotation(u"#", engine::Radix::Hexadecimal)), std::nullopt);
    // Keeping ASCII doesn't count as a change of format.
    EXPECT_EQ(engine::NameOf(Mixed("es6")), "es6");
    engine::Notation n = Format("uplus");
    // The text between does count: without its blank, uplus no longer matches a named format.
    n.between = u"";
    EXPECT_EQ(engine::NameOf(n), std::nullopt);
    // Lookup is case-sensitive.
    EXPECT_FALSE(engine::FormatByName("HTML").has_value());
}

struct ReadRow {
    const char* name;
    const char* format;
    std::u16string codes;
    std::u16string text;
    // Index in UTF-16 units of the first digit of the code that failed, past its prefix: in
    // "U+4F60 U+597D;" the second code begins at 7 and its digits at 9. It is npos when the whole
    // list was read.
    std::size_t stoppedAt;
};

class Reading : public testing::TestWithParam<ReadRow> {};

TEST_P(Reading, ReadsOrStops) {
    const ReadRow& r = GetParam();
    const engine::CodesResult got = engine::CodesToText(r.codes, Format(r.format));
    // On a stop, the text still holds what was read before the failing code.
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.stoppedAt, r.stoppedAt);
    // Without keepAscii the first bad code is also where reading ends, so the two positions agree,
    // npos included.
    EXPECT_EQ(got.badAt, r.stoppedAt);
}

// A prefix with no digits is skipped here, not an error. For bytes the stop goes back to the start
// of the sequence: in "%41%E4%BD" the digits of E4 are at 4, though it is the end of the list that
// leaves it incomplete. "%100" is read as one number, 256, too large for a byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, Reading,
    testing::Values(
        // The last code may lack its suffix (it is still being typed); one elsewhere may not.
        ReadRow{"LastWithoutSuffix", "html", u"&#20320;&#22909", u"你好", npos},
        ReadRow{"MiddleWithoutSuffix", "html", u"&#20320&#22909;", u"", 2},
        ReadRow{"Es6MiddleWithoutBrace", "es6", u"\\u{4F60}\\u{597D\\u{41}", u"你", 11},
        ReadRow{"UplusWithoutSpace", "uplus", u"U+4F60U+597D", u"", 2},
        ReadRow{"UplusTrailingSpace", "uplus", u"U+4F60 U+597D ", u"你好", npos},
        ReadRow{"UplusOtherText", "uplus", u"U+4F60 U+597D;", u"你", 9},
        // Where a notation has a suffix or a text between, blanks and line breaks between codes are layout.
        ReadRow{"HtmlInLines", "html", u"&#20320;\r\n&#22909;\r\n", u"你好", npos},
        ReadRow{"UplusInLines", "uplus", u"U+4F60\nU+597D", u"你好", npos},
        ReadRow{"CssBreakForBlank", "css", u"\\4F60\n\\597D", u"你好", npos},
        ReadRow{"JsNoLayout", "js", u"\\u4F60\n\\u597D", u"", 2},
        ReadRow{"HtmlSpaceBeforeSuffix", "html", u"&#20320 ;", u"", 2},
        ReadRow{"HtmlHexLowerCase", "html-hex", u"&#x4f60;&#x1f600;", u"你😀", npos},
        ReadRow{"EmptyCodesSkipped", "html", u"&#&#65;&#", u"A", npos},
        // UTF-8 bytes join into characters; an invalid sequence stops at its first byte.
        ReadRow{"UrlThreeBytes", "url", u"%E4%BD%A0%41", u"你A", npos},
        ReadRow{"UrlCutAtTheEnd", "url", u"%41%E4%BD", u"A", 4}, ReadRow{"UrlBrokenByAscii", "url", u"%E4%41", u"", 1},
        ReadRow{"UrlLoneContinuation", "url", u"%41%A0", u"A", 4}, ReadRow{"UrlOverlong", "url", u"%C0%80", u"", 1},
        ReadRow{"UrlEncodedSurrogate", "url", u"%ED%A0%80", u"", 1}, ReadRow{"UrlNotAByte", "url", u"%41%100", u"A", 4},
        ReadRow{"UrlLowerCase", "url", u"%c3%a9", u"é", npos},
        // A code point reads as one; a surrogate code point is a lone unit, paired as in UTF-16.
        ReadRow{"HtmlSurrogatePair", "html", u"&#55357;&#56832;", u"😀", npos},
        ReadRow{"HtmlLoneSurrogate", "html", u"&#55357;&#65;", u"?A", npos}),
    [](const testing::TestParamInfo<ReadRow>& info) { return info.param.name; });

struct MixedRow {
    const char* name;
    const char* format;
    std::u16string text;
    std::u16string codes;
};

class KeepAscii : public testing::TestWithParam<MixedRow> {};

// What is kept as ASCII must not change the reading of the codes around it, so a character may be
// written as a code because of its neighbour.
TEST_P(KeepAscii, WritesAndReadsBack) {
    const MixedRow& r = GetParam();
    const engine::Notation n = Mixed(r.format);
    EXPECT_EQ(engine::TextToCodes(r.text, n), r.codes);
    const engine::CodesResult back = engine::CodesToText(r.codes, n);
    EXPECT_EQ(back.text, r.text);
    // Checks badAt and not stoppedAt, since with keepAscii a misread code would not stop the
    // reading.
    EXPECT_EQ(back.badAt, npos);
}

// In "#1 你2" the # becomes #35, and the 1 after it must become #49, or "#351" would read as one
// code. The blank ends that run and stays. A letter can follow a decimal code, and a digit can
// follow js or url codes, whose width is fixed. In uplus a blank separates codes, so a real one is
// written U+0020.
INSTANTIATE_TEST_SUITE_P(Rows, KeepAscii,
                         testing::Values(MixedRow{"Js", "js", u"Hello 你好", u"Hello \\u4F60\\u597D"},
                                         MixedRow{"Html", "html", u"Café", u"Caf&#233;"},
                                         // What would begin a code is written as a code.
                                         MixedRow{"JsBackslash", "js", u"a\\b", u"a\\u005Cb"},
                                         MixedRow{"HtmlAmpersand", "html", u"AT&T", u"AT&#38;T"},
                                         MixedRow{"HashHash", "hash", u"#1 你2", u"#35#49 #20320#50"},
                                         MixedRow{"HashLetterAfterCode", "hash", u"你a", u"#20320a"},
                                         MixedRow{"JsFixedWidth", "js", u"你A1", u"\\u4F60A1"},
                                         MixedRow{"UrlFixedWidth", "url", u"é1", u"%C3%A91"},
                                         MixedRow{"UplusSpace", "uplus", u"你 好", u"U+4F60 U+0020 U+597D"},
                                         MixedRow{"UplusDigit", "uplus", u"你1", u"U+4F60 U+0031"},
                                         MixedRow{"CssLetter", "css", u"你a", u"\\4F60 a"},
                                         MixedRow{"LineBreaksKept", "es6", u"a\r\n你\n", u"a\r\n\\u{4F60}\n"},
                                         MixedRow{"EmojiInHtmlHex", "html-hex", u"x😀", u"x&#x1F600;"}),
                         [](const testing::TestParamInfo<MixedRow>& info) { return info.param.name; });

struct MalformedRow {
    const char* name;
    const char* format;
    std::u16string codes;
    std::u16string text;
    // Index where the malformed code begins, prefix included, unlike the position in ReadRow:
    // "a&#x;" gives 1, the place of the ampersand.
    std::size_t badAt;
};

class KeepAsciiMalformed : public testing::TestWithParam<MalformedRow> {};

// A malformed code is kept as it is, and reading goes on after it.
TEST_P(KeepAsciiMalformed, KeptAndReadingGoesOn) {
    const MalformedRow& r = GetParam();
    const engine::CodesResult got = engine::CodesToText(r.codes, Mixed(r.format));
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.badAt, r.badAt);
    // A bad code is reported but doesn't end the reading.
    EXPECT_EQ(got.stoppedAt, npos);
}

// A missing suffix is malformed before more text, as in "&#65 &#66;", but accepted at the end, as
// in "x&#65". An incomplete byte sequence is kept whole, "%E4%BD" and not just its last byte. A
// lone ampersand isn't the html prefix, so it is plain text and not reported.
INSTANTIATE_TEST_SUITE_P(Rows, KeepAsciiMalformed,
                         testing::Values(MalformedRow{"JsShort", "js", u"\\u12 ok \\u4F60", u"\\u12 ok 你", 0},
                                         MalformedRow{"HtmlHexNoDigits", "html-hex", u"a&#x;&#x41;", u"a&#x;A", 1},
                                         MalformedRow{"HtmlHexNotDigits", "html-hex", u"&#xZZ;!&#x42;", u"&#xZZ;!B", 0},
                                         MalformedRow{"HtmlMissingSuffix", "html", u"&#65 &#66;", u"&#65 B", 0},
                                         MalformedRow{"HtmlAtEndWithoutSuffix", "html", u"x&#65", u"xA", npos},
                                         MalformedRow{"UrlCutSequence", "url", u"%E4%BDx%41", u"%E4%BDxA", 0},
                                         MalformedRow{"AmpersandAlone", "html", u"AT&T", u"AT&T", npos},
                                         MalformedRow{"RawTextKept", "js", u"你\\u597D", u"你好", npos}),
                         [](const testing::TestParamInfo<MalformedRow>& info) { return info.param.name; });

// A list in pieces reads as it does whole, however it is cut.
TEST(Notation, AnyCutReadsAsWhole) {
    // Mixes one-, two-, three- and four-byte characters, a surrogate pair and a line break, so
    // cuts fall inside codes, between the bytes of a character and between CR and LF.
    const std::u16string text = u"a你😀\r\nb é";
    for (const char* name : {"html", "html-hex", "js", "es6", "uplus", "css", "url"}) {
        for (const bool keep : {false, true}) {
            engine::Notation n = Format(name);
            n.keepAscii = keep;
            const std::u16string codes = engine::TextToCodes(text, n);
            // Runs up to and including the size, so either piece may be empty.
            for (std::size_t cut = 0; cut <= codes.size(); ++cut) {
                // The final false says that more follows, so a code cut short must be held back
                // and not reported as malformed.
                const engine::CodesPiece first = engine::CodesToTextPiece(codes.substr(0, cut), n, 0, false);
                ASSERT_EQ(first.stoppedAt, npos) << name << " " << keep << " " << cut;
                // Goes on from first.rest and not from the cut, so that units the first piece left
                // unread are seen again together with their continuation. Pending must be passed
                // along too, in the place where the first call gives 0, and true marks the end of
                // the list.
                const engine::CodesPiece second =
                    engine::CodesToTextPiece(codes.substr(first.rest), n, first.pending, true);
                EXPECT_EQ(first.text + second.text, text) << name << " keep " << keep << " cut " << cut;
            }
        }
    }
}

}  // namespace
