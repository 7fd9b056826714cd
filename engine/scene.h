// Scene model: materials, primitive records kept in named lists, objects
// with their own placement, and the scene tree of nodes that places them.
//
// Every walk of the tree is iterative over a CStack.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/math.h"

class CImageMap;  // engine/image.h
class CWalkIndex;  // engine/intersect.h

// ---------------------------------------------------------------------------
// Where the records of a scene live.

// Memory for the many small records of one scene (a mesh makes millions):
// taken from large blocks with no per-record overhead, and given back all at
// once when the arena goes. While a CSceneArenaScope makes an arena current
// on this thread, the builders below take list nodes, named records, objects
// and nodes from it. Records built with named false stay on the heap: their
// caller deletes them. The shape lists' nodes have blocks of their own, so
// that they can go as soon as their names are read no more (dropListNodes).
class CSceneArena {
public:
    CSceneArena() = default;
    CSceneArena(const CSceneArena&) = delete;
    CSceneArena& operator=(const CSceneArena&) = delete;

    void* take(size_t bytes, size_t align) { return records.take(bytes, align); }
    void* takeListNode(size_t bytes, size_t align) { return listNodes.take(bytes, align); }
    bool holds(const void* p) const { return records.holds(p) || listNodes.holds(p); }
    bool holdsListNode(const void* p) const { return listNodes.holds(p); }
    // Gives back the list nodes' blocks; no node taken so far may be used
    // again.
    void releaseListNodes() { listNodes.release(); }
    // The arena of this thread's scope; null outside one.
    static CSceneArena* current();

private:
    class Pool {
    public:
        Pool() = default;
        ~Pool() { release(); }
        Pool(const Pool&) = delete;
        Pool& operator=(const Pool&) = delete;
        void* take(size_t bytes, size_t align);
        bool holds(const void* p) const;
        void release();

    private:
        struct Block {
            char* begin;
            char* end;
        };
        std::vector<Block> blocks;  // by address
        char* at = nullptr;
        size_t left = 0;
        size_t nextBlock = size_t{64} << 10;
    };
    Pool records;
    Pool listNodes;
};

class CSceneArenaScope {
public:
    explicit CSceneArenaScope(CSceneArena& arena);
    ~CSceneArenaScope();
    CSceneArenaScope(const CSceneArenaScope&) = delete;
    CSceneArenaScope& operator=(const CSceneArenaScope&) = delete;

private:
    CSceneArena* previous;
};

// A value-initialised T from the current arena, or from the heap when there
// is none or inArena is false.
template <class T>
T* makeSceneRecord(bool inArena = true)
{
    CSceneArena* arena = inArena ? CSceneArena::current() : nullptr;
    if (arena)
        return new (arena->take(sizeof(T), alignof(T))) T();
    return new T();
}

// A value-initialised list node, from the current arena's list-node blocks
// when there is an arena.
template <class Node>
Node* makeListNode()
{
    if (CSceneArena* arena = CSceneArena::current())
        return new (arena->takeListNode(sizeof(Node), alignof(Node))) Node();
    return new Node();
}

// Frees what makeSceneRecord made: an arena's record is only destroyed, its
// memory goes with the arena.
template <class T>
void freeSceneRecord(T* p)
{
    if (!p)
        return;
    CSceneArena* arena = CSceneArena::current();
    if (arena && arena->holds(p)) {
        p->~T();
        return;
    }
    delete p;
}

// ---------------------------------------------------------------------------
// Materials and primitive records. Every shape lives in its own frame.

struct Surface_info {
    float ambient;
    float diffuse;
    float specular;
    float opacity;
    float backOpacity;
    int useBackOpacity;      // non-zero: the back side uses backOpacity
    vornColor color;
    float specularPower;
    float refractiveIndex;
    float reflectivity;      // weight of the reflection-map lookup
    float bumpiness;         // degrees
    CImageMap* reflectionMap;  // borrowed, may be null
    CImageMap* bumpMap;        // borrowed, may be null (red channel)
};

// Centred at the origin; hits are kept where |y| of the unit direction from
// the centre is below yLimit (1 keeps the whole sphere).
struct vornSphere {
    float radius;
    float radiusSq;
    float yLimit;
};

// Open tube around the z axis.
struct vornCylinder {
    float radius;
    float zMax;
    float zMin;
};

