// The slab's face mesh tree: which corners of a cell the modeling layer
// keeps, how the grid is halved into boxes, the order the cells are built in
// and how the boxes grow to what was built under them.
#include "effects3d/Reliefslab/meshtree.h"
#include "effects3d/Reliefslab/polygonizer.h"
#include "effects3d/frame/frame3d.h"
#include "tests/support/scene_fixture.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using fxhost::Image;
using reliefslab::cellMask;
using reliefslab::makeMesh;

namespace {

// A map layer served as a view, as the render makes one.
struct MapLayer {
    Image image;
    PF_LayerDef ld;
    CAEImageMap view;
    explicit MapLayer(Image img) : image(std::move(img)), ld(image.layer()), view(ld)
    {
        view.fSetBitsPerChannel(8);
    }
};

Image blank(int w, int h)
{
    Image img(w, h);
    img.fill(fxhost::px(0, 0, 0, 0));
    return img;
}

TEST(CellMask, CornersReadTheirPixelsFromTheLowerLeft)
{
    // A 5 x 4 map over a 4 x 3 grid: corner (i, j) reads column i, row 3 - j.
    struct Case {
        int row, col;  // the one pixel inside
        int x, y;      // the cell
        int mask;
    };
    const Case cases[] = {
        {3, 0, 0, 0, 1},  // the lower left pixel is corner (0, 0)
        {2, 1, 0, 0, 8},  // node (1, 1) is corner 8 of cell (0, 0) ...
        {2, 1, 1, 0, 4},  // ... 4 of cell (1, 0)
        {2, 1, 0, 1, 2},  // ... 2 of cell (0, 1)
        {2, 1, 1, 1, 1},  // ... 1 of cell (1, 1)
        {0, 4, 3, 2, 8},  // the upper right pixel is the last cell's corner (4, 3)
        {0, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pixel " << c.row << "," << c.col << " cell "
                                          << c.x << "," << c.y);
        Image img = blank(5, 4);
        img.at(c.row, c.col) = fxhost::px(255, 0, 0, 0);
        MapLayer map(img);
        EXPECT_EQ(cellMask(&map.view, 3, 0.5f, c.x, c.y, 4.0f, 3.0f), c.mask);
    }
}

TEST(CellMask, ChannelAndCutOff)
{
    Image img = blank(2, 2);
    img.fill(fxhost::px(0, 200, 0, 0));
    MapLayer map(img);
    float r, g, b, a;
    map.view.fGetPixelAsFloats(0, 0, r, g, b, a);

    EXPECT_EQ(cellMask(nullptr, 3, 0.5f, 0, 0, 2.0f, 2.0f), 15) << "no modeling layer";
    EXPECT_EQ(cellMask(&map.view, 0, 0.5f, 0, 0, 2.0f, 2.0f), 15) << "red";
    EXPECT_EQ(cellMask(&map.view, 1, 0.5f, 0, 0, 2.0f, 2.0f), 0) << "green";
    EXPECT_EQ(cellMask(&map.view, 3, 0.5f, 0, 0, 2.0f, 2.0f), 0) << "alpha";
    EXPECT_EQ(cellMask(&map.view, 0, r, 0, 0, 2.0f, 2.0f), 0) << "equal to the cut-off is outside";
    EXPECT_EQ(cellMask(&map.view, 0, r - 0.001f, 0, 0, 2.0f, 2.0f), 15);
}

TEST(CellMask, EveryCornerOfAFineGridStaysInsideASmallMap)
{
    // One pixel, or a map narrower than the grid: every read lands on a pixel
    // (the sanitizer build checks the reads).
    for (int w : {1, 3}) {
        Image img = blank(w, 1);
        img.fill(fxhost::px(255, 0, 0, 0));
        MapLayer map(img);
        for (int y = 0; y < 300; y += 299)
            for (int x = 0; x < 300; ++x)
                ASSERT_EQ(cellMask(&map.view, 3, 0.5f, x, y, 300.0f, 300.0f), 15) << x;
    }
}

// ------------------------------------------------------------ the tree

constexpr float kW = 160.0f, kH = 120.0f, kT = 10.0f;

// One face built under a world node, with five map slots that take no part.
class MeshTree : public ::testing::Test {
public:
    void SetUp() override
    {
        CObjectList::mAddSurface(&scene.surfaces, "surf0", 0.5f, 0.7f, 0, 1, 1, 0,
                                 vornColor{1, 1, 1, 1}, 4.0f, 1.0f, 0, nullptr, 0, nullptr);
        for (int k = 0; k < 5; ++k) {
            records[k] = PF_ParamDef{};
            params[k] = &records[k];
            usages[k] = 1;
            views[k] = nullptr;
            intensities[k] = 10.0f;
            channels[k] = 0;
        }
        world = scene.list.mOpenNode();
    }

