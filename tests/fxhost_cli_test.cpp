// The fxhost command as a user runs it.
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct CmdResult {
    int status;
    std::string out;   // stdout and stderr together
};

// Runs the fxhost binary through the shell with stderr merged into stdout. The status is -1 if
// popen fails, and 128 if the process did not exit normally, for example when killed by a signal.
CmdResult fxhostCmd(const std::string& args)
{
    const std::string cmd = std::string(FX_BINARY_DIR) + "/fxhost " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    CmdResult r{-1, ""};
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return r;
}

// The module path is resolved once for every test below.
const std::string edgesmear = fxhost::Host::pluginPath("Edgesmear");

TEST(FxhostCli, DescribePrintsTheRegistration)
{
    const CmdResult r = fxhostCmd("describe " + edgesmear);
    ASSERT_EQ(r.status, 0) << r.out;
    // These are substrings of the JSON description: the about text, version and parameter count,
    // plus the full popup and fixed-slider rows.
    for (const char* want : {"\"about\": \"Edgesmear, v4.0.0\\r", "\"version\": 2098688", "\"num_params\": 3",
                             "{\"index\": 1, \"id\": 1, \"kind\": \"popup\", \"name\": \"Streak Edge\", \"default\": 2, "
                             "\"num_choices\": 4, \"choices\": \"Top|Bottom|Left|Right\"}",
                             "{\"index\": 2, \"id\": 2, \"kind\": \"fixed\", \"name\": \"Amount\", \"valid_min\": 0, "
                             "\"valid_max\": 65536, \"slider_min\": 0, \"slider_max\": 65536, \"default\": 32768, "
                             "\"precision\": 2}"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

TEST(FxhostCli, RenderWritesThePng)
{
    const std::string png = ::testing::TempDir() + "fxhost_cli_render.png";
    // The popup on row 1 is set by index to choice 1, and Amount by name to 0.5.
    const CmdResult r = fxhostCmd("render " + edgesmear + " --input testcard:320x240 --set 1=1 --set Amount=0.5 --output " + png);
    ASSERT_EQ(r.status, 0) << r.out;
    fxhost::Image img;
    std::string err;
    ASSERT_TRUE(fxhost::readPng(png, img, &err)) << err;
    const fxhost::Image card = fxhost::testcard(320, 240);
    ASSERT_EQ(img.width(), 320);
    ASSERT_EQ(img.height(), 240);
    // Checks every seventh column. Rows 0 to 119 must all equal card row 119, and rows from 120
    // down must equal the card unchanged.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; x += 7)
            ASSERT_EQ(img.at(y, x), card.at(y <= 119 ? 119 : y, x)) << y << "," << x;
    std::remove(png.c_str());
}

TEST(FxhostCli, BadInputIsAOneLineError)
{
    const std::string out = " --output " + ::testing::TempDir() + "never.png";
    // Each case has one bad part: a missing module, an unknown name, a non-numeric or out-of-range
    // value, a missing value, a malformed or missing input, an unknown quality, a zero downsample,
    // a bad layer, or no output.
    const std::string cases[] = {
        "render /nonexistent/Module.so" + out,
        "render " + edgesmear + " --set Nope=1" + out,
        "render " + edgesmear + " --set 2=abc" + out,
        "render " + edgesmear + " --set 2=7" + out,
        "render " + edgesmear + " --set 1=9" + out,
        "render " + edgesmear + " --set 1" + out,
        "render " + edgesmear + " --input testcard:12" + out,
        "render " + edgesmear + " --input /nonexistent.png" + out,
        "render " + edgesmear + " --quality medium" + out,
        "render " + edgesmear + " --downsample 0/1" + out,
        "render " + edgesmear + " --layer 1=x.png" + out,
        "render " + edgesmear,
        "describe /nonexistent/Module.so",
    };
    for (const std::string& c : cases) {
        const CmdResult r = fxhostCmd(c);
        // Every case must exit with status 1 and print a line starting with "fxhost: ". Finding
        // the first newline at the last character proves it is exactly one line.
        EXPECT_EQ(r.status, 1) << c << "\n" << r.out;
        EXPECT_EQ(r.out.rfind("fxhost: ", 0), 0u) << c << "\n" << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << c << "\n" << r.out;
    }
}

}  // namespace