// k^2 (x^2 + y^2) = z^2 with k = slope, apex at the origin, kept zMin..zMax.
struct vornCone {
    float slope;
    float radius;  // base radius, for the bounding box and the wireframe
    float zMin;
    float zMax;
};

// In the plane z = 0, facing -z.
struct vornDisk {
    vornPoint normalCopy;
    float d;
    vornPoint normal;
    vornPoint backNormal;
    float rInner;
    float rOuter;
};

// Centred in the plane z = 0, facing +z.
struct vornQuad {
    vornPoint normal;
    vornPoint backNormal;
    vornPoint normalCopy;
    float d;
    float halfWidth;
    float halfHeight;
    int marked;
};

// Axis-aligned box, used only as a bounding volume.
struct vornBox {
    // The minima, then the maxima: the walk index reads them as two triples.
    float xMin, yMin, zMin, xMax, yMax, zMax;
    // Projected corners, written by the wireframe bounds pass. The grid cells
    // under a slab mesh tree's box are read only while the tree is built,
    // before that pass, so the two share their room (a mesh has a box for
    // nearly every object).
    union { float screenColMax; int cellCountX; };
    union { float screenColMin; int cellCountY; };
    union { float screenRowMax; int cellX0; };
    union { float screenRowMin; int cellY0; };
    unsigned char noneVisible;  // all eight corners near-clipped
    unsigned char allVisible;   // no corner near-clipped
    unsigned char enabled;      // 0: primary rays skip the box and its subtree
    // What the shared room holds, kept under FX_DEBUG_CHECKS only: cells
    // while a mesh tree is built, then the projected corners, never back.
    enum : unsigned char { kHoldsNothing, kHoldsCells, kHoldsScreen };
    unsigned char holds;
};

constexpr int kMaxPolygonVertices = 8;

// A polygon vertex's texture coordinates: u in x, v in y.
struct vornUV {
    float x, y;
};

// The plane's copy, its back normal (-normal) and the normal's absolute
// values are not kept: nothing reads them, and a mesh has millions of
// polygons.
struct vornPolygon {
    vornPoint normal;       // unit plane normal
    float d;                // normal.p + d = 0 on the plane
    float xMin, xMax, yMin, yMax, zMin, zMax;  // widened by 0.002
    vornPoint hitNormal;    // interpolated at the last hit
    vornPoint hitUV;        // interpolated at the last hit
    unsigned char vertexCount;
    unsigned char projectionAxis;  // 1: (x, y), 2: (y, z), 3: (x, z)
    unsigned char hasVertexNormals;
    unsigned char hasVertexUV;
    unsigned char ownsRoom;  // 0 when the room is in a scene arena
    // Sized for the polygon's own vertices, all in one room: vertexCount
    // entries each, and at least three vertices, zero past the count, for
    // the plane.
    vornPoint* vertices;
    float (*projected)[2];
    vornPoint* vertexNormals;  // null without vertex normals
    vornUV* vertexUV;       // null without

    vornPolygon() = default;
    vornPolygon(const vornPolygon&) = delete;
    vornPolygon& operator=(const vornPolygon&) = delete;
    ~vornPolygon()
    {
        if (ownsRoom)
            delete[] reinterpret_cast<float*>(vertices);
    }
};

struct vornTriangle {
    vornPoint normal;
    vornPoint backNormal;
    vornPoint normalCopy;
    float d;
    vornPoint vertices[3];
    vornPoint vertexNormals[3];
    int hasVertexNormals;
    vornPoint vertexUV[3];
    float hitU, hitV;  // barycentric pair of the last hit
    int hasVertexUV;
};

// ---------------------------------------------------------------------------
// Named lists: newest node first, heads owned by the caller. A node owns its
// record.

constexpr int kNameLength = 32;  // room for 31 characters and the NUL

struct Surf_struct     { char name[kNameLength]; Surface_info* data; Surf_struct* next; };
struct Sphere_struct   { char name[kNameLength]; vornSphere* data;   Sphere_struct* next; };
struct Polygon_struct  { char name[kNameLength]; vornPolygon* data;  Polygon_struct* next; };
struct Triangle_struct { char name[kNameLength]; vornTriangle* data; Triangle_struct* next; };
struct Quad_struct     { char name[kNameLength]; vornQuad* data;     Quad_struct* next; };
struct Cylinder_struct { char name[kNameLength]; vornCylinder* data; Cylinder_struct* next; };
struct Box_struct      { char name[kNameLength]; vornBox* data;      Box_struct* next; };
struct Cone_struct     { char name[kNameLength]; vornCone* data;     Cone_struct* next; };
struct Disk_struct     { char name[kNameLength]; vornDisk* data;     Disk_struct* next; };

