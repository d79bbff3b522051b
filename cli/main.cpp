// morvane-cli: text to UTF-16 code lists and back, for files and pipes.
#include "codes.h"
#include "morvane_version.h"
#include "platform/codepage.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr const char* kName = "morvane-cli";
constexpr const char* kVersion = MORVANE_VERSION;
constexpr std::size_t kDefaultChunk = 64 << 10;  // small enough for every buffer to stay in cache
// Compacted, a valid token is at most 13 units (a sign, a two-character prefix
// and ten digits); one past this bound cannot be read, so it is not kept.
constexpr std::size_t kLongestCompactToken = 24;

enum class Status { kOk = 0, kBadInput = 1, kUsage = 2 };

[[noreturn]] void QuietExitOnClosedPipe() { _exit(128 + SIGPIPE); }

void Complain(const std::string& message) {
    const std::string line = std::string(kName) + ": " + message + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Nowhere left to say it.
    }
}

// Standard output. Pieces of UTF-16 are encoded and written, either at once
// or on a thread of their own, a few pieces behind the conversion.
class Writer {
public:
    // `ownThread`: encode and write on a thread of its own, else in Put.
    Writer(platform::TextEncoder& encoder, bool ownThread) : encoder_(encoder) {
        if (ownThread) thread_ = std::thread(&Writer::Consume, this);
    }
    ~Writer() { Close({}); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Queues a piece. False once a write has failed.
    bool Put(std::u16string units) {
        if (!thread_.joinable()) {
            if (failed_) return false;
            failed_ = !Emit(units, bytes_);
            return !failed_;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kPiecesBehind || failed_; });
        if (failed_) return false;
        queue_.push_back(std::move(units));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    // Writes everything queued, ends the encoding, then writes `tail`. False
    // if any write failed.
    bool Close(std::string_view tail) {
        if (closed_) return !failed_;
        closed_ = true;
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                closing_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        if (failed_) return false;
        std::string bytes;
        encoder_.Encode(u"", bytes, true);
        bytes += tail;
        return Write(bytes);
    }

private:
    static constexpr std::size_t kPiecesBehind = 4;

    void Consume() {
        std::string bytes;
        while (true) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            std::u16string units = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            changed_.notify_all();
            if (!Emit(units, bytes)) {
                lock.lock();
                failed_ = true;
                queue_.clear();
                lock.unlock();
                changed_.notify_all();
                return;
            }
        }
    }

    // Encodes one piece into `bytes` and writes it.
    bool Emit(const std::u16string& units, std::string& bytes) {
        bytes.clear();
        encoder_.Encode(units, bytes, false);
        return Write(bytes);
    }

    static bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EPIPE) QuietExitOnClosedPipe();
                Complain(std::string("cannot write output: ") + std::strerror(errno));
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    platform::TextEncoder& encoder_;
    std::string bytes_;
    bool closed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::u16string> queue_;
    bool closing_ = false;
    std::atomic<bool> failed_ = false;
    std::thread thread_;
};

// Where a position in the input lies, as people count: lines from 1, columns
// in characters from 1. Every converted unit passes through here, so the
// counting is kept to loops the compiler vectorizes.
class LineCounter {
    static bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
    static bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

public:
    void Advance(std::u16string_view units) {
        // 32-bit counts vectorize better; a piece is far below 4 G units.
        std::uint32_t breaks = 0;
        for (char16_t u : units) breaks += u == u'\n';
        std::u16string_view tail = units;
        if (breaks != 0) {
            line_ += breaks;
            column_ = 1;
            previous_ = 0;
            tail = units.substr(units.rfind(u'\n') + 1);
        }
        // Characters: units, less the low halves of surrogate pairs.
        std::uint32_t lowHalves = 0;
        if (!tail.empty()) {
            lowHalves = IsLow(tail[0]) & IsHigh(previous_);
            for (std::size_t i = 1; i < tail.size(); ++i) lowHalves += IsLow(tail[i]) & IsHigh(tail[i - 1]);
            previous_ = tail.back();
        }
        column_ += tail.size() - lowHalves;
    }
    // Characters passed over that are no longer in the text (always on one line).
    void Skip(std::size_t characters) { column_ += characters; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

private:
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    char16_t previous_ = 0;
};

// A token as a message shows it: control characters escaped, long ones cut.
std::u16string Quote(std::u16string_view token) {
    constexpr std::size_t kShown = 24;
    std::u16string q = u"\"";
    for (std::size_t i = 0; i < token.size() && i < kShown; ++i) {
        const char16_t u = token[i];
        if (u == u'\r') {
            q += u"\\r";
        } else if (u == u'\n') {
            q += u"\\n";
        } else if (u == u'\t') {
            q += u"\\t";
        } else if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            q += u"\\x";
            q += static_cast<char16_t>(kHex[u >> 4]);
            q += static_cast<char16_t>(kHex[u & 15]);
        } else {
            q += u;
        }
    }
    q += token.size() > kShown ? u"\"..." : u"\"";
    return q;
}

