// morvane-cli: text to UTF-16 code lists and back, for files and pipes.
//
// One thread reads a chunk, converts it (cli/stream.h) and writes the
// result, chunk after chunk.
#include "cli/options.h"
#include "platform/codepage.h"
#include "platform/memory.h"
#include "cli/stream.h"
#include "common/unicode.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace {

using cli::Status;

constexpr const char* kName = "morvane-cli";

[[noreturn]] void QuietExitOnClosedPipe() { _exit(128 + SIGPIPE); }

void Complain(const std::string& message) {
    const std::string line = std::string(kName) + ": " + message + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Nowhere left to say it.
    }
}

// Waits until `fd` is ready for `events`, for a descriptor set non-blocking
// by whoever handed it over.
void WaitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// Writes all of `bytes` to standard output. False, with the message said,
// when a write fails; a closed pipe ends the program quietly.
bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                WaitFor(STDOUT_FILENO, POLLOUT);
                continue;
            }
            if (errno == EPIPE) QuietExitOnClosedPipe();
            Complain(std::string("cannot write output: ") + std::strerror(errno));
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to `room` bytes of `fd` into `buffer`: the count, 0 at the end,
// -1 with errno on a failure. A descriptor handed over non-blocking is
// waited for.
ssize_t ReadSome(int fd, char* buffer, std::size_t room) {
    while (true) {
        const ssize_t n = ::read(fd, buffer, room);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitFor(fd, POLLIN);
            continue;
        }
        return -1;
    }
}

// Characters that show nothing, or nothing of themselves, in a message: format
// characters (the byte order mark, joiners, bidirectional controls, tags),
// variation selectors, fillers and the line and paragraph separators.
bool IsInvisible(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || (c >= 0x0890 && c <= 0x0891) || c == 0x08E2 ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0xFFF0 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

void AppendHex(std::u16string& q, char32_t value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) q += static_cast<char16_t>(kHex[(value >> shift) & 15]);
}

// A token as a message shows it: control characters (C0, DEL and C1)
// escaped, and characters that show nothing (\uFEFF) and lone surrogates;
// a long one cut.
std::u16string Quote(std::u16string_view t, bool cut) {
    std::u16string q = u"\"";
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char16_t u = t[i];
        char32_t c = u;
        const bool pair = i + 1 < t.size() && unicode::IsPair(u, t[i + 1]);
        if (pair) c = unicode::Join(u, t[i + 1]);
        if (u == u'\r') {
            q += u"\\r";
        } else if (u == u'\n') {
            q += u"\\n";
        } else if (u == u'\t') {
            q += u"\\t";
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            q += u"\\x";
            AppendHex(q, u, 2);
        } else if (IsInvisible(c) || (!pair && unicode::IsSurrogate(u))) {
            q += c >= 0x10000 ? u"\\U" : u"\\u";
            AppendHex(q, c, c >= 0x10000 ? 8 : 4);
        } else {
            q += u;
            if (pair) q += t[i + 1];
        }
        if (pair) ++i;
    }
    q += cut ? u"\"..." : u"\"";
    return q;
}

// An argument as a message shows it: as given, or, when it holds control
// characters (C0, DEL, and C1 in UTF-8), quoted the way coreutils quotes
// such names for a shell: 'a'$'\033''[31mb'.
std::string ShowName(const std::string& name, bool utf8) {
    const auto control = [&](std::size_t i) -> std::size_t {  // bytes of a control character at i, or 0
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x20 || b == 0x7F) return 1;
        if (utf8 && b == 0xC2 && i + 1 < name.size()) {
            const auto c = static_cast<unsigned char>(name[i + 1]);
            if (c >= 0x80 && c <= 0x9F) return 2;
        }
        return 0;
    };
    bool any = false;
    for (std::size_t i = 0; i < name.size() && !any; ++i) any = control(i) != 0;
    if (!any) return name;
    std::string out;
    bool open = false;  // inside '...'
    for (std::size_t i = 0; i < name.size();) {
        if (const std::size_t n = control(i)) {
            if (open) out += '\'';
            open = false;
            out += "$'";
            for (std::size_t k = 0; k < n; ++k) {
                const auto b = static_cast<unsigned char>(name[i + k]);
                if (b == '\t')
                    out += "\\t";
                else if (b == '\n')
                    out += "\\n";
                else if (b == '\r')
                    out += "\\r";
                else {
                    out += '\\';
                    out += static_cast<char>('0' + (b >> 6));
                    out += static_cast<char>('0' + (b >> 3 & 7));
                    out += static_cast<char>('0' + (b & 7));
                }
            }
            out += '\'';
            i += n;
            continue;
        }
        if (!open) out += '\'';
        open = true;
        if (name[i] == '\'')
            out += "'\\''";
        else
            out += name[i];
        ++i;
    }
    if (open) out += '\'';
    return out;
}

