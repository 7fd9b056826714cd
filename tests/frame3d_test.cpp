// The 3D effect frame: the registered tables of the 3D plug-ins, the
// parameter positions the frame reads, the values it derives (material,
// camera, units, options, lights), the view matrices of the line walk, the
// output copy and composite, the layer check-out rules and the clean-up
// when memory runs out.
#include "effects3d/frame/differences3d.h"
#include "effects3d/frame/frame3d.h"
#include "engine/shapes.h"
#include "engine/texture.h"
#include "tools/fxhost/fxhost.h"
#include "tools/fxhost/suite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using fxhost::Host;

namespace {

// ------------------------------------------------------------ tables

// One expected row, in the units of the tables (decimals for 16.16 values).
struct Row {
    // idx is the row's place in registration order and must equal its position in the vector plus
    // one; id is compared with the registered uu.id and can differ from idx. For example,
    // Hexaface's "Invert Texture Horizontally" sits at 20 but carries id 59.
    int idx, id;
    char kind;
    const char* name;
    // The builders below set only the members their kind uses, and the rest keep these zeros,
    // which expectRow never reads for that kind. The range and default values are written in
    // decimals; raw() turns them into 16.16 for fixed sliders and angles, while integer sliders
    // are truncated to int.
    double vmin = 0, vmax = 0, smin = 0, smax = 0, dflt = 0;
    int precision = 0;
    const char* text = nullptr;  // check box label, popup choices
    int choices = 0;
    PF_Pixel color{0, 0, 0, 0};
    double px = 0, py = 0;
};

// Group start and end rows set nothing past kind and name, because expectRow checks only id, type
// and name for them.
Row G(int idx, int id, const char* name) { return Row{idx, id, 'G', name}; }
Row E(int idx, int id, const char* name) { return Row{idx, id, 'E', name}; }
// dflt holds the layer default exactly as registered (-1 or 0 in these tables); it is compared as
// an int with u.ld.dephault.
Row L(int idx, int id, const char* name, int dflt)
{
    Row r{idx, id, 'L', name};
    r.dflt = dflt;
    return r;
}
// An integer slider whose valid range and slider range are the same pair. expectRow also requires
// the current value to equal the default.
Row S(int idx, int id, const char* name, int vmin, int vmax, int dflt)
{
    Row r{idx, id, 'S', name};
    r.vmin = r.smin = vmin;
    r.vmax = r.smax = vmax;
    r.dflt = dflt;
    return r;
}
// A fixed slider lists all five numbers in decimals, and each is converted by raw() when compared.
// precision must match exactly, and display_flags must be 0 for every such row.
Row F(int idx, int id, const char* name, double vmin, double vmax, double smin, double smax,
      double dflt, int precision)
{
    Row r{idx, id, 'F', name};
    r.vmin = vmin;
    r.vmax = vmax;
    r.smin = smin;
    r.smax = smax;
    r.dflt = dflt;
    r.precision = precision;
    return r;
}
// The angle default is in degrees and is compared in 16.16. For example, Hexaface's X Rotate of
// -23 is expected as -23 * 65536 = -1507328.
Row A(int idx, int id, const char* name, double deg)
{
    Row r{idx, id, 'A', name};
    r.dflt = deg;
    return r;
}
// The label goes into text, and the on state is stored as 0 or 1 in dflt for the comparison with
// u.bd.dephault.
Row C(int idx, int id, const char* name, const char* label, bool on)
{
    Row r{idx, id, 'C', name};
    r.text = label;
    r.dflt = on;
    return r;
}
// The arguments follow PF_Pixel's own member order: alpha, red, green, blue.
Row K(int idx, int id, const char* name, uint8_t a, uint8_t red, uint8_t g, uint8_t b)
{
    Row r{idx, id, 'K', name};
    r.color = PF_Pixel{a, red, g, b};
    return r;
}
// The point default is written as the table gives it. The Params constructor below treats the
// stored 16.16 defaults as hundredths of the layer size, so 75 means three quarters of the width.
Row P(int idx, int id, const char* name, double x, double y)
{
    Row r{idx, id, 'P', name};
    r.px = x;
    r.py = y;
    return r;
}
// dflt is the chosen entry counted from 1, up to n (Render Mode's 4 of 4 is the last). text is the
// whole '|'-separated list and is compared as one string with namesptr.
Row U(int idx, int id, const char* name, int dflt, int n, const char* choices)
{
    Row r{idx, id, 'U', name};
    r.dflt = dflt;
    r.choices = n;
    r.text = choices;
    return r;
}

// Rounds to the nearest 16.16 step. For example, 10.125 gives 663552 and 0.00390625 gives 256;
// both are exact, so rounding only matters for values 16.16 cannot hold.
PF_Fixed raw(double v) { return static_cast<PF_Fixed>(std::lround(v * 65536.0)); }

// Popup choice lists, compared whole with each popup row's namesptr.
const char* const kAA = "Coarse|Medium|Fine|Super Fine";
const char* const kModes = "Wireframe|Ambient|Diffuse|Full";
const char* const kGeometry =
    "None|Bar|Cone|Cube|Cylinder|Diamond|Disk|Pyramid|Quad|Rod|Sphere|Triangle|Video Layer";

// The camera and lights blocks, as the plug-ins list them.
void cameraRows(std::vector<Row>& t, int idx, int id)
{
    // Seven rows, with index and id advancing in step from the given pair. Hexaface passes 23/22,
    // so its ids trail its indices by one here; Primscene passes 87/87.
    t.push_back(G(idx, id, "Camera"));
    t.push_back(C(idx + 1, id + 1, "Camera Source", "Use Comp Camera", false));
    t.push_back(A(idx + 2, id + 2, "Azimuth", 0));
    t.push_back(A(idx + 3, id + 3, "Declination", 0));
    // The default radius 10.125 is what puts the default eye at z = -10.125 in
    // DefaultCameraLooksAlongZ.
    t.push_back(F(idx + 4, id + 4, "Radius", 1, 1000, 1, 15, 10.125, 1));
    // The default angle of 90 gives tanHalfFov = tan 45 = 1, as checked below.
    t.push_back(F(idx + 5, id + 5, "Field Of View Angle", 10, 170, 60, 120, 90, 1));
    t.push_back(E(idx + 6, id + 6, "Camera"));
}

std::vector<Row> hexafaceTable()
{
    // Indices run 1..22 with no gaps, as RegisteredExactlyAsListed demands of every row. Ids match
    // the indices up to 19; row 20 takes id 59, and rows 21 and 22 fall back by one.
    std::vector<Row> t = {
        G(1, 1, "Cube"),
        F(2, 2, "X Translate", -1600, 1600, -16, 16, 0, 1),
        F(3, 3, "Y Translate", -1600, 1600, -16, 16, 0, 1),
        F(4, 4, "Z Translate", -1600, 1600, -16, 16, 0, 1),
        A(5, 5, "X Rotate", -23),
        A(6, 6, "Y Rotate", -35),
        A(7, 7, "Z Rotate", 0),
        F(8, 8, "Height", 0.00390625, 100, 0.00390625, 15, 2, 1),
        F(9, 9, "Width", 0.00390625, 100, 0.00390625, 15, 2.59765625, 1),
        F(10, 10, "Depth", 0.00390625, 100, 0.00390625, 15, 2.59765625, 1),
        F(11, 11, "Displacement", -100, 100, -5, 5, 0, 1),
        E(12, 12, "Cube"),
        G(13, 13, "Faces"),
        L(14, 14, "Front", -1),
        L(15, 15, "Back", -1),
        L(16, 16, "Left", -1),
        L(17, 17, "Right", -1),
        L(18, 18, "Top", -1),
        L(19, 19, "Bottom", -1),
        C(20, 59, "", "Invert Texture Horizontally", false),
        A(21, 20, "Face Twist", 0),
        E(22, 21, "Faces"),
    };
    // The camera takes indices 23..29 and ids 22..28, so Lights opens at index 30 with id 29.
    cameraRows(t, 23, 22);
    // From here ids jump out of index order (Shadows 55, Back Opacity 57, the unnamed check box
    // 58), so every id is written out rather than derived.
    const std::vector<Row> rest = {
        G(30, 29, "Lights"),
        C(31, 30, "Light Source", "Use Comp Lighting", false),
        C(32, 55, "Shadows", "Cast Shadows", false),
        S(33, 31, "Light Supersampling Factor", 0, 50, 1),
        P(34, 32, "Position", 75, 25),
        F(35, 33, "Depth", -100, 100, -20, 20, -6, 1),
        F(36, 34, "Size", 0, 5, 0, 5, 0, 1),
        C(37, 35, "Light 2 Toggle", "Light On", false),
        P(38, 36, "Light 2 Position", 25, 25),
        F(39, 37, "Light 2 Depth", -100, 100, -20, 20, -6, 1),
        F(40, 38, "Light 2 Size", 0, 5, 0, 5, 0, 1),
        E(41, 39, "Lights"),
        G(42, 40, "Material"),
        S(43, 41, "Ambient Light", 0, 100, 50),
        S(44, 42, "Diffuse Light", 0, 100, 70),
        S(45, 43, "Specular Light", 0, 100, 0),
        C(46, 54, "Specular Lighting", "Highlights Only", true),
        S(47, 44, "Front Opacity", 0, 100, 100),
        S(48, 57, "Back Opacity", 0, 100, 100),
        C(49, 58, "", "Use Back Opacity", false),
        F(50, 45, "Refractive Index", 1, 1.875, 1, 1.875, 1, 1),
        L(51, 46, "Reflection Map", 0),
        S(52, 47, "Reflectivity", 0, 100, 0),
        L(53, 48, "Bump Map", 0),
        // Registered with the precision the earlier rows left: 1.
        F(54, 49, "Bumpiness", -600, 600, -600, 600, 300, 1),
        E(55, 50, "Material"),
        C(56, 56, "Coordinates", "Pixel-based units", false),
        U(57, 51, "Anti-aliasing quality", 2, 4, kAA),
        C(58, 52, "Compositing", "Composite On Original", false),
        U(59, 53, "Render Mode", 4, 4, kModes),
    };
    // Hexaface ends with 59 rows. RegisteredExactlyAsListed expects numParams to be one more, 60,
    // because the host also counts the parameter at index 0.
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

std::vector<Row> primsceneTable()
{
    // Six object groups of 13 rows, then World, camera, lights, material and the trailing options:
    // 126 rows in all.
    std::vector<Row> t;
    // Default X Translate for each object: object 1 at 0, the others spread along x.
    const double xs[6] = {0, -6, -4, -2, 2, 4};
    static const char* const names[6] = {"Object 1", "Object 2", "Object 3",
                                         "Object 4", "Object 5", "Object 6"};
    for (int k = 1; k <= 6; ++k) {
        // Object k's group spans b..b+12. k = 1 gives rows 1..13 and k = 6 gives 66..78, which is
        // why World starts at 79.
        const int b = 13 * (k - 1) + 1;
        const char* name = names[k - 1];
        t.push_back(G(b, b, name));
        // Only object 1 defaults to choice 11 of kGeometry, which is "Sphere" counting from 1; the
        // others default to 1, "None".
        t.push_back(U(b + 1, b + 1, "Geometry", k == 1 ? 11 : 1, 13, kGeometry));
        t.push_back(F(b + 2, b + 2, "X Translate", -1600, 1600, -16, 16, xs[k - 1], 1));
        t.push_back(F(b + 3, b + 3, "Y Translate", -1600, 1600, -16, 16, 0, 1));
        t.push_back(F(b + 4, b + 4, "Z Translate", -1600, 1600, -16, 16, 0, 1));
        t.push_back(A(b + 5, b + 5, "X Rotate", 0));
        t.push_back(A(b + 6, b + 6, "Y Rotate", 0));
        t.push_back(A(b + 7, b + 7, "Z Rotate", 0));
        t.push_back(F(b + 8, b + 8, "Width", 0.00390625, 1000, 0.00390625, 10, 2, 1));
        t.push_back(F(b + 9, b + 9, "Height", 0.00390625, 1000, 0.00390625, 10, 2, 1));
        // Object 1's texture layer default is -1 and the others' is 0, compared as is.
        t.push_back(L(b + 10, b + 10, "Texture Map", k == 1 ? -1 : 0));
        t.push_back(C(b + 11, b + 11, "Material", "Use 2nd Material", false));
        t.push_back(E(b + 12, b + 12, name));
    }
    const std::vector<Row> world = {
        G(79, 79, "World"),
        F(80, 80, "X Translate", -1600, 1600, -16, 16, 0, 1),
        F(81, 81, "Y Translate", -1600, 1600, -16, 16, 0, 1),
        F(82, 82, "Z Translate", -1600, 1600, -16, 16, 0, 1),
        A(83, 83, "X Rotate", 0),
        A(84, 84, "Y Rotate", 0),
        A(85, 85, "Z Rotate", 0),
        E(86, 86, "World"),
    };
    t.insert(t.end(), world.begin(), world.end());
    // The camera block takes 87..93, with ids equal to indices.
    cameraRows(t, 87, 87);
    // Ids run with indices until the material. From there Bumpiness at 108 carries id 126, the
    // first set's maps take 120..122, and the group end at 123 carries id 116.
    const std::vector<Row> rest = {
        G(94, 94, "Lights"),
        C(95, 95, "Light Source", "Use Comp Lighting", false),
        S(96, 96, "Light Supersampling Factor", 0, 50, 1),
        P(97, 97, "Position", 75, 25),
        F(98, 98, "Depth", -100, 100, -20, 20, -6, 1),
        F(99, 99, "Size", 0, 5, 0, 5, 0, 1),
        C(100, 100, "Light 2 Toggle", "Light On", false),
        P(101, 101, "Light 2 Position", 25, 25),
        F(102, 102, "Light 2 Depth", -100, 100, -20, 20, -6, 1),
        F(103, 103, "Light 2 Size", 0, 5, 0, 5, 0, 1),
        E(104, 104, "Lights"),
        G(105, 105, "Material"),
        K(106, 106, "Color", 255, 76, 76, 204),
        F(107, 107, "Refractive Index", 1, 1.875, 1, 1.875, 1, 1),
        F(108, 126, "Bumpiness", -600, 600, -600, 600, 300, 1),
        S(109, 108, "1st Ambient Light", 0, 100, 50),
        S(110, 109, "1st Diffuse Light", 0, 100, 70),
        S(111, 110, "1st Specular Light", 0, 100, 0),
        S(112, 111, "1st Opacity", 0, 100, 100),
        L(113, 120, "Reflection Map", 0),
        S(114, 121, "Reflectivity", 0, 100, 0),
        L(115, 122, "Bump Map", 0),
        S(116, 112, "2nd Ambient Light", 0, 100, 50),
        S(117, 113, "2nd Diffuse Light", 0, 100, 70),
        S(118, 114, "2nd Specular Light", 0, 100, 0),
        S(119, 115, "2nd Opacity", 0, 100, 100),
        L(120, 123, "2nd Reflection Map", 0),
        S(121, 124, "2nd Reflectivity", 0, 100, 0),
        L(122, 125, "2nd Bump Map", 0),
        E(123, 116, "Material"),
        U(124, 117, "Anti-aliasing quality", 2, 4, kAA),
        C(125, 118, "Compositing", "Composite On Original", false),
        U(126, 119, "Render Mode", 4, 4, kModes),
    };
    // 78 object rows + 8 World + 7 camera + 33 here = 126 rows.
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

PF_ParamType typeOf(char kind)
{
    // 'U' has no case of its own and falls to the default, so any letter not listed would also be
    // expected as a popup.
    switch (kind) {
    case 'G': return PF_Param_GROUP_START;
    case 'E': return PF_Param_GROUP_END;
    case 'L': return PF_Param_LAYER;
    case 'S': return PF_Param_SLIDER;
    case 'F': return PF_Param_FIX_SLIDER;
    case 'A': return PF_Param_ANGLE;
    case 'C': return PF_Param_CHECKBOX;
    case 'K': return PF_Param_COLOR;
    case 'P': return PF_Param_POINT;
    default: return PF_Param_POPUP;
    }
}

// Compares the fields every row has, then only those of the row's kind.
void expectRow(const PF_ParamDef& d, const Row& r)
{
    // Each failure is prefixed with the row's index and name, so a broken row can be found without
    // counting.
    SCOPED_TRACE("row " + std::to_string(r.idx) + " \"" + r.name + "\"");
    EXPECT_EQ(d.uu.id, r.id);
    EXPECT_EQ(d.param_type, typeOf(r.kind));
    EXPECT_STREQ(d.name, r.name);
    switch (r.kind) {
    case 'L':
        // dflt is truncated to int, which is exact here because layer defaults are whole numbers.
        EXPECT_EQ(d.u.ld.dephault, static_cast<int>(r.dflt));
        break;
    case 'S':
        EXPECT_EQ(d.u.sd.valid_min, static_cast<int>(r.vmin));
        EXPECT_EQ(d.u.sd.valid_max, static_cast<int>(r.vmax));
        EXPECT_EQ(d.u.sd.slider_min, static_cast<int>(r.smin));
        EXPECT_EQ(d.u.sd.slider_max, static_cast<int>(r.smax));
        EXPECT_EQ(d.u.sd.dephault, static_cast<int>(r.dflt));
        // The value must equal the default, because tables are read straight after parameter
        // setup, before anything sets a value.
        EXPECT_EQ(d.u.sd.value, static_cast<int>(r.dflt));
        break;
    case 'F':
        EXPECT_EQ(d.u.fd.valid_min, raw(r.vmin));
        EXPECT_EQ(d.u.fd.valid_max, raw(r.vmax));
        EXPECT_EQ(d.u.fd.slider_min, raw(r.smin));
        EXPECT_EQ(d.u.fd.slider_max, raw(r.smax));
        EXPECT_EQ(d.u.fd.dephault, raw(r.dflt));
        EXPECT_EQ(d.u.fd.value, raw(r.dflt));
        EXPECT_EQ(d.u.fd.precision, r.precision);
        EXPECT_EQ(d.u.fd.display_flags, 0);
        break;
    case 'A':
        EXPECT_EQ(d.u.ad.dephault, raw(r.dflt));
        EXPECT_EQ(d.u.ad.value, raw(r.dflt));
        break;
    case 'C':
        EXPECT_EQ(d.u.bd.dephault, static_cast<int>(r.dflt));
        // An ASSERT in this helper returns only from expectRow, so a null label skips this row's
        // string check while the loop goes on with later rows.
        ASSERT_NE(d.u.bd.u.nameptr, nullptr);
        EXPECT_STREQ(d.u.bd.u.nameptr, r.text);
        break;
    case 'K':
        EXPECT_EQ(d.u.cd.dephault.alpha, r.color.alpha);
        EXPECT_EQ(d.u.cd.dephault.red, r.color.red);
        EXPECT_EQ(d.u.cd.dephault.green, r.color.green);
        EXPECT_EQ(d.u.cd.dephault.blue, r.color.blue);
        break;
    case 'P':
        EXPECT_EQ(d.u.td.x_dephault, raw(r.px));
        EXPECT_EQ(d.u.td.y_dephault, raw(r.py));
        break;
    case 'U':
        EXPECT_EQ(d.u.pd.num_choices, r.choices);
        EXPECT_EQ(d.u.pd.dephault, static_cast<int>(r.dflt));
        ASSERT_NE(d.u.pd.u.namesptr, nullptr);
        // The whole choice list must match, separators included, as one string.
        EXPECT_STREQ(d.u.pd.u.namesptr, r.text);
        break;
    default:
        break;
    }
}

struct TableCase {
    const char* plugin;
    // Builds the expected table on demand, so each test run gets a fresh vector.
    std::vector<Row> (*table)();
};

class Tables3D : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables3D, RegisteredExactlyAsListed)
{
    Host host;
    std::string err;
    // err carries the host's reason a plug-in failed to load into the failure message.
    ASSERT_TRUE(host.loadPlugin(GetParam().plugin, &err)) << err;
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    const std::vector<Row> table = GetParam().table();
    // The sizes must match before any row is compared, so an extra or missing row fails at once
    // instead of indexing past the end of either list.
    ASSERT_EQ(host.registered().size(), table.size());
    EXPECT_EQ(host.numParams(), static_cast<int>(table.size()) + 1);
    for (size_t i = 0; i < table.size(); ++i) {
        // Guards the expected tables themselves: a row written with the wrong idx is reported as a
        // table error, not a plug-in error.
        ASSERT_EQ(table[i].idx, static_cast<int>(i) + 1) << "expected table out of order";
        expectRow(host.registered()[i], table[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Tables3D,
                         ::testing::Values(TableCase{"Hexaface", hexafaceTable},
                                           TableCase{"Primscene", primsceneTable}),
                         [](const ::testing::TestParamInfo<TableCase>& i) {
                             // Names the instances after the plug-in, e.g.
                             // Plugins/Tables3D.RegisteredExactlyAsListed/Hexaface.
                             return std::string(i.param.plugin);
                         });

// ------------------------------------------------------------ indices

struct Role {
    const char* what;
    // Pulls the role's row number out of FrameParamIndices. set chooses material[0] or material[1]
    // and is ignored by plain roles, so those are simply checked twice with the same index.
    int (*index)(const fx3d::FrameParamIndices&, int set);
    PF_ParamType type;
    // A role passes if the registered name equals any one of these, since plug-ins name the same
    // role differently.
    std::vector<std::string> names;  // any of these
};

// #field gives the role's name for traces. The captureless lambda converts to the plain function
// pointer Role expects.
#define ROLE(field, type, ...)                                                              \
    Role{#field, [](const fx3d::FrameParamIndices& x, int) { return x.field; }, type,        \
         {__VA_ARGS__}}
// Reads material[s].field, so every material role is checked in both sets.
#define MATERIAL(field, type, ...)                                                          \
    Role{#field, [](const fx3d::FrameParamIndices& x, int s) { return x.material[s].field; }, \
         type, {__VA_ARGS__}}

const std::vector<Role>& roles()
{
    // The names cover every plug-in using a role: opacity is "Front Opacity" in Hexaface and
    // "1st"/"2nd Opacity" in Primscene. useBackOpacity expects the empty name Hexaface's row 49 is
    // registered with.
    static const std::vector<Role> r = {
        ROLE(translateX, PF_Param_FIX_SLIDER, "X Translate"),
        ROLE(translateY, PF_Param_FIX_SLIDER, "Y Translate"),
        ROLE(translateZ, PF_Param_FIX_SLIDER, "Z Translate"),
        ROLE(rotateX, PF_Param_ANGLE, "X Rotate"),
        ROLE(rotateY, PF_Param_ANGLE, "Y Rotate"),
        ROLE(rotateZ, PF_Param_ANGLE, "Z Rotate"),
        ROLE(cameraStart, PF_Param_GROUP_START, "Camera"),
        ROLE(cameraSource, PF_Param_CHECKBOX, "Camera Source"),
        ROLE(azimuth, PF_Param_ANGLE, "Azimuth"),
        ROLE(declination, PF_Param_ANGLE, "Declination"),
        ROLE(radius, PF_Param_FIX_SLIDER, "Radius"),
        ROLE(fieldOfView, PF_Param_FIX_SLIDER, "Field Of View Angle"),
        ROLE(cameraEnd, PF_Param_GROUP_END, "Camera"),
        ROLE(lightsStart, PF_Param_GROUP_START, "Lights"),
        ROLE(lightSource, PF_Param_CHECKBOX, "Light Source"),
        ROLE(shadows, PF_Param_CHECKBOX, "Shadows"),
        ROLE(lightSamples, PF_Param_SLIDER, "Light Supersampling Factor"),
        ROLE(position, PF_Param_POINT, "Position"),
        ROLE(depth, PF_Param_FIX_SLIDER, "Depth"),
        ROLE(size, PF_Param_FIX_SLIDER, "Size"),
        ROLE(light2Toggle, PF_Param_CHECKBOX, "Light 2 Toggle"),
        ROLE(light2Position, PF_Param_POINT, "Light 2 Position"),
        ROLE(light2Depth, PF_Param_FIX_SLIDER, "Light 2 Depth"),
        ROLE(light2Size, PF_Param_FIX_SLIDER, "Light 2 Size"),
        ROLE(lightsEnd, PF_Param_GROUP_END, "Lights"),
        ROLE(materialStart, PF_Param_GROUP_START, "Material"),
        ROLE(color, PF_Param_COLOR, "Color"),
        MATERIAL(ambient, PF_Param_SLIDER, "Ambient Light", "1st Ambient Light",
                 "2nd Ambient Light"),
        MATERIAL(diffuse, PF_Param_SLIDER, "Diffuse Light", "1st Diffuse Light",
                 "2nd Diffuse Light"),
        MATERIAL(specular, PF_Param_SLIDER, "Specular Light", "1st Specular Light",
                 "2nd Specular Light"),
        MATERIAL(opacity, PF_Param_SLIDER, "Opacity", "Front Opacity", "1st Opacity",
                 "2nd Opacity"),
        MATERIAL(reflectionMap, PF_Param_LAYER, "Reflection Map", "2nd Reflection Map"),
        MATERIAL(reflectivity, PF_Param_SLIDER, "Reflectivity", "2nd Reflectivity"),
        MATERIAL(bumpMap, PF_Param_LAYER, "Bump Map", "2nd Bump Map"),
        ROLE(specularLighting, PF_Param_CHECKBOX, "Specular Lighting"),
        ROLE(backOpacity, PF_Param_SLIDER, "Back Opacity"),
        ROLE(useBackOpacity, PF_Param_CHECKBOX, ""),
        ROLE(refractiveIndex, PF_Param_FIX_SLIDER, "Refractive Index"),
        ROLE(bumpiness, PF_Param_FIX_SLIDER, "Bumpiness"),
        ROLE(materialEnd, PF_Param_GROUP_END, "Material"),
        ROLE(coordinates, PF_Param_CHECKBOX, "Coordinates"),
        ROLE(antiAliasing, PF_Param_POPUP, "Anti-aliasing quality"),
        ROLE(compositing, PF_Param_CHECKBOX, "Compositing"),
        ROLE(renderMode, PF_Param_POPUP, "Render Mode"),
    };
    // Built once on first call and shared by every instance of the test.
    return r;
}

struct FrameCase {
    const char* plugin;
    const fx3d::FrameDifferences* frame;
};

class FrameIndices : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameIndices, PointAtTheRowsOfThatRole)
{
    Host host;
    // A plug-in absent from the build skips its instance rather than failing it.
    if (!host.loadPlugin(GetParam().plugin))
        GTEST_SKIP() << GetParam().plugin << " is not built";
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    const fx3d::FrameDifferences& f = *GetParam().frame;
    // paramCount includes index 0, so a valid role row lies in 1..n-1.
    const int n = host.paramCount();
    for (const Role& role : roles()) {
        for (int set = 0; set < 2; ++set) {
            const int i = role.index(f.indices, set);
            // kNoRow marks a role this plug-in does not have; only roles it has are checked.
            if (i == fx3d::kNoRow)
                continue;
            SCOPED_TRACE(std::string(role.what) + " at " + std::to_string(i));
            // Index 0 is never accepted as a role's row.
            ASSERT_GT(i, 0);
            ASSERT_LT(i, n);
            const PF_ParamDef& p = host.param(i);
            EXPECT_EQ(p.param_type, role.type);
            bool named = false;
            // named becomes true as soon as one of the role's names matches.
            for (const std::string& name : role.names)
                named = named || name == p.name;
            EXPECT_TRUE(named) << "registered as \"" << p.name << "\"";
        }
    }
    // Each listed layer index must name a layer parameter. Only the upper bound is asserted here,
    // so the list's order and lower bound are left to other tests.
    for (int k = 0; k < f.layerCount; ++k) {
        ASSERT_LT(f.layers[k], n);
        EXPECT_EQ(host.param(f.layers[k]).param_type, PF_Param_LAYER) << f.layers[k];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, FrameIndices,
    ::testing::Values(FrameCase{"Reliefslab", &fx3d::kReliefslabFrame},
                      FrameCase{"Tubeshaper", &fx3d::kTubeshaperFrame},
                      FrameCase{"Primscene", &fx3d::kPrimsceneFrame},
                      FrameCase{"Orbshaper", &fx3d::kOrbshaperFrame},
                      FrameCase{"Hexaface", &fx3d::kHexafaceFrame}),
    [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.plugin); });

// ------------------------------------------------------------ settings

// A plug-in's parameters at their defaults, and an in_data to read them with.
struct Params {
    // host owns the parameter definitions; ptrs and the reads below point into it.
    Host host;
    std::vector<PF_ParamDef*> ptrs;
    PF_InData in{};
    // Only width and height are filled; the output has no pixels, since readFrameSettings is only
    // asked for settings.
    PF_LayerDef output{nullptr, 0, 0, 0, 0};

    // EXPECT rather than ASSERT, since ASSERT cannot be used in a constructor; a failed load is
    // recorded and the object is still built.
    explicit Params(const char* plugin, int width = 640, int height = 480)
    {
        EXPECT_TRUE(host.loadPlugin(plugin));
        EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
        // ptrs is indexed by parameter number, index 0 included, matching the params array
        // readFrameSettings takes.
        for (int i = 0; i < host.paramCount(); ++i)
            ptrs.push_back(&host.param(i));
        in.quality = PF_Quality_HI;
        in.width = width;
        in.height = height;
        // Full resolution and square pixels unless a test overrides them.
        in.downsample_x = in.downsample_y = in.pixel_aspect_ratio = PF_RationalScale{1, 1};
        output.width = width;
        output.height = height;
        // Points at their defaults, in pixels of the layer.
        for (int i = 1; i < host.paramCount(); ++i) {
            PF_ParamDef& p = host.param(i);
            if (p.param_type == PF_Param_POINT) {
                // Widened to 64 bits because the default overflows 32. For example, 75 is raw
                // 4915200, and 4915200 * 640 = 3.1e9; divided by 100 this gives 31457280, i.e.
                // 480.0 in 16.16.
                p.u.td.x_value = static_cast<PF_Fixed>(int64_t(p.u.td.x_dephault) * width / 100);
                p.u.td.y_value = static_cast<PF_Fixed>(int64_t(p.u.td.y_dephault) * height / 100);
            }
        }
    }
    // Sets a parameter by its registered name through the host; a rejected key or value fails the
    // test with the host's message.
    void set(const char* key, const char* value)
    {
        std::string err;
        EXPECT_TRUE(host.set(key, value, &err)) << err;
    }
    // Reads every setting afresh, so a set() between two reads shows in the second.
    fx3d::FrameSettings read(const fx3d::FrameDifferences& f)
    {
        return fx3d::readFrameSettings(f, &in, ptrs.data(), &output);
    }
};

// Compares floats bit for bit, which is stricter than EXPECT_FLOAT_EQ's few-ULP tolerance.
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(FrameSettings, DefaultCameraLooksAlongZ)
{
    Params p("Hexaface");
    const fx3d::FrameSettings s = p.read(fx3d::kHexafaceFrame);
    const Camera_info& c = s.camera;
    EXPECT_FLOAT_EQ(c.eye.x, 0.0f);
    EXPECT_FLOAT_EQ(c.eye.y, 0.0f);
    // The eye sits at minus the default Radius of 10.125.
    EXPECT_FLOAT_EQ(c.eye.z, -10.125f);
    EXPECT_FLOAT_EQ(c.forward.z, 1.0f);
    EXPECT_FLOAT_EQ(c.up.y, 1.0f);
    EXPECT_FLOAT_EQ(c.right.x, 1.0f);
    // A 90-degree field of view gives tan(45) = 1.
    EXPECT_NEAR(c.tanHalfFov, 1.0f, 1e-6f);
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.height, 480);
    EXPECT_EQ(c.regionValid, 0);
    EXPECT_EQ(c.regionDisabled, 0);
    EXPECT_EQ(c.orthographic, 0);
    // Abstract window: the layer's aspect, pixel aspect 1.
    EXPECT_FLOAT_EQ(c.windowRight, c.tanHalfFov);
    EXPECT_FLOAT_EQ(c.windowLeft, -c.tanHalfFov);
    // 480 / 640 = 0.75 of the horizontal half-extent.
    EXPECT_FLOAT_EQ(c.windowTop, 0.75f * c.tanHalfFov);
    EXPECT_FLOAT_EQ(c.windowBottom, -0.75f * c.tanHalfFov);
    EXPECT_EQ(c.viewVector.z, c.forward.z);

    // An orbit: azimuth 90 puts the eye on -x, declination 90 above.
    p.set("Azimuth", "90");
    // Azimuth 90 moves the eye to -x, looking along +x toward the origin.
    const fx3d::FrameSettings t = p.read(fx3d::kHexafaceFrame);
    EXPECT_NEAR(t.camera.eye.x, -10.125f, 1e-4f);
    EXPECT_NEAR(t.camera.forward.x, 1.0f, 1e-6f);
    // Azimuth is reset so the declination case is judged on its own.
    p.set("Azimuth", "0");
    p.set("Declination", "90");
    const fx3d::FrameSettings u = p.read(fx3d::kHexafaceFrame);
    EXPECT_NEAR(u.camera.eye.y, 10.125f, 1e-4f);
    EXPECT_NEAR(u.camera.up.z, 1.0f, 1e-6f);
}

TEST(FrameSettings, PixelUnitsWindowTranslationAndLights)
{
    // Half resolution: the 320 x 240 output stands for a 640 x 480 frame.
    Params p("Hexaface", 320, 240);
    // With a 1/2 downsample, the 320 x 240 output stands for a 640 x 480 frame.
    p.in.downsample_x = p.in.downsample_y = PF_RationalScale{1, 2};
    // A pixel aspect of 2 is set as well, and the expected windows below include it.
    p.in.pixel_aspect_ratio = PF_RationalScale{2, 1};
    fx3d::FrameSettings off = p.read(fx3d::kHexafaceFrame);
    // Abstract units: the light at (75 %, 25 %) of the output.
    EXPECT_FLOAT_EQ(off.lights[0].position.x, 2.5f);
    EXPECT_FLOAT_EQ(off.lights[0].position.y, 2.5f);
    EXPECT_FLOAT_EQ(off.lights[0].position.z, -6.0f);
    // In abstract units the right edge is twice tanHalfFov under these ratios.
    EXPECT_FLOAT_EQ(off.camera.windowRight, 2.0f * off.camera.tanHalfFov);
    EXPECT_FLOAT_EQ(off.translate[0], 0.0f);

    p.set("Coordinates", "1");
    const fx3d::FrameSettings on = p.read(fx3d::kHexafaceFrame);
    EXPECT_TRUE(on.pixelUnits);
    EXPECT_FLOAT_EQ(on.fx, 2.0f);
    // 0.5 * 320 * 2 * 2 = 640, i.e. half the output width times the two factors of 2 this case
    // sets.
    EXPECT_FLOAT_EQ(on.camera.windowRight, 0.5f * 320 * 2 * 2);
    EXPECT_FLOAT_EQ(on.camera.windowLeft, -640.0f);
    EXPECT_FLOAT_EQ(on.camera.windowTop, 240.0f);
    EXPECT_FLOAT_EQ(on.camera.windowBottom, -240.0f);
    // The view vector's z is 320 / tanHalfFov.
    EXPECT_FLOAT_EQ(on.camera.viewVector.z, 320.0f / on.camera.tanHalfFov);
    // X Translate 0 lies at the full-resolution frame's left edge, y up.
    EXPECT_FLOAT_EQ(on.translate[0], -320.0f);
    EXPECT_FLOAT_EQ(on.translate[1], 240.0f);
    EXPECT_FLOAT_EQ(on.translate[2], 0.0f);
    // Lights: output pixels from the lower left, neither centred nor scaled.
    EXPECT_FLOAT_EQ(on.lights[0].position.x, 240.0f);
    EXPECT_FLOAT_EQ(on.lights[0].position.y, 180.0f);
    // Light 2's default of 25% gives 80 of 320.
    EXPECT_FLOAT_EQ(on.lights[1].position.x, 80.0f);

    // Primscene has no "Coordinates": always abstract units.
    Params q("Primscene", 320, 240);
    // The downsample is set, yet with no Coordinates row the light stays at the abstract 2.5 seen
    // for Hexaface.
    q.in.downsample_x = q.in.downsample_y = PF_RationalScale{1, 2};
    const fx3d::FrameSettings prim = q.read(fx3d::kPrimsceneFrame);
    EXPECT_FALSE(prim.pixelUnits);
    EXPECT_FLOAT_EQ(prim.lights[0].position.x, 2.5f);
}

TEST(FrameSettings, PixelTranslationUnderADownsample)
{
    // X - 0.5 * W * (den / num) for Tubeshaper and Orbshaper; Hexaface
    // takes W * den / num first. The two round apart when num is not 1.
    struct Case {
        const char* plugin;
        const fx3d::FrameDifferences* frame;
        int num, den, width, height;
    };
    // The 1/2 case rounds the same both ways; the 3/4 and 10/11 cases are there to make the two
    // orders differ.
    const Case cases[] = {
        {"Tubeshaper", &fx3d::kTubeshaperFrame, 3, 4, 160, 120},
        {"Tubeshaper", &fx3d::kTubeshaperFrame, 10, 11, 640, 480},
        {"Orbshaper", &fx3d::kOrbshaperFrame, 3, 4, 160, 120},
        {"Orbshaper", &fx3d::kOrbshaperFrame, 10, 11, 333, 217},
        {"Hexaface", &fx3d::kHexafaceFrame, 3, 4, 160, 120},
        {"Hexaface", &fx3d::kHexafaceFrame, 10, 11, 333, 217},
        {"Tubeshaper", &fx3d::kTubeshaperFrame, 1, 2, 320, 240},
    };
    // Counts axes where the two formulas give different floats. At least one must, or the test
    // could not tell Hexaface's order from the others'.
    int ordersApart = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.plugin << " " << c.num << "/" << c.den << " "
                                          << c.width << "x" << c.height);
        Params p(c.plugin, c.width, c.height);
        // PF_RationalScale's denominator is unsigned, hence the cast.
        p.in.downsample_x = p.in.downsample_y = PF_RationalScale{c.num, static_cast<uint32_t>(c.den)};
        p.set("Coordinates", "1");
        p.set("X Translate", "17.5");
        p.set("Y Translate", "-3.25");
        const fx3d::FrameSettings s = p.read(*c.frame);
        const float W = static_cast<float>(c.width), H = static_cast<float>(c.height);
        const float num = static_cast<float>(c.num), den = static_cast<float>(c.den);
        // The full-resolution factor, e.g. 4 / 3 for a 3/4 downsample.
        const float f = den / num;
        // y is flipped: half the full height minus the Y Translate.
        const float scaleFirst[2] = {17.5f - 0.5f * W * f, 0.5f * H * f - -3.25f};
        const float fullFirst[2] = {17.5f - 0.5f * (W * den / num), 0.5f * (H * den / num) - -3.25f};
        const bool hexaface = c.frame == &fx3d::kHexafaceFrame;
        for (int k = 0; k < 2; ++k) {
            // Bit-exact, so the order of operations itself is under test.
            EXPECT_EQ(bitsOf(s.translate[k]), bitsOf(hexaface ? fullFirst[k] : scaleFirst[k]))
                << "axis " << k << ": " << s.translate[k];
            ordersApart += scaleFirst[k] != fullFirst[k];
        }
    }
    EXPECT_GT(ordersApart, 0) << "the table tells the two orders apart";
}

TEST(FrameSettings, MaterialByRenderMode)
{
    Params p("Hexaface");
    p.set("Ambient Light", "20");
    p.set("Diffuse Light", "30");
    p.set("Specular Light", "40");
    p.set("Front Opacity", "50");
    p.set("Back Opacity", "60");
    p.set("Reflectivity", "70");
    p.set("Bumpiness", "-12.5");
    p.set("Refractive Index", "1.5");
    struct Case {
        int mode;
        float ambient, diffuse, specular, opacity, back, reflectivity, bumpiness;
    };
    // Wireframe and Full take the sliders as hundredths, e.g. 20 -> 0.2. Ambient forces ambient 1
    // and opacity 1 with everything else 0. Diffuse forces ambient 0.5 and diffuse 0.7 whatever
    // the sliders say. Bumpiness is 0 in both reduced modes.
    const Case cases[] = {
        {fx3d::modeWireframe, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, -12.5f},
        {fx3d::modeAmbient, 1, 0, 0, 1, 1, 0, 0},
        {fx3d::modeDiffuse, 0.5f, 0.7f, 0, 1, 1, 0, 0},
        {fx3d::modeFull, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, -12.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        p.set("Render Mode", std::to_string(c.mode).c_str());
        const fx3d::FrameSettings s = p.read(fx3d::kHexafaceFrame);
        EXPECT_EQ(s.surfaceCount, 1);
        EXPECT_FLOAT_EQ(s.material[0].ambient, c.ambient);
        EXPECT_FLOAT_EQ(s.material[0].diffuse, c.diffuse);
        EXPECT_FLOAT_EQ(s.material[0].specular, c.specular);
        EXPECT_FLOAT_EQ(s.material[0].opacity, c.opacity);
        EXPECT_FLOAT_EQ(s.material[0].backOpacity, c.back);
        EXPECT_FLOAT_EQ(s.material[0].reflectivity, c.reflectivity);
        EXPECT_FLOAT_EQ(s.bumpiness, c.bumpiness);
        EXPECT_FLOAT_EQ(s.refractiveIndex, 1.5f) << "in every mode";
        EXPECT_FLOAT_EQ(s.color.r, 1.0f) << "Hexaface is white";
        if (c.mode == fx3d::modeDiffuse) {
            // Pins the exact bits of the diffuse value, not just within EXPECT_FLOAT_EQ's
            // tolerance.
            EXPECT_EQ(bitsOf(s.material[0].diffuse), 0x3f333333u);
        }
    }

    // Primscene: two sets sharing colour and bumpiness; back opacity = opacity.
    Params q("Primscene");
    q.set("1st Opacity", "40");
    q.set("2nd Opacity", "80");
    q.set("2nd Ambient Light", "10");
    const fx3d::FrameSettings s = q.read(fx3d::kPrimsceneFrame);
    // Primscene gives two material sets, one per opacity group.
    EXPECT_EQ(s.surfaceCount, 2);
    // Each set's back opacity follows its own opacity: 40 -> 0.4 and 80 -> 0.8.
    EXPECT_FLOAT_EQ(s.material[0].backOpacity, 0.4f);
    EXPECT_FLOAT_EQ(s.material[1].backOpacity, 0.8f);
    EXPECT_FLOAT_EQ(s.material[1].ambient, 0.1f);
    // The first set keeps its default ambient of 50, i.e. 0.5.
    EXPECT_FLOAT_EQ(s.material[0].ambient, 0.5f);
    EXPECT_EQ(s.useBackOpacity, 0);
    // The default Bumpiness of 300 passes through because the default Render Mode is 4, Full.
    EXPECT_FLOAT_EQ(s.bumpiness, 300.0f);
    // The Color default's blue 204 is divided by 255.
    EXPECT_FLOAT_EQ(s.color.b, 204 / 255.0f);
}

TEST(FrameSettings, OptionsAndLights)
{
    struct Case {
        int quality, aa;
        int levels;
        float threshold;
    };
    // The finest setting gives levels 1..4 with thresholds 0.25, 0.12, 0.06 and 0.03. Low quality
    // turns anti-aliasing off even at setting 4.
    const Case cases[] = {{PF_Quality_HI, 1, 1, 0.25f}, {PF_Quality_HI, 2, 2, 0.12f},
                          {PF_Quality_HI, 3, 3, 0.06f}, {PF_Quality_HI, 4, 4, 0.03f},
                          {PF_Quality_LO, 4, 0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + "/" + std::to_string(c.aa));
        Params p("Hexaface");
        p.in.quality = c.quality;
        p.set("Anti-aliasing quality", std::to_string(c.aa).c_str());
        const fx3d::FrameSettings s = p.read(fx3d::kHexafaceFrame);
        EXPECT_EQ(s.options.aaLevels, c.levels);
        // The threshold is checked only when anti-aliasing is on.
        if (c.levels) {
            EXPECT_FLOAT_EQ(s.options.colorThreshold, c.threshold);
        }
    }
    {
        // Popup values outside the four choices: above them the finest
        // level, at 0 or below no anti-aliasing.
        const struct { int value, levels; } outside[] = {{9, 4}, {5, 4}, {0, 0}, {-1, 0}, {-70000, 0}};
        for (const auto& c : outside) {
            SCOPED_TRACE(c.value);
            Params p("Hexaface");
            // Row 57 is Hexaface's "Anti-aliasing quality" popup in the table above. Writing its
            // value directly bypasses host.set, so out-of-range values can reach the frame.
            p.host.param(57).u.pd.value = c.value;
            const fx3d::FrameSettings s = p.read(fx3d::kHexafaceFrame);
            EXPECT_EQ(s.options.aaLevels, c.levels);
            if (c.levels) {
                EXPECT_FLOAT_EQ(s.options.colorThreshold, 0.03f);
            }
        }
    }
    {
        Params p("Hexaface");
        p.set("Shadows", "1");
        p.set("Size", "1.5");
        p.set("Light 2 Depth", "3");
        p.set("Light Supersampling Factor", "7");
        fx3d::FrameSettings s = p.read(fx3d::kHexafaceFrame);
        // With Shadows on, splitOnObjectEdges is set.
        EXPECT_EQ(s.options.splitOnObjectEdges, 1);
        EXPECT_EQ(s.options.noReflectionRays, 1) << "Specular Lighting is on by default";
        EXPECT_EQ(s.options.abortCallback, nullptr);
        EXPECT_EQ(s.lights[0].castsShadows, 1);
        EXPECT_EQ(s.lights[1].castsShadows, 1);
        EXPECT_FLOAT_EQ(s.lights[0].radius, 1.5f);
        EXPECT_EQ(s.lights[0].lightType, lightPoint);
        EXPECT_FLOAT_EQ(s.lights[0].color.g, 1.0f);
        // Light 2 is off, yet filled.
        EXPECT_EQ(s.lightCount, 1);
        EXPECT_FLOAT_EQ(s.lights[1].position.z, 3.0f);
        // Light 2's default at 25% mirrors light 1's 2.5 to -2.5.
        EXPECT_FLOAT_EQ(s.lights[1].position.x, -2.5f);
        EXPECT_EQ(s.lightSamples, 7);
        p.set("Light 2 Toggle", "1");
        EXPECT_EQ(p.read(fx3d::kHexafaceFrame).lightCount, 2);
        // Diffuse mode: no shadows even with "Shadows" on.
        p.set("Render Mode", "3");
        s = p.read(fx3d::kHexafaceFrame);
        EXPECT_EQ(s.lights[0].castsShadows, 0);
        EXPECT_EQ(s.lights[1].castsShadows, 0);
    }
    {
        // Primscene: no "Shadows" and no "Specular Lighting" rows.
        Params p("Primscene");
        fx3d::FrameSettings s = p.read(fx3d::kPrimsceneFrame);
        // With no Shadows row, Primscene casts shadows by default and still does in Ambient (2);
        // only Diffuse (3) turns them off.
        EXPECT_EQ(s.lights[0].castsShadows, 1);
        // With no Specular Lighting row, reflection rays stay on.
        EXPECT_EQ(s.options.noReflectionRays, 0);
        p.set("Render Mode", "2");
        EXPECT_EQ(p.read(fx3d::kPrimsceneFrame).lights[0].castsShadows, 1);
        p.set("Render Mode", "3");
        EXPECT_EQ(p.read(fx3d::kPrimsceneFrame).lights[0].castsShadows, 0);
    }
}

// ------------------------------------------------------------ view matrices

TEST(ViewMatrices, TakeForwardToZAndUpToY)
{
    struct Case {
        float az, dec;
    };
    // The cases include azimuths past 180 and a declination of 89, close to straight up.
    const Case cases[] = {{0, 0}, {30, 0}, {-120, 45}, {200, -60}, {90, 0}, {0, 89}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.az) + ", " + std::to_string(c.dec));
        Params p("Hexaface");
        p.set("Azimuth", std::to_string(c.az).c_str());
        p.set("Declination", std::to_string(c.dec).c_str());
        const fx3d::FrameSettings s = p.read(fx3d::kHexafaceFrame);
        float vt[16], vr[16];
        // The checks below require the first matrix to take the eye to the origin, and the second
        // to take forward to +z and up to +y.
        fx3d::viewMatrices(s.camera, vt, vr);
        vornPoint f, u, e;
        vecMatrixMult(&f, vr, &s.camera.forward);
        vecMatrixMult(&u, vr, &s.camera.up);
        vecMatrixMult(&e, vt, &s.camera.eye);
        EXPECT_NEAR(f.z, 1.0f, 1e-4f);
        EXPECT_NEAR(u.y, 1.0f, 1e-4f);
        // The squared distance of the moved eye from the origin must be about 0.
        EXPECT_NEAR(e.x * e.x + e.y * e.y + e.z * e.z, 0.0f, 1e-6f);
    }
}

