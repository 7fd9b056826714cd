// Record builders, objects with their bounding wrappers, and the freeing of
// the lists and the tree.
#include "engine/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Each vertex widens the polygon's own extent by this much on every axis, so a flat polygon still
// gets some thickness. For example, a polygon lying in z = 0 gets zMin -0.002 and zMax 0.002.
constexpr float kPolygonMargin = 0.002f;

// Copies at most 31 characters: a longer name is cut rather than written
// past the node.
void copyName(char* dst, const char* src)
{
    size_t n = 0;
    if (src) {
        while (n < kNameLength - 1 && src[n] != '\0') {
            dst[n] = src[n];
            n++;
        }
    }
    // The terminator is always written, so a null src gives an empty name.
    dst[n] = '\0';
}

// A surface's node stays with the records when the shape lists go.
template <class Node>
Node* makeNode()
{
    return makeListNode<Node>();
}

// Surface nodes are taken as scene records rather than list nodes. That is why dropListNodes can
// keep l.surfaces after arena->releaseListNodes().
template <>
Surf_struct* makeNode<Surf_struct>()
{
    return makeSceneRecord<Surf_struct>();
}

// Only a named record gets a node, pushed at the head of the list. An unnamed record is just
// returned: no list lookup can find it, and the caller holds the only pointer.
template <class Node, class Record>
Record* link(Node** list, const char* name, Record* record, bool named)
{
    if (named) {
        Node* node = makeNode<Node>();
        copyName(node->name, name);
        node->data = record;
        node->next = *list;
        *list = node;
    }
    return record;
}

// Searches from the head. Because link prepends, the most recently linked of several equal names
// wins. An empty list gives nullptr.
template <class Node>
Node* findNamed(Node* list, const char* name)
{
    for (Node* n = list; n; n = n->next)
        if (std::strcmp(n->name, name) == 0)
            return n;
    return nullptr;
}

template <class Node>
void freeList(Node* list)
{
    // next is read before the node is freed, and each node's record goes before the node itself.
    while (list) {
        Node* next = list->next;
        freeSceneRecord(list->data);
        freeSceneRecord(list);
        list = next;
    }
}

// Frees the record of an object of the given type; types without one have
// nothing to free.
void freeRecord(int type, void* geometry)
{
    // A bounding sphere shares vornSphere with a sphere, and a bounding box shares vornBox with a
    // box. That lets the wrapper's box be freed through this switch.
    switch (type) {
    case objBoundingSphere:
    case objSphere:
        freeSceneRecord(static_cast<vornSphere*>(geometry));
        break;
    case objBoundingBox:
    case objBox:
        freeSceneRecord(static_cast<vornBox*>(geometry));
        break;
    case objPolygon:
        freeSceneRecord(static_cast<vornPolygon*>(geometry));
        break;
    case objCylinder:
        freeSceneRecord(static_cast<vornCylinder*>(geometry));
        break;
    case objCone:
        freeSceneRecord(static_cast<vornCone*>(geometry));
        break;
    case objDisk:
        freeSceneRecord(static_cast<vornDisk*>(geometry));
        break;
    case objQuad:
        freeSceneRecord(static_cast<vornQuad*>(geometry));
        break;
    case objTriangle:
        freeSceneRecord(static_cast<vornTriangle*>(geometry));
        break;
    default:
        break;
    }
}

// The types whose geometry pointer mAddObject keeps. Any other type, the two bounding types
// included, gets a null geometry there.
bool hasRecord(int type)
{
    switch (type) {
    case objSphere: case objBox: case objPolygon: case objCylinder:
    case objCone: case objDisk: case objQuad: case objTriangle:
        return true;
    default:
        return false;
    }
}

// The types mAddObject wraps in a bounding box. A box is not wrapped, and neither are the bounding
// types.
bool isBounded(int type)
{
    switch (type) {
    case objSphere: case objPolygon: case objCylinder: case objCone:
    case objDisk: case objQuad: case objTriangle:
        return true;
    default:
        return false;
    }
}

void setBox(vornBox* box, float xMin, float xMax, float yMin, float yMax,
            float zMin, float zMax)
{
    box->xMin = xMin;
    box->xMax = xMax;
    box->yMin = yMin;
    box->yMax = yMax;
    box->zMin = zMin;
    box->zMax = zMax;
}

