// morvane-cli's command line: two commands, to-codes and to-text, with the
// same options.
#pragma once

#include "engine/codes.h"
#include "cli/stream.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
    Direction command = Direction::ToCodes;  // to-codes or to-text
    std::string separator = "#";             // as given, in the locale's code set
    engine::Radix radix = engine::Radix::Decimal;
    // The rest of the notation (engine/notation.h), after --format and the
    // options given after it; suffix and between as given, like the separator.
    std::string suffix;
    std::string between;
    engine::Unit unit = engine::Unit::Utf16;
    bool lowercase = false;
    int digits = engine::Notation::kRadixDigits;
    bool keepAscii = false;
    std::string encoding;  // empty: the locale's
    bool exact = false;
    std::size_t chunk = 0;   // bytes read at a time; 0: the stream converter's choice
    bool general = false;    // UTF-8 through the general path too (for benchmarks)
    bool iconvOnly = false;  // other encodings through iconv itself, without the code-page tables
    // Exit status 1 when the output lost something: a character the
    // encoding lacks, a lone surrogate written as "?", a code that gives
    // nothing.
    bool strict = false;
    std::vector<std::string> files;  // converted in order; "-" is standard input; none: standard input
};

// Exit statuses, as --help documents them.
enum class Status { Ok = 0, BadInput = 1, Failed = 2 };

struct Parsed {
    std::optional<Options> options;  // absent: the run ends with `status`
    Status status = Status::Ok;
    std::string message;  // for standard error, when not empty
};

// Parses the arguments. --help and --version are written to standard output
// here (a failed write is status 2).
Parsed ParseOptions(int argc, char** argv, const std::string& localeCodeSet);

}  // namespace cli