TEST(ViewMatrices, ForwardAlongXStaysFinite)
{
    // forward with y = z = 0: the turn about x has nothing to turn.
    for (float sign : {1.0f, -1.0f}) {
        // Only eye, forward and up are set; viewMatrices is given nothing more.
        Camera_info c;
        c.eye = vornPoint{-10 * sign, 0, 0};
        c.forward = vornPoint{sign, 0, 0};
        c.up = vornPoint{0, 1, 0};
        float vt[16], vr[16];
        fx3d::viewMatrices(c, vt, vr);
        // All 16 entries must be finite. A turn built from forward's y and z alone could divide by
        // zero here.
        for (float v : vr)
            EXPECT_TRUE(std::isfinite(v));
        vornPoint f, u;
        vecMatrixMult(&f, vr, &c.forward);
        vecMatrixMult(&u, vr, &c.up);
        EXPECT_NEAR(f.z, 1.0f, 1e-5f);
        EXPECT_NEAR(u.y, 1.0f, 1e-5f);
    }
}

// ------------------------------------------------------------ output

TEST(Output, CopyAndCompositeOverTransparentInput)
{
    // One row of render-map pixels (R, G, B, A) with colour 200 and alpha A.
    const int alphas[] = {0, 1, 2, 100, 128, 254, 255};
    // W = 7, one pixel per alpha.
    const int W = sizeof alphas / sizeof alphas[0];
    CVornImageMap map;
    map.fAllocMem(W, 1);
    for (int c = 0; c < W; ++c) {
        unsigned char* m = map.data + c * 4;
        m[0] = 200;
        m[1] = 100;
        m[2] = 50;
        m[3] = static_cast<unsigned char>(alphas[c]);
    }
    fxhost::Image input(W, 1, 3);
    // The input's colour under alpha 0 must not leak into the composite.
    input.fill(fxhost::px(0, 255, 255, 255));  // colour under alpha 0 counts for nothing
    fxhost::Image out(W, 1, 5);
    PF_LayerDef in = input.layer(), o = out.layer();

    // false copies the map as is: each output pixel gets the map's alpha with colour 200, 100, 50.
    fx3d::writeOutput(map, o, in, false);
    for (int c = 0; c < W; ++c)
        EXPECT_EQ(out.at(0, c), fxhost::px(alphas[c], 200, 100, 50));

    // true composites over the transparent input. Red comes out near 200 * A / 255 and never above
    // it; for example, A = 128 gives 100 or 99. Alpha may fall one short of A.
    fx3d::writeOutput(map, o, in, true);
    for (int c = 0; c < W; ++c) {
        SCOPED_TRACE(alphas[c]);
        const int A = alphas[c];
        const PF_Pixel p = out.at(0, c);
        EXPECT_NEAR(p.red, 200 * A / 255, 1);
        EXPECT_LE(p.red, 200 * A / 255);
        EXPECT_TRUE(p.alpha == A || p.alpha == A - 1) << int(p.alpha);
    }
    // The one-short case at its smallest: A = 1 gives alpha 0.
    EXPECT_EQ(out.at(0, 1).alpha, 0) << "A = 1 gives 0";
    EXPECT_TRUE(out.guardIntact());
}

