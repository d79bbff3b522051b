// The decimal digits of every UTF-16 unit value as bytes, for morvane-cli's
// writers of codes (UTF-8's fused path and the code-page tables' one).
#pragma once

namespace cli {

// Up to five digits in an entry's first bytes, and their count in its last.
// Eight bytes may be copied whatever the count (the caller leaves room).
struct DecimalBytes {
    char entry[65536][8];
};

// Built at compile time, once (decimal_bytes.cpp): 512 KiB of read-only data,
// of which CJK text touches about a third.
extern const DecimalBytes kDecimalBytes;

inline const DecimalBytes& Decimals() { return kDecimalBytes; }

}  // namespace cli
