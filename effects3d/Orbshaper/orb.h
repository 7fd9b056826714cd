// Orbshaper's geometry: the layer wrapped onto a sphere. "Wrap" 1 is a whole
// sphere and 0 a flat rectangle, both from the shape catalogue; in between
// (and below 0, hollow towards the viewer) a latitude-longitude patch of a
// larger sphere whose arcs keep the lengths of the rectangle's sides.
#pragma once

#include "effects3d/Orbshaper/params.h"
#include "effects3d/Tubeshaper/wrapmesh.h"
#include "engine/shapes.h"

namespace orbshaper {

enum OrbForm { orbSphere, orbFlat, orbMesh };

// What the geometry reads of the parameters.
struct OrbInputs {
    PF_Fixed wrap;        // raw 16.16
    float radius;         // R
    int latitudeSegments, longitudeSegments;
    bool pivot;           // "Pivot Point": the patch's depth centred on the node's origin
    bool invert;          // "Invert Texture Horizontally"
    CImageMap* texture;   // null without a texture
    int renderMode;
};

// Only +1 is the whole sphere. A raw wrap of +-1 halves to a latitude span of
// 0 (an infinite latitude radius): it is as good as flat and built flat.
inline OrbForm orbForm(PF_Fixed wrap)
{
    if (wrap == 65536)
        return orbSphere;
    if (wrap / 2 == 0)
        return orbFlat;
    return orbMesh;
}

namespace detail {

inline void orbMesh(wrap::QuadMesh& mesh, const OrbInputs& in)
{
    const PF_Fixed omega = in.wrap;
    const bool positive = omega > 0;
    const float R = in.radius;
    const int nLat = wrap::clampSegments(in.latitudeSegments, kMinSegments, kMaxSegments);
    const int nLon = wrap::clampSegments(in.longitudeSegments, kMinSegments, kMaxSegments);

    const float a = positive ? static_cast<float>(omega) / 65536.0f
                             : static_cast<float>(omega) * (-1.0f / 65536.0f);
    // The longitude span follows the layer's aspect, from its own at a flat
    // wrap to a whole turn for a whole sphere.
    float kk = 1.0f;
    if (in.texture) {
        const float texW = in.texture->widthF, texH = in.texture->heightF;
        const float k = texW / (texH + texH);
        kk = k + (texW / (texH * -2.0f) + 1.0f) * a;
    }
    wrap::AngleTable lon{};
    wrap::fillTable(lon, (wrap::kPi * a) * kk, positive, nLon);
    const float R1 = R / a;
    float off = 0.0f;
    if (in.pivot)
        off = positive ? ((1.0f + lon.cosines[0]) * -0.5f) * R1
                       : ((1.0f - lon.cosines[0]) * 0.5f) * R1;

    // The latitude takes the raw value halved, not w.
    const PF_Fixed half = omega / 2;
    const bool latPositive = half >= 0;
    const float t = static_cast<float>(half < 0 ? -half : half) / 65536.0f;
    wrap::AngleTable lat{};
    wrap::fillTable(lat, wrap::kPi * t, latPositive, nLat);
    const float R2 = R / (t + t);

    float X[wrap::kTableSize], S[wrap::kTableSize], C[wrap::kTableSize], B[wrap::kTableSize];
    for (int j = 0; j <= nLon; ++j) {
        const float c = lon.cosines[j], s = lon.sines[j];
        if (positive) {
            X[j] = R1 * c + R1 + off;
            S[j] = s;
            C[j] = -c;
        } else {
            X[j] = c * R1 - R1 + off;
            S[j] = -s;
            C[j] = c;
        }
        B[j] = static_cast<float>(-static_cast<double>(s) * static_cast<double>(R1));
    }
    float A[wrap::kTableSize], Y[wrap::kTableSize];
    for (int i = 0; i <= nLat; ++i) {
        const float c = lat.cosines[i];
        A[i] = latPositive ? R2 * c + R2 : R2 * c - R2;
        Y[i] = lat.sines[i] * R2;
    }
    auto vertex = [&](int i, int j) { return vornPoint{S[j] * A[i] + B[j], Y[i], C[j] * A[i] + X[j]}; };
    auto normal = [&](int i, int j) {
        const float c = lat.cosines[i], s = lat.sines[i];
        vornPoint n = latPositive ? vornPoint{S[j] * c, s, C[j] * c}
                                  : vornPoint{S[j] * -c, -s, C[j] * -c};
        vecNormalize(&n);
        return n;
    };
    auto uv = [&](int i, int j) { return vornPoint{wrap::ratio(j, nLon), wrap::ratio(nLat - i, nLat), 0.0f}; };

    mesh.segments = nLon;
    mesh.perSegment = nLat;
    mesh.groupPrefix = "box2";
    for (int j = 0; j < nLon; ++j)
        for (int i = 0; i < nLat; ++i)
            mesh.quads.push_back(wrap::MeshQuad{
                {vertex(i, j + 1), vertex(i + 1, j + 1), vertex(i + 1, j), vertex(i, j)},
                {normal(i, j + 1), normal(i + 1, j + 1), normal(i + 1, j), normal(i, j)},
                {uv(i, j + 1), uv(i + 1, j + 1), uv(i + 1, j), uv(i, j)}});
}

}  // namespace detail

// Builds the orb under the list's current node (the world node), into the
// render's lists. The surface "surf0" must be in the list already.
inline void buildOrb(CObjectList& list, SceneLists& l, const OrbInputs& in)
{
    const int texMode = in.invert ? texFlipped : texStandard;
    const float R = in.radius;
    const OrbForm form = orbForm(in.wrap);
    if (form == orbMesh) {
        wrap::QuadMesh mesh;
        detail::orbMesh(mesh, in);
        wrap::buildQuadMesh(list, l, mesh, in.texture, texMode, nullptr);
        return;
    }

    int geomCounter = 0;
    if (form == orbSphere) {
        // Without pivot moved by R along +z, its near pole at the origin.
        const char* letters = "t";
        const float xs[1] = {0.0f}, ys[1] = {0.0f}, zs[1] = {R};
        addShape(list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
                 &l.triangles, &l.quads, l.surfaces, &l.objects, 0, 0, 0, 0, 0, 0, R, 0.0f,
                 shapeSphere, in.texture, in.renderMode, false, &geomCounter, nullptr, 0,
                 letters, xs, ys, zs, in.pivot ? 0 : 1, texMode);
        return;
    }
    // Half-extents the mesh's arcs approach as the wrap goes to 0; without a
    // texture as if the layer were twice as wide as high.
    const float H = (R * wrap::kPi) * 0.5f;
    const float W = in.texture ? (in.texture->widthF / in.texture->heightF) * ((R * wrap::kPi) * 0.5f)
                               : R * wrap::kPi;
    addShape(list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
             &l.triangles, &l.quads, l.surfaces, &l.objects, 0, 0, 0, 0, 0, 0, W, H, shapeQuad,
             in.texture, in.renderMode, false, &geomCounter, nullptr, 0, nullptr, nullptr,
             nullptr, nullptr, 0, texMode);
}

}  // namespace orbshaper
