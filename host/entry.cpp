/*
 * Answers the host's effect commands for the plugin described by a PluginDef: about text, version,
 * parameter registration from its row table, and render. Parameters are registered by writing each
 * row into one reused record. Before a render, the host's parameter records are copied, values are
 * brought into each row's range, and a short input layer is padded to the output size. Any
 * exception is turned into a host error code.
 */
#include "host/entry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace fx {

namespace {

// Appears both in the about text and in the version reported at global setup.
const int kMajor = 4, kMinor = 0, kBug = 0;

const char* const kAboutFormat =
    "%s, v%d.%d.%d\r"
    "Ray-traced and pixel effects for motion graphics.\n"
    "Renders on the host's thread; keeps no state between calls.";

// The row's kind letter picks the parameter type and fills only that type's union member. Any
// other letter leaves the record as earlier rows left it.
void writeKind(const ParamRow& row, PF_ParamDef& def)
{
    switch (row.kind) {
    case 'G':
        def.param_type = PF_Param_GROUP_START;
        break;
    case 'E':
        def.param_type = PF_Param_GROUP_END;
        break;
    case 'L':
        def.param_type = PF_Param_LAYER;
        def.u.ld.dephault = row.dflt;
        break;
    case 'S': {
        def.param_type = PF_Param_SLIDER;
        def.ui_flags = 0;
        def.ui_width = def.ui_height = 0;
        def.flags = 0;
        PF_SliderDef& sd = def.u.sd;
        sd.value_str[0] = 0;
        sd.value_desc[0] = 0;
        sd.valid_min = row.validMin;
        sd.valid_max = row.validMax;
        sd.slider_min = row.sliderMin;
        sd.slider_max = row.sliderMax;
        sd.dephault = row.dflt;
        sd.value = row.dflt;
        break;
    }
    case 'F': {
        def.param_type = PF_Param_FIX_SLIDER;
        def.ui_flags = 0;
        def.ui_width = def.ui_height = 0;
        def.flags = 0;
        PF_FixedSliderDef& fd = def.u.fd;
        fd.value_str[0] = 0;
        fd.value_desc[0] = 0;
        fd.valid_min = row.validMin;
        fd.valid_max = row.validMax;
        fd.slider_min = row.sliderMin;
        fd.slider_max = row.sliderMax;
        fd.dephault = row.dflt;
        fd.value = row.dflt;
        // With kKeepPrecision, the precision and display flags are left as earlier rows left them.
        if (row.precision != kKeepPrecision) {
            fd.precision = row.precision;
            fd.display_flags = 0;
        }
        break;
    }
    case 'A':
        def.param_type = PF_Param_ANGLE;
        def.ui_flags = 0;
        def.ui_width = def.ui_height = 0;
        def.flags = 0;
        def.u.ad.dephault = row.dflt;
        def.u.ad.value = row.dflt;
        break;
    case 'C':
        def.param_type = PF_Param_CHECKBOX;
        def.u.bd.dephault = row.dflt;
        def.u.bd.u.nameptr = row.text;
        break;
    case 'K':
        def.param_type = PF_Param_COLOR;
        def.ui_flags = 0;
        def.ui_width = def.ui_height = 0;
        def.flags = 0;
        def.u.cd.dephault = row.color;
        break;
    case 'P':
        def.param_type = PF_Param_POINT;
        def.u.td.x_dephault = row.xDflt;
        def.u.td.y_dephault = row.yDflt;
        break;
    case 'U':
        def.param_type = PF_Param_POPUP;
        def.ui_flags = 0;
        def.ui_width = def.ui_height = 0;
        def.flags = 0;
        def.u.pd.num_choices = row.numChoices;
        def.u.pd.dephault = static_cast<int16_t>(row.dflt);
        def.u.pd.u.namesptr = row.text;
        break;
    }
}

// A stored or scripted project can still hand any raw value; the renders are
// written for values inside each row's range.
void keepInRange(const ParamRow& row, PF_ParamDef& def)
{
    switch (row.kind) {
    case 'S':
        def.u.sd.value = std::clamp(def.u.sd.value, row.validMin, row.validMax);
        break;
    case 'F':
        def.u.fd.value = std::clamp(def.u.fd.value, row.validMin, row.validMax);
        break;
    case 'U': {
        int32_t& v = def.u.pd.value;
        // A popup value outside 1..numChoices is left as is when outsideChoice is
        // kRenderReadsAnyValue. A nonzero outsideChoice replaces it; zero clamps it. With
        // numChoices = 4 and v = 7, zero gives 4 and outsideChoice 2 gives 2.
        if ((v < 1 || v > row.numChoices) && row.outsideChoice != kRenderReadsAnyValue)
            v = row.outsideChoice ? row.outsideChoice : std::clamp<int32_t>(v, 1, row.numChoices);
        break;
    }
    default:
        break;
    }
}

// An input layer that does not cover the output (or has no pixels) is read
// as transparent black outside its own size: the render gets a copy at the
// output's size, so every output pixel is written.
void coverOutput(PF_LayerDef& in, const PF_LayerDef& output, std::vector<PF_Pixel>& pixels)
{
    const int W = output.width, H = output.height;
    // An output with no pixels leaves the input alone.
    if (!output.data || W <= 0 || H <= 0)
        return;
    if (in.data && in.width >= W && in.height >= H)
        return;
    pixels.assign(static_cast<size_t>(W) * static_cast<size_t>(H), PF_Pixel{0, 0, 0, 0});
    // Only the overlap of the two sizes is copied; the rest stays transparent black.
    const int w = in.data ? std::min(std::max(in.width, 0), W) : 0;
    const int h = in.data ? std::min(std::max(in.height, 0), H) : 0;
    // Row stride in 4-byte pixels: rowbytes 2560 gives 640.
    const ptrdiff_t stride = in.rowbytes >> 2;
    for (int r = 0; r < h; ++r)
        std::memcpy(&pixels[static_cast<size_t>(r) * static_cast<size_t>(W)], in.data + stride * r,
                    sizeof(PF_Pixel) * static_cast<size_t>(w));
    // The layer now points into pixels, which the caller must keep alive until the render returns.
    in.data = pixels.data();
    in.rowbytes = W * 4;
    in.width = W;
    in.height = H;
}

// The render sees copies of the host's records, never the records themselves.
PF_Err renderGuarded(const PluginDef& plugin, PF_InData* in_data, PF_OutData* out_data,
                     PF_ParamDef* params[], PF_LayerDef* output)
{
    if (!params)
        return plugin.render(in_data, out_data, params, output);
    // Record 0 is the input layer, so row i describes record i + 1.
    const size_t n = static_cast<size_t>(plugin.numRows) + 1;
    std::vector<PF_ParamDef> defs(n);
    // One record more than the host's: see hostInput().
    std::vector<PF_ParamDef*> guarded(n + 1, nullptr);
    for (size_t i = 0; i < n; ++i) {
        // A missing host record stays null in the copy.
        if (!params[i])
            continue;
        defs[i] = *params[i];
        guarded[i] = &defs[i];
        if (i > 0)
            keepInRange(plugin.rows[i - 1], defs[i]);
    }
    std::vector<PF_Pixel> input;
    PF_ParamDef hostInput;
    if (guarded[0] && output) {
        coverOutput(defs[0].u.ld, *output, input);
        if (!input.empty()) {
            // The unpadded original input record goes in the extra last slot, and only when
            // padding happened.
            hostInput = *params[0];
            guarded.back() = &hostInput;
        }
    }
    return plugin.render(in_data, out_data, guarded.data(), output);
}

}  // namespace

