/*
 * Builds one shape from a fixed catalogue into a scene under construction. addShape reserves name
 * numbers from the caller's counter. A Builder then adds the geometry records to the caller's
 * lists, each named through nextName, and afterwards makes one object per record by the record's
 * index, so each record must be named before its object is made. Placements are passed as
 * transform letters with values, collected by Steps. finishCompound gives compound shapes a shape
 * node with the placement, a bounding box and one leaf per face; single shapes get one leaf under
 * the current node.
 */
#include "engine/shapes.h"

#include "engine/image.h"
#include "engine/texture.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Transform letters with their values, built one step at a time.
struct Steps {
    // Five letters for at most four steps, so the last zero ends the string.
    char letters[5] = {0, 0, 0, 0, 0};
    float xs[4] = {0, 0, 0, 0};
    float ys[4] = {0, 0, 0, 0};
    float zs[4] = {0, 0, 0, 0};
    int count = 0;

    // Each rotation stores its angle in its own axis slot and zero in the other two; a chain holds
    // at most four steps.
    Steps& step(char letter, float x, float y, float z)
    {
        letters[count] = letter;
        xs[count] = x;
        ys[count] = y;
        zs[count] = z;
        ++count;
        return *this;
    }
    Steps& t(float x, float y, float z) { return step('t', x, y, z); }
    Steps& rx(float degrees) { return step('x', degrees, 0.0f, 0.0f); }
    Steps& ry(float degrees) { return step('y', 0.0f, degrees, 0.0f); }
    Steps& rz(float degrees) { return step('z', 0.0f, 0.0f, degrees); }
};

// The lists and choices one addShape call builds with.
struct Builder {
    CObjectList& list;
    Cone_struct** cones;
    Disk_struct** disks;
    Cylinder_struct** cylinders;
    Box_struct** boxes;
    Sphere_struct** spheres;
    Polygon_struct** polygons;
    Triangle_struct** triangles;
    Quad_struct** quads;
    Surf_struct* surfaces;
    objct** objects;
    const char* surfaceName;
    int texMode;
    int* geomCounter;
    int first;  // the number of the first record's name
    // One name per record; eight covers the diamond, the largest shape.
    char names[8][kNameLength];
    // Records named so far, which is also the next free slot in names.
    int recordCount;

    // Record k of the shape is named with first + k; the counter ends one
    // past the last name used.
    const char* nextName()
    {
        // Example: with first 5, three calls name geom5, geom6 and geom7 and leave the counter at
        // 8.
        const int n = first + recordCount;
        *geomCounter = n + 1;
        std::snprintf(names[recordCount], kNameLength, "geom%d", n);
        return names[recordCount++];
    }

    // record selects a name given by an earlier nextName, so it must be below recordCount.
    objct* object(int record, const char* letters, const float* xs, const float* ys,
                  const float* zs, int count, CImageMap* texture)
    {
        return list.mAddObject(names[record], surfaceName, letters, xs, ys, zs, count, texture,
                               surfaces, *spheres, *polygons, *triangles, *quads, *cylinders,
                               boxes, *cones, *disks, objects, texMode, nullptr, false);
    }
    objct* object(int record, const Steps& s, CImageMap* texture)
    {
        return object(record, s.letters, s.xs, s.ys, s.zs, s.count, texture);
    }

    void polygon(vornPoint a, vornPoint b, vornPoint c, vornPoint d)
    {
        const vornPoint v[4] = {a, b, c, d};
        CObjectList::mAddPolygon(polygons, nextName(), v, 4, nullptr, nullptr, true);
    }
    // Triangles also go to the polygon list, as three-point polygons.
    void triangle(vornPoint a, vornPoint b, vornPoint c)
    {
        const vornPoint v[3] = {a, b, c};
        CObjectList::mAddPolygon(polygons, nextName(), v, 3, nullptr, nullptr, true);
    }
    // The rectangle (-w, -h) .. (w, h) in the plane z = 0, counter-clockwise
    // seen from -z.
    void rectangle(float w, float h)
    {
        polygon({-w, -h, 0.0f}, {-w, h, 0.0f}, {w, h, 0.0f}, {w, -h, 0.0f});
    }
};

