// The recursive ray tracer: shading one ray (lights, shadows, highlights,
// mirror rays, reflection map, refraction) and rendering a frame of primary
// rays, with adaptive corner subdivision when anti-aliasing is on.
#pragma once

#include "engine/image.h"
#include "engine/intersect.h"
#include "engine/math.h"
#include "engine/records.h"
#include "engine/scene.h"

// Rays traced on the calling thread since it last reset them, for the
// benchmark and the tests; they change no image.
struct TraceCounters {
    long long primaryRays;    // depth 0
    long long secondaryRays;  // mirror and refracted rays
    long long shadowRays;
};
TraceCounters& traceCounters();

// ---------------------------------------------------------------------------
// Shading one ray.

// Hit point, normal facing the ray and outward normal of a hit. Must follow
// the walk that found the hit, before the next walk.
void findIntersectionNormal(vornIntersection* hit, vornRay* ray, vornPoint* point,
                            vornPoint* normal, vornPoint* outward);

// Fraction of light (0..1) reaching origin from lightPoint along the unit
// direction L; occluders dim it by their alpha. hits is scratch space of
// kMaxIntersections entries. leaving: the surface origin lies on, or null;
// a flat one (and the cells of its plane) is not met again.
float calculateShadow(vornPoint* lightPoint, vornPoint* L, vornPoint* origin,
                      vornIntersection* hits, CObjectList& list, bool directional,
                      const objct* leaving = nullptr);

// Shades the ray into color (red, green, blue at most 1) and fills record.
// Returns the id of the object hit, or -1. row, col: the grid position of
// the corner traced; rowF, colF: its culling position. The three other
// corner records matter only to the minified texture lookup. leaving: the
// surface a mirror or refracted ray starts on, null for primary rays.
int trace(vornRay* ray, vornColor* color, int depth, vornLight* lights, int lightCount,
          int lightSamples, CObjectList& list, int row, float rowF, int col, float colF,
          const Options_info& options, Trace_info& topLeft, Trace_info& topRight,
          Trace_info& bottomLeft, Trace_info& record, const objct* leaving = nullptr);

// ---------------------------------------------------------------------------
// Rendering a frame.

// Renders camera's view into map (at least width x height); with a render
// region set, the whole map is cleared first. Normalises camera->up in place. Returns 1 when the abort callback stopped the frame,
// else 0.
int rayTrace(Camera_info* camera, vornLight* lights, int lightCount, int lightSamples,
             CImageMap& map, CObjectList& list, const Options_info& options);

// Frames walk a flat copy of the scene tree (the walk index); off, they walk
// the tree itself. Only tests turn it off, to compare the two walks on whole
// renders. Not for use while renders are in flight.
void useWalkIndex(bool on);

// The primary ray through grid position (row, col).
void createInitialRay(Camera_info* camera, float dx, float dy, float row, float col,
                      vornPoint& right, vornRay& ray);

// Traces grid corner (row, col) into currentRow[col] and, when row and col
// are both non-zero, resolves pixel (row - 1, col - 1) into color.
void determineColor(int row, int col, float left, float right, float top, float bottom,
                    vornRay* ray, vornColor* color, vornLight* lights, int lightCount,
                    int lightSamples, CObjectList& list, const Options_info& options,
                    Trace_info* currentRow, Trace_info* previousRow, Camera_info* camera,
                    float dx, float dy, vornPoint& rightVector);

// Adds one square's contribution to sum and weight, splitting it while its
// corners disagree and level < aaLevels.
void sumUpArea(int level, float left, float right, float top, float bottom,
               const Trace_info& topLeft, const Trace_info& topRight,
               const Trace_info& bottomLeft, const Trace_info& bottomRight, vornColor* sum,
               vornLight* lights, int lightCount, int lightSamples, CObjectList& list,
               int row, int col, const Options_info& options, Camera_info* camera,
               float dx, float dy, vornPoint& rightVector, float* weight);

// Whether the square of these four corners must be split.
bool needToRecurse(const Trace_info& topLeft, const Trace_info& topRight,
                   const Trace_info& bottomLeft, const Trace_info& bottomRight,
                   const Options_info& options);
