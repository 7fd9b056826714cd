// The entry every module shares: about, version, command dispatch and
// registration, run on every module the build produced.
#include "host/entry.h"
#include "tools/fxhost/suite.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using fxhost::Host;

namespace {

// Each test runs once per name from builtPlugins, with a fresh Host that has loaded that module
// and the matching info from findPlugin; a failed assertion in SetUp skips the test body.
class EntryTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.loadPlugin(GetParam(), &err)) << err;
        info = fxhost::findPlugin(GetParam());
        ASSERT_NE(info, nullptr);
    }
    Host host;
    const fxhost::PluginInfo* info = nullptr;
};

TEST_P(EntryTest, AboutNamesThePluginAndVersion)
{
    std::string about;
    // Filling return_msg with 'x' first means the check does not rely on a zeroed buffer, since
    // leftover bytes would show up in the about text.
    std::memset(host.outData().return_msg, 'x', sizeof host.outData().return_msg);
    EXPECT_EQ(host.about(&about), PF_Err_NONE);
    // The expected shape is "<name>, v4.0.0\r", then a line, one '\n' and a second line; for a
    // module "Foo" that could be "Foo, v4.0.0\rfirst\nsecond".
    const std::string head = GetParam() + ", v4.0.0\r";
    ASSERT_EQ(about.compare(0, head.size(), head), 0) << about;
    const std::string rest = about.substr(head.size());
    const size_t lf = rest.find('\n');
    ASSERT_NE(lf, std::string::npos);
    // lf > 0 means the first line after the header is non-empty, and the size check means text
    // also follows the '\n'.
    EXPECT_GT(lf, 0u);
    EXPECT_GT(rest.size(), lf + 1);
    EXPECT_EQ(rest.find('\n', lf + 1), std::string::npos) << "exactly two lines";
}

TEST_P(EntryTest, GlobalSetupWritesOnlyTheVersion)
{
    PF_OutData& out = host.outData();
    // Every byte is set to 0x5c so that any write other than my_version makes the memcmp differ;
    // the copy is patched with the one field globalSetup may change.
    std::memset(&out, 0x5c, sizeof out);
    PF_OutData before = out;
    uint32_t version = 0;
    EXPECT_EQ(host.globalSetup(&version), PF_Err_NONE);
    EXPECT_EQ(version, 0x200600u);
    before.my_version = 0x200600u;
    EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0);
}

TEST_P(EntryTest, OtherCommandsReturnZeroAndTouchNothing)
{
    PF_OutData& out = host.outData();
    std::memset(&out, 0x33, sizeof out);
    const PF_OutData before = out;
    // The list runs from large positive values to INT_MIN, written as -2147483647 - 1 because the
    // literal 2147483648 does not fit an int; each must return no error and leave out_data byte
    // for byte as it was.
    for (PF_Cmd cmd : {2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 20, 1000, -1, -11, -2147483647 - 1}) {
        EXPECT_EQ(host.call(cmd), PF_Err_NONE) << "command " << cmd;
        EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0) << "command " << cmd;
    }
    // None of these commands may register a parameter.
    EXPECT_EQ(host.addParamCalls(), 0);
}

TEST_P(EntryTest, RegistersItsWholeTable)
{
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    // On success, numParams is one more than the rows that were registered.
    EXPECT_EQ(host.numParams(), info->rows + 1);
    ASSERT_EQ(static_cast<int>(host.registered().size()), info->rows);
    for (const PF_ParamDef& d : host.registered()) {
        EXPECT_EQ(d.ui_flags, 0);
        EXPECT_EQ(d.ui_width, 0);
        EXPECT_EQ(d.ui_height, 0);
        EXPECT_EQ(d.flags, 0);
        // Each name must end with a terminator inside its field.
        EXPECT_LT(std::strlen(d.name), sizeof d.name);
    }
}

