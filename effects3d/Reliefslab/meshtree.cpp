/*
 * Builds a relief mesh as a tree of bounding-box nodes over a widthRes by heightRes grid of cells,
 * under the caller's current node. makeMesh pushes a root covering all cells, then pops nodes
 * depth first and splits each one into quarters or halves until it spans at most one column and
 * one row. At such a leaf, cellMask tests each cell's four corners against the model map, and
 * addLayerPolygon emits the cell's polygons. Each cell's bounds are grown into its leaf box and
 * into every ancestor up to the root, so a box stays disabled until a cell beneath it emits
 * geometry.
 */
#include "effects3d/Reliefslab/meshtree.h"

#include "effects3d/Reliefslab/polygonizer.h"
#include "engine/debug_check.h"

namespace reliefslab {

namespace {

// Valid only for nodes made by addTreeNode, whose object's geometry is a vornBox.
vornBox* boxOf(SObj* node) { return static_cast<vornBox*>(node->object->geometry); }

// A childless node under the current one, holding a disabled box with zero
// bounds over the given cells. id null: the list's next id.
SObj* addTreeNode(CObjectList& list, int cellsX, int cellsY, int x0, int y0, int* id,
                  Surf_struct* surfaces, Polygon_struct** polygons, Box_struct** boxes,
                  objct** objects)
{
    // The node hangs under the current node, so the parent must be made current before this call.
    SObj* node = list.mOpenNode();
    list.mCloseNode();
    vornBox* box = CObjectList::mAddBox(boxes, "boundingbox", 0, 0, 0, 0, 0, 0, true);
    box->cellCountX = cellsX;
    box->cellCountY = cellsY;
    box->cellX0 = x0;
    box->cellY0 = y0;
    FX_DEBUG_ONLY(box->holds = vornBox::kHoldsCells;)
    box->enabled = 0;
    objct* obj = list.mAddObject(box, objBox, "surf0", nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr, surfaces, nullptr, *polygons, nullptr, nullptr,
                                 nullptr, boxes, nullptr, nullptr, objects, 0, id, false);
    obj->type = objBoundingBox;
    node->object = obj;
    return node;
}

// Takes the cell's bounds into box: the first cell sets them and enables it.
void growBox(vornBox* box, const vornPoint& lo, const vornPoint& hi)
{
    // Without this case the zero bounds would be merged in and every box would reach the origin. A
    // cell from (3,3,1) to (4,4,2) would then give (0,0,0)-(4,4,2).
    if (!box->enabled) {
        box->xMin = lo.x; box->yMin = lo.y; box->zMin = lo.z;
        box->xMax = hi.x; box->yMax = hi.y; box->zMax = hi.z;
        box->enabled = 1;
        return;
    }
    if (lo.x < box->xMin) box->xMin = lo.x;
    if (lo.y < box->yMin) box->yMin = lo.y;
    if (lo.z < box->zMin) box->zMin = lo.z;
    if (hi.x > box->xMax) box->xMax = hi.x;
    if (hi.y > box->yMax) box->yMax = hi.y;
    if (hi.z > box->zMax) box->zMax = hi.z;
}

bool cornerInside(CImageMap* map, int channel, float cutoff, int i, int j, float NX, float NY)
{
    // Corner (i, j) in 0..NX by 0..NY is scaled onto the last column and row, then truncated, with
    // rows flipped. For width 101, NX 10 and i 5 the column is 50; for height 51, NY 10 and j 2
    // the row is 50 - 10 = 40.
    const float lastCol = static_cast<float>(map->width) - 1.0f;
    const float lastRow = static_cast<float>(map->height) - 1.0f;
    const int col = static_cast<int>(static_cast<float>(i) / NX * lastCol);
    const int row = static_cast<int>(lastRow - static_cast<float>(j) / NY * lastRow);
    float rgba[4];
    map->fGetPixelAsFloats(row, col, rgba[0], rgba[1], rgba[2], rgba[3]);
    // Only a value strictly above cutoff counts as inside. channel indexes the four floats read,
    // so it must be 0..3.
    return rgba[channel] > cutoff;
}

}  // namespace

int cellMask(CImageMap* modelMap, int modelChannel, float cutoff, int x, int y, float NX,
             float NY)
{
    // Without a model map every cell is full, with all four corner bits set.
    if (!modelMap)
        return 15;
    int mask = 0;
    // Bits are 1 for (x, y), 2 for (x+1, y), 4 for (x, y+1) and 8 for (x+1, y+1). With only the
    // two x+1 corners inside, the mask is 2 + 8 = 10.
    if (cornerInside(modelMap, modelChannel, cutoff, x, y, NX, NY)) mask |= 1;
    if (cornerInside(modelMap, modelChannel, cutoff, x + 1, y, NX, NY)) mask |= 2;
    if (cornerInside(modelMap, modelChannel, cutoff, x, y + 1, NX, NY)) mask |= 4;
    if (cornerInside(modelMap, modelChannel, cutoff, x + 1, y + 1, NX, NY)) mask |= 8;
    return mask;
}

void makeMesh(int isTop, int topVisible, int sideVisible, int bottomVisible, int modelChannel,
              float cutoff, CImageMap* modelMap, CImageMap* textureMap, int mapCount,
              PF_ParamDef* const* mapParams, const int* mapUsages,
              CAEImageMap* const* mapViews, const float* mapIntensities,
              const int* mapChannels, float /*widthResF*/, float /*heightResF*/, int widthRes,
              int heightRes, float width, float height,
              float z, Surf_struct* surfaces, Polygon_struct** polygons, Box_struct** boxes,
              objct** objects, CObjectList& list)
{
    // Restored at the end, because the loop leaves whichever node it visited last as current.
    SObj* const caller = list.mGetCurrentNode();
    int containerId = containerObjectId;
    SObj* const root = addTreeNode(list, widthRes, heightRes, 0, 0, &containerId, surfaces,
                                   polygons, boxes, objects);
    const float NX = static_cast<float>(widthRes);
    const float NY = static_cast<float>(heightRes);

    CStack stack;
    float scratch[4][16];
    stack.mPush(root);
    int counter = 0;
    while (stack.mHasData()) {
        SObj* node = static_cast<SObj*>(
            stack.mPop(scratch[0], scratch[1], scratch[2], scratch[3]));
        // Set before any children are added, because addTreeNode attaches them to the current
        // node.
        list.mSetCurrentNode(node);
        const vornBox* box = boxOf(node);
        FX_DEBUG_CHECK(box->holds != vornBox::kHoldsScreen, "mesh cells read after the bounds pass took their room");
        const int cx = box->cellCountX, cy = box->cellCountY;
        const int x0 = box->cellX0, y0 = box->cellY0;
        // The first side rounds down and the second takes the rest, so cx = 5 splits into 2 and 3
        // and no cell is dropped.
        const int hx = cx / 2, hy = cy / 2;

        if (cx >= 2 && cy >= 2) {
            // Four quarters; their objects take the list's own ids.
            SObj* a = addTreeNode(list, hx, hy, x0, y0, nullptr, surfaces, polygons, boxes,
                                  objects);
            SObj* b = addTreeNode(list, cx - hx, hy, x0 + hx, y0, nullptr, surfaces, polygons,
                                  boxes, objects);
            SObj* c = addTreeNode(list, hx, cy - hy, x0, y0 + hy, nullptr, surfaces, polygons,
                                  boxes, objects);
            SObj* d = addTreeNode(list, cx - hx, cy - hy, x0 + hx, y0 + hy, nullptr, surfaces,
                                  polygons, boxes, objects);
            // d is pushed last, so it is popped next and the tree is walked depth first.
            stack.mPush(a);
            stack.mPush(b);
            stack.mPush(c);
            stack.mPush(d);
        } else if (cx >= 2) {
            // Halves get &containerId like the root, while quarters take the list's next id.
            SObj* left = addTreeNode(list, hx, cy, x0, y0, &containerId, surfaces, polygons,
                                     boxes, objects);
            SObj* right = addTreeNode(list, cx - hx, cy, x0 + hx, y0, &containerId, surfaces,
                                      polygons, boxes, objects);
            stack.mPush(left);
            stack.mPush(right);
        } else if (cy >= 2) {
            SObj* lower = addTreeNode(list, cx, hy, x0, y0, &containerId, surfaces, polygons,
                                      boxes, objects);
            SObj* upper = addTreeNode(list, cx, cy - hy, x0, y0 + hy, &containerId, surfaces,
                                      polygons, boxes, objects);
            stack.mPush(lower);
            stack.mPush(upper);
        } else {
            // The counter starts over at each leaf before its polygons are added.
            counter = 0;
            for (int i = 0; i < cx; ++i) {
                for (int j = 0; j < cy; ++j) {
                    const int x = x0 + i, y = y0 + j;
                    const int mask = cellMask(modelMap, modelChannel, cutoff, x, y, NX, NY);
                    // Cells with no corner inside emit nothing and grow no box.
                    if (mask == 0)
                        continue;
                    vornPoint lo{}, hi{};
                    addLayerPolygon(isTop, topVisible, sideVisible, bottomVisible, mask, x, y,
                                    NX, NY, mapCount, mapParams, mapUsages, mapViews,
                                    mapIntensities, mapChannels, width, height, z, &lo, &hi,
                                    counter, surfaces, polygons, boxes, objects, textureMap,
                                    list);
                    // The walk stops at root, so the caller's node, whose object need not be a
                    // box, is never grown.
                    for (SObj* up = node;; up = up->parent) {
                        growBox(boxOf(up), lo, hi);
                        if (up == root)
                            break;
                    }
                }
            }
        }
    }
    list.mSetCurrentNode(caller);
}

}  // namespace reliefslab
