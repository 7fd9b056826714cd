#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"
#include "engine/cpu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The high and low filters pick the window pixel with the greatest (smallest)
// key, the first in scan order among equals. Scan order within a window is the
// image's row-major order, so the first best of a rectangle is the first best
// of the first best of each of its rows. 8-bit pixels are chosen by value,
// whole: at radius 1 the first best of three columns, then of three rows
// (NearChooser); at larger radii the first best of runs of doubling length
// (WideChooser). Rows and columns past the image repeat its edge, which
// changes no choice: a repeat equals the pixel it repeats. 16-bit pixels go
// through Chooser: ranks of key and position, rows ranked with a sliding
// extreme as they enter the window, each column keeping a queue of the rows
// that can still win, so only 2r + 1 ranked rows are held at a time.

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
        chosen_.resize(W_);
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

    // The chosen pixels of row y (rows asked for in order 0, 1, ...); it
    // serves 16-bit pixels, so each copy is one 8-byte move.
    void row(int y, unsigned char* out)
    {
        uint64_t* chosen = chosen_.data();
        positions(y, chosen);
        for (int x = 0; x < W_; ++x)
            std::memcpy(out + 8 * x, f_.src + chosen[x] * 8, 8);
    }

private:
    // Source pixel index of the chosen pixel of every window of row y.
    void positions(int y, uint64_t* chosen)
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
    std::vector<uint64_t> chosen_;
    std::vector<uint64_t> ring_;     // near: the best of each horizontal window, by row modulo slots_
    std::vector<uint64_t> rowBest_;  // best of each of its horizontal windows
    std::vector<int> lineQueue_;
    // Per column, a ring of cap_ entries: the rows in the window that can still
    // win and their ranks, worsening from head_ on.
    std::vector<int> queueRow_;
    std::vector<uint64_t> queueRank_;
    std::vector<int> head_, size_;
};

// Radius 1 on 8-bit keys, whole pixels chosen by value. Each row as it
// enters gets the chosen pixel of every three-column window, each output row
// the chosen one of three such rows: the first of three holding the best key,
// which is the first in scan order. Column -1 repeats column 0 and row -1
// row 0 (row H row H - 1): a repeat is the same pixel, so choosing it changes
// nothing. Eight pixels a vector, in one instruction each where the CPU has
// them.
typedef uint32_t Pixels __attribute__((vector_size(32)));
typedef uint8_t PixelBytes __attribute__((vector_size(32)));
constexpr int kPixels = 8;

// Of a, b and c, the first whose key (the bytes under keyMask) is the best.
template <bool High, class V>
inline __attribute__((always_inline)) void choose3(const V& a, const V& b, const V& c, const V& keyMask, V& out)
{
    const V ka = a & keyMask, kb = b & keyMask, kc = c & keyMask;
    if constexpr (sizeof(V) == 4) {
        const V m = High ? std::max(std::max(ka, kb), kc) : std::min(std::min(ka, kb), kc);
        out = ka == m ? a : (kb == m ? b : c);
    } else {
        // The other bytes are 0 in all three, so a bytewise best is the key's.
        const PixelBytes x = (PixelBytes)ka, y = (PixelBytes)kb, z = (PixelBytes)kc;
        PixelBytes best = High ? (x > y ? x : y) : (x < y ? x : y);
        best = High ? (best > z ? best : z) : (best < z ? best : z);
        const V m = (V)best;
        const V ea = (V)(ka == m), eb = (V)(kb == m);
        const V t = (eb & b) | (~eb & c);
        out = (ea & a) | (~ea & t);
    }
}

// a, unless b's key is better.
template <bool High, class V>
inline __attribute__((always_inline)) void choose2(const V& a, const V& b, const V& keyMask, V& out)
{
    const V ka = a & keyMask, kb = b & keyMask;
    if constexpr (sizeof(V) == 4) {
        out = (High ? kb > ka : kb < ka) ? b : a;
    } else {
        const PixelBytes x = (PixelBytes)ka, y = (PixelBytes)kb;
        const V ea = (V)(ka == (V)(High ? (x > y ? x : y) : (x < y ? x : y)));
        out = (ea & a) | (~ea & b);
    }
}

