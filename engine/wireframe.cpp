// The wireframe walk: white lines for every object, or the screen bounds of
// every bounding box and the camera's render region.
#include "engine/wireframe.h"

#include <cmath>
#include <cstring>

#include "engine/debug_check.h"
#include "engine/lines.h"

// Each cosine entry equals the sine entry four places on, wrapping: cosineVals[0] = sineVals[4] =
// 1 and cosineVals[12] = sineVals[0] = 0. Index k gives one point of a 16-point circle.
const float sineVals[16] = {0.0f,  0.5f,    0.707f,  0.866f,  1.0f,  0.866f,  0.707f,  0.5f,
                            0.0f,  -0.5f,   -0.707f, -0.866f, -1.0f, -0.866f, -0.707f, -0.5f};
const float cosineVals[16] = {1.0f,  0.866f,  0.707f,  0.5f,  0.0f, -0.5f, -0.707f, -0.866f,
                              -1.0f, -0.866f, -0.707f, -0.5f, 0.0f, 0.5f,  0.707f,  0.866f};

namespace {

// Size of one 4x4 float matrix (64 bytes), used for every matrix memcpy here.
constexpr size_t kMatrixBytes = 16 * sizeof(float);

// Projected coordinates are kept within +-2^28 before they become ints, so
// that the conversion is defined and the rasteriser's doubled deltas fit.
constexpr float kPixelLimit = 268435456.0f;

// Clamps to the pixel limit and then truncates toward zero, so 3.7 becomes 3 and -3.7 becomes -3.
int toPixel(float v) {
    if (v > kPixelLimit) v = kPixelLimit;
    if (v < -kPixelLimit) v = -kPixelLimit;
    return static_cast<int>(v);
}

// Cuts a segment with an end beyond the pixel limit back to the limit's
// square along the segment itself, so that its direction, and so every
// pixel it draws in the map, stays. False when it misses the square.
bool clipToLimit(vornPoint& a, vornPoint& b) {
    // The segment is a + t * (b - a) for t in [0, 1], and the box test runs in double so the cut
    // points keep their precision.
    const double L = kPixelLimit;
    if (std::fabs(a.x) <= kPixelLimit && std::fabs(a.y) <= kPixelLimit &&
        std::fabs(b.x) <= kPixelLimit && std::fabs(b.y) <= kPixelLimit) {
        return true;
    }
    // Segments with both ends inside the square return above untouched; only longer ones reach
    // this parametric cut.
    const double x0 = a.x, y0 = a.y;
    const double dx = static_cast<double>(b.x) - x0, dy = static_cast<double>(b.y) - y0;
    double t0 = 0.0, t1 = 1.0;
    // Keeps the part of the segment where p * t <= q.
    auto keep = [&](double p, double q) {
        // A segment parallel to an edge is kept whole if its start lies inside that edge and
        // dropped otherwise.
        if (p == 0.0) return q >= 0.0;
        const double r = q / p;
        // A negative p is an entering edge, which can only raise t0; a positive p is a leaving
        // edge, which can only lower t1. The segment misses the square once t0 would pass t1.
        if (p < 0.0) {
            if (r > t1) return false;
            if (r > t0) t0 = r;
        } else {
            if (r < t0) return false;
            if (r < t1) t1 = r;
        }
        return true;
    };
    // The four calls are -L <= x0 + t*dx <= L and the same for y. For example, a = (0, 0) and b =
    // (4L, 0) give t1 = L / 4L = 0.25, so b is moved to (L, 0).
    if (!keep(-dx, x0 + L) || !keep(dx, L - x0) || !keep(-dy, y0 + L) || !keep(dy, L - y0)) {
        return false;
    }
    // Both new ends are taken from the unmoved start, because a may be overwritten before b is
    // computed.
    const vornPoint start = a;
    if (t0 > 0.0) {
        a.x = static_cast<float>(start.x + t0 * dx);
        a.y = static_cast<float>(start.y + t0 * dy);
    }
    if (t1 < 1.0) {
        b.x = static_cast<float>(start.x + t1 * dx);
        b.y = static_cast<float>(start.y + t1 * dy);
    }
    return true;
}

// The camera and map arguments every drawer passes on.
struct View {
    float* translation;
    float* rotation;
    float aspect;
    Camera_info* camera;
    CImageMap& map;
    int antialias;
};

// Draws a screen-space segment only when neither end is clipped. After cutting to the pixel limit,
// it rounds the ends to ints for the 2D rasteriser.
void projectedLine(vornPoint a, vornPoint b, bool clippedA, bool clippedB, const View& v) {
    if (clippedA || clippedB) return;
    if (!clipToLimit(a, b)) return;
    draw2dLine(toPixel(a.x), toPixel(a.y), toPixel(b.x), toPixel(b.y), v.map, v.antialias);
}

void line(vornPoint a, vornPoint b, float* m, const View& v) {
    draw3dLine(&a, &b, m, v.translation, v.rotation, v.aspect, v.camera, v.map, v.antialias);
}

enum class CirclePlane { X, Y, Z };

// Samples 16 points around the centre in the chosen plane and projects each one once. It then
// joins them into a closed loop, leaving out any segment with a clipped end.
void circle(CirclePlane plane, float cx, float cy, float cz, float radius, float* m,
            float* viewTranslation, float* viewRotation, float aspect, Camera_info* camera,
            CImageMap& map, int antialias) {
    const View v{viewTranslation, viewRotation, aspect, camera, map, antialias};
    vornPoint screen[16];
    bool clipped[16];
    for (int k = 0; k < 16; ++k) {
        vornPoint p;
        switch (plane) {
            case CirclePlane::Z:
                p = {cx + radius * cosineVals[k], cy + radius * sineVals[k], cz};
                break;
            case CirclePlane::Y:
                p = {cx + radius * cosineVals[k], cy, cz + radius * sineVals[k]};
                break;
            // The X plane uses sine for y and cosine for z, so its first point lies on +z rather
            // than on +y.
            default:
                p = {cx, cy + radius * sineVals[k], cz + radius * cosineVals[k]};
                break;
        }
        convert3dTo2d(&p, m, viewTranslation, viewRotation, aspect, camera, map, &screen[k],
                      clipped[k]);
    }
    // Segment i joins point i - 1 to point i, point -1 being point 15.
    for (int i = 0; i < 16; ++i) {
        // For i = 0 this gives 15, which closes the loop.
        int prev = (i + 15) % 16;
        projectedLine(screen[prev], screen[i], clipped[prev], clipped[i], v);
    }
}

// Casts the geometry by object type and draws it in object space through matrix m. Types not
// listed draw nothing.
void drawObject(const objct* object, float* m, const View& v) {
    switch (object->type) {
        // A sphere is drawn as three rings of its radius about the origin, one in each axis plane.
        case objSphere: {
            const float r = static_cast<const vornSphere*>(object->geometry)->radius;
            drawXCircle(0.0f, 0.0f, 0.0f, r, m, v.translation, v.rotation, v.aspect, v.camera,
                        v.map, v.antialias);
            drawYCircle(0.0f, 0.0f, 0.0f, r, m, v.translation, v.rotation, v.aspect, v.camera,
                        v.map, v.antialias);
            drawZCircle(0.0f, 0.0f, 0.0f, r, m, v.translation, v.rotation, v.aspect, v.camera,
                        v.map, v.antialias);
            break;
        }
        case objPolygon: {
            const vornPolygon* poly = static_cast<const vornPolygon*>(object->geometry);
            int n = poly->vertexCount;
            // At most kMaxPolygonVertices edges are drawn, and a count of zero draws nothing.
            if (n > kMaxPolygonVertices) n = kMaxPolygonVertices;
            for (int i = 0; i < n; ++i) {
                // Each edge runs from the previous vertex, wrapping: with n = 3, i = 0 joins
                // vertex 2 to vertex 0.
                line(poly->vertices[(i + n - 1) % n], poly->vertices[i], m, v);
            }
            break;
        }
        // Cap rings at zMax and zMin, plus one axis line between their centres.
        case objCylinder: {
            const vornCylinder* cyl = static_cast<const vornCylinder*>(object->geometry);
            drawZCircle(0.0f, 0.0f, cyl->zMax, cyl->radius, m, v.translation, v.rotation,
                        v.aspect, v.camera, v.map, v.antialias);
            drawZCircle(0.0f, 0.0f, cyl->zMin, cyl->radius, m, v.translation, v.rotation,
                        v.aspect, v.camera, v.map, v.antialias);
            line({0.0f, 0.0f, cyl->zMax}, {0.0f, 0.0f, cyl->zMin}, m, v);
            break;
        }
        // The apex is at the origin. Three lines run to the cap's centre and to its two
        // x-extremes, and the cap ring is drawn at zMax.
        case objCone: {
            const vornCone* cone = static_cast<const vornCone*>(object->geometry);
            const vornPoint apex = {0.0f, 0.0f, 0.0f};
            line(apex, {0.0f, 0.0f, cone->zMax}, m, v);
            line(apex, {cone->radius, 0.0f, cone->zMax}, m, v);
            line(apex, {-cone->radius, 0.0f, cone->zMax}, m, v);
            drawZCircle(0.0f, 0.0f, cone->zMax, cone->radius, m, v.translation, v.rotation,
                        v.aspect, v.camera, v.map, v.antialias);
            break;
        }
        // Only the outer rim is drawn.
        case objDisk: {
            const vornDisk* disk = static_cast<const vornDisk*>(object->geometry);
            drawZCircle(0.0f, 0.0f, 0.0f, disk->rOuter, m, v.translation, v.rotation, v.aspect,
                        v.camera, v.map, v.antialias);
            break;
        }
        // A rectangle of half-sizes w and h, centred on the origin in z = 0.
        case objQuad: {
            const vornQuad* quad = static_cast<const vornQuad*>(object->geometry);
            const float w = quad->halfWidth, h = quad->halfHeight;
            line({w, h, 0.0f}, {-w, h, 0.0f}, m, v);
            line({-w, h, 0.0f}, {-w, -h, 0.0f}, m, v);
            line({-w, -h, 0.0f}, {w, -h, 0.0f}, m, v);
            line({w, -h, 0.0f}, {w, h, 0.0f}, m, v);
            break;
        }
        case objTriangle: {
            const vornTriangle* tri = static_cast<const vornTriangle*>(object->geometry);
            line(tri->vertices[2], tri->vertices[0], m, v);
            line(tri->vertices[0], tri->vertices[1], m, v);
            line(tri->vertices[1], tri->vertices[2], m, v);
            break;
        }
        default:
            break;
    }
}

// The object's matrix: the node matrix, then its own placement.
void placeObject(const objct* object, const float* node, float* out) {
    // When the object's own placement is identity, the multiply is skipped and the node matrix is
    // used as it stands.
    if (object->ownIsIdentity) {
        std::memcpy(out, node, kMatrixBytes);
    } else {
        matMatrixMult(out, node, object->ownForward());
    }
}

// Projects a bounding box's eight corners into its screen rectangle and
// flags, and merges the rectangle into the camera's render region.
void boxBounds(vornBox* box, float* m, const View& v) {
    // In debug builds only, this tags the box as holding screen values.
    FX_DEBUG_ONLY(box->holds = vornBox::kHoldsScreen;)
    box->noneVisible = 1;
    box->allVisible = 1;
    // Defined even when every corner is clipped; the merge below reads them.
    box->screenColMin = box->screenColMax = 0.0f;
    box->screenRowMin = box->screenRowMax = 0.0f;
    // Corner k takes x from bit 0, y from bit 1 and z from bit 2. For example, k = 5 (binary 101)
    // is (xMax, yMin, zMax).
    const float xs[2] = {box->xMin, box->xMax};
    const float ys[2] = {box->yMin, box->yMax};
    const float zs[2] = {box->zMin, box->zMax};
    bool first = true;
    for (int k = 0; k < 8; ++k) {
        vornPoint corner = {xs[k & 1], ys[(k >> 1) & 1], zs[(k >> 2) & 1]};
        vornPoint out;
        bool clipped = false;
        convert3dTo2d(&corner, m, v.translation, v.rotation, v.aspect, v.camera, v.map, &out,
                      clipped);
        // A clipped corner only clears allVisible and never widens the rectangle.
        if (clipped) {
            box->allVisible = 0;
            continue;
        }
        box->noneVisible = 0;
        if (first) {
            box->screenColMin = box->screenColMax = out.x;
            box->screenRowMin = box->screenRowMax = out.y;
            first = false;
            continue;
        }
        if (out.x < box->screenColMin) box->screenColMin = out.x;
        if (out.x > box->screenColMax) box->screenColMax = out.x;
        if (out.y < box->screenRowMin) box->screenRowMin = out.y;
        if (out.y > box->screenRowMax) box->screenRowMax = out.y;
    }

    Camera_info* camera = v.camera;
    // The first box of a walk seeds the region; later boxes only widen it. A box with every corner
    // clipped still merges its zeroed rectangle.
    if (!camera->regionValid) {
        camera->regionRowMin = box->screenRowMin;
        camera->regionRowMax = box->screenRowMax;
        camera->regionColMin = box->screenColMin;
        camera->regionColMax = box->screenColMax;
        camera->regionValid = 1;
    } else {
        if (box->screenRowMin < camera->regionRowMin) camera->regionRowMin = box->screenRowMin;
        if (box->screenColMin < camera->regionColMin) camera->regionColMin = box->screenColMin;
        if (box->screenRowMax > camera->regionRowMax) camera->regionRowMax = box->screenRowMax;
        if (box->screenColMax > camera->regionColMax) camera->regionColMax = box->screenColMax;
    }
    // A box that is not fully visible marks the region disabled, and drawObjectLines then
    // invalidates it at the end of the walk.
    if (box->noneVisible || !box->allVisible) camera->regionDisabled = 1;
}

// A pushed entry's forward matrix: the parent's, times the node's local one
// unless the node is marked identity.
void fillEntry(SFrame* entry, const SObj* node, const float* parent) {
    // parentForward holds the matrix that the entry's next sibling inherits, and localForward
    // holds the node's accumulated matrix that its children inherit.
    std::memcpy(entry->parentForward, parent, kMatrixBytes);
    if (node->isIdentity) {
        std::memcpy(entry->localForward, parent, kMatrixBytes);
    } else {
        matMatrixMult(entry->localForward, parent, node->localForward());
    }
}

}  // namespace