// Smallest box around the points, no margin.
void boxAround(vornBox* box, const vornPoint* points, int count)
{
    // With no points the box is left as it was.
    if (count < 1)
        return;
    vornBounds b = boundsOf(points[0]);
    for (int i = 1; i < count; i++)
        boundsGrow(b, points[i]);
    setBox(box, b.xMin, b.xMax, b.yMin, b.yMax, b.zMin, b.zMax);
}

// The wrapper's box, in the inner object's own frame.
void boundShape(vornBox* box, int type, const void* geometry)
{
    // The round shapes get a 1% margin on their sizes. A sphere of radius 2 gives a box of ±2.02
    // on each axis. Disks and quads get a thickness of ±0.01 in z. Polygons and triangles get
    // their points' exact extent.
    switch (type) {
    case objSphere: {
        float r = 1.01f * static_cast<const vornSphere*>(geometry)->radius;
        setBox(box, -r, r, -r, r, -r, r);
        break;
    }
    case objCylinder: {
        const vornCylinder* c = static_cast<const vornCylinder*>(geometry);
        float r = 1.01f * c->radius;
        setBox(box, -r, r, -r, r, 1.01f * c->zMin, 1.01f * c->zMax);
        break;
    }
    case objCone: {
        const vornCone* c = static_cast<const vornCone*>(geometry);
        float r = 1.01f * c->radius;
        // The cone's z range runs from -0.01 * zMin to 1.01 * zMax. For example, zMin 1 and zMax 3
        // give -0.01 to 3.03.
        setBox(box, -r, r, -r, r, -0.01f * c->zMin, 1.01f * c->zMax);
        break;
    }
    case objDisk: {
        float r = 1.01f * static_cast<const vornDisk*>(geometry)->rOuter;
        setBox(box, -r, r, -r, r, -0.01f, 0.01f);
        break;
    }
    case objQuad: {
        const vornQuad* q = static_cast<const vornQuad*>(geometry);
        float w = 1.01f * q->halfWidth;
        float h = 1.01f * q->halfHeight;
        setBox(box, -w, w, -h, h, -0.01f, 0.01f);
        break;
    }
    case objPolygon: {
        const vornPolygon* p = static_cast<const vornPolygon*>(geometry);
        boxAround(box, p->vertices, p->vertexCount);
        break;
    }
    case objTriangle:
        boxAround(box, static_cast<const vornTriangle*>(geometry)->vertices, 3);
        break;
    default:
        break;
    }
}

// Frees an object of the tree: its record and, for a bounding object, the
// enclosed object with its record, when the object owns its geometry.
void freeTreeObject(objct* object)
{
    // Without ownsGeometry only the object itself is freed; its records are left to the lists that
    // hold them. A wrapper frees its inner object's record and the inner object, then its own box
    // through freeRecord.
    if (object->ownsGeometry) {
        bool bounding = object->type == objBoundingSphere || object->type == objBoundingBox;
        if (bounding && object->inner) {
            freeRecord(object->inner->type, object->inner->geometry);
            freeSceneRecord(object->inner);
        }
        freeRecord(object->type, object->geometry);
    }
    freeSceneRecord(object);
}

// Plane normal of three points: normalize((p0 - p1) x (p0 - p2)).
vornPoint planeNormal(const vornPoint* v)
{
    // For p0 = (0,0,0), p1 = (1,0,0), p2 = (0,1,0): a = (-1,0,0), b = (0,-1,0), and the normal is
    // (0,0,1). So points ordered counter-clockwise when seen from the normal's side give that
    // normal.
    vornPoint a, b, n;
    vecSub(&v[0], &v[1], &a);
    vecSub(&v[0], &v[2], &b);
    vecCross(&n, &a, &b);
    vecNormalize(&n);
    return n;
}

vornPoint negated(const vornPoint& p)
{
    return vornPoint{-p.x, -p.y, -p.z};
}

}  // namespace