// The bounding object of a compound shape, half extents (x, y, z): a plain
// culling box listed in the box and object lists, attached to the shape node.
void addBoundingObject(Builder& b, float x, float y, float z)
{
    vornBox* box = makeSceneRecord<vornBox>();
    // Each half extent is widened by 1%, so x = 2 spans -2.02 .. 2.02.
    box->xMin = -1.01f * x;
    box->xMax = 1.01f * x;
    box->yMin = -1.01f * y;
    box->yMax = 1.01f * y;
    box->zMin = -1.01f * z;
    box->zMax = 1.01f * z;
    box->enabled = 1;

    Box_struct* node = makeListNode<Box_struct>();
    // Box names come from the list's own counter, not from geomCounter.
    std::snprintf(node->name, kNameLength, "bboxname%d", b.list.bboxCounter++);
    node->data = box;
    // Pushed at the front of the box list, as the object is onto the object list.
    node->next = *b.boxes;
    *b.boxes = node;

    objct* obj = makeSceneRecord<objct>();
    obj->type = objBoundingBox;
    obj->geometry = node->data;
    obj->surface = nullptr;
    obj->ownIsIdentity = 1;
    obj->texMode = texNone;
    obj->id = 0;
    obj->texture = nullptr;
    obj->inner = nullptr;
    obj->ownsGeometry = 0;
    obj->next = *b.objects;
    *b.objects = obj;
    // Attaches to the current node, which finishCompound has just opened as the shape node.
    b.list.mAddObj(obj);
}

// Faces made, then the shape node with the caller's placement, its bounding
// object and one leaf per face.
void finishCompound(Builder& b, objct* const* faces, int faceCount, float px, float py, float pz,
                    float rx, float ry, float rz, float boxX, float boxY, float boxZ)
{
    // Opening the node makes it current, so the bounding object and the face leaves below attach
    // to it.
    SObj* node = b.list.mOpenNode();
    SPlacement& local = node->localMatrices();
    // The translation goes into elements 3, 7 and 11 of the forward matrix and, negated, into the
    // inverse; the rotations follow, with negated angles for the inverse.
    local.forward[3] = px;
    local.forward[7] = py;
    local.forward[11] = pz;
    local.inverse[3] = -px;
    local.inverse[7] = -py;
    local.inverse[11] = -pz;
    matRotateX(local.forward, rx, 1);
    matRotateY(local.forward, ry, 1);
    matRotateZ(local.forward, rz, 1);
    matRotateX(local.normal, rx, 1);
    matRotateY(local.normal, ry, 1);
    matRotateZ(local.normal, rz, 1);
    matRotateX(local.inverse, -rx, 0);
    matRotateY(local.inverse, -ry, 0);
    matRotateZ(local.inverse, -rz, 0);
    node->isIdentity = 0;

    addBoundingObject(b, boxX, boxY, boxZ);
    // Each face leaf opens and closes under the shape node, so the leaves end in reverse face
    // order; the last close returns to the caller's node.
    for (int i = 0; i < faceCount; ++i)
        addSimpleNode(b.list, faces[i]);
    b.list.mCloseNode();
}

// Tilt of a slanted face: atan2 in double, rounded to float, then to degrees.
float tiltDegrees(float w, float h)
{
    // 57.29578 is 180/pi; w = h gives atan2 = pi/4 and so -45 degrees.
    return -57.29578f * static_cast<float>(std::atan2(static_cast<double>(w), static_cast<double>(h)));
}

void buildBar(Builder& b, float W, float H, CImageMap* tex, objct** faces)
{
    // Four W x H sides and two W x W caps; face k uses record k, so record order must match face
    // order.
    for (int i = 0; i < 4; ++i)
        b.rectangle(W, H);
    b.rectangle(W, W);
    b.rectangle(W, W);
    faces[0] = b.object(0, Steps().t(0.0f, 0.0f, -W), tex);
    // Each side is turned a quarter more about y than the last and pushed W out; the caps turn
    // about x and are pushed H out.
    faces[1] = b.object(1, Steps().ry(90.0f).t(0.0f, 0.0f, -W), tex);
    faces[2] = b.object(2, Steps().ry(180.0f).t(0.0f, 0.0f, -W), tex);
    faces[3] = b.object(3, Steps().ry(270.0f).t(0.0f, 0.0f, -W), tex);
    faces[4] = b.object(4, Steps().rx(90.0f).t(0.0f, 0.0f, -H), tex);
    faces[5] = b.object(5, Steps().rx(270.0f).t(0.0f, 0.0f, -H), tex);
}

void buildCube(Builder& b, float W, float H, CImageMap* tex, objct** faces)
{
    // Six quads, and every face, caps included, is pushed W out.
    for (int i = 0; i < 6; ++i)
        CObjectList::mAddQuad(b.quads, b.nextName(), W, H, true);
    faces[0] = b.object(0, Steps().t(0.0f, 0.0f, -W), tex);
    faces[1] = b.object(1, Steps().ry(90.0f).t(0.0f, 0.0f, -W), tex);
    faces[2] = b.object(2, Steps().ry(180.0f).t(0.0f, 0.0f, -W), tex);
    faces[3] = b.object(3, Steps().ry(270.0f).t(0.0f, 0.0f, -W), tex);
    faces[4] = b.object(4, Steps().rx(90.0f).t(0.0f, 0.0f, -W), tex);
    faces[5] = b.object(5, Steps().rx(270.0f).t(0.0f, 0.0f, -W), tex);
}