// The start of a token, made short without changing whether or how it reads:
// no leading blanks, and a run of leading zeros cut to two in decimal digits
// (two, so that "00x5" stays unreadable) or one in hexadecimal digits.
std::u16string CompactToken(std::u16string_view t, engine::Radix radix) {
    std::size_t i = 0;
    std::u16string out;
    if (radix == engine::Radix::Decimal) {
        while (i < t.size() && t[i] == u' ') ++i;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) out += t[i++];
        if (i < t.size() && (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')) {
            out += t[i++];
            radix = engine::Radix::Hexadecimal;
        } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
            out += t.substr(i, 2);
            i += 2;
            radix = engine::Radix::Hexadecimal;
        }
    }
    std::size_t zeros = 0;
    while (i + zeros < t.size() && t[i + zeros] == u'0') ++zeros;
    out.append(std::min<std::size_t>(zeros, radix == engine::Radix::Decimal ? 2 : 1), u'0');
    out += t.substr(i + zeros);
    return out;
}

struct Settings {
    std::u16string separator = u"#";
    engine::Radix radix = engine::Radix::Decimal;
    std::string encoding;
    bool exact = false;
    std::size_t chunk = kDefaultChunk;
};

// Reads the input chunk by chunk as UTF-16, handing each piece on. Holds back
// what the next chunk may still change: an incomplete character, a high
// surrogate, and (unless exact) a final line break, which is dropped at the end.
//
// Reading and decoding run on a thread of their own, a few pieces ahead of
// the conversion, so that the two share the machine's cores.
class Reader {
public:
    Reader(int fd, const Settings& settings, platform::TextDecoder& decoder)
        : fd_(fd), settings_(settings), decoder_(decoder), bytes_(settings.chunk, '\0'),
          thread_(&Reader::Produce, this) {}

    ~Reader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Appends the next piece to `units`. Returns false once the input is over
    // (the last piece may still have been appended).
    bool Next(std::u16string& units) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
        if (queue_.empty()) return false;
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        if (units.empty())
            units.swap(piece.units);
        else
            units += piece.units;
        return piece.more;
    }

    // Both are final once Next has returned false.
    std::optional<std::size_t> invalidAt() const { return invalidAt_; }
    bool failedRead() const { return failedRead_; }