TEST(Output, CompositeReadsTheInputByItsOwnRowsAndSize)
{
    // A transparent map over an opaque input shows the input; an input smaller
    // than the output, or without data, shows nothing beyond its pixels.
    CVornImageMap map;
    map.fAllocMem(4, 3);
    map.fZeroOutMap();
    // A 2 x 2 input under a 4 x 3 output; out.at takes row, then column.
    fxhost::Image small(2, 2, 7);
    small.fill(fxhost::px(255, 10, 20, 30));
    small.at(1, 1) = fxhost::px(128, 255, 0, 0);
    fxhost::Image out(4, 3, 1);
    out.fill(fxhost::px(9, 9, 9, 9));
    PF_LayerDef in = small.layer(), o = out.layer();
    fx3d::writeOutput(map, o, in, true);
    // The map is all zero, so the opaque input shows through unchanged at (0, 0).
    EXPECT_EQ(out.at(0, 0).alpha, 255);
    EXPECT_NEAR(out.at(0, 0).red, 10, 1);
    EXPECT_NEAR(out.at(0, 0).blue, 30, 1);
    // The input's half-transparent red, 255 at alpha 128, comes out as red about 128, i.e. scaled
    // by its alpha.
    EXPECT_NEAR(out.at(1, 1).red, 128, 1);
    EXPECT_NEAR(out.at(1, 1).alpha, 128, 1);
    // Column 2 lies past the input's width and row 2 past its height; both come out all zero
    // instead of reading beyond the input.
    EXPECT_EQ(out.at(0, 2), fxhost::px(0, 0, 0, 0));
    EXPECT_EQ(out.at(2, 0), fxhost::px(0, 0, 0, 0));

    // An input with no data clears the output where the map is empty.
    small.nullData = true;
    PF_LayerDef none = small.layer();
    fx3d::writeOutput(map, o, none, true);
    EXPECT_EQ(out.at(0, 0), fxhost::px(0, 0, 0, 0));
    EXPECT_TRUE(out.guardIntact());
}

