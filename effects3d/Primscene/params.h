// Primscene's parameters, in registration order: six object groups, the
// world, camera, lights, two material sets and the tail.
#pragma once

#include "effects3d/frame/rows3d.h"
#include "host/entry.h"

namespace primscene {

// buildObjects walks groups 1 through kObjectGroups. With kGroupRows rows each, the groups take
// indices 1..78 and World starts at 79.
constexpr int kObjectGroups = 6;
// Must match the row count of every object group in kRows, or groupParam lands in a neighbouring
// group.
constexpr int kGroupRows = 13;
// Position p within object group k (1..6) is params index
// kGroupRows * (k - 1) + 1 + p.
enum {
    // Positions within one group, from 0 at its groupStart to 12 at its groupEnd.
    // kUseSecondMaterial is handed to addShape to pick between the two material sets.
    kGroupStart = 0, kGeometry = 1, kObjXTranslate = 2, kObjYTranslate = 3, kObjZTranslate = 4,
    kObjXRotate = 5, kObjYRotate = 6, kObjZRotate = 7, kObjWidth = 8, kObjHeight = 9,
    kTextureMap = 10, kUseSecondMaterial = 11, kGroupEnd = 12,
};
// For group 3 and kObjWidth: 13 * 2 + 1 + 8 = 35, the Width row that passes 35. For group 1 and
// kGeometry: 0 + 1 + 1 = 2.
constexpr int groupParam(int k, int p) { return kGroupRows * (k - 1) + 1 + p; }

// Indices of the material maps, each its row's position plus one, and they don't equal the numbers
// the rows pass. Index 113 is the row passing 120, and index 120 is the 2nd Reflection Map, which
// passes 123.
enum {
    kReflectionMap = 113, kBumpMap = 115, kReflectionMap2 = 120, kBumpMap2 = 122,
};

// Thirteen entries, matching the count each Geometry popup passes. buildObjects hands the chosen
// value unchanged to addShape and compares it with shapeCube, so reordering entries changes which
// shape each value draws.
constexpr const char* kGeometryChoices =
    "None|Bar|Cone|Cube|Cylinder|Diamond|Disk|Pyramid|Quad|Rod|Sphere|Triangle|Video Layer";

namespace r = fx3d::rows;

// Object 1 differs from the other groups in its Geometry and layer defaults and passes no x
// offset. The others default to x translations of -6, -4, -2, 2 and 4. After the groups the rows
// follow no index order: bumpiness, passing 126, sits at index 108.
constexpr fx::ParamRow kRows[] = {
    fx::groupStart(1, "Object 1"),
    fx::popup(2, "Geometry", 13, 11, kGeometryChoices),
    r::xTranslate(3),
    r::yTranslate(4),
    r::zTranslate(5),
    r::xRotate(6, 0),
    r::yRotate(7, 0),
    r::zRotate(8, 0),
    fx::fixedSlider(9, "Width", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::fixedSlider(10, "Height", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::layer(11, "Texture Map", -1),
    fx::checkbox(12, "Material", "Use 2nd Material", false),
    fx::groupEnd(13, "Object 1"),
    fx::groupStart(14, "Object 2"),
    fx::popup(15, "Geometry", 13, 1, kGeometryChoices),
    r::xTranslate(16, -6),
    r::yTranslate(17),
    r::zTranslate(18),
    r::xRotate(19, 0),
    r::yRotate(20, 0),
    r::zRotate(21, 0),
    fx::fixedSlider(22, "Width", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::fixedSlider(23, "Height", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::layer(24, "Texture Map", 0),
    fx::checkbox(25, "Material", "Use 2nd Material", false),
    fx::groupEnd(26, "Object 2"),
    fx::groupStart(27, "Object 3"),
    fx::popup(28, "Geometry", 13, 1, kGeometryChoices),
    r::xTranslate(29, -4),
    r::yTranslate(30),
    r::zTranslate(31),
    r::xRotate(32, 0),
    r::yRotate(33, 0),
    r::zRotate(34, 0),
    fx::fixedSlider(35, "Width", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::fixedSlider(36, "Height", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::layer(37, "Texture Map", 0),
    fx::checkbox(38, "Material", "Use 2nd Material", false),
    fx::groupEnd(39, "Object 3"),
    fx::groupStart(40, "Object 4"),
    fx::popup(41, "Geometry", 13, 1, kGeometryChoices),
    r::xTranslate(42, -2),
    r::yTranslate(43),
    r::zTranslate(44),
    r::xRotate(45, 0),
    r::yRotate(46, 0),
    r::zRotate(47, 0),
    fx::fixedSlider(48, "Width", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::fixedSlider(49, "Height", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::layer(50, "Texture Map", 0),
    fx::checkbox(51, "Material", "Use 2nd Material", false),
    fx::groupEnd(52, "Object 4"),
    fx::groupStart(53, "Object 5"),
    fx::popup(54, "Geometry", 13, 1, kGeometryChoices),
    r::xTranslate(55, 2),
    r::yTranslate(56),
    r::zTranslate(57),
    r::xRotate(58, 0),
    r::yRotate(59, 0),
    r::zRotate(60, 0),
    fx::fixedSlider(61, "Width", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::fixedSlider(62, "Height", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::layer(63, "Texture Map", 0),
    fx::checkbox(64, "Material", "Use 2nd Material", false),
    fx::groupEnd(65, "Object 5"),
    fx::groupStart(66, "Object 6"),
    fx::popup(67, "Geometry", 13, 1, kGeometryChoices),
    r::xTranslate(68, 4),
    r::yTranslate(69),
    r::zTranslate(70),
    r::xRotate(71, 0),
    r::yRotate(72, 0),
    r::zRotate(73, 0),
    fx::fixedSlider(74, "Width", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::fixedSlider(75, "Height", 0.00390625, 1000, 0.00390625, 10, 2, 1),
    fx::layer(76, "Texture Map", 0),
    fx::checkbox(77, "Material", "Use 2nd Material", false),
    fx::groupEnd(78, "Object 6"),
    fx::groupStart(79, "World"),
    r::xTranslate(80),
    r::yTranslate(81),
    r::zTranslate(82),
    r::xRotate(83, 0),
    r::yRotate(84, 0),
    r::zRotate(85, 0),
    fx::groupEnd(86, "World"),
    r::cameraStart(87),
    r::cameraSource(88),
    r::azimuth(89),
    r::declination(90),
    r::radius(91),
    r::fieldOfView(92),
    r::cameraEnd(93),
    r::lightsStart(94),
    r::lightSource(95),
    r::lightSamples(96),
    r::position(97),
    r::depth(98),
    r::size(99),
    r::light2Toggle(100),
    r::light2Position(101),
    r::light2Depth(102),
    r::light2Size(103),
    r::lightsEnd(104),
    r::materialStart(105),
    r::color(106),
    r::refractiveIndex(107),
    r::bumpiness(126),
    r::ambient(108, "1st Ambient Light"),
    r::diffuse(109, "1st Diffuse Light"),
    r::specular(110, "1st Specular Light"),
    r::opacity(111, "1st Opacity"),
    r::reflectionMap(120),
    r::reflectivity(121),
    r::bumpMap(122),
    r::ambient(112, "2nd Ambient Light"),
    r::diffuse(113, "2nd Diffuse Light"),
    r::specular(114, "2nd Specular Light"),
    r::opacity(115, "2nd Opacity"),
    r::reflectionMap(123, "2nd Reflection Map"),
    r::reflectivity(124, "2nd Reflectivity"),
    r::bumpMap(125, "2nd Bump Map"),
    r::materialEnd(116),
    r::antiAliasing(117),
    r::compositing(118),
    r::renderMode(119),
};

constexpr int kNumRows = sizeof kRows / sizeof kRows[0];
// A row added or dropped fails here. Without this check, groupParam and the map indices would
// silently point at the wrong rows.
static_assert(kNumRows == 126, "Primscene registers 126 parameters");

}  // namespace primscene
