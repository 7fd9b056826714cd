// The intersection walk: every object one ray meets in the scene tree.
#pragma once

#include "engine/math.h"
#include "engine/records.h"
#include "engine/scene.h"

#include <vector>

#include <emmintrin.h>

// Room of a hit list. A ray that meets more objects keeps the nearest ones,
// in the order the walk found them.
constexpr int kMaxIntersections = 100;

// Appends the hits of ray to hits (room for kMaxIntersections) and returns
// their number. depth: 0 primary, 1 and 2 secondary, -1 shadow; deeper rays
// meet nothing. Primary rays with row != -1 skip bounding boxes whose screen
// rectangle (2 pixels of slack) misses (rowF, colF); col is not used.
// Leaves in every tested object the node matrices it was tested with.
int findAllIntersections(vornRay* ray, vornIntersection* hits, int depth, CObjectList& list,
                         int row, float rowF, int col, float colF);

// A ray made ready for many slab tests: meets() answers exactly as
// rayMeetsBox on the ray given to set(), NaN and infinities included, with
// the six divisions of a box done side by side.
class SlabRay {
public:
    void set(const vornRay& ray);
    // box: x, y, z minimum, then x, y, z maximum.
    bool meets(const float* box) const;

private:
    alignas(16) float origin[4] = {};
    alignas(16) float divisor[4] = {};  // direction, 1 on a parallel axis and the spare lane
    alignas(16) float taking[4] = {};   // all bits set on the axes that bound t
    alignas(16) float nearFill[4] = {}; // -inf, farFill +inf, on the others
    alignas(16) float farFill[4] = {};
    alignas(16) float parallel[4] = {}; // all bits set on parallel axes
    bool anyParallel = false;
};


inline void SlabRay::set(const vornRay& ray) {
    const __m128 o = _mm_set_ps(0.0f, ray.origin.z, ray.origin.y, ray.origin.x);
    const __m128 d = _mm_set_ps(0.0f, ray.dir.z, ray.dir.y, ray.dir.x);
    const __m128 axes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // Parallel axes and the spare lane (its direction is 0) bound nothing.
    const __m128 loose = _mm_cmpeq_ps(d, _mm_setzero_ps());
    const __m128 flat = _mm_and_ps(loose, axes);
    _mm_store_ps(origin, o);
    _mm_store_ps(divisor, _mm_or_ps(_mm_andnot_ps(loose, d), _mm_and_ps(loose, _mm_set1_ps(1.0f))));
    _mm_store_ps(taking, _mm_andnot_ps(loose, axes));
    _mm_store_ps(nearFill, _mm_and_ps(loose, _mm_set1_ps(-INFINITY)));
    _mm_store_ps(farFill, _mm_and_ps(loose, _mm_set1_ps(INFINITY)));
    _mm_store_ps(parallel, flat);
    anyParallel = _mm_movemask_ps(flat) != 0;
}

