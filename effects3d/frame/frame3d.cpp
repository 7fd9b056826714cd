/*
 * Reads a 3D plug-in's host parameters through its FrameDifferences table, checks out the layer
 * parameters the table lists, builds and traces a scene, and writes the picture into the output
 * layer. renderFrame runs the steps in order: readFrameSettings gathers the camera, options and
 * lights into a FrameSettings; FrameLayers::checkOutAll checks out the layers; drawScene adds
 * surfaces, the world node and the plug-in's geometry, then draws a wireframe or ray-traces, and
 * writeOutput copies or composites the map. FrameLayers owns the checked-out records and the image
 * views over them, and drops the views before checking the records back in. SceneOwner frees the
 * scene before the arena declared ahead of it goes.
 */
#include "effects3d/frame/frame3d.h"

#include "engine/tracer.h"
#include "engine/wireframe.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace fx3d {

// ------------------------------------------------------------ parameters

float fixedParam(PF_ParamDef* params[], int index)
{
    // A 16.16 fixed value divided by 65536, so 0x18000 reads as 1.5.
    return static_cast<float>(params[index]->u.fd.value) * (1.0f / 65536.0f);
}

float angleParam(PF_ParamDef* params[], int index)
{
    // Same 16.16 scaling for angles, which placeCamera treats as degrees: 90 << 16 reads as 90.0.
    return static_cast<float>(params[index]->u.ad.value) * (1.0f / 65536.0f);
}

int sliderParam(PF_ParamDef* params[], int index) { return params[index]->u.sd.value; }

bool checkboxParam(PF_ParamDef* params[], int index) { return params[index]->u.bd.value != 0; }

int popupParam(PF_ParamDef* params[], int index) { return params[index]->u.pd.value; }

