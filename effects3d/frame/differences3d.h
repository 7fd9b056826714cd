// The frame's table of differences: for each 3D plug-in, where its
// parameters lie, which layers it checks out and how its result is formed.
#pragma once

#include "effects3d/frame/frame3d.h"

namespace fx3d {

namespace detail {

// The rows every plug-in has in some place, from the camera block on.
constexpr void camera(FrameParamIndices& x, int start)
{
    // Seven consecutive rows from start: camera(x, 54) puts cameraStart at 54 and cameraEnd at 60,
    // and every table below begins its lights block on the next row, here 61.
    x.cameraStart = start;
    x.cameraSource = start + 1;
    x.azimuth = start + 2;
    x.declination = start + 3;
    x.radius = start + 4;
    x.fieldOfView = start + 5;
    x.cameraEnd = start + 6;
}

// Only rows that the reader tests against kNoRow may be left unset: sizes, backOpacity,
// useBackOpacity, bumpiness, color and the translations. This slab therefore gets point lights of
// radius 0 and a back as opaque as its front. Its coordinates row is never read, because
// full-resolution units switch pixel units on without looking at it.
constexpr FrameParamIndices reliefslab()
{
    FrameParamIndices x;
    // No translation rows: the slab places itself.
    x.rotateX = 42; x.rotateY = 43; x.rotateZ = 44;
    camera(x, 54);
    x.lightsStart = 61; x.lightSource = 62; x.shadows = 63; x.lightSamples = 64;
    x.position = 65; x.depth = 66;
    x.light2Toggle = 67; x.light2Position = 68; x.light2Depth = 69;
    x.lightsEnd = 70;
    x.materialStart = 71; x.color = 72;
    x.material[0].ambient = 73; x.material[0].diffuse = 74; x.material[0].specular = 75;
    x.specularLighting = 76;
    x.material[0].opacity = 77;
    x.refractiveIndex = 78;
    x.material[0].reflectionMap = 79; x.material[0].reflectivity = 80;
    x.materialEnd = 81;
    x.antiAliasing = 82; x.compositing = 83; x.renderMode = 84;
    return x;
}

// A single surface without bump rows, so its bumpiness reads as 0. The coordinates row at 50 is
// the checkbox that moves a coordinate-unit frame into pixel units and recentres its translation.
constexpr FrameParamIndices tubeshaper()
{
    FrameParamIndices x;
    x.translateX = 2; x.translateY = 3; x.translateZ = 4;
    x.rotateX = 5; x.rotateY = 6; x.rotateZ = 7;
    camera(x, 18);
    x.lightsStart = 25; x.lightSource = 26; x.shadows = 27; x.lightSamples = 28;
    x.position = 29; x.depth = 30; x.size = 31;
    x.light2Toggle = 32; x.light2Position = 33; x.light2Depth = 34; x.light2Size = 35;
    x.lightsEnd = 36;
    x.materialStart = 37; x.color = 38;
    x.material[0].ambient = 39; x.material[0].diffuse = 40; x.material[0].specular = 41;
    x.specularLighting = 42;
    x.material[0].opacity = 43;
    x.backOpacity = 44; x.useBackOpacity = 45;
    x.refractiveIndex = 46;
    x.material[0].reflectionMap = 47; x.material[0].reflectivity = 48;
    x.materialEnd = 49;
    x.coordinates = 50; x.antiAliasing = 51; x.compositing = 52; x.renderMode = 53;
    return x;
}

// The only table with a material[1] block, which makes surfaceCount 2. It has no shadows row, so
// shadows stay on except in diffuse mode, and no specularLighting row, so noReflectionRays stays
// false. Its abstract units never read a coordinates row.
constexpr FrameParamIndices primscene()
{
    FrameParamIndices x;
    x.translateX = 80; x.translateY = 81; x.translateZ = 82;
    x.rotateX = 83; x.rotateY = 84; x.rotateZ = 85;
    camera(x, 87);
    x.lightsStart = 94; x.lightSource = 95; x.lightSamples = 96;
    x.position = 97; x.depth = 98; x.size = 99;
    x.light2Toggle = 100; x.light2Position = 101; x.light2Depth = 102; x.light2Size = 103;
    x.lightsEnd = 104;
    x.materialStart = 105; x.color = 106; x.refractiveIndex = 107; x.bumpiness = 108;
    x.material[0].ambient = 109; x.material[0].diffuse = 110; x.material[0].specular = 111;
    x.material[0].opacity = 112;
    x.material[0].reflectionMap = 113; x.material[0].reflectivity = 114;
    x.material[0].bumpMap = 115;
    x.material[1].ambient = 116; x.material[1].diffuse = 117; x.material[1].specular = 118;
    x.material[1].opacity = 119;
    x.material[1].reflectionMap = 120; x.material[1].reflectivity = 121;
    x.material[1].bumpMap = 122;
    x.materialEnd = 123;
    x.antiAliasing = 124; x.compositing = 125; x.renderMode = 126;
    return x;
}

// Each number is a subscript into params[] that is read through the union member of its kind, such
// as u.fd, u.sd or u.td, so a row that is off by one reads a neighbouring parameter as the wrong
// type.
constexpr FrameParamIndices orbshaper()
{
    FrameParamIndices x;
    x.translateX = 2; x.translateY = 3; x.translateZ = 4;
    x.rotateX = 5; x.rotateY = 6; x.rotateZ = 7;
    camera(x, 16);
    x.lightsStart = 23; x.lightSource = 24; x.shadows = 25; x.lightSamples = 26;
    x.position = 27; x.depth = 28; x.size = 29;
    x.light2Toggle = 30; x.light2Position = 31; x.light2Depth = 32; x.light2Size = 33;
    x.lightsEnd = 34;
    x.materialStart = 35; x.color = 36; x.refractiveIndex = 37;
    x.material[0].ambient = 38; x.material[0].diffuse = 39; x.material[0].specular = 40;
    x.specularLighting = 41;
    x.material[0].opacity = 42;
    x.backOpacity = 43; x.useBackOpacity = 44;
    x.material[0].reflectionMap = 45; x.material[0].reflectivity = 46;
    x.materialEnd = 47;
    x.coordinates = 48; x.antiAliasing = 49; x.compositing = 50; x.renderMode = 51;
    return x;
}

constexpr FrameParamIndices hexaface()
{
    FrameParamIndices x;
    x.translateX = 2; x.translateY = 3; x.translateZ = 4;
    x.rotateX = 5; x.rotateY = 6; x.rotateZ = 7;
    camera(x, 23);
    x.lightsStart = 30; x.lightSource = 31; x.shadows = 32; x.lightSamples = 33;
    x.position = 34; x.depth = 35; x.size = 36;
    x.light2Toggle = 37; x.light2Position = 38; x.light2Depth = 39; x.light2Size = 40;
    x.lightsEnd = 41;
    x.materialStart = 42;  // no "Color": the surface is white
    x.material[0].ambient = 43; x.material[0].diffuse = 44; x.material[0].specular = 45;
    x.specularLighting = 46;
    x.material[0].opacity = 47;
    x.backOpacity = 48; x.useBackOpacity = 49;
    x.refractiveIndex = 50;
    x.material[0].reflectionMap = 51; x.material[0].reflectivity = 52;
    x.material[0].bumpMap = 53; x.bumpiness = 54;
    x.materialEnd = 55;
    x.coordinates = 56; x.antiAliasing = 57; x.compositing = 58; x.renderMode = 59;
    return x;
}

}  // namespace detail

// The count after the layer list must equal the list's length, since only the first count entries
// are checked out. Every reflectionMap or bumpMap row must be among them for FrameLayers::view to
// find it; here 79 is material[0].reflectionMap. Layer-by-layer results report each layer in list
// order, with its checkout error before its check-in error.
constexpr FrameDifferences kReliefslabFrame = {
    detail::reliefslab(), {79, 32, 2, 8, 14, 20, 26}, 7,
    resultLayerByLayer, 0, unitsFullResolution};
// Reports the first checkout error, and failing that only the first layer's check-in result.
constexpr FrameDifferences kTubeshaperFrame = {
    detail::tubeshaper(), {15, 47}, 2,
    resultCheckoutsThenFirstCheckin, 0, unitsCoordinates};
// The list ends with the reflection and bump map rows of both surfaces, 113, 120, 115 and 122,
// which brings the count to 10.
constexpr FrameDifferences kPrimsceneFrame = {
    detail::primscene(), {11, 24, 37, 50, 63, 76, 113, 120, 115, 122}, 10,
    resultCheckoutsThenCheckins, 1, unitsAbstract};
constexpr FrameDifferences kOrbshaperFrame = {
    detail::orbshaper(), {13, 45}, 2,
    resultCheckoutsThenCheckins, 1, unitsCoordinates};
// Full-size coordinate units recentre a pixel translation on the full-resolution size computed as
// n * den / num, rather than on width * fx.
constexpr FrameDifferences kHexafaceFrame = {
    detail::hexaface(), {14, 15, 16, 17, 18, 19, 51, 53}, 8,
    resultCheckoutsThenCheckins, 1, unitsCoordinatesFullSize};

}  // namespace fx3d
