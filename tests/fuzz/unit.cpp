/*
 * Decodes one fuzz input into a full run of a module through the test host and reports the first
 * contract breach as text. runUnit reads bytes through Bytes in a fixed order: a flags byte, then
 * optional fault and command choices, output and input geometry, quality and scales, and finally
 * each parameter row. Each byte's meaning therefore depends on the bytes read before it. Depending
 * on the flags, a unit either checks a registration that fails at a chosen row, or renders once
 * with injected faults and checks the host's guards and check-out counts. A clean render that
 * leaves a pixel at the first fill is rendered again over a second fill, to find pixels the module
 * never writes.
 */
#include "tests/fuzz/unit.h"

#include "tools/fxhost/fxhost.h"
#include "tools/fxhost/suite.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace fxfuzz {

namespace {

// Largest output side: 3D renders cost far more a pixel than 2D ones.
const int kMaxSide3D = 64, kMaxSide2D = 256;
// 2D outputs beyond this many pixels get fewer rows, so that the widest
// filters stay a few milliseconds a unit.
const int kMaxArea2D = 4096;
// Extra layers are at most this wide and high.
const int kMaxLayerSide = 32;
// Rows whose upper range only multiplies the cost of a 3D unit: values above
// these caps are lowered to them (values below the range are kept).
struct CostCap { const char* name; int32_t max; };
// Rows are matched by exact name in capCost, and only slider and popup rows are lowered.
const CostCap kCostCaps[] = {
    {"Light Supersampling Factor", 3},
    {"Anti-aliasing quality", 2},
    {"Width Resolution", 20},
    {"Height Resolution", 20},
};

// Reads the unit's bytes; past the end every read is 0.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    uint8_t u8()
    {
        if (!n_)
            return 0;
        --n_;
        return *p_++;
    }
    // Reads big-endian, so bytes 01 02 03 04 give 0x01020304. Past the end the missing low bytes
    // are 0, so a lone 0x01 gives 0x01000000.
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | u8();
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // lo..hi inclusive.
    int64_t range(int64_t lo, int64_t hi)
    {
        // Only as many bytes are read as the span needs. For example, range(0, 3) has span 4 and
        // reads one byte, so byte 9 gives 0 + 9 % 4 = 1.
        const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
        const uint64_t v = span <= 256 ? u8() : span <= 65536 ? (u8() << 8 | u8()) : u32();
        return lo + static_cast<int64_t>(v % span);
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// Clamps to int32, so an end of INT32_MAX + 1 from pick becomes INT32_MAX.
int32_t narrow(int64_t v)
{
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// A value for a row with range lo..hi: the default, in range, anywhere in
// int32, or at and just past the ends.
bool pick(Bytes& b, int64_t lo, int64_t hi, int32_t* value)
{
    // Case 0, which is also what every byte past the end gives, keeps the row's default: value is
    // untouched and false is returned.
    switch (b.u8() % 4) {
    case 1:
        *value = narrow(b.range(lo, hi));
        return true;
    case 2:
        *value = b.i32();
        return true;
    case 3: {
        // Values at and just past the ends: for a checkbox (0..1), lo - 1 is -1 and hi + 1 is 2.
        const int64_t ends[] = {INT32_MIN, INT32_MAX, lo - 1, hi + 1, lo, hi, 0, -1};
        *value = narrow(ends[b.u8() % 8]);
        return true;
    }
    default:
        return false;
    }
}

// Width and height may be 0, and one byte value in eight sets nullData.
fxhost::Image layerImage(Bytes& b, int maxSide)
{
    const int w = static_cast<int>(b.range(0, maxSide));
    const int h = static_cast<int>(b.range(0, maxSide));
    fxhost::Image img = fxhost::testcard(w, h, static_cast<int>(b.range(0, 3)));
    img.nullData = b.u8() % 8 == 0;
    return img;
}

// Bytes below 128 keep 1/1. Otherwise numerator and denominator each take 1..64, so the
// denominator is never 0.
PF_RationalScale scale(Bytes& b)
{
    if (b.u8() < 128)
        return PF_RationalScale{1, 1};
    const int32_t num = static_cast<int32_t>(b.range(1, 64));
    return PF_RationalScale{num, static_cast<uint32_t>(b.range(1, 64))};
}

// Reads as many bytes as the row's type needs, so the byte layout follows the registered table;
// unhandled types read none.
void setParam(fxhost::Host& host, int i, Bytes& b, int W, int H)
{
    PF_ParamDef& p = host.param(i);
    int32_t v = 0;
    switch (p.param_type) {
    case PF_Param_SLIDER:
        if (pick(b, p.u.sd.valid_min, p.u.sd.valid_max, &v))
            p.u.sd.value = v;
        break;
    case PF_Param_FIX_SLIDER:
        if (pick(b, p.u.fd.valid_min, p.u.fd.valid_max, &v))
            p.u.fd.value = v;
        break;
    case PF_Param_POPUP:
        // Popup choices count from 1 to num_choices.
        if (pick(b, 1, p.u.pd.num_choices, &v))
            p.u.pd.value = v;
        break;
    case PF_Param_ANGLE:
        // Angles are 16.16 fixed point, two full turns either way.
        if (pick(b, -720 * 65536, 720 * 65536, &v))
            p.u.ad.value = v;
        break;
    case PF_Param_CHECKBOX:
        if (pick(b, 0, 1, &v))
            p.u.bd.value = v;
        break;
    case PF_Param_COLOR:
        // An odd byte sets all four channels from the next four bytes.
        if (b.u8() % 2)
            p.u.cd.value = PF_Pixel{b.u8(), b.u8(), b.u8(), b.u8()};
        break;
    // Each coordinate ranges from one frame before to one frame past the W x H frame, in 16.16. If
    // only one coordinate is picked, the other is written as 0.
    case PF_Param_POINT: {
        int32_t x = 0, y = 0;
        const bool sx = pick(b, -W * 65536LL, 2 * W * 65536LL, &x);
        const bool sy = pick(b, -H * 65536LL, 2 * H * 65536LL, &y);
        if (sx || sy) {
            // Exact: a 16.16 value is a double with 16 fraction bits.
            char text[64];
            std::snprintf(text, sizeof text, "%.17g,%.17g", x / 65536.0, y / 65536.0);
            // A point text the host refuses aborts the process instead of being reported as a
            // broken contract.
            if (!host.set(i, text))
                std::abort();
        }
        break;
    }
    case PF_Param_LAYER:
        if (b.u8() % 2)
            host.setLayer(i, layerImage(b, kMaxLayerSide));
        break;
    default:
        break;
    }
}

// Runs after setParam, so it lowers the fuzzed values. Every row is checked against each cap, so
// duplicate names are all lowered.
void capCost(fxhost::Host& host)
{
    for (const CostCap& c : kCostCaps) {
        for (int i = 1; i < host.paramCount(); ++i) {
            PF_ParamDef& p = host.param(i);
            if (std::string(p.name) != c.name)
                continue;
            if (p.param_type == PF_Param_SLIDER && p.u.sd.value > c.max)
                p.u.sd.value = c.max;
            if (p.param_type == PF_Param_POPUP && p.u.pd.value > c.max)
                p.u.pd.value = c.max;
        }
    }
}

// A pixel that equals the first fill after one render and the second fill after the other was
// never written.
const PF_Pixel kFill[2] = {{0x13, 0x57, 0x9B, 0xDF}, {0xEC, 0xA8, 0x64, 0x20}};

// The checks run in order and only the first failure is returned. Any error code the host defines
// is accepted.
std::string checkRender(fxhost::Host& host, fxhost::Image& out, PF_Err e)
{
    if (!fxhost::isHostResult(e))
        return "result " + std::to_string(e) + " is no host error code";
    if (!out.guardIntact())
        return "wrote outside the output";
    if (!host.input.guardIntact())
        return "wrote into the input layer";
    if (host.checkedOut())
        return std::to_string(host.checkedOut()) + " layers left checked out";
    if (host.badCheckins())
        return "checked in a record it never had";
    return "";
}

}  // namespace

// Failed loads are remembered as null, so a module that failed to load is not tried again.
bool prepare(const std::string& plugin)
{
    static std::map<std::string, void*> pinned;
    if (pinned.count(plugin))
        return pinned[plugin] != nullptr;
    // Kept open: every unit's host then finds it loaded, and a fuzzer's
    // coverage counters stay valid.
    void* m = dlopen(fxhost::Host::pluginPath(plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
    pinned[plugin] = m;
    return m != nullptr;
}

std::string runUnit(const std::string& plugin, const uint8_t* data, size_t size)
{
    const fxhost::PluginInfo* info = fxhost::findPlugin(plugin);
    if (!info || !prepare(plugin))
        return "cannot load " + plugin;
    Bytes b(data, size);
    fxhost::Host host;
    if (!host.loadPlugin(plugin))
        return "cannot load " + plugin;

    // Flag bits: 0x80 tests failing registration only, and 0x40 adds about, global set-up and a
    // stray command. 0x01, 0x02 and 0x04 inject check-out, check-in and poll aborts, and 0x08
    // picks the injected error code.
    const uint8_t flags = b.u8();
    if (flags & 0x80) {
        // Registration that fails at some row.
        host.faults.failAddParamAtRow = static_cast<int>(b.range(1, info->rows));
        host.faults.error = b.u8() % 2 ? PF_Err_OUT_OF_MEMORY : PF_Err_INTERNAL_STRUCT_DAMAGED;
        const PF_Err e = host.paramsSetup();
        if (e != host.faults.error || host.addParamCalls() != host.faults.failAddParamAtRow)
            return "failed add_param not returned at once";
        return "";
    }
    if (flags & 0x40) {
        std::string text;
        uint32_t version = 0;
        int32_t other = b.i32();
        // A known command c becomes -c - 1, which never equals c, so the call stays an unknown
        // command.
        if (other == PF_Cmd_ABOUT || other == PF_Cmd_GLOBAL_SETUP || other == PF_Cmd_PARAMS_SETUP ||
            other == PF_Cmd_RENDER)
            other = -other - 1;
        if (host.about(&text) || host.globalSetup(&version) || host.call(other))
            return "about, global set-up or an unknown command failed";
    }
    if (host.paramsSetup() != PF_Err_NONE)
        return "parameter set-up failed";

    const int maxSide = info->is3d ? kMaxSide3D : kMaxSide2D;
    const int W = static_cast<int>(b.range(0, maxSide));
    int H = static_cast<int>(b.range(0, maxSide));
    // For 2D only: W = 200, H = 256 exceeds 4096 pixels, so H becomes 4096 / 200 = 20. A W of 0
    // skips the division.
    if (!info->is3d && W > 0 && W * H > kMaxArea2D)
        H = kMaxArea2D / W;
    const int outPad = static_cast<int>(b.range(0, 3));
    const bool outNull = b.u8() % 16 == 0;
    const int inPad = static_cast<int>(b.range(0, 3));
    // Shape 5 is a card no larger than W x H, 6 is an unrelated layer up to maxSide, 7 is a W x H
    // card without pixel data, and 0 to 4 are a plain W x H card.
    const uint8_t inputShape = b.u8() % 8;
    if (inputShape == 5)
        host.input = fxhost::testcard(static_cast<int>(b.range(0, W)), static_cast<int>(b.range(0, H)), inPad);
    else if (inputShape == 6)
        host.input = layerImage(b, maxSide);
    else
        host.input = fxhost::testcard(W, H, inPad);
    host.input.nullData = inputShape == 7;
    // Three of four byte values give high quality.
    host.quality = b.u8() % 4 ? PF_Quality_HI : PF_Quality_LO;
    host.downsampleX = scale(b);
    host.downsampleY = scale(b);
    host.pixelAspect = scale(b);

    // Index 0 is skipped, and rows are filled in index order.
    for (int i = 1; i < host.paramCount(); ++i)
        setParam(host, i, b, W, H);
    if (info->is3d)
        capCost(host);

    std::vector<int> layers;
    for (int i = 1; i < host.paramCount(); ++i)
        if (host.param(i).param_type == PF_Param_LAYER)
            layers.push_back(i);
    // Any of the three fault bits makes an error likely, so the unit ends after the first render's
    // checks.
    const bool faulty = flags & 0x07;
    if (!layers.empty() && (flags & 0x01))
        host.faults.failCheckoutIndex = layers[b.u8() % layers.size()];
    if (!layers.empty() && (flags & 0x02))
        host.faults.failCheckinIndex = layers[b.u8() % layers.size()];
    if (flags & 0x04)
        host.faults.abortAfterPolls = static_cast<int>(b.range(0, 7));
    host.faults.error = flags & 0x08 ? PF_Err_OUT_OF_MEMORY : PF_Err_INTERNAL_STRUCT_DAMAGED;

    // Area lights jitter with rand: the same seed for both renders below.
    fxhost::Image out(W, H, outPad);
    out.fill(kFill[0]);
    out.nullData = outNull;
    // Reseeding with the same value before each render makes the two renders alike.
    std::srand(1);
    const PF_Err e = host.render(out);
    std::string broken = checkRender(host, out, e);
    // Error results, faults and null outputs stop here; only clean renders get the unwritten-pixel
    // test.
    if (!broken.empty() || e != PF_Err_NONE || faulty || outNull)
        return broken;

    // Every output pixel written: a pixel that kept the fill is rendered
    // again over another fill, and must not keep that one too.
    bool kept = false;
    // Stops at the first pixel still equal to the first fill. If there is none, every pixel was
    // written and no second render is needed.
    for (int y = 0; y < H && !kept; ++y)
        for (int x = 0; x < W && !kept; ++x)
            kept = out.at(y, x) == kFill[0];
    if (!kept)
        return "";
    fxhost::Image again(W, H, outPad);
    again.fill(kFill[1]);
    std::srand(1);
    broken = checkRender(host, again, host.render(again));
    if (!broken.empty())
        return broken;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (out.at(y, x) == kFill[0] && again.at(y, x) == kFill[1])
                return "output pixel (" + std::to_string(y) + ", " + std::to_string(x) + ") left unwritten";
    return "";
}

}  // namespace fxfuzz
