/*
 * Implements the host side of the effect interface. It loads a module's entry point with dlopen,
 * fills the in/out records and a parameter-pointer array, and calls the entry for about, global
 * set-up, parameter set-up and render. Parameter set-up collects each add_param record through
 * cbAddParam, then builds params_ with the input layer at index 0 and the registered rows after
 * it, each row's current value copied from its default; set() edits those values from text. Render
 * resets the per-render bookkeeping, turns unset point defaults into pixels and serves layers
 * through cbCheckout, while cbCheckin and cbAbort log calls and inject the faults configured in
 * the public faults member. The static callbacks find the Host through effect_ref, which
 * prepareInData sets before every entry call.
 */
#include "tools/fxhost/fxhost.h"

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fxhost {

namespace {

// Backs the sprintf utility handed to plug-ins. Output is bounded by PF_MAX_RETURN_MSG bytes, so
// the caller's buffer must hold at least that many. The return value is the length vsnprintf would
// have written, which can exceed what was stored.
int hostSprintf(char* buffer, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buffer, PF_MAX_RETURN_MSG, format, ap);
    va_end(ap);
    return n;
}

// Backs the strcpy utility with no length bound, so dest must hold all of src plus its terminator.
char* hostStrcpy(char* dest, const char* src)
{
    return std::strcpy(dest, src);
}

// Valid only during an entry call, because effect_ref is set to this by prepareInData.
Host* self(PF_ProgPtr ref) { return static_cast<Host*>(ref); }

// Accepts only a whole base-10 string. Trailing text such as "12x" fails, and so does a value
// strtol reports as out of range; *out is unchanged on failure.
bool parseInt(const std::string& s, long* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtol only sets errno on failure, so a stale errno would reject a good value.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end || errno)
        return false;
    *out = v;
    return true;
}

// Same rules as parseInt for decimals. It also rejects infinities and NaN, so fixedOf never sees
// them.
bool parseDouble(const std::string& s, double* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (*end || errno || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Keeps empty fields: "1,,2" gives three parts and "" gives one empty part. Callers check the
// count.
std::vector<std::string> splitComma(const std::string& s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t c = s.find(',', start);
        parts.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos)
            break;
        start = c + 1;
    }
    return parts;
}

// Converts to 16.16 fixed point by rounding v*65536; for example 1.5 gives 98304. Results outside
// int32 (beyond about ±32768) fail instead of wrapping.
bool fixedOf(double v, PF_Fixed* out)
{
    const double raw = std::round(v * 65536.0);
    if (raw < -2147483648.0 || raw > 2147483647.0)
        return false;
    *out = static_cast<PF_Fixed>(raw);
    return true;
}

}  // namespace

const char* kindName(PF_ParamType t)
{
    switch (t) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "slider";
    case PF_Param_FIX_SLIDER: return "fixed";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "color";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_GROUP_START: return "group_start";
    case PF_Param_GROUP_END: return "group_end";
    default: return "unknown";
    }
}

// Covers success, the cancel that cbAbort reports, and the errors this host's callbacks return
// with the default fault code.
bool isHostResult(PF_Err e)
{
    switch (e) {
    case PF_Err_NONE:
    case PF_Err_OUT_OF_MEMORY:
    case PF_Err_INTERNAL_STRUCT_DAMAGED:
    case PF_Err_INVALID_INDEX:
    case PF_Err_BAD_CALLBACK_PARAM:
    case PF_Interrupt_CANCEL:
        return true;
    default:
        return false;
    }
}

// Both records start zeroed, so any field the host never assigns reads as zero for the plug-in.
Host::Host()
{
    std::memset(&in_, 0, sizeof in_);
    std::memset(&out_, 0, sizeof out_);
    utils_.ansi.sprintf = hostSprintf;
    utils_.ansi.strcpy = hostStrcpy;
}