void buildDiamond(Builder& b, float W, float H, CImageMap* tex, objct** faces)
{
    // J is half the slant length: W = 3, H = 4 give J = 2.5, so each triangle is 6 wide and 5
    // tall.
    const float J = std::sqrt(W * W + H * H) * 0.5f;
    for (int i = 0; i < 8; ++i)
        b.triangle({-W, -J, 0.0f}, {0.0f, J, 0.0f}, {W, -J, 0.0f});
    // For W = 3, H = 4, atan2(3, 4) is about 0.6435 radians, so a is about -36.87 degrees.
    const float a = tiltDegrees(W, H);
    const float turns[4] = {0.0f, 90.0f, 180.0f, 270.0f};
    for (int i = 0; i < 8; ++i) {
        Steps s;
        // A turn of 0 adds no step, so the chain stays at three steps or fewer.
        if (i % 4 != 0)
            s.ry(turns[i % 4]);
        // Faces 0..3 make the upper half at y = H/2; faces 4..7 make the lower half at -H/2,
        // flipped by -180 - a.
        if (i < 4)
            s.t(0.0f, 0.5f * H, 0.5f * W).rx(a);
        else
            s.t(0.0f, -0.5f * H, 0.5f * W).rx(-180.0f - a);
        faces[i] = b.object(i, s, tex);
    }
}

void buildPyramid(Builder& b, float W, float H, CImageMap* tex, objct** faces)
{
    // Each side rises 2H over half width W, so K is half its slant: W = 3, H = 2 give sqrt(9 + 16)
    // * 0.5 = 2.5.
    const float K = std::sqrt(W * W + (H * H) * 4.0f) * 0.5f;
    for (int i = 0; i < 4; ++i)
        b.triangle({-W, -K, 0.0f}, {0.0f, K, 0.0f}, {W, -K, 0.0f});
    // The base is record 4, after the four sides, and becomes face 4, turned about x and pushed H
    // out.
    b.rectangle(W, W);
    // Same slope as K: a rise of 2H over W.
    const float a = tiltDegrees(W, H + H);
    const float turns[4] = {0.0f, 90.0f, 180.0f, 270.0f};
    for (int i = 0; i < 4; ++i) {
        Steps side;
        if (i > 0)
            side.ry(turns[i]);
        side.t(0.0f, 0.0f, 0.5f * W).rx(a);
        faces[i] = b.object(i, side, tex);
    }
    faces[4] = b.object(4, Steps().rx(-90.0f).t(0.0f, 0.0f, -H), tex);
}

void buildRod(Builder& b, float W, float H, CImageMap* tex, objct** faces)
{
    // Record 0 is the cylinder and records 1 and 2 are the end disks, all of radius W.
    CObjectList::mAddCylinder(b.cylinders, b.nextName(), W, H, -H, true);
    CObjectList::mAddDisk(b.disks, b.nextName(), W, true);
    CObjectList::mAddDisk(b.disks, b.nextName(), W, true);
    faces[0] = b.object(0, Steps().t(0.0f, 0.0f, 0.0f), tex);
    faces[1] = b.object(1, Steps().t(0.0f, 0.0f, -H), tex);
    // The second disk is turned half round about y before the same push as the first.
    faces[2] = b.object(2, Steps().ry(180.0f).t(0.0f, 0.0f, -H), tex);
}

// D, the slab's half height, follows the map's aspect whenever a map is
// passed; a map without pixels has no aspect to give.
float videoLayerHalfHeight(const CImageMap* map, float W)
{
    // Example: a 1920 x 1080 map with W = 2 gives D = 1080 / 1920 * 2 = 1.125.
    if (!map || map->width <= 0 || map->height <= 0)
        return W;
    return static_cast<float>(map->height) / static_cast<float>(map->width) * W;
}

void buildVideoLayer(Builder& b, float W, float H, float D, CImageMap* tex, objct** faces)
{
    // Records in face order: the two W x D faces, the two D x H edges, then the two W x H edges.
    b.rectangle(W, D);
    b.rectangle(W, D);
    b.rectangle(D, H);
    b.rectangle(D, H);
    b.rectangle(W, H);
    b.rectangle(W, H);
    faces[0] = b.object(0, Steps().t(0.0f, 0.0f, -H), tex);
    faces[1] = b.object(1, Steps().t(0.0f, 0.0f, H), tex);
    // Only faces 0 and 1 carry the map; the four edges get no texture.
    faces[2] = b.object(2, Steps().ry(90.0f).rz(-90.0f).t(0.0f, 0.0f, -W), nullptr);
    faces[3] = b.object(3, Steps().ry(-90.0f).rz(-90.0f).t(0.0f, 0.0f, -W), nullptr);
    faces[4] = b.object(4, Steps().rx(90.0f).t(0.0f, 0.0f, -D), nullptr);
    faces[5] = b.object(5, Steps().rx(-90.0f).t(0.0f, 0.0f, -D), nullptr);
}

}  // namespace