// ------------------------------------------------------------ layers and render

// A host of our own for the frame's layer handling: every layer parameter is
// a 4 x 4 image (or none); check-outs and check-ins fail on request.
struct FakeHost {
    // One host call: out is true for a check-out and false for a check-in, with the layer's index
    // (-1 if a check-in matches nothing outstanding).
    struct Event {
        bool out;
        int index;
    };
    std::vector<Event> log;
    // Pairs each ParamDef handed out with its index, so checkin can tell which layer came back.
    std::vector<std::pair<PF_ParamDef*, int>> outstanding;
    // -1 means no failure. failOut and failIn name parameter indices, not positions in the frame's
    // layer list.
    int failOut = -1, failIn = -1;
    int zeroWidth = -1;  // this layer has data but no columns
    // A failed check-out returns error, and a failed check-in returns error + 1, so a test can
    // tell which failure the frame reported.
    PF_Err error = PF_Err_BAD_CALLBACK_PARAM;
    // One 4 x 4 image shared by every layer, opaque with colour 200, 100, 50.
    PF_Pixel pixels[16];
    PF_InData in{};

    FakeHost()
    {
        for (PF_Pixel& p : pixels)
            p = PF_Pixel{255, 200, 100, 50};
        in.inter.checkout_param = checkout;
        in.inter.checkin_param = checkin;
        // The static callbacks recover this object from effect_ref.
        in.effect_ref = this;
        // Low quality, which turns anti-aliasing off per OptionsAndLights.
        in.quality = PF_Quality_LO;
        in.width = 4;
        in.height = 4;
        in.downsample_x = in.downsample_y = in.pixel_aspect_ratio = PF_RationalScale{1, 1};
    }
    static PF_Err checkout(PF_ProgPtr ref, PF_ParamIndex index, int32_t, int32_t, uint32_t,
                           PF_ParamDef* p)
    {
        FakeHost* h = static_cast<FakeHost*>(ref);
        // Every attempt is logged, failed ones included.
        h->log.push_back({true, index});
        *p = PF_ParamDef{};
        p->param_type = PF_Param_LAYER;
        // A failed check-out still leaves the cleared layer def but is not added to outstanding.
        if (index == h->failOut)
            return h->error;
        // Data, rowbytes 16 (4 pixels of 4 bytes), width, then height. The zero-width layer keeps
        // its data pointer.
        p->u.ld = PF_LayerDef{h->pixels, 16, index == h->zeroWidth ? 0 : 4, 4, 0};
        h->outstanding.push_back({p, index});
        return PF_Err_NONE;
    }
    static PF_Err checkin(PF_ProgPtr ref, PF_ParamDef* p)
    {
        FakeHost* h = static_cast<FakeHost*>(ref);
        int index = -1;
        for (auto it = h->outstanding.begin(); it != h->outstanding.end(); ++it)
            if (it->first == p) {
                index = it->second;
                h->outstanding.erase(it);
                break;
            }
        h->log.push_back({false, index});
        // Fails only for the chosen index. A def that was never checked out logs -1 and succeeds.
        return index == h->failIn && index >= 0 ? h->error + 1 : PF_Err_NONE;
    }
};