// Only a module opened by load() is closed; an entry given through useEntry needs no unloading.
Host::~Host()
{
    if (module_)
        dlclose(module_);
}

std::string Host::pluginPath(const std::string& name)
{
    return std::string(FX_PLUGIN_DIR) + "/" + name + ".so";
}

bool Host::loadPlugin(const std::string& name, std::string* err)
{
    return load(pluginPath(name), err);
}

// The new module is opened and its EntryPointFunc resolved before the old module is released. A
// failed load therefore leaves the previous module and entry in use.
bool Host::load(const std::string& modulePath, std::string* err)
{
    std::string path = modulePath;
    if (path.find('/') == std::string::npos)
        path = "./" + path;  // never search the library path for a bare name
    // RTLD_NOW makes unresolved symbols fail here instead of during a later call. RTLD_LOCAL keeps
    // the module's symbols out of the global namespace.
    void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m) {
        if (err) *err = std::string("cannot load ") + modulePath + ": " + dlerror();
        return false;
    }
    void* sym = dlsym(m, "EntryPointFunc");
    if (!sym) {
        if (err) *err = modulePath + ": no EntryPointFunc";
        dlclose(m);
        return false;
    }
    if (module_)
        dlclose(module_);
    module_ = m;
    entry_ = reinterpret_cast<PF_EntryFunc>(sym);
    return true;
}

// Runs on every entry call. Changes made between calls to quality, time, downsampling or the input
// image therefore reach the plug-in on the next call.
void Host::prepareInData()
{
    in_.inter.add_param = cbAddParam;
    in_.inter.checkout_param = cbCheckout;
    in_.inter.checkin_param = cbCheckin;
    in_.inter.abort = cbAbort;
    in_.utils = &utils_;
    in_.effect_ref = this;
    in_.quality = quality;
    in_.current_time = currentTime;
    in_.time_step = timeStep;
    in_.time_scale = timeScale;
    in_.width = input.width();
    in_.height = input.height();
    in_.downsample_x = downsampleX;
    in_.downsample_y = downsampleY;
    in_.pixel_aspect_ratio = pixelAspect;
}

// Each pointer points into params_, so anything the plug-in writes through the array lands in the
// host's copy. params_ must not be resized while the call runs.
PF_Err Host::call(PF_Cmd cmd, PF_LayerDef* output)
{
    prepareInData();
    std::vector<PF_ParamDef*> ptrs;
    for (auto& p : params_)
        ptrs.push_back(&p);
    // Before parameter set-up params_ is empty. The single null pointer gives the entry a non-null
    // array.
    if (ptrs.empty())
        ptrs.push_back(nullptr);
    return entry_(cmd, &in_, &out_, ptrs.data(), output, nullptr);
}

// return_msg is cleared first, so a plug-in that writes nothing yields an empty text rather than
// an earlier message.
PF_Err Host::about(std::string* text)
{
    std::memset(out_.return_msg, 0, sizeof out_.return_msg);
    const PF_Err err = call(PF_Cmd_ABOUT);
    if (text)
        *text = out_.return_msg;
    return err;
}

PF_Err Host::globalSetup(uint32_t* version)
{
    // out_ is not cleared, so when this call fails the version read may be one left by an earlier
    // call.
    const PF_Err err = call(PF_Cmd_GLOBAL_SETUP);
    if (version)
        *version = out_.my_version;
    return err;
}