PF_Err registerParams(const ParamRow* rows, int numRows, PF_InData* in_data,
                      PF_OutData* out_data)
{
    // One record, cleared once and reused: fields a row does not write keep
    // what earlier rows left, which the host sees.
    PF_ParamDef def;
    // Zeroed once so that fields no row writes start at zero.
    std::memset(&def, 0, sizeof def);
    for (int i = 0; i < numRows; ++i) {
        const ParamRow& row = rows[i];
        def.uu.id = row.id;
        // The host's copy is unbounded: never hand it a name longer than the field.
        char name[sizeof def.name];
        // Truncates the name to the field, always with a terminating NUL.
        std::strncpy(name, row.name, sizeof name - 1);
        name[sizeof name - 1] = 0;
        in_data->utils->ansi.strcpy(def.name, name);
        writeKind(row, def);
        PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        // Stops at the first failure; rows added before it stay registered.
        if (err)
            return err;
    }
    // One more than the rows, counting the input layer.
    out_data->num_params = numRows + 1;
    return PF_Err_NONE;
}

PF_Err runEntry(const PluginDef& plugin, PF_Cmd cmd, PF_InData* in_data,
                PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output)
{
    try {
        switch (cmd) {
        case PF_Cmd_ABOUT:
            in_data->utils->ansi.sprintf(out_data->return_msg, kAboutFormat,
                                         plugin.name, kMajor, kMinor, kBug);
            return PF_Err_NONE;
        case PF_Cmd_GLOBAL_SETUP:
            out_data->my_version = PF_VERSION(kMajor, kMinor, kBug, PF_Stage_RELEASE, 0);
            return PF_Err_NONE;
        case PF_Cmd_PARAMS_SETUP:
            return registerParams(plugin.rows, plugin.numRows, in_data, out_data);
        case PF_Cmd_RENDER:
            return renderGuarded(plugin, in_data, out_data, params, output);
        // Commands not handled here succeed and do nothing.
        default:
            return PF_Err_NONE;
        }
    } catch (const std::bad_alloc&) {
        // Renders free what they built on the way out; never let it reach the host.
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace fx
