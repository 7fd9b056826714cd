// Surface colour before lighting: the flat surface colour or a texel of the
// object's texture, looked up by its texture mode from the hitU, hitV that
// the normal functions left in the object; and the area-averaged (minified)
// lookup over the texels a pixel covers.
#pragma once

#include "engine/math.h"
#include "engine/records.h"
#include "engine/scene.h"

class CImageMap;

// objct::texMode. Codes 31..40 are the minified forms of 21..30.
enum TextureMode {
    texNone = 0,
    texNoCoords = 20,  // flat colour; the normal functions skip u, v
    texStandard = 21,
    texFlipped = 22,
    texUpsideDown = 23,
    texUpsideDownFlipped = 24,
    texSwappedFlippedAlt = 26,
    texSwappedRotated = 28,
    texSwapped = 29,
    texSwappedFlipped = 30,
};

// Added to texMode for one minified lookup and taken off again.
constexpr int texMinifyOffset = 10;

// Writes the colour and its alpha (opacity times the texel's alpha, or
// opacity alone for the flat colour). The four corner records are read only
// by the minified codes and may be null otherwise.
void procedural_shader(vornColor* color, float opacity, objct* object, vornPoint* point,
                       vornPoint* normal, Trace_info* topLeft, Trace_info* topRight,
                       Trace_info* bottomLeft, Trace_info* bottomRight);

// Mean of the texels in the box spanned by the four corners' (s, t) pairs,
// in the order top-left, top-right, bottom-left, bottom-right.
void calcHiQualityTexMapping(vornColor* color, CImageMap* map, vornPoint* point,
                             vornPoint* normal, float s0, float t0, float s1, float t1,
                             float s2, float t2, float s3, float t3);

// Whether the corner being traced (bottomRight) may use the minified lookup.
bool needToMinify(const Trace_info& topLeft, const Trace_info& topRight,
                  const Trace_info& bottomLeft, const Trace_info& bottomRight,
                  const Options_info& options, const objct& object);

// The texStandard lookup for a given (s, t), alpha times opacity.
void calcLoQualityTexMapping(vornColor* color, float s, float t, float opacity, CImageMap* map,
                             vornPoint* point, vornPoint* normal);