namespace {

// Degrees per radian; viewMatrices multiplies its acos results by it because the matRotate calls
// there are given degrees.
constexpr float kRadToDeg = 57.29578f;

float percentParam(PF_ParamDef* params[], int index)
{
    // A slider of 75 becomes 0.75.
    return static_cast<float>(sliderParam(params, index)) / 100.0f;
}

// a / b of a host ratio; a ratio the host cannot mean (zero or negative
// terms) counts as 1 so that no infinity reaches the camera.
bool usableRatio(const PF_RationalScale& s) { return s.num > 0 && s.den > 0; }

float denOverNum(const PF_RationalScale& s)
{
    // With a downsample of 1/2 this gives 2.0, the factor that scales an output pixel back to full
    // resolution.
    return usableRatio(s) ? static_cast<float>(s.den) / static_cast<float>(s.num) : 1.0f;
}

float numOverDen(const PF_RationalScale& s)
{
    return usableRatio(s) ? static_cast<float>(s.num) / static_cast<float>(s.den) : 1.0f;
}

// The full-resolution size of n output pixels: n * den / num in that order.
float fullResolution(int n, const PF_RationalScale& s)
{
    if (!usableRatio(s))
        return static_cast<float>(n);
    // Multiplying before dividing: 100 pixels at 1/2 give 100 * 2 / 1 = 200.
    return static_cast<float>(n) * static_cast<float>(s.den) / static_cast<float>(s.num);
}

void materialByMode(FrameSettings& s, PF_ParamDef* params[], const FrameParamIndices& ix)
{
    // Each surface gets its own values, taken from the rows in its own MaterialRows block.
    for (int k = 0; k < s.surfaceCount; ++k) {
        MaterialValues& m = s.material[k];
        const MaterialRows& rows = ix.material[k];
        // The ambient and diffuse preview modes replace the whole material with fixed values and
        // never read the sliders.
        if (s.renderMode == modeAmbient) {
            m = MaterialValues{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
        } else if (s.renderMode == modeDiffuse) {
            m = MaterialValues{0.5f, 0.7f, 0.0f, 1.0f, 1.0f, 0.0f};
        } else {
            m.ambient = percentParam(params, rows.ambient);
            m.diffuse = percentParam(params, rows.diffuse);
            m.specular = percentParam(params, rows.specular);
            m.opacity = percentParam(params, rows.opacity);
            // Without a back opacity of its own the back is as opaque as the front.
            m.backOpacity = ix.backOpacity != kNoRow ? percentParam(params, ix.backOpacity)
                                                     : m.opacity;
            m.reflectivity = percentParam(params, rows.reflectivity);
        }
    }
    const bool plain = s.renderMode == modeAmbient || s.renderMode == modeDiffuse;
    // Bumpiness is read only in the full modes and only when the table has a row for it; otherwise
    // it is 0.
    s.bumpiness = (!plain && ix.bumpiness != kNoRow) ? fixedParam(params, ix.bumpiness) : 0.0f;
}

// A light's position from its point parameter (integer pixels of the output).
vornPoint lightPosition(const FrameSettings& s, UnitsRule units, PF_ParamDef* params[],
                        int pointIndex, int depthIndex)
{
    // The point's 16.16 coordinates keep only their whole-pixel part.
    const int px = params[pointIndex]->u.td.x_value >> 16;
    const int py = params[pointIndex]->u.td.y_value >> 16;
    vornPoint p;
    if (units == unitsFullResolution) {
        p.x = static_cast<float>(px) * s.fx;
        // y is flipped so that up is positive and then scaled to full resolution: with height 480,
        // py 100 and fy 2 this gives (480 - 100) * 2 = 760.
        p.y = static_cast<float>(s.height - py) * s.fy;
    } else if (s.pixelUnits) {
        p.x = static_cast<float>(px);
        p.y = static_cast<float>(s.height - py);
    } else {
        // Abstract units put the frame's centre at 0 and span -5 to 5 across it, with y flipped:
        // px = width / 2 gives 0, and py = 0 gives y = 5.
        p.x = (static_cast<float>(px) / static_cast<float>(s.width) - 0.5f) * 10.0f;
        p.y = (static_cast<float>(py) / static_cast<float>(s.height) - 0.5f) * -10.0f;
    }
    p.z = fixedParam(params, depthIndex);
    return p;
}

void placeCamera(FrameSettings& s, PF_ParamDef* params[], const FrameParamIndices& ix)
{
    Camera_info& c = s.camera;
    // Cleared so that only the bounds pass in drawScene can mark a region; drawScene zeroes the
    // map itself when none is marked.
    c.regionValid = 0;
    c.regionDisabled = 0;
    const float az = angleParam(params, ix.azimuth) * kDegToRad;
    const float dec = angleParam(params, ix.declination) * kDegToRad;
    const float R = fixedParam(params, ix.radius);
    // The eye lies on a sphere of radius R around the origin. With azimuth and declination both 0
    // it sits at (0, 0, -R), forward becomes (0, 0, 1) and up becomes (0, 1, 0).
    c.eye = vornPoint{-std::sin(az) * std::cos(dec) * R, std::sin(dec) * R,
                      -std::cos(az) * std::cos(dec) * R};
    c.forward = c.eye;
    vecScalar(&c.forward, -1.0f);
    vecNormalize(&c.forward);
    c.up = vornPoint{std::sin(az) * std::sin(dec), std::cos(dec), std::cos(az) * std::sin(dec)};
    vecCross(&c.right, &c.up, &c.forward);
    c.width = s.width;
    c.height = s.height;
    const float fov = fixedParam(params, ix.fieldOfView) * kDegToRad;
    // Half the field of view: 90 degrees gives a tan of 1.
    c.tanHalfFov = static_cast<float>(std::tan(static_cast<double>(fov) / 2.0));
    c.pixelAspect = s.pixelAspect;
    c.orthographic = 0;
    if (s.pixelUnits) {
        // In pixel units the window spans the full-resolution frame: 640 pixels wide with fx 1 and
        // pixel aspect 1 gives -320 to 320.
        c.windowRight = 0.5f * static_cast<float>(s.width) * s.fx * s.pixelAspect;
        c.windowLeft = -c.windowRight;
        c.windowTop = 0.5f * static_cast<float>(s.height) * s.fy;
        c.windowBottom = -c.windowTop;
        c.viewVector = c.forward;
        // The view vector is stretched to the distance at which the half width subtends half the
        // field of view: 320 / tan 45 degrees = 320.
        vecScalar(&c.viewVector, 0.5f * static_cast<float>(s.width) * s.fx / c.tanHalfFov);
    } else {
        c.windowLeft = -c.tanHalfFov * s.pixelAspect;
        c.windowRight = s.pixelAspect * c.tanHalfFov;
        // aspect is height over width, so a 640 by 480 frame gets a top of 0.75 * tanHalfFov.
        c.windowTop = s.aspect * c.tanHalfFov;
        c.windowBottom = -s.aspect * c.tanHalfFov;
        c.viewVector = c.forward;
    }
}

void fillOptions(FrameSettings& s, PF_InData* in_data, PF_ParamDef* params[],
                 const FrameDifferences& frame)
{
    const FrameParamIndices& ix = frame.indices;
    Options_info& o = s.options;
    // Anti-aliasing is used only when the host asks for high quality; any other quality renders
    // with level 0.
    if (in_data->quality == PF_Quality_HI) {
        static const float kThreshold[5] = {0.0f, 0.25f, 0.12f, 0.06f, 0.03f};
        int levels = popupParam(params, ix.antiAliasing);
        // The popup value is clamped into 0..aaSuperFine before it indexes the five-entry
        // threshold table.
        if (levels > aaSuperFine)
            levels = aaSuperFine;
        // 0 and below mean no anti-aliasing, and then no threshold is read.
        if (levels < 0)
            levels = 0;
        o.aaLevels = levels;
        o.colorThreshold = kThreshold[levels];
    } else {
        o.aaLevels = 0;
    }
    o.splitOnObjectEdges = frame.splitOnObjectEdges;
    // This is false for tables without a specularLighting row.
    o.noReflectionRays = ix.specularLighting != kNoRow && checkboxParam(params, ix.specularLighting);
    // Cleared here; drawScene sets the plug-in's callback just before the scene is traced.
    o.abortCallback = nullptr;
}

void fillLights(FrameSettings& s, PF_ParamDef* params[], const FrameDifferences& frame)
{
    const FrameParamIndices& ix = frame.indices;
    // Diffuse mode never casts shadows; a table without a shadows row always does, and otherwise
    // the checkbox decides.
    const int shadows = s.renderMode == modeDiffuse
                            ? 0
                            : (ix.shadows == kNoRow || checkboxParam(params, ix.shadows));
    const int points[2] = {ix.position, ix.light2Position};
    const int depths[2] = {ix.depth, ix.light2Depth};
    const int sizes[2] = {ix.size, ix.light2Size};
    // Both lights are always filled in from their rows; lightCount below decides whether the
    // tracer uses the second one.
    for (int k = 0; k < 2; ++k) {
        vornLight& l = s.lights[k];
        // With no size row the light is a point of radius 0.
        l.radius = sizes[k] != kNoRow ? fixedParam(params, sizes[k]) : 0.0f;
        l.position = lightPosition(s, frame.units, params, points[k], depths[k]);
        l.color.r = l.color.g = l.color.b = 1.0f;
        l.lightType = lightPoint;
        l.castsShadows = shadows;
    }
    // The light2Toggle checkbox is read for every plug-in, so every table must give that row.
    s.lightCount = checkboxParam(params, ix.light2Toggle) ? 2 : 1;
    s.lightSamples = sliderParam(params, ix.lightSamples);
}

bool isZero(const vornPoint& d) { return d.x == 0.0f && d.y == 0.0f && d.z == 0.0f; }

// d normalised; a zero vector, which has no direction, stays zero.
vornPoint unitOrZero(vornPoint d)
{
    if (!isZero(d))
        vecNormalize(&d);
    return d;
}

// acos of a cosine that rounding may have carried just past +-1.
float acosClamped(float c)
{
    // A cosine of 1.0000001 is read as 1, which keeps acos from returning NaN.
    return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c));
}

