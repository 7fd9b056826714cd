// The wireframe walk: draws every object as white lines, or projects every
// bounding box to the screen to find its rectangle, its visibility flags and
// the camera's render region.
#pragma once

#include "engine/image.h"
#include "engine/math.h"
#include "engine/records.h"
#include "engine/scene.h"

enum traverseFunction {
    traverseDrawLines = 1,
    traverseFindBounds = 2,
};

// Sines and cosines of the 16 circle angles, to three decimals.
extern const float sineVals[16];
extern const float cosineVals[16];

// viewTranslation, viewRotation: the camera's view matrices; aspect: the
// layer's height / width. Does not clear the map. The caller zeroes
// regionValid and regionDisabled before a bounds walk.
void drawObjectLines(CObjectList& list, float* viewTranslation, float* viewRotation, float aspect,
                     Camera_info* camera, CImageMap& map, traverseFunction function,
                     int antialias);

// Object-space point to pixel coordinates; clipped (out untouched) when the
// point lies at or in front of the near plane at the focal distance.
void convert3dTo2d(vornPoint* point, float* objectMatrix, float* viewTranslation,
                   float* viewRotation, float aspect, Camera_info* camera, CImageMap& map,
                   vornPoint* out, bool& clipped);

// 16-segment circles about (cx, cy, cz) in the plane z = cz, y = cy, x = cx.
void drawZCircle(float cx, float cy, float cz, float radius, float* objectMatrix,
                 float* viewTranslation, float* viewRotation, float aspect, Camera_info* camera,
                 CImageMap& map, int antialias);
void drawYCircle(float cx, float cy, float cz, float radius, float* objectMatrix,
                 float* viewTranslation, float* viewRotation, float aspect, Camera_info* camera,
                 CImageMap& map, int antialias);
void drawXCircle(float cx, float cy, float cz, float radius, float* objectMatrix,
                 float* viewTranslation, float* viewRotation, float aspect, Camera_info* camera,
                 CImageMap& map, int antialias);

// One object-space segment; left out whole when either end is clipped.
void draw3dLine(vornPoint* a, vornPoint* b, float* objectMatrix, float* viewTranslation,
                float* viewRotation, float aspect, Camera_info* camera, CImageMap& map,
                int antialias);