void addShape(CObjectList& list, Cone_struct** cones, Disk_struct** disks,
              Cylinder_struct** cylinders, Box_struct** boxes, Sphere_struct** spheres,
              Polygon_struct** polygons, Triangle_struct** triangles, Quad_struct** quads,
              Surf_struct* surfaces, objct** objects, float px, float py, float pz, float rx,
              float ry, float rz, float W, float H, int selector, CImageMap* map, int mapMode,
              bool altSurface, int* geomCounter, const vornPoint* points, int pointCount,
              const char* letters, const float* xs, const float* ys, const float* zs, int count,
              int texMode)
{
    // Only mode 4 passes the map on to the faces; the video layer's proportions use map
    // regardless.
    CImageMap* const tex = (map && mapMode == 4) ? map : nullptr;
    if (selector == shapeNone)
        return;
    // The first record's number is taken whatever the selector.
    const int first = (*geomCounter)++;
    // Unknown values, 0 among them, return here with one number already used.
    if (selector < shapeBar || selector > shapePolygon)
        return;

    // Every part made by one call uses the same surface name.
    Builder b{list, cones, disks, cylinders, boxes, spheres, polygons, triangles, quads,
              surfaces, objects, altSurface ? "surf1" : "surf0", texMode, geomCounter,
              first, {}, 0};

    // Room for the largest face count, the diamond's eight.
    objct* faces[8];
    switch (selector) {
    case shapeBar:
        buildBar(b, W, H, tex, faces);
        finishCompound(b, faces, 6, px, py, pz, rx, ry, rz, W, H, W);
        return;
    case shapeCube:
        buildCube(b, W, H, tex, faces);
        finishCompound(b, faces, 6, px, py, pz, rx, ry, rz, W, W, W);
        return;
    case shapeDiamond:
        buildDiamond(b, W, H, tex, faces);
        finishCompound(b, faces, 8, px, py, pz, rx, ry, rz, W, H, W);
        return;
    case shapePyramid:
        buildPyramid(b, W, H, tex, faces);
        finishCompound(b, faces, 5, px, py, pz, rx, ry, rz, W, H, W);
        return;
    case shapeRod:
        buildRod(b, W, H, tex, faces);
        finishCompound(b, faces, 3, px, py, pz, rx, ry, rz, W, W, H);
        return;
    case shapeVideoLayer: {
        const float D = videoLayerHalfHeight(map, W);
        buildVideoLayer(b, W, H, D, tex, faces);
        finishCompound(b, faces, 6, px, py, pz, rx, ry, rz, W, D, H);
        return;
    }
    default:
        break;
    }

    // Single shapes: one record, one object, one leaf.
    const char* name = b.nextName();
    // The name was taken just above, so a polygon with fewer than three points still uses up its
    // number.
    switch (selector) {
    case shapeCone:
        CObjectList::mAddCone(cones, name, W, H / W, H, 0.0f, true);
        break;
    case shapeCylinder:
        CObjectList::mAddCylinder(cylinders, name, W, H, -H, true);
        break;
    case shapeDisk:
        CObjectList::mAddDisk(disks, name, W, true);
        break;
    case shapeQuad:
        CObjectList::mAddQuad(quads, name, W, H, true);
        break;
    case shapeSphere:
        CObjectList::mAddSphere(spheres, name, W, 1.0f, true);
        break;
    case shapeTriangle: {
        const vornPoint v[3] = {{-W, -H, 0.0f}, {0.0f, H, 0.0f}, {W, -H, 0.0f}};
        CObjectList::mAddPolygon(polygons, name, v, 3, nullptr, nullptr, true);
        break;
    }
    case shapePolygon:
        // The plane comes from the first three points: fewer build nothing.
        if (!points || pointCount < 3)
            return;
        CObjectList::mAddPolygon(polygons, name, points, pointCount, nullptr, nullptr, true);
        break;
    }

    objct* obj;
    // A caller's chain, when given, replaces the placement px..rz.
    if (count != 0) {
        obj = b.object(0, letters, xs, ys, zs, count, tex);
    } else {
        Steps s;
        // Four steps, the most Steps holds: the translation, then the x, y and z rotations, listed
        // in that order.
        s.t(px, py, pz).rx(rx).ry(ry).rz(rz);
        obj = b.object(0, s, tex);
    }
    // The leaf hangs under the current node, which is the same again afterwards.
    addSimpleNode(list, obj);
}