private:
    struct Piece {
        std::u16string units;
        bool more;
    };
    static constexpr std::size_t kPiecesAhead = 4;

    void Produce() {
        bool more = true;
        while (more) {
            Piece piece{{}, true};
            more = piece.more = ReadPiece(piece.units);
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return queue_.size() < kPiecesAhead || stop_; });
            if (stop_) break;
            queue_.push_back(std::move(piece));
            lock.unlock();
            changed_.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    // Reads and decodes the next chunk into `units`; false at the end.
    bool ReadPiece(std::u16string& units) {
        units += held_;
        held_.clear();
        if (done_) return false;
        std::size_t have = carried_;
        // Wait for input in short steps, so that a reader that is no longer
        // wanted ends soon even on a pipe that stays open.
        pollfd ready{fd_, POLLIN, 0};
        while (!stop_ && ::poll(&ready, 1, 100) == 0) {
        }
        if (stop_) return false;
        ssize_t n;
        do {
            n = ::read(fd_, bytes_.data() + have, bytes_.size() - have);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            Complain(std::string("cannot read input: ") + std::strerror(errno));
            failedRead_ = true;
            n = 0;
        }
        have += static_cast<std::size_t>(n);
        const bool last = n == 0;
        const auto result = decoder_.Decode(std::string_view(bytes_.data(), have), units, last);
        if (result.invalid) {
            invalidAt_ = offset_ + result.consumed;
            done_ = true;
        } else if (last) {
            done_ = true;
        }
        offset_ += result.consumed;
        carried_ = have - result.consumed;
        std::memmove(bytes_.data(), bytes_.data() + result.consumed, carried_);
        if (carried_ == bytes_.size()) bytes_.resize(bytes_.size() * 2);  // one character larger than a chunk

        if (!done_) {
            HoldBackTail(units);
        } else if (!settings_.exact && !invalidAt_) {
            units.resize(units.size() - FinalBreak(units));  // the input's very end
        }
        return !done_;
    }

    // The length of the line break (CR LF or LF) that ends `units`, or 0.
    static std::size_t FinalBreak(std::u16string_view units) {
        if (units.size() >= 2 && units.substr(units.size() - 2) == u"\r\n") return 2;
        return !units.empty() && units.back() == u'\n' ? 1 : 0;
    }

    void HoldBackTail(std::u16string& units) {
        std::size_t keep = 0;
        if (!settings_.exact) {
            // A final break, or a CR that an LF in the next chunk may join.
            keep = FinalBreak(units);
            if (keep == 0 && !units.empty() && units.back() == u'\r') keep = 1;
        }
        if (keep == 0 && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) keep = 1;
        held_.assign(units, units.size() - keep, keep);
        units.resize(units.size() - keep);
    }

    int fd_;
    const Settings& settings_;
    platform::TextDecoder& decoder_;
    std::string bytes_;
    std::size_t carried_ = 0;
    std::size_t offset_ = 0;
    std::u16string held_;
    bool done_ = false;
    bool failedRead_ = false;
    std::optional<std::size_t> invalidAt_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    std::atomic<bool> stop_ = false;
    bool finished_ = false;
    std::thread thread_;  // last: starts once everything above is ready
};

std::string Describe(const std::u16string& text, platform::TextEncoder& messageEncoder) {
    std::string out;
    messageEncoder.Encode(text, out, true);
    return out;
}

Status Finish(Reader& reader, Writer& writer, const Settings& settings) {
    if (!writer.Close(settings.exact ? "" : "\n")) return Status::kBadInput;
    if (reader.invalidAt()) {
        Complain("input is not valid " + settings.encoding + " at byte " + std::to_string(*reader.invalidAt()));
        return Status::kBadInput;
    }
    return reader.failedRead() ? Status::kBadInput : Status::kOk;
}

Status ToCodes(int fd, const Settings& settings, platform::TextDecoder& decoder, platform::TextEncoder& encoder) {
    Reader reader(fd, settings, decoder);
    // Codes are mostly ASCII, cheap to encode: handing the large code pieces
    // to another core costs more than it saves (measured), so they are
    // written from here.
    Writer writer(encoder, false);
    std::u16string units;
    bool more = true;
    while (more) {
        units.clear();
        more = reader.Next(units);
        if (!writer.Put(engine::TextToCodes(units, settings.separator, settings.radix))) return Status::kBadInput;
    }
    return Finish(reader, writer, settings);
}

