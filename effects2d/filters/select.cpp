#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"

#include <cstring>
#include <vector>

// The high and low filters pick the window pixel with the greatest (smallest)
// key, the first in scan order among equals. Scan order within a window is the
// image's row-major order, so each pixel gets a unique rank made of its key
// and its position; the best rank of a rectangle is the best of the best ranks
// of its rows. Rows are ranked with a sliding extreme as they enter the
// window; each column keeps a queue of the rows that can still win, so only
// 2r + 1 ranked rows are held at a time.

namespace {

using namespace filters;

constexpr int kPositionBits = 47;
constexpr uint64_t kPositionMask = (static_cast<uint64_t>(1) << kPositionBits) - 1;

// High picks the greatest key, else the smallest.
template <bool High>
class Chooser {
public:
    Chooser(const Frame& f, int channel)
        : f_(f), key_(keyIndex(channel)), W_(f.width),
          slots_(2 * f.radius + 1 < f.height ? 2 * f.radius + 1 : f.height), near_(f.radius <= kNearRadius)
    {
        cap_ = 1;
        while (cap_ < slots_)
            cap_ <<= 1;
        line_.resize(W_);
        if (near_) {
            ring_.resize(static_cast<size_t>(slots_) * W_);
        } else {
            rowBest_.resize(W_);
            lineQueue_.resize(W_);
            queueRow_.resize(static_cast<size_t>(W_) * cap_);
            queueRank_.resize(static_cast<size_t>(W_) * cap_);
            head_.assign(W_, 0);
            size_.assign(W_, 0);
        }
        const int first = f.radius < f.height - 1 ? f.radius : f.height - 1;
        for (int yy = 0; yy <= first; ++yy)
            enter(yy);
    }

    // Source pixel index of the chosen pixel of every window of row y; rows
    // are asked for in order 0, 1, ...
    void row(int y, uint64_t* chosen)
    {
        const int r = f_.radius;
        if (near_) {
            if (y > 0 && y + r < f_.height)
                enter(y + r);
            const int ya = y - r > 0 ? y - r : 0;
            const int yb = y + r < f_.height - 1 ? y + r : f_.height - 1;
            const uint64_t* first = &ring_[static_cast<size_t>(ya % slots_) * W_];
            for (int x = 0; x < W_; ++x)
                chosen[x] = first[x];
            for (int yy = ya + 1; yy <= yb; ++yy) {
                const uint64_t* line = &ring_[static_cast<size_t>(yy % slots_) * W_];
                for (int x = 0; x < W_; ++x)
                    chosen[x] = better(line[x], chosen[x]) ? line[x] : chosen[x];
            }
            for (int x = 0; x < W_; ++x)
                chosen[x] = position(chosen[x]);
            return;
        }
        if (y > 0) {
            for (int x = 0; x < W_; ++x) {
                const int* q = &queueRow_[static_cast<size_t>(x) * cap_];
                while (size_[x] > 0 && q[head_[x]] < y - r) {
                    head_[x] = (head_[x] + 1) & (cap_ - 1);
                    --size_[x];
                }
            }
            if (y + r < f_.height)
                enter(y + r);
        }
        for (int x = 0; x < W_; ++x)
            chosen[x] = position(queueRank_[static_cast<size_t>(x) * cap_ + head_[x]]);
    }

private:
    // Up to this radius plain comparisons over the window's rows and columns
    // cost less than the queues.
    static constexpr int kNearRadius = 2;

    static bool better(uint64_t a, uint64_t b) { return High ? a > b : a < b; }
    uint64_t position(uint64_t rank) const
    {
        return High ? kPositionMask - (rank & kPositionMask) : (rank & kPositionMask);
    }