// The point goes through the object matrix, then the view translation, then the view rotation. The
// camera-space result is then divided by depth.
void convert3dTo2d(vornPoint* point, float* objectMatrix, float* viewTranslation,
                   float* viewRotation, float aspect, Camera_info* camera, CImageMap& map,
                   vornPoint* out, bool& clipped) {
    vornPoint world, moved, q;
    vecMatrixMult(&world, objectMatrix, point);
    vecMatrixMult(&moved, viewTranslation, &world);
    vecMatrixMult(&q, viewRotation, &moved);
    // The near plane sits at the focal distance: with tanHalfFov = 0.5, f = 2, so q.z must exceed
    // 2. The negated test also clips a NaN depth.
    const float f = 1.0f / camera->tanHalfFov;
    if (!(q.z > f)) {
        clipped = true;
        return;
    }
    const float W = static_cast<float>(map.width);
    const float H = static_cast<float>(map.height);
    // For example, with W = 640, f = 2 and q = (1, 0, 4), x = 320 + 0.5 * 320 = 480 when
    // pixelAspect is 1.
    const float x = W / 2.0f + f * q.x / q.z * (W / 2.0f) / camera->pixelAspect;
    // Rows grow downward, so the centred value is flipped. With H = 480, f = 2, q.y = 1, q.z = 4
    // and aspect 0.75, the inner value is 240 + 160 = 400, so y = 80.
    const float y = H - (H / 2.0f + f * q.y / q.z / aspect * (H / 2.0f));
    // A point that projects to no finite position (a zero aspect, an
    // infinite matrix entry) is treated as clipped.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        clipped = true;
        return;
    }
    clipped = false;
    out->x = x;
    out->y = y;
    out->z = 0.0f;
}