inline PF_Pixel* rowOf(const PF_LayerDef& l, int row)
{
    // rowbytes is turned into a count of PF_Pixel first: 2560 bytes of 4-byte pixels gives a step
    // of 640 pixels per row.
    return l.data + static_cast<ptrdiff_t>(l.rowbytes / static_cast<int>(sizeof(PF_Pixel))) * row;
}

// Truncated toward zero; the low byte kept.
inline uint8_t lowByte(float v) { return static_cast<uint8_t>(static_cast<int>(v) & 0xff); }

}  // namespace

FrameSettings readFrameSettings(const FrameDifferences& frame, PF_InData* in_data,
                                PF_ParamDef* params[], const PF_LayerDef* output)
{
    const FrameParamIndices& ix = frame.indices;
    FrameSettings s{};
    // With no output layer the width and height stay 0.
    s.width = output ? output->width : 0;
    s.height = output ? output->height : 0;
    s.fx = denOverNum(in_data->downsample_x);
    s.fy = denOverNum(in_data->downsample_y);
    s.pixelAspect = numOverDen(in_data->pixel_aspect_ratio);
    const bool byCoordinates =
        frame.units == unitsCoordinates || frame.units == unitsCoordinatesFullSize;
    // Full-resolution units always work in pixels; the coordinate units do so only when the
    // plug-in's coordinates checkbox is on, and abstract units never do.
    s.pixelUnits = frame.units == unitsFullResolution ||
                   (byCoordinates && checkboxParam(params, ix.coordinates));
    s.refractiveIndex = fixedParam(params, ix.refractiveIndex);
    s.renderMode = popupParam(params, ix.renderMode);

    // A plug-in has a second surface exactly when its table gives material[1] an ambient row.
    s.surfaceCount = ix.material[1].ambient != kNoRow ? 2 : 1;
    materialByMode(s, params, ix);
    s.useBackOpacity = ix.useBackOpacity != kNoRow && checkboxParam(params, ix.useBackOpacity);

    const int translate[3] = {ix.translateX, ix.translateY, ix.translateZ};
    const int rotate[3] = {ix.rotateX, ix.rotateY, ix.rotateZ};
    for (int k = 0; k < 3; ++k) {
        s.translate[k] = translate[k] != kNoRow ? fixedParam(params, translate[k]) : 0.0f;
        // Rotation rows are read for every plug-in, so every table must give all three.
        s.rotate[k] = angleParam(params, rotate[k]);
    }
    if (s.pixelUnits && ix.translateX != kNoRow) {
        // A pixel position of the full-resolution frame from its top left,
        // made relative to the frame's centre with y up. The two orders
        // round differently when num is not 1.
        float halfW, halfH;
        if (frame.units == unitsCoordinatesFullSize) {
            halfW = 0.5f * fullResolution(s.width, in_data->downsample_x);
            halfH = 0.5f * fullResolution(s.height, in_data->downsample_y);
        } else {
            halfW = 0.5f * static_cast<float>(s.width) * s.fx;
            halfH = 0.5f * static_cast<float>(s.height) * s.fy;
        }
        // With a width of 640, fx 1 and a translation of (400, 100) in a 480-high frame, x becomes
        // 400 - 320 = 80 and y becomes 240 - 100 = 140.
        s.translate[0] = s.translate[0] - halfW;
        s.translate[1] = halfH - s.translate[1];
    }

    if (ix.color != kNoRow) {
        const PF_Pixel c = params[ix.color]->u.cd.value;
        // 8-bit channels are scaled into 0..1, with alpha fixed at 1.
        s.color = vornColor{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 1.0f};
    } else {
        s.color = vornColor{1.0f, 1.0f, 1.0f, 1.0f};
    }
    s.composite = checkboxParam(params, ix.compositing);

    // The aspect prefers the host's full-size frame, falls back to the output layer, and is 1 when
    // neither has a size.
    if (in_data->width > 0 && in_data->height > 0)
        s.aspect = static_cast<float>(in_data->height) / static_cast<float>(in_data->width);
    else if (s.width > 0 && s.height > 0)
        s.aspect = static_cast<float>(s.height) / static_cast<float>(s.width);
    else
        s.aspect = 1.0f;

    // These run last: the camera needs the sizes, pixel aspect and aspect set above, and the
    // lights need the width, height, fx and pixelUnits.
    placeCamera(s, params, ix);
    fillOptions(s, in_data, params, frame);
    fillLights(s, params, frame);
    return s;
}

