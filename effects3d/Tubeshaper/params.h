// Tubeshaper's parameters, in registration order.
#pragma once

#include "effects3d/frame/rows3d.h"
#include "host/entry.h"

namespace tubeshaper {

// Indices into the params array: row k of kRows is params[k + 1], so Height, row 7, is params[8].
// They are not the numbers passed to the row makers; Flex is registered with 45 but read as
// params[12].
enum {
    kXTranslate = 2, kYTranslate = 3, kZTranslate = 4,
    kXRotate = 5, kYRotate = 6, kZRotate = 7,
    kHeight = 8, kWidth = 9, kWrap = 10, kWrapSegments = 11, kFlex = 12, kFlexSegments = 13,
    kPivotPoint = 14, kTexture = 15, kInvertTexture = 16,
    // The reflectionMap row, index 46, registered with 38.
    kReflectionMap = 47,
};

// Valid range of both segment sliders.
constexpr int kMinSegments = 2, kMaxSegments = 25;

namespace r = fx3d::rows;

// Row order fixes the indices above: adding, dropping or moving a row shifts every later index,
// and the enum and the count check must follow. The first argument of each maker is a separate
// number and may differ from the row's place, as 52 and 53 for the segment sliders show.
constexpr fx::ParamRow kRows[] = {
    fx::groupStart(1, "Cylinder"),
    r::xTranslate(2),
    r::yTranslate(3),
    r::zTranslate(4),
    r::xRotate(5, -40),
    r::yRotate(6, 30),
    r::zRotate(7, -90),
    fx::fixedSlider(8, "Height", 0.00390625, 100, 0.00390625, 15, 4, 1),
    fx::fixedSlider(9, "Width", 0.00390625, 50, 0.00390625, 10, 1, 1),
    fx::fixedSlider(10, "Wrap", -1, 1, -1, 1, 1, 1),
    fx::slider(52, "Wrap Segments", kMinSegments, kMaxSegments, 4, 20, 10),
    fx::fixedSlider(45, "Flex", -1, 1, -1, 1, 0, 1),
    fx::slider(53, "Flex Segments", kMinSegments, kMaxSegments, 4, 20, 12),
    fx::checkbox(44, "Pivot Point", "Cylinder Center", true),
    fx::layer(11, "Texture", -1),
    fx::checkbox(51, "", "Invert Texture Horizontally", false),
    fx::groupEnd(12, "Cylinder"),
    r::cameraStart(13),
    r::cameraSource(14),
    r::azimuth(15),
    r::declination(16),
    r::radius(17),
    r::fieldOfView(18),
    r::cameraEnd(19),
    r::lightsStart(20),
    r::lightSource(21),
    r::shadows(22),
    r::lightSamples(23),
    r::position(24),
    r::depth(25),
    r::size(26),
    r::light2Toggle(27),
    r::light2Position(28),
    r::light2Depth(29),
    r::light2Size(30),
    r::lightsEnd(31),
    r::materialStart(32),
    r::color(46),
    r::ambient(33),
    r::diffuse(34),
    r::specular(35),
    r::specularLighting(47),
    r::opacity(36),
    r::backOpacity(49),
    r::useBackOpacity(50),
    r::refractiveIndex(37),
    r::reflectionMap(38),
    r::reflectivity(39),
    r::materialEnd(40),
    r::coordinates(48),
    r::antiAliasing(41),
    r::compositing(42),
    r::renderMode(43),
};

// Counts the rows from the array itself, so it always matches kRows.
constexpr int kNumRows = sizeof kRows / sizeof kRows[0];
// Fails the build if a row is added or dropped without this count changing; the last row,
// renderMode, is index 52.
static_assert(kNumRows == 53, "Tubeshaper registers 53 parameters");

}  // namespace tubeshaper
