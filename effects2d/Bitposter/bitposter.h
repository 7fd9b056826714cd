// Bitposter's pixel rule: what "Action" with "Amount" does to one byte,
// worked out once per render as a table of all 256 bytes.
#pragma once

#include "effects2d/Bitposter/params.h"

#include <algorithm>
#include <cstdint>

namespace bitposter {

constexpr int PowerOfTwo[17] = {1,   2,    4,    8,    16,    32,    64,    128,  256,
                                512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

inline void buildActionTable(int action, int amount, uint8_t table[256])
{
    // Amounts outside the slider's range are taken at its nearer end.
    const int n = std::min(std::max(amount, 0), 15);
    const int m = std::min(n, 7);
    const int reduceMask = (0xFF << m) & 0xFF;
    const int q = (PowerOfTwo[m] - 1) / (PowerOfTwo[8 - m] - 1);
    for (int c = 0; c < 256; ++c) {
        int r;
        switch (action) {
        case kReduceColors:
            // Keep the top 8 - m bits; refill the low ones from them.
            r = m <= 3 ? (c & reduceMask) | (c >> (8 - m)) : (c & reduceMask) | ((c >> m) * q);
            break;
        case kMaskOutLower: r = c & (0xFF << n); break;
        case kMaskOutHigher: r = c & (0xFF >> n); break;
        case kOrInLower: r = c | ((PowerOfTwo[n] - 1) & 0xFF); break;
        case kOrInHigher: r = n < 8 ? c | ((256 - PowerOfTwo[8 - n]) & 0xFF) : 255; break;
        case kShiftLeft: r = c << n; break;
        case kShiftRight: r = c >> n; break;
        case kInvert: r = 255 - c; break;
        default: r = c; break;  // no such action: the bytes pass unchanged
        }
        table[c] = static_cast<uint8_t>(r & 0xFF);
    }
}

// The same actions as a few bitwise steps that run on many bytes at once:
// ((c & keep) | (((c >> right) * times) & 0xFF) | ((c << left) & 0xFF) | set) ^ flip,
// where a shift by 8 or more contributes nothing.
struct BitSteps {
    int keep, right, times, left, set, flip;

    int apply(int c) const
    {
        const int down = right < 8 ? ((c >> right) * times) & 0xFF : 0;
        const int up = left < 8 ? (c << left) & 0xFF : 0;
        return ((c & keep) | down | up | set) ^ flip;
    }
};

inline BitSteps bitSteps(int action, int amount)
{
    const int n = std::min(std::max(amount, 0), 15);
    const int m = std::min(n, 7);
    const int reduceMask = (0xFF << m) & 0xFF;
    const int q = (PowerOfTwo[m] - 1) / (PowerOfTwo[8 - m] - 1);
    switch (action) {
    case kReduceColors:
        return m <= 3 ? BitSteps{reduceMask, 8 - m, 1, 8, 0, 0} : BitSteps{reduceMask, m, q, 8, 0, 0};
    case kMaskOutLower: return BitSteps{(0xFF << n) & 0xFF, 8, 0, 8, 0, 0};
    case kMaskOutHigher: return BitSteps{0xFF >> n, 8, 0, 8, 0, 0};
    case kOrInLower: return BitSteps{0xFF, 8, 0, 8, (PowerOfTwo[n] - 1) & 0xFF, 0};
    case kOrInHigher: return BitSteps{0xFF, 8, 0, 8, n < 8 ? (256 - PowerOfTwo[8 - n]) & 0xFF : 255, 0};
    case kShiftLeft: return BitSteps{0, 8, 0, n, 0, 0};
    case kShiftRight: return BitSteps{0, n, 1, 8, 0, 0};
    case kInvert: return BitSteps{0xFF, 8, 0, 8, 0, 0xFF};
    default: return BitSteps{0xFF, 8, 0, 8, 0, 0};
    }
}

}  // namespace bitposter