void fillWorldNode(SObj* node, const float translate[3], const float rotate[3])
{
    SPlacement& local = node->localMatrices();
    // The forward matrix gets the translation followed by rotations about X, Y and Z; the inverse
    // gets the negated translation and angles; the normal matrix gets the rotations but no
    // translation.
    matTranslate(local.forward, translate[0], translate[1], translate[2], 1);
    matTranslate(local.inverse, -translate[0], -translate[1], -translate[2], 0);
    matRotateX(local.forward, rotate[0], 1);
    matRotateX(local.normal, rotate[0], 1);
    matRotateX(local.inverse, -rotate[0], 0);
    matRotateY(local.forward, rotate[1], 1);
    matRotateY(local.normal, rotate[1], 1);
    matRotateY(local.inverse, -rotate[1], 0);
    matRotateZ(local.forward, rotate[2], 1);
    matRotateZ(local.normal, rotate[2], 1);
    matRotateZ(local.inverse, -rotate[2], 0);
    node->isIdentity = 0;
}

void viewMatrices(const Camera_info& camera, float viewTranslation[16], float viewRotation[16])
{
    matIdentity(viewTranslation);
    // The translation moves the eye to the origin; the rotation built next turns forward onto +z
    // and up onto +y.
    matTranslate(viewTranslation, -camera.eye.x, -camera.eye.y, -camera.eye.z, 1);
    matIdentity(viewRotation);

    // Turn forward into the x-z plane, then onto +z, then up onto +y. A zero
    // projection (forward along x, say) needs no turn about that axis.
    const vornPoint d1 = unitOrZero(vornPoint{0.0f, camera.forward.y, camera.forward.z});
    // For forward (0, 0.6, 0.8) the projection is already of unit length and a1 = acos(0.8), about
    // 0.6435 radians, which becomes about 36.87 degrees below.
    const float a1 = isZero(d1) ? 0.0f : (d1.y > 0.0f ? 1.0f : -1.0f) * acosClamped(d1.z);
    matRotateX(viewRotation, a1 * kRadToDeg, 0);

    vornPoint w;
    // Forward is turned by the first rotation before the second angle is measured, because that
    // angle depends on where the first turn left it.
    vecMatrixMult(&w, viewRotation, &camera.forward);
    const vornPoint d2 = unitOrZero(vornPoint{w.x, 0.0f, w.z});
    const float a2 = isZero(d2) ? 0.0f : (d2.x > 0.0f ? -1.0f : 1.0f) * acosClamped(d2.z);
    matRotateY(viewRotation, a2 * kRadToDeg, 0);

    vornPoint u;
    // Up is measured after both turns, so the last rotation only spins the view about the new
    // forward axis.
    vecMatrixMult(&u, viewRotation, &camera.up);
    const vornPoint d3 = unitOrZero(u);
    const float a3 = isZero(d3) ? 0.0f : (d3.x > 0.0f ? 1.0f : -1.0f) * acosClamped(d3.y);
    matRotateZ(viewRotation, a3 * kRadToDeg, 0);
}

