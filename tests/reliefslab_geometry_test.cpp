// Reliefslab's geometry: displacement sampling and grid normals, the cell
// polygonizer (faces, outline and border walls, cell box) and the side walls.
#include "effects3d/Reliefslab/params.h"
#include "effects3d/Reliefslab/polygonizer.h"
#include "effects3d/Reliefslab/sampling.h"
#include "effects3d/Reliefslab/sidewalls.h"
#include "effects3d/frame/frame3d.h"
#include "engine/image.h"
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace reliefslab;

namespace {

// ------------------------------------------------------------------ fixtures

PF_Pixel grey(uint8_t v) { return PF_Pixel{255, v, v, v}; }

// A host layer of w x h pixels (row 0 at the top), filled by pixel(row, col).
struct HostLayer {
    // Owns the pixels that ld.data points into, so the vector must not be resized once the
    // constructor has run, and the HostLayer must outlive any map built from its ld.
    std::vector<PF_Pixel> pixels;
    PF_LayerDef ld{};
    // Stores row r at offset r * w with no padding, so rowbytes is exactly w pixels wide. For
    // example, with w = 3, pixel(1, 2) lands at index 5.
    HostLayer(int w, int h, const std::function<PF_Pixel(int, int)>& pixel)
        : pixels(static_cast<size_t>(w) * h)
    {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                pixels[static_cast<size_t>(r) * w + c] = pixel(r, c);
        // A 0 x 0 layer gets null data rather than the pointer of an empty vector, which is how
        // the empty layer in MapsWithoutPixelsTakeNoPart has no pixels.
        ld.data = pixels.empty() ? nullptr : pixels.data();
        ld.rowbytes = w * static_cast<int>(sizeof(PF_Pixel));
        ld.width = w;
        ld.height = h;
    }
};

// The five image-map arrays of a render; every map takes no part until set.
struct Maps {
    // Zero-initialised, so each u.ld.data starts null. paramPtrs point at these entries, which is
    // why copying is deleted below.
    PF_ParamDef params[kMapCount]{};
    PF_ParamDef* paramPtrs[kMapCount];
    // Default usage, intensity and channel for maps never set. They are read only together with a
    // null layer, so they never contribute.
    int usages[kMapCount] = {1, 1, 1, 1, 1};
    // Keeps each CAEImageMap alive while views carries the raw pointer that getDisplacement reads.
    // A test can null a view without destroying the map behind it.
    std::unique_ptr<CAEImageMap> owned[kMapCount];
    CAEImageMap* views[kMapCount] = {};
    float intensities[kMapCount] = {10, 10, 10, 10, 10};
    // Channel index: the tests read 0 as red and 1 as green, and treat -1 and 4 as outside
    // red..alpha.
    int channels[kMapCount] = {};

    // Points each entry of paramPtrs at its own params slot, so getDisplacement sees the same
    // records that set() and the tests edit.
    Maps()
    {
        for (int k = 0; k < kMapCount; ++k)
            paramPtrs[k] = &params[k];
    }
    // A copy would keep paramPtrs and views aimed at the source object's arrays, so copying and
    // assignment are both deleted.
    Maps(const Maps&) = delete;
    Maps& operator=(const Maps&) = delete;

    // Copies the layer's description into slot k and builds a fresh 8-bit map over it; reset
    // destroys any map the slot held before. Calling set again on the same slot replaces all five
    // of its values.
    void set(int k, HostLayer& layer, int usage, float intensity, int channel = 0)
    {
        params[k].u.ld = layer.ld;
        owned[k].reset(new CAEImageMap(params[k].u.ld));
        owned[k]->fSetBitsPerChannel(8);
        views[k] = owned[k].get();
        usages[k] = usage;
        intensities[k] = intensity;
        channels[k] = channel;
    }

    // heightFraction comes first and isTop picks the face: 1 for top, 0 for bottom. In the tests a
    // sample v in 0..1 gives (v - 0.5) * intensity, so white at intensity 10 gives +5 and black
    // gives -5.
    float at(float heightFraction, float widthFraction, int isTop) const
    {
        return getDisplacement(heightFraction, widthFraction, kMapCount, paramPtrs, usages, views,
                               intensities, channels, isTop);
    }
};

// A scene under construction: surface "surf0" and an open world node.
struct Scene : SceneFixture {
    // The node the cells and sides are built under. The helpers check that the current node is
    // back here after each build.
    SObj* world;