// Rows registered before a failing add_param are kept and still become parameters. The entry's
// result is returned only after the array is rebuilt, which discards every value given earlier
// through set().
PF_Err Host::paramsSetup()
{
    registered_.clear();
    addParamCalls_ = 0;
    const PF_Err err = call(PF_Cmd_PARAMS_SETUP);

    // The parameter array: the input layer, then every registered row with
    // its current value taken from its default.
    params_.clear();
    // Index 0 is the input layer. Render refills its layer data from the current input each time.
    PF_ParamDef in;
    std::memset(&in, 0, sizeof in);
    in.param_type = PF_Param_LAYER;
    params_.push_back(in);
    for (const PF_ParamDef& reg : registered_) {
        PF_ParamDef p = reg;
        switch (p.param_type) {
        case PF_Param_LAYER: {
            // Keeps only the layer default and clears any pixel fields the plug-in left in the
            // record. A default of -1 makes cbCheckout serve the input layer.
            const int32_t d = reg.u.ld.dephault;
            std::memset(&p.u.ld, 0, sizeof p.u.ld);
            p.u.ld.dephault = d;
            break;
        }
        case PF_Param_SLIDER: p.u.sd.value = p.u.sd.dephault; break;
        case PF_Param_FIX_SLIDER: p.u.fd.value = p.u.fd.dephault; break;
        case PF_Param_ANGLE: p.u.ad.value = p.u.ad.dephault; break;
        case PF_Param_CHECKBOX: p.u.bd.value = p.u.bd.dephault; break;
        case PF_Param_COLOR: p.u.cd.value = p.u.cd.dephault; break;
        case PF_Param_POPUP: p.u.pd.value = p.u.pd.dephault; break;
        // Points keep their per-cent defaults here, and resolvePoints converts them at render
        // time. Group rows and other kinds are copied unchanged.
        default: break;
        }
        params_.push_back(p);
    }
    pointSet_.assign(params_.size(), false);
    return err;
}

// Starting at 1 means the input layer is never matched. When names repeat, the lowest index wins.
int Host::findParam(const std::string& name) const
{
    for (size_t i = 1; i < params_.size(); ++i)
        if (name == params_[i].name)
            return static_cast<int>(i);
    return -1;
}

// A key that parses as an integer is always taken as an index. For example, "2" means index 2 even
// if some row is named "2".
bool Host::set(const std::string& key, const std::string& value, std::string* err)
{
    long idx = 0;
    int index = -1;
    if (parseInt(key, &idx))
        index = static_cast<int>(idx);
    else
        index = findParam(key);
    if (index < 1 || index >= static_cast<int>(params_.size())) {
        if (err) *err = "unknown parameter: " + key;
        return false;
    }
    return set(index, value, err);
}

