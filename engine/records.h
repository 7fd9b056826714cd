// Plain records the tracer, its anti-aliasing, the texture lookup and the
// wireframe walk pass between them. They own nothing. Every field starts at
// zero (objectId at -1) so that no reader meets an unwritten byte.
#pragma once

#include "engine/math.h"

struct objct;

// One hit of a ray.
struct vornIntersection {
    float t = 0.0f;
    objct* object = nullptr;  // for a bounding wrapper, its inner object
};

enum LightType {
    lightDirectional = 1,
    lightSpot = 2,
    lightPoint = 3,  // any value other than 1 and 2 is a point light
};

struct vornLight {
    float radius = 0.0f;    // 0: point source; else (not directional) a sampled sphere
    float spotLow = 0.0f;
    float spotHigh = 0.0f;
    vornPoint position{};
    vornPoint target{};     // aim point of directional and spot lights
    vornColor color{};      // alpha unused
    int lightType = 0;      // LightType
    int castsShadows = 0;
};

struct Camera_info {
    vornPoint eye{};
    vornPoint viewVector{};  // eye to screen-window centre
    vornPoint forward{};
    vornPoint up{};
    vornPoint right{};
    int width = 0, height = 0;
    float windowLeft = 0.0f, windowRight = 0.0f, windowTop = 0.0f, windowBottom = 0.0f;
    int orthographic = 0;
    float tanHalfFov = 0.0f;
    int regionValid = 0, regionDisabled = 0;
    float regionRowMax = 0.0f, regionRowMin = 0.0f;
    float regionColMax = 0.0f, regionColMin = 0.0f;
    float pixelAspect = 0.0f;
};

struct Options_info {
    int aaLevels = 0;            // 0 off .. 4
    int splitOnObjectEdges = 0;
    int noReflectionRays = 0;
    float colorThreshold = 0.0f;
    int (*abortCallback)() = nullptr;  // non-zero result aborts the frame
};

// What one anti-aliasing corner (or one pixel's ray) saw.
struct Trace_info {
    int objectId = -1;  // -1 background; then nothing else is read
    vornColor shaderColor{};
    vornColor finalColor{};
    int litCount = 0;
    int areaLightSampled = 0;
    int reflective = 0;
    int reflectionMapped = 0;
    int transparent = 0;
    int depth = 0;
    int minifiable = 0;
    int minified = 0;
    float hitU = 0.0f, hitV = 0.0f;
};