    // Adds the one surface the polygons are made with, then opens the world node that every later
    // build hangs from.
    Scene()
    {
        CObjectList::mAddSurface(&surfaces, "surf0", 0.5f, 0.7f, 0, 1, 1, 0,
                                 vornColor{0.3f, 0.3f, 0.8f, 1}, 4, 1, 0, nullptr, 0, nullptr);
        world = list.mOpenNode();
    }
};

// A node's children in the order they were made (the tree keeps the newest
// first).
std::vector<SObj*> children(const SObj* node)
{
    // Walks the sibling chain from the newest child to the oldest.
    std::vector<SObj*> out;
    for (SObj* c = node->firstChild; c; c = c->nextSibling)
        out.push_back(c);
    // Reversing gives creation order, which is the order the tests list polygons and groups in.
    std::reverse(out.begin(), out.end());
    return out;
}

// Looks up a record's name in a singly linked name list. It returns "(unlisted)" when no node
// holds the record, so a failed name check prints a readable value.
template <class Node, class Record>
std::string nameOf(Node* list, const Record* record)
{
    for (Node* n = list; n; n = n->next)
        if (n->data == record)
            return n->name;
    return "(unlisted)";
}

// Used on normals, where a zero-length cross product could give NaN.
bool finite(const vornPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// EXPECT_FLOAT_EQ allows a few units in the last place, enough for coordinates that are computed
// the same way in the test and in the code.
void expectPoint(const vornPoint& got, const vornPoint& want, const char* what)
{
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
}

// Texture coordinates against (u, v, 0).
void expectPoint(const vornUV& got, const vornPoint& want, const char* what)
{
    // Widens the (u, v) pair to a point with z 0, so the point comparison can be reused.
    expectPoint(vornPoint{got.x, got.y, 0.0f}, want, what);
}

// Absolute tolerance per component, for normals and other values that go through a square root.
void expectNear(const vornPoint& got, const vornPoint& want, float eps, const char* what)
{
    EXPECT_NEAR(got.x, want.x, eps) << what;
    EXPECT_NEAR(got.y, want.y, eps) << what;
    EXPECT_NEAR(got.z, want.z, eps) << what;
}

// ------------------------------------------------------------ displacement

TEST(ReliefslabDisplacement, WhichMapsDisplaceWhichFace)
{
    // A white pixel, intensity 10: +5 where the usage displaces the face.
    HostLayer white(3, 3, [](int, int) { return grey(255); });
    // top and bottom say whether this usage displaces that face. Usages 0 and 11 lie outside the
    // named ones and displace neither.
    struct Case {
        int usage;
        bool top, bottom;
    };
    const Case cases[] = {
        {usageDisplaceTextureBoth, true, true}, {usageDisplaceBoth, true, true},
        {usageTextureBoth, false, false},       {usageDisplaceTextureTop, true, false},
        {usageDisplaceTextureBottom, false, true}, {usageDisplaceTop, true, false},
        {usageDisplaceBottom, false, true},     {usageTextureTop, false, false},
        {usageTextureBottom, false, false},     {usageTextureSides, false, false},
        {0, false, false},                      {11, false, false},
    };
    // A fresh Maps per case, so only slot 0 carries the usage under test.
    for (const Case& c : cases) {
        Maps maps;
        maps.set(0, white, c.usage, 10.0f);
        // White is sample 1.0, so (1.0 - 0.5) * 10 = 5 on a displaced face and 0 elsewhere.
        EXPECT_NEAR(maps.at(0.5f, 0.5f, 1), c.top ? 5.0f : 0.0f, 1e-5f) << "usage " << c.usage;
        EXPECT_NEAR(maps.at(0.5f, 0.5f, 0), c.bottom ? 5.0f : 0.0f, 1e-5f) << "usage " << c.usage;
        // usageDisplaces must agree with what getDisplacement actually does for the same usage and
        // face.
        EXPECT_EQ(usageDisplaces(c.usage, 1), c.top);
        EXPECT_EQ(usageDisplaces(c.usage, 0), c.bottom);
    }
}

TEST(ReliefslabDisplacement, FractionsAddressTheLayerFromItsLowerLeft)
{
    // Red: top row 255, bottom row 0. Green: left column 0, right column 255.
    HostLayer layer(2, 2, [](int r, int c) {
        // Alpha comes first in PF_Pixel: red is 255 only in row 0, green only in column 1, and
        // blue is 0.
        return PF_Pixel{255, static_cast<uint8_t>(r == 0 ? 255 : 0),
                        static_cast<uint8_t>(c == 1 ? 255 : 0), 0};
    });
    Maps red, green;
    red.set(0, layer, usageDisplaceBoth, 10.0f, 0);
    green.set(0, layer, usageDisplaceBoth, 10.0f, 1);
    // Samples: heightFraction 0 reads row 1 (red 0) giving -5; 1 reads row 0 giving +5; 0.25 reads
    // a quarter of the way up, red 0.25, giving (0.25 - 0.5) * 10 = -2.5.
    EXPECT_NEAR(red.at(0.0f, 0.3f, 1), -5.0f, 1e-5f);  // heightFraction 0: the last row
    EXPECT_NEAR(red.at(1.0f, 0.3f, 1), 5.0f, 1e-5f);   // 1: the first row
    EXPECT_NEAR(red.at(0.25f, 0.0f, 1), -2.5f, 1e-5f); // bilinear between the rows
    // Green varies only across the width: fraction 0 gives -5, 1 gives +5, and 0.5 lands midway at
    // 0.
    EXPECT_NEAR(green.at(0.7f, 0.0f, 0), -5.0f, 1e-5f);
    EXPECT_NEAR(green.at(0.7f, 1.0f, 0), 5.0f, 1e-5f);
    EXPECT_NEAR(green.at(0.7f, 0.5f, 0), 0.0f, 1e-5f);
}

TEST(ReliefslabDisplacement, MapsAddUp)
{
    // 0.75 and 0.25 at the sample, intensities 10 and 20: 2.5 - 5 = -2.5.
    HostLayer ramp(2, 1, [](int, int c) { return grey(c ? 255 : 0); });
    HostLayer reversed(2, 1, [](int, int c) { return grey(c ? 0 : 255); });
    Maps maps;
    // Slots 1 and 3 are used, not 0, so the sum is taken over all slots and does not stop at the
    // first.
    maps.set(1, ramp, usageDisplaceTop, 10.0f);
    maps.set(3, reversed, usageDisplaceTextureBoth, 20.0f);
    EXPECT_NEAR(maps.at(0.5f, 0.75f, 1), -2.5f, 1e-5f);
    EXPECT_NEAR(maps.at(0.5f, 0.75f, 0), -5.0f, 1e-5f);  // map 2 leaves the bottom alone
}

TEST(ReliefslabDisplacement, MapsWithoutPixelsTakeNoPart)
{
    HostLayer white(2, 2, [](int, int) { return grey(255); });
    HostLayer empty(0, 0, [](int, int) { return grey(0); });
    PF_Pixel onePixel = grey(255);

    // With no layers set the result is exactly 0, and a map count of 0 must also read nothing at
    // all.
    Maps none;  // every layer null
    EXPECT_EQ(none.at(0.5f, 0.5f, 1), 0.0f);
    EXPECT_EQ(getDisplacement(0.5f, 0.5f, 0, none.paramPtrs, none.usages, none.views,
                              none.intensities, none.channels, 1),
              0.0f);

    struct Case {
        const char* what;
        std::function<void(Maps&)> setup;
    };
    // Each case damages one part of an otherwise usable white map. All must yield 0, not a read
    // through the bad part.
    const Case cases[] = {
        {"data but no view", [&](Maps& m) { m.set(0, white, 1, 10); m.views[0] = nullptr; }},
        {"view but no data", [&](Maps& m) { m.set(0, white, 1, 10); m.params[0].u.ld.data = nullptr; }},
        {"data on a layer of no size", [&](Maps& m) {
             m.set(0, empty, 1, 10);
             // Data on a 0 x 0 layer, with the map rebuilt so that its view also sees the pointer.
             m.params[0].u.ld.data = &onePixel;
             m.owned[0].reset(new CAEImageMap(m.params[0].u.ld));
             m.views[0] = m.owned[0].get();
         }},
        {"channel below red", [&](Maps& m) { m.set(0, white, 1, 10, -1); }},
        {"channel beyond alpha", [&](Maps& m) { m.set(0, white, 1, 10, 4); }},
        {"null parameter", [&](Maps& m) { m.set(0, white, 1, 10); m.paramPtrs[0] = nullptr; }},
    };
    for (const Case& c : cases) {
        Maps maps;
        c.setup(maps);
        // Both corners of the fraction range on both faces, so edge reads are covered as well as
        // the centre.
        EXPECT_EQ(maps.at(0.0f, 1.0f, 1), 0.0f) << c.what;
        EXPECT_EQ(maps.at(1.0f, 0.0f, 0), 0.0f) << c.what;
    }
}

// ------------------------------------------------------------------ normals

TEST(ReliefslabNormal, FromFourNeighbours)
{
    // Each case gives the four neighbours around a centre. The expected normal follows from the
    // slopes between opposite neighbours.
    const vornPoint origin{0, 0, 0};
    struct Case {
        const char* what;
        vornPoint up, down, left, right, centre, want;
    };
    // For a slope of 0.5 the unnormalised normal is (-0.5, 1, 0); its length is sqrt(1.25), so s
    // rescales it to unit length.
    const float s = 1.0f / std::sqrt(1.25f);
    const Case cases[] = {
        {"flat", {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, origin, {0, 1, 0}},
        {"flat, off the origin", {3, 7, 3}, {3, 7, 1}, {2, 7, 2}, {4, 7, 2}, {3, 7, 2}, {0, 1, 0}},
        {"rising toward +x", {0, 0, 1}, {0, 0, -1}, {-1, -0.5f, 0}, {1, 0.5f, 0}, origin,
         {-0.5f * s, s, 0}},
        {"rising toward +z", {0, 0.5f, 1}, {0, -0.5f, -1}, {-1, 0, 0}, {1, 0, 0}, origin,
         {0, s, -0.5f * s}},
    };
    for (const Case& c : cases) {
        vornPoint out{};
        calcNormal(&c.up, &c.down, &c.left, &c.right, &c.centre, &out);
        expectNear(out, c.want, 1e-6f, c.what);
    }
}

// When all five points coincide there is no slope to take, and the normal comes out as straight up
// rather than NaN.
TEST(ReliefslabNormal, CoincidentNeighboursGiveUpNotNaN)
{
    const vornPoint p{1, 2, 3};
    vornPoint out{};
    calcNormal(&p, &p, &p, &p, &p, &out);
    expectPoint(out, vornPoint{0, 1, 0}, "all points equal");
}

// -------------------------------------------------------------- polygonizer

constexpr float kNX = 20, kNY = 20, kW = 160, kH = 120, kT = 10;

// Grid node (i, j) of the 20 x 20 grid at height y.
vornPoint node(int i, int j, float y)
{
    // Node (i, j) runs x from -kW/2 to kW/2 and z from -kH/2 to kH/2 in steps of 8 and 6. For
    // example, node(5, 6, 10) is (-40, 10, -24).
    return vornPoint{static_cast<float>(i) / kNX * kW - kW / 2, y,
                     static_cast<float>(j) / kNY * kH - kH / 2};
}

vornPoint mid(const vornPoint& a, const vornPoint& b)
{
    return vornPoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

vornPoint lowered(const vornPoint& p, float by) { return vornPoint{p.x, p.y - by, p.z}; }

// One built polygon, with the name it has in the scene's polygon list.
struct BuiltPolygon {
    std::string name;
    objct* object;  // the polygon's own object (inside its wrapper)
    vornPolygon* polygon;
};

// What buildCell found after one addLayerPolygon call. lo, hi and counter are the out-values
// addLayerPolygon writes.
struct BuiltCell {
    SObj* node = nullptr;
    std::vector<BuiltPolygon> polygons;  // in the order made
    vornBox* box = nullptr;
    std::string boxName;
    vornPoint lo{}, hi{};
    int counter = 0;
};

// The defaults describe a visible top face of interior cell (5, 5) with all four corners inside
// (mask 15), at height kT, with no texture and no displacement.
struct CellArgs {
    int isTop = 1, topVisible = 1, sideVisible = 1, bottomVisible = 1;
    int mask = 15;
    int x = 5, y = 5;
    float z = kT;
    CImageMap* texture = nullptr;
};

// Builds one cell under world, then checks the node shape: the cell node carries an enabled
// bounding box with no inner object and an identity transform, and each leaf wraps exactly one
// polygon object in a bounding box.
BuiltCell buildCell(Scene& s, Maps& maps, const CellArgs& a)
{
    BuiltCell cell;
    addLayerPolygon(a.isTop, a.topVisible, a.sideVisible, a.bottomVisible, a.mask, a.x, a.y, kNX,
                    kNY, kMapCount, maps.paramPtrs, maps.usages, maps.views, maps.intensities,
                    maps.channels, kW, kH, a.z, &cell.lo, &cell.hi, cell.counter, s.surfaces,
                    &s.polygons, &s.boxes, &s.objects, a.texture, s.list);
    // addLayerPolygon must close the node it opened, leaving world current.
    EXPECT_EQ(s.list.mGetCurrentNode(), s.world);
    EXPECT_EQ(s.world->firstChild->parent, s.world);
    // firstChild is the newest child, which is the cell node just made.
    cell.node = s.world->firstChild;
    for (SObj* leaf : children(cell.node)) {
        EXPECT_EQ(leaf->firstChild, nullptr);
        objct* wrapper = leaf->object;
        EXPECT_EQ(wrapper->type, objBoundingBox);
        objct* o = wrapper->inner;
        EXPECT_EQ(o->type, objPolygon);
        vornPolygon* p = static_cast<vornPolygon*>(o->geometry);
        cell.polygons.push_back({nameOf(s.polygons, p), o, p});
    }
    objct* boxObject = cell.node->object;
    EXPECT_EQ(boxObject->type, objBoundingBox);
    EXPECT_EQ(boxObject->inner, nullptr);
    EXPECT_EQ(boxObject->ownIsIdentity, 1);
    cell.box = static_cast<vornBox*>(boxObject->geometry);
    cell.boxName = nameOf(s.boxes, cell.box);
    EXPECT_EQ(cell.box->enabled, 1);
    return cell;
}

// Checks count and order together, since winding and vertex order are part of what is tested.
void expectVertices(const BuiltPolygon& p, std::vector<vornPoint> want)
{
    ASSERT_EQ(p.polygon->vertexCount, static_cast<int>(want.size())) << p.name;
    for (size_t k = 0; k < want.size(); ++k)
        expectPoint(p.polygon->vertices[k], want[k], p.name.c_str());
}

void expectBox(const vornBox* b, const vornPoint& lo, const vornPoint& hi)
{
    EXPECT_FLOAT_EQ(b->xMin, lo.x);
    EXPECT_FLOAT_EQ(b->yMin, lo.y);
    EXPECT_FLOAT_EQ(b->zMin, lo.z);
    EXPECT_FLOAT_EQ(b->xMax, hi.x);
    EXPECT_FLOAT_EQ(b->yMax, hi.y);
    EXPECT_FLOAT_EQ(b->zMax, hi.z);
}

// The default full cell, textured, with no displacement, so every normal is flat.
TEST(ReliefslabCell, FullInteriorCellIsTwoTrianglesAlongTheDiagonal)
{
    Scene s;
    Maps maps;
    HostLayer texture(4, 4, [](int, int) { return grey(9); });
    CAEImageMap textureView(texture.ld);
    textureView.fSetBitsPerChannel(8);
    CellArgs a;
    a.texture = &textureView;
    BuiltCell cell = buildCell(s, maps, a);

    // Corner naming used throughout: P0 (x, y+1), P1 (x+1, y+1), P2 (x, y), P3 (x+1, y). The two
    // triangles share the diagonal P0–P3.
    const vornPoint P0 = node(5, 6, kT), P1 = node(6, 6, kT), P2 = node(5, 5, kT),
                    P3 = node(6, 5, kT);
    ASSERT_EQ(cell.polygons.size(), 2u);
    EXPECT_EQ(cell.polygons[0].name, "poly0");
    EXPECT_EQ(cell.polygons[1].name, "poly1");
    expectVertices(cell.polygons[0], {P0, P3, P2});
    expectVertices(cell.polygons[1], {P0, P1, P3});
    for (const BuiltPolygon& p : cell.polygons) {
        EXPECT_EQ(p.object->id, faceObjectIdVisible);
        EXPECT_EQ(p.object->texture, &textureView);
        // Set whenever a texture is given; the untextured side quads below expect 0 instead.
        EXPECT_EQ(p.object->texMode, 21);
        ASSERT_EQ(p.polygon->hasVertexNormals, 1);
        ASSERT_EQ(p.polygon->hasVertexUV, 1);
        for (int k = 0; k < p.polygon->vertexCount; ++k)
            expectNear(p.polygon->vertexNormals[k], vornPoint{0, 1, 0}, 1e-6f, "flat normal");
    }
    // Texture coordinates are the grid fractions of each corner.
    expectPoint(cell.polygons[0].polygon->vertexUV[0], vornPoint{0.25f, 0.3f, 0}, "uv P0");
    // UV is (i / kNX, j / kNY): P3 is node (6, 5), so (6/20, 5/20) = (0.3, 0.25).
    expectPoint(cell.polygons[0].polygon->vertexUV[1], vornPoint{0.3f, 0.25f, 0}, "uv P3");
    expectPoint(cell.polygons[0].polygon->vertexUV[2], vornPoint{0.25f, 0.25f, 0}, "uv P2");

    // The box name carries the polygon count, and counter ends at the same 2.
    EXPECT_EQ(cell.boxName, "lowestbox2");
    EXPECT_EQ(cell.counter, 2);
    // With both triangles at height kT, the box runs from P2 (lowest x and z) to P1 (highest).
    expectBox(cell.box, P2, P1);
    expectPoint(cell.lo, P2, "cell minimum");
    expectPoint(cell.hi, P1, "cell maximum");
}

TEST(ReliefslabCell, BorderWallsOfFullTopCells)
{
    struct Case {
        int x, y;
        bool wall;
        int a, b;  // the wall's top edge: corner numbers 0..3
    };
    // a and b index the P array below. Each border wall runs along the cell edge that lies on the
    // grid's boundary.
    const Case cases[] = {
        {0, 5, true, 0, 2},    // left border
        {5, 0, true, 2, 3},    // lower border
        {5, 19, true, 1, 0},   // upper border
        {19, 5, true, 3, 1},   // right border
        {0, 0, false, 0, 0},   {19, 0, false, 0, 0},   // the corners get none
        {0, 19, false, 0, 0},  {19, 19, false, 0, 0},
        {7, 9, false, 0, 0},   // interior
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cell " + std::to_string(c.x) + "," + std::to_string(c.y));
        Scene s;
        Maps maps;
        CellArgs a;
        a.x = c.x;
        a.y = c.y;
        BuiltCell cell = buildCell(s, maps, a);
        // Same corner numbering as P0..P3 in the full-cell test.
        const vornPoint P[4] = {node(c.x, c.y + 1, kT), node(c.x + 1, c.y + 1, kT),
                                node(c.x, c.y, kT), node(c.x + 1, c.y, kT)};
        if (!c.wall) {
            ASSERT_EQ(cell.polygons.size(), 2u);
            EXPECT_EQ(cell.boxName, "lowestbox2");
            continue;
        }
        // The wall is made between the two triangles, so it is poly1 and the second triangle is
        // poly2.
        ASSERT_EQ(cell.polygons.size(), 3u);
        EXPECT_EQ(cell.polygons[0].name, "poly0");
        EXPECT_EQ(cell.polygons[0].object->id, faceObjectIdVisible);
        const BuiltPolygon& wall = cell.polygons[1];
        EXPECT_EQ(wall.name, "poly1");
        EXPECT_EQ(wall.object->id, wallObjectId);
        EXPECT_EQ(wall.object->texture, nullptr);
        EXPECT_EQ(wall.polygon->hasVertexNormals, 0);
        EXPECT_EQ(wall.polygon->hasVertexUV, 0);
        // The wall hangs from its top edge down by 2 * kT, from y = 10 to y = -10, which is the
        // bottom face's height.
        expectVertices(wall, {P[c.a], P[c.b], lowered(P[c.b], 2 * kT), lowered(P[c.a], 2 * kT)});
        EXPECT_EQ(cell.polygons[2].name, "poly2");
        EXPECT_EQ(cell.boxName, "lowestbox3");
        // The wall takes the box 2T below the face.
        EXPECT_FLOAT_EQ(cell.box->yMin, -kT);
        EXPECT_FLOAT_EQ(cell.box->yMax, kT);
        EXPECT_FLOAT_EQ(cell.lo.y, -kT);
    }
}

// Area of a polygon lying flat (y constant), from its x and z.
float flatArea(const vornPolygon* p)
{
    float twice = 0;
    for (int k = 0; k < p->vertexCount; ++k) {
        const vornPoint& a = p->vertices[k];
        const vornPoint& b = p->vertices[(k + 1) % p->vertexCount];
        twice += a.x * b.z - b.x * a.z;
    }
    return std::fabs(twice) / 2;
}

TEST(ReliefslabCell, EveryMaskCoversItsInsideCorners)
{
    // Faces cover the marching-squares area of the mask; the outline gets one
    // wall (two for the diagonal masks 6 and 9), the full cell none.
    const float cellArea = (kW / kNX) * (kH / kNY);
    for (int mask = 1; mask <= 15; ++mask) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        int corners = 0;
        for (int b = 0; b < 4; ++b)
            corners += (mask >> b) & 1;
        // A single inside corner keeps a triangle with legs at the edge midpoints, 0.5 * 0.5 * 0.5
        // = 0.125 of the cell; three corners keep 1 - 0.125; two adjacent corners keep half.
        float wantArea = corners == 1 ? 0.125f : corners == 2 ? 0.5f : corners == 3 ? 0.875f : 1.0f;
        int wantWalls = 1;
        // For the diagonal masks, both corner triangles are cut away from the full cell, 1 - 2 *
        // 0.125 = 0.75, leaving two outline edges.
        if (mask == 6 || mask == 9) {
            wantArea = 0.75f;
            wantWalls = 2;
        }
        if (mask == 15)
            wantWalls = 0;

        Scene s;
        Maps maps;
        CellArgs a;
        a.mask = mask;
        BuiltCell cell = buildCell(s, maps, a);

        // Corners by cellMask bit (P2, P3, P0, P1) and the edges between them.
        const vornPoint corner[4] = {node(5, 5, kT), node(6, 5, kT), node(5, 6, kT),
                                     node(6, 6, kT)};
        // The edges are P2–P3, P0–P1, P2–P0 and P3–P1.
        const int edges[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
        // Exact float equality holds because the expected corners come from the same formula as
        // the built ones. The result is 1 for an inside corner, 0 for an outside one, and -1 for
        // any other point.
        auto insideCorner = [&](const vornPoint& p) {
            for (int b = 0; b < 4; ++b)
                if (p.x == corner[b].x && p.z == corner[b].z)
                    return ((mask >> b) & 1) != 0 ? 1 : 0;
            return -1;  // not a corner
        };
        // A cut point: the midpoint of an edge whose corners differ.
        auto onCutEdge = [&](const vornPoint& p) {
            for (const auto& e : edges) {
                const vornPoint m = mid(corner[e[0]], corner[e[1]]);
                if (p.x == m.x && p.z == m.z)
                    return ((mask >> e[0]) & 1) != ((mask >> e[1]) & 1);
            }
            return false;
        };

        float area = 0;
        int faces = 0, walls = 0;
        for (const BuiltPolygon& p : cell.polygons) {
            EXPECT_TRUE(finite(p.polygon->normal)) << p.name;
            EXPECT_GE(p.polygon->vertexCount, 3);
            EXPECT_LE(p.polygon->vertexCount, 4);
            if (p.object->id == wallObjectId) {
                ++walls;
                // Walls stand vertical, so their normal has no y part, and their top edge
                // (vertices 0 and 1) lies on cut points.
                EXPECT_NEAR(std::fabs(p.polygon->normal.y), 0.0f, 1e-6f);
                EXPECT_TRUE(onCutEdge(p.polygon->vertices[0])) << p.name;
                EXPECT_TRUE(onCutEdge(p.polygon->vertices[1])) << p.name;
                continue;
            }
            ++faces;
            EXPECT_NEAR(std::fabs(p.polygon->normal.y), 1.0f, 1e-6f);
            for (int k = 0; k < p.polygon->vertexCount; ++k) {
                EXPECT_TRUE(finite(p.polygon->vertexNormals[k]));
                const vornPoint& v = p.polygon->vertices[k];
                const int in = insideCorner(v);
                // A face may use only inside corners and cut points, never an outside corner.
                EXPECT_TRUE(in == 1 || (in == -1 && onCutEdge(v))) << p.name << " vertex " << k;
            }
            area += flatArea(p.polygon);
        }
        EXPECT_NEAR(area / cellArea, wantArea, 1e-5f);
        EXPECT_EQ(walls, wantWalls);
        EXPECT_GE(faces, 1);
        // Generalises the box-name rule to every mask: the name carries the polygon count.
        EXPECT_EQ(cell.boxName, "lowestbox" + std::to_string(cell.polygons.size()));
    }
}

// Mask 6 keeps P0 and P3. The two face quads share the diagonal P0–P3 and together form the
// hexagon, with one wall made after each quad.
TEST(ReliefslabCell, DiagonalMaskSixOrder)
{
    Scene s;
    Maps maps;
    CellArgs a;
    a.mask = 6;
    BuiltCell cell = buildCell(s, maps, a);
    const vornPoint P0 = node(5, 6, kT), P1 = node(6, 6, kT), P2 = node(5, 5, kT),
                    P3 = node(6, 5, kT);
    const vornPoint M01 = mid(P0, P1), M23 = mid(P2, P3), M02 = mid(P0, P2), M13 = mid(P1, P3);
    ASSERT_EQ(cell.polygons.size(), 4u);
    expectVertices(cell.polygons[0], {M02, P0, P3, M23});
    expectVertices(cell.polygons[1], {M02, M23, lowered(M23, 2 * kT), lowered(M02, 2 * kT)});
    expectVertices(cell.polygons[2], {M13, M01, lowered(M01, 2 * kT), lowered(M13, 2 * kT)});
    expectVertices(cell.polygons[3], {P0, M01, M13, P3});
    EXPECT_EQ(cell.polygons[1].object->id, wallObjectId);
    EXPECT_EQ(cell.polygons[2].object->id, wallObjectId);
    EXPECT_EQ(cell.boxName, "lowestbox4");
}

TEST(ReliefslabCell, MidpointTextureCoordinates)
{
    Scene s;
    Maps maps;
    CellArgs a;
    // Mask 2 keeps only P3 of cell (3, 7), leaving one triangle and its wall.
    a.mask = 2;
    a.x = 3;
    a.y = 7;
    BuiltCell cell = buildCell(s, maps, a);
    ASSERT_EQ(cell.polygons.size(), 2u);  // the triangle and its wall
    const vornPolygon* t = cell.polygons[0].polygon;
    expectVertices(cell.polygons[0],
                   {mid(node(3, 7, kT), node(4, 7, kT)), mid(node(4, 8, kT), node(4, 7, kT)),
                    node(4, 7, kT)});
    // Midpoints get fractional grid coordinates: M23 is (3.5/20, 7/20) = (0.175, 0.35), M13 is
    // (4/20, 7.5/20) = (0.2, 0.375), and P3 is (0.2, 0.35).
    const float uh = 3.5f / kNX, vh = 7.5f / kNY;
    expectPoint(t->vertexUV[0], vornPoint{uh, 7 / kNY, 0}, "M23");
    expectPoint(t->vertexUV[1], vornPoint{4 / kNX, vh, 0}, "M13");
    expectPoint(t->vertexUV[2], vornPoint{4 / kNX, 7 / kNY, 0}, "P3");
    for (int k = 0; k < 3; ++k)
        expectNear(t->vertexNormals[k], vornPoint{0, 1, 0}, 1e-6f, "flat midpoint normal");
}

TEST(ReliefslabCell, VisibilityDecidesFacesWallsAndIds)
{
    struct Case {
        const char* what;
        int isTop, top, side, bottom, x, mask;
        int faces, walls, faceId;
    };
    // From the table: a bottom build never makes walls; a bottom face takes the hidden id when the
    // top is hidden; a hidden face makes no faces; and hidden sides make no walls, even on a
    // border or a diagonal mask.
    const Case cases[] = {
        {"bottom face never gets walls", 0, 1, 1, 1, 0, 15, 2, 0, faceObjectIdVisible},
        {"bottom face, outline cell", 0, 1, 1, 1, 5, 6, 2, 0, faceObjectIdVisible},
        {"bottom with the top hidden", 0, 0, 1, 1, 5, 6, 2, 0, faceObjectIdHidden},
        {"bottom hidden", 0, 1, 1, 0, 5, 15, 0, 0, 0},
        {"top hidden: walls only", 1, 0, 1, 1, 5, 6, 0, 2, 0},
        {"top hidden, border", 1, 0, 1, 1, 0, 15, 0, 1, 0},
        {"sides hidden", 1, 1, 0, 1, 0, 6, 2, 0, faceObjectIdVisible},
        {"top and sides hidden", 1, 0, 0, 1, 5, 6, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        Maps maps;
        CellArgs a;
        a.isTop = c.isTop;
        a.topVisible = c.top;
        a.sideVisible = c.side;
        a.bottomVisible = c.bottom;
        a.x = c.x;
        a.mask = c.mask;
        // Bottom builds sit at -kT, as in a real slab.
        a.z = c.isTop ? kT : -kT;
        BuiltCell cell = buildCell(s, maps, a);
        int faces = 0, walls = 0;
        for (const BuiltPolygon& p : cell.polygons) {
            if (p.object->id == wallObjectId) {
                ++walls;
            } else {
                ++faces;
                EXPECT_EQ(p.object->id, c.faceId);
            }
        }
        EXPECT_EQ(faces, c.faces);
        EXPECT_EQ(walls, c.walls);
    }
}

TEST(ReliefslabCell, ACellWithNoPolygonKeepsItsCornersBox)
{
    Scene s;
    Maps maps;
    CellArgs a;
    // With the top hidden, a full interior cell has neither faces nor walls.
    a.topVisible = 0;  // a full interior cell of a walls-only top build
    BuiltCell cell = buildCell(s, maps, a);
    EXPECT_TRUE(cell.polygons.empty());
    EXPECT_EQ(cell.node->firstChild, nullptr);
    EXPECT_EQ(cell.boxName, "lowestbox0");
    // The box still spans the cell's corners, and lowestbox0 carries the count 0.
    expectBox(cell.box, node(5, 5, kT), node(6, 6, kT));
}

TEST(ReliefslabCell, GridCornerNeighboursOutsideTheGrid)
{
    // Cell (0, 0), no displacement: the corners lie at y = T, the neighbours
    // beyond the grid 0.5 higher, which tilts N2 toward +x and +z.
    Scene s;
    Maps maps;
    CellArgs a;
    a.x = 0;
    a.y = 0;
    BuiltCell cell = buildCell(s, maps, a);
    ASSERT_EQ(cell.polygons.size(), 2u);
    const vornPolygon* first = cell.polygons[0].polygon;  // P0, P3, P2
    // Cell (0, 0) starts at the grid's corner: node(0, 1) is (-80, 10, -54) and node(1, 0) is
    // (-72, 10, -60).
    expectPoint(first->vertices[0], vornPoint{-80, 10, -54}, "P0");
    expectPoint(first->vertices[1], vornPoint{-72, 10, -60}, "P3");
    expectPoint(first->vertices[2], vornPoint{-80, 10, -60}, "P2");
    expectPoint(cell.polygons[1].polygon->vertices[1], vornPoint{-72, 10, -54}, "P1");

    // With dX = 8 and dZ = 6, the expected N2 is (6, 192, 8) before normalising.
    const float dX = kW / kNX, dZ = kH / kNY;
    vornPoint want{dZ, 4 * dX * dZ, dX};
    vecNormalize(&want);
    expectNear(first->vertexNormals[2], want, 1e-6f, "N2");
    EXPECT_GT(first->vertexNormals[2].x, 0.0f);
    EXPECT_GT(first->vertexNormals[2].z, 0.0f);
}

TEST(ReliefslabCell, DisplacedCornersAndHangingWalls)
{
    // Black above, white in the two lowest rows, intensity 10, top only: the
    // cell's lower corners rise by 5, its upper ones a little less.
    HostLayer layer(8, 8, [](int r, int) { return grey(r >= 6 ? 255 : 0); });
    Maps maps;
    maps.set(0, layer, usageDisplaceTop, 10.0f);
    Scene s;
    CellArgs a;
    a.mask = 6;
    a.x = 4;
    a.y = 2;
    BuiltCell cell = buildCell(s, maps, a);
    // Samples at a node's own grid fractions, j / kNY high and i / kNX wide, on the top face. Node
    // (4, 2) reads 0.1, inside the white rows, giving +5; node (4, 3) reads 0.15, partly toward
    // the black rows.
    auto D = [&](int i, int j) { return maps.at(j / kNY, i / kNX, 1); };
    EXPECT_NEAR(D(4, 2), 5.0f, 1e-5f);
    EXPECT_GT(D(4, 3), 0.0f);
    EXPECT_LT(D(4, 3), 5.0f);
    // The expected corners apply the displacement to the face height kT before the midpoints are
    // taken, so the cut points sit on the displaced outline.
    const vornPoint P0 = node(4, 3, kT + D(4, 3)), P2 = node(4, 2, kT + D(4, 2)),
                    P3 = node(5, 2, kT + D(5, 2));
    const vornPoint M02 = mid(P0, P2), M23 = mid(P2, P3);
    ASSERT_EQ(cell.polygons.size(), 4u);
    expectVertices(cell.polygons[0], {M02, P0, P3, M23});
    // The wall hangs 2T below the displaced outline.
    expectVertices(cell.polygons[1], {M02, M23, lowered(M23, 2 * kT), lowered(M02, 2 * kT)});
    // The face falls toward +z there, and P0's normal leans that way.
    EXPECT_GT(cell.polygons[0].polygon->vertexNormals[1].z, 0.0f);
    // A top map leaves the bottom face flat.
    EXPECT_EQ(maps.at(2 / kNY, 4 / kNX, 0), 0.0f);
}

// --------------------------------------------------------------- side walls

struct SideArgs {
    // The defaults give one side along x in 20 segments, the slab's full thickness, no texture,
    // and id 104.
    vornSides side = sideUpperEdge;
    int widthRes = 20, heightRes = 20;
    float thickness = kT;
    CImageMap* texture = nullptr;
    int objectId = 104;
};

struct BuiltSide {
    objct* box = nullptr;
    SObj* node = nullptr;
    std::vector<std::vector<BuiltPolygon>> groups;
    std::vector<BuiltPolygon> quads;  // all, in order
};

// makeSide returns the side's container box object, or null. Below it sit group containers, each
// holding leaf wrappers around one quad. The 99.0f arguments are passed unchanged in every call.
BuiltSide buildSide(Scene& s, Maps& maps, const SideArgs& a)
{
    BuiltSide side;
    side.box = makeSide(a.side, a.texture, kMapCount, maps.paramPtrs, maps.usages, maps.views,
                        maps.intensities, maps.channels, 99.0f, 99.0f, a.widthRes, a.heightRes,
                        kW, kH, a.thickness, s.surfaces, &s.polygons, &s.boxes,
                        &s.objects, s.list, a.objectId);
    // Checked before the null test, so even a side that builds nothing must leave world current.
    EXPECT_EQ(s.list.mGetCurrentNode(), s.world);
    if (!side.box)
        return side;
    side.node = s.world->firstChild;
    EXPECT_EQ(side.node->object, side.box);
    EXPECT_EQ(side.box->type, objBoundingBox);
    EXPECT_EQ(side.box->id, containerObjectId);
    EXPECT_EQ(nameOf(s.boxes, static_cast<vornBox*>(side.box->geometry)), "sideContainerBox");
    for (SObj* g : children(side.node)) {
        EXPECT_EQ(g->object->type, objBoundingBox);
        EXPECT_EQ(g->object->id, containerObjectId);
        EXPECT_EQ(nameOf(s.boxes, static_cast<vornBox*>(g->object->geometry)),
                  "sidesubContainerBox");
        side.groups.emplace_back();
        for (SObj* leaf : children(g)) {
            objct* o = leaf->object->inner;
            vornPolygon* p = static_cast<vornPolygon*>(o->geometry);
            side.groups.back().push_back({nameOf(s.polygons, p), o, p});
            side.quads.push_back(side.groups.back().back());
        }
    }
    return side;
}

TEST(ReliefslabSide, QuadsGroupedByTen)
{
    struct Case {
        vornSides side;
        std::vector<size_t> groups;
    };
    // widthRes 20 along x, heightRes 25 along z.
    const Case cases[] = {
        {sideUpperEdge, {10, 10}},
        {sideLowerEdge, {10, 10}},
        {sideLeftEdge, {10, 10, 5}},
        {sideRightEdge, {10, 10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("side " + std::to_string(c.side));
        Scene s;
        Maps maps;
        SideArgs a;
        a.side = c.side;
        a.heightRes = 25;
        a.objectId = 102;
        BuiltSide side = buildSide(s, maps, a);
        ASSERT_EQ(side.groups.size(), c.groups.size());
        for (size_t g = 0; g < c.groups.size(); ++g) {
            ASSERT_EQ(side.groups[g].size(), c.groups[g]);
            // The group box bounds exactly its quads' corners.
            const vornBox* box = static_cast<vornBox*>(
                children(side.node)[g]->object->geometry);
            // Only xMin and zMax are compared with the quad corners; in y each group box spans the
            // untouched slab from -kT to kT.
            float xMin = INFINITY, zMax = -INFINITY;
            for (const BuiltPolygon& q : side.groups[g])
                for (int k = 0; k < 4; ++k) {
                    xMin = std::min(xMin, q.polygon->vertices[k].x);
                    zMax = std::max(zMax, q.polygon->vertices[k].z);
                }
            EXPECT_FLOAT_EQ(box->xMin, xMin);
            EXPECT_FLOAT_EQ(box->zMax, zMax);
            EXPECT_FLOAT_EQ(box->yMin, -kT);
            EXPECT_FLOAT_EQ(box->yMax, kT);
        }
        for (const BuiltPolygon& q : side.quads) {
            EXPECT_EQ(q.name, "side");
            EXPECT_EQ(q.object->id, 102);
            EXPECT_EQ(q.object->texMode, 0);  // no texture
            EXPECT_EQ(q.polygon->hasVertexNormals, 0);
            EXPECT_EQ(q.polygon->vertexCount, 4);
        }
        const vornBox* whole = static_cast<vornBox*>(side.box->geometry);
        EXPECT_FLOAT_EQ(whole->yMin, -kT);
        EXPECT_FLOAT_EQ(whole->yMax, kT);
        const bool alongX = c.side == sideUpperEdge || c.side == sideLowerEdge;
        // The container starts at x = -80 on every side but the right one (x = 80). It reaches z =
        // 60 except on the lower edge (z = -60).
        EXPECT_FLOAT_EQ(whole->xMin, alongX ? -kW / 2 : (c.side == sideLeftEdge ? -kW / 2 : kW / 2));
        EXPECT_FLOAT_EQ(whole->zMax, alongX ? (c.side == sideUpperEdge ? kH / 2 : -kH / 2) : kH / 2);
    }
}

TEST(ReliefslabSide, FlatSidesSpanTheSlab)
{
    struct Case {
        vornSides side;
        vornPoint v[4];  // the first quad (20 segments along x, 25 along z)
    };
    // Segment lengths: 160 / 20 = 8 along x and 120 / 25 = 4.8 along z.
    const float dx = kW / 20, dz = kH / 25;
    const Case cases[] = {
        {sideUpperEdge, {{-80, -kT, 60}, {-80, kT, 60}, {-80 + dx, kT, 60}, {-80 + dx, -kT, 60}}},
        {sideLowerEdge, {{-80, -kT, -60}, {-80, kT, -60}, {-80 + dx, kT, -60}, {-80 + dx, -kT, -60}}},
        {sideLeftEdge, {{-80, -kT, -60}, {-80, kT, -60}, {-80, kT, -60 + dz}, {-80, -kT, -60 + dz}}},
        {sideRightEdge, {{80, -kT, -60}, {80, kT, -60}, {80, kT, -60 + dz}, {80, -kT, -60 + dz}}},
    };
    HostLayer texture(4, 4, [](int, int) { return grey(50); });
    CAEImageMap textureView(texture.ld);
    textureView.fSetBitsPerChannel(8);
    for (const Case& c : cases) {
        SCOPED_TRACE("side " + std::to_string(c.side));
        Scene s;
        Maps maps;
        SideArgs a;
        a.side = c.side;
        a.heightRes = 25;
        a.texture = &textureView;
        BuiltSide side = buildSide(s, maps, a);
        ASSERT_FALSE(side.quads.empty());
        const vornPolygon* first = side.quads[0].polygon;
        // Quad corners run bottom-start, top-start, top-end, bottom-end. The first quad starts at
        // the slab's corner.
        for (int k = 0; k < 4; ++k)
            expectNear(first->vertices[k], c.v[k], 1e-4f, "first quad");
        // The texture runs along the side with t and from v 0 at the bottom
        // face to v 1 at the top.
        const size_t n = side.quads.size();
        for (size_t i = 0; i < n; ++i) {
            const vornPolygon* q = side.quads[i].polygon;
            EXPECT_EQ(side.quads[i].object->texture, &textureView);
            EXPECT_EQ(side.quads[i].object->texMode, 21);
            // Quad i of n covers u from i/n to (i+1)/n. For example, with 20 quads, quad 3 spans
            // 0.15 to 0.2.
            const float t = static_cast<float>(i) / n, t1 = static_cast<float>(i + 1) / n;
            const float want[4][2] = {{t, 0}, {t, 1}, {t1, 1}, {t1, 0}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_FLOAT_EQ(q->vertexUV[k].x, want[k][0]);
                EXPECT_FLOAT_EQ(q->vertexUV[k].y, want[k][1]);
            }
        }
        // The last quad ends on the far edge.
        const vornPoint end = side.quads[n - 1].polygon->vertices[2];
        if (c.side == sideUpperEdge || c.side == sideLowerEdge)
            EXPECT_FLOAT_EQ(end.x, 80);
        else
            EXPECT_FLOAT_EQ(end.z, 60);
    }
}

TEST(ReliefslabSide, DisplacementStretchesTheTexture)
{
    // Top only: +5 at the left end of the upper edge, -5 at its right end.
    HostLayer ramp(2, 2, [](int, int c) { return grey(c ? 0 : 255); });
    Maps maps;
    maps.set(0, ramp, usageDisplaceTextureTop, 10.0f);
    Scene s;
    SideArgs a;
    a.widthRes = 4;
    BuiltSide side = buildSide(s, maps, a);
    ASSERT_EQ(side.quads.size(), 4u);
    // v runs from the bottom at -kT to the side's highest top at kT + 5, so the range is 25.
    const float range = (kT + 5) - (-kT);  // 2T + 5
    const vornPolygon* first = side.quads[0].polygon;
    EXPECT_NEAR(first->vertices[1].y, kT + 5, 1e-5f);
    EXPECT_FLOAT_EQ(first->vertexUV[0].y, 0.0f);
    EXPECT_FLOAT_EQ(first->vertexUV[1].y, 1.0f);
    const vornPolygon* last = side.quads[3].polygon;
    EXPECT_NEAR(last->vertices[2].y, kT - 5, 1e-5f);
    // The last top corner lies at y = 5, so v = (5 + 10) / 25 = 0.6.
    EXPECT_NEAR(last->vertexUV[2].y, (kT - 5 + kT) / range, 1e-6f);
    EXPECT_NEAR(static_cast<vornBox*>(side.box->geometry)->yMax, kT + 5, 1e-5f);
}

TEST(ReliefslabSide, LeftSideReadsTheLeftColumnFromBottomToTop)
{
    // Lower left white, upper left black, the right column grey.
    HostLayer layer(2, 2, [](int r, int c) { return grey(c ? 100 : (r ? 255 : 0)); });
    Maps maps;
    // Slot 2 is used, so sides read any slot, not just the first.
    maps.set(2, layer, usageDisplaceTop, 10.0f);
    Scene s;
    SideArgs a;
    a.side = sideLeftEdge;
    a.heightRes = 2;
    BuiltSide side = buildSide(s, maps, a);
    ASSERT_EQ(side.quads.size(), 2u);
    EXPECT_NEAR(side.quads[0].polygon->vertices[1].y, kT + 5, 1e-5f);  // t = 0
    EXPECT_NEAR(side.quads[1].polygon->vertices[2].y, kT - 5, 1e-5f);  // t = 1
    EXPECT_FLOAT_EQ(side.quads[1].polygon->vertices[0].y, -kT);        // bottom untouched
}

// The lower edge runs along grid row j = 0, so each quad must share its corners with cell (x, 0)
// of both faces. Two maps, on different channels, displace the faces differently.
TEST(ReliefslabSide, MeetsTheFaceMeshVertexForVertex)
{
    HostLayer layer(5, 5, [](int r, int c) { return grey(static_cast<uint8_t>(r * 40 + c * 13)); });
    Maps maps;
    maps.set(0, layer, usageDisplaceTextureBoth, 12.0f, 0);
    maps.set(4, layer, usageDisplaceBottom, 7.0f, 1);
    Scene s;
    SideArgs a;
    a.side = sideLowerEdge;
    BuiltSide side = buildSide(s, maps, a);
    ASSERT_EQ(side.quads.size(), 20u);
    for (int x = 0; x < 20; ++x) {
        // A fresh scene for each x keeps the cell just built as world's first child.
        Scene faces;
        CellArgs top;
        top.x = x;
        top.y = 0;
        // Hidden sides keep the cells to their two face triangles.
        top.sideVisible = 0;
        BuiltCell t = buildCell(faces, maps, top);
        CellArgs bottom = top;
        bottom.isTop = 0;
        bottom.z = -kT;
        BuiltCell b = buildCell(faces, maps, bottom);
        const vornPolygon* q = side.quads[static_cast<size_t>(x)].polygon;
        // Top face P2 and P3 against the quad's upper corners, bottom face's
        // against its lower ones.
        expectPoint(q->vertices[1], t.polygons[0].polygon->vertices[2], "top P2");
        expectPoint(q->vertices[2], t.polygons[0].polygon->vertices[1], "top P3");
        expectPoint(q->vertices[0], b.polygons[0].polygon->vertices[2], "bottom P2");
        expectPoint(q->vertices[3], b.polygons[0].polygon->vertices[1], "bottom P3");
    }
}

TEST(ReliefslabSide, ZeroThicknessWithoutDisplacementHasNoNaN)
{
    Scene s;
    Maps maps;
    SideArgs a;
    // With zero thickness and no displacement, top and bottom coincide and the v range is 0. Every
    // v must come out 0, not NaN from 0 / 0.
    a.thickness = 0;
    a.widthRes = 3;
    BuiltSide side = buildSide(s, maps, a);
    ASSERT_EQ(side.quads.size(), 3u);
    for (const BuiltPolygon& q : side.quads)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(q.polygon->vertexUV[k].y, 0.0f);
            EXPECT_EQ(q.polygon->vertices[k].y, 0.0f);
        }
}

TEST(ReliefslabSide, FacesMeetingAtASegmentStartKeepThePlane)
{
    // The bottom rises by exactly 2T at the left end, so there the bottom and
    // top heights coincide; the quad is still a triangle facing along z.
    HostLayer ramp(2, 1, [](int, int c) { return grey(c ? 0 : 255); });
    Maps maps;
    maps.set(0, ramp, usageDisplaceBottom, 10.0f);
    // Heightfraction 1 and widthFraction 0 read the white left end, +5, so the thickness is 2.5.
    // The bottom there rises from -2.5 to +2.5, which is exactly the top height.
    const float thickness = maps.at(1.0f, 0.0f, 0) / 2;
    ASSERT_GT(thickness, 0.0f);
    Scene s;
    SideArgs a;
    a.widthRes = 2;
    a.thickness = thickness;
    BuiltSide side = buildSide(s, maps, a);
    ASSERT_EQ(side.quads.size(), 2u);
    const vornPolygon* q = side.quads[0].polygon;
    ASSERT_TRUE(finite(q->normal));
    // The three distinct corners still span a plane facing along z.
    EXPECT_NEAR(std::fabs(q->normal.z), 1.0f, 1e-6f);
    // The same four corners: the two coinciding ones last and first.
    expectPoint(q->vertices[3], q->vertices[0], "the start corners coincide");
    expectPoint(q->vertices[0], vornPoint{-80, thickness, 60}, "start");
    // The corners are rotated so that the coinciding pair sits last and first. u is 0 at the
    // start, and this first of two segments reaches 0.5.
    EXPECT_FLOAT_EQ(q->vertexUV[3].x, 0.0f);
    EXPECT_FLOAT_EQ(q->vertexUV[1].x, 0.5f);
    EXPECT_TRUE(finite(side.quads[1].polygon->normal));
}

TEST(ReliefslabSide, UnknownSideBuildsNothing)
{
    Scene s;
    Maps maps;
    // One scene serves all three values, so the checks after the loop cover every call.
    for (int v : {0, 5, -1}) {
        SideArgs a;
        a.side = static_cast<vornSides>(v);
        EXPECT_EQ(buildSide(s, maps, a).box, nullptr);
    }
    // Nothing may be added to the node tree, the polygon list or the box list.
    EXPECT_EQ(s.world->firstChild, nullptr);
    EXPECT_EQ(s.polygons, nullptr);
    EXPECT_EQ(s.boxes, nullptr);
}

}  // namespace