// A surface is always linked under its name, since link gets true. Its node is a scene record
// because of the makeNode specialization.
void CObjectList::mAddSurface(Surf_struct** list, const char* name, float ambient,
                              float diffuse, float specular, float opacity,
                              float backOpacity, int useBackOpacity,
                              const vornColor& color, float specularPower,
                              float refractiveIndex, float reflectivity,
                              CImageMap* reflectionMap, float bumpiness,
                              CImageMap* bumpMap)
{
    Surface_info* s = makeSceneRecord<Surface_info>();
    s->ambient = ambient;
    s->diffuse = diffuse;
    s->specular = specular;
    s->opacity = opacity;
    s->backOpacity = backOpacity;
    s->useBackOpacity = useBackOpacity;
    s->color = color;
    s->specularPower = specularPower;
    s->refractiveIndex = refractiveIndex;
    s->reflectivity = reflectivity;
    s->bumpiness = bumpiness;
    s->reflectionMap = reflectionMap;
    s->bumpMap = bumpMap;
    link(list, name, s, true);
}

vornSphere* CObjectList::mAddSphere(Sphere_struct** list, const char* name, float radius,
                                    float yLimit, bool named)
{
    vornSphere* s = makeSceneRecord<vornSphere>(named);
    s->radius = radius;
    // The squared radius is stored once so that it need not be recomputed per ray.
    s->radiusSq = radius * radius;
    s->yLimit = yLimit;
    return link(list, name, s, named);
}

vornCylinder* CObjectList::mAddCylinder(Cylinder_struct** list, const char* name,
                                        float radius, float zMax, float zMin, bool named)
{
    vornCylinder* c = makeSceneRecord<vornCylinder>(named);
    c->radius = radius;
    c->zMax = zMax;
    c->zMin = zMin;
    return link(list, name, c, named);
}

vornCone* CObjectList::mAddCone(Cone_struct** list, const char* name, float radius,
                                float slope, float zMax, float zMin, bool named)
{
    vornCone* c = makeSceneRecord<vornCone>(named);
    c->slope = slope;
    c->radius = radius;
    c->zMin = zMin;
    c->zMax = zMax;
    return link(list, name, c, named);
}

// The disk lies in the plane z = 0 (d = 0) and faces -z, with +z as its back. rInner 0 makes it a
// full disk out to radius.
vornDisk* CObjectList::mAddDisk(Disk_struct** list, const char* name, float radius,
                                bool named)
{
    vornDisk* d = makeSceneRecord<vornDisk>(named);
    d->normalCopy = vornPoint{0.0f, 0.0f, -1.0f};
    d->d = 0.0f;
    d->normal = vornPoint{0.0f, 0.0f, -1.0f};
    d->backNormal = vornPoint{0.0f, 0.0f, 1.0f};
    d->rInner = 0.0f;
    d->rOuter = radius;
    return link(list, name, d, named);
}

// The quad lies in z = 0 and faces +z, the opposite of the disk. boundShape takes it to span
// ±halfWidth in x and ±halfHeight in y.
vornQuad* CObjectList::mAddQuad(Quad_struct** list, const char* name, float halfWidth,
                                float halfHeight, bool named)
{
    vornQuad* q = makeSceneRecord<vornQuad>(named);
    q->normal = vornPoint{0.0f, 0.0f, 1.0f};
    q->backNormal = vornPoint{0.0f, 0.0f, -1.0f};
    q->normalCopy = vornPoint{0.0f, 0.0f, 1.0f};
    q->d = 0.0f;
    q->halfWidth = halfWidth;
    q->halfHeight = halfHeight;
    q->marked = 0;
    return link(list, name, q, named);
}

vornBox* CObjectList::mAddBox(Box_struct** list, const char* name, float xMin, float xMax,
                              float yMin, float yMax, float zMin, float zMax, bool named)
{
    vornBox* b = makeSceneRecord<vornBox>(named);
    setBox(b, xMin, xMax, yMin, yMax, zMin, zMax);
    b->enabled = 1;
    return link(list, name, b, named);
}

