// The intersection walk over the scene tree.
#include "engine/intersect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/debug_check.h"
#include "engine/primitives.h"

namespace {

constexpr size_t kMatrixBytes = 16 * sizeof(float);

void copyMatrix(float* dst, const float* src) {
    std::memcpy(dst, src, kMatrixBytes);
}

// Appends a hit. A full list keeps the nearest hits: the farthest one (of
// equal farthest ones, the last found) leaves, and the new hit goes to the
// end, so the survivors keep the walk's order.
void appendHit(vornIntersection* hits, int& count, float t, objct* object) {
    if (count < kMaxIntersections) {
        hits[count].t = t;
        hits[count].object = object;
        ++count;
        return;
    }
    int far = 0;
    for (int i = 1; i < count; ++i) {
        if (hits[i].t >= hits[far].t) far = i;
    }
    if (!(t < hits[far].t)) return;
    for (int i = far; i < count - 1; ++i) hits[i] = hits[i + 1];
    hits[count - 1].t = t;
    hits[count - 1].object = object;
}

// Tests a primitive object by its type with the given inverse matrix.
bool testObject(vornRay* ray, objct* object, const float* inverse, float* t) {
    switch (object->type) {
        case objSphere:
            return sphere_intersect(ray, static_cast<vornSphere*>(object->geometry), object,
                                    inverse, t) != 0;
        case objPolygon:
            return polygon_intersect(ray, static_cast<vornPolygon*>(object->geometry), object,
                                     inverse, t) != 0;
        case objCylinder:
            return cylinder_intersect(ray, static_cast<vornCylinder*>(object->geometry), object,
                                      inverse, t) != 0;
        case objCone:
            return coneIntersect(ray, static_cast<vornCone*>(object->geometry), object, inverse,
                                 t) != 0;
        case objDisk:
            return disk_intersect(ray, static_cast<vornDisk*>(object->geometry), object, inverse,
                                  t) != 0;
        case objQuad:
            return quad_intersect(ray, static_cast<vornQuad*>(object->geometry), object, inverse,
                                  t) != 0;
        case objTriangle:
            return triangle_intersect(ray, static_cast<vornTriangle*>(object->geometry), object,
                                      inverse, t) != 0;
        default:
            return false;
    }
}

// The one place where a primitive's hit is accepted, for both walks.
void keepHit(vornRay* ray, objct* object, const float* inverse, vornIntersection* hits,
             int& count) {
    float t;
    if (testObject(ray, object, inverse, &t)) appendHit(hits, count, t, object);
}

// The matrix that takes a ray into a bounding wrapper's own frame: its own
// inverse times its node inverse, or the node inverse alone when its own
// matrices are identity. Its inner object is placed by the same matrix.
const float* wrapperInverse(const objct* wrapper, float* product) {
    if (wrapper->ownIsIdentity) return wrapper->nodeInverse();
    matMatrixMult(product, wrapper->ownInverse(), wrapper->nodeInverse());
    return product;
}

// The inner object of a bounding wrapper is tested under the wrapper's own
// matrices combined with the wrapper's node matrices; inverse is the
// wrapper's wrapperInverse.
void testInner(vornRay* ray, objct* wrapper, const float* inverse, CMatrixStore& store,
               vornIntersection* hits, int& count) {
    objct* inner = wrapper->inner;
    if (!inner) return;
    if (wrapper->ownIsIdentity) {
        inner->nodeMatrices = store.intern(inverse, wrapper->nodeNormal());
    } else {
        float normal[16];
        matMatrixMult(normal, wrapper->nodeNormal(), wrapper->ownNormal());
        inner->nodeMatrices = store.intern(inverse, normal);
    }
    keepHit(ray, inner, inner->nodeInverse(), hits, count);
}

// A primary ray skips a disabled box, and a wholly visible box whose screen
// rectangle, widened by 2 pixels, does not hold the ray's position.
bool culledOnScreen(const vornBox* box, float rowF, float colF) {
    if (box->enabled == 0) return true;
    if (!box->allVisible || box->noneVisible) return false;
    FX_DEBUG_CHECK(box->holds != vornBox::kHoldsCells, "a box's mesh cells read as its screen rectangle");
    bool inside = box->screenRowMin - 2.0f < rowF && rowF < box->screenRowMax + 2.0f &&
                  box->screenColMin - 2.0f < colF && colF < box->screenColMax + 2.0f;
    return !inside;
}

// The box test of a bounding wrapper (box_intersect, taken apart so that
// its matrix serves the inner object too): the ray in the wrapper's frame
// against the box. Neighbouring wrappers often share that matrix (boxes
// without own matrices under identity nodes, or in static mode), and so the
// ray; it is kept with the matrix it was made by and made again only when
// the matrix differs.
struct FrameRay {
    bool valid = false;
    float matrix[16];
    vornRay ray;
};

bool meetsBox(const vornRay* ray, const vornBox* box, const float* inverse, FrameRay& frame) {
    if (!frame.valid || std::memcmp(frame.matrix, inverse, kMatrixBytes) != 0) {
        copyMatrix(frame.matrix, inverse);
        matTransformRay(&frame.ray, inverse, ray);
        frame.valid = true;
    }
    return rayMeetsBox(&frame.ray, box->xMin, box->xMax, box->yMin, box->yMax, box->zMin,
                       box->zMax);
}


// The accumulated matrices of a pushed node and of its parent go straight
// into the node's cache, which a node keeps for the rest of the render; the
// stack then carries the node alone, and every later ray reads the cache in
// place. A valid cache is left as it is.
void fillCache(SObj* node, const float* parentInverse, const float* parentNormal) {
    if (node->cacheValid) return;
    SNodeCache& c = node->cacheRoom();
    copyMatrix(c.cacheParentInverse, parentInverse);
    copyMatrix(c.cacheParentNormal, parentNormal);
    if (node->isIdentity) {
        copyMatrix(c.cacheInverse, parentInverse);
        copyMatrix(c.cacheNormal, parentNormal);
    } else {
        matMatrixMult(c.cacheInverse, node->localInverse(), parentInverse);
        matMatrixMult(c.cacheNormal, parentNormal, node->localNormal());
    }
    node->cacheValid = 1;
}

}  // namespace