    // Ranks row yy, takes the best of each horizontal window and offers it to
    // every column's queue.
    void enter(int yy)
    {
        const unsigned char* p = f_.src + pixelOffset(f_, yy, 0);
        const uint64_t base = static_cast<uint64_t>(yy) * static_cast<uint64_t>(W_);
        for (int x = 0; x < W_; ++x, p += f_.bytesPerPixel) {
            const uint64_t pos = base + static_cast<uint64_t>(x);
            line_[x] = (static_cast<uint64_t>(channelAt(p, key_, f_.deep)) << kPositionBits) |
                       (High ? kPositionMask - pos : pos);
        }
        if (near_) {
            const int r = f_.radius;
            uint64_t* out = &ring_[static_cast<size_t>(yy % slots_) * W_];
            for (int x = 0; x < W_; ++x) {
                const int xa = x - r > 0 ? x - r : 0;
                const int xb = x + r < W_ - 1 ? x + r : W_ - 1;
                uint64_t best = line_[xa];
                for (int xx = xa + 1; xx <= xb; ++xx)
                    best = better(line_[xx], best) ? line_[xx] : best;
                out[x] = best;
            }
            return;
        }
        uint64_t* slot = rowBest_.data();
        slidingBest(line_.data(), 1, W_, f_.radius, slot, 1, lineQueue_.data(), better);
        for (int x = 0; x < W_; ++x) {
            int* qRow = &queueRow_[static_cast<size_t>(x) * cap_];
            uint64_t* qRank = &queueRank_[static_cast<size_t>(x) * cap_];
            const uint64_t v = slot[x];
            while (size_[x] > 0 && !better(qRank[(head_[x] + size_[x] - 1) & (cap_ - 1)], v))
                --size_[x];
            const int at = (head_[x] + size_[x]) & (cap_ - 1);
            qRow[at] = yy;
            qRank[at] = v;
            ++size_[x];
        }
    }

    const Frame& f_;
    int key_;
    int W_;
    int slots_;
    bool near_;
    int cap_;
    std::vector<uint64_t> line_;     // ranks of the row entering
    std::vector<uint64_t> ring_;     // near: the best of each horizontal window, by row modulo slots_
    std::vector<uint64_t> rowBest_;  // best of each of its horizontal windows
    std::vector<int> lineQueue_;
    // Per column, a ring of cap_ entries: the rows in the window that can still
    // win and their ranks, worsening from head_ on.
    std::vector<int> queueRow_;
    std::vector<uint64_t> queueRank_;
    std::vector<int> head_, size_;
};

// A pixel's size known at compile time, so each copy is one move.
template <bool High, size_t bpp>
void copyChosen(const Frame& f, int channel)
{
    Chooser<High> chooser(f, channel);
    std::vector<uint64_t> chosen(f.width);
    for (int y = 0; y < f.height; ++y) {
        chooser.row(y, chosen.data());
        unsigned char* out = f.dst + pixelOffset(f, y, 0);
        for (int x = 0; x < f.width; ++x, out += bpp)
            std::memcpy(out, f.src + chosen[x] * bpp, bpp);
    }
}

template <bool High>
void copyChosen(const Frame& f, int channel)
{
    if (f.deep)
        copyChosen<High, 8>(f, channel);
    else
        copyChosen<High, 4>(f, channel);
}

}  // namespace

void HighPassFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    Frame f;
    if (openFrame(src, dst, radius, deep, f))
        copyChosen<true>(f, channel);
}

void LowPassFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    Frame f;
    if (openFrame(src, dst, radius, deep, f))
        copyChosen<false>(f, channel);
}

void HiLoAvgFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    Chooser<true> high(f, channel);
    Chooser<false> low(f, channel);
    std::vector<uint64_t> hi(f.width), lo(f.width);
    const size_t bpp = static_cast<size_t>(f.bytesPerPixel);
    for (int y = 0; y < f.height; ++y) {
        high.row(y, hi.data());
        low.row(y, lo.data());
        unsigned char* out = f.dst + pixelOffset(f, y, 0);
        for (int x = 0; x < f.width; ++x, out += bpp) {
            const unsigned char* h = f.src + hi[x] * bpp;
            const unsigned char* l = f.src + lo[x] * bpp;
            for (int c = 0; c < 4; ++c)
                putChannel(out, c, deep, (channelAt(h, c, deep) + channelAt(l, c, deep)) >> 1);
        }
    }
}
