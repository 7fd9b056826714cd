// The layer wrapped around a cylinder and flexed around a second axis; the
// rest of the render is the 3D frame's.
#include "effects3d/Tubeshaper/params.h"
#include "effects3d/Tubeshaper/tube.h"
#include "effects3d/frame/differences3d.h"
#include "effects3d/frame/frame3d.h"

namespace tubeshaper {

namespace {

void buildGeometry(fx3d::FrameRender& r)
{
    PF_ParamDef** params = r.params;
    TubeInputs in;
    in.wrap = params[kWrap]->u.fd.value;
    in.flex = params[kFlex]->u.fd.value;
    in.width = fx3d::fixedParam(params, kWidth);
    in.height = fx3d::fixedParam(params, kHeight);
    in.wrapSegments = fx3d::sliderParam(params, kWrapSegments);
    in.flexSegments = fx3d::sliderParam(params, kFlexSegments);
    in.pivot = fx3d::checkboxParam(params, kPivotPoint);
    in.invert = fx3d::checkboxParam(params, kInvertTexture);
    in.texture = r.layers.view(kTexture);
    in.renderMode = r.settings.renderMode;
    buildTube(r.list, r.lists, in);
}

const fx3d::PluginFrame kFrame = {&fx3d::kTubeshaperFrame, buildGeometry, nullptr, nullptr};

}  // namespace

}  // namespace tubeshaper

FX_PLUGIN("Tubeshaper", tubeshaper::kRows, fx3d::renderWith<tubeshaper::kFrame>)
