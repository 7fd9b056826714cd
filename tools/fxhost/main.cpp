// fxhost: describe a plug-in's registration, or render one frame to a PNG.
#include "tools/fxhost/fxhost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using fxhost::Host;
using fxhost::Image;

namespace {

// Returns 2 for a bad command line; fail() returns 1 for runtime errors.
int usage()
{
    std::fprintf(stderr,
        "usage: fxhost describe <module.so>\n"
        "       fxhost render <module.so> [--input FILE.png | --input testcard:WxH] --output FILE.png\n"
        "              [--set INDEX=VALUE | --set NAME=VALUE]... [--layer INDEX=FILE.png]...\n"
        "              [--quality hi|lo] [--downsample N/D] [--pixel-aspect N/D]\n");
    return 2;
}

int fail(const std::string& msg)
{
    std::fprintf(stderr, "fxhost: %s\n", msg.c_str());
    return 1;
}

std::string json(const char* s)
{
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); p && *p; ++p) {
        switch (*p) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (*p < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", *p);
                out += buf;
            } else {
                out += static_cast<char>(*p);
            }
        }
    }
    return out + "\"";
}

// Prints raw registration fields: fixed sliders and angles appear in 16.16 units (1.0 as 65536),
// points show their raw per-cent defaults, and popup choices appear as one string.
std::string describeRow(int index, const PF_ParamDef& d)
{
    char buf[256];
    std::string s = "{\"index\": " + std::to_string(index) + ", \"id\": " + std::to_string(d.uu.id) +
                    ", \"kind\": \"" + fxhost::kindName(d.param_type) + "\", \"name\": " + json(d.name);
    switch (d.param_type) {
    case PF_Param_LAYER:
        s += ", \"default\": " + std::to_string(d.u.ld.dephault);
        break;
    case PF_Param_SLIDER:
        std::snprintf(buf, sizeof buf,
                      ", \"valid_min\": %d, \"valid_max\": %d, \"slider_min\": %d, \"slider_max\": %d, \"default\": %d",
                      d.u.sd.valid_min, d.u.sd.valid_max, d.u.sd.slider_min, d.u.sd.slider_max, d.u.sd.dephault);
        s += buf;
        break;
    case PF_Param_FIX_SLIDER:
        std::snprintf(buf, sizeof buf,
                      ", \"valid_min\": %d, \"valid_max\": %d, \"slider_min\": %d, \"slider_max\": %d, \"default\": %d, \"precision\": %d",
                      d.u.fd.valid_min, d.u.fd.valid_max, d.u.fd.slider_min, d.u.fd.slider_max, d.u.fd.dephault,
                      d.u.fd.precision);
        s += buf;
        break;
    case PF_Param_ANGLE:
        s += ", \"default\": " + std::to_string(d.u.ad.dephault);
        break;
    case PF_Param_CHECKBOX:
        s += ", \"default\": " + std::to_string(d.u.bd.dephault) + ", \"label\": " + json(d.u.bd.u.nameptr);
        break;
    case PF_Param_COLOR:
        std::snprintf(buf, sizeof buf, ", \"default\": [%d, %d, %d, %d]", d.u.cd.dephault.alpha,
                      d.u.cd.dephault.red, d.u.cd.dephault.green, d.u.cd.dephault.blue);
        s += buf;
        break;
    case PF_Param_POINT:
        s += ", \"x_default\": " + std::to_string(d.u.td.x_dephault) +
             ", \"y_default\": " + std::to_string(d.u.td.y_dephault);
        break;
    case PF_Param_POPUP:
        s += ", \"default\": " + std::to_string(d.u.pd.dephault) +
             ", \"num_choices\": " + std::to_string(d.u.pd.num_choices) +
             ", \"choices\": " + json(d.u.pd.u.namesptr);
        break;
    default:
        break;
    }
    return s + "}";
}

