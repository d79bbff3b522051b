#include "cli/decimal_bytes.h"

#include <cstdint>

namespace cli {
namespace {

// Each entry from the entry of v / 10, so that few steps are needed per entry.
constexpr DecimalBytes MakeDecimalBytes() {
    DecimalBytes t{};
    for (std::uint32_t v = 0; v < 65536; ++v) {
        char* e = t.entry[v];
        if (v >= 10)
            for (int k = 0; k < 8; ++k) e[k] = t.entry[v / 10][k];
        e[static_cast<unsigned char>(e[7])] = static_cast<char>('0' + v % 10);
        ++e[7];
    }
    return t;
}

}  // namespace

constexpr DecimalBytes kDecimalBytes = MakeDecimalBytes();

}  // namespace cli
