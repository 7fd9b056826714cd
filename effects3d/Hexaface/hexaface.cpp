// Six layers on the six faces of a box: one quad a face under the cube node,
// each pushed out along its normal, turned within its plane and textured with
// its own layer.
#include "effects3d/Hexaface/params.h"
#include "effects3d/frame/differences3d.h"
#include "effects3d/frame/frame3d.h"
#include "engine/shapes.h"
#include "engine/texture.h"

namespace hexaface {

namespace {

enum Extent { extWidth, extHeight, extDepth };

// One face: its layer, the turn that takes a quad facing +z into place, the
// extent it is pushed out by, its quad's half sizes and its texture modes
// without and with "Invert Texture Horizontally".
struct CubeFace {
    int layer;
    char turnAxis;  // 0: no turn
    float turn;     // degrees
    Extent push;
    Extent across, up;
    int texMode, texModeInverted;
};

// In build order.
const CubeFace kFaces[6] = {
    {kBack, 0, 0.0f, extDepth, extWidth, extHeight, texFlipped, texStandard},
    {kLeft, 'y', -90.0f, extWidth, extDepth, extHeight, texFlipped, texStandard},
    {kFront, 'y', -180.0f, extDepth, extWidth, extHeight, texFlipped, texStandard},
    {kRight, 'y', -270.0f, extWidth, extDepth, extHeight, texFlipped, texStandard},
    {kBottom, 'x', 90.0f, extHeight, extWidth, extDepth, texUpsideDown, texUpsideDownFlipped},
    {kTop, 'x', -90.0f, extHeight, extWidth, extDepth, texUpsideDown, texUpsideDownFlipped},
};

void buildFaces(fx3d::FrameRender& r)
{
    PF_ParamDef** params = r.params;
    const float extent[3] = {fx3d::fixedParam(params, kWidth), fx3d::fixedParam(params, kHeight),
                             fx3d::fixedParam(params, kDepth)};
    const float displacement = fx3d::fixedParam(params, kDisplacement);
    const float twist = fx3d::angleParam(params, kFaceTwist);
    const bool invert = fx3d::checkboxParam(params, kInvertTexture);
    SceneLists& l = r.lists;

    int geomCounter = 0;
    for (const CubeFace& face : kFaces) {
        // The last letter acts first: twist about the normal, push out, turn into place.
        char letters[4] = {0, 0, 0, 0};
        float xs[3] = {0, 0, 0}, ys[3] = {0, 0, 0}, zs[3] = {0, 0, 0};
        int n = 0;
        if (face.turnAxis) {
            letters[n] = face.turnAxis;
            (face.turnAxis == 'x' ? xs : ys)[n] = face.turn;
            ++n;
        }
        letters[n] = 't';
        zs[n] = extent[face.push] + displacement;
        ++n;
        letters[n] = 'z';
        zs[n] = -twist;
        ++n;

        // A face without a layer is left out and takes no name number.
        const bool present = r.layers.hasData(face.layer);
        addShape(r.list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
                 &l.triangles, &l.quads, l.surfaces, &l.objects, 0, 0, 0, 0, 0, 0,
                 extent[face.across], extent[face.up], present ? shapeQuad : shapeNone,
                 present ? r.layers.view(face.layer) : nullptr, r.settings.renderMode, false,
                 &geomCounter, nullptr, 0, letters, xs, ys, zs, n,
                 invert ? face.texModeInverted : face.texMode);
    }
}

const fx3d::PluginFrame kFrame = {&fx3d::kHexafaceFrame, buildFaces, nullptr, nullptr};

}  // namespace

}  // namespace hexaface

FX_PLUGIN("Hexaface", hexaface::kRows, fx3d::renderWith<hexaface::kFrame>)
