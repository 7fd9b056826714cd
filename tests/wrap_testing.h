// What the tests of the two wrap plug-ins (Tubeshaper, Orbshaper) share: the
// check of a registered table, a scene with an open world node to build
// into, and look-ups in what was built.
#pragma once

#include "effects3d/frame/frame3d.h"
#include "engine/image.h"
#include "engine/math.h"
#include "engine/scene.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace wraptest {

// One registered row as the plug-in's table gives it. Numbers by kind:
// S/F valid min, max, slider min, max, default (F in decimals); A default
// degrees; L default; P x, y per cent; K A, R, G, B; C default; U default,
// number of choices.
struct Row {
    int id;
    PF_ParamType type;
    const char* name;
    double v[5];
    const char* text;  // C label, U choices
    int precision;     // F
};

const PF_ParamType G = PF_Param_GROUP_START, E = PF_Param_GROUP_END, L = PF_Param_LAYER,
                   S = PF_Param_SLIDER, F = PF_Param_FIX_SLIDER, A = PF_Param_ANGLE,
                   C = PF_Param_CHECKBOX, K = PF_Param_COLOR, P = PF_Param_POINT,
                   U = PF_Param_POPUP;

const char* const kQualities = "Coarse|Medium|Fine|Super Fine";
const char* const kModes = "Wireframe|Ambient|Diffuse|Full";

inline PF_Fixed fixed(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

inline void expectRegistered(const char* plugin, const std::vector<Row>& rows)
{
    fxhost::Host host;
    ASSERT_TRUE(host.loadPlugin(plugin));
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host.numParams(), static_cast<int>(rows.size()) + 1);
    ASSERT_EQ(host.registered().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const PF_ParamDef& d = host.registered()[i];
        SCOPED_TRACE(std::string(plugin) + " row " + std::to_string(i + 1) + " \"" + r.name + "\"");
        EXPECT_EQ(d.uu.id, r.id);
        ASSERT_EQ(d.param_type, r.type);
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.ui_flags, 0);
        EXPECT_EQ(d.flags, 0);
        switch (r.type) {
        case PF_Param_SLIDER:
            EXPECT_EQ(d.u.sd.valid_min, r.v[0]);
            EXPECT_EQ(d.u.sd.valid_max, r.v[1]);
            EXPECT_EQ(d.u.sd.slider_min, r.v[2]);
            EXPECT_EQ(d.u.sd.slider_max, r.v[3]);
            EXPECT_EQ(d.u.sd.dephault, r.v[4]);
            EXPECT_EQ(d.u.sd.value, r.v[4]);
            break;
        case PF_Param_FIX_SLIDER:
            EXPECT_EQ(d.u.fd.valid_min, fixed(r.v[0]));
            EXPECT_EQ(d.u.fd.valid_max, fixed(r.v[1]));
            EXPECT_EQ(d.u.fd.slider_min, fixed(r.v[2]));
            EXPECT_EQ(d.u.fd.slider_max, fixed(r.v[3]));
            EXPECT_EQ(d.u.fd.dephault, fixed(r.v[4]));
            EXPECT_EQ(d.u.fd.value, fixed(r.v[4]));
            EXPECT_EQ(d.u.fd.precision, r.precision);
            EXPECT_EQ(d.u.fd.display_flags, 0);
            break;
        case PF_Param_ANGLE:
            EXPECT_EQ(d.u.ad.dephault, fixed(r.v[0]));
            EXPECT_EQ(d.u.ad.value, fixed(r.v[0]));
            break;
        case PF_Param_LAYER:
            EXPECT_EQ(d.u.ld.dephault, r.v[0]);
            break;
        case PF_Param_POINT:
            EXPECT_EQ(d.u.td.x_dephault, fixed(r.v[0]));
            EXPECT_EQ(d.u.td.y_dephault, fixed(r.v[1]));
            break;
        case PF_Param_COLOR:
            EXPECT_EQ(d.u.cd.dephault, fxhost::px(static_cast<uint8_t>(r.v[0]), static_cast<uint8_t>(r.v[1]),
                                                  static_cast<uint8_t>(r.v[2]), static_cast<uint8_t>(r.v[3])));
            break;
        case PF_Param_CHECKBOX:
            EXPECT_EQ(d.u.bd.dephault, r.v[0]);
            EXPECT_STREQ(d.u.bd.u.nameptr, r.text);
            break;
        case PF_Param_POPUP:
            EXPECT_EQ(d.u.pd.dephault, r.v[0]);
            EXPECT_EQ(d.u.pd.num_choices, r.v[1]);
            EXPECT_STREQ(d.u.pd.u.namesptr, r.text);
            break;
        default:
            break;
        }
    }
}

inline vornPoint apply(const float* m, vornPoint p)
{
    vornPoint out;
    vecMatrixMult(&out, m, &p);
    return out;
}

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
struct WorldScene {
    CObjectList list;
    fx3d::SceneLists lists;
    SObj* world;

    explicit WorldScene(vornPoint translate = {0, 0, 0}, vornPoint rotate = {0, 0, 0})
    {
        const vornColor white{1, 1, 1, 1};
        CObjectList::mAddSurface(&lists.surfaces, "surf0", 1, 0, 0, 1, 1, 0, white, 4, 1, 0,
                                 nullptr, 0, nullptr);
        world = list.mOpenNode();
        const float t[3] = {translate.x, translate.y, translate.z};
        const float r[3] = {rotate.x, rotate.y, rotate.z};
        fx3d::fillWorldNode(world, t, r);
        list.mAddObj(nullptr);
    }
    ~WorldScene()
    {
        CObjectList::mDeleteLists(lists.surfaces, lists.spheres, lists.polygons, lists.triangles,
                                  lists.quads, lists.cylinders, lists.boxes, lists.cones,
                                  lists.disks, lists.objects);
        list.mTraverse(true, false);
    }
    WorldScene(const WorldScene&) = delete;
    WorldScene& operator=(const WorldScene&) = delete;

    // The name of the box list node that holds this record.
    std::string boxName(const void* record) const
    {
        for (const Box_struct* b = lists.boxes; b; b = b->next)
            if (b->data == record)
                return b->name;
        return "";
    }
    std::string polygonName(const void* record) const
    {
        for (const Polygon_struct* p = lists.polygons; p; p = p->next)
            if (p->data == record)
                return p->name;
        return "";
    }
    // Every polygon record, first built first.
    std::vector<const vornPolygon*> polygons() const
    {
        std::vector<const vornPolygon*> v;
        for (const Polygon_struct* p = lists.polygons; p; p = p->next)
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

}  // namespace wraptest
