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

// The inner object of a bounding wrapper is tested under the wrapper's own
// matrices combined with the wrapper's node matrices.
void testInner(vornRay* ray, objct* wrapper, vornIntersection* hits, int& count) {
    objct* inner = wrapper->inner;
    if (!inner) return;
    if (wrapper->ownIsIdentity) {
        copyMatrix(inner->nodeInverse, wrapper->nodeInverse);
        copyMatrix(inner->nodeNormal, wrapper->nodeNormal);
    } else {
        matMatrixMult(inner->nodeInverse, wrapper->ownInverse, wrapper->nodeInverse);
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

// Fills a pushed entry from the node's cache, or from its parent's
// accumulated matrices and its own local ones.
void fillEntry(SObj* entry, const SObj* node, const float* parentInverse,
               const float* parentNormal) {
    if (node->cacheValid) {
        copyMatrix(entry->localInverse, node->cacheInverse);
        copyMatrix(entry->parentInverse, node->cacheParentInverse);
        copyMatrix(entry->localNormal, node->cacheNormal);
        copyMatrix(entry->parentNormal, node->cacheParentNormal);
        return;
    }
    copyMatrix(entry->parentInverse, parentInverse);
    copyMatrix(entry->parentNormal, parentNormal);
    if (node->isIdentity) {
        copyMatrix(entry->localInverse, parentInverse);
        copyMatrix(entry->localNormal, parentNormal);
    } else {
        matMatrixMult(entry->localInverse, node->localInverse, parentInverse);
        matMatrixMult(entry->localNormal, parentNormal, node->localNormal);
    }
}

}  // namespace

int findAllIntersections(vornRay* ray, vornIntersection* hits, int depth, CObjectList& list,
                         int row, float rowF, int /*col*/, float colF) {
    if (depth > 2 || !list.root) return 0;
    const bool cull = depth == 0 && row != -1;
    const bool fixed = list.staticTransforms != 0;

    CStack stack;
    SObj* first = stack.mPush(list.root);
    if (!fixed) {
        copyMatrix(first->localInverse, list.root->localInverse);
        copyMatrix(first->localNormal, list.root->localNormal);
        matIdentity(first->parentInverse);
        matIdentity(first->parentNormal);
    }

    int count = 0;
    float A[16], P[16], B[16], Q[16];
    while (stack.mHasData()) {
        SObj* node = static_cast<SObj*>(stack.mPop(A, P, B, Q));
        float* accInverse = A;
        float* accNormal = B;
        float* parInverse = P;
        float* parNormal = Q;
        if (fixed) {
            accInverse = parInverse = list.staticInverse;
            accNormal = parNormal = list.staticNormal;
        } else if (!node->cacheValid) {
            copyMatrix(node->cacheInverse, A);
            copyMatrix(node->cacheParentInverse, P);
            copyMatrix(node->cacheNormal, B);
            copyMatrix(node->cacheParentNormal, Q);
            node->cacheValid = 1;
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
                    float unused = 0.0f;
                    if (box_intersect(ray, box, object, object->nodeInverse, &unused)) {
                        testInner(ray, object, hits, count);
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
                if (object->type == objBoundingSphere) testInner(ray, object, hits, count);
            }
        }

        if (node->nextSibling) {
            SObj* e = stack.mPush(node->nextSibling);
            if (!fixed) fillEntry(e, node->nextSibling, parInverse, parNormal);
        }
        if (visitChildren && node->firstChild) {
            SObj* e = stack.mPush(node->firstChild);
            if (!fixed) fillEntry(e, node->firstChild, accInverse, accNormal);
        }
    }
    return count;
}