// ---------------------------------------------------------------------------
// Objects.

enum ObjectType {
    objBoundingSphere = 1,  // around its inner object; nothing creates one
    objBoundingBox = 2,     // around its inner object, or a culling box when inner is null
    objSphere = 3,
    objBox = 4,
    objPolygon = 6,
    objCylinder = 7,
    objCone = 8,
    objDisk = 11,
    objQuad = 12,
    objTriangle = 13,
};

// The identity, read where an object or node keeps no matrices of its own.
extern const float kIdentityMatrix[16];
// All zero: the node matrices of an object no walk has reached.
extern const float kZeroNodeMatrices[32];

// The three matrices of an object's own placement or of a node's local
// one. Most objects and nodes have none (meshes of many small polygons), so
// they are held apart, made identity when first written.
struct SPlacement {
    float forward[16];  // own frame to the enclosing one
    float inverse[16];  // enclosing frame to own frame
    float normal[16];   // rotations only, for normals
};

// The placement held by p, made first when p is null.
SPlacement& writablePlacement(std::unique_ptr<SPlacement>& p);

struct objct {
    unsigned char type;           // ObjectType
    // The flags, texMode and id share the object's first eight bytes: a mesh
    // has millions of objects.
    unsigned char ownIsIdentity : 1;  // own matrices are identity and are skipped
    unsigned char ownsGeometry : 1;   // object and record belong to the tree, not the lists
    short texMode;        // TextureMode; 0 without a texture
    int id;
    void* geometry;      // the record of that type
    Surface_info* surface;
    std::unique_ptr<SPlacement> own;  // null: identity
    // The node inverse and normal matrices the ray walk left, side by side:
    // a pair the scene keeps (CMatrixStore), which a mesh's many objects
    // share.
    const float* nodeMatrices = kZeroNodeMatrices;
    float hitU, hitV;
    CImageMap* texture;   // borrowed, may be null
    objct* next;          // object list
    objct* inner;         // the object a bounding object encloses

    const float* ownForward() const { return own ? own->forward : kIdentityMatrix; }
    const float* ownInverse() const { return own ? own->inverse : kIdentityMatrix; }
    const float* ownNormal() const { return own ? own->normal : kIdentityMatrix; }
    SPlacement& ownMatrices() { return writablePlacement(own); }
    const float* nodeInverse() const { return nodeMatrices; }
    const float* nodeNormal() const { return nodeMatrices + 16; }
};

// The ten list heads of a scene, null at the start. The caller of the
// builders below owns them and frees them with CObjectList::mDeleteLists.
struct SceneLists {
    Surf_struct* surfaces = nullptr;
    Sphere_struct* spheres = nullptr;
    Polygon_struct* polygons = nullptr;
    Triangle_struct* triangles = nullptr;
    Quad_struct* quads = nullptr;
    Cylinder_struct* cylinders = nullptr;
    Box_struct* boxes = nullptr;
    Cone_struct* cones = nullptr;
    Disk_struct* disks = nullptr;
    objct* objects = nullptr;
};

// Once a scene is built its shape lists are read no more (the render walks
// the tree): drops the nodes of the eight shape lists when the current arena
// holds every node and record, and gives their blocks back (a mesh's names
// are a sixth of its memory). The records stay in the arena; the surfaces
// and the objects stay listed, so that a builder may drop the names of what
// it built before it builds more. Returns whether it did; otherwise the
// lists are left whole.
bool dropListNodes(SceneLists& lists);

// The node matrix pairs that objects point at: an inverse and a normal
// matrix, 32 floats. Equal pairs share one slot; a slot never moves or
// changes while the store lives.
class CMatrixStore {
public:
    CMatrixStore() = default;
    CMatrixStore(const CMatrixStore&) = delete;
    CMatrixStore& operator=(const CMatrixStore&) = delete;

