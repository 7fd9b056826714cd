// Declarations of the host's effect interface, as far as the plug-ins use it.
// Written for this project from the behaviour the plug-ins rely on; the field
// order inside each record is our own.
#pragma once

#include <cstdint>

extern "C" {

// Declares, with C linkage, the records and callback tables passed between the host and a
// plug-in's entry: command and error codes, parameter types, and one record per parameter kind
// held in a union inside PF_ParamDef. The host calls the entry with a command, a PF_InData
// carrying callbacks, the effect reference, quality, time, size, downsample and pixel aspect, and
// a PF_OutData for version, parameter count, flags and a message. During parameter setup the
// plug-in fills a PF_ParamDef and hands it to inter.add_param. During render it reads params and
// writes the output PF_LayerDef. Each interact callback takes in_data's effect_ref first.
typedef int32_t PF_Err;
typedef int32_t PF_Cmd;
typedef int32_t PF_Fixed;      // signed 16.16
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamType;
typedef void*   PF_ProgPtr;    // opaque effect reference, first argument of every callback

// Zero means success; registerParams stops at and returns the first non-zero code.
enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 5,
    PF_Err_INVALID_INDEX = 6,
    PF_Err_BAD_CALLBACK_PARAM = 7,
    PF_Interrupt_CANCEL = 8
};

enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_RENDER = 11
};

enum {
    PF_Quality_LO = 0,
    PF_Quality_HI = 1
};

enum {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14
};

// Example: PF_VERSION(1, 0, 0, PF_Stage_RELEASE, 0) is (1 << 19) | (3 << 9) = 525824. Each field
// is masked to its width, so subvers 16 wraps to 0.
enum { PF_Stage_RELEASE = 3 };

// Packed version number: bits 19-21 version, 15-18 subversion, 11-14 fix,
// 9-10 stage, 0-8 build.
#define PF_VERSION(vers, subvers, fix, stage, build)                          \
    ((((vers) & 0x7u) << 19) | (((subvers) & 0xFu) << 15) |                  \
     (((fix) & 0xFu) << 11) | (((stage) & 0x3u) << 9) | ((build) & 0x1FFu))

// The string buffers below hold at most PF_MAX_STR_LEN - 1 characters plus the terminator.
enum { PF_MAX_NAME_LEN = 31, PF_MAX_STR_LEN = 32 };

typedef struct {
    int32_t  num;
    uint32_t den;
} PF_RationalScale;

// 8-bit pixel, bytes in the order alpha, red, green, blue.
typedef struct {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} PF_Pixel;

// Rows may be padded, so rowbytes can exceed width * 4. Pixel (x, y) lies y * rowbytes + x * 4
// bytes from data.
typedef struct {
    PF_Pixel* data;      // null: no layer
    int32_t   rowbytes;  // bytes from one row to the next
    int32_t   width;
    int32_t   height;
    int32_t   dephault;  // layer parameter default: -1 this layer, 0 none
} PF_LayerDef;

typedef struct {
    int32_t value;
    char    value_str[PF_MAX_STR_LEN];
    char    value_desc[PF_MAX_STR_LEN];
    int32_t valid_min, valid_max;
    int32_t slider_min, slider_max;
    int32_t dephault;
} PF_SliderDef;

typedef struct {
    PF_Fixed value;
    char     value_str[PF_MAX_STR_LEN];
    char     value_desc[PF_MAX_STR_LEN];
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    int16_t  precision;
    int16_t  display_flags;
} PF_FixedSliderDef;

typedef struct {
    PF_Fixed value;     // degrees
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
} PF_AngleDef;

typedef struct {
    int32_t value;
    int32_t dephault;
    union {
        const char* nameptr;  // the check box's own label
    } u;
} PF_CheckBoxDef;

typedef struct {
    PF_Pixel value;
    PF_Pixel dephault;
} PF_ColorDef;

// The value is in pixels but the default is in per cent, so a table row's default is not the pixel
// value the render reads.
typedef struct {
    PF_Fixed x_value;      // 16.16 pixels
    PF_Fixed y_value;
    char     reserved[3];
    uint8_t  restrict_bounds;
    PF_Fixed x_dephault;   // 16.16 per cent of the layer
    PF_Fixed y_dephault;
} PF_PointDef;

// value is 1-based, while dephault is narrower (int16_t) than a ParamRow's int32_t dflt.
typedef struct {
    int32_t value;         // 1-based choice
    int16_t num_choices;
    int16_t dephault;
    union {
        const char* namesptr;  // choices separated by '|'
    } u;
} PF_PopupDef;

typedef union {
    PF_LayerDef       ld;
    PF_SliderDef      sd;
    PF_FixedSliderDef fd;
    PF_AngleDef       ad;
    PF_CheckBoxDef    bd;
    PF_ColorDef       cd;
    PF_PointDef       td;
    PF_PopupDef       pd;
} PF_ParamDefUnion;

// param_type decides which member of u is meaningful. id and change_flags share storage, so
// writing one overwrites the other.
typedef struct {
    union {
        int32_t id;
        int32_t change_flags;
    } uu;
    int32_t          ui_flags;
    int16_t          ui_width;
    int16_t          ui_height;
    PF_ParamType     param_type;
    char             name[PF_MAX_STR_LEN];
    int32_t          flags;
    int32_t          unused;
    PF_ParamDefUnion u;
} PF_ParamDef;

// The render reads params[0] as the input layer; hostInput reads the entry after the last table
// row.
typedef PF_ParamDef* PF_ParamList[];

typedef struct {
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                             int32_t what_time, int32_t time_step,
                             uint32_t time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                        PF_ParamDef* def);
    PF_Err (*abort)(PF_ProgPtr effect_ref);
} PF_InteractCallbacks;

typedef struct {
    int   (*sprintf)(char* buffer, const char* format, ...);
    char* (*strcpy)(char* dest, const char* src);
} PF_ANSICallbacks;

typedef struct {
    PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

typedef struct {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks*    utils;
    PF_ProgPtr           effect_ref;
    int32_t              quality;
    int32_t              current_time;
    int32_t              time_step;
    uint32_t             time_scale;
    int32_t              width;
    int32_t              height;
    // Rationals num/den. The Blobfield tests scale a radius by the downsample (1/2 turns 6.6 into
    // 3.3) and y by den/num of the pixel aspect.
    PF_RationalScale     downsample_x;
    PF_RationalScale     downsample_y;
    PF_RationalScale     pixel_aspect_ratio;
} PF_InData;

enum { PF_MAX_RETURN_MSG = 256 };

typedef struct {
    uint32_t my_version;
    int32_t  num_params;
    uint32_t out_flags;
    char     return_msg[PF_MAX_RETURN_MSG];
} PF_OutData;

typedef PF_Err (*PF_EntryFunc)(PF_Cmd cmd, PF_InData* in_data,
                               PF_OutData* out_data, PF_ParamDef* params[],
                               PF_LayerDef* output, void* extra);

}  // extern "C"