// Where the input can be cut for conversion now: after the last separator
// the engine's scan reaches, the rest being the start of a token. The cut is
// moved back before a high-surrogate code, which may pair with the next code.
std::size_t CutPoint(std::u16string_view units, std::u16string_view sep, engine::Radix radix) {
    constexpr auto npos = std::u16string_view::npos;
    if (sep.empty()) return 0;
    // The last separator of the scan, and the last non-empty token before it.
    std::size_t cut = 0, tokenStart = 0, tokenEnd = 0;
    if (sep.size() == 1) {
        // One unit: every occurrence ends a token, so look from the end.
        const std::size_t last = units.rfind(sep[0]);
        if (last == npos) return 0;
        cut = last + 1;
        tokenEnd = last;
        while (tokenEnd > 0 && units[tokenEnd - 1] == sep[0]) --tokenEnd;
        const std::size_t before = tokenEnd == 0 ? npos : units.rfind(sep[0], tokenEnd - 1);
        tokenStart = before == npos ? 0 : before + 1;
    } else {
        for (std::size_t p = 0, q; (q = units.find(sep, p)) != npos; p = q + sep.size()) {
            if (q > p) tokenStart = p, tokenEnd = q;
            cut = q + sep.size();
        }
    }
    if (tokenEnd > tokenStart) {
        const auto code = engine::ReadToken(units.substr(tokenStart, tokenEnd - tokenStart), radix);
        if (code && *code >= 0xD800 && *code <= 0xDBFF) cut = tokenStart;
    }
    return cut;
}

Status ToText(int fd, const Settings& settings, platform::TextDecoder& decoder, platform::TextEncoder& encoder,
              platform::TextEncoder& messageEncoder) {
    Reader reader(fd, settings, decoder);
    Writer writer(encoder, true);  // text is mostly multi-byte: encoding it is worth a core
    LineCounter where;
    std::u16string units;  // the unconverted start of a token, then the next piece
    bool more = true;
    while (true) {
        if (more) more = reader.Next(units);
        const std::size_t cut = more ? CutPoint(units, settings.separator, settings.radix) : units.size();
        const std::u16string_view ready(units.data(), cut);
        auto result = engine::CodesToText(ready, settings.separator, settings.radix);
        if (!writer.Put(std::move(result.text))) return Status::kBadInput;

        std::size_t badAt = result.stoppedAt;
        if (badAt == std::u16string_view::npos && more &&
            units.size() - cut > kLongestCompactToken + settings.separator.size() &&
            (settings.separator.empty() || units.find(settings.separator, cut) == std::u16string::npos)) {
            // A token this long can only be read if compacting it makes it
            // short; otherwise it fails here rather than being held in memory.
            const std::size_t sure = units.size() - cut - (settings.separator.empty() ? 0 : settings.separator.size() - 1);
            std::u16string compact = CompactToken(std::u16string_view(units).substr(cut, sure), settings.radix);
            if (compact.size() > kLongestCompactToken) {
                badAt = cut;
            } else {
                where.Advance(ready);
                where.Skip(sure - compact.size());
                compact.append(units, cut + sure);
                units = std::move(compact);
                continue;
            }
        }
        if (badAt != std::u16string_view::npos) {
            const std::u16string_view rest = std::u16string_view(units).substr(badAt);
            const std::size_t end = settings.separator.empty() ? rest.size() : rest.find(settings.separator);
            where.Advance(std::u16string_view(units).substr(0, badAt));
            writer.Close(settings.exact ? "" : "\n");
            Complain("line " + std::to_string(where.line()) + ", column " + std::to_string(where.column()) + ": " +
                     Describe(Quote(rest.substr(0, end)), messageEncoder) + " is not a code in radix " +
                     std::to_string(static_cast<int>(settings.radix)) + "; converted up to there");
            return Status::kBadInput;
        }
        where.Advance(ready);
        units.erase(0, cut);
        if (!more) break;
    }
    return Finish(reader, writer, settings);
}

// The separator may be any text: empty, "-" or "--" too, which the option
// parser would refuse or take for options. So it is taken out of the
// arguments first, in every form the option has (-s VALUE, -sVALUE,
// --separator VALUE, --separator=VALUE), up to a bare "--".
std::vector<char*> TakeSeparator(int argc, char** argv, std::optional<std::string>& separator) {
    std::vector<char*> rest(argv, argv + argc);
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const std::string_view arg = rest[i];
        if (arg == "--") break;
        std::size_t taken = 0;
        if (arg.rfind("--separator=", 0) == 0) {
            separator = std::string(arg.substr(12));
            taken = 1;
        } else if ((arg == "-s" || arg == "--separator") && i + 1 < rest.size()) {
            separator = std::string(rest[i + 1]);
            taken = 2;
        } else if (arg.size() > 2 && arg.rfind("-s", 0) == 0) {
            separator = std::string(arg.substr(2));
            taken = 1;
        }
        if (taken) {
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i), rest.begin() + static_cast<std::ptrdiff_t>(i + taken));
            --i;
        }
    }
    return rest;
}

