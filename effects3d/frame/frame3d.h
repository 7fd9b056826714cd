// The 3D effect frame: what the five 3D plug-ins do the same way in a render.
// It reads the shared parameters, checks out the plug-in's layers, builds the
// surface, the orbit camera, two point lights and the tracing options, opens
// the world node, lets the plug-in add its geometry under it, then draws the
// scene as white lines or ray traces it, copies or composites the result into
// the output, frees everything and checks every layer in again.
//
// A plug-in supplies a PluginFrame: the column of the frame's table of
// differences that describes it (differences3d.h) and its geometry step.
#pragma once

#include "engine/image.h"
#include "engine/records.h"
#include "engine/scene.h"
#include "host/pf.h"

#include <memory>

namespace fx3d {

enum RenderMode { modeWireframe = 1, modeAmbient = 2, modeDiffuse = 3, modeFull = 4 };
enum AntiAliasQuality { aaCoarse = 1, aaMedium = 2, aaFine = 3, aaSuperFine = 4 };

constexpr int kNoRow = -1;      // the plug-in has no such parameter
constexpr int kMaxLayers = 10;  // most layer parameters a plug-in checks out

// One material set's rows.
struct MaterialRows {
    int ambient = kNoRow, diffuse = kNoRow, specular = kNoRow, opacity = kNoRow;
    int reflectionMap = kNoRow, reflectivity = kNoRow, bumpMap = kNoRow;
};

// Where the frame finds its parameters in a plug-in's params array.
struct FrameParamIndices {
    int translateX = kNoRow, translateY = kNoRow, translateZ = kNoRow;
    int rotateX = kNoRow, rotateY = kNoRow, rotateZ = kNoRow;
    int cameraStart = kNoRow, cameraSource = kNoRow, azimuth = kNoRow, declination = kNoRow;
    int radius = kNoRow, fieldOfView = kNoRow, cameraEnd = kNoRow;
    int lightsStart = kNoRow, lightSource = kNoRow, shadows = kNoRow, lightSamples = kNoRow;
    int position = kNoRow, depth = kNoRow, size = kNoRow;
    int light2Toggle = kNoRow, light2Position = kNoRow, light2Depth = kNoRow, light2Size = kNoRow;
    int lightsEnd = kNoRow;
    int materialStart = kNoRow, color = kNoRow;
    MaterialRows material[2];  // a second set makes a second surface, "surf1"
    int specularLighting = kNoRow, backOpacity = kNoRow, useBackOpacity = kNoRow;
    int refractiveIndex = kNoRow, bumpiness = kNoRow, materialEnd = kNoRow;
    int coordinates = kNoRow, antiAliasing = kNoRow, compositing = kNoRow, renderMode = kNoRow;
};

// Which host results make the render's result: the first non-zero of ...
enum ResultRule {
    resultCheckoutsThenCheckins,      // every check-out, then every check-in
    resultLayerByLayer,               // check-out 1, check-in 1, check-out 2, ...
    resultCheckoutsThenFirstCheckin,  // every check-out, then check-in 1 alone
};

// How positions are measured.
enum UnitsRule {
    unitsAbstract,             // never in pixels
    unitsCoordinates,          // in pixels when "Coordinates" is on
    unitsCoordinatesFullSize,  // the same, the translation centred on W * den / num first
    unitsFullResolution,       // always in full-resolution pixels, lights from the lower left
};

// One column of the table of differences.
struct FrameDifferences {
    FrameParamIndices indices;
    int layers[kMaxLayers];  // layer parameters in check-out order
    int layerCount;
    ResultRule result;
    int splitOnObjectEdges;
    UnitsRule units;
};

// Parameter values in the units the frame uses.
float fixedParam(PF_ParamDef* params[], int index);  // 16.16 / 65536
float angleParam(PF_ParamDef* params[], int index);  // degrees
int sliderParam(PF_ParamDef* params[], int index);
bool checkboxParam(PF_ParamDef* params[], int index);
int popupParam(PF_ParamDef* params[], int index);

struct MaterialValues {
    float ambient, diffuse, specular, opacity, backOpacity, reflectivity;
};

// Everything the frame reads or derives before it checks out a layer.
struct FrameSettings {
    int renderMode;
    bool pixelUnits;
    bool composite;
    int width, height;        // the output's
    float fx, fy;             // full-resolution pixels per output pixel
    float pixelAspect;
    MaterialValues material[2];
    int surfaceCount;         // 1, or 2 with a second material set
    float bumpiness;
    float refractiveIndex;
    int useBackOpacity;
    vornColor color;
    float translate[3];       // the world node's, pixel units converted
    float rotate[3];          // degrees
    float aspect;             // the input layer's height / width
    Camera_info camera;
    Options_info options;
    vornLight lights[2];
    int lightCount;
    int lightSamples;
};

// Steps 1 to 6 and 11 to 14 of a render: parameters, material by render
// mode, units, camera, options and lights.
FrameSettings readFrameSettings(const FrameDifferences& frame, PF_InData* in_data,
                                PF_ParamDef* params[], const PF_LayerDef* output);

// The world node's local matrices: T * Rx * Ry * Rz and its exact inverse.
void fillWorldNode(SObj* node, const float translate[3], const float rotate[3]);

// The view matrices of the line walk: translation by -eye, and the rotation
// that takes forward to +z and up to +y.
void viewMatrices(const Camera_info& camera, float viewTranslation[16], float viewRotation[16]);

// A layer with pixels a view can read: data, a size and rows that hold it.
bool hasPixels(const PF_LayerDef& layer);

// Writes the W x H render map into output, or composites it over input
// (input pixels outside the input layer count as transparent).
void writeOutput(const CVornImageMap& map, PF_LayerDef& output, const PF_LayerDef& input,
                 bool composite);

// The layer parameters of one render, checked out in the plug-in's order and
// checked in again in the same order (by the destructor, at the latest).
class FrameLayers {
public:
    FrameLayers(PF_InData* in_data, const FrameDifferences& frame);
    ~FrameLayers();
    FrameLayers(const FrameLayers&) = delete;
    FrameLayers& operator=(const FrameLayers&) = delete;