int findAllIntersections(vornRay* ray, vornIntersection* hits, int depth, CObjectList& list,
                         int row, float rowF, int /*col*/, float colF) {
    if (list.walkIndex) return list.walkIndex->findAll(ray, hits, depth, row, rowF, colF);
    if (depth > 2 || !list.root) return 0;
    const bool cull = depth == 0 && row != -1;
    const bool fixed = list.staticTransforms != 0;

    SObj* root = list.root;
    if (!fixed && !root->cacheValid) {
        SNodeCache& c = root->cacheRoom();
        copyMatrix(c.cacheInverse, root->localInverse());
        copyMatrix(c.cacheParentInverse, kIdentityMatrix);
        copyMatrix(c.cacheNormal, root->localNormal());
        copyMatrix(c.cacheParentNormal, kIdentityMatrix);
        root->cacheValid = 1;
    }
    CStack stack;
    stack.mPush(root);
    CMatrixStore& store = list.nodeMatrices;

    int count = 0;
    FrameRay frameRay;
    while (stack.mHasData()) {
        SObj* node = static_cast<SObj*>(stack.mPopPointer());
        // The root's entry holds its own local matrices, whatever its cache
        // holds; every other node's are those of its cache.
        const float* accInverse;
        const float* accNormal;
        const float* parInverse;
        const float* parNormal;
        if (fixed) {
            accInverse = parInverse = list.staticInverse;
            accNormal = parNormal = list.staticNormal;
        } else if (node == root) {
            accInverse = root->localInverse();
            accNormal = root->localNormal();
            parInverse = parNormal = kIdentityMatrix;
        } else {
            const SNodeCache& c = node->cache();
            accInverse = c.cacheInverse;
            accNormal = c.cacheNormal;
            parInverse = c.cacheParentInverse;
            parNormal = c.cacheParentNormal;
        }

        bool visitChildren = true;
        objct* object = node->object;
        if (object) {
            if (object->type == objBoundingBox) {
                vornBox* box = static_cast<vornBox*>(object->geometry);
                if (cull && culledOnScreen(box, rowF, colF)) {
                    visitChildren = false;
                } else {
                    object->nodeMatrices = store.intern(accInverse, accNormal);
                    float product[16];
                    const float* inverse = wrapperInverse(object, product);
                    if (meetsBox(ray, box, inverse, frameRay)) {
                        testInner(ray, object, inverse, store, hits, count);
                    } else {
                        visitChildren = false;
                    }
                }
            } else {
                object->nodeMatrices = store.intern(accInverse, accNormal);
                keepHit(ray, object, object->nodeInverse(), hits, count);
                // A bounding sphere has no gate of its own: its inner object
                // is always tested.
                if (object->type == objBoundingSphere) {
                    float product[16];
                    testInner(ray, object, wrapperInverse(object, product), store, hits, count);
                }
            }
        }

        SObj* sibling = node->nextSibling;
        if (sibling) {
            if (!fixed) fillCache(sibling, parInverse, parNormal);
            stack.mPush(sibling);
        }
        SObj* child = node->firstChild;
        if (visitChildren && child) {
            if (!fixed) fillCache(child, accInverse, accNormal);
            stack.mPush(child);
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// The flat walk.

namespace {

// Runs of at least this many sibling boxes in one frame get boxes of their
// own; a run is split in halves down to kGroupLeaf members.
constexpr int kGroupMinRun = 8;
constexpr int kGroupLeaf = 4;

using Entry = CWalkIndex::Entry;

// A node on the build stack with the matrices its pusher hands it (indices
// into the pool): the parent's accumulated inverse and normal.
struct Pending {
    SObj* node;
    int parent;
    int parInverse, parNormal;
};

bool finiteBox(const Entry& e) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(e.box[k]) || !std::isfinite(e.box[k + 3])) return false;
    return true;
}

static_assert(offsetof(vornBox, xMin) == 0 && offsetof(vornBox, zMax) == 5 * sizeof(float),
              "a box record starts with its bounds, minima first");

bool finiteRay(const vornRay& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.origin.z) &&
           std::isfinite(r.dir.x) && std::isfinite(r.dir.y) && std::isfinite(r.dir.z);
}

// Matrices of equal bytes share one slot, so that equal frames are known by
// their index.
class MatrixPool {
public:
    explicit MatrixPool(std::vector<float>& store) : store(store) {}
    int add(const float* m) {
        if (last >= 0 && std::memcmp(&store[16 * static_cast<size_t>(last)], m, kMatrixBytes) == 0)
            return last;
        std::string key(reinterpret_cast<const char*>(m), kMatrixBytes);
        auto found = index.find(key);
        if (found != index.end()) return last = found->second;
        const int slot = static_cast<int>(store.size() / 16);
        store.insert(store.end(), m, m + 16);
        index.emplace(std::move(key), slot);
        return last = slot;
    }
    const float* at(int slot) const { return &store[16 * static_cast<size_t>(slot)]; }

private:
    std::vector<float>& store;
    std::unordered_map<std::string, int> index;
    int last = -1;
};

// Lays the entries out in walk order, with group boxes over long runs of
// sibling boxes that share a frame, in the array that holds them in tree
// order. The tree order is the walk order without the groups, so every
// entry only moves up by the groups laid out before it. On entry each
// entry's skip is the end of its subtree in tree order.
class Layout {
public:
    Layout(std::vector<Entry>& entries, std::vector<float>& groupBounds)
        : entries(entries), groupBounds(groupBounds) {}

    // Call with room reserved for the groups, or the entries are copied.
    void run() {
        const int n = static_cast<int>(entries.size());
        // The top list holds the root and its siblings; it gets no groups.
        for (int v = 0; v < n;) {
            const int next = entries[static_cast<size_t>(v)].skip;
            node(v);
            v = next;
        }
        if (groups.empty()) return;
        groupBounds.resize(6 * groups.size());
        for (size_t k = 0; k < groups.size(); ++k) {
            std::copy(groups[k].bounds, groups[k].bounds + 6, &groupBounds[6 * k]);
            groups[k].entry.box = &groupBounds[6 * k];
        }
        FX_DEBUG_CHECK(entries.capacity() >= entries.size() + groups.size(),
                       "walk index: the groups outgrow the room reserved for them");
        entries.resize(entries.size() + groups.size());
        // Groups sit just before their first member: an entry moves up by
        // the number of groups whose first member is at or before it.
        size_t before = groups.size();
        for (int v = n; v-- > 0;) {
            while (before > 0 && groups[before - 1].first > v) --before;
            entries[static_cast<size_t>(v) + before] = entries[static_cast<size_t>(v)];
        }
        for (const Group& g : groups) entries[static_cast<size_t>(g.at)] = g.entry;
    }

private:
    struct Group {
        int first;  // its first member, in tree order
        int at;     // where it is laid out
        Entry entry;
        float bounds[6];
    };

    std::vector<Entry>& entries;
    std::vector<float>& groupBounds;
    std::vector<Group> groups;
    std::vector<int> runs;  // members of the runs being grouped, outermost first
    int at = 0;  // the next entry's place in the layout

    const Entry& tree(int v) const { return entries[static_cast<size_t>(v)]; }
    bool groupable(int v) const {
        return tree(v).kind == CWalkIndex::kBox && finiteBox(tree(v));
    }
    // Sets the entry's skip to its place after the layout of its subtree.
    void node(int v) {
        ++at;
        list(v + 1, tree(v).skip);
        entries[static_cast<size_t>(v)].skip = at;
    }
    // The children from first up to end, in tree order.
    void list(int first, int end) {
        int v = first;
        while (v < end) {
            // The run of sibling boxes in one frame that starts at v.
            int count = 1;
            if (groupable(v)) {
                for (int w = tree(v).skip;
                     w < end && groupable(w) && tree(w).frame == tree(v).frame; w = tree(w).skip)
                    ++count;
            }
            if (count >= kGroupMinRun) {
                // Nested lists stack their runs above this one.
                const size_t base = runs.size();
                for (int k = 0; k < count; ++k, v = tree(v).skip) runs.push_back(v);
                group(base, count);
                runs.resize(base);
            } else {
                for (int k = 0; k < count; ++k) {
                    const int next = tree(v).skip;
                    node(v);
                    v = next;
                }
            }
        }
    }
    // The members runs[base] to runs[base + n - 1].
    void group(size_t base, int n) {
        if (n <= kGroupLeaf) {
            for (int k = 0; k < n; ++k) node(runs[base + static_cast<size_t>(k)]);
            return;
        }
        Group g{runs[base], at++, tree(runs[base]), {}};
        g.entry.kind = CWalkIndex::kGroup;
        g.entry.object = nullptr;
        g.entry.place = -1;
        std::copy(g.entry.box, g.entry.box + 6, g.bounds);
        for (int k = 1; k < n; ++k) {
            const Entry& e = tree(runs[base + static_cast<size_t>(k)]);
            for (int a = 0; a < 3; ++a) {
                g.bounds[a] = std::min(g.bounds[a], e.box[a]);
                g.bounds[a + 3] = std::max(g.bounds[a + 3], e.box[a + 3]);
            }
        }
        // Pointed at its bounds once every group is made.
        g.entry.box = nullptr;
        const size_t self = groups.size();
        groups.push_back(g);
        const int half = n / 2;
        group(base, half);
        group(base + static_cast<size_t>(half), n - half);
        groups[self].entry.skip = at;
    }
};

// A box or group whose bounds hold those of the box or group gating it, in
// the same frame, is met whenever the gate was: the slab test is monotone in
// the bounds while everything is finite. Its screen rectangle must hold the
// gate's too, and only a box's rectangle is ever checked. In a relief mesh
// the cell box repeats its grid box, and a flat cell's faces its bounds.
void markImplied(std::vector<Entry>& entries) {
    std::vector<int> gates;  // enclosing boxes and groups, innermost last
    const int n = static_cast<int>(entries.size());
    for (int i = 0; i < n; ++i) {
        Entry& e = entries[static_cast<size_t>(i)];
        if (e.kind != CWalkIndex::kBox && e.kind != CWalkIndex::kGroup) continue;
        while (!gates.empty() && entries[static_cast<size_t>(gates.back())].skip <= i)
            gates.pop_back();
        if (!gates.empty()) {
            const Entry& g = entries[static_cast<size_t>(gates.back())];
            bool holds = g.frame == e.frame && finiteBox(e) && finiteBox(g);
            for (int a = 0; a < 3; ++a)
                holds = holds && e.box[a] <= g.box[a] && g.box[a + 3] <= e.box[a + 3];
            if (e.kind == CWalkIndex::kBox && e.cull != 0) {
                holds = holds && e.cull == 2 && g.kind == CWalkIndex::kBox && g.cull == 2 &&
                        e.rowMin <= g.rowMin && g.rowMax <= e.rowMax && e.colMin <= g.colMin &&
                        g.colMax <= e.colMax;
            }
            e.implied = holds ? 1 : 0;
        }
        gates.push_back(i);
    }
    // A box implied by its gate passes its rectangle whenever it is reached.
    for (Entry& e : entries)
        if (e.implied) e.cull = 0;
}

}  // namespace