template <bool High>
inline __attribute__((always_inline)) void chooseFromRuns(const uint32_t* a, const uint32_t* b, uint32_t* out,
                                                          int n, uint32_t key)
{
    const Pixels keyMask = Pixels{} + key;
    int x = 0;
    for (; x + kPixels <= n; x += kPixels) {
        Pixels va, vb, r;
        std::memcpy(&va, a + x, sizeof va);
        std::memcpy(&vb, b + x, sizeof vb);
        choose2<High>(va, vb, keyMask, r);
        std::memcpy(out + x, &r, sizeof r);
    }
    for (; x < n; ++x) {
        uint32_t r;
        choose2<High>(a[x], b[x], key, r);
        out[x] = r;
    }
}

template <bool High>
inline __attribute__((always_inline)) void chooseAlongRuns(const uint32_t* p, uint32_t* out, int n, uint32_t key)
{
    auto one = [&](int x) {
        uint32_t a, b, c, r;
        std::memcpy(&a, p + (x > 0 ? x - 1 : 0), 4);
        std::memcpy(&b, p + x, 4);
        std::memcpy(&c, p + (x + 1 < n ? x + 1 : n - 1), 4);
        choose3<High>(a, b, c, key, r);
        out[x] = r;
    };
    one(0);
    int x = 1;
    const Pixels keyMask = Pixels{} + key;
    for (; x + kPixels < n; x += kPixels) {
        Pixels a, b, c, r;
        std::memcpy(&a, p + x - 1, sizeof a);
        std::memcpy(&b, p + x, sizeof b);
        std::memcpy(&c, p + x + 1, sizeof c);
        choose3<High>(a, b, c, keyMask, r);
        std::memcpy(out + x, &r, sizeof r);
    }
    for (; x < n; ++x)
        one(x);
}

template <bool High>
inline __attribute__((always_inline)) void chooseDownRuns(const uint32_t* a, const uint32_t* b, const uint32_t* c,
                                                          uint32_t* out, int n, uint32_t key)
{
    const Pixels keyMask = Pixels{} + key;
    int x = 0;
    for (; x + kPixels <= n; x += kPixels) {
        Pixels va, vb, vc, r;
        std::memcpy(&va, a + x, sizeof va);
        std::memcpy(&vb, b + x, sizeof vb);
        std::memcpy(&vc, c + x, sizeof vc);
        choose3<High>(va, vb, vc, keyMask, r);
        std::memcpy(out + x, &r, sizeof r);
    }
    for (; x < n; ++x) {
        uint32_t r;
        choose3<High>(a[x], b[x], c[x], key, r);
        std::memcpy(out + x, &r, 4);
    }
}

// out[x] gets the chosen one of p[x - 1], p[x], p[x + 1] (p repeated at its
// ends), by the key under the mask key.
inline __attribute__((always_inline)) void chooseAlongBody(const uint32_t* p, uint32_t* out, int n, uint32_t key,
                                                            bool high)
{
    if (high)
        chooseAlongRuns<true>(p, out, n, key);
    else
        chooseAlongRuns<false>(p, out, n, key);
}

// out[x] gets a[x] unless b[x]'s key is better. out may be a, or lie
// below b.
inline __attribute__((always_inline)) void chooseFromBody(const uint32_t* a, const uint32_t* b, uint32_t* out, int n,
                                                           uint32_t key, bool high)
{
    if (high)
        chooseFromRuns<true>(a, b, out, n, key);
    else
        chooseFromRuns<false>(a, b, out, n, key);
}

// a[x] = (a[x] + b[x]) >> 1 in each of four bytes: a + b = 2 (a & b) + (a ^ b).
inline __attribute__((always_inline)) void meanIntoBody(uint32_t* a, const uint32_t* b, int n)
{
    const Pixels low7 = Pixels{} + 0x7F7F7F7Fu;
    int x = 0;
    for (; x + kPixels <= n; x += kPixels) {
        Pixels va, vb;
        std::memcpy(&va, a + x, sizeof va);
        std::memcpy(&vb, b + x, sizeof vb);
        va = (va & vb) + (((va ^ vb) >> 1) & low7);
        std::memcpy(a + x, &va, sizeof va);
    }
    for (; x < n; ++x)
        a[x] = (a[x] & b[x]) + (((a[x] ^ b[x]) >> 1) & 0x7F7F7F7Fu);
}

