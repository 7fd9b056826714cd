// Shading one ray: nearest hit, lights with shadows, highlights, mirror ray,
// reflection map and refraction, added in that order.
#include "engine/tracer.h"

#include <cmath>
#include <cstdlib>

#include "engine/primitives.h"
#include "engine/texture.h"

TraceCounters& traceCounters()
{
    // Per thread: renders on other threads neither race on nor add to them.
    static thread_local TraceCounters counters = {0, 0, 0};
    return counters;
}

namespace {

// 2^-31: rand() scaled to [0, 1).
constexpr float kRandScale = 4.656612873e-10f;
// 1/pi and 1/(2 pi), as the sphere's own texture coordinates use them.
constexpr float kInvPi = 0.3183099f;
constexpr float kInvTwoPi = 0.15915494f;
// More squarings leave any highlight factor at 0, 1 or infinity.
constexpr int kMaxHighlightSquarings = 64;

// The hit point and normals, with the bump map or without it.
void hitPointAndNormals(vornIntersection* hit, vornRay* ray, vornPoint* point,
                        vornPoint* normal, vornPoint* outward, bool withBumps)
{
    *point = ray->origin;
    vecScaleAdd(point, &ray->dir, hit->t);

    objct* object = hit->object;
    const Surface_info* surface = object->surface;
    CImageMap* bumpMap = (withBumps && surface) ? surface->bumpMap : nullptr;
    const bool hasBump = bumpMap != nullptr;
    const float bumpiness = (withBumps && surface) ? surface->bumpiness : 0.0f;

    switch (object->type) {
    case objSphere: sphere_normal(hit, ray, point, normal, outward); break;
    case objBox: box_normal(hit, ray, point, normal, outward); break;
    case objCylinder: cylinder_normal(hit, ray, point, normal, outward); break;
    case objCone: coneNormal(hit, ray, point, normal, outward); break;
    case objDisk: disk_normal(hit, ray, point, normal, outward); break;
    case objPolygon:
        polygon_normal(hit, ray, point, normal, outward, hasBump, bumpMap, bumpiness);
        break;
    case objQuad:
        quad_normal(hit, ray, point, normal, outward, hasBump, bumpMap, bumpiness);
        break;
    case objTriangle:
        triangle_normal(hit, ray, point, normal, outward, hasBump, bumpMap, bumpiness);
        break;
    default: break;  // no normal: the caller's buffers stay
    }
}

// Opacity of the side seen from direction D: the back is where the outward
// normal does not face against D.
float sideOpacity(const Surface_info& surface, const vornPoint* outward, const vornPoint* D)
{
    if (surface.useBackOpacity != 0 && !(vecDot(outward, D) < 0.0f))
        return surface.backOpacity;
    return surface.opacity;
}

// Unit direction from P to a light (directional lights: from the target to
// the light, the same everywhere).
void lightDirection(const vornLight& light, const vornPoint* P, vornPoint* L)
{
    if (light.lightType == lightDirectional)
        vecSub(&light.position, &light.target, L);
    else
        vecSub(&light.position, P, L);
    vecNormalize(L);
}

// Spot cone weight of a direction L towards the light: 0 outside, 1 inside,
// smooth in between.
float spotFactor(const vornLight& light, const vornPoint* L)
{
    vornPoint axis;
    vecSub(&light.position, &light.target, &axis);  // not normalised
    const float s = vecDot(&axis, L);
    if (s < light.spotLow)
        return 0.0f;
    if (s > light.spotHigh)
        return 1.0f;
    // A cone whose thresholds coincide has a hard edge; 0/0 would be NaN.
    if (!(light.spotHigh > light.spotLow))
        return s >= light.spotHigh ? 1.0f : 0.0f;
    const float x = (s - light.spotLow) / (light.spotHigh - light.spotLow);
    return x * x * (3.0f - 2.0f * x);
}

// k squared (n - 1) times for n = the specular power rounded half to even.
float highlightPower(float k, float specularPower)
{
    const float n = std::nearbyint(specularPower);
    if (!(n >= 2.0f))
        return k;
    const int squarings = n > static_cast<float>(kMaxHighlightSquarings)
                              ? kMaxHighlightSquarings
                              : static_cast<int>(n) - 1;
    for (int i = 0; i < squarings; ++i)
        k = k * k;
    return k;
}

void addScaled(vornColor* color, float s, const vornColor& c)
{
    color->r += s * c.r;
    color->g += s * c.g;
    color->b += s * c.b;
}

// Diffuse term of one light direction: weight × S × light colour per channel.
void addDiffuse(vornColor* color, float weight, const vornColor& S, const vornColor& lightColor)
{
    color->r += weight * S.r * lightColor.r;
    color->g += weight * S.g * lightColor.g;
    color->b += weight * S.b * lightColor.b;
}

// trunc(v) within 0 .. count - 1, clamped as a float so that the conversion
// stays in range; NaN (from a degenerate normal) gives 0.
int clampedIndex(float v, int count)
{
    if (!(v > 0.0f))
        return 0;
    const float last = static_cast<float>(count - 1);
    return static_cast<int>(v < last ? v : last);
}

// Texel of the spherical reflection map seen in direction R.
void reflectionTexel(CImageMap& map, const vornPoint& R, vornColor* texel)
{
    // Rounding can push |R.y| a hair past 1; acos would give NaN there.
    float ny = -R.y;
    if (ny > 1.0f)
        ny = 1.0f;
    else if (ny < -1.0f)
        ny = -1.0f;
    const float theta = std::acos(ny);
    const float v = theta * kInvPi;
    float u = 0.0f;
    if (v > 0.0f && v < 1.0f) {
        float q = R.z / std::sin(theta);
        if (q > 1.0f)
            q = 1.0f;
        else if (!(q >= -1.0f))
            q = -1.0f;
        const float phi = std::acos(q) * kInvTwoPi;
        u = R.x < 0.0f ? phi : 1.0f - phi;
    }
    map.fGetPixelAsFloats(clampedIndex((1.0f - v) * map.heightF, map.height),
                          clampedIndex(u * map.widthF, map.width), texel->r, texel->g, texel->b,
                          texel->a);
}

template <typename Record>
bool planeOf(const objct* object, const vornPoint** normal, float* d)
{
    const Record* r = static_cast<const Record*>(object->geometry);
    *normal = &r->normal;
    *d = r->d;
    return true;
}

// The plane record of a flat object (its normal and d in its own frame), or
// false for a kind that is not flat.
bool flatPlane(const objct* object, const vornPoint** normal, float* d)
{
    switch (object->type) {
    case objPolygon: return planeOf<vornPolygon>(object, normal, d);
    case objQuad: return planeOf<vornQuad>(object, normal, d);
    case objDisk: return planeOf<vornDisk>(object, normal, d);
    case objTriangle: return planeOf<vornTriangle>(object, normal, d);
    default: return false;
    }
}

bool sameMatrix(const float* a, const float* b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// A ray that leaves a flat surface (polygon, quad, disk, triangle) meets
// its plane only at its origin: a hit on that object, or on a cell of the
// same plane (same kind, plane record and placement), is rounding and not
// seen. Hit points land off their plane by the ray transform's rounding, so
// the tolerance alone does not keep such rays off it.
bool leavesSurface(const objct* from, const objct* hit)
{
    if (!from)
        return false;
    const vornPoint* n0;
    const vornPoint* n1;
    float d0, d1;
    if (!flatPlane(from, &n0, &d0))
        return false;
    if (hit == from)
        return true;
    // Another cell of the same plane: a flat record of the same kind with
    // the same plane, placed by the same matrices (the cells of a mesh).
    if (hit->type != from->type || !flatPlane(hit, &n1, &d1))
        return false;
    if (n0->x != n1->x || n0->y != n1->y || n0->z != n1->z || d0 != d1)
        return false;
    if (!sameMatrix(from->nodeInverse(), hit->nodeInverse()))
        return false;
    if (from->ownIsIdentity && hit->ownIsIdentity)
        return true;
    return from->ownIsIdentity == hit->ownIsIdentity &&
           sameMatrix(from->ownInverse(), hit->ownInverse());
}

}  // namespace

void findIntersectionNormal(vornIntersection* hit, vornRay* ray, vornPoint* point,
                            vornPoint* normal, vornPoint* outward)
{
    hitPointAndNormals(hit, ray, point, normal, outward, true);
}

float calculateShadow(vornPoint* lightPoint, vornPoint* L, vornPoint* origin,
                      vornIntersection* hits, CObjectList& list, bool directional,
                      const objct* leaving)
{
    ++traceCounters().shadowRays;

    float tL;
    if (L->x != 0.0f)
        tL = (lightPoint->x - origin->x) / L->x;
    else if (L->y != 0.0f)
        tL = (lightPoint->y - origin->y) / L->y;
    else
        tL = (lightPoint->z - origin->z) / L->z;

    vornRay ray = {*origin, *L};
    const int count = findAllIntersections(&ray, hits, -1, list, -1, 0.0f, 0, 0.0f);

    float T = 1.0f;
    for (int i = 0; i < count; ++i) {
        vornIntersection hit = hits[i];
        if (!directional && !(tL > hit.t))
            continue;  // at or beyond the light
        if (leavesSurface(leaving, hit.object))
            continue;
        const Surface_info* surface = hit.object->surface;
        if (!surface)
            continue;
        vornPoint point, normal = {0.0f, 0.0f, 0.0f}, outward = {0.0f, 0.0f, 0.0f};
        hitPointAndNormals(&hit, &ray, &point, &normal, &outward, false);
        vornColor c;
        procedural_shader(&c, sideOpacity(*surface, &outward, L), hit.object, &point, &normal,
                          nullptr, nullptr, nullptr, nullptr);
        T = T * (1.0f - c.a);
        if (T == 0.0f)
            break;
    }
    return T;
}

namespace {

// Room for the hits of one ray and its shadow walks. A walk writes every
// entry it reports and nothing reads beyond them, so the room is left
// uncleared rather than clearing 100 entries for every ray.
struct HitRoom {
    union {
        vornIntersection hits[kMaxIntersections];
    };
    HitRoom() {}
};

}  // namespace

int trace(vornRay* ray, vornColor* color, int depth, vornLight* lights, int lightCount,
          int lightSamples, CObjectList& list, int row, float rowF, int col, float colF,
          const Options_info& options, Trace_info& topLeft, Trace_info& topRight,
          Trace_info& bottomLeft, Trace_info& record, const objct* leaving)
{
    TraceCounters& counters = traceCounters();
    if (depth == 0)
        ++counters.primaryRays;
    else
        ++counters.secondaryRays;

    record.litCount = 0;
    record.areaLightSampled = 0;
    record.reflective = 0;
    record.reflectionMapped = 0;
    record.transparent = 0;
    record.depth = depth;

    // The shadow walks below reuse this list, so the nearest hit is kept
    // by value.
    HitRoom room;
    vornIntersection* const hits = room.hits;
    const int count = findAllIntersections(ray, hits, depth, list, row, rowF, col, colF);

    // An object without a material (its surface name was not found) is not
    // seen.
    int nearestIndex = -1;
    for (int i = 0; i < count; ++i)
        if (hits[i].object->surface && !leavesSurface(leaving, hits[i].object)
            && (nearestIndex < 0 || hits[i].t < hits[nearestIndex].t))
            nearestIndex = i;
    if (nearestIndex < 0) {
        *color = vornColor{0.0f, 0.0f, 0.0f, 0.0f};
        record.objectId = -1;
        return -1;
    }
    vornIntersection nearest = hits[nearestIndex];
    objct* object = nearest.object;
    const Surface_info& surface = *object->surface;
    const int id = object->id;
    record.objectId = id;

    const vornPoint D = ray->dir;
    // Kinds without a normal function leave N and O as they are.
    vornPoint P, N = {0.0f, 0.0f, 0.0f}, O = {0.0f, 0.0f, 0.0f};
    findIntersectionNormal(&nearest, ray, &P, &N, &O);

    const float alpha = sideOpacity(surface, &O, &D);

    record.reflective = surface.specular > 0.0f;
    record.reflectionMapped = surface.reflectivity > 0.0f;
    record.transparent = alpha < 1.0f;
    record.minifiable = object->texMode == texStandard;
    record.minified = 0;
    record.hitU = object->hitU;
    record.hitV = object->hitV;

    vornColor S;
    procedural_shader(&S, alpha, object, &P, &N, nullptr, nullptr, nullptr, nullptr);
    record.shaderColor = S;

    if (options.aaLevels != 0 && row != 0 && col != 0
        && needToMinify(topLeft, topRight, bottomLeft, record, options, *object)) {
        object->texMode += texMinifyOffset;
        procedural_shader(&S, alpha, object, &P, &N, &topLeft, &topRight, &bottomLeft, &record);
        object->texMode -= texMinifyOffset;
        record.minified = 1;
    }

    // Ambient.
    color->r = S.r * surface.ambient;
    color->g = S.g * surface.ambient;
    color->b = S.b * surface.ambient;
    color->a = S.a;

    // The share of a light that reaches P along L from `from`, dimmed by
    // what lies between; all of it from a light that casts no shadows.
    auto reaching = [&](const vornLight& light, vornPoint from, vornPoint& L, bool directional) {
        return light.castsShadows ? calculateShadow(&from, &L, &P, hits, list, directional, object) : 1.0f;
    };

    // Diffuse, light by light.
    for (int i = 0; i < lightCount; ++i) {
        const vornLight& light = lights[i];
        const bool directional = light.lightType == lightDirectional;
        vornPoint L;
        if (light.radius == 0.0f || directional) {
            lightDirection(light, &P, &L);
            float d = vecDot(&N, &L);
            if (!(d > 0.0f))
                continue;
            const float t = reaching(light, light.position, L, directional);
            if (!(t > 0.0f))
                continue;
            ++record.litCount;
            if (light.lightType == lightSpot)
                d = d * spotFactor(light, &L);
            addDiffuse(color, d * surface.diffuse * t, S, light.color);
        } else {
            record.areaLightSampled = 1;
            for (int s = 0; s < lightSamples; ++s) {
                vornPoint v;
                v.x = static_cast<float>(rand()) * kRandScale * 2.0f - 1.0f;
                v.y = static_cast<float>(rand()) * kRandScale * 2.0f - 1.0f;
                v.z = static_cast<float>(rand()) * kRandScale * 2.0f - 1.0f;
                vecNormalize(&v);
                vornPoint Lp = light.position;
                vecScaleAdd(&Lp, &v, light.radius);
                vecSub(&Lp, &P, &L);
                vecNormalize(&L);
                const float d = vecDot(&N, &L);
                if (!(d > 0.0f))
                    continue;
                const float t = reaching(light, Lp, L, false);
                if (!(t > 0.0f))
                    continue;
                addDiffuse(color,
                           d * surface.diffuse * (1.0f / static_cast<float>(lightSamples)) * t,
                           S, light.color);
            }
        }
    }

    // Mirror direction.
    vornPoint R = {0.0f, 0.0f, 0.0f};
    const bool highlights = depth <= 2 && surface.specular > 0.0f;
    if (highlights || surface.reflectivity > 0.0f) {
        const float c = -vecDot(&D, &N);
        R = D;
        vecScaleAdd(&R, &N, 2.0f * c);
        vecNormalize(&R);
    }

    // Highlights (not tinted by the surface) and the mirror ray.
    if (highlights) {
        record.reflective = 1;
        for (int i = 0; i < lightCount; ++i) {
            const vornLight& light = lights[i];
            const bool directional = light.lightType == lightDirectional;
            vornPoint L;
            lightDirection(light, &P, &L);
            float k = vecDot(&L, &R);
            if (!(k > 0.0f))
                continue;
            const float t = reaching(light, light.position, L, directional);
            if (!(t > 0.0f))
                continue;
            k = highlightPower(k, surface.specularPower);
            if (!(k > 0.0f))
                continue;
            const float w = k * surface.specular * t;
            color->r += w * light.color.r;
            color->g += w * light.color.g;
            color->b += w * light.color.b;
        }
        if (options.noReflectionRays == 0) {
            vornRay mirror = {P, R};
            vornColor M;
            trace(&mirror, &M, depth + 1, lights, lightCount, lightSamples, list, row, rowF, col,
                  colF, options, topLeft, topRight, bottomLeft, record, object);
            addScaled(color, surface.specular, M);
        }
    }

    // Spherical reflection map.
    if (surface.reflectivity > 0.0f && surface.reflectionMap
        && surface.reflectionMap->width > 0 && surface.reflectionMap->height > 0) {
        record.reflectionMapped = 1;
        vornColor texel;
        reflectionTexel(*surface.reflectionMap, R, &texel);
        addScaled(color, surface.reflectivity, texel);
    }

    // Refraction. The ratio follows the side the normal faces, and N always
    // faces the ray, so the ratio is 1/index on both ways through a surface.
    if (depth <= 2 && (alpha < 1.0f || color->a < 1.0f)) {
        record.transparent = 1;
        const float c = -vecDot(&D, &N);
        const float eta = c >= 0.0f ? 1.0f / surface.refractiveIndex : surface.refractiveIndex;
        const float k = 1.0f - eta * eta * (1.0f - c * c);
        // k < 0 is total internal reflection; NaN (an index of 0) is treated alike.
        if (k >= 0.0f) {
            const float m = eta * c - std::sqrt(k);
            vornRay refracted;
            refracted.origin = P;
            refracted.dir.x = eta * D.x + m * N.x;
            refracted.dir.y = eta * D.y + m * N.y;
            refracted.dir.z = eta * D.z + m * N.z;
            vecNormalize(&refracted.dir);
            vornColor F;
            trace(&refracted, &F, depth + 1, lights, lightCount, lightSamples, list, row, rowF,
                  col, colF, options, topLeft, topRight, bottomLeft, record, object);
            const float a = color->a;
            color->r = (1.0f - a) * F.r + a * color->r;
            color->g = (1.0f - a) * F.g + a * color->g;
            color->b = (1.0f - a) * F.b + a * color->b;
            color->a = 1.0f - (1.0f - F.a) * (1.0f - a);
        }
    }

    if (color->r > 1.0f) color->r = 1.0f;
    if (color->g > 1.0f) color->g = 1.0f;
    if (color->b > 1.0f) color->b = 1.0f;
    return id;
}
