// The frame loop: primary rays through the screen window, one a pixel, or the
// corners of the pixel grid with adaptive subdivision when anti-aliasing.
#include "engine/tracer.h"

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Read once at the start of each rayTrace frame and set by useWalkIndex; relaxed ordering is
// enough because the flag is not changed while renders are in flight.
std::atomic<bool> walkIndexOn{true};

// Colour and alpha weights of a leaf square at each subdivision level.
constexpr float kLeafWeight[5] = {256.0f, 64.0f, 16.0f, 4.0f, 1.0f};
// Each entry is kLeafWeight divided by 256, the leaf's share of the pixel area: four level-1
// leaves give 4 × 0.25 = 1. Colour is divided by the summed kLeafWeight in determineColor, but
// alpha is not divided, so it ends up as area-weighted coverage.
constexpr float kLeafAlphaWeight[5] = {1.0f, 0.25f, 0.0625f, 0.015625f, 0.00390625f};
// Caps recursion so that kLeafWeight[level] stays within its five entries whatever
// options.aaLevels holds.
constexpr int kMaxLevels = 4;

// First index of a region bound: trunc(v), at least 0 and at most limit.
// Clamped as a float so that no out-of-range value or NaN is converted.
int regionStart(float v, int limit)
{
    // Catches both negative values and NaN. For example, v = -3 gives 0, and v = 12.7 with limit
    // 480 gives 12.
    if (!(v > 0.0f))
        return 0;
    if (v >= static_cast<float>(limit))
        return limit;
    return static_cast<int>(v);
}

// End (exclusive) of a region bound: trunc(v + 1), at most limit; an empty
// range when v is NaN.
int regionEnd(float v, int limit)
{
    // The + 1 makes the maximum inclusive. For example, regionRowMax 99 gives e = 100, so rows up
    // to 99 are drawn; 600 with limit 480 clamps to 480.
    const float e = v + 1.0f;
    if (!(e > 0.0f))
        return 0;
    if (e >= static_cast<float>(limit))
        return limit;
    return static_cast<int>(e);
}

// Calls the callback only on rows divisible by interval, and only when a callback is set.
bool pollAbort(const Options_info& options, int row, int interval)
{
    return row % interval == 0 && options.abortCallback && options.abortCallback() != 0;
}

// Premultiplied colour channel of a corner.
float premultiplied(const Trace_info& corner, int channel)
{
    const vornColor& c = corner.finalColor;
    const float v = channel == 0 ? c.r : (channel == 1 ? c.g : c.b);
    return v * c.a;
}

float absf(float v) { return v < 0.0f ? -v : v; }

// Traces one sub-corner at depth 0; the record keeps what trace wrote.
void traceSubCorner(float rowValue, float colValue, Trace_info& corner, vornLight* lights,
                    int lightCount, int lightSamples, CObjectList& list, int row, int col,
                    const Options_info& options, Camera_info* camera, float dx, float dy,
                    vornPoint& rightVector)
{
    // Sub-corners never use the minified lookup: the other corners are blank.
    Trace_info blank;
    blank.objectId = -1;
    blank.minifiable = 0;
    vornRay ray;
    // rowValue and colValue may be fractional, such as 4.5, which places the ray between grid
    // corners.
    createInitialRay(camera, dx, dy, rowValue, colValue, rightVector, ray);
    vornColor color;
    trace(&ray, &color, 0, lights, lightCount, lightSamples, list, row, rowValue, col, colValue,
          options, blank, blank, blank, corner);
    // trace fills the record but not finalColor, which needToRecurse and the leaf sum read, so it
    // is stored here.
    corner.finalColor = color;
}

}  // namespace

void createInitialRay(Camera_info* camera, float dx, float dy, float row, float col,
                      vornPoint& right, vornRay& ray)
{
    // Offsets on the window plane. For example, windowLeft -1, dx 0.01 and col 50 give a = -0.5.
    // Rows grow downwards from windowTop.
    const float a = camera->windowLeft + dx * col;
    const float b = camera->windowTop - dy * row;
    // Orthographic rays start at the window point and all share viewVector; perspective rays start
    // at the eye and pass through that point.
    if (camera->orthographic) {
        ray.origin = camera->eye;
        vecScaleAdd(&ray.origin, &right, a);
        vecScaleAdd(&ray.origin, &camera->up, b);
        ray.dir = camera->viewVector;
    } else {
        ray.origin = camera->eye;
        ray.dir = camera->viewVector;
        vecScaleAdd(&ray.dir, &right, a);
        vecScaleAdd(&ray.dir, &camera->up, b);
        vecNormalize(&ray.dir);
    }
}