    void build(int NX, int NY, CImageMap* model = nullptr, int isTop = 1, int topVisible = 1)
    {
        makeMesh(isTop, topVisible, 1, 1, 3, 0.5f, model, nullptr, 5, params, usages, views,
                 intensities, channels, -1.0f, -1.0f, NX, NY, kW, kH, isTop ? kT : -kT,
                 scene.surfaces, &scene.polygons, &scene.boxes, &scene.objects, scene.list);
        EXPECT_EQ(scene.list.mGetCurrentNode(), world);
        root = world->firstChild;
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->nextSibling, nullptr);
    }

    std::string boxName(const void* box) const
    {
        for (Box_struct* b = scene.boxes; b; b = b->next)
            if (b->data == box)
                return b->name;
        return "";
    }
    bool isTreeNode(const SObj* n) const
    {
        return n->object && n->object->type == objBoundingBox && !n->object->inner &&
               boxName(n->object->geometry) == "boundingbox";
    }
    static vornBox* boxOf(const SObj* n) { return static_cast<vornBox*>(n->object->geometry); }
    std::vector<SObj*> treeChildren(const SObj* n) const
    {
        std::vector<SObj*> out;
        for (SObj* c = n->firstChild; c; c = c->nextSibling)
            if (isTreeNode(c))
                out.insert(out.begin(), c);  // oldest first: the order they were made
        return out;
    }
    // The cell boxes ("lowestbox%d") in the order the cells were built.
    std::vector<vornBox*> cellBoxesInBuildOrder() const
    {
        std::vector<vornBox*> out;
        for (Box_struct* b = scene.boxes; b; b = b->next)
            if (std::strncmp(b->name, "lowestbox", 9) == 0)
                out.insert(out.begin(), b->data);
        return out;
    }
    // The grid cell a cell box lies over, from its centre.
    static std::pair<int, int> cellOf(const vornBox* b, int NX, int NY)
    {
        const float cx = 0.5f * (b->xMin + b->xMax) + kW / 2;
        const float cz = 0.5f * (b->zMin + b->zMax) + kH / 2;
        return {static_cast<int>(cx / (kW / NX)), static_cast<int>(cz / (kH / NY))};
    }

    SceneFixture scene;  // freed after each test
    SObj* world = nullptr;
    SObj* root = nullptr;
    PF_ParamDef records[5];
    PF_ParamDef* params[5];
    int usages[5];
    CAEImageMap* views[5];
    float intensities[5];
    int channels[5];
};

struct Cells {
    int cx, cy, x0, y0;
    bool operator==(const Cells& o) const
    {
        return cx == o.cx && cy == o.cy && x0 == o.x0 && y0 == o.y0;
    }
};
std::ostream& operator<<(std::ostream& os, const Cells& c)
{
    return os << c.cx << "x" << c.cy << " at " << c.x0 << "," << c.y0;
}
Cells cellsOf(const vornBox* b) { return {b->cellCountX, b->cellCountY, b->cellX0, b->cellY0}; }