// Every check runs before the record is written, so a rejected value leaves the parameter as it
// was. Index 0, the input layer, is refused.
bool Host::set(int index, const std::string& value, std::string* err)
{
    if (index < 1 || index >= static_cast<int>(params_.size())) {
        if (err) *err = "unknown parameter index: " + std::to_string(index);
        return false;
    }
    PF_ParamDef& p = params_[index];
    const std::string what = "parameter " + std::to_string(index) + " (\"" + p.name + "\")";
    auto bad = [&](const std::string& why) {
        if (err) *err = "bad value \"" + value + "\" for " + what + ": " + why;
        return false;
    };
    long l = 0;
    double d = 0;
    PF_Fixed f = 0;
    switch (p.param_type) {
    case PF_Param_SLIDER:
        if (!parseInt(value, &l)) return bad("want an integer");
        // Only valid_min..valid_max is enforced; slider_min and slider_max are not checked.
        if (l < p.u.sd.valid_min || l > p.u.sd.valid_max) return bad("outside the valid range");
        p.u.sd.value = static_cast<int32_t>(l);
        return true;
    case PF_Param_FIX_SLIDER:
        // The range check compares 16.16 values: "1.5" becomes 98304 before it is compared with
        // valid_min and valid_max.
        if (!parseDouble(value, &d) || !fixedOf(d, &f)) return bad("want a decimal number");
        if (f < p.u.fd.valid_min || f > p.u.fd.valid_max) return bad("outside the valid range");
        p.u.fd.value = f;
        return true;
    case PF_Param_ANGLE:
        // Angles have no range check, so any finite degree count that fits 16.16 is stored as
        // given; 370 stays 370.
        if (!parseDouble(value, &d) || !fixedOf(d, &f)) return bad("want degrees");
        p.u.ad.value = f;
        return true;
    case PF_Param_CHECKBOX:
        // Only the exact strings "0" and "1" pass; "true" or " 1" fail.
        if (value != "0" && value != "1") return bad("want 0 or 1");
        p.u.bd.value = value == "1";
        return true;
    case PF_Param_POPUP:
        if (!parseInt(value, &l)) return bad("want a choice number");
        // Choices are 1-based: with num_choices 3, values 1 to 3 pass and 0 fails.
        if (l < 1 || l > p.u.pd.num_choices) return bad("no such choice");
        p.u.pd.value = static_cast<int32_t>(l);
        return true;
    case PF_Param_COLOR: {
        const auto parts = splitComma(value);
        long c[4];
        // Exactly four fields are required, in the same alpha, red, green, blue order as PF_Pixel,
        // each 0 to 255.
        if (parts.size() != 4) return bad("want A,R,G,B");
        for (int i = 0; i < 4; ++i)
            if (!parseInt(parts[i], &c[i]) || c[i] < 0 || c[i] > 255) return bad("want A,R,G,B bytes");
        p.u.cd.value = PF_Pixel{static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                                static_cast<uint8_t>(c[2]), static_cast<uint8_t>(c[3])};
        return true;
    }
    case PF_Param_POINT: {
        const auto parts = splitComma(value);
        double x = 0, y = 0;
        PF_Fixed fx = 0, fy = 0;
        // Marking the point as set stops resolvePoints from overwriting it with the per-cent
        // default.
        if (parts.size() != 2 || !parseDouble(parts[0], &x) || !parseDouble(parts[1], &y) ||
            !fixedOf(x, &fx) || !fixedOf(y, &fy))
            return bad("want x,y in pixels");
        p.u.td.x_value = fx;
        p.u.td.y_value = fy;
        pointSet_[index] = true;
        return true;
    }
    case PF_Param_LAYER:
        return bad("a layer is given as an image, not a value");
    default:
        return bad("this parameter has no value");
    }
}

// Null when setLayer was never called for this index.
Image* Host::layerImage(int index)
{
    auto it = layers_.find(index);
    return it == layers_.end() ? nullptr : &it->second;
}

void Host::resolvePoints()
{
    // Point defaults are per cent of the layer; the render sees pixels.
    for (size_t i = 1; i < params_.size(); ++i) {
        PF_ParamDef& p = params_[i];
        if (p.param_type != PF_Param_POINT || pointSet_[i])
            continue;
        // Uses the input's size for every point and truncates toward zero. The product needs 64
        // bits: 50% stored as 50<<16 with width 1920 overflows int32 before the division, and the
        // result is 960<<16, pixel 960.
        p.u.td.x_value = static_cast<PF_Fixed>(static_cast<int64_t>(p.u.td.x_dephault) * input.width() / 100);
        p.u.td.y_value = static_cast<PF_Fixed>(static_cast<int64_t>(p.u.td.y_dephault) * input.height() / 100);
    }
}

// Runs parameter set-up on first use if none was done, ignoring its result. The counters and log
// are cleared so they describe only this render.
PF_Err Host::render(Image& output)
{
    if (params_.empty())
        paramsSetup();
    outstanding_.clear();
    failed_.clear();
    log_.clear();
    badCheckins_ = 0;
    abortPolls_ = 0;
    resolvePoints();
    // Slot 0 is refreshed because input may have been replaced since set-up. The output layer
    // record lives only in this frame, for the duration of the call.
    params_[0].param_type = PF_Param_LAYER;
    params_[0].u.ld = input.layer();
    PF_LayerDef out = output.layer();
    return call(PF_Cmd_RENDER, &out);
}