// A file name as coreutils' messages show it (cat: f: ...): as it is when a
// shell would read it back as itself; otherwise in single quotes, with
// $'...' escapes for what does not print in the locale (C escapes for the
// controls that have one, three octal digits for every other byte), and in
// double quotes instead when it holds a single quote among nothing but
// letters, digits, blanks and the like: "it's". What prints is the locale's
// to say (setlocale has run): in the C locale every byte above 0x7F is an
// escape, in UTF-8 only what is invalid or does not print.
std::string ShowFileName(const std::string& name) {
    const bool oneByte = MB_CUR_MAX == 1;
    const std::size_t size = name.size();
    struct Character {
        std::size_t bytes;
        bool prints;
    };
    // The character at `i`: an invalid byte is one that does not print, a
    // character cut off at the end all the bytes left.
    const auto characterAt = [&](std::size_t i) -> Character {
        const auto b = static_cast<unsigned char>(name[i]);
        if (oneByte) return {1, std::isprint(b) != 0};
        std::mbstate_t state{};
        wchar_t w = 0;
        const std::size_t n = std::mbrtowc(&w, name.data() + i, size - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == 0) return {1, false};
        if (n == static_cast<std::size_t>(-2)) return {size - i, false};
        return {n, std::iswprint(static_cast<wint_t>(w)) != 0};
    };
    // Characters that need no quotes in any place: they read as themselves,
    // and between double quotes too.
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("%+,-./]_", c) != nullptr;
    };
    const auto cEscape = [](char c) -> char {  // the letter of $'\n' and the like, or 0
        switch (c) {
        case '\a': return 'a';
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        case '\v': return 'v';
        default: return 0;
        }
    };
    // "#" and "~" start a comment or a home directory only as the first
    // character, "{" and "}" only alone.
    const auto firstOnly = [&](std::size_t i) {
        const char c = name[i];
        return ((c == '#' || c == '~') && i == 0) || ((c == '{' || c == '}') && size == 1);
    };

    // As it is, when nothing in it is read otherwise by a shell (":" is
    // quoted too, since messages put one after the name).
    bool quote = size == 0;
    for (std::size_t i = 0; i < size && !quote;) {
        const char c = name[i];
        if (plain(c) || ((c == '#' || c == '~' || c == '{' || c == '}') && !firstOnly(i))) {
            ++i;
        } else if (c == ':' || c == '\'' || c == ' ' || cEscape(c) != 0 || firstOnly(i) ||
                   std::strchr("?\\!\"$&()*;<=>[^`|", c) != nullptr) {
            quote = true;
        } else {
            const Character ch = characterAt(i);
            quote = !ch.prints;
            // A byte after the first of a multibyte character that a shell
            // would take for its own (in GBK or Shift_JIS, not in UTF-8).
            for (std::size_t k = 1; k < ch.bytes && !quote; ++k) quote = std::strchr("[\\^`|", name[i + k]) != nullptr;
            i += ch.bytes;
        }
    }
    if (!quote) return name;

    std::string out = "'";
    bool escapes = false;  // inside $'...'
    bool singleQuote = false;
    bool doubleQuotable = true;  // nothing that double quotes would read otherwise
    const auto escape = [&](const std::string& what) {
        if (!escapes) out += "'$'";
        escapes = true;
        out += '\\';
        out += what;
    };
    const auto put = [&](std::string_view bytes) {
        if (escapes) out += "''";
        escapes = false;
        out += bytes;
    };
    for (std::size_t i = 0; i < size;) {
        const char c = name[i];
        if (const char letter = cEscape(c)) {
            escape(std::string(1, letter));
            doubleQuotable = false;
            ++i;
        } else if (c == '\'') {
            out += "'\\''";
            escapes = false;
            singleQuote = true;
            ++i;
        } else if (plain(c) || c == ':' || c == ' ' || firstOnly(i)) {
            put(std::string_view(&name[i], 1));
            ++i;
        } else if (std::strchr("?\\!\"$&()*;<=>[^`|#~{}", c) != nullptr) {
            put(std::string_view(&name[i], 1));
            doubleQuotable = false;
            ++i;
        } else {
            const Character ch = characterAt(i);
            if (ch.prints) {
                put(std::string_view(&name[i], ch.bytes));
            } else {
                for (std::size_t k = 0; k < ch.bytes; ++k) {
                    const auto b = static_cast<unsigned char>(name[i + k]);
                    escape({static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + (b >> 3 & 7)),
                            static_cast<char>('0' + (b & 7))});
                }
                doubleQuotable = false;
            }
            i += ch.bytes;
        }
    }
    if (singleQuote && doubleQuotable) return "\"" + name + "\"";
    return out + "'";
}

