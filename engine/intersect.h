// The intersection walk: every object one ray meets in the scene tree.
#pragma once

#include "engine/math.h"
#include "engine/records.h"
#include "engine/scene.h"

// Room of a hit list. A ray that meets more objects keeps the nearest ones,
// in the order the walk found them.
constexpr int kMaxIntersections = 100;

// Appends the hits of ray to hits (room for kMaxIntersections) and returns
// their number. depth: 0 primary, 1 and 2 secondary, -1 shadow; deeper rays
// meet nothing. Primary rays with row != -1 skip bounding boxes whose screen
// rectangle (2 pixels of slack) misses (rowF, colF); col is not used.
// Leaves in every tested object the node matrices it was tested with.
int findAllIntersections(vornRay* ray, vornIntersection* hits, int depth, CObjectList& list,
                         int row, float rowF, int col, float colF);