    // The slot holding the pair, made when none does yet.
    const float* intern(const float* inverse, const float* normal);
    int size() const { return count; }

private:
    struct Hash {
        size_t operator()(const float* m) const;
    };
    struct Same {
        bool operator()(const float* a, const float* b) const;
    };
    static constexpr int kBlockSlots = 64;
    std::vector<std::unique_ptr<float[]>> blocks;
    std::unordered_set<const float*, Hash, Same> slots;
    const float* recent = nullptr;
    int count = 0;
};

// ---------------------------------------------------------------------------
// Scene tree. A node's accumulated forward matrix is A(parent)*localForward,
// its inverse localInverse*A^-1(parent), its normal matrix
// N(parent)*localNormal.

// The accumulated matrices of a node and of its parent, as the first ray
// walk that reached the node left them.
struct SNodeCache {
    float cacheNormal[16];
    float cacheParentNormal[16];
    float cacheInverse[16];
    float cacheParentInverse[16];
};

// What few nodes of a mesh have: local matrices (identity until written) and
// the cache, kept together behind one pointer.
struct SNodeExtra {
    SPlacement local;
    SNodeCache cache;
};

struct SObj {
    objct* object;
    std::unique_ptr<SNodeExtra> extra;  // null: identity local matrices and no cache
    SObj* firstChild;   // newest child
    SObj* nextSibling;  // next older sibling
    SObj* parent;
    int cacheValid;     // the two flags side by side: no padding in a mesh's many nodes
    int isIdentity;     // 1: local matrices are identity, walks skip them

    const float* localForward() const { return extra ? extra->local.forward : kIdentityMatrix; }
    const float* localInverse() const { return extra ? extra->local.inverse : kIdentityMatrix; }
    const float* localNormal() const { return extra ? extra->local.normal : kIdentityMatrix; }
    SPlacement& localMatrices() { return writableExtra().local; }
    // The cache's room, made when the node has none; read it only while
    // cacheValid.
    SNodeCache& cacheRoom() { return writableExtra().cache; }
    const SNodeCache& cache() const { return extra->cache; }

private:
    SNodeExtra& writableExtra();
};

// A CStack entry: object holds the pushed pointer, the local matrices the
// accumulated ones of that node and the parent matrices those of its parent.
struct SFrame {
    objct* object;
    float localForward[16];
    float localInverse[16];
    float localNormal[16];
    float parentForward[16];
    float parentInverse[16];
    float parentNormal[16];
};

// Depth-first stack of tree nodes. Entry 0 is never used, so the inline
// room holds 199 entries before the first allocation; growth is by 100.
class CStack {
public:
    static constexpr int kInlineEntries = 200;
    static constexpr int kGrowBy = 100;

    SFrame* entries;  // the array in use
    SFrame room[kInlineEntries];
    int capacity;
    int top;        // entries 1..top; 0 means empty

    CStack();
    ~CStack();
    CStack(const CStack&) = delete;
    CStack& operator=(const CStack&) = delete;

    // Pushes p and returns the entry, whose six matrices the caller fills.
    SFrame* mPush(void* p)
    {
        if (++top == capacity)
            mGrow();
        SFrame* entry = &entries[top];
        entry->object = static_cast<objct*>(p);
        return entry;
    }
    // Copies the top entry's matrices out, removes it and returns its
    // pointer; on an empty stack returns null and copies nothing.
    void* mPop(float* inverse, float* parentInverse, float* normal, float* parentNormal);
    void* mPopObjToWorld(float* forward, float* parentForward);
    // Removes the top entry and returns its pointer without copying any
    // matrix, for walks that keep the matrices elsewhere; null when empty.
    void* mPopPointer()
    {
        if (top == 0)
            return nullptr;
        return entries[top--].object;
    }
    bool mHasData() const { return top != 0; }

private:
    // Moves the entries to an array kGrowBy entries larger than top.
    void mGrow();
};

// The scene builder: the tree, object ids, bounding-box names, and the
// static-transforms mode in which three fixed matrices stand in for every
// node's accumulated ones.
class CObjectList {
public:
    SObj* root;
    SObj* current;
    int nextObjectId;
    int bboxCounter;
    int staticTransforms;
    float staticForward[16];
    float staticNormal[16];
    float staticInverse[16];
    // Set for the length of a render: the walk then goes through it.
    const CWalkIndex* walkIndex;
    // The node matrices the walks leave in objects point here.
    CMatrixStore nodeMatrices;
    // The node matrix the wireframe walk left in an object (outside static
    // mode); zero before it wrote one. Read by no render, so kept apart.
    const float* nodeForward(const objct* object) const;
    float* writableNodeForward(const objct* object);
    std::unordered_map<const objct*, std::unique_ptr<float[]>> nodeForwards;

