// Tubeshaper's geometry: the layer wrapped around a cylinder ("Wrap", its
// width curled around an axis parallel to its height) and bent around a
// second axis ("Flex", its height curled around an axis parallel to its
// width). Flat, a full wrap or a full flex are shapes of the catalogue; every
// other case is a quad mesh.
#pragma once

#include "effects3d/Tubeshaper/params.h"
#include "effects3d/Tubeshaper/wrapmesh.h"
#include "engine/shapes.h"

namespace tubeshaper {

enum TubeBranch {
    tubeFlat,      // neither wrapped nor flexed: a quad
    tubeWrapFull,  // wrapped once around, not flexed: a cylinder
    tubeWrapMesh,
    tubeFlexFull,  // flexed once around, not wrapped: a cylinder along y
    tubeFlexMesh,
    tubeBothMesh,
};

constexpr PF_Fixed kOneTurn = 65536;  // raw 16.16 value of 1

// Exact compares of the raw values: only +1 is a full turn.
inline TubeBranch tubeBranch(PF_Fixed wrap, PF_Fixed flex)
{
    if (flex == 0) {
        if (wrap == 0)
            return tubeFlat;
        return wrap == kOneTurn ? tubeWrapFull : tubeWrapMesh;
    }
    if (wrap == 0)
        return flex == kOneTurn ? tubeFlexFull : tubeFlexMesh;
    return tubeBothMesh;
}

// What the geometry reads of the parameters.
struct TubeInputs {
    PF_Fixed wrap, flex;  // raw 16.16
    float width, height;  // W, H
    int wrapSegments, flexSegments;
    bool pivot;           // "Pivot Point": the wrap turns about the cylinder's centre
    bool invert;          // "Invert Texture Horizontally"
    CImageMap* texture;   // null without a texture
    int renderMode;
};

inline float fromFixed(PF_Fixed v) { return static_cast<float>(v) * (1.0f / 65536.0f); }

namespace detail {

// A wrap of w over segments segments: its table, radius R and pivot offset.
struct WrapArc {
    wrap::AngleTable t{};
    bool positive;
    float R;  // radius of the circle the layer's width is curled onto
    float o;  // pivot offset, 0 without pivot
};

inline void wrapArc(WrapArc& arc, float w, int segments, float W, bool pivot)
{
    arc.positive = w > 0.0f;
    const float a = arc.positive ? w : -w;
    wrap::fillTable(arc.t, a * wrap::kPi, arc.positive, segments);
    arc.R = W / a;
    const float c0 = arc.t.cosines[0];
    arc.o = !pivot ? 0.0f : (arc.positive ? (1.0f + c0) * 0.5f * W : (1.0f - c0) * 0.5f * W);
}

// X of wrap step i, the arc's profile across the layer's width.
inline float wrapX(const WrapArc& arc, int i)
{
    const float c = arc.t.cosines[i];
    return arc.positive ? arc.R * c + arc.R - arc.o : arc.R * c - arc.R + arc.o;
}

inline void wrapMesh(wrap::QuadMesh& mesh, wrap::Bounds& root, const TubeInputs& in, int n)
{
    WrapArc arc{};
    wrapArc(arc, fromFixed(in.wrap), n, in.width, in.pivot);
    const float R = arc.R, H = in.height;
    vornPoint P[wrap::kTableSize], N[wrap::kTableSize];
    for (int i = 0; i <= n; ++i) {
        const float c = arc.t.cosines[i], s = arc.t.sines[i];
        P[i] = vornPoint{wrapX(arc, i), R * s, 0.0f};
        N[i] = arc.positive ? vornPoint{c, s, 0.0f} : vornPoint{-c, -s, 0.0f};
    }
    mesh.segments = n;
    mesh.perSegment = 1;
    mesh.groupPrefix = "box3";
    for (int i = 0; i < n; ++i) {
        const float u0 = wrap::ratio(n - i, n), u1 = wrap::ratio(n - i - 1, n);
        mesh.quads.push_back(wrap::MeshQuad{
            {{P[i].x, P[i].y, -H}, {P[i + 1].x, P[i + 1].y, -H},
             {P[i + 1].x, P[i + 1].y, H}, {P[i].x, P[i].y, H}},
            {N[i], N[i + 1], N[i + 1], N[i]},
            {{u0, 0.0f, 0.0f}, {u1, 0.0f, 0.0f}, {u1, 1.0f, 0.0f}, {u0, 1.0f, 0.0f}}});
    }
    const float far = R * arc.t.cosines[0];
    if (arc.positive) {
        root.xMin = -arc.o;
        root.xMax = far + R - arc.o;
    } else {
        root.xMin = far - R + arc.o;
        root.xMax = arc.o;
    }
    root.yMax = (in.pivot ? 1.05f : 1.5f) * R;
    root.yMin = -root.yMax;
    root.zMax = 1.05f * H;
    root.zMin = -root.zMax;
}

inline void flexMesh(wrap::QuadMesh& mesh, wrap::Bounds& root, const TubeInputs& in, int m)
{
    const float f = fromFixed(in.flex);
    const bool positive = f > 0.0f;
    const float a = positive ? f : -f;
    wrap::AngleTable t{};
    wrap::fillTable(t, a * wrap::kPi, positive, m);
    const float R = in.height / wrap::kPi / a;
    const float D = wrap::kPi * in.width;
    float Z[wrap::kTableSize], S[wrap::kTableSize];
    vornPoint M[wrap::kTableSize];
    for (int i = 0; i <= m; ++i) {
        const float c = t.cosines[i], s = t.sines[i];
        Z[i] = positive ? R * c + R : R * c - R;
        S[i] = R * s;
        M[i] = positive ? vornPoint{c, 0.0f, s} : vornPoint{-c, 0.0f, -s};
    }
    mesh.segments = m;
    mesh.perSegment = 1;
    mesh.groupPrefix = "box4";
    for (int i = 0; i < m; ++i) {
        const float v0 = wrap::ratio(m - i - 1, m), v1 = wrap::ratio(m - i, m);
        mesh.quads.push_back(wrap::MeshQuad{
            {{Z[i + 1], -D, S[i + 1]}, {Z[i], -D, S[i]}, {Z[i], D, S[i]}, {Z[i + 1], D, S[i + 1]}},
            {M[i + 1], M[i], M[i], M[i + 1]},
            {{0.0f, v0, 0.0f}, {0.0f, v1, 0.0f}, {1.0f, v1, 0.0f}, {1.0f, v0, 0.0f}}});
    }
    const float far = R * t.cosines[0];
    root.xMin = positive ? 0.0f : far - R;
    root.xMax = positive ? far + R : 0.0f;
    root.yMax = 1.05f * D;
    root.yMin = -root.yMax;
    root.zMax = 1.05f * R;
    root.zMin = -root.zMax;
}

// The wrapped profile bent around the flex axis.
inline void bothMesh(wrap::QuadMesh& mesh, const TubeInputs& in, int n, int m)
{
    WrapArc arc{};
    wrapArc(arc, fromFixed(in.wrap), n, in.width, in.pivot);
    const float f = fromFixed(in.flex);
    const bool flexPositive = f > 0.0f;
    const float af = flexPositive ? f : -f;
    wrap::AngleTable ft{};
    wrap::fillTable(ft, af * wrap::kPi, flexPositive, m);
    const float RF = in.height / (wrap::kPi * af);

    // Grid point (j, k) at [k * (n + 1) + j].
    std::vector<vornPoint> point(static_cast<size_t>((n + 1) * (m + 1)));
    std::vector<vornPoint> normal(point.size());
    for (int k = 0; k <= m; ++k) {
        const float cf = ft.cosines[k], sf = ft.sines[k];
        const float A = flexPositive ? RF * cf + RF : RF * cf - RF;
        const float B = RF * sf;
        const float P = flexPositive ? -cf : cf;
        const float Q = flexPositive ? -sf : sf;
        for (int j = 0; j <= n; ++j) {
            const float X = wrapX(arc, j);
            const float cw = arc.t.cosines[j], sw = arc.t.sines[j];
            const size_t at = static_cast<size_t>(k * (n + 1) + j);
            point[at] = vornPoint{P * X + A, arc.R * sw, Q * X + B};
            vornPoint nv{P * cw, sw, Q * cw};
            if (!arc.positive)
                nv = vornPoint{-nv.x, -nv.y, -nv.z};
            vecNormalize(&nv);
            normal[at] = nv;
        }
    }
    auto at = [n](int j, int k) { return static_cast<size_t>(k * (n + 1) + j); };
    mesh.segments = m;
    mesh.perSegment = n;
    mesh.groupPrefix = "box2";
    for (int k = 0; k < m; ++k) {
        const float v0 = wrap::ratio(m - k - 1, m), v1 = wrap::ratio(m - k, m);
        for (int j = 0; j < n; ++j) {
            const float u0 = wrap::ratio(n - j, n), u1 = wrap::ratio(n - j - 1, n);
            const size_t c[4] = {at(j, k + 1), at(j + 1, k + 1), at(j + 1, k), at(j, k)};
            mesh.quads.push_back(wrap::MeshQuad{
                {point[c[0]], point[c[1]], point[c[2]], point[c[3]]},
                {normal[c[0]], normal[c[1]], normal[c[2]], normal[c[3]]},
                {{u0, v0, 0.0f}, {u1, v0, 0.0f}, {u1, v1, 0.0f}, {u0, v1, 0.0f}}});
        }
    }
}

}  // namespace detail

// Builds the tube under the list's current node (the world node), into the
// render's lists. The surface "surf0" must be in the list already.
inline void buildTube(CObjectList& list, SceneLists& l, const TubeInputs& in)
{
        const int texMode = in.invert ? texFlipped : texStandard;
    const float W = in.width, H = in.height;
    const TubeBranch branch = tubeBranch(in.wrap, in.flex);

    if (branch == tubeFlat || branch == tubeWrapFull || branch == tubeFlexFull) {
        int selector = shapeCylinder, count = 0, mode = texMode;
        float sizeW = W, sizeH = H;
        const char* letters = "";
        float xs[2] = {0.0f, 0.0f}, ys[2] = {0.0f, 0.0f}, zs[2] = {0.0f, 0.0f};
        if (branch == tubeFlat) {
            // Stood up in the plane x = 0, its width along y and its height along z.
            selector = shapeQuad;
            sizeW = wrap::kPi * W;
            letters = "xy";
            xs[0] = 90.0f;
            ys[1] = 90.0f;
            count = 2;
        } else if (branch == tubeWrapFull) {
            // Without pivot the node's origin lies on the surface.
            letters = "t";
            xs[0] = W;
            count = in.pivot ? 0 : 1;
        } else {
            // Circumference 2H, its axis turned onto y, the origin on its surface.
            sizeW = H / wrap::kPi;
            sizeH = wrap::kPi * W;
            letters = "tx";
            xs[0] = sizeW;
            xs[1] = -90.0f;
            count = 2;
            mode = in.invert ? texSwappedFlipped : texSwapped;
        }
        int geomCounter = 0;
        addShape(list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
                 &l.triangles, &l.quads, l.surfaces, &l.objects, 0, 0, 0, 0, 0, 0, sizeW, sizeH,
                 selector, in.texture, in.renderMode, false, &geomCounter, nullptr, 0, letters,
                 xs, ys, zs, count, mode);
        return;
    }

    const int n = wrap::clampSegments(in.wrapSegments, kMinSegments, kMaxSegments);
    const int m = wrap::clampSegments(in.flexSegments, kMinSegments, kMaxSegments);
    wrap::QuadMesh mesh;
    wrap::Bounds root = wrap::kNoBounds;
    if (branch == tubeWrapMesh)
        detail::wrapMesh(mesh, root, in, n);
    else if (branch == tubeFlexMesh)
        detail::flexMesh(mesh, root, in, m);
    else
        detail::bothMesh(mesh, in, n, m);
    wrap::buildQuadMesh(list, l, mesh, in.texture, texMode,
                        branch == tubeBothMesh ? nullptr : &root);
}

}  // namespace tubeshaper