TEST(FrameLayers, ResultRules)
{
    struct Case {
        const char* what;
        const fx3d::FrameDifferences* frame;
        int failOut, failIn;
        PF_Err result;  // error: the failed check-out's; error + 1: the check-in's
    };
    const PF_Err e = PF_Err_BAD_CALLBACK_PARAM;
    // The case names count layers in the frame's own order. The same kind of pair of failures
    // gives the check-out's error for Hexaface but the check-in's for Reliefslab, and Tubeshaper
    // ignores a failed check-in of its second layer. The cases pin each frame's rule.
    const Case cases[] = {
        {"hexaface ok", &fx3d::kHexafaceFrame, -1, -1, PF_Err_NONE},
        {"hexaface check-in 1, check-out 8", &fx3d::kHexafaceFrame, 53, 14, e},
        {"hexaface check-in 8", &fx3d::kHexafaceFrame, -1, 53, e + 1},
        {"reliefslab check-in 1, check-out 2", &fx3d::kReliefslabFrame, 32, 79, e + 1},
        {"reliefslab check-out 7", &fx3d::kReliefslabFrame, 26, -1, e},
        {"tubeshaper check-in 2 not looked at", &fx3d::kTubeshaperFrame, -1, 47, PF_Err_NONE},
        {"tubeshaper check-in 1", &fx3d::kTubeshaperFrame, -1, 15, e + 1},
        {"tubeshaper check-out 1 and check-in 2", &fx3d::kTubeshaperFrame, 15, 47, e},
        {"orbshaper check-in 2", &fx3d::kOrbshaperFrame, -1, 45, e + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost h;
        h.failOut = c.failOut;
        h.failIn = c.failIn;
        {
            fx3d::FrameLayers layers(&h.in, *c.frame);
            // true only when no check-out failed.
            EXPECT_EQ(layers.checkOutAll(), c.failOut < 0);
            layers.checkInAll();
            EXPECT_EQ(layers.result(), c.result);
        }
        // Every layer out, then every layer in, in check-out order.
        const int n = c.frame->layerCount;
        // checkOutAll keeps going after a failure, and checkInAll makes one call per layer, the
        // failed one included, so the log always holds 2n entries.
        ASSERT_EQ(static_cast<int>(h.log.size()), 2 * n);
        for (int k = 0; k < n; ++k) {
            EXPECT_TRUE(h.log[k].out);
            EXPECT_EQ(h.log[k].index, c.frame->layers[k]);
            EXPECT_FALSE(h.log[n + k].out);
        }
        // Nothing is left checked out, whichever call failed.
        EXPECT_TRUE(h.outstanding.empty());
    }
}

TEST(FrameLayers, ViewsOnlyOfLayersWithPixels)
{
    FakeHost h;
    // Index 51 is Hexaface's Reflection Map layer in the table.
    h.zeroWidth = 51;
    fx3d::FrameLayers layers(&h.in, fx3d::kHexafaceFrame);
    ASSERT_TRUE(layers.checkOutAll());
    // Index 2 is a fixed slider, not one of the frame's layers.
    EXPECT_EQ(layers.view(2), nullptr) << "not a layer of this plug-in";
    CImageMap* v = layers.view(14);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->width, 4);
    float r, g, b, a;
    v->fGetPixelAsFloats(0, 0, r, g, b, a);
    EXPECT_FLOAT_EQ(r, 200 / 255.0f);
    // A second call hands back the same view instead of making another.
    EXPECT_EQ(layers.view(14), v) << "one view a layer";
    // 15 is the Back face layer; 3 is a slider.
    EXPECT_TRUE(layers.hasData(15));
    EXPECT_FALSE(layers.hasData(3));
    // Data without a size: nothing a lookup could read.
    EXPECT_TRUE(layers.hasData(51));
    EXPECT_EQ(layers.view(51), nullptr);
    // The destructor checks everything in.
}