// out[x] gets the chosen one of a[x], b[x] and c[x].
inline __attribute__((always_inline)) void chooseDownBody(const uint32_t* a, const uint32_t* b, const uint32_t* c,
                                                           uint32_t* out, int n, uint32_t key, bool high)
{
    if (high)
        chooseDownRuns<true>(a, b, c, out, n, key);
    else
        chooseDownRuns<false>(a, b, c, out, n, key);
}

// The row kernels above, each built for AVX2 and for the baseline; a filter
// takes one set when it starts.
struct Kernels {
    void (*chooseAlong)(const uint32_t* p, uint32_t* out, int n, uint32_t key, bool high);
    void (*chooseFrom)(const uint32_t* a, const uint32_t* b, uint32_t* out, int n, uint32_t key, bool high);
    void (*meanInto)(uint32_t* a, const uint32_t* b, int n);
    void (*chooseDown)(const uint32_t* a, const uint32_t* b, const uint32_t* c, uint32_t* out, int n, uint32_t key,
                       bool high);
};

FX_TARGET_AVX2 void chooseAlongAvx2(const uint32_t* p, uint32_t* out, int n, uint32_t key, bool high)
{
    chooseAlongBody(p, out, n, key, high);
}
FX_TARGET_AVX2 void chooseFromAvx2(const uint32_t* a, const uint32_t* b, uint32_t* out, int n, uint32_t key, bool high)
{
    chooseFromBody(a, b, out, n, key, high);
}
FX_TARGET_AVX2 void meanIntoAvx2(uint32_t* a, const uint32_t* b, int n) { meanIntoBody(a, b, n); }
FX_TARGET_AVX2 void chooseDownAvx2(const uint32_t* a, const uint32_t* b, const uint32_t* c, uint32_t* out, int n,
                                   uint32_t key, bool high)
{
    chooseDownBody(a, b, c, out, n, key, high);
}

void chooseAlongBaseline(const uint32_t* p, uint32_t* out, int n, uint32_t key, bool high)
{
    chooseAlongBody(p, out, n, key, high);
}
void chooseFromBaseline(const uint32_t* a, const uint32_t* b, uint32_t* out, int n, uint32_t key, bool high)
{
    chooseFromBody(a, b, out, n, key, high);
}
void meanIntoBaseline(uint32_t* a, const uint32_t* b, int n) { meanIntoBody(a, b, n); }
void chooseDownBaseline(const uint32_t* a, const uint32_t* b, const uint32_t* c, uint32_t* out, int n, uint32_t key,
                        bool high)
{
    chooseDownBody(a, b, c, out, n, key, high);
}

const Kernels& kernels()
{
    static constexpr Kernels avx2{chooseAlongAvx2, chooseFromAvx2, meanIntoAvx2, chooseDownAvx2};
    static constexpr Kernels baseline{chooseAlongBaseline, chooseFromBaseline, meanIntoBaseline, chooseDownBaseline};
    return cpuHasAvx2() ? avx2 : baseline;
}

template <bool High>
class NearChooser {
public:
    static bool fits(const Frame& f) { return !f.deep && f.radius == 1; }

    NearChooser(const Frame& f, int channel)
        : f_(f), key_(0xFFu << (8 * keyIndex(channel))), W_(f.width)
    {
        for (int s = 0; s < 3; ++s)
            chosen_[s].assign(static_cast<size_t>(W_), 0);
        if (!f.src)
            scratch_.assign(static_cast<size_t>(W_), 0);
        enter(0);
        if (f.height > 1)
            enter(1);
    }

    // The chosen pixels of row y (rows asked for in order 0, 1, ...).
    void row(int y, unsigned char* out)
    {
        const int H = f_.height;
        if (y > 0 && y + 1 < H)
            enter(y + 1);
        const int above = y > 0 ? y - 1 : y, below = y + 1 < H ? y + 1 : y;
        k_.chooseDown(chosen_[above % 3].data(), chosen_[y % 3].data(), chosen_[below % 3].data(),
                      reinterpret_cast<uint32_t*>(out), W_, key_, High);
    }

private:
    void enter(int yy)
    {
        // A map's row is read in place, a host layer's converted first.
        const uint32_t* p = scratch_.data();
        if (f_.src)
            p = reinterpret_cast<const uint32_t*>(f_.src + pixelOffset(f_, yy, 0));
        else
            readRow(f_, yy, reinterpret_cast<unsigned char*>(scratch_.data()));
        k_.chooseAlong(p, chosen_[yy % 3].data(), W_, key_, High);
    }

