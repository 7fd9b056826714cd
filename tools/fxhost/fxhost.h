// The test host: loads a plug-in module, plays the host's side of the effect
// interface (callbacks, records, parameter array, layers) and renders frames.
// Used by the fxhost command, the tests and the benchmarks.
#pragma once

#include "host/pf.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Pixels compare and print by their four bytes.
inline bool operator==(const PF_Pixel& x, const PF_Pixel& y)
{ return x.alpha == y.alpha && x.red == y.red && x.green == y.green && x.blue == y.blue; }
inline bool operator!=(const PF_Pixel& x, const PF_Pixel& y) { return !(x == y); }
inline std::ostream& operator<<(std::ostream& os, const PF_Pixel& p)
{
    return os << "(a" << int(p.alpha) << " r" << int(p.red) << " g" << int(p.green) << " b" << int(p.blue) << ")";
}

namespace fxhost {

// An 8-bit host image (bytes alpha, red, green, blue) with optional padding at
// the end of every row and guard pixels before and after the pixel area.
// Padding and guards hold a fixed pattern that a render must leave intact.
class Image {
public:
    Image() : Image(0, 0) {}
    Image(int width, int height, int padPixels = 0, int guardPixels = 16);

    int width() const { return width_; }
    int height() const { return height_; }
    int rowbytes() const { return (width_ + pad_) * 4; }
    PF_Pixel* data() { return buf_.data() + guard_; }
    const PF_Pixel* data() const { return buf_.data() + guard_; }
    PF_Pixel& at(int row, int col) { return data()[static_cast<size_t>(row) * (width_ + pad_) + col]; }
    const PF_Pixel& at(int row, int col) const
    { return data()[static_cast<size_t>(row) * (width_ + pad_) + col]; }
    void fill(PF_Pixel p);
    // True when no guard or padding pixel was written.
    bool guardIntact() const;
    // Describes the pixels to a plug-in; data is null when nullData is set.
    PF_LayerDef layer();
    // Same pixels, compared without padding or guards.
    bool samePixels(const Image& other) const;

    bool nullData = false;  // serve this image as a layer without pixels

private:
    int width_, height_, pad_, guard_;
    std::vector<PF_Pixel> buf_;
};

inline PF_Pixel px(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return PF_Pixel{a, r, g, b}; }

// A procedural test image: colour gradients, a few shapes, some transparent pixels.
Image testcard(int width, int height, int padPixels = 0);
bool readPng(const std::string& path, Image& img, std::string* err);
bool writePng(const std::string& path, const Image& img, std::string* err);
// "testcard:WxH" or a PNG file.
bool loadImage(const std::string& source, Image& img, std::string* err);

// Faults the host can inject.
struct Faults {
    int failAddParamAtRow = 0;   // registration of this row (1-based) fails; 0 never
    int failCheckoutIndex = -1;  // check-out of this parameter index fails; -1 never
    int failCheckinIndex = -1;   // check-in of this parameter index fails; -1 never
    PF_Err error = PF_Err_INTERNAL_STRUCT_DAMAGED;  // what the failing callback returns
    int abortAfterPolls = -1;    // abort reports a cancel from poll n+1 on; -1 never
};

struct CheckEvent {
    bool checkout;   // false: check-in
    int index;       // parameter index (-1: a record the host never handed out)
    PF_Err result;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads a module by path; or by plug-in name from the build's plugins directory.
    bool load(const std::string& modulePath, std::string* err = nullptr);
    bool loadPlugin(const std::string& name, std::string* err = nullptr);
    static std::string pluginPath(const std::string& name);
    // Calls an entry linked into this program instead, for tests that reach
    // the engine it renders with.
    void useEntry(PF_EntryFunc entry) { entry_ = entry; }

    // The raw entry call with this host's records.
    PF_Err call(PF_Cmd cmd, PF_LayerDef* output = nullptr);

    PF_Err about(std::string* text);
    PF_Err globalSetup(uint32_t* version);
    // Registers the parameters and builds the parameter array from their defaults.
    PF_Err paramsSetup();

    // Records exactly as add_param saw them; entry k-1 is parameter index k.
    const std::vector<PF_ParamDef>& registered() const { return registered_; }
    int numParams() const { return out_.num_params; }
    int paramCount() const { return static_cast<int>(params_.size()); }  // registered + 1
    int findParam(const std::string& name) const;  // first index with that name, -1 none

    // params[index] as the render will see it (0 is the input layer).
    PF_ParamDef& param(int index) { return params_[index]; }
    // Sets a value in the parameter's own units: decimal for fixed sliders and
    // angles, integer for sliders, 1-based choice for popups, 0/1 for check
    // boxes, "A,R,G,B" for colours, "x,y" in pixels for points. key is an
    // index or a name. False with a one-line message on a bad key or value.
    bool set(const std::string& key, const std::string& value, std::string* err = nullptr);
    bool set(int index, const std::string& value, std::string* err = nullptr);
    // Image served when layer parameter index is checked out; without one a
    // layer parameter serves the input ("this layer") or no pixels ("none").
    void setLayer(int index, const Image& img) { layers_[index] = img; }
    Image* layerImage(int index);

    // Renders into output; the input layer is `input`.
    PF_Err render(Image& output);

    Image input = Image(0, 0);
    int32_t quality = PF_Quality_HI;
    PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1}, pixelAspect{1, 1};
    int32_t currentTime = 0, timeStep = 1;
    uint32_t timeScale = 30;
    Faults faults;

    // Bookkeeping of the last render (or set-up).
    int checkedOut() const { return static_cast<int>(outstanding_.size()); }
    int badCheckins() const { return badCheckins_; }
    const std::vector<CheckEvent>& checkLog() const { return log_; }
    int abortPolls() const { return abortPolls_; }
    int addParamCalls() const { return addParamCalls_; }
    PF_InData& inData() { return in_; }
    PF_OutData& outData() { return out_; }

private:
    static PF_Err cbAddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def);
    static PF_Err cbCheckout(PF_ProgPtr ref, PF_ParamIndex index, int32_t t, int32_t step,
                             uint32_t scale, PF_ParamDef* param);
    static PF_Err cbCheckin(PF_ProgPtr ref, PF_ParamDef* param);
    static PF_Err cbAbort(PF_ProgPtr ref);
    void prepareInData();
    void resolvePoints();

    void* module_ = nullptr;
    PF_EntryFunc entry_ = nullptr;
    PF_InData in_;
    PF_OutData out_;
    PF_UtilCallbacks utils_;
    std::vector<PF_ParamDef> registered_;
    std::vector<PF_ParamDef> params_;
    std::vector<bool> pointSet_;
    std::map<int, Image> layers_;
    std::map<const PF_ParamDef*, int> outstanding_;  // record -> index
    std::map<const PF_ParamDef*, int> failed_;       // failed check-outs, may be checked in
    std::vector<CheckEvent> log_;
    int badCheckins_ = 0;
    int abortPolls_ = 0;
    int addParamCalls_ = 0;
};

const char* kindName(PF_ParamType t);
// True for 0 and the host error codes a render may return.
bool isHostResult(PF_Err e);

}  // namespace fxhost