void draw3dLine(vornPoint* a, vornPoint* b, float* objectMatrix, float* viewTranslation,
                float* viewRotation, float aspect, Camera_info* camera, CImageMap& map,
                int antialias) {
    const View v{viewTranslation, viewRotation, aspect, camera, map, antialias};
    // Zeroed so that projectedLine never reads indeterminate coordinates; it returns first when an
    // end is clipped.
    vornPoint pa{}, pb{};
    bool clippedA = false, clippedB = false;
    convert3dTo2d(a, objectMatrix, viewTranslation, viewRotation, aspect, camera, map, &pa,
                  clippedA);
    convert3dTo2d(b, objectMatrix, viewTranslation, viewRotation, aspect, camera, map, &pb,
                  clippedB);
    projectedLine(pa, pb, clippedA, clippedB, v);
}

void drawZCircle(float cx, float cy, float cz, float radius, float* objectMatrix,
                 float* viewTranslation, float* viewRotation, float aspect, Camera_info* camera,
                 CImageMap& map, int antialias) {
    circle(CirclePlane::Z, cx, cy, cz, radius, objectMatrix, viewTranslation, viewRotation,
           aspect, camera, map, antialias);
}

void drawYCircle(float cx, float cy, float cz, float radius, float* objectMatrix,
                 float* viewTranslation, float* viewRotation, float aspect, Camera_info* camera,
                 CImageMap& map, int antialias) {
    circle(CirclePlane::Y, cx, cy, cz, radius, objectMatrix, viewTranslation, viewRotation,
           aspect, camera, map, antialias);
}

