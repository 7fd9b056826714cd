// Hexaface's parameters, in registration order.
#pragma once

#include "effects3d/frame/rows3d.h"
#include "host/entry.h"

namespace hexaface {

// Indices into params: each value is its row's position in kRows plus one, so kHeight = 8 is
// kRows[7]. The number a row passes is not its index: Invert Texture passes 59 but sits at index
// 20, and Face Twist passes 20 but sits at index 21.
enum {
    kXTranslate = 2, kYTranslate = 3, kZTranslate = 4,
    kXRotate = 5, kYRotate = 6, kZRotate = 7,
    kHeight = 8, kWidth = 9, kDepth = 10, kDisplacement = 11,
    // Listed front, back, left, right, top, bottom, while kFaces builds back, left, front, right,
    // bottom, top, so each face names its layer by these constants and not by its place.
    kFront = 14, kBack = 15, kLeft = 16, kRight = 17, kTop = 18, kBottom = 19,
    kInvertTexture = 20, kFaceTwist = 21,
    // These two rows come from the shared material helpers, which pass 46 and 48, yet their
    // positions put them at indices 51 and 53.
    kReflectionMap = 51, kBumpMap = 53,
};

namespace r = fx3d::rows;

constexpr fx::ParamRow kRows[] = {
    fx::groupStart(1, "Cube"),
    r::xTranslate(2),
    r::yTranslate(3),
    r::zTranslate(4),
    r::xRotate(5, -23),
    r::yRotate(6, -35),
    r::zRotate(7, 0),
    fx::fixedSlider(8, "Height", 0.00390625, 100, 0.00390625, 15, 2, 1),
    fx::fixedSlider(9, "Width", 0.00390625, 100, 0.00390625, 15, 2.59765625, 1),
    fx::fixedSlider(10, "Depth", 0.00390625, 100, 0.00390625, 15, 2.59765625, 1),
    fx::fixedSlider(11, "Displacement", -100, 100, -5, 5, 0, 1),
    fx::groupEnd(12, "Cube"),
    fx::groupStart(13, "Faces"),
    fx::layer(14, "Front", -1),
    fx::layer(15, "Back", -1),
    fx::layer(16, "Left", -1),
    fx::layer(17, "Right", -1),
    fx::layer(18, "Top", -1),
    fx::layer(19, "Bottom", -1),
    fx::checkbox(59, "", "Invert Texture Horizontally", false),
    fx::angle(20, "Face Twist", 0),
    fx::groupEnd(21, "Faces"),
    r::cameraStart(22),
    r::cameraSource(23),
    r::azimuth(24),
    r::declination(25),
    r::radius(26),
    r::fieldOfView(27),
    r::cameraEnd(28),
    r::lightsStart(29),
    r::lightSource(30),
    r::shadows(55),
    r::lightSamples(31),
    r::position(32),
    r::depth(33),
    r::size(34),
    r::light2Toggle(35),
    r::light2Position(36),
    r::light2Depth(37),
    r::light2Size(38),
    r::lightsEnd(39),
    r::materialStart(40),
    r::ambient(41),
    r::diffuse(42),
    r::specular(43),
    r::specularLighting(54),
    r::opacity(44, "Front Opacity"),
    r::backOpacity(57),
    r::useBackOpacity(58),
    r::refractiveIndex(45),
    r::reflectionMap(46),
    r::reflectivity(47),
    r::bumpMap(48),
    r::bumpiness(49),
    r::materialEnd(50),
    r::coordinates(56),
    r::antiAliasing(51),
    r::compositing(52),
    r::renderMode(53),
};

constexpr int kNumRows = sizeof kRows / sizeof kRows[0];
// Adding or dropping a row fails the build here, because such a change would shift the index of
// every enum value after that row.
static_assert(kNumRows == 59, "Hexaface registers 59 parameters");

}  // namespace hexaface
