// The intersection walk over the scene tree.
#include "engine/intersect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
    if (wrapper->ownIsIdentity) return wrapper->nodeInverse;
    matMatrixMult(product, wrapper->ownInverse(), wrapper->nodeInverse);
    return product;
}

// The inner object of a bounding wrapper is tested under the wrapper's own
// matrices combined with the wrapper's node matrices; inverse is the
// wrapper's wrapperInverse.
void testInner(vornRay* ray, objct* wrapper, const float* inverse, CMatrixStore& store,
               vornIntersection* hits, int& count) {
    objct* inner = wrapper->inner;
    if (!inner) return;
    inner->nodeInverse = store.intern(inverse);
    if (wrapper->ownIsIdentity) {
        inner->nodeNormal = wrapper->nodeNormal;
    } else {
        float normal[16];
        matMatrixMult(normal, wrapper->nodeNormal, wrapper->ownNormal());
        inner->nodeNormal = store.intern(normal);
    }
    keepHit(ray, inner, inner->nodeInverse, hits, count);
}

// A primary ray skips a disabled box, and a wholly visible box whose screen
// rectangle, widened by 2 pixels, does not hold the ray's position.
bool culledOnScreen(const vornBox* box, float rowF, float colF) {
    if (box->enabled == 0) return true;
    if (!box->allVisible || box->noneVisible) return false;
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
    if (!node->cache) node->cache.reset(new SNodeCache);
    SNodeCache& c = *node->cache;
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
        if (!root->cache) root->cache.reset(new SNodeCache);
        copyMatrix(root->cache->cacheInverse, root->localInverse());
        copyMatrix(root->cache->cacheParentInverse, kIdentityMatrix);
        copyMatrix(root->cache->cacheNormal, root->localNormal());
        copyMatrix(root->cache->cacheParentNormal, kIdentityMatrix);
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
            accInverse = node->cache->cacheInverse;
            accNormal = node->cache->cacheNormal;
            parInverse = node->cache->cacheParentInverse;
            parNormal = node->cache->cacheParentNormal;
        }

        bool visitChildren = true;
        objct* object = node->object;
        if (object) {
            if (object->type == objBoundingBox) {
                vornBox* box = static_cast<vornBox*>(object->geometry);
                if (cull && culledOnScreen(box, rowF, colF)) {
                    visitChildren = false;
                } else {
                    object->nodeInverse = store.intern(accInverse);
                    object->nodeNormal = store.intern(accNormal);
                    float product[16];
                    const float* inverse = wrapperInverse(object, product);
                    if (meetsBox(ray, box, inverse, frameRay)) {
                        testInner(ray, object, inverse, store, hits, count);
                    } else {
                        visitChildren = false;
                    }
                }
            } else {
                object->nodeInverse = store.intern(accInverse);
                object->nodeNormal = store.intern(accNormal);
                keepHit(ray, object, object->nodeInverse, hits, count);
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

// One node as the tree walk meets it, before the entries are laid out.
struct Visit {
    SObj* node;
    int parent;     // index of the visit whose child list holds this one, -1 at the top
    int firstKid;   // into kids
    int kidCount;
};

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

// Lays the visits out in walk order, with group boxes over long runs of
// sibling boxes that share a frame.
struct Layout {
    std::vector<Entry>& out;
    const std::vector<Visit>& visits;
    const std::vector<int>& kids;
    const std::vector<Entry>& proto;  // per visit

    void node(int v) {
        const size_t at = out.size();
        out.push_back(proto[static_cast<size_t>(v)]);
        list(visits[static_cast<size_t>(v)].firstKid, visits[static_cast<size_t>(v)].kidCount);
        out[at].skip = static_cast<int>(out.size());
    }
    bool groupable(int v) const {
        const Entry& e = proto[static_cast<size_t>(v)];
        return e.kind == CWalkIndex::kBox && finiteBox(e);
    }
    // The end of the run of sibling boxes in one frame that starts at kid i
    // of the n from first.
    int runEnd(int first, int i, int n) const {
        int end = i + 1;
        if (groupable(kids[static_cast<size_t>(first + i)])) {
            const int frame = proto[static_cast<size_t>(kids[static_cast<size_t>(first + i)])].frame;
            while (end < n && groupable(kids[static_cast<size_t>(first + end)]) &&
                   proto[static_cast<size_t>(kids[static_cast<size_t>(first + end)])].frame == frame)
                ++end;
        }
        return end;
    }
    // The group boxes that group(first, n) lays out.
    static size_t groupsIn(int n) {
        if (n <= kGroupLeaf) return 0;
        return 1 + groupsIn(n / 2) + groupsIn(n - n / 2);
    }
    // The group boxes the whole layout gets; 0 when no run wants one.
    size_t groupCount() const {
        size_t groups = 0;
        for (const Visit& v : visits)
            for (int i = 0, end; i < v.kidCount; i = end) {
                end = runEnd(v.firstKid, i, v.kidCount);
                if (end - i >= kGroupMinRun) groups += groupsIn(end - i);
            }
        return groups;
    }
    void list(int first, int n) {
        int i = 0;
        while (i < n) {
            const int end = runEnd(first, i, n);
            if (end - i >= kGroupMinRun) {
                group(first + i, end - i);
            } else {
                for (int k = i; k < end; ++k) node(kids[static_cast<size_t>(first + k)]);
            }
            i = end;
        }
    }
    void group(int first, int n) {
        if (n <= kGroupLeaf) {
            for (int k = 0; k < n; ++k) node(kids[static_cast<size_t>(first + k)]);
            return;
        }
        Entry g = proto[static_cast<size_t>(kids[static_cast<size_t>(first)])];
        g.kind = CWalkIndex::kGroup;
        g.object = nullptr;
        g.place = -1;
        for (int k = 1; k < n; ++k) {
            const Entry& e = proto[static_cast<size_t>(kids[static_cast<size_t>(first + k)])];
            for (int a = 0; a < 3; ++a) {
                g.box[a] = std::min(g.box[a], e.box[a]);
                g.box[a + 3] = std::max(g.box[a + 3], e.box[a + 3]);
            }
        }
        const size_t at = out.size();
        out.push_back(g);
        const int half = n / 2;
        group(first, half);
        group(first + half, n - half);
        out[at].skip = static_cast<int>(out.size());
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

    // The tree walk with every box met: its order, each node's accumulated
    // matrices as the tree walk would cache them (a filled cache is used as
    // it stands), and the child lists.
    std::vector<Visit> visits;
    std::vector<Entry> proto;  // per visit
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
        } else if (node->cacheValid && node->cache) {
            accInverse = pool.add(node->cache->cacheInverse);
            accNormal = pool.add(node->cache->cacheNormal);
            parInverse = pool.add(node->cache->cacheParentInverse);
            parNormal = pool.add(node->cache->cacheParentNormal);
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
        const int self = static_cast<int>(visits.size());
        visits.push_back(Visit{node, p.parent, 0, 0});
        Entry e{};
        e.kind = kVisit;
        e.place = -1;
        e.frame = accInverse;   // until the entry is made below
        e.skip = accNormal;
        proto.push_back(e);
        if (SObj* sibling = node->nextSibling)
            stack.push_back(Pending{sibling, p.parent, parInverse, parNormal});
        if (SObj* child = node->firstChild)
            stack.push_back(Pending{child, self, accInverse, accNormal});
    }

    // Child lists in walk order; the top list holds the root and its siblings.
    const size_t n = visits.size();
    std::vector<int> kids(n);
    std::vector<int> top;
    for (size_t i = 0; i < n; ++i)
        if (visits[i].parent >= 0) ++visits[static_cast<size_t>(visits[i].parent)].kidCount;
    int next = 0;
    for (Visit& v : visits) {
        v.firstKid = next;
        next += v.kidCount;
        v.kidCount = 0;
    }
    for (size_t i = 0; i < n; ++i) {
        const int p = visits[i].parent;
        if (p < 0) {
            top.push_back(static_cast<int>(i));
        } else {
            Visit& pv = visits[static_cast<size_t>(p)];
            kids[static_cast<size_t>(pv.firstKid + pv.kidCount++)] = static_cast<int>(i);
        }
    }

    // Objects met at more than one place take their matrices during the
    // walk, as the tree walk gives them; all others take them now.
    std::unordered_set<const objct*> shared;
    {
        std::vector<const objct*> seen;
        for (const Visit& v : visits) {
            const objct* o = v.node->object;
            if (!o) continue;
            seen.push_back(o);
            if ((o->type == objBoundingBox || o->type == objBoundingSphere) && o->inner)
                seen.push_back(o->inner);
        }
        std::sort(seen.begin(), seen.end());
        for (size_t i = 1; i < seen.size(); ++i)
            if (seen[i] == seen[i - 1]) shared.insert(seen[i]);
    }

    // Pool slots as the list's store keeps them, made once per slot.
    std::vector<const float*> kept;
    auto keep = [&](int slot) {
        if (kept.size() <= static_cast<size_t>(slot)) kept.resize(static_cast<size_t>(slot) + 1);
        const float*& k = kept[static_cast<size_t>(slot)];
        if (!k) k = list.nodeMatrices.intern(pool.at(slot));
        return k;
    };
    float normalProduct[16];
    for (size_t i = 0; i < n; ++i) {
        Entry& e = proto[i];
        const int accInverse = e.frame, accNormal = e.skip;
        e.frame = e.skip = 0;
        objct* o = visits[i].node->object;
        e.object = o;
        if (!o) continue;
        const bool wrapper = o->type == objBoundingBox || o->type == objBoundingSphere;
        const bool isShared = shared.count(o) != 0 || (wrapper && o->inner && shared.count(o->inner));
        Place place{keep(accInverse), keep(accNormal), nullptr, nullptr};
        if (!isShared) {
            o->nodeInverse = place.inverse;
            o->nodeNormal = place.normal;
        }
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
                place.innerInverse = keep(e.frame);
                place.innerNormal = keep(normal);
                if (!isShared) {
                    o->inner->nodeInverse = place.innerInverse;
                    o->inner->nodeNormal = place.innerNormal;
                }
            }
        }
        if (isShared) {
            e.place = static_cast<int>(places.size());
            places.push_back(place);
        }
        if (e.kind == kBox) {
            const vornBox* box = static_cast<const vornBox*>(o->geometry);
            const float bounds[6] = {box->xMin, box->yMin, box->zMin,
                                     box->xMax, box->yMax, box->zMax};
            std::copy(bounds, bounds + 6, e.box);
            if (box->enabled == 0) {
                e.cull = 1;
            } else if (box->allVisible && !box->noneVisible) {
                e.cull = 2;
                e.rowMin = box->screenRowMin - 2.0f;
                e.rowMax = box->screenRowMax + 2.0f;
                e.colMin = box->screenColMin - 2.0f;
                e.colMax = box->screenColMax + 2.0f;
            }
        }
    }
    shared.clear();

    Layout layout{entries, visits, kids, proto};
    if (const size_t groups = layout.groupCount()) {
        // Exactly as many as are laid out: a grown copy would hold the
        // largest scenes' entries two and three times over.
        entries.reserve(n + groups);
        for (int v : top) layout.node(v);
        markImplied(entries);
        return;
    }
    // Without groups the entries are the visits in their order; each skips
    // its own subtree, which follows it.
    std::vector<int>& size = kids;
    std::fill(size.begin(), size.end(), 1);
    for (size_t i = n; i-- > 0;)
        if (visits[i].parent >= 0) size[static_cast<size_t>(visits[i].parent)] += size[i];
    for (size_t i = 0; i < n; ++i) proto[i].skip = static_cast<int>(i) + size[i];
    entries.swap(proto);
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
        const Place& p = places[static_cast<size_t>(e.place)];
        e.object->nodeInverse = p.inverse;
        e.object->nodeNormal = p.normal;
    };
    // framed: frameRay is the ray in the entry's frame, which is the inner
    // object's own frame too when it has no own matrices.
    auto testInnerOf = [&](const Entry& e, bool framed) {
        if (e.inner == kNoInner) return;
        objct* inner = e.object->inner;
        if (e.place >= 0) {
            const Place& p = places[static_cast<size_t>(e.place)];
            inner->nodeInverse = p.innerInverse;
            inner->nodeNormal = p.innerNormal;
        }
        if (framed && e.inner == kFramedPolygon) {
            float t;
            if (polygonHitInFrame(&frameRay, static_cast<vornPolygon*>(inner->geometry), &t))
                appendHit(hits, count, t, inner);
            return;
        }
        keepHit(ray, inner, inner->nodeInverse, hits, count);
    };

    const int n = static_cast<int>(entries.size());
    int i = 0;
    while (i < n) {
        const Entry& e = entries[static_cast<size_t>(i)];
        switch (e.kind) {
            case kTest:
                if (e.place >= 0) place(e);
                keepHit(ray, e.object, e.object->nodeInverse, hits, count);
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
                    i = e.skip;
                    continue;
                }
                if (e.place >= 0) place(e);
                if (!meets(e)) {
                    i = e.skip;
                    continue;
                }
                testInnerOf(e, true);
                break;
            case kGroup:
                // A miss of the union is a miss of every box under it (the
                // slab test is monotone in the bounds while everything is
                // finite).
                if (!meets(e) && frameFinite) {
                    i = e.skip;
                    continue;
                }
                break;
            default:
                break;
        }
        ++i;
    }
    return count;
}