struct Run {
    cli::Options options;
    std::string encoding;
    std::u16string separator;
    std::u16string suffix, between;
};

std::string Describe(std::u16string_view text, platform::TextEncoder& messageEncoder) {
    std::string out;
    messageEncoder.Encode(text, out, true);
    return out;
}

// What one input gave: its status, and whether the run must end (the output
// cannot be written).
struct Outcome {
    Status status;
    bool stop;
};

std::string Where(std::uint64_t line, std::uint64_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// With --strict: the message for the first thing the output lost.
std::string LossMessage(const Run& run, const cli::StreamLoss& loss, platform::TextEncoder& messageEncoder) {
    const std::string token = Describe(Quote(loss.token, loss.tokenCut), messageEncoder);
    std::string what;
    switch (loss.kind) {
    case cli::StreamLoss::Kind::Lacking:
        if (loss.character != 0) {
            // A pair of codes: the character they give, not its halves.
            std::u16string name;
            AppendHex(name, loss.character, loss.character >= 0x100000 ? 6 : loss.character >= 0x10000 ? 5 : 4);
            what = token + " and " + Describe(Quote(loss.partner, loss.partnerCut), messageEncoder) + " give U+" +
                   Describe(name, messageEncoder) + ", a character that " + run.encoding + " lacks, written as \"?\"";
        } else {
            what = token + " is a character that " + run.encoding + " lacks, written as \"?\"";
        }
        break;
    case cli::StreamLoss::Kind::LoneSurrogate:
        what = token + " is a surrogate without its partner, written as \"?\"";
        break;
    case cli::StreamLoss::Kind::NoCharacter: what = token + " gives no character"; break;
    }
    const std::string byte = loss.byte ? " (byte " + std::to_string(*loss.byte) + ")" : "";
    return Where(loss.line, loss.column) + ": " + what + byte + "; the first loss (--strict)";
}

Outcome Convert(const Run& run, int fd, const std::string& name, platform::TextEncoder& messageEncoder) {
    cli::StreamSettings settings;
    settings.direction = run.options.command;
    settings.separator = run.separator;
    settings.radix = run.options.radix;
    settings.suffix = run.suffix;
    settings.between = run.between;
    settings.unit = run.options.unit;
    settings.lowercase = run.options.lowercase;
    settings.digits = run.options.digits;
    settings.keepAscii = run.options.keepAscii;
    settings.encoding = run.encoding;
    settings.exact = run.options.exact;
    settings.fused = !run.options.general;
    settings.tables = !run.options.iconvOnly;
    settings.strict = run.options.strict;
    std::string error;
    auto converter = cli::StreamConverter::Open(settings, error);
    if (!converter) {
        Complain(error);
        return {Status::Failed, true};
    }
    // One thread reads, converts and writes. Measured as CPU time (user and
    // system) against the earlier reader and writer threads, which saved
    // some wall time on two cores but cost CPU in the hand-over: see
    // bench/cli.sh and README.md.
    const std::size_t chunk = converter->ChunkLimit(run.options.chunk);
    std::string output;
    // Converts one piece and writes its output; an outcome when the input
    // ends here.
    const auto feed = [&](std::string_view piece, bool last) -> std::optional<Outcome> {
        output.clear();
        const auto e = converter->Feed(piece, last, output);
        if (!WriteAll(output)) return Outcome{Status::Failed, true};
        if (e) {
            if (e->kind == cli::StreamError::Kind::InvalidInput) {
                Complain(name + ": input is not valid " + run.encoding + " at byte " + std::to_string(e->byte) + " (" +
                         Where(e->line, e->column) + ")");
            } else if (e->kind == cli::StreamError::Kind::BadToken) {
                Complain(name + ": " + Where(e->line, e->column) + ": " +
                         Describe(Quote(e->token, e->tokenCut), messageEncoder) + " is not a code in radix " +
                         std::to_string(static_cast<int>(run.options.radix)) + " (byte " + std::to_string(e->byte) +
                         "); converted up to there");
            } else if (e->kind == cli::StreamError::Kind::LongToken) {
                Complain(name + ": " + Where(e->line, e->column) + ": " +
                         Describe(Quote(e->token, e->tokenCut), messageEncoder) +
                         " begins a token of more than 1048576 characters (byte " + std::to_string(e->byte) +
                         "); converted up to there");
            }
            return Outcome{Status::BadInput, false};
        }
        if (!last) return std::nullopt;
        if (const auto& bad = converter->FirstKeptBad()) {
            Complain(name + ": " + Where(bad->line, bad->column) + ": " +
                     Describe(Quote(bad->token, bad->tokenCut), messageEncoder) + " is not a code in radix " +
                     std::to_string(static_cast<int>(run.options.radix)) + " (byte " + std::to_string(bad->byte) +
                     "); kept as it is, the first of the text's malformed codes");
            return Outcome{Status::BadInput, false};
        }
        if (const auto& loss = converter->FirstLoss()) {
            Complain(name + ": " + LossMessage(run, *loss, messageEncoder));
            return Outcome{Status::BadInput, false};
        }
        return Outcome{Status::Ok, false};
    };

    // Regular files are read too, not mapped: a mapping (in windows of 4 or
    // 8 MiB, populated or faulted in) cost more CPU time than the copy it
    // saves on the build machine, where changing page tables is dear: to-text
    // of the 48 MB of codes of bench/cli.sh 0.119 s mapped against 0.090 s
    // read, to-codes of its 20 MB corpus 0.067 s against 0.060 s (medians of
    // nine paired runs).
    std::string input(chunk, '\0');
    while (true) {
        const ssize_t n = ReadSome(fd, input.data(), input.size());
        if (n < 0) {
            const int err = errno;
            output.clear();
            converter->Abandon(output);
            if (!WriteAll(output)) return {Status::Failed, true};
            Complain(name + ": " + std::strerror(err));
            return {Status::Failed, false};
        }
        if (auto outcome = feed(std::string_view(input.data(), static_cast<std::size_t>(n)), n == 0)) return *outcome;
    }
}

// Standard output when it is a regular file: which one.
struct OutputFile {
    dev_t device;
    ino_t inode;
};

std::optional<OutputFile> RegularOutput() {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return OutputFile{st.st_dev, st.st_ino};
}

// Whether an input of status `in`, to be read from `offset` on, is the output
// file with something of it still to read, as cat tells it: reading on would
// meet what this run writes, and then read that again, until the disk is
// full. Whatever the output's own offset and mode: the input's offset and
// size decide. (An empty file appended to itself, or "> f", which empties it,
// gives nothing to read, and is allowed, as cat allows it.)
bool ReadsItsOwnOutput(const struct stat& in, off_t offset, const std::optional<OutputFile>& out) {
    if (!out || !S_ISREG(in.st_mode) || in.st_dev != out->device || in.st_ino != out->inode) return false;
    return offset < in.st_size;  // an offset that cannot be told (-1) counts as before the end
}

// Characters a code is written with: decimal digits, and in radix 16 the
// letters A to F in either case.
bool HoldsCodeCharacters(std::u16string_view separator, engine::Radix radix) {
    for (const char16_t u : separator) {
        if (u >= u'0' && u <= u'9') return true;
        if (radix == engine::Radix::Hexadecimal && ((u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f'))) return true;
    }
    return false;
}

Status Main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const std::string localeCodeSet = platform::LocaleCodeSet();
    cli::Parsed parsed = cli::ParseOptions(argc, argv, localeCodeSet);
    if (!parsed.message.empty()) Complain(parsed.message);
    if (!parsed.options) return parsed.status;

    Run run;
    run.options = *parsed.options;
    run.encoding = run.options.encoding.empty() ? localeCodeSet : run.options.encoding;
    std::string error;
    auto encoder = platform::TextEncoder::Open(run.encoding, error);
    auto decoder = platform::TextDecoder::Open(run.encoding, error);
    // The separator and messages are in the terminal's code set, whatever the data's.
    auto argumentDecoder = platform::TextDecoder::Open(localeCodeSet, error);
    auto messageEncoder = platform::TextEncoder::Open(localeCodeSet, error);
    if (!encoder || !decoder || !argumentDecoder || !messageEncoder) {
        Complain(error);
        return Status::Failed;
    }
    if (argumentDecoder->Decode(run.options.separator, run.separator, true).invalid) {
        Complain("the separator is not valid " + localeCodeSet);
        return Status::Failed;
    }
    // The list is written in, or read from, the data's encoding: the
    // separator must survive it.
    std::string encoded;
    std::u16string back;
    platform::TextEncoder::Open(run.encoding, error)->Encode(run.separator, encoded, true);
    if (decoder->Decode(encoded, back, true).invalid || back != run.separator) {
        Complain("the separator \"" + ShowName(run.options.separator, platform::IsUtf8(localeCodeSet)) +
                 "\" cannot be written in " + run.encoding);
        return Status::Failed;
    }
    // So must the suffix and the text between.
    for (auto [given, text, what] : {std::tuple{&run.options.suffix, &run.suffix, "suffix"},
                                     std::tuple{&run.options.between, &run.between, "text between"}}) {
        if (platform::TextDecoder::Open(localeCodeSet, error)->Decode(*given, *text, true).invalid) {
            Complain(std::string("the ") + what + " is not valid " + localeCodeSet);
            return Status::Failed;
        }
        encoded.clear();
        back.clear();
        platform::TextEncoder::Open(run.encoding, error)->Encode(*text, encoded, true);
        if (platform::TextDecoder::Open(run.encoding, error)->Decode(encoded, back, true).invalid || back != *text) {
            Complain(std::string("the ") + what + " \"" + ShowName(*given, platform::IsUtf8(localeCodeSet)) +
                     "\" cannot be written in " + run.encoding);
            return Status::Failed;
        }
    }
    if (run.options.command == cli::Direction::ToCodes && HoldsCodeCharacters(run.separator, run.options.radix))
        Complain("warning: the separator \"" + ShowName(run.options.separator, platform::IsUtf8(localeCodeSet)) +
                 "\" holds characters that codes are written with; the list may not read back");

    const auto nameOf = [&](const std::string& file) {
        return file == "-" ? std::string("standard input") : ShowFileName(file);
    };

    // An input that is the output file, with something of it still to read,
    // is refused as cat refuses it; those that already are when the run
    // starts, before anything is written. The rest are checked again as
    // they are opened, once the inputs before them have been written.
    const std::optional<OutputFile> output = RegularOutput();
    bool selfFed = false;
    for (const std::string& file : run.options.files) {
        struct stat st;
        const bool standardInput = file == "-";
        const int rc = standardInput ? ::fstat(STDIN_FILENO, &st) : ::stat(file.c_str(), &st);
        const off_t offset = standardInput ? ::lseek(STDIN_FILENO, 0, SEEK_CUR) : 0;
        if (rc == 0 && ReadsItsOwnOutput(st, offset, output)) {
            Complain(nameOf(file) + ": input file is output file");
            selfFed = true;
        }
    }
    if (selfFed) return Status::Failed;

    // Each input as if alone, one after another; the status is the worst.
    Status worst = Status::Ok;
    for (const std::string& file : run.options.files) {
        const std::string name = nameOf(file);
        int fd = STDIN_FILENO;
        if (file != "-") fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int err = fd < 0 ? errno : 0;
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                err = EISDIR;
            } else if (ReadsItsOwnOutput(st, ::lseek(fd, 0, SEEK_CUR), output)) {
                // Checked again as it is opened, as cat checks every input:
                // the files before it may have written to it since.
                Complain(name + ": input file is output file");
                if (fd != STDIN_FILENO) ::close(fd);
                worst = Status::Failed;
                continue;
            }
        }
        if (err != 0) {
            if (fd > STDIN_FILENO) ::close(fd);
            Complain(name + ": " + std::strerror(err));
            worst = Status::Failed;
            continue;
        }
        const Outcome outcome = Convert(run, fd, name, *messageEncoder);
        if (fd != STDIN_FILENO) ::close(fd);
        worst = std::max(worst, outcome.status);
        if (outcome.stop) return Status::Failed;
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_DFL);  // a closed pipe ends the program quietly
    // Every chunk's buffers are the same few sizes: keep them in the heap
    // rather than mapping and faulting in fresh pages for each chunk.
    platform::KeepFreedMemory(64);
    try {
        return static_cast<int>(Main(argc, argv));
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
        return static_cast<int>(Status::Failed);
    }
}
