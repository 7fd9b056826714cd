// What the tests of the two wrap plug-ins (Tubeshaper, Orbshaper) share: the
// table check (table_testing.h), a scene with an open world node to build
// into, and look-ups in what was built.
#pragma once

#include "effects3d/frame/frame3d.h"
#include "engine/image.h"
#include "engine/math.h"
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/table_testing.h"
#include "tests/support/vec_testing.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace wraptest {

using namespace tabletest;

const char* const kQualities = "Coarse|Medium|Fine|Super Fine";
const char* const kModes = "Wireframe|Ambient|Diffuse|Full";

using vectest::apply;

inline float distance(vornPoint a, vornPoint b)
{
    vornPoint d;
    vecSub(&a, &b, &d);
    return vecLength(&d);
}

// The children of a node, oldest (first built) first.
inline std::vector<SObj*> children(const SObj* node)
{
    std::vector<SObj*> v;
    for (SObj* c = node->firstChild; c; c = c->nextSibling)
        v.push_back(c);
    std::reverse(v.begin(), v.end());
    return v;
}

// A scene with "surf0" and an open world node placed by translate and
// rotate, as the frame leaves it for a geometry step; freed at the end.
struct WorldScene : SceneFixture {
    SObj* world;

    explicit WorldScene(vornPoint translate = {0, 0, 0}, vornPoint rotate = {0, 0, 0})
    {
        const vornColor white{1, 1, 1, 1};
        CObjectList::mAddSurface(&surfaces, "surf0", 1, 0, 0, 1, 1, 0, white, 4, 1, 0, nullptr, 0,
                                 nullptr);
        world = list.mOpenNode();
        const float t[3] = {translate.x, translate.y, translate.z};
        const float r[3] = {rotate.x, rotate.y, rotate.z};
        fx3d::fillWorldNode(world, t, r);
        list.mAddObj(nullptr);
    }

    // The name of the box list node that holds this record.
    std::string boxName(const void* record) const
    {
        for (const Box_struct* b = boxes; b; b = b->next)
            if (b->data == record)
                return b->name;
        return "";
    }
    std::string polygonName(const void* record) const
    {
        for (const Polygon_struct* p = polygons; p; p = p->next)
            if (p->data == record)
                return p->name;
        return "";
    }
    // Every polygon record, first built first.
    std::vector<const vornPolygon*> polygonRecords() const
    {
        std::vector<const vornPolygon*> v;
        for (const Polygon_struct* p = polygons; p; p = p->next)
            v.push_back(p->data);
        std::reverse(v.begin(), v.end());
        return v;
    }
    template <typename Node>
    static int count(const Node* n)
    {
        int k = 0;
        for (; n; n = n->next)
            ++k;
        return k;
    }
};

// The shape inside a leaf: the leaf holds the bounding wrapper.
inline const objct* leafShape(const SObj* leaf)
{
    return leaf->object && leaf->object->inner ? leaf->object->inner : leaf->object;
}

// The one leaf a catalogue shape leaves under the world node.
inline const SObj* onlyLeaf(const WorldScene& s)
{
    const std::vector<SObj*> c = children(s.world);
    return c.size() == 1 ? c[0] : nullptr;
}

inline void expectBox(const vornBox& b, float x0, float x1, float y0, float y1, float z0,
                      float z1)
{
    EXPECT_NEAR(b.xMin, x0, 1e-5f);
    EXPECT_NEAR(b.xMax, x1, 1e-5f);
    EXPECT_NEAR(b.yMin, y0, 1e-5f);
    EXPECT_NEAR(b.yMax, y1, 1e-5f);
    EXPECT_NEAR(b.zMin, z0, 1e-5f);
    EXPECT_NEAR(b.zMax, z1, 1e-5f);
}

// The walks use the world node's matrices alone, in static-transforms mode.
inline void expectStaticWorld(const WorldScene& s)
{
    EXPECT_EQ(s.list.staticTransforms, 1);
    EXPECT_EQ(std::memcmp(s.list.staticForward, s.world->localForward(), sizeof(float) * 16), 0);
    EXPECT_EQ(std::memcmp(s.list.staticNormal, s.world->localNormal(), sizeof(float) * 16), 0);
    EXPECT_EQ(std::memcmp(s.list.staticInverse, s.world->localInverse(), sizeof(float) * 16), 0);
}

// A host layer of one colour, and an 8-bit view over it.
struct SolidLayer {
    fxhost::Image image;
    PF_LayerDef layer;
    CAEImageMap view;
    SolidLayer(int w, int h, PF_Pixel p) : image(w, h), layer(fill(image, p)), view(layer)
    {
        view.fSetBitsPerChannel(8);
    }
    static PF_LayerDef fill(fxhost::Image& img, PF_Pixel p)
    {
        img.fill(p);
        return img.layer();
    }
};

// A render through the test host: the plug-in at its defaults on a small
// input, low quality unless asked, so that every pixel is one ray.
struct HostRender {
    fxhost::Host host;
    fxhost::Image out;
    explicit HostRender(const char* plugin, int w = 96, int h = 72)
    {
        EXPECT_TRUE(host.loadPlugin(plugin));
        EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
        host.input = fxhost::testcard(w, h);
        host.quality = PF_Quality_LO;
    }
    void set(const std::string& key, const std::string& value)
    {
        std::string err;
        EXPECT_TRUE(host.set(key, value, &err)) << key << ": " << err;
    }
    PF_Err render()
    {
        out = fxhost::Image(host.input.width(), host.input.height());
        return host.render(out);
    }
    const PF_Pixel& centre() const { return out.at(out.height() / 2, out.width() / 2); }
    int covered() const
    {
        int n = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                n += out.at(y, x).alpha != 0;
        return n;
    }
};

// A 32 x 24 render with check-out failOut or check-in failIn failing (-1:
// none), on an output filled with (1, 2, 3, 4): the result, no layer left
// out, and the plug-in's two layers checked out, then in, in that order.
inline void renderWithFault(HostRender& r, int failOut, int failIn, PF_Err result,
                            int firstLayer, int secondLayer)
{
    r.host.faults.failCheckoutIndex = failOut;
    r.host.faults.failCheckinIndex = failIn;
    r.out = fxhost::Image(32, 24);
    r.out.fill(fxhost::px(1, 2, 3, 4));
    EXPECT_EQ(r.host.render(r.out), result);
    EXPECT_EQ(r.host.checkedOut(), 0);
    const auto& log = r.host.checkLog();
    ASSERT_EQ(log.size(), 4u);
    const int order[4] = {firstLayer, secondLayer, firstLayer, secondLayer};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(log[k].checkout, k < 2);
        EXPECT_EQ(log[k].index, order[k]);
    }
}

}  // namespace wraptest