// Every call is counted, including a failing one. With failAddParamAtRow 2, the second row is
// rejected and later rows are still recorded in call order. The index argument is ignored.
PF_Err Host::cbAddParam(PF_ProgPtr ref, PF_ParamIndex /*index*/, PF_ParamDef* def)
{
    Host* h = self(ref);
    ++h->addParamCalls_;
    if (h->faults.failAddParamAtRow == h->addParamCalls_)
        return h->faults.error;
    h->registered_.push_back(*def);
    return PF_Err_NONE;
}

// Copies params_[index] into the plug-in's record and tracks that record by address until
// check-in; the time arguments are ignored. A layer is chosen in order: the input for index 0, an
// image given with setLayer, the input when the default is -1, otherwise a layer with no pixels.
PF_Err Host::cbCheckout(PF_ProgPtr ref, PF_ParamIndex index, int32_t, int32_t, uint32_t,
                        PF_ParamDef* param)
{
    Host* h = self(ref);
    const bool valid = index >= 0 && index < static_cast<int>(h->params_.size());
    PF_Err err = PF_Err_NONE;
    if (!valid)
        err = PF_Err_INVALID_INDEX;
    else if (h->faults.failCheckoutIndex == index)
        err = h->faults.error;
    h->log_.push_back(CheckEvent{true, index, err});
    // The zeroed record is remembered in failed_, so checking it in afterwards succeeds instead of
    // counting as a bad check-in.
    if (err) {
        std::memset(param, 0, sizeof *param);
        h->failed_[param] = index;
        return err;
    }
    *param = h->params_[index];
    if (param->param_type == PF_Param_LAYER) {
        if (index == 0) {
            param->u.ld = h->input.layer();
        } else if (Image* img = h->layerImage(index)) {
            param->u.ld = img->layer();
        } else if (h->params_[index].u.ld.dephault == -1) {
            param->u.ld = h->input.layer();
        } else {
            std::memset(&param->u.ld, 0, sizeof param->u.ld);
        }
    }
    // The earlier check-out at this address can no longer be returned on its own, so it counts as
    // bad and its index is replaced.
    if (h->outstanding_.count(param))
        ++h->badCheckins_;  // checked out again into a record never checked in
    h->outstanding_[param] = index;
    return PF_Err_NONE;
}

// Matches by record address. An outstanding record is released; a failed check-out is accepted
// once; anything else, such as a second check-in of the same record, is counted and rejected, and
// logged with index -1.
PF_Err Host::cbCheckin(PF_ProgPtr ref, PF_ParamDef* param)
{
    Host* h = self(ref);
    auto it = h->outstanding_.find(param);
    if (it != h->outstanding_.end()) {
        const int index = it->second;
        // The record is released before any injected error, so even a failed check-in leaves
        // nothing outstanding.
        h->outstanding_.erase(it);
        const PF_Err err = h->faults.failCheckinIndex == index ? h->faults.error : PF_Err_NONE;
        h->log_.push_back(CheckEvent{false, index, err});
        return err;
    }
    auto f = h->failed_.find(param);
    if (f != h->failed_.end()) {
        h->log_.push_back(CheckEvent{false, f->second, PF_Err_NONE});
        h->failed_.erase(f);
        return PF_Err_NONE;
    }
    ++h->badCheckins_;
    h->log_.push_back(CheckEvent{false, -1, PF_Err_BAD_CALLBACK_PARAM});
    return PF_Err_BAD_CALLBACK_PARAM;
}

// Counts polls. With abortAfterPolls 2, the first two polls succeed and every later one reports a
// cancel; with 0, the first poll already cancels.
PF_Err Host::cbAbort(PF_ProgPtr ref)
{
    Host* h = self(ref);
    ++h->abortPolls_;
    if (h->faults.abortAfterPolls >= 0 && h->abortPolls_ > h->faults.abortAfterPolls)
        return PF_Interrupt_CANCEL;
    return PF_Err_NONE;
}

}  // namespace fxhost