// The about and global set-up results are ignored; only a failing parameter set-up stops output.
// num_params is the count the plug-in reported and can differ from the number of rows listed.
int describe(const std::string& module)
{
    Host host;
    std::string err, about;
    if (!host.load(module, &err))
        return fail(err);
    uint32_t version = 0;
    host.about(&about);
    host.globalSetup(&version);
    const PF_Err e = host.paramsSetup();
    if (e)
        return fail("parameter set-up returned " + std::to_string(e));
    std::printf("{\n  \"about\": %s,\n  \"version\": %u,\n  \"num_params\": %d,\n  \"params\": [",
                json(about.c_str()).c_str(), version, host.numParams());
    const auto& rows = host.registered();
    // Indices start at 1 because index 0 of the parameter array is the input layer. The comma goes
    // before every row but the first.
    for (size_t i = 0; i < rows.size(); ++i)
        std::printf("%s\n    %s", i ? "," : "", describeRow(static_cast<int>(i + 1), rows[i]).c_str());
    std::printf("\n  ]\n}\n");
    return 0;
}

// Requires a positive numerator, a nonzero denominator and nothing after: "1/2" passes, while "2"
// and "1/2x" fail.
bool parseRatio(const std::string& s, PF_RationalScale* r)
{
    int n = 0;
    unsigned d = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%d/%u%c", &n, &d, &tail) != 2 || d == 0 || n <= 0)
        return false;
    r->num = n;
    r->den = d;
    return true;
}

// Every option takes the next argument as its value. --set and --layer are stored here and applied
// only after loading and parameter set-up, because set() needs the registered rows. The input
// defaults to a 640x480 test card, and --downsample sets both axes.
int render(int argc, char** argv)
{
    const std::string module = argv[2];
    std::string inputSpec = "testcard:640x480", output, err;
    std::vector<std::pair<std::string, std::string>> sets, layers;
    Host host;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return fail("missing value after " + a);
        const std::string v = argv[++i];
        const size_t eq = v.find('=');
        if (a == "--input") {
            inputSpec = v;
        } else if (a == "--output") {
            output = v;
        } else if (a == "--set" || a == "--layer") {
            if (eq == std::string::npos)
                return fail("want " + a + " KEY=VALUE, got: " + v);
            (a == "--set" ? sets : layers).emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--quality") {
            if (v != "hi" && v != "lo")
                return fail("--quality is hi or lo");
            host.quality = v == "hi" ? PF_Quality_HI : PF_Quality_LO;
        } else if (a == "--downsample") {
            if (!parseRatio(v, &host.downsampleX))
                return fail("--downsample wants N/D");
            host.downsampleY = host.downsampleX;
        } else if (a == "--pixel-aspect") {
            if (!parseRatio(v, &host.pixelAspect))
                return fail("--pixel-aspect wants N/D");
        } else {
            return fail("unknown option " + a);
        }
    }
    if (output.empty())
        return fail("--output is required");
    if (!host.load(module, &err))
        return fail(err);
    if (!fxhost::loadImage(inputSpec, host.input, &err))
        return fail(err);
    host.globalSetup(nullptr);
    PF_Err e = host.paramsSetup();
    if (e)
        return fail("parameter set-up returned " + std::to_string(e));
    for (const auto& kv : sets)
        if (!host.set(kv.first, kv.second, &err))
            return fail(err);
    for (const auto& kv : layers) {
        // A name wins over a number: atoi is used only when no row has that name. For text that is
        // neither, atoi gives 0, which the range check rejects.
        const int index = host.findParam(kv.first) > 0 ? host.findParam(kv.first) : std::atoi(kv.first.c_str());
        if (index < 1 || index >= host.paramCount() || host.param(index).param_type != PF_Param_LAYER)
            return fail("not a layer parameter: " + kv.first);
        Image img;
        if (!fxhost::loadImage(kv.second, img, &err))
            return fail(err);
        host.setLayer(index, img);
    }
    // The output matches the input size with no padding and starts transparent black.
    Image out(host.input.width(), host.input.height());
    e = host.render(out);
    // Layers left checked out are reported but do not fail the run.
    if (host.checkedOut())
        std::fprintf(stderr, "fxhost: %d layer(s) left checked out\n", host.checkedOut());
    // A render error is printed to stdout, the exit status is 1, and no PNG is written.
    if (e) {
        std::printf("render returned %d\n", e);
        return 1;
    }
    if (!fxhost::writePng(output, out, &err))
        return fail(err);
    return 0;
}

}  // namespace

// describe takes exactly one argument, while render reads its own options from argv[3] on.
int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string cmd = argv[1];
    if (cmd == "describe" && argc == 3)
        return describe(argv[2]);
    if (cmd == "render")
        return render(argc, argv);
    return usage();
}