bool hasPixels(const PF_LayerDef& l)
{
    // A row must hold at least width pixels for a layer to count as having pixels.
    return l.data && l.width > 0 && l.height > 0 &&
           l.rowbytes / static_cast<int>(sizeof(PF_Pixel)) >= l.width;
}

void writeOutput(const CVornImageMap& map, PF_LayerDef& output, const PF_LayerDef& input,
                 bool composite)
{
    // The map was allocated at the output's size in drawScene, so its W by H pixels fit the
    // output; its rows are packed at 4 bytes per pixel with red, green and blue first and alpha
    // last.
    const int W = map.width, H = map.height;
    const bool inputUsable = hasPixels(input);
    for (int r = 0; r < H; ++r) {
        PF_Pixel* out = rowOf(output, r);
        const unsigned char* m = map.data + static_cast<size_t>(r) * W * 4;
        // Rows or columns of the input past its own size count as transparent black under the map.
        const PF_Pixel* in = (inputUsable && r < input.height) ? rowOf(input, r) : nullptr;
        for (int c = 0; c < W; ++c, m += 4) {
            if (!composite) {
                out[c].alpha = m[3];
                out[c].red = m[0];
                out[c].green = m[1];
                out[c].blue = m[2];
                continue;
            }
            const PF_Pixel under = (in && c < input.width) ? in[c] : PF_Pixel{0, 0, 0, 0};
            const float a = m[3] / 255.0f;
            const float ia = under.alpha / 255.0f;
            const float keep = 1.0f - a;
            // Map over input: with map alpha 128 (a about 0.502), an opaque input red of 200 and a
            // map red of 0, red = 200 * 0.498, about 99.6, which lowByte stores as 99; alpha stays
            // 255.
            const float red = (m[0] / 255.0f * a + under.red / 255.0f * ia * keep) * 255.0f;
            const float green = (m[1] / 255.0f * a + under.green / 255.0f * ia * keep) * 255.0f;
            const float blue = (m[2] / 255.0f * a + under.blue / 255.0f * ia * keep) * 255.0f;
            const float alpha = (1.0f - (1.0f - ia) * keep) * 255.0f;
            out[c].alpha = lowByte(alpha);
            out[c].red = lowByte(red);
            out[c].green = lowByte(green);
            out[c].blue = lowByte(blue);
        }
    }
}