// The lanes hold x, y, z and a spare. An axis's entry and exit are
// min(t2, t1) and max(t1, t2), which is how the scalar test orders them when
// one is NaN. The scalar test's limits only ever tighten, so its early exits
// give the answer its final limits give: a miss when some entry lies beyond
// some exit, or some exit lies behind the origin. Compared pairwise, a NaN
// entry or exit sets no limit, as there, and neither do the parallel axes
// and the spare lane.
inline bool SlabRay::meets(const float* box) const {
    const __m128 o = _mm_load_ps(origin);
    const __m128 lo = _mm_loadu_ps(box);
    const __m128 upper = _mm_loadu_ps(box + 2);  // z minimum, then the maxima
    const __m128 hi = _mm_shuffle_ps(upper, upper, _MM_SHUFFLE(0, 3, 2, 1));
    if (anyParallel) {
        const __m128 inside = _mm_and_ps(_mm_cmple_ps(lo, o), _mm_cmple_ps(o, hi));
        if (_mm_movemask_ps(_mm_andnot_ps(inside, _mm_load_ps(parallel))) != 0) return false;
    }
    const __m128 d = _mm_load_ps(divisor);
    const __m128 t1 = _mm_div_ps(_mm_sub_ps(lo, o), d);
    const __m128 t2 = _mm_div_ps(_mm_sub_ps(hi, o), d);
    __m128 enter = _mm_min_ps(t2, t1);
    __m128 leave = _mm_max_ps(t1, t2);
    const __m128 take = _mm_load_ps(taking);
    enter = _mm_or_ps(_mm_and_ps(enter, take), _mm_load_ps(nearFill));
    leave = _mm_or_ps(_mm_and_ps(leave, take), _mm_load_ps(farFill));
    const __m128 leave1 = _mm_shuffle_ps(leave, leave, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 leave2 = _mm_shuffle_ps(leave, leave, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 miss = _mm_or_ps(
        _mm_or_ps(_mm_cmpgt_ps(enter, leave), _mm_cmpgt_ps(enter, leave1)),
        _mm_or_ps(_mm_cmpgt_ps(enter, leave2), _mm_cmplt_ps(leave, _mm_setzero_ps())));
    return _mm_movemask_ps(miss) == 0;
}


// The same walk over a flat copy of the tree, for the rays of one render.
// Built after the bounds pass, it holds the tree in walk order with each
// node's box and matrices at hand, and boxes over runs of sibling boxes that
// share a frame, so that a ray skips a whole run when it misses their
// union. It reports exactly the hits of findAllIntersections, in the same
// order, and leaves the same matrices in the objects. The tree, its
// matrices, the boxes and the bounds pass's culling fields must not change
// while it is in use. It reads node caches that are filled and fills none.
class CWalkIndex {
public:
    explicit CWalkIndex(CObjectList& list);
    int findAll(vornRay* ray, vornIntersection* hits, int depth, int row, float rowF,
                float colF) const;

    enum Kind : unsigned char { kVisit, kTest, kInner, kBox, kGroup };
    // A wrapper's inner object: none, a polygon without own matrices (tested
    // in the box's frame), anything else.
    enum Inner : unsigned char { kNoInner, kFramedPolygon, kOtherInner };
    // 48 bytes: a mesh has an entry for nearly every object.
    struct Entry {
        // kBox: the bounds of the box record (minimum x, y, z, then maximum);
        // kGroup: the group's bounds.
        const float* box;
        objct* object;
        float rowMin, rowMax, colMin, colMax;  // screen rectangle, widened
        int frame;                // kBox, kGroup, kInner: index into matrices
        int skip;                 // the entry after this one's subtree
        int place;                // objects met at more than one place: into places, else -1
        unsigned char kind;
        unsigned char cull;       // kBox: 0 never (or implied), 1 always, 2 by rectangle
        // kBox, kGroup: met whenever the box or group that gates it was met
        // and the ray is finite in its frame; a culling box then passes its
        // rectangle too.
        unsigned char implied;
        unsigned char inner;      // kBox, kInner: the inner object to test, an Inner
    };
    // The matrices an object met at more than one place takes when it is met,
    // kept by the list's CMatrixStore.
    struct Place {
        const float* node;       // the node's accumulated inverse and normal
        const float* innerNode;  // its inner object's
    };

private:
    std::vector<Entry> entries;
    std::vector<Place> places;
    std::vector<float> matrices;  // 16 floats each, no two alike
    std::vector<float> groupBounds;  // 6 floats a group
};

// While alive, findAllIntersections on list goes through index (null: the
// tree walk).
class CWalkIndexScope {
public:
    CWalkIndexScope(CObjectList& list, const CWalkIndex* index) : list(list)
    {
        list.walkIndex = index;
    }
    ~CWalkIndexScope() { list.walkIndex = nullptr; }
    CWalkIndexScope(const CWalkIndexScope&) = delete;
    CWalkIndexScope& operator=(const CWalkIndexScope&) = delete;

private:
    CObjectList& list;
};