TEST(FrameLayers, DestructorChecksInWhatIsStillOut)
{
    FakeHost h;
    {
        fx3d::FrameLayers layers(&h.in, fx3d::kPrimsceneFrame);
        layers.checkOutAll();
        // Primscene's 10 layers: six texture maps plus the four reflection and bump maps.
        EXPECT_EQ(h.outstanding.size(), 10u);
    }
    EXPECT_TRUE(h.outstanding.empty());
    // 10 check-outs and 10 check-ins.
    EXPECT_EQ(h.log.size(), 20u);
}

// A geometry step that builds a little and then runs out of memory.
void buildThenFail(fx3d::FrameRender& r)
{
    // Adds one shape to the scene lists and then throws bad_alloc. renderFrame must turn this into
    // an out-of-memory result and free what was already added.
    SceneLists& l = r.lists;
    int counter = 0;
    addShape(r.list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
             &l.triangles, &l.quads, l.surfaces, &l.objects, 0, 0, 0, 0, 0, 0, 1, 1, shapeCube,
             nullptr, 4, false, &counter, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0,
             texStandard);
    throw std::bad_alloc();
}

void buildSphere(fx3d::FrameRender& r)
{
    SceneLists& l = r.lists;
    int counter = 0;
    // The shape takes its texture from the Front layer (14) and the frame's render mode.
    addShape(r.list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
             &l.triangles, &l.quads, l.surfaces, &l.objects, 0, 0, 0, 0, 0, 0, 3, 3,
             shapeSphere, r.layers.view(14), r.settings.renderMode, false, &counter, nullptr, 0,
             nullptr, nullptr, nullptr, nullptr, 0, texStandard);
}

