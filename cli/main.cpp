// morvane-cli: text to UTF-16 code lists and back, for files and pipes.
//
// Three threads share the work: one reads the input, the main one decodes
// and converts it (cli/stream.h), one encodes and writes the output.
#include "options.h"
#include "platform/codepage.h"
#include "platform/memory.h"
#include "queue.h"
#include "stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

using cli::Status;

constexpr const char* kName = "morvane-cli";
constexpr std::size_t kQueued = 4;  // chunks or pieces between two threads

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

// Standard output: pieces of UTF-16 encoded and written, at once or on a
// thread of their own, a few pieces behind the conversion.
class Writer {
public:
    Writer(platform::TextEncoder& encoder, bool ownThread) : encoder_(encoder), queue_(kQueued) {
        if (ownThread) thread_ = std::thread(&Writer::Consume, this);
    }
    ~Writer() { Stop(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False once a write has failed.
    bool Put(std::u16string units) {
        if (failed_) return false;
        if (units.empty()) return true;
        if (thread_.joinable()) return queue_.Push(std::move(units)) && !failed_;
        if (!Emit(units, bytes_, false)) failed_ = true;
        return !failed_;
    }

    // Writes everything queued, then `tail`, and ends the encoding. False if
    // any write failed.
    bool Close(std::u16string_view tail) {
        Stop();
        if (failed_) return false;
        failed_ = !Emit(tail, bytes_, true);
        return !failed_;
    }

private:
    void Stop() {
        queue_.Close();
        if (thread_.joinable()) thread_.join();
    }

    void Consume() {
        std::string bytes;
        try {
            while (auto units = queue_.Pop()) {
                if (!Emit(*units, bytes, false)) {
                    failed_ = true;
                    queue_.Cancel();
                }
            }
        } catch (const std::bad_alloc&) {
            Complain("out of memory");
            failed_ = true;
            queue_.Cancel();
        }
    }

    bool Emit(std::u16string_view units, std::string& bytes, bool last) {
        bytes.clear();
        encoder_.Encode(units, bytes, last);
        return WriteAll(bytes);
    }

    platform::TextEncoder& encoder_;
    std::string bytes_;
    std::atomic<bool> failed_ = false;
    cli::BoundedQueue<std::u16string> queue_;
    std::thread thread_;  // last: starts once everything above is ready
};

// The input, read a chunk at a time on a thread of its own, a few chunks
// ahead of the conversion.
class Reader {
public:
    struct Chunk {
        std::string bytes;
        bool last = false;
        int error = 0;  // errno of a failed read (then `last`)
    };

    Reader(int fd, std::size_t chunk) : fd_(fd), chunk_(chunk), queue_(kQueued), thread_(&Reader::Produce, this) {}
    ~Reader() {
        queue_.Cancel();
        thread_.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::optional<Chunk> Next() { return queue_.Pop(); }

private:
    void Produce() {
        try {
            for (bool last = false; !last;) {
                Chunk c = Read();
                last = c.last;
                if (!queue_.Push(std::move(c))) return;
            }
        } catch (const std::bad_alloc&) {
            queue_.Push(Chunk{{}, true, ENOMEM});
        }
        queue_.Close();
    }

    Chunk Read() {
        Chunk c;
        c.bytes.resize(chunk_);
        while (true) {
            // Wait in short steps, so that a reader no longer wanted ends soon
            // even on a pipe that stays open.
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) == 0) {
                if (queue_.closed()) return {{}, true, 0};
                continue;
            }
            const ssize_t n = ::read(fd_, c.bytes.data(), c.bytes.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n < 0) return {{}, true, errno};
            c.bytes.resize(static_cast<std::size_t>(n));
            c.last = n == 0;
            return c;
        }
    }

    int fd_;
    std::size_t chunk_;
    cli::BoundedQueue<Chunk> queue_;
    std::thread thread_;  // last
};

// A token as a message shows it: control characters (C0, DEL and C1)
// escaped, a long one cut.
std::u16string Quote(const cli::StreamError& error) {
    std::u16string q = u"\"";
    for (const char16_t u : error.token) {
        if (u == u'\r') {
            q += u"\\r";
        } else if (u == u'\n') {
            q += u"\\n";
        } else if (u == u'\t') {
            q += u"\\t";
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            static const char kHex[] = "0123456789ABCDEF";
            q += u"\\x";
            q += static_cast<char16_t>(kHex[u >> 4]);
            q += static_cast<char16_t>(kHex[u & 15]);
        } else {
            q += u;
        }
    }
    q += error.tokenCut ? u"\"..." : u"\"";
    return q;
}

struct Run {
    cli::Options options;
    std::string encoding;
    std::u16string separator;
    std::string inputName;
};

std::string Describe(std::u16string_view text, platform::TextEncoder& messageEncoder) {
    std::string out;
    messageEncoder.Encode(text, out, true);
    return out;
}

Status Convert(const Run& run, int fd, platform::TextEncoder& encoder, platform::TextEncoder& messageEncoder) {
    cli::StreamSettings settings;
    settings.direction = run.options.command == cli::Command::kToCodes ? cli::Direction::kToCodes : cli::Direction::kToText;
    settings.separator = run.separator;
    settings.radix = run.options.radix;
    settings.encoding = run.encoding;
    settings.exact = run.options.exact;
    std::string error;
    auto converter = cli::StreamConverter::Open(settings, error);
    if (!converter) {
        Complain(error);
        return Status::kFailed;
    }
    Reader reader(fd, converter->ChunkLimit(run.options.chunk));
    // Encoding and writing on a thread of their own in both directions: with
    // decoding now on this thread, to-codes took 0.13 s for the 20 MB corpus
    // writing from here and 0.10 s with the writer thread (medians of five,
    // side by side); to-text gains as much.
    Writer writer(encoder, true);
    const std::u16string_view tail = run.options.exact ? u"" : u"\n";
    while (auto chunk = reader.Next()) {
        if (chunk->error != 0) {
            writer.Close(u"");
            Complain(run.inputName + ": " + std::strerror(chunk->error));
            return Status::kFailed;
        }
        cli::StreamOutput out = converter->Feed(chunk->bytes, chunk->last);
        if (!writer.Put(std::move(out.text))) return Status::kFailed;
        if (out.error) {
            if (!writer.Close(tail)) return Status::kFailed;
            const cli::StreamError& e = *out.error;
            if (e.kind == cli::StreamError::Kind::kInvalidInput) {
                Complain(run.inputName + ": input is not valid " + run.encoding + " at byte " + std::to_string(e.byte) +
                         " (line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ")");
            } else {
                Complain("line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": " +
                         Describe(Quote(e), messageEncoder) + " is not a code in radix " +
                         std::to_string(static_cast<int>(run.options.radix)) + " (byte " + std::to_string(e.byte) +
                         "); converted up to there");
            }
            return Status::kBadInput;
        }
        if (chunk->last) break;
    }
    return writer.Close(tail) ? Status::kOk : Status::kFailed;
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
        return Status::kFailed;
    }
    if (argumentDecoder->Decode(run.options.separator, run.separator, true).invalid) {
        Complain("the separator is not valid " + localeCodeSet);
        return Status::kFailed;
    }
    // The list is written in, or read from, the data's encoding: the
    // separator must survive it.
    std::string encoded;
    std::u16string back;
    platform::TextEncoder::Open(run.encoding, error)->Encode(run.separator, encoded, true);
    if (decoder->Decode(encoded, back, true).invalid || back != run.separator) {
        Complain("the separator \"" + run.options.separator + "\" cannot be written in " + run.encoding);
        return Status::kFailed;
    }
    if (run.options.command == cli::Command::kToCodes && HoldsCodeCharacters(run.separator, run.options.radix))
        Complain("warning: the separator \"" + run.options.separator +
                 "\" holds characters that codes are written with; the list may not read back");

    int fd = STDIN_FILENO;
    run.inputName = "standard input";
    if (run.options.file != "-") {
        run.inputName = run.options.file;
        fd = ::open(run.options.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            errno = EISDIR;
        }
        if (fd < 0) {
            Complain(run.options.file + ": " + std::strerror(errno));
            return Status::kFailed;
        }
    }
    return Convert(run, fd, *encoder, *messageEncoder);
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
        return static_cast<int>(Status::kFailed);
    } catch (const std::system_error& e) {
        // A thread that could not start: short of memory or of processes.
        Complain(std::string("cannot start a thread: ") + e.code().message());
        return static_cast<int>(Status::kFailed);
    }
}