// ------------------------------------------------------------ layers

FrameLayers::FrameLayers(PF_InData* in_data, const FrameDifferences& frame)
    : in_(in_data), frame_(frame)
{
    // Results start as no error, so result() reports none for slots that were never checked out or
    // checked in.
    for (int i = 0; i < kMaxLayers; ++i) {
        outResult_[i] = PF_Err_NONE;
        inResult_[i] = PF_Err_NONE;
    }
}

FrameLayers::~FrameLayers()
{
    // After renderFrame's own check-in this call only releases the views, because checkedIn_ makes
    // it return early.
    checkInAll();
}

bool FrameLayers::checkOutAll()
{
    bool all = true;
    for (int i = 0; i < frame_.layerCount; ++i) {
        PF_ParamDef& rec = records_[i];
        // The record is cleared before each checkout, so a failed checkout leaves no earlier layer
        // in it.
        rec = PF_ParamDef{};
        outResult_[i] = in_->inter.checkout_param(in_->effect_ref, frame_.layers[i],
                                                  in_->current_time, in_->time_step,
                                                  in_->time_scale, &rec);
        // Every layer is attempted even after one fails, so each slot has a result of its own.
        all = all && outResult_[i] == PF_Err_NONE;
    }
    // Set even when some checkouts failed; checkInAll then checks in every record, failed ones
    // included.
    checkedOut_ = true;
    return all;
}

void FrameLayers::checkInAll()
{
    // The views wrap the records' pixels, so they are released before the check-in, and they are
    // released even when no check-in follows.
    for (auto& v : views_)
        v.reset();
    // The check-in happens at most once and only after checkOutAll.
    if (!checkedOut_ || checkedIn_)
        return;
    checkedIn_ = true;
    for (int i = 0; i < frame_.layerCount; ++i)
        inResult_[i] = in_->inter.checkin_param(in_->effect_ref, &records_[i]);
}

