// The intersection walk over the scene tree.
#include "engine/intersect.h"

#include <cstring>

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
bool testObject(vornRay* ray, objct* object, float* inverse, float* t) {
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

// The matrix that takes a ray into a bounding wrapper's own frame: its own
// inverse times its node inverse, or the node inverse alone when its own
// matrices are identity. Its inner object is placed by the same matrix.
const float* wrapperInverse(const objct* wrapper, float* product) {
    if (wrapper->ownIsIdentity) return wrapper->nodeInverse;
    matMatrixMult(product, wrapper->ownInverse, wrapper->nodeInverse);
    return product;
}

// The inner object of a bounding wrapper is tested under the wrapper's own
// matrices combined with the wrapper's node matrices; inverse is the
// wrapper's wrapperInverse.
void testInner(vornRay* ray, objct* wrapper, const float* inverse, vornIntersection* hits,
               int& count) {
    objct* inner = wrapper->inner;
    if (!inner) return;
    copyMatrix(inner->nodeInverse, inverse);
    if (wrapper->ownIsIdentity) {
        copyMatrix(inner->nodeNormal, wrapper->nodeNormal);
    } else {
        matMatrixMult(inner->nodeNormal, wrapper->nodeNormal, wrapper->ownNormal);
    }
    float t;
    if (testObject(ray, inner, inner->nodeInverse, &t)) appendHit(hits, count, t, inner);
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

// The identity: the parent matrices of the root.
const float kIdentity[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// The accumulated matrices of a pushed node and of its parent go straight
// into the node's cache, which a node keeps for the rest of the render; the
// stack then carries the node alone, and every later ray reads the cache in
// place. A valid cache is left as it is.
void fillCache(SObj* node, const float* parentInverse, const float* parentNormal) {
    if (node->cacheValid) return;
    copyMatrix(node->cacheParentInverse, parentInverse);
    copyMatrix(node->cacheParentNormal, parentNormal);
    if (node->isIdentity) {
        copyMatrix(node->cacheInverse, parentInverse);
        copyMatrix(node->cacheNormal, parentNormal);
    } else {
        matMatrixMult(node->cacheInverse, node->localInverse, parentInverse);
        matMatrixMult(node->cacheNormal, parentNormal, node->localNormal);
    }
    node->cacheValid = 1;
}

}  // namespace

int findAllIntersections(vornRay* ray, vornIntersection* hits, int depth, CObjectList& list,
                         int row, float rowF, int /*col*/, float colF) {
    if (depth > 2 || !list.root) return 0;
    const bool cull = depth == 0 && row != -1;
    const bool fixed = list.staticTransforms != 0;

    SObj* root = list.root;
    if (!fixed && !root->cacheValid) {
        copyMatrix(root->cacheInverse, root->localInverse);
        copyMatrix(root->cacheParentInverse, kIdentity);
        copyMatrix(root->cacheNormal, root->localNormal);
        copyMatrix(root->cacheParentNormal, kIdentity);
        root->cacheValid = 1;
    }
    CStack stack;
    stack.mPush(root);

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
            accInverse = root->localInverse;
            accNormal = root->localNormal;
            parInverse = parNormal = kIdentity;
        } else {
            accInverse = node->cacheInverse;
            accNormal = node->cacheNormal;
            parInverse = node->cacheParentInverse;
            parNormal = node->cacheParentNormal;
        }

        bool visitChildren = true;
        objct* object = node->object;
        if (object) {
            if (object->type == objBoundingBox) {
                vornBox* box = static_cast<vornBox*>(object->geometry);
                if (cull && culledOnScreen(box, rowF, colF)) {
                    visitChildren = false;
                } else {
                    copyMatrix(object->nodeInverse, accInverse);
                    copyMatrix(object->nodeNormal, accNormal);
                    float product[16];
                    const float* inverse = wrapperInverse(object, product);
                    if (meetsBox(ray, box, inverse, frameRay)) {
                        testInner(ray, object, inverse, hits, count);
                    } else {
                        visitChildren = false;
                    }
                }
            } else {
                copyMatrix(object->nodeInverse, accInverse);
                copyMatrix(object->nodeNormal, accNormal);
                float t;
                if (testObject(ray, object, object->nodeInverse, &t)) {
                    appendHit(hits, count, t, object);
                }
                // A bounding sphere has no gate of its own: its inner object
                // is always tested.
                if (object->type == objBoundingSphere) {
                    float product[16];
                    testInner(ray, object, wrapperInverse(object, product), hits, count);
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