TEST_F(MeshTree, TwoByTwoBuildsTheUpperRightCellFirst)
{
    build(2, 2);
    const std::vector<SObj*> kids = treeChildren(root);
    ASSERT_EQ(kids.size(), 4u);
    const Cells expected[4] = {{1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 1, 1, 1}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(cellsOf(boxOf(kids[k])), expected[k]) << "child " << k;

    const std::vector<vornBox*> built = cellBoxesInBuildOrder();
    ASSERT_EQ(built.size(), 4u);
    const std::pair<int, int> order[4] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(cellOf(built[k], 2, 2), order[k]) << "cell built " << k;
}

// The root's children and their children, oldest first.
void expectSplit(const MeshTree& t, const SObj* root, const std::vector<Cells>& children,
                 const std::vector<std::vector<Cells>>& grandchildren)
{
    const std::vector<SObj*> kids = t.treeChildren(root);
    ASSERT_EQ(kids.size(), children.size());
    for (size_t k = 0; k < kids.size(); ++k) {
        EXPECT_EQ(cellsOf(MeshTree::boxOf(kids[k])), children[k]);
        const std::vector<SObj*> grand = t.treeChildren(kids[k]);
        ASSERT_EQ(grand.size(), grandchildren[k].size()) << "child " << k;
        for (size_t g = 0; g < grand.size(); ++g)
            EXPECT_EQ(cellsOf(MeshTree::boxOf(grand[g])), grandchildren[k][g]);
    }
}

TEST_F(MeshTree, ThreeByTwoSplitsItsWideQuartersAcross)
{
    build(3, 2);
    expectSplit(*this, root, {{1, 1, 0, 0}, {2, 1, 1, 0}, {1, 1, 0, 1}, {2, 1, 1, 1}},
                {{}, {{1, 1, 1, 0}, {1, 1, 2, 0}}, {}, {{1, 1, 1, 1}, {1, 1, 2, 1}}});
}

TEST_F(MeshTree, TwoByFiveSplitsItsTallQuartersUpward)
{
    build(2, 5);
    expectSplit(*this, root, {{1, 2, 0, 0}, {1, 2, 1, 0}, {1, 3, 0, 2}, {1, 3, 1, 2}},
                {{{1, 1, 0, 0}, {1, 1, 0, 1}},
                 {{1, 1, 1, 0}, {1, 1, 1, 1}},
                 {{1, 1, 0, 2}, {1, 2, 0, 3}},
                 {{1, 1, 1, 2}, {1, 2, 1, 3}}});
}

// The halves of a box, in the order they are made.
std::vector<Cells> halves(const Cells& c)
{
    const int hx = c.cx / 2, hy = c.cy / 2;
    if (c.cx >= 2 && c.cy >= 2)
        return {{hx, hy, c.x0, c.y0},
                {c.cx - hx, hy, c.x0 + hx, c.y0},
                {hx, c.cy - hy, c.x0, c.y0 + hy},
                {c.cx - hx, c.cy - hy, c.x0 + hx, c.y0 + hy}};
    if (c.cx >= 2)
        return {{hx, c.cy, c.x0, c.y0}, {c.cx - hx, c.cy, c.x0 + hx, c.y0}};
    if (c.cy >= 2)
        return {{c.cx, hy, c.x0, c.y0}, {c.cx, c.cy - hy, c.x0, c.y0 + hy}};
    return {};
}

class MeshTreeGrids : public MeshTree, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    // Walks the tree below n, checking each box against its children.
    void check(const SObj* n, int depth)
    {
        ASSERT_LT(depth, 40);
        const vornBox* b = boxOf(n);
        const std::vector<SObj*> kids = treeChildren(n);
        const std::vector<Cells> expected = halves(cellsOf(b));
        ASSERT_EQ(kids.size(), expected.size()) << cellsOf(b);
        EXPECT_EQ(b->enabled, 1);
        if (kids.empty()) {
            leafCells.push_back({b->cellX0, b->cellY0});
            // The leaf spans its cell; the flat top face lies at +T.
            const float step = kW / nx, rise = kH / ny;
            EXPECT_NEAR(b->xMin, b->cellX0 * step - kW / 2, 1e-3f);
            EXPECT_NEAR(b->xMax, (b->cellX0 + 1) * step - kW / 2, 1e-3f);
            EXPECT_NEAR(b->zMin, b->cellY0 * rise - kH / 2, 1e-3f);
            EXPECT_NEAR(b->zMax, (b->cellY0 + 1) * rise - kH / 2, 1e-3f);
            EXPECT_EQ(b->yMax, kT);
            // Its one other child is the cell's own node.
            int cellNodes = 0;
            for (const SObj* c = n->firstChild; c; c = c->nextSibling) {
                ++cellNodes;
                ASSERT_NE(c->object, nullptr);
                EXPECT_EQ(boxName(c->object->geometry).rfind("lowestbox", 0), 0u);
            }
            EXPECT_EQ(cellNodes, 1);
            return;
        }
        vornBox u = *boxOf(kids[0]);
        for (size_t k = 0; k < kids.size(); ++k) {
            const vornBox* kb = boxOf(kids[k]);
            EXPECT_EQ(cellsOf(kb), expected[k]);
            // Quarters take the list's ids, halves the container id.
            if (kids.size() == 4) {
                EXPECT_TRUE(quarterIds.insert(kids[k]->object->id).second) << "id twice";
            } else {
                EXPECT_EQ(kids[k]->object->id, reliefslab::containerObjectId);
            }
            u.xMin = std::min(u.xMin, kb->xMin); u.xMax = std::max(u.xMax, kb->xMax);
            u.yMin = std::min(u.yMin, kb->yMin); u.yMax = std::max(u.yMax, kb->yMax);
            u.zMin = std::min(u.zMin, kb->zMin); u.zMax = std::max(u.zMax, kb->zMax);
            check(kids[k], depth + 1);
        }
        EXPECT_EQ(b->xMin, u.xMin); EXPECT_EQ(b->xMax, u.xMax);
        EXPECT_EQ(b->yMin, u.yMin); EXPECT_EQ(b->yMax, u.yMax);
        EXPECT_EQ(b->zMin, u.zMin); EXPECT_EQ(b->zMax, u.zMax);
    }

    int nx = 0, ny = 0;
    std::vector<std::pair<int, int>> leafCells;
    std::set<int> quarterIds;
};

