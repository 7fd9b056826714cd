// The entry every plug-in shares: command dispatch, about text, version and
// parameter registration from a table. A plug-in supplies one PluginDef
// through fxPlugin(); host/entry.cpp defines EntryPointFunc around it.
#pragma once

#include "host/pf.h"

namespace fx {

// 16.16 raw value of a decimal written in a parameter table.
constexpr PF_Fixed FX(double v)
{
    return static_cast<PF_Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

// One parameter row. kind is the table letter: G group start, E group end,
// L layer, S slider, F fixed slider, A angle, C check box, K colour,
// P point, U popup.
struct ParamRow {
    char        kind;
    int32_t     id;
    const char* name;
    int32_t     validMin, validMax;    // S, F (F in 16.16)
    int32_t     sliderMin, sliderMax;  // S, F
    int32_t     dflt;       // S, F, A (16.16), C (0/1), L (-1 this, 0 none), U (1-based)
    int16_t     precision;  // F; kKeepPrecision leaves what earlier rows wrote
    const char* text;       // C label, U choices ("a|b|c")
    int16_t     numChoices; // U
    PF_Pixel    color;      // K default, bytes A R G B
    PF_Fixed    xDflt, yDflt;  // P, 16.16 per cent of the layer
    int16_t     outsideChoice; // U: what a value outside 1..numChoices means; 0 the nearest end
};

constexpr int16_t kKeepPrecision = -1;
// outsideChoice of a popup whose render gives every raw value a meaning of its own.
constexpr int16_t kRenderReadsAnyValue = -1;

// Row builders, so that a table reads one row a line.
constexpr ParamRow groupStart(int32_t id, const char* name)
{ return ParamRow{'G', id, name, 0, 0, 0, 0, 0, 0, nullptr, 0, {0, 0, 0, 0}, 0, 0, 0}; }
constexpr ParamRow groupEnd(int32_t id, const char* name)
{ return ParamRow{'E', id, name, 0, 0, 0, 0, 0, 0, nullptr, 0, {0, 0, 0, 0}, 0, 0, 0}; }
// dflt: -1 the effect's own layer, 0 none.
constexpr ParamRow layer(int32_t id, const char* name, int32_t dflt)
{ return ParamRow{'L', id, name, 0, 0, 0, 0, dflt, 0, nullptr, 0, {0, 0, 0, 0}, 0, 0, 0}; }
constexpr ParamRow slider(int32_t id, const char* name, int32_t vmin, int32_t vmax,
                          int32_t smin, int32_t smax, int32_t dflt)
{ return ParamRow{'S', id, name, vmin, vmax, smin, smax, dflt, 0, nullptr, 0, {0, 0, 0, 0}, 0, 0, 0}; }
// Decimal values; precision kKeepPrecision registers whatever the rows before left.
constexpr ParamRow fixedSlider(int32_t id, const char* name, double vmin, double vmax,
                               double smin, double smax, double dflt, int16_t precision)
{ return ParamRow{'F', id, name, FX(vmin), FX(vmax), FX(smin), FX(smax), FX(dflt), precision,
                  nullptr, 0, {0, 0, 0, 0}, 0, 0, 0}; }
constexpr ParamRow angle(int32_t id, const char* name, double dfltDegrees)
{ return ParamRow{'A', id, name, 0, 0, 0, 0, FX(dfltDegrees), 0, nullptr, 0, {0, 0, 0, 0}, 0, 0, 0}; }
constexpr ParamRow checkbox(int32_t id, const char* name, const char* label, bool on)
{ return ParamRow{'C', id, name, 0, 0, 0, 0, on ? 1 : 0, 0, label, 0, {0, 0, 0, 0}, 0, 0, 0}; }
constexpr ParamRow color(int32_t id, const char* name, uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{ return ParamRow{'K', id, name, 0, 0, 0, 0, 0, 0, nullptr, 0, {a, r, g, b}, 0, 0, 0}; }
// Default position in per cent of the layer.
constexpr ParamRow point(int32_t id, const char* name, double xPercent, double yPercent)
{ return ParamRow{'P', id, name, 0, 0, 0, 0, 0, 0, nullptr, 0, {0, 0, 0, 0}, FX(xPercent), FX(yPercent), 0}; }
// outsideChoice: the choice a value outside 1..numChoices acts as, where the
// effect gives such values a meaning of their own; 0 takes the nearest end;
// kRenderReadsAnyValue hands the raw value on.
constexpr ParamRow popup(int32_t id, const char* name, int16_t numChoices, int32_t dflt,
                         const char* choices, int16_t outsideChoice = 0)
{ return ParamRow{'U', id, name, 0, 0, 0, 0, dflt, 0, choices, numChoices, {0, 0, 0, 0}, 0, 0,
                  outsideChoice}; }

typedef PF_Err (*RenderFunc)(PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output);

struct PluginDef {
    const char*     name;     // display name, as in the about text
    const ParamRow* rows;
    int             numRows;
    RenderFunc      render;
};

// A render gets copies of the host's records, and params[0] may be a copy
// that covers the output (an input smaller than the output, or without
// pixels, read as transparent black beyond its size). The host's own input
// record then follows the last row: a layer the render checks out with the
// same pixels is the effect's own layer, to be read as params[0]. Null when
// params[0] holds the host's pixels.
inline const PF_LayerDef* hostInput(PF_ParamDef* params[], int numRows)
{
    const PF_ParamDef* p = params[numRows + 1];
    return p ? &p->u.ld : nullptr;
}

// Defined once by each plug-in, with FX_PLUGIN.
const PluginDef& fxPlugin();

// The entry itself, for a given plug-in (EntryPointFunc forwards here).
PF_Err runEntry(const PluginDef& plugin, PF_Cmd cmd, PF_InData* in_data,
                PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// Registers a table through inter.add_param, reusing one record as the host
// expects; returns the first non-zero result.
PF_Err registerParams(const ParamRow* rows, int numRows, PF_InData* in_data,
                      PF_OutData* out_data);

}  // namespace fx

// Names the plug-in a module holds: its display name, table and render.
#define FX_PLUGIN(displayName, rows, render)                                   \
    const fx::PluginDef& fx::fxPlugin()                                        \
    {                                                                          \
        static const fx::PluginDef def = {                                     \
            displayName, rows, static_cast<int>(sizeof rows / sizeof rows[0]), \
            render};                                                           \
        return def;                                                            \
    }

