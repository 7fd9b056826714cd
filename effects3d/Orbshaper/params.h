// Orbshaper's parameters, in registration order.
#pragma once

#include "effects3d/frame/rows3d.h"
#include "host/entry.h"

namespace orbshaper {

// Indices into params, each its row's position in kRows plus one: kWrap = 9 is the row passing 48,
// and kTextureMap = 13 is the row passing 9.
enum {
    kXTranslate = 2, kYTranslate = 3, kZTranslate = 4,
    kXRotate = 5, kYRotate = 6, kZRotate = 7,
    // Wrap is read as its raw 16.16 value. Its default of 1 is the whole sphere, and raw values
    // within one unit of 0 build a flat quad.
    kRadius = 8, kWrap = 9, kLatitudeSegments = 10, kLongitudeSegments = 11,
    kPivotPoint = 12, kTextureMap = 13, kInvertTexture = 14,
    kReflectionMap = 45,
};

// Valid range of both segment sliders.
constexpr int kMinSegments = 4, kMaxSegments = 25;

namespace r = fx3d::rows;

// Both segment sliders register kMinSegments..kMaxSegments, the same bounds orbMesh clamps to, so
// the two places change together.
constexpr fx::ParamRow kRows[] = {
    fx::groupStart(1, "Sphere"),
    r::xTranslate(2),
    r::yTranslate(3),
    r::zTranslate(4),
    r::xRotate(5, 0),
    r::yRotate(6, 0),
    r::zRotate(7, 0),
    fx::fixedSlider(8, "Radius", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::fixedSlider(48, "Wrap", -1, 1, -1, 1, 1, 1),
    fx::slider(50, "Latitude Segments", kMinSegments, kMaxSegments, 4, 20, 10),
    fx::slider(51, "Longitude Segments", kMinSegments, kMaxSegments, 4, 20, 12),
    fx::checkbox(49, "Pivot Point", "Sphere Center", true),
    fx::layer(9, "Texture Map", -1),
    fx::checkbox(47, "", "Invert Texture Horizontally", false),
    fx::groupEnd(10, "Object 1"),
    r::cameraStart(11),
    r::cameraSource(12),
    r::azimuth(13),
    r::declination(14),
    r::radius(15),
    r::fieldOfView(16),
    r::cameraEnd(17),
    r::lightsStart(18),
    r::lightSource(19),
    r::shadows(43),
    r::lightSamples(20),
    r::position(21),
    r::depth(22),
    r::size(23),
    r::light2Toggle(24),
    r::light2Position(25),
    r::light2Depth(26),
    r::light2Size(27),
    r::lightsEnd(28),
    r::materialStart(29),
    r::color(30),
    r::refractiveIndex(31),
    r::ambient(32),
    r::diffuse(33),
    r::specular(34),
    r::specularLighting(42),
    r::opacity(35, "Front Opacity"),
    r::backOpacity(45),
    r::useBackOpacity(46),
    r::reflectionMap(40),
    r::reflectivity(41),
    r::materialEnd(36),
    r::coordinates(44),
    r::antiAliasing(37),
    r::compositing(38),
    r::renderMode(39),
};

constexpr int kNumRows = sizeof kRows / sizeof kRows[0];
// Fails the build if the row count changes, since every enum index above depends on the rows'
// positions.
static_assert(kNumRows == 51, "Orbshaper registers 51 parameters");

}  // namespace orbshaper
