// A layer as a solid slab: top and bottom faces pushed in and out by up to
// five image maps, cut to an outline by a modeling layer, closed by four
// side walls, placed by the "Geometry" group in full-resolution pixels.
#include "effects3d/Reliefslab/meshtree.h"
#include "effects3d/Reliefslab/params.h"
#include "effects3d/Reliefslab/sampling.h"
#include "effects3d/Reliefslab/sidewalls.h"
#include "effects3d/frame/differences3d.h"
#include "effects3d/frame/frame3d.h"
#include "engine/shapes.h"
#include "engine/texture.h"

namespace reliefslab {

namespace {

// The input record of the render drawing on this thread, for the tracer's
// abort polls (the poll takes no argument). Set once a render's check-outs
// succeeded; cleared when the render returns, so no other render, on this
// thread or another, polls its host.
thread_local PF_InData* savedInData = nullptr;

int abortFcn()
{
    PF_InData* in = savedInData;
    if (!in || !in->inter.abort)
        return 0;
    return in->inter.abort(in->effect_ref);
}

bool texturesTop(int usage)
{
    return usage == usageDisplaceTextureBoth || usage == usageTextureBoth ||
           usage == usageDisplaceTextureTop || usage == usageTextureTop;
}
bool texturesBottom(int usage)
{
    return usage == usageDisplaceTextureBoth || usage == usageTextureBoth ||
           usage == usageDisplaceTextureBottom || usage == usageTextureBottom;
}
bool texturesSides(int usage) { return usage == usageTextureSides; }

// "Channel To Use" as 0 red .. 3 alpha; a value the popup cannot hold
// reads red rather than past the pixel.
int channelParam(PF_ParamDef* params[], int index)
{
    const int v = fx3d::popupParam(params, index);  // any int: no arithmetic before the test
    return v >= 1 && v <= 4 ? v - 1 : 0;
}

// The five image maps of one render, as the face and side builders take them.
struct ImageMaps {
    PF_ParamDef records[kMapCount];
    PF_ParamDef* params[kMapCount];
    int usages[kMapCount];
    CAEImageMap* views[kMapCount];
    float intensities[kMapCount];
    int channels[kMapCount];
};

void gatherMaps(fx3d::FrameRender& r, ImageMaps& m)
{
    for (int k = 0; k < kMapCount; ++k) {
        const int layerRow = mapLayerIndex(k);
        const int group = kMap1Group + k * kMapRowsPerGroup;
        m.records[k] = PF_ParamDef{};
        if (const PF_LayerDef* l = r.layers.layer(layerRow))
            m.records[k].u.ld = *l;
        // The frame's views are 8-bit CAEImageMaps.
        m.views[k] = r.layers.view(layerRow);
        // A layer with data but no pixels to read takes no part either.
        if (!m.views[k])
            m.records[k].u.ld.data = nullptr;
        m.params[k] = &m.records[k];
        m.usages[k] = fx3d::popupParam(r.params, group + kMapUsageOffset);
        m.intensities[k] = fx3d::fixedParam(r.params, group + kMapIntensityOffset);
        m.channels[k] = channelParam(r.params, group + kMapChannelOffset);
    }
}

bool takesPart(const ImageMaps& m, int k) { return m.records[k].u.ld.data != nullptr; }

bool anyDisplaces(const ImageMaps& m, int isTop)
{
    for (int k = 0; k < kMapCount; ++k)
        if (takesPart(m, k) && usageDisplaces(m.usages[k], isTop))
            return true;
    return false;
}

// The last map, in group order, that takes part and textures the face.
CImageMap* textureFor(const ImageMaps& m, bool (*textures)(int))
{
    CImageMap* found = nullptr;
    for (int k = 0; k < kMapCount; ++k)
        if (takesPart(m, k) && textures(m.usages[k]))
            found = m.views[k];
    return found;
}

// A (x, y) point parameter in output pixels from the top left, made
// relative to the frame's centre with y up, in full-resolution pixels.
vornPoint slabPoint(const fx3d::FrameSettings& s, PF_ParamDef* params[], int pointRow,
                    int zRow)
{
    const float X = static_cast<float>(params[pointRow]->u.td.x_value) * (1.0f / 65536.0f);
    const float Y = static_cast<float>(params[pointRow]->u.td.y_value) * (1.0f / 65536.0f);
    return vornPoint{(X - 0.5f * static_cast<float>(s.width)) * s.fx,
                     (0.5f * static_cast<float>(s.height) - Y) * s.fy,
                     fx3d::fixedParam(params, zRow)};
}

void translation(float* m, const vornPoint& t)
{
    matIdentity(m);
    matTranslate(m, t.x, t.y, t.z, 1);
}

// The placement goes into the list's static matrices; the world node stays
// identity.
void placeSlab(fx3d::FrameRender& r, SObj* /*world*/)
{
    const fx3d::FrameSettings& s = r.settings;
    CObjectList& list = r.list;
    const vornPoint p = slabPoint(s, r.params, kPosition, kZTranslate);

    // T(c)*R, R and R^-1*T(-c), made as the frame makes a world node.
    SObj about{};
    if (!fx3d::checkboxParam(r.params, kUseAnchor)) {
        const float at[3] = {p.x, p.y, p.z};
        fx3d::fillWorldNode(&about, at, s.rotate);
        for (int i = 0; i < 16; ++i) {
            list.staticForward[i] = about.localForward()[i];
            list.staticInverse[i] = about.localInverse()[i];
        }
    } else {
        // Turned about the anchor: T(a)*R*T(p - a) and its inverse.
        const vornPoint a = slabPoint(s, r.params, kAnchorPosition, kAnchorZTranslate);
        const vornPoint d{p.x - a.x, p.y - a.y, p.z - a.z};
        const float at[3] = {a.x, a.y, a.z};
        fx3d::fillWorldNode(&about, at, s.rotate);
        float t[16];
        translation(t, d);
        matMatrixMult(list.staticForward, about.localForward(), t);
        translation(t, vornPoint{-d.x, -d.y, -d.z});
        matMatrixMult(list.staticInverse, t, about.localInverse());
    }
    for (int i = 0; i < 16; ++i)
        list.staticNormal[i] = about.localNormal()[i];
    list.staticTransforms = 1;
}

// A flat face: a quad in the plane y = level covering the slab's extent.
void addFlatFace(fx3d::FrameRender& r, float level, float W, float H, CImageMap* texture,
                 int shapeCounter)
{
    SceneLists& l = r.lists;
    addShape(r.list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
             &l.triangles, &l.quads, l.surfaces, &l.objects, 0.0f, level, 0.0f, 90.0f, 0.0f,
             0.0f, 0.5f * W, 0.5f * H, shapeQuad, texture, r.settings.renderMode, false,
             &shapeCounter, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, texStandard);
    if (l.quads)
        l.quads->data->marked = 1;
}

void buildSlab(fx3d::FrameRender& r)
{
    PF_ParamDef** params = r.params;
    SceneLists& l = r.lists;

    ImageMaps maps;
    gatherMaps(r, maps);

    CImageMap* modelMap = r.layers.view(kModelingLayer);
    const int modelChannel = channelParam(params, kModelChannel);
    const float cutoff = fx3d::fixedParam(params, kCutoff);

    const float W = fx3d::fixedParam(params, kWidth);
    const float H = fx3d::fixedParam(params, kHeight);
    const float T = fx3d::fixedParam(params, kThickness);
    const int widthRes = fx3d::sliderParam(params, kWidthRes);
    const int heightRes = fx3d::sliderParam(params, kHeightRes);
    const float widthResF = static_cast<float>(widthRes);
    const float heightResF = static_cast<float>(heightRes);
    const int topVisible = fx3d::checkboxParam(params, kTopVisible);
    const int sideVisible = fx3d::checkboxParam(params, kSideVisible);
    const int bottomVisible = fx3d::checkboxParam(params, kBottomVisible);

    struct Face {
        int isTop;
        bool built;
        bool meshed;
        CImageMap* texture;
        float level;
        int shapeCounter;
    };
    const Face faces[2] = {
        {1, topVisible || (modelMap && sideVisible),
         anyDisplaces(maps, 1) || modelMap, textureFor(maps, texturesTop), T, 1},
        {0, bottomVisible != 0, anyDisplaces(maps, 0) || modelMap,
         textureFor(maps, texturesBottom), -T, 2},
    };
    for (const Face& f : faces) {
        if (!f.built)
            continue;
        if (f.meshed) {
            makeMesh(f.isTop, topVisible, sideVisible, bottomVisible, modelChannel, cutoff,
                     modelMap, f.texture, kMapCount, maps.params, maps.usages, maps.views,
                     maps.intensities, maps.channels, widthResF, heightResF, widthRes,
                     heightRes, W, H, f.level, l.surfaces, &l.polygons, &l.boxes, &l.objects,
                     r.list);
            // Nothing looks a mesh's names up: they go before the next face
            // makes as many.
            dropListNodes(l);
        } else
            addFlatFace(r, f.level, W, H, f.texture, f.shapeCounter);
    }

    // With an outline the walls come from the top build.
    if (!modelMap && sideVisible) {
        CImageMap* sideTexture = textureFor(maps, texturesSides);
        static const struct { vornSides side; int id; } kSides[4] = {
            {sideUpperEdge, 104}, {sideLowerEdge, 105}, {sideLeftEdge, 102}, {sideRightEdge, 103}};
        for (const auto& side : kSides)
            makeSide(side.side, sideTexture, kMapCount, maps.params, maps.usages, maps.views,
                     maps.intensities, maps.channels, widthResF, heightResF, widthRes,
                     heightRes, W, H, T, l.surfaces, &l.polygons, &l.boxes, &l.objects,
                     r.list, side.id);
    }

    // Drawing follows at once.
    savedInData = r.in_data;
}

const fx3d::PluginFrame kFrame = {&fx3d::kReliefslabFrame, buildSlab, placeSlab, abortFcn};

PF_Err render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    struct Clear {
        ~Clear() { savedInData = nullptr; }
    } clear;
    return fx3d::renderWith<kFrame>(in_data, out_data, params, output);
}

}  // namespace

}  // namespace reliefslab

FX_PLUGIN("Reliefslab", reliefslab::kRows, reliefslab::render)