std::optional<engine::Radix> ParseRadix(const std::string& text) {
    if (text == "10" || text == "dec") return engine::Radix::Decimal;
    if (text == "16" || text == "hex") return engine::Radix::Hexadecimal;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_DFL);  // a closed pipe ends the program quietly
    // Every chunk's buffers are the same few sizes: keep them in the heap
    // rather than mapping and faulting in fresh pages for each chunk.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    std::setlocale(LC_ALL, "");
    const std::string localeCodeSet = platform::LocaleCodeSet();

    CLI::App app{"Converts text to a list of its UTF-16 code numbers, and such a list back to text.\n"
                 "Reads FILE, or standard input when FILE is absent or \"-\"; writes standard output.",
                 kName};
    app.set_version_flag("--version", std::string(kName) + " " + kVersion);
    app.require_subcommand(1);
    app.fallthrough(false);

    std::string separator = "#", radix = "10", encoding, file = "-";
    bool exact = false;
    std::size_t chunk = kDefaultChunk;
    const auto addOptions = [&](CLI::App* command) {
        command->add_option("-s,--separator", separator, "text written before every code (default \"#\"; may be empty)");
        command->add_option("-r,--radix", radix, "10 or 16 (or dec, hex); default 10");
        command->add_option("-e,--encoding", encoding,
                            "encoding of the text, any name iconv knows (default: the locale's, " + localeCodeSet + ")");
        command->add_flag("-x,--exact", exact,
                          "take input and output byte for byte (otherwise one final line break is dropped from the "
                          "input and the output ends with one)");
        command->add_option("FILE", file, "input file; standard input when absent or \"-\"");
        command->add_option("--chunk-size", chunk, "bytes read at a time")->group("")->check(CLI::Range(std::size_t{4}, std::size_t{1} << 30));
    };
    CLI::App* toCodes = app.add_subcommand("to-codes", "text to a code list");
    CLI::App* toText = app.add_subcommand("to-text", "code list to text");
    addOptions(toCodes);
    addOptions(toText);

    std::optional<std::string> givenSeparator;
    std::vector<char*> args = TakeSeparator(argc, argv, givenSeparator);
    if (givenSeparator) separator = *givenSeparator;
    try {
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        Complain(std::string(e.what()) + " (see " + kName + " --help)");
        return static_cast<int>(Status::kUsage);
    }

    Settings settings;
    settings.exact = exact;
    settings.chunk = chunk;
    settings.encoding = encoding.empty() ? localeCodeSet : encoding;
    const auto r = ParseRadix(radix);
    if (!r) {
        Complain("radix must be 10 or 16 (or dec, hex), not '" + radix + "'");
        return static_cast<int>(Status::kUsage);
    }
    settings.radix = *r;

    std::string error;
    auto decoder = platform::TextDecoder::Open(settings.encoding, error);
    auto encoder = platform::TextEncoder::Open(settings.encoding, error);
    // The separator and messages are in the terminal's code set, whatever the data's.
    auto argumentDecoder = platform::TextDecoder::Open(localeCodeSet, error);
    auto messageEncoder = platform::TextEncoder::Open(localeCodeSet, error);
    if (!decoder || !encoder || !argumentDecoder || !messageEncoder) {
        Complain(error);
        return static_cast<int>(Status::kUsage);
    }
    settings.separator.clear();
    if (argumentDecoder->Decode(separator, settings.separator, true).invalid) {
        Complain("the separator is not valid " + localeCodeSet);
        return static_cast<int>(Status::kUsage);
    }

    int fd = STDIN_FILENO;
    if (file != "-") {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            Complain("cannot open '" + file + "': " + std::strerror(errno));
            return static_cast<int>(Status::kUsage);
        }
    }
    const Status status = toCodes->parsed() ? ToCodes(fd, settings, *decoder, *encoder)
                                            : ToText(fd, settings, *decoder, *encoder, *messageEncoder);
    return static_cast<int>(status);
}