PF_Err FrameLayers::result() const
{
    const int n = frame_.layerCount;
    switch (frame_.result) {
    case resultLayerByLayer:
        // Layer by layer: the first layer whose checkout or check-in failed decides, with its
        // checkout error taking precedence over its check-in error.
        for (int i = 0; i < n; ++i) {
            if (outResult_[i])
                return outResult_[i];
            if (inResult_[i])
                return inResult_[i];
        }
        return PF_Err_NONE;
    case resultCheckoutsThenFirstCheckin:
        for (int i = 0; i < n; ++i)
            if (outResult_[i])
                return outResult_[i];
        // Only the first layer's check-in result counts here; with no layers the answer is no
        // error.
        return n > 0 ? inResult_[0] : PF_Err_NONE;
    case resultCheckoutsThenCheckins:
    default:
        for (int i = 0; i < n; ++i)
            if (outResult_[i])
                return outResult_[i];
        // Any checkout error comes before any check-in error, each searched in list order.
        for (int i = 0; i < n; ++i)
            if (inResult_[i])
                return inResult_[i];
        return PF_Err_NONE;
    }
}

int FrameLayers::slot(int paramIndex) const
{
    // A linear search in list order; a row listed twice resolves to its first slot, and an
    // unlisted row gives -1.
    for (int i = 0; i < frame_.layerCount; ++i)
        if (frame_.layers[i] == paramIndex)
            return i;
    return -1;
}

const PF_LayerDef* FrameLayers::layer(int paramIndex) const
{
    const int i = slot(paramIndex);
    // Null when the row is not listed, nothing was checked out, or that layer's checkout failed.
    return i < 0 || !checkedOut_ || outResult_[i] ? nullptr : &records_[i].u.ld;
}

bool FrameLayers::hasData(int paramIndex) const
{
    const PF_LayerDef* l = layer(paramIndex);
    return l && l->data;
}

CAEImageMap* FrameLayers::view(int paramIndex)
{
    const int i = slot(paramIndex);
    // Unlike layer(), this also refuses after the check-in and for layers without usable pixels.
    if (i < 0 || !checkedOut_ || checkedIn_ || outResult_[i] || !hasPixels(records_[i].u.ld))
        return nullptr;
    if (!views_[i]) {
        // Made once per slot on first use at 8 bits per channel, and kept until checkInAll
        // releases it.
        views_[i].reset(new CAEImageMap(records_[i].u.ld));
        views_[i]->fSetBitsPerChannel(8);
    }
    return views_[i].get();
}

// ------------------------------------------------------------ the render