bool needToRecurse(const Trace_info& topLeft, const Trace_info& topRight,
                   const Trace_info& bottomLeft, const Trace_info& bottomRight,
                   const Options_info& options)
{
    const int id = topLeft.objectId;
    const bool sameObject =
        topRight.objectId == id && bottomLeft.objectId == id && bottomRight.objectId == id;
    // The tests run in this order: object edges (only when the option is set), a partial
    // background mix, differing lit counts, a minified corner, and then the colour spread.
    if (options.splitOnObjectEdges && !sameObject)
        return true;

    // Counts the corners that hit nothing. A count of 1 to 3 means the square straddles a
    // silhouette.
    const int background = (id == -1) + (topRight.objectId == -1) + (bottomLeft.objectId == -1)
                           + (bottomRight.objectId == -1);
    if (background != 0 && background != 4)
        return true;

    const int lit = topLeft.litCount;
    if (topRight.litCount != lit || bottomLeft.litCount != lit || bottomRight.litCount != lit)
        return true;

    // When the bottom-right corner used the minified lookup, the colour test is skipped, so
    // texture variation alone does not split the square.
    if (bottomRight.minified)
        return false;

    // Each channel is compared against the top-left corner only. For example, with threshold 0.1,
    // a top-left r of 0.5 and a bottom-right r of 0.65 (both alpha 1) differ by 0.15, which splits
    // the square.
    for (int channel = 0; channel < 3; ++channel) {
        const float p = premultiplied(topLeft, channel);
        float largest = absf(premultiplied(topRight, channel) - p);
        const float bl = absf(premultiplied(bottomLeft, channel) - p);
        const float br = absf(premultiplied(bottomRight, channel) - p);
        if (bl > largest)
            largest = bl;
        if (br > largest)
            largest = br;
        if (largest > options.colorThreshold)
            return true;
    }
    return false;
}

void sumUpArea(int level, float left, float right, float top, float bottom,
               const Trace_info& topLeft, const Trace_info& topRight,
               const Trace_info& bottomLeft, const Trace_info& bottomRight, vornColor* sum,
               vornLight* lights, int lightCount, int lightSamples, CObjectList& list,
               int row, int col, const Options_info& options, Camera_info* camera,
               float dx, float dy, vornPoint& rightVector, float* weight)
{
    if (level < options.aaLevels && level < kMaxLevels
        && needToRecurse(topLeft, topRight, bottomLeft, bottomRight, options)) {
        // Midpoints in grid units. For example, left 9, right 10, top 4 and bottom 5 give mc 9.5
        // and mr 4.5.
        const float mr = (top + bottom) * 0.5f;
        const float mc = 0.5f * (left + right);
        // The four parent corners are reused, so each split traces five new rays rather than nine.
        Trace_info topMiddle, middleLeft, centre, middleRight, bottomMiddle;
        traceSubCorner(top, mc, topMiddle, lights, lightCount, lightSamples, list, row, col,
                       options, camera, dx, dy, rightVector);
        traceSubCorner(mr, left, middleLeft, lights, lightCount, lightSamples, list, row, col,
                       options, camera, dx, dy, rightVector);
        traceSubCorner(mr, mc, centre, lights, lightCount, lightSamples, list, row, col,
                       options, camera, dx, dy, rightVector);
        traceSubCorner(mr, right, middleRight, lights, lightCount, lightSamples, list, row, col,
                       options, camera, dx, dy, rightVector);
        traceSubCorner(bottom, mc, bottomMiddle, lights, lightCount, lightSamples, list, row, col,
                       options, camera, dx, dy, rightVector);
        const int next = level + 1;
        // Quadrants are passed their corners in top-left, top-right, bottom-left, bottom-right
        // order. These midpoint corners are locals, so they are not shared with neighbouring
        // pixels.
        sumUpArea(next, left, mc, top, mr, topLeft, topMiddle, middleLeft, centre, sum, lights,
                  lightCount, lightSamples, list, row, col, options, camera, dx, dy,
                  rightVector, weight);
        sumUpArea(next, mc, right, top, mr, topMiddle, topRight, centre, middleRight, sum,
                  lights, lightCount, lightSamples, list, row, col, options, camera, dx, dy,
                  rightVector, weight);
        sumUpArea(next, left, mc, mr, bottom, middleLeft, centre, bottomLeft, bottomMiddle, sum,
                  lights, lightCount, lightSamples, list, row, col, options, camera, dx, dy,
                  rightVector, weight);
        sumUpArea(next, mc, right, mr, bottom, centre, middleRight, bottomMiddle, bottomRight,
                  sum, lights, lightCount, lightSamples, list, row, col, options, camera, dx,
                  dy, rightVector, weight);
        return;
    }

    // A leaf: only its bottom-right corner counts.
    const vornColor& c = bottomRight.finalColor;
    const float a = c.a;
    // A fully transparent leaf adds neither colour nor weight, so the colour is averaged over the
    // visible leaves only.
    if (a == 0.0f)
        return;
    // An unsplit pixel contributes weight 256; a level-4 leaf contributes 1.
    const float w = kLeafWeight[level];
    sum->r += a * w * c.r;
    sum->g += a * w * c.g;
    sum->b += a * w * c.b;
    sum->a += kLeafAlphaWeight[level] * a;
    *weight += w;
}

