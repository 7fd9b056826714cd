// Reliefslab's parameters, in registration order.
#pragma once

#include "effects3d/frame/rows3d.h"
#include "host/entry.h"

namespace reliefslab {

// Indices into the render's params array (params[0] is the input layer).
enum {
    // The enum must follow the order of kRows: the row at kRows[i] is params[i + 1]. Each
    // image-map group spans six rows: its group start, four value rows and its group end. The five
    // groups fill params 1 to 30.
    kMap1Group = 1,          // each image-map group takes six rows from here
    kMapRowsPerGroup = 6,
    // These offsets count from a group's start row. For example, map 3 (k = 2) starts at 13, so
    // its layer is 14, its usage 15, its intensity 16 and its channel 17.
    kMapLayerOffset = 1, kMapUsageOffset = 2, kMapIntensityOffset = 3, kMapChannelOffset = 4,
    // The Modeling group starts at 31, right after the fifth map group ends at 30, so its layer is
    // 32.
    kModelingLayer = 32, kModelChannel = 33, kCutoff = 34,
    // The Geometry group starts at 36, after Modeling's end row at 35.
    kPosition = 37, kZTranslate = 38, kUseAnchor = 39,
    kAnchorPosition = 40, kAnchorZTranslate = 41,
    kXRotate = 42, kYRotate = 43, kZRotate = 44,
    kHeight = 45, kWidth = 46, kHeightRes = 47, kWidthRes = 48, kThickness = 49,
    kTopVisible = 50, kSideVisible = 51, kBottomVisible = 52,
    // This is the last row, so its index equals kNumRows.
    kRenderMode = 84,
};

// This matches the five "Image Map" groups in kRows, and gatherMaps reads exactly this many.
constexpr int kMapCount = 5;

// The "Map Layer" row of image map k (0..4).
constexpr int mapLayerIndex(int k) { return kMap1Group + k * kMapRowsPerGroup + kMapLayerOffset; }

// What a map does: its "Map is" value.
enum MapUsage {
    // The values are the 1-based positions in kMapIsChoices, so reordering either list changes
    // what stored projects mean.
    usageDisplaceTextureBoth = 1,
    usageDisplaceBoth = 2,
    usageTextureBoth = 3,
    usageDisplaceTextureTop = 4,
    usageDisplaceTextureBottom = 5,
    usageDisplaceTop = 6,
    usageDisplaceBottom = 7,
    usageTextureTop = 8,
    usageTextureBottom = 9,
    usageTextureSides = 10,
};

// Entry N of this list is usage value N, in MapUsage order.
constexpr const char* kMapIsChoices =
    "Displace + Texture Top + Bottom|Displace Top + Bottom|Texture Top + Bottom|"
    "Displace + Texture Top Layer|Displace + Texture Bottom Layer|Displace Top Layer|"
    "Displace Bottom Layer|Texture Top Layer|Texture Bottom Layer|Texture Side Layers";
// The popup gives 1 to 4, and channelParam in reliefslab.cpp turns that into 0 (red) to 3 (alpha).
constexpr const char* kChannelChoices = "Red|Green|Blue|Alpha";

namespace r = fx3d::rows;

constexpr fx::ParamRow mapIs(int32_t id) { return fx::popup(id, "Map is", 10, 1, kMapIsChoices); }
constexpr fx::ParamRow displaceIntensity(int32_t id)
{ return fx::fixedSlider(id, "Displace Intensity", 0, 1000, 0, 40, 10, 1); }
constexpr fx::ParamRow mapChannel(int32_t id)
{ return fx::popup(id, "Channel To Use", 4, 1, kChannelChoices); }

// Inserting, removing or moving a row shifts the params index of every later row. The enum above
// must then move with it, and the static_assert below only checks the total.
constexpr fx::ParamRow kRows[] = {
    fx::groupStart(42, "Image Map 1"),
    fx::layer(43, "Map Layer", -1),
    mapIs(44),
    displaceIntensity(45),
    mapChannel(67),
    fx::groupEnd(46, "Image Map 1"),
    fx::groupStart(47, "Image Map 2"),
    fx::layer(48, "Map Layer", 0),
    mapIs(49),
    displaceIntensity(50),
    mapChannel(68),
    fx::groupEnd(51, "Image Map 2"),
    fx::groupStart(52, "Image Map 3"),
    fx::layer(53, "Map Layer", 0),
    mapIs(54),
    displaceIntensity(55),
    mapChannel(69),
    fx::groupEnd(56, "Image Map 3"),
    fx::groupStart(57, "Image Map 4"),
    fx::layer(58, "Map Layer", 0),
    mapIs(59),
    displaceIntensity(60),
    mapChannel(70),
    fx::groupEnd(61, "Image Map 4"),
    fx::groupStart(62, "Image Map 5"),
    fx::layer(63, "Map Layer", 0),
    mapIs(64),
    displaceIntensity(65),
    mapChannel(71),
    fx::groupEnd(66, "Image Map 5"),
    fx::groupStart(75, "Modeling"),
    fx::layer(76, "Modeling Layer", 0),
    fx::popup(80, "Channel To Use", 4, 4, kChannelChoices),
    fx::fixedSlider(81, "Cut-off Value", 0, 1, 0, 1, 0.5, 1),
    fx::groupEnd(77, "Modeling"),
    fx::groupStart(1, "Geometry"),
    fx::point(2, "Position", 50, 50),
    r::zTranslate(3),
    fx::checkbox(82, "", "Use Anchor Point", false),
    fx::point(84, "Anchor Position", 50, 50),
    // Shares the id 84 with the row before; stored projects know it so.
    fx::fixedSlider(84, "Anchor Z Translate", -1600, 1600, -16, 16, 0, 1),
    r::xRotate(4, -23),
    r::yRotate(5, -35),
    r::zRotate(6, 0),
    fx::fixedSlider(7, "Height", 0.00390625, 2000, 0.00390625, 400, 120, 1),
    fx::fixedSlider(8, "Width", 0.00390625, 2000, 0.00390625, 400, 160, 1),
    fx::slider(78, "Height Resolution", 2, 300, 2, 300, 20),
    fx::slider(79, "Width Resolution", 2, 300, 2, 300, 20),
    fx::fixedSlider(40, "Slab Thickness", 0, 1000, 0, 40, 10, 1),
    fx::checkbox(72, "", "Top Visibility", true),
    fx::checkbox(73, "", "Side Visibility", true),
    fx::checkbox(74, "", "Bottom Visibility", true),
    fx::groupEnd(9, "Geometry"),
    r::cameraStart(10),
    r::cameraSource(11),
    r::azimuth(12),
    r::declination(13),
    r::slabRadius(14),
    r::fieldOfView(15),
    r::cameraEnd(16),
    r::lightsStart(17),
    r::lightSource(18),
    r::shadows(19),
    r::lightSamples(20),
    r::position(21),
    r::depth(22),
    r::light2Toggle(23),
    r::light2Position(24),
    r::light2Depth(25),
    r::lightsEnd(26),
    r::materialStart(27),
    r::color(41),
    r::ambient(28),
    r::diffuse(29),
    r::specular(30),
    r::specularLighting(39),
    r::opacity(31),
    r::refractiveIndex(32),
    r::reflectionMap(33),
    r::reflectivity(34),
    r::materialEnd(35),
    r::antiAliasing(36),
    r::compositing(37),
    r::renderMode(38),
};

constexpr int kNumRows = sizeof kRows / sizeof kRows[0];
// This catches a change in the row count, but not two rows swapped.
static_assert(kNumRows == 84, "Reliefslab registers 84 parameters");

}  // namespace reliefslab