TEST_P(EntryTest, FailedRegistrationStopsAtThatRow)
{
    // The first, middle and last rows are tried; with 9 rows that is 1, 5 and 9, and with 1 row
    // all three are 1.
    const std::vector<int> rows = {1, (info->rows + 1) / 2, info->rows};
    for (int k : rows) {
        // A new Host for each k, so registered() and addParamCalls() start from nothing.
        Host h;
        ASSERT_TRUE(h.loadPlugin(GetParam()));
        // The value -7 marks num_params, so any write to it by a failed setup shows.
        h.outData().num_params = -7;
        h.faults.failAddParamAtRow = k;
        h.faults.error = PF_Err_OUT_OF_MEMORY;
        EXPECT_EQ(h.paramsSetup(), PF_Err_OUT_OF_MEMORY) << "row " << k;
        // add_param is called k times, and the k-th call fails without being recorded, so k - 1
        // rows stay registered.
        EXPECT_EQ(static_cast<int>(h.registered().size()), k - 1);
        EXPECT_EQ(h.addParamCalls(), k);
        EXPECT_EQ(h.numParams(), -7) << "num_params is left as the host had it";
    }
}

// The module name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Modules, EntryTest, ::testing::ValuesIn(fxhost::builtPlugins()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST(Suite, EveryModuleExportsOnlyTheEntry)
{
    for (const std::string& name : fxhost::builtPlugins()) {
        // nm lists only the defined dynamic symbols, and the single quotes keep the path as one
        // argument.
        const std::string cmd = "nm -D --defined-only '" + Host::pluginPath(name) + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::vector<std::string> symbols;
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            std::string l(line);
            // Trailing newline and spaces are stripped, then the last space-separated field, the
            // symbol name, is kept; with no space, rfind gives npos and npos + 1 wraps to 0, which
            // keeps the whole line.
            while (!l.empty() && (l.back() == '\n' || l.back() == ' '))
                l.pop_back();
            symbols.push_back(l.substr(l.rfind(' ') + 1));
        }
        // A non-zero status means nm failed or could not run.
        ASSERT_EQ(pclose(p), 0) << cmd;
        EXPECT_EQ(symbols, std::vector<std::string>{"EntryPointFunc"}) << name;
    }
}

// Registration straight through the shared code, with a table made to show
// how the one reused record carries fields from row to row.
struct Recorder {
    // A copy of the record at each add_param call, so the test sees what each row left in the
    // shared record.
    std::vector<PF_ParamDef> rows;
    // The call count whose add_param returns out of memory, counted from 1; 0 never matches,
    // because the count is at least 1 after the push.
    int failAt = 0;
};

// The callback is a plain function pointer with no user data, so it finds the recorder through
// this global.
Recorder* gRecorder = nullptr;

PF_Err recordParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def)
{
    EXPECT_EQ(index, -1);
    gRecorder->rows.push_back(*def);
    // The failing row is pushed before the error returns, so it stays in rows.
    return static_cast<int>(gRecorder->rows.size()) == gRecorder->failAt ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}

int countingSprintf(char*, const char*, ...) { return 0; }
char* plainStrcpy(char* d, const char* s) { return std::strcpy(d, s); }

// Fills only utils and add_param in an otherwise zeroed in_data, points gRecorder at rec, and
// hands the table to fx::registerParams.
PF_Err registerTable(const fx::ParamRow* rows, int n, Recorder& rec, PF_OutData& out)
{
    PF_UtilCallbacks utils;
    utils.ansi.sprintf = countingSprintf;
    utils.ansi.strcpy = plainStrcpy;
    PF_InData in;
    std::memset(&in, 0, sizeof in);
    in.utils = &utils;
    in.inter.add_param = recordParam;
    gRecorder = &rec;
    return fx::registerParams(rows, n, &in, &out);
}