vornPolygon* CObjectList::mAddPolygon(Polygon_struct** list, const char* name,
                                      const vornPoint* vertices, int count,
                                      const vornPoint* normals, const vornPoint* uvs,
                                      bool named)
{
    vornPolygon* p = makeSceneRecord<vornPolygon>(named);
    // The record has room for eight vertices; more would be written past it.
    if (count > kMaxPolygonVertices)
        count = kMaxPolygonVertices;
    // A negative count is taken as no vertices.
    if (count < 0)
        count = 0;
    p->hasVertexNormals = normals != nullptr;
    p->hasVertexUV = uvs != nullptr;
    p->vertexCount = static_cast<unsigned char>(count);
    const size_t used = static_cast<size_t>(count);
    // At least three points of room are kept, so that planeNormal can read vertices[0..2] even
    // with fewer vertices. The unused points stay zero.
    const size_t planeRoom = used < 3 ? 3 : used;
    // The room holds, in order: the points, the projected pairs, then the normals and u, v pairs
    // if given. For example, 4 vertices with normals and uvs need 12 + 8 + 12 + 8 = 40 floats. 2
    // vertices with neither need 9 + 4 = 13.
    const size_t floats =
        3 * planeRoom + 2 * used + (normals ? 3 * used : 0) + (uvs ? 2 * used : 0);
    static_assert(sizeof(vornPoint) == 3 * sizeof(float) && sizeof(vornUV) == 2 * sizeof(float),
                  "points are laid out as floats");
    float* at;
    // The arena is used only for named polygons when an arena is current. Its room is zero-filled
    // by hand, to match the zeroing new float[]() gives.
    CSceneArena* arena = named ? CSceneArena::current() : nullptr;
    if (arena) {
        at = static_cast<float*>(arena->take(floats * sizeof(float), alignof(float)));
        std::fill(at, at + floats, 0.0f);
    } else {
        at = new float[floats]();
        // ownsRoom marks room taken with new. While it is set, dropListNodes keeps the polygon
        // lists.
        p->ownsRoom = 1;
    }
    // Carves the single block into the four arrays, each one starting where the one before it
    // ends.
    p->vertices = reinterpret_cast<vornPoint*>(at);
    at += 3 * planeRoom;
    p->projected = reinterpret_cast<float(*)[2]>(at);
    at += 2 * used;
    p->vertexNormals = normals ? reinterpret_cast<vornPoint*>(at) : nullptr;
    at += normals ? 3 * used : 0;
    p->vertexUV = uvs ? reinterpret_cast<vornUV*>(at) : nullptr;

    for (int i = 0; i < count; i++) {
        const vornPoint& v = vertices[i];
        p->vertices[i] = v;
        if (normals)
            p->vertexNormals[i] = normals[i];
        if (uvs)
            p->vertexUV[i] = vornUV{uvs[i].x, uvs[i].y};
        // Each vertex counts as a cube of side 2 * kPolygonMargin around it. The first vertex
        // starts the extent and the rest widen it.
        float lx = v.x - kPolygonMargin, hx = v.x + kPolygonMargin;
        float ly = v.y - kPolygonMargin, hy = v.y + kPolygonMargin;
        float lz = v.z - kPolygonMargin, hz = v.z + kPolygonMargin;
        if (i == 0) {
            p->xMin = lx; p->xMax = hx;
            p->yMin = ly; p->yMax = hy;
            p->zMin = lz; p->zMax = hz;
            continue;
        }
        if (lx < p->xMin) p->xMin = lx;
        if (hx > p->xMax) p->xMax = hx;
        if (ly < p->yMin) p->yMin = ly;
        if (hy > p->yMax) p->yMax = hy;
        if (lz < p->zMin) p->zMin = lz;
        if (hz > p->zMax) p->zMax = hz;
    }

    // The plane comes from the first three vertices (zero beyond count).
    vornPoint n = planeNormal(p->vertices);
    p->normal = n;
    const vornPoint& p0 = p->vertices[0];
    // d makes n·x + d = 0 hold on the plane. For example, n = (0,0,1) through p0 = (0,0,5) gives d
    // = -5.
    p->d = -(n.x * p0.x) - (n.y * p0.y) - (n.z * p0.z);

    // The axis where the normal is largest is dropped, so the projection never flattens the
    // polygon to a line. 2 keeps y, z; 3 keeps x, z; 1 keeps x, y. Ties prefer x, then y. For
    // example, n = (0,0,1) gives 1.
    const vornPoint a{std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    if (a.x >= a.y && a.x >= a.z)
        p->projectionAxis = 2;
    else if (a.y >= a.x && a.y >= a.z)
        p->projectionAxis = 3;
    else
        p->projectionAxis = 1;
    for (int i = 0; i < count; i++) {
        const vornPoint& v = p->vertices[i];
        switch (p->projectionAxis) {
        case 2:
            p->projected[i][0] = v.y;
            p->projected[i][1] = v.z;
            break;
        case 3:
            p->projected[i][0] = v.x;
            p->projected[i][1] = v.z;
            break;
        default:
            p->projected[i][0] = v.x;
            p->projected[i][1] = v.y;
            break;
        }
    }
    return link(list, name, p, named);
}

// count is ignored: three vertices are always read, and three normals and uvs when those pointers
// are not null.
vornTriangle* CObjectList::mAddTriangle(Triangle_struct** list, const char* name,
                                        const vornPoint* vertices, int /*count*/,
                                        const vornPoint* normals, const vornPoint* uvs,
                                        bool named)
{
    vornTriangle* t = makeSceneRecord<vornTriangle>(named);
    for (int i = 0; i < 3; i++) {
        t->vertices[i] = vertices[i];
        if (normals)
            t->vertexNormals[i] = normals[i];
        if (uvs)
            t->vertexUV[i] = uvs[i];
    }
    t->hasVertexNormals = normals != nullptr;
    t->hasVertexUV = uvs != nullptr;
    vornPoint n = planeNormal(t->vertices);
    t->normal = n;
    t->normalCopy = n;
    t->d = -vecDot(&n, &t->vertices[0]);
    // backNormal is kept as the exact negation of the plane normal, while normalCopy duplicates
    // it.
    t->backNormal = negated(n);
    return link(list, name, t, named);
}

objct* CObjectList::mAddObject(void* geometry, int type, const char* surfaceName,
                               const char* letters, const float* xs, const float* ys,
                               const float* zs, int count, CImageMap* texture,
                               Surf_struct* surfaces, Sphere_struct* /*spheres*/,
                               Polygon_struct* /*polygons*/, Triangle_struct* /*triangles*/,
                               Quad_struct* /*quads*/, Cylinder_struct* /*cylinders*/,
                               Box_struct** boxes, Cone_struct* /*cones*/,
                               Disk_struct* /*disks*/, objct** objects, int texMode,
                               int* id, bool owned)
{
    objct* o = makeSceneRecord<objct>();
    o->next = nullptr;
    o->inner = nullptr;
    o->texture = texture;
    o->ownsGeometry = owned;
    // Without a texture, texMode is forced to 0 whatever the caller passed.
    o->texMode = texture ? texMode : 0;

    // A given id is used as it is and does not advance nextObjectId. Otherwise ids are handed out
    // in order from the counter.
    if (id) {
        o->id = *id;
    } else {
        o->id = nextObjectId;
        nextObjectId++;
    }

    // The placement counts as identity only when count is 0. A count above 0 clears the flag even
    // if letters is null or empty.
    o->ownIsIdentity = count == 0 ? 1 : 0;
    for (int k = 0; letters && k < count; k++) {
        char c = letters[k];
        if (c == '\0')
            break;  // a string shorter than count: never read past its end
        SPlacement& own = o->ownMatrices();
        // Each letter composes one more step into the forward and inverse matrices, with the
        // inverse step undoing it. Only the rotations are also added to the normal matrix; scaling
        // and translation leave it as it is. Unknown letters are reported and skipped.
        switch (c) {
        case 's':
            matScale(own.forward, xs[k], ys[k], zs[k], 1);
            matScale(own.inverse, 1.0f / xs[k], 1.0f / ys[k], 1.0f / zs[k], 0);
            break;
        case 't':
            matTranslate(own.forward, xs[k], ys[k], zs[k], 1);
            matTranslate(own.inverse, -xs[k], -ys[k], -zs[k], 0);
            break;
        case 'x':
            matRotateX(own.forward, xs[k], 1);
            matRotateX(own.normal, xs[k], 1);
            matRotateX(own.inverse, -xs[k], 0);
            break;
        case 'y':
            matRotateY(own.forward, ys[k], 1);
            matRotateY(own.normal, ys[k], 1);
            matRotateY(own.inverse, -ys[k], 0);
            break;
        case 'z':
            matRotateZ(own.forward, zs[k], 1);
            matRotateZ(own.normal, zs[k], 1);
            matRotateZ(own.inverse, -zs[k], 0);
            break;
        default:
            std::printf("Unknown transformation: %c\n", c);
            break;
        }
    }

    o->type = type;
    // The geometry pointer is kept only for types with a record.
    o->geometry = hasRecord(type) ? geometry : nullptr;

    const char* wanted = surfaceName ? surfaceName : "";
    // When no surface has that name, a message is printed and surface is not set here.
    Surf_struct* s = findNamed(surfaces, wanted);
    if (s)
        o->surface = s->data;
    else
        std::printf("Cannot locate surface %s", wanted);

    // An owned object is not put on the objects list. An unowned one goes to its head.
    if (!owned) {
        o->next = *objects;
        *objects = o;
    }

    // Unbounded types, and objects whose geometry was dropped at the line above, are returned
    // without a wrapper.
    if (!isBounded(type) || !o->geometry)
        return o;

    objct* w = makeSceneRecord<objct>();
    w->type = objBoundingBox;
    w->inner = o;
    // The wrapper takes the inner object's successor, so that replacing the head with it at the
    // assignment below keeps the rest of the list. For an owned object, o->next is null.
    w->next = o->next;
    vornBox* box = makeSceneRecord<vornBox>();
    box->enabled = 1;
    w->geometry = box;

    // The placement moves to the wrapper; the inner object is left identity.
    w->own = std::move(o->own);
    w->ownIsIdentity = o->ownIsIdentity;
    o->ownIsIdentity = 1;

    // The box is built around the inner object in its own frame, which is now identity. The
    // wrapper's moved placement then carries both of them.
    boundShape(box, type, o->geometry);

    w->ownsGeometry = owned;
    w->surface = nullptr;
    w->texture = nullptr;
    w->texMode = 0;
    // The wrapper carries no surface, texture or id of its own; hits report its inner object.
    w->id = 0;

    // For an unowned object, the wrapper replaces the inner object at the head of the list, and
    // inner stays reachable through w->inner. Its box is linked under a generated name bboxname
    // followed by the counter, so freeList(boxes) in mDeleteLists frees it.
    if (!owned) {
        *objects = w;
        char name[kNameLength];
        std::snprintf(name, sizeof name, "bboxname%d", bboxCounter);
        bboxCounter++;
        link(boxes, name, box, true);
    }
    return w;
}

objct* CObjectList::mAddObject(const char* name, const char* surfaceName,
                               const char* letters, const float* xs, const float* ys,
                               const float* zs, int count, CImageMap* texture,
                               Surf_struct* surfaces, Sphere_struct* spheres,
                               Polygon_struct* polygons, Triangle_struct* triangles,
                               Quad_struct* quads, Cylinder_struct* cylinders,
                               Box_struct** boxes, Cone_struct* cones, Disk_struct* disks,
                               objct** objects, int texMode, int* id, bool owned)
{
    // The lists are searched in a fixed order: sphere, polygon, cylinder, box, cone, disk, quad,
    // triangle. A name found in several lists takes the first type. An unknown or null name builds
    // nothing and returns nullptr.
    if (!name)
        return nullptr;
    void* geometry = nullptr;
    int type = 0;
    if (Sphere_struct* n = findNamed(spheres, name)) {
        geometry = n->data;
        type = objSphere;
    } else if (Polygon_struct* n = findNamed(polygons, name)) {
        geometry = n->data;
        type = objPolygon;
    } else if (Cylinder_struct* n = findNamed(cylinders, name)) {
        geometry = n->data;
        type = objCylinder;
    } else if (Box_struct* n = findNamed(boxes ? *boxes : nullptr, name)) {
        geometry = n->data;
        type = objBox;
    } else if (Cone_struct* n = findNamed(cones, name)) {
        geometry = n->data;
        type = objCone;
    } else if (Disk_struct* n = findNamed(disks, name)) {
        geometry = n->data;
        type = objDisk;
    } else if (Quad_struct* n = findNamed(quads, name)) {
        geometry = n->data;
        type = objQuad;
    } else if (Triangle_struct* n = findNamed(triangles, name)) {
        geometry = n->data;
        type = objTriangle;
    } else {
        return nullptr;
    }
    return mAddObject(geometry, type, surfaceName, letters, xs, ys, zs, count, texture,
                      surfaces, spheres, polygons, triangles, quads, cylinders, boxes,
                      cones, disks, objects, texMode, id, owned);
}

// Records are freed through their lists, wrappers' boxes included. The object loop frees only each
// object and its inner object, never their geometry.
void CObjectList::mDeleteLists(Surf_struct* surfaces, Sphere_struct* spheres,
                               Polygon_struct* polygons, Triangle_struct* triangles,
                               Quad_struct* quads, Cylinder_struct* cylinders,
                               Box_struct* boxes, Cone_struct* cones, Disk_struct* disks,
                               objct* objects)
{
    freeList(quads);
    freeList(cones);
    freeList(disks);
    freeList(cylinders);
    freeList(boxes);
    freeList(spheres);
    freeList(polygons);
    freeList(triangles);
    freeList(surfaces);
    while (objects) {
        objct* next = objects->next;
        freeSceneRecord(objects->inner);
        freeSceneRecord(objects);
        objects = next;
    }
}

namespace {

// Whether arena holds every node of list and its record.
template <class Node>
bool droppable(const CSceneArena& arena, const Node* list)
{
    // The arena's release runs no destructors, so nodes must not need one.
    static_assert(std::is_trivially_destructible<Node>::value, "nodes are only dropped");
    for (const Node* n = list; n; n = n->next) {
        if (!arena.holdsListNode(n) || !arena.holds(n->data))
            return false;
    }
    return true;
}

}  // namespace

bool dropListNodes(SceneLists& l)
{
    // Without a current arena nothing is dropped, and l is left unchanged.
    CSceneArena* arena = CSceneArena::current();
    if (!arena)
        return false;
    static_assert(std::is_trivially_destructible<vornSphere>::value &&
                      std::is_trivially_destructible<vornTriangle>::value &&
                      std::is_trivially_destructible<vornQuad>::value &&
                      std::is_trivially_destructible<vornCylinder>::value &&
                      std::is_trivially_destructible<vornBox>::value &&
                      std::is_trivially_destructible<vornCone>::value &&
                      std::is_trivially_destructible<vornDisk>::value,
                  "records left in the arena need no destructor");
    // Every shape list must lie wholly in the arena, nodes and records alike. Otherwise the false
    // return leaves l untouched. Surfaces are not checked, because their nodes are scene records
    // rather than list nodes.
    bool all = droppable(*arena, l.spheres) &&
               droppable(*arena, l.polygons) && droppable(*arena, l.triangles) &&
               droppable(*arena, l.quads) && droppable(*arena, l.cylinders) &&
               droppable(*arena, l.boxes) && droppable(*arena, l.cones) &&
               droppable(*arena, l.disks);
    // A polygon's room is its only part with a destructor: in the arena too.
    for (const Polygon_struct* n = l.polygons; all && n; n = n->next)
        all = !n->data->ownsRoom;
    if (!all)
        return false;
    // Every shape list head is cleared before the nodes are released, so no caller keeps a pointer
    // into released memory. Only surfaces and objects survive. The records stay in the arena, as
    // the static_assert above allows.
    const SceneLists kept = l;
    l = SceneLists{};
    l.surfaces = kept.surfaces;
    l.objects = kept.objects;
    arena->releaseListNodes();
    return true;
}

void CObjectList::mTraverse(bool deleteNodes, bool deleteObjects)
{
    if (!root)
        return;
    // A depth-first walk with an explicit stack instead of recursion. mPop also fills the four
    // matrices, which this walk does not read.
    CStack stack;
    float inverse[16], parentInverse[16], normal[16], parentNormal[16];
    stack.mPush(root);
    while (stack.mHasData()) {
        SObj* node = static_cast<SObj*>(stack.mPop(inverse, parentInverse, normal,
                                                    parentNormal));
        // Sibling and child are read before the node may be freed below. The child is pushed last,
        // so it is visited before the sibling.
        SObj* sibling = node->nextSibling;
        SObj* child = node->firstChild;
        if (sibling)
            stack.mPush(sibling);
        if (child)
            stack.mPush(child);
        if (deleteNodes) {
            // Objects are freed only when nodes are freed as well; deleteObjects alone does
            // nothing.
            if (deleteObjects && node->object)
                freeTreeObject(node->object);
            freeSceneRecord(node);
        }
    }
    // root and current are cleared only after the nodes they point to have been freed. A walk that
    // frees nothing leaves them as they were.
    if (deleteNodes) {
        root = nullptr;
        current = nullptr;
    }
}