    const Frame& f_;
    const Kernels& k_ = kernels();
    uint32_t key_;  // the mask of the key's byte in a pixel word
    int W_;
    std::vector<uint32_t> chosen_[3];  // per row modulo 3: the chosen pixel of each three-column window
    std::vector<uint32_t> scratch_;    // a row read from a host layer
};

// Radii above 1 on 8-bit keys. Along a row padded with r repeats of its
// ends, the first best of runs of 1, 2, 4 .. p columns, p the largest power
// of two in the window's width w, and then of the two runs of p that cover
// each window; the run on the left wins ties, since it holds the window's
// first columns. Down the rows the same with the upper run, over rows padded
// with r repeats of the first and last row. Each level of runs keeps in a
// ring only the rows the next level (or the output) still reads.
template <bool High>
class WideChooser {
public:
    static bool fits(const Frame& f) { return !f.deep; }

    WideChooser(const Frame& f, int channel)
        : f_(f), key_(0xFFu << (8 * keyIndex(channel))), W_(f.width), r_(f.radius)
    {
        const int w = 2 * r_ + 1;
        p_ = 1;
        levels_ = 1;
        while (2 * p_ <= w) {
            p_ <<= 1;
            ++levels_;
        }
        line_.assign(static_cast<size_t>(W_) + 2 * static_cast<size_t>(r_), 0);
        size_t at = 0;
        for (int l = 0; l < levels_; ++l) {
            // Level l is read 2^l rows back by the next, the top w - p rows back by the output.
            const int span = (l + 1 < levels_ ? (1 << l) : w - p_) + 1;
            int ring = 1;
            while (ring < span)
                ring <<= 1;
            ring_[l] = ring;
            base_[l] = at;
            at += static_cast<size_t>(ring) * static_cast<size_t>(W_);
        }
        // Every row is written before it is read.
        rows_.reset(new uint32_t[at]);
        // Padded rows 0 .. 2r - 1 (image rows -r .. r - 1) before row 0 is asked for.
        for (next_ = 0; next_ < 2 * r_; ++next_)
            enter(next_);
    }

    void row(int y, unsigned char* out)
    {
        enter(next_++);
        k_.chooseFrom(level(levels_ - 1, y), level(levels_ - 1, y + 2 * r_ + 1 - p_),
                      reinterpret_cast<uint32_t*>(out), W_, key_, High);
    }

private:
    // Level l (runs of 2^l rows) of padded row v.
    uint32_t* level(int l, int v)
    {
        return &rows_[base_[l] + static_cast<size_t>(v & (ring_[l] - 1)) * static_cast<size_t>(W_)];
    }

    // Padded row v (image row v - r, or the nearest image row for rows
    // outside it) enters: the first best of each of its windows, then the next level of
    // every run that ends with it.
    void enter(int v)
    {
        const int yy = std::min(std::max(v - r_, 0), f_.height - 1);
        uint32_t* a = line_.data();
        readRow(f_, yy, reinterpret_cast<unsigned char*>(a + r_));
        std::fill(a, a + r_, a[r_]);
        std::fill(a + r_ + W_, a + 2 * r_ + W_, a[r_ + W_ - 1]);
        // a[i] becomes the first best of padded columns i .. i + 2L - 1.
        const int n = W_ + 2 * r_;
        for (int L = 1; L < p_; L <<= 1)
            k_.chooseFrom(a, a + L, a, n - 2 * L + 1, key_, High);
        k_.chooseFrom(a, a + (2 * r_ + 1 - p_), level(0, v), W_, key_, High);
        for (int l = 1, L = 1; l < levels_; ++l, L <<= 1) {
            const int u = v - 2 * L + 1;
            if (u < 0)
                break;
            k_.chooseFrom(level(l - 1, u), level(l - 1, u + L), level(l, u), W_, key_, High);
        }
    }

    static constexpr int kMaxLevels = 32;