    CObjectList();

    // Tree building.
    SObj* mOpenNode();
    void mAddObj(objct* object);
    void mCloseNode();
    SObj* mGetCurrentNode() const { return current; }
    void mSetCurrentNode(SObj* node) { current = node; }
    // Walks the whole tree; frees nodes (and their objects) when asked.
    void mTraverse(bool deleteNodes, bool deleteObjects);

    // Record builders. With named false no node is made and the caller owns
    // the record. Names longer than 31 characters are cut to 31.
    static void mAddSurface(Surf_struct** list, const char* name, float ambient,
                            float diffuse, float specular, float opacity,
                            float backOpacity, int useBackOpacity, const vornColor& color,
                            float specularPower, float refractiveIndex,
                            float reflectivity, CImageMap* reflectionMap,
                            float bumpiness, CImageMap* bumpMap);
    static vornSphere* mAddSphere(Sphere_struct** list, const char* name, float radius,
                                  float yLimit, bool named);
    static vornCylinder* mAddCylinder(Cylinder_struct** list, const char* name,
                                      float radius, float zMax, float zMin, bool named);
    static vornCone* mAddCone(Cone_struct** list, const char* name, float radius,
                              float slope, float zMax, float zMin, bool named);
    static vornDisk* mAddDisk(Disk_struct** list, const char* name, float radius,
                              bool named);
    static vornQuad* mAddQuad(Quad_struct** list, const char* name, float halfWidth,
                              float halfHeight, bool named);
    static vornBox* mAddBox(Box_struct** list, const char* name, float xMin, float xMax,
                            float yMin, float yMax, float zMin, float zMax, bool named);
    // count above kMaxPolygonVertices is cut to it; normals, uvs may be null.
    static vornPolygon* mAddPolygon(Polygon_struct** list, const char* name,
                                    const vornPoint* vertices, int count,
                                    const vornPoint* normals, const vornPoint* uvs,
                                    bool named);
    // Three vertices; count is not read.
    static vornTriangle* mAddTriangle(Triangle_struct** list, const char* name,
                                      const vornPoint* vertices, int count,
                                      const vornPoint* normals, const vornPoint* uvs,
                                      bool named);

    // Makes an object for a record and, for bounded shapes, a bounding-box
    // wrapper around it, which is returned instead. letters: 's', 't', 'x',
    // 'y', 'z' steps with values xs[k], ys[k], zs[k].
    objct* mAddObject(void* geometry, int type, const char* surfaceName,
                      const char* letters, const float* xs, const float* ys,
                      const float* zs, int count, CImageMap* texture,
                      Surf_struct* surfaces, Sphere_struct* spheres,
                      Polygon_struct* polygons, Triangle_struct* triangles,
                      Quad_struct* quads, Cylinder_struct* cylinders,
                      Box_struct** boxes, Cone_struct* cones, Disk_struct* disks,
                      objct** objects, int texMode, int* id, bool owned);
    // The same for the record called name, looked up in the lists of
    // spheres, polygons, cylinders, boxes, cones, disks, quads, triangles.
    // Returns null when no list holds the name.
    objct* mAddObject(const char* name, const char* surfaceName, const char* letters,
                      const float* xs, const float* ys, const float* zs, int count,
                      CImageMap* texture, Surf_struct* surfaces, Sphere_struct* spheres,
                      Polygon_struct* polygons, Triangle_struct* triangles,
                      Quad_struct* quads, Cylinder_struct* cylinders,
                      Box_struct** boxes, Cone_struct* cones, Disk_struct* disks,
                      objct** objects, int texMode, int* id, bool owned);

    // Frees every list node with its record, and every listed object with
    // its inner object. Image maps are borrowed and stay.
    static void mDeleteLists(Surf_struct* surfaces, Sphere_struct* spheres,
                             Polygon_struct* polygons, Triangle_struct* triangles,
                             Quad_struct* quads, Cylinder_struct* cylinders,
                             Box_struct* boxes, Cone_struct* cones, Disk_struct* disks,
                             objct* objects);
};

// A leaf node holding object under the current node, which stays current.
void addSimpleNode(CObjectList& list, objct* object);
