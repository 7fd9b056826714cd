// The median filter: at each pixel, the whole pixel at entry n >> 1 of the
// window's n samples once they are inserted one by one, in scan order, into
// a list sorted by key. The key picks the entry; when several samples share
// the median key, the insertion's order among them decides which pixel's
// other channels are written, so every form below keeps that order, worked
// out without inserting: groupRank (median.h) gives the rank, in scan order,
// of the chosen sample among the samples with the median key, from how many
// of them come before the first smaller key. Renders are compared to the
// byte, so a form that found the right key but another pixel of it would
// change them.
//
// Which form serves which window:
//   8-bit keys, radius 1        median_near.cpp     a sorting network, 32 pixels at a time
//   8-bit keys, radius 2 .. 15  median_tracked.cpp  the median key followed from pixel to pixel
//   16-bit keys, or radius 16+  median_general.cpp  running histograms, any window size
// The first two have an AVX2 form and a baseline one (SSE2) of the same
// code, picked by cpuHasAvx2(). The modules pass 8-bit maps and radii of at
// most 15; the general form keeps the rest of the filter's contract.
#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"
#include "effects2d/filters/median.h"

#include "engine/cpu.h"

#include <cstring>
#include <memory>

using namespace filters;
using namespace filters::median;

namespace {

// The 8-bit forms, on keys taken from the frame as they are needed.
void medianOfBytes(const Frame& f, int channel)
{
    const size_t count = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    // The keys with 32 spare keys, so that a window row's 32-key load stays
    // inside, then a band of rows by column. Uncleared: every key is taken
    // before it is read.
    const size_t room = count + kRun + static_cast<size_t>(f.width) * kBand;
    const std::unique_ptr<uint8_t[]> work(new uint8_t[room]);
    uint8_t* keys = work.get();
    uint8_t* band = keys + count + kRun;
    std::memset(keys + count, 0, kRun);
    KeyRows rows{f.src, keys, f.width, f.height, keyIndex(channel), 0};
    const bool wide = cpuHasAvx2();
    if (f.radius == 1)
        (wide ? nearWide : nearBase)(f, keys, rows);
    else
        tracked(f, keys, rows, band, wide);
}

}  // namespace

void MedianFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    if (deep || 2 * f.radius + 1 > kRun)
        general(f, channel);
    else
        medianOfBytes(f, channel);
}
