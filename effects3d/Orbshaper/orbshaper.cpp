// The layer wrapped onto a sphere; the rest of the render is the 3D frame's.
#include "effects3d/Orbshaper/orb.h"
#include "effects3d/Orbshaper/params.h"
#include "effects3d/frame/differences3d.h"
#include "effects3d/frame/frame3d.h"

namespace orbshaper {

namespace {

void buildGeometry(fx3d::FrameRender& r)
{
    PF_ParamDef** params = r.params;
    OrbInputs in;
    in.wrap = params[kWrap]->u.fd.value;
    // Never converted to pixels, also with "Coordinates" on.
    in.radius = fx3d::fixedParam(params, kRadius);
    in.latitudeSegments = fx3d::sliderParam(params, kLatitudeSegments);
    in.longitudeSegments = fx3d::sliderParam(params, kLongitudeSegments);
    in.pivot = fx3d::checkboxParam(params, kPivotPoint);
    in.invert = fx3d::checkboxParam(params, kInvertTexture);
    in.texture = r.layers.view(kTextureMap);
    in.renderMode = r.settings.renderMode;
    buildOrb(r.list, r.lists, in);
}

const fx3d::PluginFrame kFrame = {&fx3d::kOrbshaperFrame, buildGeometry, nullptr, nullptr};

}  // namespace

}  // namespace orbshaper

FX_PLUGIN("Orbshaper", orbshaper::kRows, fx3d::renderWith<orbshaper::kFrame>)
