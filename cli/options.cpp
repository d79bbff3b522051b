/*
 * Turns the argument vector into an Options value, or into a status and message that end the run.
 * The first argument is checked by hand, then a CLI11 parser with two subcommands writes into
 * variables both commands share, and the raw texts and numbers among them are checked and
 * converted afterwards. A named format is applied over those results, so it has to come after the
 * individual options are copied and before the final check of the separator. Help and version
 * requests arrive as exceptions from the parser and are printed from here.
 */
#include "cli/options.h"

#include "morvane_version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string_view>
#include <vector>

namespace cli {
namespace {

constexpr const char* kName = "morvane-cli";
constexpr const char* kVersion = MORVANE_VERSION;
// Both bounds of --chunk-size are inclusive: 4 bytes up to 16 << 20 = 16777216. The error message
// prints these constants, so it follows a change here.
constexpr std::size_t kSmallestChunk = 4;
constexpr std::size_t kLargestChunk = std::size_t{16} << 20;

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0  everything converted\n"
    "  1  the input held something that does not convert (invalid bytes, a bad token);\n"
    "     what came before it is written; with --keep-ascii, to-text, a malformed\n"
    "     code, after everything is written; with --strict also when the output lost\n"
    "     something\n"
    "  2  the command could not do its job: a usage error, an input that cannot be\n"
    "     opened or read or that is the output file, an output that cannot be\n"
    "     written, or too little memory\n"
    "With several files, each is converted as if alone, one after another, and the\n"
    "status is the worst of theirs.\n";

constexpr const char* kCommands = "the commands are to-codes and to-text";

// The options both commands take; they fill `options` and the two texts that
// are checked after parsing.
constexpr const char* kRadixName = "--radix";

// These names register their options and find them again through get_option, which throws for a
// name that was not registered. --radix is registered by a literal in AddOptions, whose long name
// has to stay equal to kRadixName. The radix and unit names are also compared with the start of
// the parser's error text.
constexpr const char* kUnitName = "--unit";
constexpr const char* kFormatName = "--format";
constexpr const char* kDigitsName = "--digits";

// The notation's options as given, before --format is applied.
struct NotationArgs {
    // An empty digits or format means the option was not given; both stay text here so that
    // ParseOptions can check them and word the message itself.
    std::string suffix, between, digits, format;
    int unit = 0;
    bool lowercase = false;
};

// The named formats, for --help and messages: "hash, html, ..., url".
std::string FormatNames() {
    std::string names;
    for (const engine::NamedFormat& f : engine::NamedFormats())
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

// Called once for each command with the same variables. The parser keeps references to them and
// writes through them while parsing, so they must outlive the parse; an option that is not given
// leaves its variable at its initial value.
void AddOptions(CLI::App& command, Options& options, int& radix, std::string& chunk, NotationArgs& notation,
                const std::string& localeCodeSet) {
    // An empty group name hides an option from the help while it still parses; --iconv-path and
    // --chunk-size use the same means.
    command
        .add_flag("--general-path", options.general,
                  "UTF-8, and the code-page tables' readers and writers of codes, through the general path")
        ->group("");
    command.add_flag("--iconv-path", options.iconvOnly, "other encodings through iconv, without tables")->group("");
    command.add_option("-s,--separator", options.separator,
                       "text written before every code (default \"#\"; may be empty)");
    // The transformer replaces the word by its number before it is stored, ignoring case, so "HEX"
    // arrives in radix as 16. The empty description keeps the table out of the help text.
    command.add_option("-r,--radix", radix, "10 or 16 (or dec, hex); default 10")
        ->transform(CLI::CheckedTransformer(
                        std::map<std::string, int>{{"10", 10}, {"dec", 10}, {"16", 16}, {"hex", 16}}, CLI::ignore_case)
                        .description(""))
        ->type_name("RADIX");
    command.add_option("--suffix", notation.suffix, "text written after every code (default none)");
    command.add_option("--between", notation.between, "text written between two codes (default none)");
    // The numbers in this table are cast straight to engine::Unit after parsing, so they must
    // agree with that enum's values: "utf8" is stored as 2 and becomes
    // static_cast<engine::Unit>(2).
    command
        .add_option(kUnitName, notation.unit,
                    "what a code stands for: utf16 (a UTF-16 unit, the default), codepoint, or utf8 (a byte of "
                    "the character's UTF-8)")
        ->transform(CLI::CheckedTransformer(std::map<std::string, int>{{"utf16", 0}, {"codepoint", 1}, {"utf8", 2}},
                                            CLI::ignore_case)
                        .description(""))
        ->type_name("UNIT");
    command.add_flag("--lowercase", notation.lowercase, "hexadecimal digits in lower case");
    command
        .add_option(kDigitsName, notation.digits,
                    "least number of digits, zero-padded, 0 to 16 (default: 4 in radix 16, none in radix 10)")
        ->type_name("N");
    command
        .add_option(kFormatName, notation.format,
                    "a named notation: " + FormatNames() +
                        "; an option of the notation after it changes that field, one before it is replaced")
        ->type_name("NAME");
    command.add_flag("--keep-ascii", options.keepAscii,
                     "text with codes in it: to-codes keeps printable ASCII and line breaks as they are, to-text "
                     "converts the codes and keeps the rest (needs a separator)");
    command.add_option("-e,--encoding", options.encoding,
                       "encoding of the text, any name iconv knows (default: the locale's, " + localeCodeSet + ")");
    command.add_flag("-x,--exact", options.exact,
                     "take input and output byte for byte (otherwise one final line break is dropped from the input "
                     "and the output ends with one)");
    command.add_flag("--strict", options.strict,
                     "exit status 1 (after converting everything) when the output lost something: a character "
                     "the encoding lacks or a lone surrogate written as \"?\", a code that gives nothing");
    command.add_option("FILE", options.files, "input files, in order; standard input when absent or \"-\"");
    command.add_option("--chunk-size", chunk, "bytes read at a time")->group("");
    command.footer(kExitStatus);
}

// What is wrong with a first argument that is not a command, or nothing.
std::optional<std::string> MisplacedStart(int argc, char** argv) {
    // This runs ahead of the parser so that a wrong start gets a message naming the two commands.
    // The words accepted below must be kept in step with the subcommands and flags registered in
    // ParseOptions.
    if (argc < 2) return std::string("a command is required; ") + kCommands;
    const std::string_view first = argv[1];
    if (first == "to-codes" || first == "to-text" || first == "-h" || first == "--help" || first == "--version")
        return std::nullopt;
    // The test for emptiness guards first[0]; an empty first argument is reported as an unknown
    // command instead.
    if (!first.empty() && first[0] == '-')
        return "unrecognized option '" + std::string(first) + "' before the command; " + kCommands;
    return "unknown command '" + std::string(first) + "'; " + kCommands;
}

// Help and version go to standard output; their write can fail too.
Parsed Printed(CLI::App& app, const CLI::Error& e) {
    app.exit(e);
    // Without the flush a write error could stay hidden in the buffer until the program ends,
    // after the status has been chosen. errno is read right after it, before another call can
    // change it.
    std::cout.flush();
    if (!std::cout) return {std::nullopt, Status::Failed, std::string("cannot write output: ") + std::strerror(errno)};
    return {std::nullopt, Status::Ok, {}};
}

}  // namespace

// Only the last return carries options; each earlier one leaves them absent, with status Ok after
// help or version and Failed otherwise.
Parsed ParseOptions(int argc, char** argv, const std::string& localeCodeSet) {
    const std::string seeHelp = std::string(" (see ") + kName + " --help)";
    if (auto wrong = MisplacedStart(argc, argv)) return {std::nullopt, Status::Failed, *wrong + seeHelp};

    CLI::App app{
        "Converts text to a list of its UTF-16 code numbers, and such a list back to text.\n"
        "Reads each FILE in turn, or standard input when there is none or for \"-\";\n"
        "writes standard output.",
        kName};
    app.set_version_flag("--version", std::string(kName) + " " + kVersion);
    // Exactly one command must be given, which is what later lets "not to-codes" be read as
    // to-text.
    app.require_subcommand(1);
    app.fallthrough(false);
    app.footer(kExitStatus);

    Options options;
    int radix = 10;
    std::string chunk;
    NotationArgs notation;
    CLI::App* toCodes = app.add_subcommand("to-codes", "text to a code list");
    CLI::App* toText = app.add_subcommand("to-text", "code list to text");
    AddOptions(*toCodes, options, radix, chunk, notation, localeCodeSet);
    AddOptions(*toText, options, radix, chunk, notation, localeCodeSet);

    // "--separator=" with nothing after the "=" is the empty separator, which
    // the parser would take for a missing value; "-s ''" it reads itself.
    std::vector<std::string> args(argv, argv + argc);
    // The size is read anew on each round because the body inserts elements, and "--" ends the
    // loop since file names follow it. With "--suffix=" at index 2, that element becomes
    // "--suffix", an empty string goes in at 3, and the scan resumes at 4. "--suffix=x" is not an
    // exact match and is left to the parser.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        for (const char* name : {"--separator", "--suffix", "--between"}) {
            if (args[i] != std::string(name) + "=") continue;
            args[i] = name;
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "");
            ++i;
            break;
        }
    }
    // The pointers are taken only once args has its final shape, because an insertion can move the
    // strings and leave earlier pointers dangling.
    std::vector<const char*> pointers;
    for (const auto& a : args) pointers.push_back(a.c_str());

    try {
        // The help, version and validation exceptions all derive from ParseError, so their
        // handlers have to stand before the one for ParseError.
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp& e) {
        return Printed(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return Printed(app, e);
    } catch (const CLI::CallForVersion& e) {
        return Printed(app, e);
    } catch (const CLI::ValidationError& e) {
        // The transformer's own message lists its table; say it plainly.
        for (CLI::App* command : {toCodes, toText}) {
            // Both commands are asked because the exception does not tell which one ran; the one
            // not used has no results and is passed over. rfind with position 0 is a test for
            // "starts with", and the last result is the text the user typed.
            const CLI::Option* r = command->get_option(kRadixName);
            if (std::string_view(e.what()).rfind(kRadixName, 0) == 0 && !r->results().empty())
                return {std::nullopt, Status::Failed,
                        "radix must be 10 or 16 (or dec, hex), not '" + r->results().back() + "'" + seeHelp};
            const CLI::Option* u = command->get_option(kUnitName);
            if (std::string_view(e.what()).rfind(kUnitName, 0) == 0 && !u->results().empty())
                return {std::nullopt, Status::Failed,
                        "unit must be utf16, codepoint or utf8, not '" + u->results().back() + "'" + seeHelp};
        }
        return {std::nullopt, Status::Failed, std::string(e.what()) + seeHelp};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, Status::Failed, std::string(e.what()) + seeHelp};
    }

    std::size_t chunkBytes = 0;
    const auto [end, ec] = std::from_chars(chunk.data(), chunk.data() + chunk.size(), chunkBytes);
    // An empty text means the option was absent and leaves 0, the converter's own choice.
    // Comparing end with the end of the text rejects trailing characters: for "64k" from_chars
    // succeeds with 64 but stops at the "k".
    if (!chunk.empty() && (ec != std::errc() || end != chunk.data() + chunk.size() || chunkBytes < kSmallestChunk ||
                           chunkBytes > kLargestChunk))
        return {std::nullopt, Status::Failed,
                "--chunk-size must be a number of bytes from " + std::to_string(kSmallestChunk) + " to " +
                    std::to_string(kLargestChunk) + ", not '" + chunk + "'"};
    options.chunk = chunkBytes;
    options.radix = radix == 16 ? engine::Radix::Hexadecimal : engine::Radix::Decimal;
    options.command = toCodes->parsed() ? Direction::ToCodes : Direction::ToText;
    CLI::App* command = toCodes->parsed() ? toCodes : toText;
    // These copies come before the format block, which overwrites some of them.
    options.suffix = notation.suffix;
    options.between = notation.between;
    options.unit = static_cast<engine::Unit>(notation.unit);
    options.lowercase = notation.lowercase;
    if (!notation.digits.empty()) {
        // from_chars leaves the variable untouched when it finds no number, and a parsed negative
        // such as "-1" is refused by the range check.
        int digits = -1;
        const auto [dEnd, dEc] =
            std::from_chars(notation.digits.data(), notation.digits.data() + notation.digits.size(), digits);
        if (dEc != std::errc() || dEnd != notation.digits.data() + notation.digits.size() || digits < 0 ||
            digits > engine::Notation::kMostDigits)
            return {std::nullopt, Status::Failed,
                    "--digits must be a number from 0 to " + std::to_string(engine::Notation::kMostDigits) + ", not '" +
                        notation.digits + "'" + seeHelp};
        options.digits = digits;
    }
    if (!notation.format.empty()) {
        const std::optional<engine::Notation> format = engine::FormatByName(notation.format);
        if (!format)
            return {std::nullopt, Status::Failed,
                    "format must be one of " + FormatNames() + ", not '" + notation.format + "'" + seeHelp};
        // The format fills in every field that no option after it (its last
        // use) gives.
        const std::vector<CLI::Option*>& order = command->parse_order();
        const CLI::Option* formatOption = command->get_option(kFormatName);
        // Gives the option's last place in the order of parsing, or -1 when it was not used, which
        // is below any place of --format. For "--suffix X --format html --radix 16" the places are
        // 0, 1 and 2: the format replaces the suffix and the unused separator, while radix 16
        // stays.
        const auto lastUse = [&](const CLI::Option* option) {
            std::ptrdiff_t at = -1;
            for (std::size_t k = 0; k < order.size(); ++k)
                if (order[k] == option) at = static_cast<std::ptrdiff_t>(k);
            return at;
        };
        const std::ptrdiff_t formatAt = lastUse(formatOption);
        const auto byFormat = [&](const char* name) { return lastUse(command->get_option(name)) < formatAt; };
        // Narrows each UTF-16 unit to one char, which keeps the text intact only below 0x80, so
        // the texts of the named formats must be ASCII.
        const auto ascii = [](std::u16string_view s) { return std::string(s.begin(), s.end()); };
        // The format's prefix takes the role of the separator. --keep-ascii is not among the
        // fields replaced here and stays as the user gave it.
        if (byFormat("--separator")) options.separator = ascii(format->prefix);
        if (byFormat("--suffix")) options.suffix = ascii(format->suffix);
        if (byFormat("--between")) options.between = ascii(format->between);
        if (byFormat(kRadixName)) options.radix = format->radix;
        if (byFormat("--lowercase")) options.lowercase = format->lowercase;
        if (byFormat(kDigitsName)) options.digits = format->digits;
        if (byFormat(kUnitName)) options.unit = format->unit;
    }
    // Checked after the format, which can supply a separator in place of an empty one given before
    // it; "--format html --separator=" still ends up empty and is refused.
    if (options.keepAscii && options.separator.empty())
        return {std::nullopt, Status::Failed,
                "--keep-ascii needs a separator: it tells the codes from the text" + seeHelp};
    // Callers thus get at least one entry and need no separate case for standard input.
    if (options.files.empty()) options.files.push_back("-");
    return {std::move(options), Status::Ok, {}};
}

}  // namespace cli