TEST(Registration, OneRecordCarriesFieldsFromRowToRow)
{
    static const fx::ParamRow rows[] = {
        fx::fixedSlider(7, "Scale", -2, 2, -1, 1, 0.25, 3),
        fx::slider(3, "Flex Segments", 1, 100, 1, 50, 12),
        fx::checkbox(9, "Pivot Point", "Cylinder Center", true),
        fx::point(4, "Center", 25, 75),
        fx::fixedSlider(5, "Bumpiness", -600, 600, -600, 600, 300, fx::kKeepPrecision),
        fx::popup(6, "Mode", 3, 2, "A|B|C"),
        fx::color(8, "Tint", 255, 10, 20, 30),
        fx::layer(10, "Source", 0),
        fx::groupEnd(11, "A very long group name that does not fit the field"),
    };
    Recorder rec;
    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    ASSERT_EQ(registerTable(rows, 9, rec, out), PF_Err_NONE);
    ASSERT_EQ(rec.rows.size(), 9u);
    // 9 rows give num_params 10.
    EXPECT_EQ(out.num_params, 10);

    const PF_ParamDef& slider = rec.rows[1];
    EXPECT_EQ(slider.param_type, PF_Param_SLIDER);
    EXPECT_EQ(slider.u.sd.value, 12);
    EXPECT_EQ(slider.u.sd.dephault, 12);

    const PF_ParamDef& check = rec.rows[2];
    EXPECT_EQ(check.uu.id, 9);
    EXPECT_STREQ(check.name, "Pivot Point");
    // The union fields overlap, so the check box's value reads the 12 that the slider row wrote.
    EXPECT_EQ(check.u.bd.value, 12) << "a check box keeps the slider's value";
    EXPECT_EQ(check.u.bd.dephault, 1);
    EXPECT_STREQ(check.u.bd.u.nameptr, "Cylinder Center");

    const PF_ParamDef& pt = rec.rows[3];
    // Point defaults are given as whole numbers and stored in 16.16 form, so 25 becomes 25 << 16.
    EXPECT_EQ(pt.u.td.x_dephault, 25 << 16);
    EXPECT_EQ(pt.u.td.y_dephault, 75 << 16);
    EXPECT_EQ(pt.u.td.x_value, 12) << "points register only their defaults";

    const PF_ParamDef& bump = rec.rows[4];
    EXPECT_EQ(bump.u.fd.dephault, 300 << 16);
    EXPECT_EQ(bump.u.fd.valid_min, -600 * 65536);
    EXPECT_EQ(bump.u.fd.precision, 3) << "precision carried over from the first fixed slider";
    EXPECT_EQ(bump.u.fd.display_flags, 0);

    const PF_ParamDef& pop = rec.rows[5];
    EXPECT_EQ(pop.u.pd.num_choices, 3);
    EXPECT_EQ(pop.u.pd.dephault, 2);
    EXPECT_STREQ(pop.u.pd.u.namesptr, "A|B|C");

    const PF_ParamDef& col = rec.rows[6];
    EXPECT_EQ(col.u.cd.dephault.alpha, 255);
    EXPECT_EQ(col.u.cd.dephault.red, 10);
    EXPECT_EQ(col.u.cd.dephault.green, 20);
    EXPECT_EQ(col.u.cd.dephault.blue, 30);

    EXPECT_EQ(rec.rows[7].u.ld.dephault, 0);
    EXPECT_EQ(rec.rows[8].param_type, PF_Param_GROUP_END);
    // A name longer than the field fills it to capacity and still ends with a terminator.
    EXPECT_EQ(std::strlen(rec.rows[8].name), sizeof rec.rows[8].name - 1) << "long names are cut, not overrun";
}

TEST(Registration, FirstFailureEndsSetUp)
{
    static const fx::ParamRow rows[] = {
        fx::groupStart(1, "G"), fx::angle(2, "Turn", -23), fx::groupEnd(3, "G"),
    };
    Recorder rec;
    // The angle row's add_param fails, so the group end row is never offered.
    rec.failAt = 2;
    PF_OutData out;
    std::memset(&out, 0, sizeof out);
    out.num_params = 99;
    EXPECT_EQ(registerTable(rows, 3, rec, out), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(rec.rows.size(), 2u);
    // The angle default of -23 is stored as -23 * 65536.
    EXPECT_EQ(rec.rows[1].u.ad.dephault, -23 * 65536);
    EXPECT_EQ(out.num_params, 99);
}

}  // namespace