void drawXCircle(float cx, float cy, float cz, float radius, float* objectMatrix,
                 float* viewTranslation, float* viewRotation, float aspect, Camera_info* camera,
                 CImageMap& map, int antialias) {
    circle(CirclePlane::X, cx, cy, cz, radius, objectMatrix, viewTranslation, viewRotation,
           aspect, camera, map, antialias);
}

// Walks the node tree from the root and computes each node's matrix. Depending on function, it
// either draws each object or collects bounding-box screen bounds.
void drawObjectLines(CObjectList& list, float* viewTranslation, float* viewRotation, float aspect,
                     Camera_info* camera, CImageMap& map, traverseFunction function,
                     int antialias) {
    const View v{viewTranslation, viewRotation, aspect, camera, map, antialias};
    // Any other function value draws and bounds nothing, but the walk still writes node matrices
    // when transforms are not fixed.
    const bool draw = function == traverseDrawLines;
    const bool bounds = function == traverseFindBounds;
    // With static transforms, every node uses list.staticForward, and no per-entry matrix is
    // filled or written back.
    const bool fixed = list.staticTransforms != 0;

    CStack stack;
    if (list.root) {
        SFrame* first = stack.mPush(list.root);
        if (!fixed) {
            // The root's accumulated matrix is its own local one, under an identity parent.
            std::memcpy(first->localForward, list.root->localForward(), kMatrixBytes);
            matIdentity(first->parentForward);
        }
        float N[16], P[16];
        while (stack.mHasData()) {
            // The pop also returns the node's accumulated matrix N and the matrix its siblings
            // inherit, P.
            SObj* node = static_cast<SObj*>(stack.mPopObjToWorld(N, P));
            float* acc = fixed ? list.staticForward : N;
            float* parent = fixed ? list.staticForward : P;

            if (objct* object = node->object) {
                // Records the node matrix that this object was placed under.
                if (!fixed) std::memcpy(list.writableNodeForward(object), acc, kMatrixBytes);
                float m[16];
                placeObject(object, acc, m);
                // Bounding wrappers draw nothing themselves. Their inner object is placed under
                // the wrapper's own matrix, and only boxes, not spheres, feed the bounds pass.
                if (object->type == objBoundingBox || object->type == objBoundingSphere) {
                    if (bounds && object->type == objBoundingBox) {
                        boxBounds(static_cast<vornBox*>(object->geometry), m, v);
                    }
                    if (objct* inner = object->inner) {
                        if (!fixed) std::memcpy(list.writableNodeForward(inner), m, kMatrixBytes);
                        float im[16];
                        placeObject(inner, m, im);
                        if (draw) drawObject(inner, im, v);
                    }
                } else if (draw) {
                    drawObject(object, m, v);
                }
            }

            // A sibling inherits this node's parent matrix, while a child inherits this node's
            // accumulated one.
            if (node->nextSibling) {
                SFrame* e = stack.mPush(node->nextSibling);
                if (!fixed) fillEntry(e, node->nextSibling, parent);
            }
            if (node->firstChild) {
                SFrame* e = stack.mPush(node->firstChild);
                if (!fixed) fillEntry(e, node->firstChild, acc);
            }
        }
    }
    // One partly or wholly clipped box anywhere voids the whole region.
    if (camera->regionDisabled) camera->regionValid = 0;
}