TEST(RenderFrame, OutOfMemoryFreesTheSceneAndChecksEveryLayerIn)
{
    Params p("Hexaface", 32, 24);
    // FakeHost serves the layers, while p supplies the parameter values.
    FakeHost h;
    h.in.width = 32;
    h.in.height = 24;
    fxhost::Image out(32, 24);
    out.fill(fxhost::px(1, 2, 3, 4));
    PF_LayerDef o = out.layer();
    // The last member is the abort callback, as abortAtOnce shows below.
    const fx3d::PluginFrame failing = {&fx3d::kHexafaceFrame, buildThenFail, nullptr, nullptr};
    EXPECT_EQ(fx3d::renderFrame(failing, &h.in, nullptr, p.ptrs.data(), &o), PF_Err_OUT_OF_MEMORY);
    EXPECT_TRUE(h.outstanding.empty());
    // Hexaface has 8 layers (the six faces plus rows 51 and 53), so 16 log entries.
    EXPECT_EQ(h.log.size(), 16u);
    EXPECT_EQ(out.at(12, 16), fxhost::px(1, 2, 3, 4)) << "nothing was written";
    // The sanitizer build reports anything the failed render leaked.

    // The same frame with a geometry step that completes renders the sphere.
    const fx3d::PluginFrame sphere = {&fx3d::kHexafaceFrame, buildSphere, nullptr, nullptr};
    // Render Mode 2 is Ambient, which forces ambient 1 on the white surface.
    p.set("Render Mode", "2");
    h.log.clear();
    EXPECT_EQ(fx3d::renderFrame(sphere, &h.in, nullptr, p.ptrs.data(), &o), PF_Err_NONE);
    EXPECT_EQ(out.at(12, 16), fxhost::px(255, 255, 255, 255)) << "white surface, ambient 1";
    // Outside the sphere the output is cleared to all zero.
    EXPECT_EQ(out.at(0, 0), fxhost::px(0, 0, 0, 0));
    EXPECT_TRUE(h.outstanding.empty());
    EXPECT_TRUE(out.guardIntact());
}