namespace {

// Frees the scene on every way out: lists first, then the tree.
struct SceneOwner {
    CObjectList& list;
    SceneLists& l;
    ~SceneOwner()
    {
        CObjectList::mDeleteLists(l.surfaces, l.spheres, l.polygons, l.triangles, l.quads,
                                  l.cylinders, l.boxes, l.cones, l.disks, l.objects);
        list.mTraverse(true, false);
    }
};

void addSurfaces(FrameRender& r, const FrameParamIndices& ix)
{
    FrameSettings& s = r.settings;
    // Surfaces are named surf0 and surf1 by their index.
    static const char* const kNames[2] = {"surf0", "surf1"};
    for (int k = 0; k < s.surfaceCount; ++k) {
        const MaterialValues& m = s.material[k];
        const MaterialRows& rows = ix.material[k];
        // A map row with no usable view, or no row at all, gives the surface a null map.
        CImageMap* reflection =
            rows.reflectionMap != kNoRow ? r.layers.view(rows.reflectionMap) : nullptr;
        CImageMap* bump = rows.bumpMap != kNoRow ? r.layers.view(rows.bumpMap) : nullptr;
        CObjectList::mAddSurface(&r.lists.surfaces, kNames[k], m.ambient, m.diffuse, m.specular,
                                 m.opacity, m.backOpacity, s.useBackOpacity, s.color, 4.0f,
                                 s.refractiveIndex, m.reflectivity, reflection, s.bumpiness,
                                 bump);
    }
}

// Returns true when the tracer stopped because the host cancelled.
bool drawScene(const PluginFrame& plugin, PF_InData* in_data, PF_ParamDef* params[],
               PF_LayerDef* output, FrameSettings& s, FrameLayers& layers)
{
    const FrameParamIndices& ix = plugin.frame->indices;
    CVornImageMap map;
    // The map has the output's size, which writeOutput relies on when it walks the map's rows.
    map.fAllocMem(s.width, s.height);

    // Declared first: the scene's records live in it until the owner below
    // has freed the scene.
    CSceneArena arena;
    const CSceneArenaScope useArena(arena);
    CObjectList list;
    SceneLists lists;
    SceneOwner owner{list, lists};
    // FrameRender bundles what the plug-in's world and geometry hooks receive.
    FrameRender r{in_data, params, output, s, layers, list, lists};

    addSurfaces(r, ix);
    s.options.abortCallback = plugin.abortCallback;

    SObj* world = list.mOpenNode();
    // A plug-in's own world hook replaces the default placement from the translation and rotation
    // settings.
    if (plugin.world)
        plugin.world(r, world);
    else
        fillWorldNode(world, s.translate, s.rotate);
    list.mAddObj(nullptr);
    // The plug-in's geometry is added while the world node is still open, so the node's placement
    // applies to it.
    if (plugin.geometry)
        plugin.geometry(r);
    list.mCloseNode();
    dropListNodes(lists);

    float viewTranslation[16], viewRotation[16];
    viewMatrices(s.camera, viewTranslation, viewRotation);

    bool aborted = false;
    // No unwritten byte may reach the output. The tracer clears the map
    // itself when it traces a region; without one it writes every pixel
    // unless stopped early.
    if (s.renderMode == modeWireframe) {
        map.fZeroOutMap();
        // Lines are anti-aliased whenever the options carry an anti-aliasing level.
        drawObjectLines(list, viewTranslation, viewRotation, s.aspect, &s.camera, map,
                        traverseDrawLines, s.options.aaLevels != 0);
    } else {
        // The bounds pass reads only the map's size.
        drawObjectLines(list, viewTranslation, viewRotation, s.aspect, &s.camera, map,
                        traverseFindBounds, 0);
        if (!s.camera.regionValid)
            map.fZeroOutMap();
        aborted =
            rayTrace(&s.camera, s.lights, s.lightCount, s.lightSamples, map, list, s.options) != 0;
    }
    const PF_LayerDef noInput{};
    // params[0] is the input layer; when it is null an empty layer stands in, which hasPixels
    // rejects, so compositing sees transparent black.
    writeOutput(map, *output, params[0] ? params[0]->u.ld : noInput, s.composite);
    return aborted;
}

}  // namespace

PF_Err renderFrame(const PluginFrame& plugin, PF_InData* in_data, PF_OutData* /*out_data*/,
                   PF_ParamDef* params[], PF_LayerDef* output)
{
    // The settings are read before any layer is checked out.
    FrameSettings s = readFrameSettings(*plugin.frame, in_data, params, output);
    FrameLayers layers(in_data, *plugin.frame);
    const bool allOut = layers.checkOutAll();

    PF_Err err = PF_Err_NONE;
    bool aborted = false;
    // Nothing is drawn unless every layer was checked out and the output has pixels; the output is
    // then left as the host gave it.
    if (allOut && output && hasPixels(*output)) {
        try {
            aborted = drawScene(plugin, in_data, params, output, s, layers);
        } catch (const std::bad_alloc&) {
            // Running out of memory while building or tracing becomes the host's out-of-memory
            // error, and the scene's owners free it on the way out.
            err = PF_Err_OUT_OF_MEMORY;
        }
    }
    // The check-in runs on every path, including failed checkouts and a thrown bad_alloc.
    layers.checkInAll();
    // Layer errors are reported only when no out-of-memory error was set.
    if (!err)
        err = layers.result();
    // A cancelled frame is half drawn: the host must not keep it as finished.
    return err || !aborted ? err : PF_Err(PF_Interrupt_CANCEL);
}

}  // namespace fx3d