    // Every check-out is attempted; true when all succeeded.
    bool checkOutAll();
    // Drops the views, then checks every layer in, failed ones included.
    void checkInAll();
    PF_Err result() const;

    // The checked-out layer of parameter index, or null when this plug-in
    // does not check that parameter out.
    const PF_LayerDef* layer(int paramIndex) const;
    // The layer has data (the host gave pixels).
    bool hasData(int paramIndex) const;
    // An 8-bit view of the layer, or null when it has no pixels to read.
    CAEImageMap* view(int paramIndex);

private:
    int slot(int paramIndex) const;

    PF_InData* in_;
    const FrameDifferences& frame_;
    PF_ParamDef records_[kMaxLayers];
    PF_Err outResult_[kMaxLayers];
    PF_Err inResult_[kMaxLayers];
    bool checkedOut_ = false;
    bool checkedIn_ = false;
    std::unique_ptr<CAEImageMap> views_[kMaxLayers];
};

// What a plug-in's steps see of the render.
struct FrameRender {
    PF_InData* in_data;
    PF_ParamDef** params;
    PF_LayerDef* output;
    FrameSettings& settings;
    FrameLayers& layers;
    CObjectList& list;
    SceneLists& lists;
};

// Adds the plug-in's geometry under the world node (the list's current node).
typedef void (*GeometryStep)(FrameRender& render);
// Fills the world node in place of the frame's placement.
typedef void (*WorldStep)(FrameRender& render, SObj* world);

struct PluginFrame {
    const FrameDifferences* frame;
    GeometryStep geometry;
    WorldStep world;           // null: the frame's translation and rotations
    int (*abortCallback)();    // null: the frame is never aborted
};

// The render command of a 3D plug-in. Out of memory while the scene or the
// maps are built frees what was built, checks every layer in and returns
// PF_Err_OUT_OF_MEMORY.
PF_Err renderFrame(const PluginFrame& plugin, PF_InData* in_data, PF_OutData* out_data,
                   PF_ParamDef* params[], PF_LayerDef* output);

// renderFrame with the plug-in's steps bound, as the entry's render.
template <const PluginFrame& plugin>
PF_Err renderWith(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                  PF_LayerDef* output)
{
    return renderFrame(plugin, in_data, out_data, params, output);
}

}  // namespace fx3d