// A sphere around the eye: its box has corners behind the camera, so the
// tracer has no render region to clear.
void buildSphereAroundTheEye(fx3d::FrameRender& r)
{
    SceneLists& l = r.lists;
    int counter = 0;
    // The sphere encloses the eye, per the comment above the function.
    addShape(r.list, &l.cones, &l.disks, &l.cylinders, &l.boxes, &l.spheres, &l.polygons,
             &l.triangles, &l.quads, l.surfaces, &l.objects, 0, 0, 0, 0, 0, 0, 20, 20,
             shapeSphere, nullptr, 4, false, &counter, nullptr, 0, nullptr, nullptr, nullptr,
             nullptr, 0, texStandard);
}

// Any nonzero return asks the render to stop at the first check.
int abortAtOnce() { return 1; }

TEST(RenderFrame, AbortedFrameReportsTheCancelAndShowsTheClearedMap)
{
    Params p("Hexaface", 32, 24);
    FakeHost h;
    h.in.width = 32;
    h.in.height = 24;
    fxhost::Image out(32, 24);
    out.fill(fxhost::px(1, 2, 3, 4));
    PF_LayerDef o = out.layer();
    const fx3d::PluginFrame aborted = {&fx3d::kHexafaceFrame, buildSphereAroundTheEye, nullptr,
                                       abortAtOnce};
    // The cancel is reported, and the output is the cleared map, all zero.
    EXPECT_EQ(fx3d::renderFrame(aborted, &h.in, nullptr, p.ptrs.data(), &o), PF_Interrupt_CANCEL);
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 32; ++c)
            ASSERT_EQ(out.at(r, c), fxhost::px(0, 0, 0, 0)) << r << ", " << c;
    EXPECT_TRUE(h.outstanding.empty());
}

TEST(RenderFrame, FailedCheckOutBuildsNothingAndWritesNothing)
{
    Params p("Hexaface", 32, 24);
    FakeHost h;
    // Index 16 is the Left face layer.
    h.failOut = 16;
    fxhost::Image out(32, 24);
    out.fill(fxhost::px(1, 2, 3, 4));
    PF_LayerDef o = out.layer();
    const fx3d::PluginFrame failing = {&fx3d::kHexafaceFrame, buildThenFail, nullptr, nullptr};
    // The check-out's error is returned. buildThenFail would have given out of memory, so the
    // geometry step never ran.
    EXPECT_EQ(fx3d::renderFrame(failing, &h.in, nullptr, p.ptrs.data(), &o),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(h.outstanding.empty());
    // All eight layers were still tried and checked back in.
    EXPECT_EQ(h.log.size(), 16u);
    EXPECT_EQ(out.at(12, 16), fxhost::px(1, 2, 3, 4));
}

TEST(RenderFrame, OutputWithoutPixelsIsLeftAlone)
{
    Params p("Hexaface", 32, 24);
    const fx3d::PluginFrame failing = {&fx3d::kHexafaceFrame, buildThenFail, nullptr, nullptr};
    // A geometry step that would fail shows that no scene is built.
    const PF_LayerDef outputs[] = {{nullptr, 128, 32, 24, 0},
                                   {nullptr, 0, 0, 0, 0}};
    for (PF_LayerDef o : outputs) {
        FakeHost h;
        // With no output pixels, renderFrame returns no error, and buildThenFail's out of memory
        // never shows, so no scene is built.
        EXPECT_EQ(fx3d::renderFrame(failing, &h.in, nullptr, p.ptrs.data(), &o), PF_Err_NONE);
        EXPECT_TRUE(h.outstanding.empty());
        // The layers are still checked out and in, 16 calls.
        EXPECT_EQ(h.log.size(), 16u);
    }
}

}  // namespace
