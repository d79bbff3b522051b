// morvane-cli end to end: the built program run with arguments and input,
// its output, messages and exit status checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable. The pipe test hands it to its child;
// RunProgram builds a small environment of its own instead.
extern char** environ;

namespace {

// What a finished run left behind. A program that could not be started gives status -1, which
// neither an exit status nor a signal can produce.
struct Result {
    std::string out;
    std::string err;
    int status;  // exit status, or 128 + signal
};

// Reads the bytes as they are. A file that cannot be opened gives an empty string just as an empty
// file does; RunProgram relies on this when the output went elsewhere and there is no file to read
// back.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are in the file before a child process is started to read it.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A scratch directory that lives as long as the object and is removed with its contents. Pass it
// by reference: a copy would remove the directory a second time, and too early for the other.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/morvane-cli-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    // The single quotes suffice because path_ is the fixed beginning above with six characters
    // from mkdtemp, none of them a quote.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // An empty name gives the directory itself with a slash at its end. Tests use dir / "" in that
    // way, as a prefix for names or as the place to change to.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a program with `input` on standard input, in the C locale unless
// another is given. Standard output goes to `outPath` when given (and is
// then not read back).
Result RunProgram(const std::vector<std::string>& argv, const std::string& input, const std::string& outPath = "",
                  const std::string& locale = "C") {
    // Input and output go through files and not pipes, so a child that writes much cannot block
    // while the parent is still feeding it. It also means that the child sees a regular file on
    // standard input. The directory is removed on return, after the results have been read.
    TempDir dir;
    WriteFile(dir / "in", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // POSIX has addopen copy the path, so the temporary string may die at the end of this
    // statement.
    posix_spawn_file_actions_addopen(&actions, 0, (dir / "in").c_str(), O_RDONLY, 0);
    const std::string out = outPath.empty() ? dir / "out" : outPath;
    // O_TRUNC empties a file that is already there. Devices such as /dev/full and /dev/null are
    // also given as outPath, and for them creating and truncating change nothing.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // posix_spawn wants pointers to non-const characters but does not write through them. They
    // point into argv's own strings, which outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The null pointer marks the end of the list, as execve has it; the environment below ends in
    // the same way.
    args.push_back(nullptr);
    // The whole environment of the child. LC_ALL outranks the other locale variables, so the
    // language and quoting of messages do not depend on who runs the tests. PATH is there for the
    // shell scripts, which call tools such as timeout, head and python3.
    std::vector<std::string> envStrings = {"LC_ALL=" + locale, "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    // The strings must be complete before pointers into them are taken: adding one later could
    // move the others and leave the pointers dangling.
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid;
    // posix_spawn does not search PATH, so args[0] must be a path to the program. It returns an
    // error number and does not set errno for the caller to look at.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // There is no child to wait for in this case. Tests that expect a status of 0, 1 or 2 then
    // fail on the -1.
    if (rc != 0) return {"", "spawn failed", -1};
    int status = 0;
    // The files are read after the child has ended, when nothing more is being written to them by
    // it.
    waitpid(pid, &status, 0);
    // With an outPath the scratch directory holds no file named out, and the result's out is
    // empty. A death by signal is reported as a shell does it: 128 plus the number, so signal 13
    // gives 141.
    return {ReadFile(dir / "out"), ReadFile(dir / "err"),
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// Takes the arguments by value because it puts the program's path in front of them. A test then
// names what a user would type after the program's name. The locale stays the default, C.
Result Cli(std::vector<std::string> args, const std::string& input, const std::string& outPath = "") {
    args.insert(args.begin(), MORVANE_CLI);
    return RunProgram(args, input, outPath);
}

// ---------------------------------------------------------------- table

struct Row {
    const char* name;
    // What follows the program's name, one element for each argument. No shell is involved, so
    // blanks, backslashes and line breaks reach the program as they stand here.
    std::vector<std::string> args;
    // Raw bytes in the encoding the arguments name, which is UTF-8 where there is no -e.
    std::string input;
    // Compared whole, also for rows that fail: what was converted before a fault must still be
    // written.
    std::string out;
    // In these tables 0 stands for a finished conversion, with or without a warning, 1 for a fault
    // in the input or a loss under --strict, and 2 for a run that could not be done as asked.
    int status;
    std::string errContains;  // empty: no message at all
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class CliTest : public testing::TestWithParam<Row> {};

// A message is checked twice: it must contain the row's text and it must begin with the program's
// name. rfind with position 0 looks at the very beginning and nowhere else. A row that expects no
// message requires standard error to be empty, so an unwanted warning fails it too.
TEST_P(CliTest, Runs) {
    const Row& row = GetParam();
    const Result r = Cli(row.args, row.input);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.status, row.status);
    if (row.errContains.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(row.errContains), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("morvane-cli: ", 0), 0u) << r.err;
    }
}

// 你好 as GBK bytes, two for each character. Rows rely on that when they cut it with substr(0, 2)
// and substr(2) to expect a question mark between the two.
const std::string kNihaoGbk = "\xC4\xE3\xBA\xC3";

// Messages place a fault by line and column, counted from 1, and by byte, counted from 0. In
// #65#abc#66 four characters stand before the bad token, so it is at column 5 and byte 4. Columns
// count characters: in 码20320码x the x is at column 8, though 3 + 5 + 3 = 11 bytes come before it.
// A literal is split after an escape such as \xFF when a hexadecimal digit follows, or the escape
// would swallow that digit. Text with null bytes is given with its length, as it would otherwise
// end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Table, CliTest,
    testing::Values(
        // Line ends: one final break dropped, one LF written, unless exact.
        Row{"ToCodesDropsFinalLf", {"to-codes"}, "你好\n", "#20320#22909\n", 0, ""},
        Row{"ToCodesDropsFinalCrLf", {"to-codes"}, "A\r\n", "#65\n", 0, ""},
        Row{"ToCodesDropsOnlyOneBreak", {"to-codes"}, "A\n\n", "#65#10\n", 0, ""},
        Row{"ToCodesKeepsLoneCr", {"to-codes"}, "A\r", "#65#13\n", 0, ""},
        Row{"ToCodesNoFinalBreak", {"to-codes"}, "A", "#65\n", 0, ""},
        Row{"ToCodesExact", {"to-codes", "-x"}, "A\n", "#65#10", 0, ""},
        Row{"ToCodesExactLong", {"to-codes", "--exact"}, "A\r\n", "#65#13#10", 0, ""},
        Row{"ToTextDropsFinalLf", {"to-text"}, "#20320#22909\n", "你好\n", 0, ""},
        Row{"ToTextExact", {"to-text", "-x"}, "#65#10", "A\n", 0, ""},
        Row{"ToTextExactKeepsNoBreak", {"to-text", "-x"}, "#65", "A", 0, ""},
        Row{"ToTextExactFinalLfIsToken", {"to-text", "-x"}, "#65\n", "", 1, "\"65\\n\""},
        Row{"EmptyToCodes", {"to-codes"}, "", "\n", 0, ""}, Row{"EmptyToCodesExact", {"to-codes", "-x"}, "", "", 0, ""},
        Row{"EmptyToText", {"to-text"}, "", "\n", 0, ""}, Row{"EmptyToTextExact", {"to-text", "-x"}, "", "", 0, ""},
        // Options.
        Row{"Hex", {"to-codes", "-r", "16"}, "你好", "#4F60#597D\n", 0, ""},
        Row{"HexWord", {"to-codes", "--radix", "hex"}, "A", "#0041\n", 0, ""},
        Row{"DecWord", {"to-text", "--radix=dec"}, "#65", "A\n", 0, ""},
        Row{"BackslashU", {"to-codes", "-r", "16", "-s", "\\u"}, "你好", "\\u4F60\\u597D\n", 0, ""},
        Row{"SeparatorEmpty", {"to-codes", "--separator="}, "AB", "6566\n", 0, ""},
        Row{"SeparatorEmptyArgument", {"to-codes", "-s", ""}, "AB", "6566\n", 0, ""},
        Row{"SeparatorDash", {"to-codes", "--separator=-"}, "AB", "-65-66\n", 0, ""},
        Row{"SeparatorDashDash", {"to-codes", "--separator=--"}, "AB", "--65--66\n", 0, ""},
        Row{"SeparatorDashDashToText", {"to-text", "--separator=--"}, "--65--66", "AB\n", 0, ""},
        Row{"SeparatorShortJoined", {"to-codes", "-s;"}, "AB", ";65;66\n", 0, ""},
        Row{"SeparatorCjk", {"to-text", "-s", "码"}, "码20320码22909", "你好\n", 0, ""},
        Row{"SeparatorLineBreak", {"to-text", "-s", "\n"}, "65\n66\n", "AB\n", 0, ""},
        Row{"StdinDash", {"to-codes", "-"}, "A", "#65\n", 0, ""},
        Row{"EmojiRoundTrip", {"to-text"}, "#55357#56832", "😀\n", 0, ""},
        Row{"SupplementaryCode", {"to-text", "-r", "16"}, "#1F600", "😀\n", 0, ""},
        // Code pages.
        Row{"GbkIn", {"to-codes", "-e", "GBK"}, kNihaoGbk, "#20320#22909\n", 0, ""},
        Row{"GbkOut", {"to-text", "-e", "GBK"}, "#20320#22909", kNihaoGbk + "\n", 0, ""},
        // The hidden --iconv-path: GBK through iconv itself, not the tables.
        Row{"GbkInThroughIconv", {"to-codes", "-e", "GBK", "--iconv-path"}, kNihaoGbk, "#20320#22909\n", 0, ""},
        Row{"GbkOutThroughIconv", {"to-text", "--iconv-path", "-e", "GBK"}, "#20320#22909", kNihaoGbk + "\n", 0, ""},
        Row{"Cp936Out", {"to-text", "--encoding", "CP936"}, "#20320#22909", kNihaoGbk + "\n", 0, ""},
        Row{"GbkLacksThai",
            {"to-text", "-e", "GBK"},
            "#20320#3585#22909",
            kNihaoGbk.substr(0, 2) + "?" + kNihaoGbk.substr(2) + "\n",
            0,
            ""},
        // One "?" for a character the encoding lacks, a pair of codes too.
        Row{"GbkLacksEmoji", {"to-text", "-e", "GBK"}, "#55357#56832", "?\n", 0, ""},
        Row{"Latin1LacksPairOnce", {"to-text", "-e", "LATIN1"}, "#65#55357#56832#66", "A?B\n", 0, ""},
        Row{"Latin1LacksPairAcrossReads",
            {"to-text", "-e", "LATIN1", "--chunk-size", "9"},
            "#65#55357#56832#66",
            "A?B\n",
            0,
            ""},
        Row{"Big5LacksPairAcrossReads",
            {"to-text", "-e", "BIG5", "--chunk-size", "9"},
            "#65#55357#56832#66",
            "A?B\n",
            0,
            ""},
        Row{"Iso2022JpLacksPairOnce",
            {"to-text", "-x", "-e", "ISO-2022-JP"},
            "#26085#55357#56832#26412",
            "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B",
            0,
            ""},
        Row{"Gb18030HasEmoji", {"to-text", "-e", "GB18030"}, "#128512", "\x94\x39\xFC\x36\n", 0, ""},
        Row{"Latin1", {"to-codes", "-e", "ISO-8859-1"}, "\xE9", "#233\n", 0, ""},
        Row{"Utf8LoneSurrogateIsQuestionMark", {"to-text"}, "#65#55357#66", "A?B\n", 0, ""},
        // Bad input: what came before is written, then a message, status 1.
        Row{"InvalidUtf8",
            {"to-codes"},
            "AB\xFF"
            "C",
            "#65#66\n",
            1,
            "byte 2"},
        Row{"CutOffUtf8", {"to-codes"}, "A\xE4\xBD", "#65\n", 1, "byte 1"},
        Row{"OverlongUtf8", {"to-codes"}, "\xC0\xAF", "\n", 1, "byte 0"},
        Row{"EncodedSurrogateUtf8", {"to-codes"}, "A\xED\xA0\x80", "#65\n", 1, "byte 1"},
        Row{"InvalidGbk", {"to-codes", "-e", "GBK"}, kNihaoGbk + "\xFF", "#20320#22909\n", 1, "byte 4"},
        Row{"InvalidUtf8InCodes", {"to-text"}, "#65#66\xFF", "A\n", 1, "byte 6"},
        // A break before a fault is not the input's end: it is converted.
        Row{"BreakBeforeFaultKept", {"to-codes"}, "A\n\xFF", "#65#10\n", 1, "byte 2"},
        Row{"BadToken", {"to-text"}, "#65#abc#66", "A\n", 1, "line 1, column 5: \"abc\""},
        Row{"BadTokenExact", {"to-text", "-x"}, "#65#abc#66", "A", 1, "\"abc\""},
        Row{"BadTokenLine3", {"to-text", "-s", "\n"}, "65\n66\n6x\n67", "AB\n", 1, "line 3, column 1: \"6x\""},
        Row{"BadTokenColumnCountsCharacters", {"to-text", "-s", "码"}, "码20320码x", "你\n", 1, "line 1, column 8"},
        Row{"BadTokenQuotedShort",
            {"to-text"},
            "#" + std::string(100, '1'),
            "\n",
            1,
            "\"111111111111111111111111\"..."},
        Row{"HexTokenInDecimal", {"to-text"}, "#20320#4F60", "你\n", 1, "\"4F60\" is not a code in radix 10"},
        // Usage errors: status 2.
        Row{"UnknownOption", {"to-codes", "--bogus"}, "A", "", 2, "--bogus"},
        Row{"BadRadix", {"to-codes", "-r", "8"}, "A", "", 2, "radix must be 10 or 16 (or dec, hex), not '8'"},
        Row{"UnknownEncoding", {"to-codes", "-e", "NO-SUCH-CODE-SET"}, "A", "", 2, "NO-SUCH-CODE-SET"},
        Row{"MissingFile", {"to-codes", "/nonexistent/input.txt"}, "", "", 2, "/nonexistent/input.txt"},
        Row{"NoCommand", {}, "", "", 2, "a command is required; the commands are to-codes and to-text"},
        // Faults found by probing, each with its sound behaviour.
        Row{"FinalBreakEncodedUtf16",
            {"to-text", "-e", "UTF-16LE"},
            std::string("#\0"
                        "7\0"
                        "2\0",
                        6),
            std::string("H\0\n\0", 4),
            0,
            ""},
        Row{"FinalBreakEncodedEbcdic", {"to-text", "-e", "IBM037"}, "\x7B\xF7\xF2", "\xC8\x25", 0, ""},
        Row{"SeparatorTheEncodingLacks",
            {"to-codes", "-s", "码", "-e", "ISO-8859-1"},
            "AB\n",
            "",
            2,
            "the separator \"码\" cannot be written in ISO-8859-1"},
        Row{"SeparatorTheInputEncodingLacks",
            {"to-text", "-s", "码", "-e", "ISO-8859-1"},
            "#65",
            "",
            2,
            "cannot be written in ISO-8859-1"},
        Row{"DirectoryAsFile", {"to-codes", "/"}, "", "", 2, "morvane-cli: /: Is a directory"},
        Row{"MistypedCommand",
            {"to-code"},
            "",
            "",
            2,
            "unknown command 'to-code'; the commands are to-codes and to-text"},
        Row{"MistypedOption", {"--verison"}, "", "", 2, "unrecognized option '--verison'"},
        Row{"ChunkSizeTooLarge",
            {"to-codes", "--chunk-size", "1073741824"},
            "",
            "",
            2,
            "--chunk-size must be a number of bytes from 4 to 16777216, not '1073741824'"},
        Row{"C1ControlEscaped", {"to-text"}, "#65#\xC2\x85x", "A\n", 1, "\"\\x85x\""},
        Row{"SeparatorWithDigitWarns", {"to-codes", "-s", "1"}, "A", "165\n", 0, "warning: the separator \"1\""},
        Row{"SeparatorWithHexLetterWarns", {"to-codes", "-r", "16", "-s", "a"}, "A", "a0041\n", 0, "warning"},
        Row{"HexLetterFineInDecimal", {"to-codes", "-s", "a"}, "A", "a65\n", 0, ""},
        Row{"SeparatorWithoutValue", {"to-codes", "-s"}, "", "", 2, "separator"},
        // Faults of the second round of probing, each with its sound behaviour.
        Row{"IgnoreSuffixRefused",
            {"to-text", "-e", "ISO-8859-1//IGNORE"},
            "#20320#65",
            "",
            2,
            "unknown encoding 'ISO-8859-1//IGNORE': give the name alone"},
        Row{"IgnoreSuffixSeparatorCheck", {"to-codes", "-e", "ISO-8859-1//IGNORE", "-s", "码"}, "A", "", 2, "//IGNORE"},
        Row{"Cp1258KeepsLastLetter", {"to-codes", "-e", "CP1258"}, "Hello", "#72#101#108#108#111\n", 0, ""},
        Row{"TcvnKeepsLastLetter", {"to-codes", "-e", "TCVN5712-1"}, "Hello", "#72#101#108#108#111\n", 0, ""},
        Row{"Cp1255KeepsLastLetter", {"to-codes", "-e", "CP1255"}, "\xE0", "#1488\n", 0, ""},
        Row{"Cp1258WritesLetter", {"to-text", "-r", "16", "-e", "CP1258"}, "#004A", "J\n", 0, ""},
        Row{"Iso2022JpQuestionMarkInState",
            {"to-text", "-x", "-e", "ISO-2022-JP"},
            "#26085#233#26412",
            "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B",
            0,
            ""},
        // A character that iconv holds back for a mark that may follow comes
        // out before what follows it, when the reads cut after it (the bytes
        // are Python's codecs').
        Row{"Cp1255HeldLetterThenAscii",
            {"to-codes", "-x", "-e", "CP1255", "--chunk-size", "4"},
            "abc\xE0"
            "A",
            "#97#98#99#1488#65",
            0,
            ""},
        Row{"Big5HkscsHeldLetterThenAscii",
            {"to-text", "-x", "-e", "BIG5-HKSCS", "--chunk-size", "6"},
            "#202#44#65",
            "\x88\x66,A",
            0,
            ""},
        Row{"EucJisx0213HeldKanaThenAscii",
            {"to-text", "-x", "-e", "EUC-JISX0213", "--chunk-size", "8"},
            "#12363#45#65",
            "\xA4\xAB-A",
            0,
            ""},
        Row{"ShiftJisx0213HeldKanaThenAscii",
            {"to-text", "-x", "-e", "SHIFT_JISX0213", "--chunk-size", "8"},
            "#12363#45#65",
            "\x82\xA9-A",
            0,
            ""},
        // And a bad token of such a character is placed at its first byte.
        Row{"Big5HkscsHeldLetterPlaced",
            {"to-text", "-x", "-e", "BIG5-HKSCS"},
            "#65#\x88\x66",
            "A",
            1,
            "line 1, column 5: \"\xC3\x8A\" is not a code in radix 10 (byte 4)"},
        Row{"EucJisx0213HeldKanaPlaced",
            {"to-text", "-x", "-e", "EUC-JISX0213", "--chunk-size", "5"},
            "#65#\xA4\xAB",
            "A",
            1,
            "line 1, column 5: \"\xE3\x81\x8B\" is not a code in radix 10 (byte 4)"},
        Row{"Cp1258HeldLetterLossPlaced",
            {"to-text", "-r", "16", "--strict", "-x", "-e", "CP1258", "--chunk-size", "8"},
            "#0041#D83D#0041E",
            "A??",
            1,
            "line 1, column 7: \"D83D\" is a surrogate without its partner, written as \"?\" (byte 6)"},
        // What came before invalid input is written, a held letter too.
        Row{"Cp1255HeldLetterBeforeInvalidByte",
            {"to-codes", "-e", "CP1255"},
            "a\xE0\xFF",
            "#97#1488\n",
            1,
            "input is not valid CP1255 at byte 2 (line 1, column 3)"},
        Row{"Latin1LacksCjk", {"to-text", "-e", "ISO-8859-1"}, "#20320#65#233", "?A\xE9\n", 0, ""},
        Row{"BlankTokenOfAnyLength",
            {"to-text"},
            "#65#" + std::string(100, ' '),
            "A\n",
            1,
            "line 1, column 5: \"                        \"... is not a code in radix 10 (byte 4)"},
        Row{"Utf16BomByteOffset",
            {"to-text", "-e", "UTF-16"},
            std::string("\xFF\xFE#\0"
                        "6\0"
                        "5\0"
                        "#\0"
                        "6\0"
                        "x\0",
                        14),
            std::string("\xFF\xFE"
                        "A\0\n\0",
                        6),
            1,
            "(byte 10)"},
        Row{"ByteOrderMarkQuoted", {"to-text"}, "\xEF\xBB\xBF#65#66", "\n", 1, "column 1: \"\\uFEFF\" is not a code"},
        // --strict: everything converts, then status 1 and where the first loss was.
        Row{"StrictCodeZero",
            {"to-text", "--strict"},
            "#65#0#66",
            "AB\n",
            1,
            "line 1, column 5: \"0\" gives no character (byte 4)"},
        Row{"StrictTooLarge",
            {"to-text", "--strict", "-r", "16"},
            "#41#110000",
            "A\n",
            1,
            "\"110000\" gives no character"},
        Row{"StrictLoneHigh",
            {"to-text", "--strict"},
            "#65#55357#66#55357",
            "A?B?\n",
            1,
            "line 1, column 5: \"55357\" is a surrogate without its partner"},
        Row{"StrictLoneLowGeneralPath",
            {"to-text", "--strict", "--general-path"},
            "#65#56832",
            "A?\n",
            1,
            "column 5: \"56832\" is a surrogate without its partner"},
        Row{"StrictLacking",
            {"to-text", "--strict", "-e", "ISO-8859-1"},
            "#233#20320#233#20320",
            "\xE9?\xE9?\n",
            1,
            "line 1, column 6: \"20320\" is a character that ISO-8859-1 lacks, written as \"?\" (byte 5)"},
        // A pair of codes is one character: named, not its halves.
        Row{"StrictLackingPair",
            {"to-text", "--strict", "-e", "LATIN1"},
            "#65#55357#56832#66",
            "A?B\n",
            1,
            "morvane-cli: standard input: line 1, column 5: \"55357\" and \"56832\" give U+1F600, a character that "
            "LATIN1 lacks, written as \"?\" (byte 4); the first loss (--strict)\n"},
        Row{"StrictLackingPairHexAcrossReads",
            {"to-text", "--strict", "-r", "16", "-s", "\\u", "-e", "GBK", "--chunk-size", "8"},
            "\\u0041\\uD83D\\uDE00",
            "A?\n",
            1,
            "line 1, column 9: \"D83D\" and \"DE00\" give U+1F600, a character that GBK lacks, written as \"?\" "
            "(byte 8)"},
        Row{"StrictPairsAreNoLoss", {"to-text", "--strict"}, "#55357#56832#128512", "😀😀\n", 0, ""},
        Row{"StrictNothingLost", {"to-text", "--strict", "-e", "GBK"}, "#20320#22909", kNihaoGbk + "\n", 0, ""},
        Row{"StrictBadTokenStillFirst", {"to-text", "--strict"}, "#0#x", "\n", 1, "\"x\" is not a code"},
        Row{"WithoutStrictLossIsFine", {"to-text"}, "#65#0#55357", "A?\n", 0, ""},
        Row{"FileNameControlsEscaped",
            {"to-codes", "/nonexistent/a\x1B[31mb"},
            "",
            "",
            2,
            "morvane-cli: '/nonexistent/a'$'\\033''[31mb': No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The notations: each named format both ways, the order of --format and the
// options that change it, text that keeps its ASCII, and their usage errors.
INSTANTIATE_TEST_SUITE_P(
    Notations, CliTest,
    testing::Values(
        Row{"HashWrites", {"to-codes", "--format", "hash"}, "你😀", "#20320#55357#56832\n", 0, ""},
        Row{"HtmlWrites", {"to-codes", "--format", "html"}, "你😀", "&#20320;&#128512;\n", 0, ""},
        Row{"HtmlHexWrites", {"to-codes", "--format", "html-hex"}, "你😀", "&#x4F60;&#x1F600;\n", 0, ""},
        Row{"JsWrites", {"to-codes", "--format", "js"}, "你😀", "\\u4F60\\uD83D\\uDE00\n", 0, ""},
        Row{"Es6Writes", {"to-codes", "--format=es6"}, "你😀", "\\u{4F60}\\u{1F600}\n", 0, ""},
        Row{"UplusWrites", {"to-codes", "--format", "uplus"}, "你😀", "U+4F60 U+1F600\n", 0, ""},
        Row{"CssWrites", {"to-codes", "--format", "css"}, "你😀", "\\4F60 \\1F600 \n", 0, ""},
        Row{"UrlWrites", {"to-codes", "--format", "url"}, "你😀", "%E4%BD%A0%F0%9F%98%80\n", 0, ""},
        Row{"HtmlReads", {"to-text", "--format", "html"}, "&#20320;&#128512;", "你😀\n", 0, ""},
        Row{"HtmlHexReadsLowerCase", {"to-text", "--format", "html-hex"}, "&#x4f60;&#x1f600;", "你😀\n", 0, ""},
        Row{"Es6Reads", {"to-text", "--format", "es6"}, "\\u{4F60}\\u{1F600}", "你😀\n", 0, ""},
        Row{"UplusReads", {"to-text", "--format", "uplus"}, "U+4F60 U+1F600", "你😀\n", 0, ""},
        Row{"CssReads", {"to-text", "--format", "css"}, "\\4F60 \\1F600 ", "你😀\n", 0, ""},
        Row{"UrlReads", {"to-text", "--format", "url"}, "%E4%BD%A0%F0%9F%98%80", "你😀\n", 0, ""},
        Row{"JsReadsPairs", {"to-text", "--format", "js"}, "\\u4F60\\uD83D\\uDE00", "你😀\n", 0, ""},
        Row{"HtmlLastSuffixMayLack", {"to-text", "--format", "html"}, "&#20320;&#22909", "你好\n", 0, ""},
        Row{"HtmlSuffixLackingInside",
            {"to-text", "--format", "html"},
            "&#65;&#66&#67;",
            "A\n",
            1,
            "line 1, column 8: \"66\" is not a code in radix 10 (byte 7); converted up to there"},
        Row{"HtmlListInLines", {"to-text", "--format", "html"}, "&#65;\n&#66;\r\n&#67;\n", "ABC\n", 0, ""},
        Row{"UrlInvalidSequence",
            {"to-text", "--format", "url"},
            "%41%E4%BD%42",
            "A\n",
            1,
            "column 5: \"E4\" is not a code in radix 16 (byte 4)"},
        Row{"UrlCutAtTheEnd", {"to-text", "--format", "url"}, "%41%E4%BD", "A\n", 1, "\"E4\" is not a code"},
        // Options after --format change it; options before it it replaces.
        Row{"LowercaseAfterFormat", {"to-codes", "--format", "js", "--lowercase"}, "你", "\\u4f60\n", 0, ""},
        Row{"LowercaseBeforeFormat", {"to-codes", "--lowercase", "--format", "js"}, "你", "\\u4F60\n", 0, ""},
        Row{"SeparatorAfterFormat", {"to-codes", "--format", "html", "-s", "&"}, "A", "&65;\n", 0, ""},
        Row{"SeparatorBeforeFormat", {"to-codes", "-s", "&", "--format", "html"}, "A", "&#65;\n", 0, ""},
        Row{"RadixAndDigitsAfterFormat",
            {"to-codes", "--format", "html", "-r", "16", "--digits", "6"},
            "A",
            "&#000041;\n",
            0,
            ""},
        Row{"UnitAfterFormat", {"to-codes", "--format", "js", "--unit", "codepoint"}, "😀", "\\u1F600\n", 0, ""},
        Row{"BetweenAfterFormat", {"to-codes", "--format", "uplus", "--between="}, "AB", "U+0041U+0042\n", 0, ""},
        Row{"OwnNotation",
            {"to-codes", "-s", "<", "--suffix", ">", "--between", ",", "--unit", "utf8", "-r", "hex", "--digits", "0"},
            "é",
            "<C3>,<A9>\n",
            0,
            ""},
        Row{"DecimalDigits", {"to-codes", "--digits", "3"}, "A你", "#065#20320\n", 0, ""},
        // Text that keeps its ASCII.
        Row{"KeepAsciiJs",
            {"to-codes", "--format", "js", "--keep-ascii"},
            "Hello 你好",
            "Hello \\u4F60\\u597D\n",
            0,
            ""},
        Row{"KeepAsciiHtmlPrefix",
            {"to-codes", "--format", "html", "--keep-ascii"},
            "Café &",
            "Caf&#233; &#38;\n",
            0,
            ""},
        Row{"KeepAsciiHashDigitAfterCode", {"to-codes", "--keep-ascii"}, "a#你5 6", "a#35#20320#53 6\n", 0, ""},
        Row{"KeepAsciiLines", {"to-codes", "--format", "js", "--keep-ascii"}, "a你\nb\n", "a\\u4F60\nb\n", 0, ""},
        Row{"KeepAsciiReads",
            {"to-text", "--format", "js", "--keep-ascii"},
            "Hello \\u4F60\\u597D",
            "Hello 你好\n",
            0,
            ""},
        Row{"KeepAsciiReadsOnAfterMalformed",
            {"to-text", "--format", "js", "--keep-ascii"},
            "a\\u12 \\u4F60\n\\uZZ\\u597D",
            "a\\u12 你\n\\uZZ好\n",
            1,
            "line 1, column 2: \"\\u12\" is not a code in radix 16 (byte 1); kept as it is"},
        Row{"KeepAsciiHtmlMalformed",
            {"to-text", "--format", "html-hex", "--keep-ascii"},
            "&#x;&#x41;&amp;",
            "&#x;A&amp;\n",
            1,
            "column 1: \"&#x;\" is not a code"},
        Row{"KeepAsciiNeedsSeparator",
            {"to-codes", "--keep-ascii", "--separator="},
            "A",
            "",
            2,
            "--keep-ascii needs a separator"},
        Row{"BadFormat",
            {"to-codes", "--format", "xml"},
            "A",
            "",
            2,
            "format must be one of hash, html, html-hex, js, es6, uplus, css, url, not 'xml'"},
        Row{"BadUnit",
            {"to-text", "--unit", "utf32"},
            "A",
            "",
            2,
            "unit must be utf16, codepoint or utf8, not 'utf32'"},
        Row{"BadDigits", {"to-codes", "--digits", "17"}, "A", "", 2, "--digits must be a number from 0 to 16"},
        Row{"BadDigitsWord", {"to-codes", "--digits", "four"}, "A", "", 2, "--digits must be a number"},
        Row{"SuffixNotInEncoding",
            {"to-codes", "-e", "ISO-8859-1", "--suffix", "码"},
            "A",
            "",
            2,
            "the suffix \"码\" cannot be written in ISO-8859-1"},
        Row{"NotationInGbk", {"to-codes", "-e", "GBK", "--format", "es6"}, kNihaoGbk, "\\u{4F60}\\u{597D}\n", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- round trips

struct TripRow {
    // Becomes part of the test's name, so it holds letters alone and differs from row to row.
    const char* name;
    // Passed on as it stands, so the rows try the words dec and hex as well as the numbers 10 and
    // 16.
    const char* radix;
    std::string separator;
};

void PrintTo(const TripRow& row, std::ostream* os) { *os << row.name; }

class RoundTripTest : public testing::TestWithParam<TripRow> {};

// The text has what could get lost on the way: characters of three and four bytes, a tab, a bare
// LF and a CR LF inside. The codes go into the second run exactly as the first wrote them, with
// whatever line end it gave them.
TEST_P(RoundTripTest, TextComesBack) {
    const TripRow& row = GetParam();
    const std::string text = "你好, world!\n第二行 😀 tab\there\r\nend";
    // Both modes must bring back the same bytes by different ways. Without -x the final break is
    // dropped from the input and one is written at the end of each output. With -x the break is
    // turned into a code like the rest, and nothing is added.
    for (bool exact : {false, true}) {
        // The same options serve both directions. The separator is joined to its option with an
        // equals sign, which keeps it one argument even if it begins with a dash.
        std::vector<std::string> options = {"-r", row.radix, "--separator=" + row.separator};
        if (exact) options.push_back("-x");
        auto toCodes = options, toText = options;
        toCodes.insert(toCodes.begin(), "to-codes");
        toText.insert(toText.begin(), "to-text");
        const Result codes = Cli(toCodes, text + "\n");
        // An ASSERT, since codes from a failed run would make the second run's result meaningless.
        ASSERT_EQ(codes.status, 0) << codes.err;
        const Result back = Cli(toText, codes.out);
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, text + "\n") << "exact " << exact;
    }
}

// No separator here contains a digit of its row's radix. With one that did, a reader could not
// tell where a code ends, and text would not come back. Among the rows are separators of one byte,
// of several characters and of one character that takes three bytes.
INSTANTIATE_TEST_SUITE_P(Table, RoundTripTest,
                         testing::Values(TripRow{"DecimalHash", "10", "#"}, TripRow{"HexHash", "16", "#"},
                                         TripRow{"DecimalComma", "10", ", "}, TripRow{"HexBackslashU", "16", "\\u"},
                                         TripRow{"DecimalCjk", "dec", "码"}, TripRow{"HexSemicolon", "hex", ";"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- chunks

// With a chunk of a few bytes, characters and tokens span chunk boundaries;
// the results must be those of reading whole.
struct ChunkRow {
    const char* name;
    // Without --chunk-size, which the test adds for its further runs.
    std::vector<std::string> args;
    // Chosen so that a small read ends in the middle of something: a character, a token, a
    // separator or a line end.
    std::string input;
};

void PrintTo(const ChunkRow& row, std::ostream* os) { *os << row.name; }

class ChunkTest : public testing::TestWithParam<ChunkRow> {};

// The run without a chunk size supplies the expected values, so this test shows that the results
// agree and not that they are right. Messages are compared too, which means that a line, column or
// byte in them must not depend on where the reads were cut.
TEST_P(ChunkTest, SameAsWhole) {
    const ChunkRow& row = GetParam();
    const Result whole = Cli(row.args, row.input);
    // 4 is the smallest size the program accepts. The sizes cut the input at different places: 你好
    // is six bytes, so a read of 4 ends one byte into the second character, and a read of 5 two
    // bytes into it.
    for (const char* size : {"4", "5", "7", "104"}) {
        // A fresh copy for each size, or the options of the earlier rounds would pile up.
        auto args = row.args;
        args.push_back("--chunk-size");
        args.push_back(size);
        const Result chunked = Cli(args, row.input);
        EXPECT_EQ(chunked.out, whole.out) << "chunk " << size;
        EXPECT_EQ(chunked.status, whole.status) << "chunk " << size;
        EXPECT_EQ(chunked.err, whole.err) << "chunk " << size;
    }
}

// With reads of 4 bytes abc and CR LF arrive as abc and CR, then LF. Whether the CR belongs to a
// final break cannot be told from the first read, so it has to be held back. In ###65##66 the
// separator ## could start at the first or the second character, and the choice must not change
// with the reads. The rows of hundreds or thousands of characters under an empty separator are
// single tokens that span a great many reads.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkTest,
    testing::Values(ChunkRow{"Utf8Characters", {"to-codes"}, "你好😀ab一二三\r\n"},
                    ChunkRow{"GbkCharacters", {"to-codes", "-e", "GBK"}, "a\xC4\xE3\xBA\xC3\xC4\xE3\n"},
                    ChunkRow{"Tokens", {"to-text"}, "#20320#22909#128512#65\n"},
                    ChunkRow{"SurrogateCodesApart", {"to-text"}, "#55357#56832#55357##56832\n"},
                    ChunkRow{"HexTokens", {"to-text", "-r", "16"}, "#4F60#597D#D83D#DE00\n"},
                    ChunkRow{"MultiUnitSeparator", {"to-text", "-s", "<>"}, "<>65<><>66<>67"},
                    ChunkRow{"OverlappingSeparator", {"to-text", "-s", "##"}, "###65##66"},
                    ChunkRow{"EmptySeparator", {"to-text", "--separator="}, std::string(5000, '0') + "65\n"},
                    ChunkRow{"EmptySeparatorBlanks", {"to-text", "--separator="}, std::string(300, ' ') + "-0x41"},
                    ChunkRow{"EmptySeparatorTooLong", {"to-text", "--separator="}, std::string(300, '7')},
                    ChunkRow{"BadTokenLater", {"to-text", "-s", "\n"}, "65\n66\n\n6x\n67\n"},
                    ChunkRow{"InvalidByteLater",
                             {"to-codes"},
                             "你好\xE4\xBD"
                             "A"},
                    ChunkRow{"CrLfAcrossChunks", {"to-codes"}, "abc\r\n"},
                    ChunkRow{"CrLfExact", {"to-codes", "-x"}, "abc\r\n\r\n"},
                    // A token that can no longer read, then an invalid byte.
                    ChunkRow{"DeadTokenThenInvalidByte",
                             {"to-text"},
                             "#65#" + std::string(100, '0') + "x" + std::string(30, '1') + "\xFF"},
                    ChunkRow{"Utf16BomTokens",
                             {"to-text", "-e", "UTF-16"},
                             std::string("\xFF\xFE#\0"
                                         "6\0"
                                         "5\0"
                                         "#\0"
                                         "6\0"
                                         "x\0",
                                         14)},
                    ChunkRow{"Utf7Tokens", {"to-text", "-e", "UTF-7"}, "+ACM-65+ACM-6x"},
                    ChunkRow{"GeneralPathTokens", {"to-text", "--general-path"}, "#20320#22909#128512#65\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both texts belong on standard output, where they can be piped, and asking for them is no error.
// The checks look for a few words and leave the wording open.
TEST(CliHelp, HelpAndVersionExitZero) {
    const Result help = Cli({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("to-codes"), std::string::npos);
    EXPECT_NE(help.out.find("to-text"), std::string::npos);
    const Result version = Cli({"--version"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("morvane-cli"), std::string::npos);
}

TEST(CliHelp, HelpDocumentsExitStatus) {
    const Result help = Cli({"--help"}, "");
    // The search for the statuses starts here, so that numbers elsewhere in the help cannot stand
    // in for the list.
    const auto at = help.out.find("Exit status:");
    // Without the heading the position would be npos, and the searches below would fail for a
    // reason that says little. The whole help is printed instead.
    ASSERT_NE(at, std::string::npos) << help.out;
    for (const char* status : {"  0  ", "  1  ", "  2  "}) EXPECT_NE(help.out.find(status, at), std::string::npos);
    // A command's own help has to give the exit statuses as well.
    EXPECT_NE(Cli({"to-text", "--help"}, "").out.find("Exit status:"), std::string::npos);
}

// Output may sit in a buffer until the program ends, so a failed write can show as late as the
// last flush. The short texts of --help and --version are covered along with a conversion.
TEST(CliHelp, WriteFailureIsAFailure) {
    // The first element names its type, from which the type of the whole list is deduced; the
    // other two are converted to it.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"--version"}, {"to-codes"}}) {
        // On Linux /dev/full accepts being opened and fails writes with ENOSPC, whose text in the
        // C locale is the one looked for below. The input is there for to-codes.
        const Result r = Cli(args, "A", "/dev/full");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
}

// With a separator of 131,000 bytes every unit of text gives a code of that
// length: the program keeps to a 300 MB address-space limit all the same (it
// took 1.5 GB for 4,000 characters).
TEST(CliMemory, LongSeparatorStaysBounded) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
    // bash counts ulimit -v in units of 1024 bytes. The limit set in the shell stays in force
    // through exec, which replaces the shell, so the status that comes back is the program's own.
    // After -c and the script, the next argument becomes $0, here the program's path, and the one
    // after it $1, the separator.
    const std::string script = "ulimit -v 300000; exec \"$0\" to-codes -s \"$1\"";
    // Linux takes at most 131,072 bytes for one argument with its terminating null, so this
    // separator just fits. The output is 4000 * (131,000 + 2) bytes, about 524 MB. That is more
    // than the limit, so the run can succeed if the output is written piece by piece but not if it
    // is gathered first.
    const Result r = RunProgram({"/bin/bash", "-c", script, MORVANE_CLI, std::string(131000, '#')},
                                std::string(4000, 'A'), "/dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    // A run that stays within the limit has nothing to report, not even a warning about the
    // separator, since # is not a digit.
    EXPECT_EQ(r.err, "");
#endif
}

// Short of memory the program says so and ends with status 2; it does not
// abort.
TEST(CliMemory, ShortOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
    // Two limits far below the one above, in KiB. How much a run needs depends on the system and
    // its libraries, so neither is certain to be too small.
    for (const char* limit : {"12000", "20000"}) {
        const std::string script = std::string("ulimit -v ") + limit + "; exec \"$0\" to-codes -s \"$1\"";
        const Result r = RunProgram({"/bin/bash", "-c", script, MORVANE_CLI, std::string(131000, '#')},
                                    std::string(4000, 'A'), "/dev/null");
        // Success is accepted: the test is about how the program fails, not about whether it must
        // fail at these limits.
        if (r.status == 0) continue;  // the limit was enough here
        // An abort would come back as 128 + 6 = 134, and a crash also as a number above 128.
        EXPECT_EQ(r.status, 2) << limit << ": " << r.err;
        // Where memory runs out first is not fixed. It may be an allocation or the stack of a new
        // thread, and each has its message. Both must be at the very beginning of standard error.
        EXPECT_TRUE(r.err.rfind("morvane-cli: out of memory", 0) == 0 ||
                    r.err.rfind("morvane-cli: cannot start a thread", 0) == 0)
            << limit << ": " << r.err;
    }
#endif
}

// A parent may hand over standard output set non-blocking: a full pipe is
// waited for, not an error.
TEST(CliPipes, NonBlockingOutputIsWaitedFor) {
    // This test starts the program by hand because RunProgram sends output to a file, and a file
    // does not fill up as a pipe does.
    TempDir dir;
    // 1 MiB of input turns into 3 MiB of codes. A Linux pipe holds 64 KiB by default, so the
    // writer is sure to meet a full one.
    const std::string text(1 << 20, 'a');
    WriteFile(dir / "in", text);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The flag belongs to the open file description and not to the descriptor, so it is still set
    // after dup2 has made the write end the child's standard output. A write to the full pipe then
    // fails with EAGAIN instead of waiting.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child has no use for the read end. If it kept one open, the pipe would still have a
    // reader after the parent had closed its own.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Named strings, because the argument list needs pointers to writable characters that stay
    // valid until the program has been started.
    std::string cli = MORVANE_CLI, command = "to-codes";
    char* args[] = {cli.data(), command.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before it reads. End of file comes when the last
    // writer has closed, so with this one open the loop below would wait for ever.
    close(fds[1]);
    usleep(200000);  // let the pipe fill before reading
    std::size_t got = 0;
    char buffer[1 << 16];
    // Ends on 0, the end of file, and on -1, an error. Either way the count is checked below, so
    // output cut short does not go unnoticed.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got += static_cast<std::size_t>(n);
    close(fds[0]);
    int status = 0;
    // Waiting comes after the reading: the child cannot end while it still has output for a full
    // pipe, so waiting first would block both sides.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, text.size() * 3 + 1);  // "#97" for each, and the final break
}

// ---------------------------------------------------------------- input is output

// An input that is the output file with something of it left to read (its
// read offset below its size, as cat tells it) would read the output again:
// refused before anything more is written, under a file size limit of 1 MiB
// and a timeout in case it is not.
struct SameFileRow {
    const char* name;
    // What the file holds before the command runs. The shell may empty it by a redirection before
    // the program starts.
    std::string content;
    // A shell command: "cli" runs morvane-cli (under the timeout), $1 is the
    // file, $2 another file, holding "#72".
    std::string command;
    // Needed where the command empties the file or something is written before the refusal.
    std::optional<std::string> after;  // the file at the end; unchanged when absent
};

void PrintTo(const SameFileRow& row, std::ostream* os) { *os << row.name; }

// Shared by the refused and the allowed cases. In the script $0 is the program even inside the
// function cli, while "$@" there means the function's own arguments. ulimit -f counts 1024 bytes
// in bash, so 1024 is 1 MiB. timeout ends a run that is still going after 10 seconds with status
// 124, which neither test accepts. The script's status is that of its last command, which is a
// call of cli in the rows below.
Result RunSameFile(const SameFileRow& row, const TempDir& dir) {
    WriteFile(dir / "f", row.content);
    WriteFile(dir / "other", "#72");
    const std::string script = "ulimit -f 1024; cli() { timeout 10 \"$0\" \"$@\"; }; " + row.command;
    return RunProgram({"/bin/bash", "-c", script, MORVANE_CLI, dir / "f", dir / "other"}, "");
}

class CliSameFile : public testing::TestWithParam<SameFileRow> {};

// Besides the status and the message, the file's content is compared, as a refusal that comes
// after the first output would already have changed the input. A row without after expects the
// original bytes.
TEST_P(CliSameFile, RefusedAndFileGrowsNoMore) {
    const SameFileRow& row = GetParam();
    TempDir dir;
    const Result r = RunSameFile(row, dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(": input file is output file\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("morvane-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(ReadFile(dir / "f"), row.after.value_or(row.content));
}

// The redirections differ in what they do to the file first: > empties it, while >> and 1<> keep
// what it holds. In GrownByTheFileBefore the file starts out empty, and the other file's #72
// becomes the codes 35, 55 and 50 with a line end, 10 bytes in all. When its turn comes it is no
// longer empty and is refused. In GrownByItself the first reading finds nothing and writes one
// line end, and that byte is what the second reading is refused for.
INSTANTIATE_TEST_SUITE_P(
    Table, CliSameFile,
    testing::Values(
        SameFileRow{"ToCodesAppendFile", "Hi\n", "cli to-codes \"$1\" >>\"$1\"", std::nullopt},
        SameFileRow{"ToCodesAppendStdin", "Hi\n", "cli to-codes <\"$1\" >>\"$1\"", std::nullopt},
        SameFileRow{"ToCodesReadWrite", "Hi\n", "cli to-codes \"$1\" 1<>\"$1\"", std::nullopt},
        SameFileRow{"ToCodesStdinReadWrite", "Hi\n", "cli to-codes <\"$1\" 1<>\"$1\"", std::nullopt},
        SameFileRow{"ToTextAppendFile", "#72#105", "cli to-text \"$1\" >>\"$1\"", std::nullopt},
        SameFileRow{"ToTextAppendStdin", "#72#105", "cli to-text <\"$1\" >>\"$1\"", std::nullopt},
        SameFileRow{"ToTextReadWrite", "#72#105", "cli to-text \"$1\" 1<>\"$1\"", std::nullopt},
        // Nothing is written for the file before it either.
        SameFileRow{"SecondOfTwoFiles", "#72#105", "cli to-text \"$2\" \"$1\" >>\"$1\"", std::nullopt},
        SameFileRow{"StdinAmongFiles", "Hi\n", "cli to-codes \"$2\" - <\"$1\" >>\"$1\"", std::nullopt},
        // The output's offset at the input's end does not make it
        // safe: the input is read from its start.
        SameFileRow{"WrittenAtItsEnd", "x\n", "{ printf xxxxxxxx; cli to-codes \"$1\"; } >\"$1\"", "xxxxxxxx"},
        SameFileRow{"ReadWriteAfterItsEnd", "Hi\n", "exec 1<>\"$1\"; printf 'Hi\\n' >&1; cli to-codes \"$1\"", "Hi\n"},
        // Empty when the run starts, grown by the file before it:
        // refused once it comes, after what came before.
        SameFileRow{"GrownByTheFileBefore", "", "cli to-codes \"$2\" \"$1\" >\"$1\"", "#35#55#50\n"},
        SameFileRow{"GrownByItself", "x\n", "cli to-codes \"$1\" \"$1\" >\"$1\"", "\n"},
        SameFileRow{"GrownByItselfToText", "", "cli to-text \"$1\" \"$1\" >>\"$1\"", "\n"},
        SameFileRow{"StdinGrownByTheFileBefore", "", "cli to-codes \"$2\" - <\"$1\" >>\"$1\"", "#35#55#50\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing left to read in the input: allowed, as cat allows it. "> f"
// empties the file first; an empty file appended to itself; standard input
// at the file's end.
class CliSameFileAllowed : public testing::TestWithParam<SameFileRow> {};

// The counterpart of the refusal: the same setup, but the program must run to its end without a
// message. Too strict a check for equal files would fail here.
TEST_P(CliSameFileAllowed, ConvertsWhatIsLeft) {
    const SameFileRow& row = GetParam();
    TempDir dir;
    const Result r = RunSameFile(row, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "f"), row.after.value_or(row.content));
}

// An empty input still gives one line end, unless -x is given. In StdinAtItsEnd head reads the
// three bytes Hi and LF. It shares its read position with the program started after it, which
// therefore finds nothing left and adds a line end to the file.
INSTANTIATE_TEST_SUITE_P(
    Table, CliSameFileAllowed,
    testing::Values(SameFileRow{"TruncatedOutputIsNoLoop", "Hi\n", "cli to-codes \"$1\" >\"$1\"", "\n"},
                    SameFileRow{"EmptyAppendedToItself", "", "cli to-codes \"$1\" >>\"$1\"", "\n"},
                    SameFileRow{"EmptyAppendedToItselfExact", "", "cli to-codes -x \"$1\" >>\"$1\"", ""},
                    SameFileRow{"EmptyStdinAppendedToItself", "", "cli to-text <\"$1\" >>\"$1\"", "\n"},
                    SameFileRow{"StdinAtItsEnd", "Hi\n", "{ head -c 3 >/dev/null; cli to-codes; } <\"$1\" >>\"$1\"",
                                "Hi\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- several files

struct FilesRow {
    // Also the name of the test, so it is unique among the rows.
    const char* name;
    // A lone "@" is the directory itself.
    std::vector<std::string> args;  // "@name" is the file of that name in a scratch directory
    std::string input;              // standard input
    // The outputs of the files one after the other, in the order of the arguments.
    std::string out;
    // One status for the whole run, the highest that one of its files gave.
    int status;
    // Without the program's name and the line end, which the test adds.
    std::vector<std::string> errLines;  // each message, with "@" for the scratch directory
};

void PrintTo(const FilesRow& row, std::ostream* os) { *os << row.name; }

class CliFiles : public testing::TestWithParam<FilesRow> {};

// The five files are written for each row, whether it names them or not. A row's arguments and
// messages are turned into real paths by the same prefix, so the directory's random name does not
// matter.
TEST_P(CliFiles, EachAsIfAlone) {
    const FilesRow& row = GetParam();
    TempDir dir;
    WriteFile(dir / "hi", "Hi\n");
    WriteFile(dir / "yo", "Yo");
    WriteFile(dir / "codes", "#72#105\n");
    WriteFile(dir / "lines", "72\n105\n");  // one code a line
    WriteFile(dir / "bad2", "65\n6x\n");
    // Ends in a slash, so "@hi" becomes a path to the file hi and "@" the directory with its
    // slash.
    const std::string root = dir / "";
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(a[0] == '@' ? root + a.substr(1) : a);
    const Result r = Cli(args, row.input);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.status, row.status);
    std::string err;
    // A copy of the line, as it is changed below and the row is const.
    for (std::string line : row.errLines) {
        // Replaces each mark, one at a time from the beginning. The loop ends because the
        // directory's path contains no "@" of its own.
        for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, root);
        err += "morvane-cli: " + line + "\n";
    }
    // The whole of standard error is compared, so a message too many, one too few or a different
    // order fails the row. With no errLines it must be empty.
    EXPECT_EQ(r.err, err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliFiles,
    testing::Values(
        FilesRow{"InOrderWithStdin", {"to-codes", "@hi", "-", "@yo"}, "A\n", "#72#105\n#65\n#89#111\n", 0, {}},
        FilesRow{"ExactJoinsLists", {"to-codes", "-x", "@yo", "@yo"}, "", "#89#111#89#111", 0, {}},
        FilesRow{"ToTextGivesTheFilesBack", {"to-text", "@codes", "@codes"}, "", "Hi\nHi\n", 0, {}},
        FilesRow{"MissingFileOthersConvert",
                 {"to-codes", "@hi", "@missing", "@yo"},
                 "",
                 "#72#105\n#89#111\n",
                 2,
                 {"@missing: No such file or directory"}},
        FilesRow{"NameWithBlankQuoted",
                 {"to-codes", "@no such", "@it's"},
                 "",
                 "",
                 2,
                 {"'@no such': No such file or directory", "\"@it's\": No such file or directory"}},
        FilesRow{"DirectoryOthersConvert", {"to-codes", "@", "@yo"}, "", "#89#111\n", 2, {"@: Is a directory"}},
        // Positions count within each file.
        FilesRow{"BadTokenPlacedInItsFile",
                 {"to-text", "-s", "\n", "@lines", "@bad2", "@lines"},
                 "",
                 "Hi\nA\nHi\n",
                 1,
                 {"@bad2: line 2, column 1: \"6x\" is not a code in radix 10 (byte 3); converted up to there"}},
        FilesRow{"InvalidBytePlacedInItsFile",
                 {"to-codes", "@yo", "-"},
                 "ab\xFF",
                 "#89#111\n#97#98\n",
                 1,
                 {"standard input: input is not valid UTF-8 at byte 2 (line 1, column 3)"}},
        FilesRow{"WorstStatus",
                 {"to-text", "-s", "\n", "@bad2", "@missing"},
                 "",
                 "A\n",
                 2,
                 {"@bad2: line 2, column 1: \"6x\" is not a code in radix 10 (byte 3); converted up to there",
                  "@missing: No such file or directory"}},
        FilesRow{"StrictEachFile",
                 {"to-text", "--strict", "@codes", "-"},
                 "#0#65",
                 "Hi\nA\n",
                 1,
                 {"standard input: line 1, column 2: \"0\" gives no character (byte 1); the first loss (--strict)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- names in messages

// A file name in a message, as coreutils quotes it (the strings are what
// cat 9.1 writes for the name, in the C locale and in C.UTF-8, but where
// noted).
struct NameRow {
    const char* name;
    // The name as bytes, which need not be valid UTF-8. It holds no null byte, as an argument
    // cannot.
    std::string file;
    // Here a byte beyond ASCII is not printable and comes out as an octal escape.
    std::string inC;
    // Here a printable character beyond ASCII stays as it is; controls and invalid bytes are still
    // escaped.
    std::string inUtf8;
};

void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }

class CliNames : public testing::TestWithParam<NameRow> {};

// The empty directory makes sure that opening the name fails, which brings it into a message. The
// whole message is compared, so the quotes have to match byte for byte.
TEST_P(CliNames, QuotedAsCoreutilsQuotesThem) {
    const NameRow& row = GetParam();
    TempDir dir;  // empty: no such file
    for (const auto& [locale, quoted] : {std::pair{"C", row.inC}, std::pair{"C.UTF-8", row.inUtf8}}) {
        // The shell changes into the directory first, so the name is relative and appears in the
        // message without a path in front. The -- ends the options, or a name such as -n would be
        // taken for one. The names go in as arguments and not as part of the script, so the shell
        // does not interpret them.
        const Result r = RunProgram(
            {"/bin/bash", "-c", "cd \"$1\" && exec \"$0\" to-codes -- \"$2\"", MORVANE_CLI, dir / "", row.file}, "", "",
            locale);
        EXPECT_EQ(r.status, 2) << locale;
        EXPECT_EQ(r.err, "morvane-cli: " + quoted + ": No such file or directory\n") << locale;
    }
}

// A control character closes the single quotes, appears as $'...' and opens them again: a, LF, b
// becomes 'a'$'\n''b'. Bytes without a letter escape are in octal: é is C3 A9, and 0xC3 is 3 * 64
// + 3, written 303, while 0xA9 is 2 * 64 + 5 * 8 + 1, written 251. A name with a single quote goes
// into double quotes where nothing else in it stands against that, and otherwise the quote is
// written as '\''. Some characters need quoting at the beginning of a name and not inside it, such
// as # and ~.
INSTANTIATE_TEST_SUITE_P(
    Table, CliNames,
    testing::Values(NameRow{"Plain", "a.txt", "a.txt", "a.txt"}, NameRow{"LeadingDash", "-n", "-n", "-n"},
                    NameRow{"Empty", "", "''", "''"}, NameRow{"Blank", "a b", "'a b'", "'a b'"},
                    NameRow{"SingleQuote", "it's", "\"it's\"", "\"it's\""},
                    NameRow{"SingleQuoteAndBlank", "it's a", "\"it's a\"", "\"it's a\""},
                    NameRow{"OnlySingleQuotes", "''", "\"''\"", "\"''\""},
                    NameRow{"SingleQuoteAndHashFirst", "#it's", "\"#it's\"", "\"#it's\""},
                    NameRow{"SingleQuoteAndColon", "it's:", "\"it's:\"", "\"it's:\""},
                    NameRow{"SingleQuoteAndHashInside", "it's#", "'it'\\''s#'", "'it'\\''s#'"},
                    NameRow{"SingleQuoteAndBraceFirst", "{it's", "'{it'\\''s'", "'{it'\\''s'"},
                    NameRow{"SingleAndDoubleQuote", "it's\"", "'it'\\''s\"'", "'it'\\''s\"'"},
                    NameRow{"SingleQuoteAndBackslash", "a'b\\c", "'a'\\''b\\c'", "'a'\\''b\\c'"},
                    NameRow{"DoubleQuote", "it\"s", "'it\"s'", "'it\"s'"}, NameRow{"Dollar", "a$b", "'a$b'", "'a$b'"},
                    NameRow{"Backslash", "a\\b", "'a\\b'", "'a\\b'"}, NameRow{"Question", "a?b", "'a?b'", "'a?b'"},
                    NameRow{"Equals", "a=b", "'a=b'", "'a=b'"}, NameRow{"Caret", "a^b", "'a^b'", "'a^b'"},
                    NameRow{"Colon", "a:b", "'a:b'", "'a:b'"}, NameRow{"Backquote", "a`b", "'a`b'", "'a`b'"},
                    NameRow{"HashFirst", "#a", "'#a'", "'#a'"}, NameRow{"HashInside", "a#", "a#", "a#"},
                    NameRow{"TildeFirst", "~a", "'~a'", "'~a'"}, NameRow{"TildeInside", "a~", "a~", "a~"},
                    NameRow{"BraceAlone", "{", "'{'", "'{'"}, NameRow{"BraceWithMore", "{a", "{a", "{a"},
                    NameRow{"AtAndBracket", "a@b]c", "a@b]c", "a@b]c"},
                    NameRow{"Newline", "a\nb", "'a'$'\\n''b'", "'a'$'\\n''b'"},
                    NameRow{"NewlineFirst", "\nb", "''$'\\n''b'", "''$'\\n''b'"},
                    NameRow{"NewlineLast", "a\n", "'a'$'\\n'", "'a'$'\\n'"},
                    NameRow{"ControlsWithLetters", "a\b\f\v\r\tb", "'a'$'\\b\\f\\v\\r\\t''b'",
                            "'a'$'\\b\\f\\v\\r\\t''b'"},
                    NameRow{"Escape", "a\x1B[31mb", "'a'$'\\033''[31mb'", "'a'$'\\033''[31mb'"},
                    NameRow{"Delete", "a\x7F", "'a'$'\\177'", "'a'$'\\177'"},
                    NameRow{"SingleQuoteThenControl", "'\n", "''\\'''$'\\n'", "''\\'''$'\\n'"},
                    NameRow{"C1Control", "\xC2\x85x", "''$'\\302\\205''x'", "''$'\\302\\205''x'"},
                    NameRow{"Utf8", "\xC3\xA9", "''$'\\303\\251'", "\xC3\xA9"},
                    NameRow{"Utf8AndSingleQuote", "it's \xC3\xA9", "'it'\\''s '$'\\303\\251'", "\"it's \xC3\xA9\""},
                    NameRow{"ZeroWidthSpace", "\xE2\x80\x8B", "''$'\\342\\200\\213'", "\xE2\x80\x8B"},
                    NameRow{"InvalidByte",
                            "a\xFF"
                            "b",
                            "'a'$'\\377''b'", "'a'$'\\377''b'"},
                    NameRow{"CutOffCharacter", "a\xE6\x97", "'a'$'\\346\\227'", "'a'$'\\346\\227'"},
                    // A single quote, then something escaped at the end: cat 9.1 begins
                    // these with a stray '' ('''it'\''s'$'\n'), left over from its first
                    // try at double quotes; the later coreutils quote them as here.
                    NameRow{"SingleQuoteThenNewlineLast", "it's\n", "'it'\\''s'$'\\n'", "'it'\\''s'$'\\n'"},
                    NameRow{"SingleQuoteThenBell", "a'\a", "'a'\\'''$'\\a'", "'a'\\'''$'\\a'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A large regular file converts as a pipe of it does, also when handed over
// at a read position inside it; the read position is left at its end, for
// whoever reads on.
TEST(CliLargeFiles, AsFromAPipe) {
    // Outlives both rounds of the loop. The second round replaces the file big with codes.
    TempDir dir;
    std::string text;
    // Stops at the first length of at least 9 MiB and 12,345 bytes. The three pieces take turns,
    // so characters of one, three and four bytes and line ends fall at ever different places
    // relative to pages and read sizes.
    for (int k = 0; text.size() < (std::size_t{9} << 20) + 12345; ++k)
        text += k % 3 == 0 ? "你好世界 " : k % 3 == 1 ? "😀 emoji\n" : "plain words here ";
    WriteFile(dir / "big", text);
    // A blank is one byte in UTF-8 and cannot be part of a longer character, so the text from here
    // on is valid by itself.
    const std::size_t offset = text.find(' ', 1000001);  // inside a page, at the start of a character
    // Guards the test's own setup: an offset at the start of a page would leave the harder case
    // untried.
    ASSERT_NE(offset % 4096, 0u);
    for (const char* command : {"to-codes", "to-text"}) {
        std::string input = text;
        if (std::string(command) == "to-text") {
            // The input for to-text is made by the program itself from the same text. -x keeps the
            // line breaks as codes and adds none, so the list consists of codes alone.
            input = Cli({"to-codes", "-x", "--chunk-size", "65536"}, text).out;
            WriteFile(dir / "big", input);
        }
        // The reference: the same bytes on standard input with a chunk size set. The next run
        // opens the file by its name and sets none.
        const Result read = Cli({command, "-x", "--chunk-size", "65536"}, input);
        const Result fromFile = Cli({command, "-x", dir / "big"}, "");
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        // Compared inside EXPECT_TRUE, so that a failure prints the command and not megabytes of
        // text.
        EXPECT_TRUE(fromFile.out == read.out) << command;
        // Standard input at an offset, and what is left for the next reader.
        const std::size_t at = std::string(command) == "to-text" ? input.find('#', offset) : offset;
        // exec opens the file as the shell's own standard input, and the processes started after
        // it share its read position. python3 moves that position, the program converts from
        // there, and cat prints what is left between brackets. The && makes the script stop with a
        // failure if one of the steps fails.
        const std::string script =
            "exec <\"$1\" && python3 -c 'import os, sys; os.lseek(0, int(sys.argv[1]), 0)' \"$2\" && \"$0\" " +
            std::string(command) + " -x && printf '[%s]' \"$(cat)\"";
        const Result tail = RunProgram({"/bin/bash", "-c", script, MORVANE_CLI, dir / "big", std::to_string(at)}, "");
        // What is expected comes from a run that was given just the bytes from the offset on.
        const Result expected = Cli({command, "-x", "--chunk-size", "65536"}, input.substr(at));
        EXPECT_EQ(tail.status, 0) << tail.err;
        // The empty brackets show that cat had nothing to print, which means that the program left
        // the read position at the end. The message gives the size in place of the content.
        EXPECT_TRUE(tail.out == expected.out + "[]") << command << ": " << tail.out.size() << " bytes";
    }
}

// With a file named, standard input is left alone: had it been converted as well, codes for its
// text would follow in the output.
TEST(CliFiles, ReadsFileArgument) {
    TempDir dir;
    WriteFile(dir / "text", "你好\n");
    const Result r = Cli({"to-codes", dir / "text"}, "ignored");
    EXPECT_EQ(r.out, "#20320#22909\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CliFiles, LongTokenWithoutSeparatorFailsWithoutHoldingInput) {
    // A file of digits with no separator is one token; it fails as soon as it
    // cannot be a code, however long the file.
    const Result r = Cli({"to-text", "--chunk-size", "64"}, "#65#" + std::string(200000, '9'));
    // The token before the long one is still converted, and the output gets its final line end.
    EXPECT_EQ(r.out, "A\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("column 5"), std::string::npos) << r.err;
}

TEST(CliPipes, ClosedPipeEndsQuietly) {
    TempDir dir;
    // 4 MiB of x become #120 each, 16 MiB of output. That is far more than a pipe holds, so the
    // program is still writing when head has gone.
    WriteFile(dir / "big", std::string(4 << 20, 'x'));
    // The status of a pipeline is that of its last command, here head. PIPESTATUS[0] is the
    // program's, and it must be read at once because the next command replaces it. It goes to a
    // file of its own, since RunProgram reports the shell's status.
    const std::string script = "\"$0\" to-codes \"$1\" | head -c 10 >/dev/null; echo \"${PIPESTATUS[0]}\" >\"$2\"";
    const Result r = RunProgram({"/bin/bash", "-c", script, MORVANE_CLI, dir / "big", dir / "status"}, "");
    // A reader that stops early is ordinary in a shell, so neither the program nor the shell may
    // say anything about it.
    EXPECT_EQ(r.err, "");
    const std::string status = ReadFile(dir / "status");
    // 128 + 13, SIGPIPE. The line end comes from echo.
    EXPECT_TRUE(status == "141\n") << status;  // ended by the closed pipe, no message
}

}  // namespace
