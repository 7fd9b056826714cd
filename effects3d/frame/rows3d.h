// The parameter rows the five 3D plug-ins share, defined once. Each plug-in's
// table lists them again with its own ids, in its own order.
#pragma once

#include "host/entry.h"

namespace fx3d {
namespace rows {

// Placement.
constexpr fx::ParamRow xTranslate(int32_t id, double dflt = 0)
{ return fx::fixedSlider(id, "X Translate", -1600, 1600, -16, 16, dflt, 1); }
// Unlike xTranslate, this takes no default argument, so Y and Z always start at 0.
constexpr fx::ParamRow yTranslate(int32_t id)
{ return fx::fixedSlider(id, "Y Translate", -1600, 1600, -16, 16, 0, 1); }
constexpr fx::ParamRow zTranslate(int32_t id)
{ return fx::fixedSlider(id, "Z Translate", -1600, 1600, -16, 16, 0, 1); }
// The rotations take their defaults from each plug-in, so every table picks its own starting
// orientation.
constexpr fx::ParamRow xRotate(int32_t id, double dflt) { return fx::angle(id, "X Rotate", dflt); }
constexpr fx::ParamRow yRotate(int32_t id, double dflt) { return fx::angle(id, "Y Rotate", dflt); }
constexpr fx::ParamRow zRotate(int32_t id, double dflt) { return fx::angle(id, "Z Rotate", dflt); }

// Camera.
constexpr fx::ParamRow cameraStart(int32_t id) { return fx::groupStart(id, "Camera"); }
// Off by default, as are lightSource, shadows and light2Toggle.
constexpr fx::ParamRow cameraSource(int32_t id)
{ return fx::checkbox(id, "Camera Source", "Use Comp Camera", false); }
constexpr fx::ParamRow azimuth(int32_t id) { return fx::angle(id, "Azimuth", 0); }
constexpr fx::ParamRow declination(int32_t id) { return fx::angle(id, "Declination", 0); }
// 10.125 is exact in 16.16 fixed point (663552 / 65536), so fixedParam reads it back unchanged.
constexpr fx::ParamRow radius(int32_t id)
{ return fx::fixedSlider(id, "Radius", 1, 1000, 1, 15, 10.125, 1); }
// The slab is measured in pixels: its camera stands further off.
constexpr fx::ParamRow slabRadius(int32_t id)
{ return fx::fixedSlider(id, "Radius", 1, 5000, 1, 1500, 200, 1); }
constexpr fx::ParamRow fieldOfView(int32_t id)
{ return fx::fixedSlider(id, "Field Of View Angle", 10, 170, 60, 120, 90, 1); }
// Pairs with cameraStart under the same name "Camera"; FrameParamIndices keeps the index of each
// row.
constexpr fx::ParamRow cameraEnd(int32_t id) { return fx::groupEnd(id, "Camera"); }

// Lights.
constexpr fx::ParamRow lightsStart(int32_t id) { return fx::groupStart(id, "Lights"); }
constexpr fx::ParamRow lightSource(int32_t id)
{ return fx::checkbox(id, "Light Source", "Use Comp Lighting", false); }
constexpr fx::ParamRow shadows(int32_t id)
{ return fx::checkbox(id, "Shadows", "Cast Shadows", false); }
constexpr fx::ParamRow lightSamples(int32_t id)
{ return fx::slider(id, "Light Supersampling Factor", 0, 50, 0, 50, 1); }
// Light 1 defaults to 75, 25 and light 2 to 25, 25, so when light 2 is turned on the two lights do
// not coincide.
constexpr fx::ParamRow position(int32_t id) { return fx::point(id, "Position", 75, 25); }
constexpr fx::ParamRow depth(int32_t id)
{ return fx::fixedSlider(id, "Depth", -100, 100, -20, 20, -6, 1); }
constexpr fx::ParamRow size(int32_t id) { return fx::fixedSlider(id, "Size", 0, 5, 0, 5, 0, 1); }
constexpr fx::ParamRow light2Toggle(int32_t id)
{ return fx::checkbox(id, "Light 2 Toggle", "Light On", false); }
constexpr fx::ParamRow light2Position(int32_t id) { return fx::point(id, "Light 2 Position", 25, 25); }
// Same ranges and default as depth, so both lights start at the same depth.
constexpr fx::ParamRow light2Depth(int32_t id)
{ return fx::fixedSlider(id, "Light 2 Depth", -100, 100, -20, 20, -6, 1); }
// Same ranges and default as size.
constexpr fx::ParamRow light2Size(int32_t id)
{ return fx::fixedSlider(id, "Light 2 Size", 0, 5, 0, 5, 0, 1); }
// Closes the Lights group that lightsStart opens.
constexpr fx::ParamRow lightsEnd(int32_t id) { return fx::groupEnd(id, "Lights"); }

// Material values; the plug-ins name some of them their own way.
constexpr fx::ParamRow materialStart(int32_t id) { return fx::groupStart(id, "Material"); }
// The name parameter lets a plug-in relabel the row while its id pattern and values stay shared.
constexpr fx::ParamRow ambient(int32_t id, const char* name = "Ambient Light")
{ return fx::slider(id, name, 0, 100, 0, 100, 50); }
constexpr fx::ParamRow diffuse(int32_t id, const char* name = "Diffuse Light")
{ return fx::slider(id, name, 0, 100, 0, 100, 70); }
constexpr fx::ParamRow specular(int32_t id, const char* name = "Specular Light")
{ return fx::slider(id, name, 0, 100, 0, 100, 0); }
// The only material checkbox that starts on.
constexpr fx::ParamRow specularLighting(int32_t id)
{ return fx::checkbox(id, "Specular Lighting", "Highlights Only", true); }
// Opacity and backOpacity both start at 100.
constexpr fx::ParamRow opacity(int32_t id, const char* name = "Opacity")
{ return fx::slider(id, name, 0, 100, 0, 100, 100); }
constexpr fx::ParamRow backOpacity(int32_t id)
{ return fx::slider(id, "Back Opacity", 0, 100, 0, 100, 100); }
// The row name is empty, so the checkbox text alone labels it.
constexpr fx::ParamRow useBackOpacity(int32_t id)
{ return fx::checkbox(id, "", "Use Back Opacity", false); }
// 1.875 is exact in 16.16 fixed point (122880 / 65536).
constexpr fx::ParamRow refractiveIndex(int32_t id)
{ return fx::fixedSlider(id, "Refractive Index", 1, 1.875, 1, 1.875, 1, 1); }
// A layer row: FrameLayers checks it out only when the plug-in's FrameDifferences lists its index
// in layers.
constexpr fx::ParamRow reflectionMap(int32_t id, const char* name = "Reflection Map")
{ return fx::layer(id, name, 0); }
constexpr fx::ParamRow reflectivity(int32_t id, const char* name = "Reflectivity")
{ return fx::slider(id, name, 0, 100, 0, 100, 0); }
constexpr fx::ParamRow color(int32_t id) { return fx::color(id, "Color", 255, 76, 76, 204); }
constexpr fx::ParamRow bumpMap(int32_t id, const char* name = "Bump Map")
{ return fx::layer(id, name, 0); }
// Registered with the precision the rows before it left in the record.
constexpr fx::ParamRow bumpiness(int32_t id)
{ return fx::fixedSlider(id, "Bumpiness", -600, 600, -600, 600, 300, fx::kKeepPrecision); }
// Closes the Material group that materialStart opens.
constexpr fx::ParamRow materialEnd(int32_t id) { return fx::groupEnd(id, "Material"); }

// Tail.
constexpr fx::ParamRow coordinates(int32_t id)
{ return fx::checkbox(id, "Coordinates", "Pixel-based units", false); }
// The default 2 is Medium, aaMedium in AntiAliasQuality.
constexpr fx::ParamRow antiAliasing(int32_t id)
{
    // 0 and below mean no anti-aliasing, above Super Fine acts as Super Fine.
    return fx::popup(id, "Anti-aliasing quality", 4, 2, "Coarse|Medium|Fine|Super Fine",
                     fx::kRenderReadsAnyValue);
}
// Off by default; writeOutput then copies the render rather than compositing it over the input.
constexpr fx::ParamRow compositing(int32_t id)
{ return fx::checkbox(id, "Compositing", "Composite On Original", false); }
// A mode outside 1..4 is ray traced with the material sliders, as Full.
constexpr fx::ParamRow renderMode(int32_t id)
{ return fx::popup(id, "Render Mode", 4, 4, "Wireframe|Ambient|Diffuse|Full", 4); }

}  // namespace rows
}  // namespace fx3d