    const Frame& f_;
    const Kernels& k_ = kernels();
    uint32_t key_;
    int W_;
    int r_;
    int p_;       // the largest power of two not above 2r + 1
    int levels_;  // runs of 1, 2, .. p
    int next_;    // the next padded row to enter
    int ring_[kMaxLevels];     // rows held per level, a power of two
    size_t base_[kMaxLevels];  // where each level's rows start in rows_
    std::vector<uint32_t> line_;
    std::unique_ptr<uint32_t[]> rows_;
};

}  // namespace

// One way of making rows, with the frame its choosers refer to.
struct filters::SelectRows::Rows {
    explicit Rows(const Frame& f) : frame(f) {}
    virtual ~Rows() = default;
    virtual void row(int y, unsigned char* out) = 0;
    const Frame frame;
};

namespace {

using Rows = filters::SelectRows::Rows;


// Radius 0: the source row itself.
struct SourceRows final : Rows {
    explicit SourceRows(const Frame& f) : Rows(f) {}
    void row(int y, unsigned char* out) override
    {
        readRow(frame, y, out);
    }
};

// The chosen pixels written as they are.
template <class Chooser>
struct PickedRows final : Rows {
    PickedRows(const Frame& f, int channel) : Rows(f), chooser(frame, channel) {}
    void row(int y, unsigned char* out) override { chooser.row(y, out); }
    Chooser chooser;
};

// Per channel, the mean of the two chosen pixels.
template <class High, class Low>
struct AverageRows final : Rows {
    AverageRows(const Frame& f, int channel)
        : Rows(f), high(frame, channel), low(frame, channel), lows(pixelOffset(f, 1, 0))
    {
    }
    void row(int y, unsigned char* out) override
    {
        high.row(y, out);
        low.row(y, lows.data());
        if (!frame.deep) {
            kernels().meanInto(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(lows.data()), frame.width);
            return;
        }
        for (int x = 0; x < frame.width; ++x)
            for (int c = 0; c < 4; ++c)
                putChannel(out + 8 * x, c, true,
                           (channelAt(out + 8 * x, c, true) + channelAt(&lows[8 * x], c, true)) >> 1);
    }
    High high;
    Low low;
    std::vector<unsigned char> lows;  // a row of the low filter
};

template <bool High>
std::unique_ptr<Rows> copyRows(const Frame& f, int channel)
{
    if (NearChooser<High>::fits(f))
        return std::make_unique<PickedRows<NearChooser<High>>>(f, channel);
    if (WideChooser<High>::fits(f))
        return std::make_unique<PickedRows<WideChooser<High>>>(f, channel);
    return std::make_unique<PickedRows<Chooser<High>>>(f, channel);
}

std::unique_ptr<Rows> makeRows(const Frame& f, int channel, filters::Pick pick)
{
    if (f.radius <= 0)
        return std::make_unique<SourceRows>(f);
    if (pick == filters::Pick::High)
        return copyRows<true>(f, channel);
    if (pick == filters::Pick::Low)
        return copyRows<false>(f, channel);
    if (NearChooser<true>::fits(f))
        return std::make_unique<AverageRows<NearChooser<true>, NearChooser<false>>>(f, channel);
    if (WideChooser<true>::fits(f))
        return std::make_unique<AverageRows<WideChooser<true>, WideChooser<false>>>(f, channel);
    return std::make_unique<AverageRows<Chooser<true>, Chooser<false>>>(f, channel);
}

// The whole destination, row by row.
void filterAll(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep, filters::Pick pick)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    const std::unique_ptr<Rows> rows = makeRows(f, channel, pick);
    for (int y = 0; y < f.height; ++y)
        rows->row(y, f.dst + pixelOffset(f, y, 0));
}

}  // namespace

filters::SelectRows::~SelectRows() = default;

filters::SelectRows::SelectRows(const PF_LayerDef& layer, int width, int height, int radius, int channel, Pick pick)
{
    Frame f;
    if (openLayer(layer, width, height, radius, f))
        rows_ = makeRows(f, channel, pick);
}

void filters::SelectRows::row(int y, unsigned char* out)
{
    if (rows_)
        rows_->row(y, out);
}

void HighPassFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    filterAll(src, dst, radius, channel, deep, filters::Pick::High);
}

void LowPassFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    filterAll(src, dst, radius, channel, deep, filters::Pick::Low);
}

void HiLoAvgFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    filterAll(src, dst, radius, channel, deep, filters::Pick::HiLoAvg);
}