CWalkIndex::CWalkIndex(CObjectList& list) {
    SObj* root = list.root;
    if (!root) return;
    const bool fixed = list.staticTransforms != 0;
    MatrixPool pool(matrices);
    const int identity = pool.add(kIdentityMatrix);

    // The entries are made in tree order and laid out in the same array;
    // room for every group the boxes could get keeps it from being copied.
    // Objects met at more than one place take their matrices during the
    // walk, as the tree walk gives them; all others take them now. Both are
    // found before the entries take their room.
    size_t nodes = 0, boxes = 0;
    std::unordered_set<const objct*> shared;
    {
        std::vector<const objct*> seen;
        std::vector<const SObj*> todo{root};
        while (!todo.empty()) {
            const SObj* node = todo.back();
            todo.pop_back();
            if (node->nextSibling) todo.push_back(node->nextSibling);
            if (node->firstChild) todo.push_back(node->firstChild);
            ++nodes;
            const objct* o = node->object;
            if (!o) continue;
            if (o->type == objBoundingBox && o->geometry) ++boxes;
            seen.push_back(o);
            if ((o->type == objBoundingBox || o->type == objBoundingSphere) && o->inner)
                seen.push_back(o->inner);
        }
        std::sort(seen.begin(), seen.end());
        for (size_t i = 1; i < seen.size(); ++i)
            if (seen[i] == seen[i - 1]) shared.insert(seen[i]);
    }
    // A run of m boxes gets at most (m - 2) / 2 groups.
    entries.reserve(nodes + boxes / 2);

    // The tree walk with every box met: its order, each node's accumulated
    // matrices as the tree walk would cache them (a filled cache is used as
    // it stands), and where each node hangs.
    std::vector<int> parents;
    parents.reserve(nodes);
    std::vector<Pending> stack{{root, -1, identity, identity}};
    float product[16];
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        SObj* node = p.node;
        int accInverse, accNormal, parInverse, parNormal;
        if (fixed) {
            accInverse = parInverse = pool.add(list.staticInverse);
            accNormal = parNormal = pool.add(list.staticNormal);
        } else if (node == root) {
            accInverse = pool.add(root->localInverse());
            accNormal = pool.add(root->localNormal());
            parInverse = parNormal = identity;
        } else if (node->cacheValid && node->extra) {
            const SNodeCache& c = node->cache();
            accInverse = pool.add(c.cacheInverse);
            accNormal = pool.add(c.cacheNormal);
            parInverse = pool.add(c.cacheParentInverse);
            parNormal = pool.add(c.cacheParentNormal);
        } else {
            parInverse = p.parInverse;
            parNormal = p.parNormal;
            if (node->isIdentity) {
                accInverse = parInverse;
                accNormal = parNormal;
            } else {
                matMatrixMult(product, node->localInverse(), pool.at(parInverse));
                accInverse = pool.add(product);
                matMatrixMult(product, pool.at(parNormal), node->localNormal());
                accNormal = pool.add(product);
            }
        }
        const int self = static_cast<int>(entries.size());
        parents.push_back(p.parent);
        Entry e{};
        e.kind = kVisit;
        e.place = -1;
        e.frame = accInverse;   // until the entry is made below
        e.skip = accNormal;
        e.object = node->object;
        entries.push_back(e);
        if (SObj* sibling = node->nextSibling)
            stack.push_back(Pending{sibling, p.parent, parInverse, parNormal});
        if (SObj* child = node->firstChild)
            stack.push_back(Pending{child, self, accInverse, accNormal});
    }

    const size_t n = entries.size();
    // Pairs of pool slots as the list's store keeps them, made once per pair.
    std::unordered_map<uint64_t, const float*> kept;
    auto keep = [&](int inverse, int normal) {
        const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(inverse)) << 32 |
                             static_cast<uint32_t>(normal);
        const float*& k = kept[key];
        if (!k) k = list.nodeMatrices.intern(pool.at(inverse), pool.at(normal));
        return k;
    };
    float normalProduct[16];
    for (size_t i = 0; i < n; ++i) {
        Entry& e = entries[i];
        const int accInverse = e.frame, accNormal = e.skip;
        e.frame = e.skip = 0;
        objct* o = e.object;
        if (!o) continue;
        const bool wrapper = o->type == objBoundingBox || o->type == objBoundingSphere;
        const bool isShared = shared.count(o) != 0 || (wrapper && o->inner && shared.count(o->inner));
        Place place{keep(accInverse, accNormal), nullptr};
        if (!isShared) o->nodeMatrices = place.node;
        if (!wrapper || (o->type == objBoundingBox && !o->geometry)) {
            e.kind = kTest;  // a box without a record has nothing to test
        } else {
            e.kind = o->type == objBoundingBox ? kBox : kInner;
            int normal = accNormal;
            if (o->ownIsIdentity) {
                e.frame = accInverse;
            } else {
                matMatrixMult(product, o->ownInverse(), pool.at(accInverse));
                e.frame = pool.add(product);
                matMatrixMult(normalProduct, pool.at(accNormal), o->ownNormal());
                normal = pool.add(normalProduct);
            }
            if (const objct* in = o->inner)
                e.inner = in->type == objPolygon && in->ownIsIdentity ? kFramedPolygon : kOtherInner;
            if (o->inner) {
                place.innerNode = keep(e.frame, normal);
                if (!isShared) o->inner->nodeMatrices = place.innerNode;
            }
        }
        if (isShared) {
            e.place = static_cast<int>(places.size());
            places.push_back(place);
        }
        if (e.kind == kBox) {
            const vornBox* box = static_cast<const vornBox*>(o->geometry);
            e.box = &box->xMin;
            if (box->enabled == 0) {
                e.cull = 1;
            } else if (box->allVisible && !box->noneVisible) {
                FX_DEBUG_CHECK(box->holds != vornBox::kHoldsCells,
                               "a box's mesh cells read as its screen rectangle");
                e.cull = 2;
                e.rowMin = box->screenRowMin - 2.0f;
                e.rowMax = box->screenRowMax + 2.0f;
                e.colMin = box->screenColMin - 2.0f;
                e.colMax = box->screenColMax + 2.0f;
            }
        }
    }
    shared.clear();

    // Each entry skips its own subtree, which follows it in tree order.
    for (Entry& e : entries) e.skip = 1;
    for (size_t i = n; i-- > 0;)
        if (parents[i] >= 0) entries[static_cast<size_t>(parents[i])].skip += entries[i].skip;
    for (size_t i = 0; i < n; ++i) entries[i].skip += static_cast<int>(i);
    parents = std::vector<int>();

    Layout(entries, groupBounds).run();
    markImplied(entries);
}