void determineColor(int row, int col, float left, float right, float top, float bottom,
                    vornRay* ray, vornColor* color, vornLight* lights, int lightCount,
                    int lightSamples, CObjectList& list, const Options_info& options,
                    Trace_info* currentRow, Trace_info* previousRow, Camera_info* camera,
                    float dx, float dy, vornPoint& rightVector)
{
    // At column 0 there is no left neighbour; the blank record stands in.
    Trace_info blank;
    // The top corners come from the previous row. bottomLeft was written by this row's previous
    // column, so the columns must be traced left to right.
    Trace_info& topLeft = col > 0 ? previousRow[col - 1] : blank;
    Trace_info& bottomLeft = col > 0 ? currentRow[col - 1] : blank;
    Trace_info& topRight = previousRow[col];

    Trace_info scratch;
    vornColor traced;
    const int id = trace(ray, &traced, 0, lights, lightCount, lightSamples, list, row,
                         static_cast<float>(row - 1), col, static_cast<float>(col - 1), options,
                         topLeft, topRight, bottomLeft, scratch);
    scratch.objectId = id;
    scratch.finalColor = traced;
    // Stored so that the next column reads it as bottomLeft and the next row reads it as topLeft
    // or topRight.
    currentRow[col] = scratch;

    // Corners on the top or left edge only seed records, because no pixel lies above or to the
    // left of them.
    if (row == 0 || col == 0)
        return;

    vornColor sum = {0.0f, 0.0f, 0.0f, 0.0f};
    float weight = 0.0f;
    sumUpArea(0, left, right, top, bottom, topLeft, topRight, bottomLeft, currentRow[col], &sum,
              lights, lightCount, lightSamples, list, row, col, options, camera, dx, dy,
              rightVector, &weight);
    // The weight is zero only when every leaf had alpha 0.
    if (weight == 0.0f) {
        *color = vornColor{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const float inv = 1.0f / weight;
    color->r = sum.r * inv;
    color->g = sum.g * inv;
    color->b = sum.b * inv;
    // Alpha is already area-weighted. For example, four level-1 leaves with alphas 1, 1, 0 and 0
    // give 0.5.
    color->a = sum.a;
}

void useWalkIndex(bool on) { walkIndexOn.store(on, std::memory_order_relaxed); }

int rayTrace(Camera_info* camera, vornLight* lights, int lightCount, int lightSamples,
             CImageMap& map, CObjectList& list, const Options_info& options)
{
    vecNormalize(&camera->up);
    vornPoint right;
    // Swapping the cross-product operands would negate right and mirror the image horizontally.
    vecCross(&right, &camera->up, &camera->forward);
    vecNormalize(&right);
    const float windowWidth = camera->windowRight - camera->windowLeft;
    const float windowHeight = camera->windowTop - camera->windowBottom;

    const int width = camera->width;
    const int height = camera->height;

    int firstRow = 0, rowEnd = height, firstCol = 0, colEnd = width;
    if (camera->regionValid) {
        // The map is cleared before drawing, so pixels outside the region come out zeroed.
        map.fZeroOutMap();
        firstRow = regionStart(camera->regionRowMin, height);
        rowEnd = regionEnd(camera->regionRowMax, height);
        firstCol = regionStart(camera->regionColMin, width);
        colEnd = regionEnd(camera->regionColMax, width);
    }
    if (width <= 0 || height <= 0)
        return 0;
    // A region wholly outside the image (or NaN) holds no pixel: the
    // anti-aliased loops, inclusive at the end, would still trace a corner
    // row or column at the clamped start.
    if (rowEnd <= firstRow || colEnd <= firstCol)
        return 0;

    // index is declared before scope, so it is destroyed after it and outlives it for the whole
    // frame.
    std::unique_ptr<const CWalkIndex> index;
    if (walkIndexOn.load(std::memory_order_relaxed))
        index.reset(new CWalkIndex(list));
    const CWalkIndexScope scope(list, index.get());

    // For example, 480 rows give an interval of 160, so abort is polled on rows 0, 160 and 320;
    // short ranges poll every 5 rows.
    int interval = (rowEnd - firstRow) / 3;
    if (interval < 5)
        interval = 5;

    if (options.aaLevels == 0) {
        // Pixel centres on the window's edges; a single pixel looks through
        // the window's middle.
        const float dx = width > 1 ? windowWidth / static_cast<float>(width - 1) : windowWidth;
        const float dy = height > 1 ? windowHeight / static_cast<float>(height - 1) : windowHeight;
        const float colBase = width > 1 ? 0.0f : 0.5f;
        const float rowBase = height > 1 ? 0.0f : 0.5f;
        // One record serves all four slots, because with aaLevels 0 trace never calls
        // needToMinify.
        Trace_info scratch;
        for (int r = firstRow; r < rowEnd; ++r) {
            if (pollAbort(options, r, interval))
                return 1;
            for (int c = firstCol; c < colEnd; ++c) {
                vornRay ray;
                createInitialRay(camera, dx, dy, static_cast<float>(r) + rowBase,
                                 static_cast<float>(c) + colBase, right, ray);
                vornColor color;
                trace(&ray, &color, 0, lights, lightCount, lightSamples, list, r,
                      static_cast<float>(r), c, static_cast<float>(c), options, scratch, scratch,
                      scratch, scratch);
                map.fSetPixelFromFloats(r, c, color.r, color.g, color.b, color.a);
            }
        }
        return 0;
    }

    // The anti-aliased grid has corners 0..width, so corner width lies on windowRight and each
    // pixel spans dx.
    const float dx = windowWidth / static_cast<float>(width);
    const float dy = windowHeight / static_cast<float>(height);
    // Two rows of corner records, one per grid column; a record that no
    // corner of this frame wrote reads as background.
    std::vector<Trace_info> rowA(static_cast<size_t>(width) + 1);
    std::vector<Trace_info> rowB(static_cast<size_t>(width) + 1);
    Trace_info* currentRow = rowA.data();
    Trace_info* previousRow = rowB.data();
    // The end is inclusive because row rowEnd supplies the bottom corners of pixel row rowEnd - 1.
    for (int r = firstRow; r <= rowEnd; ++r) {
        if (pollAbort(options, r, interval))
            return 1;
        for (int c = firstCol; c <= colEnd; ++c) {
            vornRay ray;
            createInitialRay(camera, dx, dy, static_cast<float>(r), static_cast<float>(c), right,
                             ray);
            vornColor color;
            determineColor(r, c, static_cast<float>(c - 1), static_cast<float>(c),
                           static_cast<float>(r - 1), static_cast<float>(r), &ray, &color, lights,
                           lightCount, lightSamples, list, options, currentRow, previousRow,
                           camera, dx, dy, right);
            // Pixel (r - 1, c - 1) is the square whose bottom-right corner is (r, c).
            if (r != 0 && c != 0)
                map.fSetPixelFromFloats(r - 1, c - 1, color.r, color.g, color.b, color.a);
        }
        // The row just traced becomes previousRow, and the older buffer is overwritten by the next
        // row.
        Trace_info* swap = currentRow;
        currentRow = previousRow;
        previousRow = swap;
    }
    return 0;
}