TEST_P(MeshTreeGrids, HalvingCoversEveryCellOnceAndBoxesBoundTheirCells)
{
    nx = GetParam().first;
    ny = GetParam().second;
    build(nx, ny);
    const vornBox* top = boxOf(root);
    EXPECT_EQ(cellsOf(top), (Cells{nx, ny, 0, 0}));
    EXPECT_EQ(root->object->id, reliefslab::containerObjectId);
    EXPECT_EQ(root->object->type, objBoundingBox);
    check(root, 0);

    // The quarters used the list's ids 0, 1, 2, ... and nothing else did.
    EXPECT_EQ(scene.list.nextObjectId, static_cast<int>(quarterIds.size()));
    if (!quarterIds.empty()) {
        EXPECT_EQ(*quarterIds.rbegin(), static_cast<int>(quarterIds.size()) - 1);
    }

    std::set<std::pair<int, int>> unique(leafCells.begin(), leafCells.end());
    EXPECT_EQ(leafCells.size(), static_cast<size_t>(nx * ny));
    EXPECT_EQ(unique.size(), leafCells.size());
    EXPECT_NEAR(top->xMin, -kW / 2, 1e-3f);
    EXPECT_NEAR(top->xMax, kW / 2, 1e-3f);
    EXPECT_NEAR(top->zMin, -kH / 2, 1e-3f);
    EXPECT_NEAR(top->zMax, kH / 2, 1e-3f);

    // The polygon counter starts again in every cell.
    int first = 0;
    for (Polygon_struct* p = scene.polygons; p; p = p->next)
        first += std::strcmp(p->name, "poly0") == 0;
    EXPECT_EQ(first, nx * ny);
}

INSTANTIATE_TEST_SUITE_P(Grids, MeshTreeGrids,
                         ::testing::Values(std::make_pair(2, 2), std::make_pair(3, 2),
                                           std::make_pair(2, 5), std::make_pair(7, 3),
                                           std::make_pair(20, 20), std::make_pair(300, 2)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& i) {
                             return std::to_string(i.param.first) + "x" +
                                    std::to_string(i.param.second);
                         });

TEST_F(MeshTree, OutlineThatKeepsNothingLeavesEveryBoxDisabled)
{
    MapLayer model(blank(8, 8));
    build(5, 4, &model.view);
    EXPECT_EQ(scene.polygons, nullptr);
    int boxes = 0;
    for (Box_struct* b = scene.boxes; b; b = b->next) {
        ++boxes;
        EXPECT_STREQ(b->name, "boundingbox");
        const vornBox& v = *b->data;
        EXPECT_EQ(v.enabled, 0);
        EXPECT_EQ(v.xMin, 0.0f); EXPECT_EQ(v.xMax, 0.0f);
        EXPECT_EQ(v.yMin, 0.0f); EXPECT_EQ(v.yMax, 0.0f);
        EXPECT_EQ(v.zMin, 0.0f); EXPECT_EQ(v.zMax, 0.0f);
    }
    EXPECT_GT(boxes, 20);
}

TEST_F(MeshTree, BoxesOutsideTheOutlineStayDisabled)
{
    // The two leftmost columns of the layer are inside: only the left
    // corners of the grid's first column read them (the next corners read
    // column 3), so only boxes over that column are enabled.
    Image img = blank(16, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 2; ++c)
            img.at(r, c) = fxhost::px(255, 0, 0, 0);
    MapLayer model(img);
    build(4, 4, &model.view);
    int enabled = 0, disabled = 0;
    for (Box_struct* b = scene.boxes; b; b = b->next) {
        if (std::strcmp(b->name, "boundingbox") != 0)
            continue;
        const vornBox& v = *b->data;
        const bool overFirstColumn = v.cellX0 == 0;
        EXPECT_EQ(v.enabled, overFirstColumn ? 1 : 0) << cellsOf(&v);
        (v.enabled ? enabled : disabled)++;
        if (v.enabled) {
            EXPECT_NEAR(v.xMin, -kW / 2, 1e-3f);
            EXPECT_LE(v.xMax, -kW / 2 + kW / 4 + 1e-3f) << "grown only by the kept cells";
        }
    }
    EXPECT_EQ(enabled, 1 + 2 + 4);  // root, quarters A and C, their left cells
    EXPECT_GT(disabled, 0);
}

TEST_F(MeshTree, BottomFaceLiesAtMinusTWithoutWalls)
{
    build(3, 3, nullptr, 0);
    const vornBox* b = boxOf(root);
    EXPECT_EQ(b->yMin, -kT);
    EXPECT_EQ(b->yMax, -kT);
    EXPECT_NEAR(b->xMin, -kW / 2, 1e-3f);
    EXPECT_NEAR(b->zMax, kH / 2, 1e-3f);
}

}  // namespace