int CWalkIndex::findAll(vornRay* ray, vornIntersection* hits, int depth, int row, float rowF,
                        float colF) const {
    if (depth > 2 || entries.empty()) return 0;
    const bool cull = depth == 0 && row != -1;
    int count = 0;
    // The ray in the frame of the last box tested, as the tree walk keeps it.
    int rayFrame = -1;
    vornRay frameRay{};
    SlabRay slabRay;
    bool frameFinite = false;
    auto meets = [&](const Entry& e) {
        if (e.frame != rayFrame) {
            matTransformRay(&frameRay, &matrices[16 * static_cast<size_t>(e.frame)], ray);
            slabRay.set(frameRay);
            frameFinite = finiteRay(frameRay);
            rayFrame = e.frame;
        }
        if (e.implied && frameFinite) return true;
        return slabRay.meets(e.box);
    };
    // Matrices of an object met at more than one place, written as the tree
    // walk writes them.
    auto place = [&](const Entry& e) {
        e.object->nodeMatrices = places[static_cast<size_t>(e.place)].node;
    };
    // framed: frameRay is the ray in the entry's frame, which is the inner
    // object's own frame too when it has no own matrices.
    auto testInnerOf = [&](const Entry& e, bool framed) {
        if (e.inner == kNoInner) return;
        objct* inner = e.object->inner;
        if (e.place >= 0) inner->nodeMatrices = places[static_cast<size_t>(e.place)].innerNode;
        if (framed && e.inner == kFramedPolygon) {
            float t;
            if (polygonHitInFrame(&frameRay, static_cast<vornPolygon*>(inner->geometry), &t))
                appendHit(hits, count, t, inner);
            return;
        }
        keepHit(ray, inner, inner->nodeInverse(), hits, count);
    };

    // Stepped by pointer: the next entry is one add away, where an index
    // would be multiplied by the entry's size at every step.
    const Entry* const first = entries.data();
    const Entry* const end = first + entries.size();
    const Entry* at = first;
    while (at < end) {
        const Entry& e = *at;
        switch (e.kind) {
            case kTest:
                if (e.place >= 0) place(e);
                keepHit(ray, e.object, e.object->nodeInverse(), hits, count);
                break;
            case kInner:
                if (e.place >= 0) place(e);
                testInnerOf(e, false);
                break;
            case kBox:
                // The rectangle's four comparisons taken together, without
                // a branch for each.
                if (cull && e.cull != 0 &&
                    (e.cull == 1 || !((e.rowMin < rowF) & (rowF < e.rowMax) &
                                      (e.colMin < colF) & (colF < e.colMax)))) {
                    at = first + e.skip;
                    continue;
                }
                if (e.place >= 0) place(e);
                if (!meets(e)) {
                    at = first + e.skip;
                    continue;
                }
                testInnerOf(e, true);
                break;
            case kGroup:
                // A miss of the union is a miss of every box under it (the
                // slab test is monotone in the bounds while everything is
                // finite).
                if (!meets(e) && frameFinite) {
                    at = first + e.skip;
                    continue;
                }
                break;
            default:
                break;
        }
        ++at;
    }
    return count;
}
