// Up to six primitive objects of the shape catalogue under one "World" node,
// each placed, turned, sized and optionally textured by its own group and
// drawn with one of two materials.
#include "effects3d/Primscene/params.h"
#include "effects3d/frame/differences3d.h"
#include "effects3d/frame/frame3d.h"
#include "engine/shapes.h"
#include "engine/texture.h"

namespace primscene {

namespace {

void buildObjects(fx3d::FrameRender& r)
{
    PF_ParamDef** params = r.params;
    SceneLists& l = r.lists;
    int geomCounter = 0;
    for (int k = 1; k <= kObjectGroups; ++k) {
        const int selector = fx3d::popupParam(params, groupParam(k, kGeometry));
        const float width = fx3d::fixedParam(params, groupParam(k, kObjWidth));
        // A cube's height is always its width.
        const float height =
            selector == shapeCube ? width : fx3d::fixedParam(params, groupParam(k, kObjHeight));
        addShape(r.list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
                 &l.triangles, &l.quads, l.surfaces, &l.objects,
                 fx3d::fixedParam(params, groupParam(k, kObjXTranslate)),
                 fx3d::fixedParam(params, groupParam(k, kObjYTranslate)),
                 fx3d::fixedParam(params, groupParam(k, kObjZTranslate)),
                 fx3d::angleParam(params, groupParam(k, kObjXRotate)),
                 fx3d::angleParam(params, groupParam(k, kObjYRotate)),
                 fx3d::angleParam(params, groupParam(k, kObjZRotate)), width, height, selector,
                 r.layers.view(groupParam(k, kTextureMap)), r.settings.renderMode,
                 fx3d::checkboxParam(params, groupParam(k, kUseSecondMaterial)), &geomCounter,
                 nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, texStandard);
    }
}

const fx3d::PluginFrame kFrame = {&fx3d::kPrimsceneFrame, buildObjects, nullptr, nullptr};

// Primscene's own render function, to which the entry hands the render command.
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
              PF_LayerDef* output)
{
    return fx3d::renderFrame(kFrame, in_data, out_data, params, output);
}

}  // namespace

}  // namespace primscene

FX_PLUGIN("Primscene", primscene::kRows, primscene::Render)
