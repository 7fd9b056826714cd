// The shape catalogue: builds one shape of a fixed set into a scene under
// construction, under the list's current node. Sizes are half sizes; every
// shape is centred at the origin of its own frame with y up.
#pragma once

#include "engine/math.h"
#include "engine/scene.h"

class CImageMap;

// 1..13 are the choices of Primscene's "Geometry" popup, in its order.
// Compound shapes get a shape node, a bounding box around the whole shape
// and one leaf node per face; single shapes one leaf node.
enum ShapeSelector {
    shapeNone = 1,        // nothing, and no name number used
    shapeBar = 2,         // 6 polygons, box W x H x W
    shapeCone = 3,
    shapeCube = 4,        // 6 quads, box W x W x W
    shapeCylinder = 5,
    shapeDiamond = 6,     // 8 polygons, box W x H x W
    shapeDisk = 7,
    shapePyramid = 8,     // 5 polygons, box W x H x W
    shapeQuad = 9,
    shapeRod = 10,        // 1 cylinder, 2 disks, box W x W x H
    shapeSphere = 11,
    shapeTriangle = 12,
    shapeVideoLayer = 13, // 6 polygons, box W x D x H with D from the map's aspect
    shapePolygon = 14,    // the caller's 3..8 points
};

// Records are named "geom%d" from *geomCounter, which advances by one per
// record; any selector other than shapeNone takes the first number before it
// is examined, so 0 and unknown values use up one number and build nothing.
// The parts use the surface "surf1" when altSurface is set, else "surf0".
// map is attached only when mapMode is 4 (Full); the video layer takes its
// proportions from map whenever one is passed. Single shapes take letters,
// xs, ys, zs, count when count is not 0, else the placement px..rz (rotations
// in degrees, z acting first, then y, then x, then the translation);
// compound shapes always put px..rz on their shape node. The current node is
// the same after the call.
void addShape(CObjectList& list, Cone_struct** cones, Disk_struct** disks,
              Cylinder_struct** cylinders, Box_struct** boxes, Sphere_struct** spheres,
              Polygon_struct** polygons, Triangle_struct** triangles, Quad_struct** quads,
              Surf_struct* surfaces, objct** objects, float px, float py, float pz, float rx,
              float ry, float rz, float W, float H, int selector, CImageMap* map, int mapMode,
              bool altSurface, int* geomCounter, const vornPoint* points, int pointCount,
              const char* letters, const float* xs, const float* ys, const float* zs, int count,
              int texMode);
