// A scene as a render keeps it: the ten list heads (inherited, so a test
// reads them by name and passes the scene where SceneLists& is wanted) and
// the tree. Everything is freed at the end, lists first, then the nodes.
// Each test adds its own surfaces and nodes.
#pragma once

#include "engine/scene.h"

struct SceneFixture : SceneLists {
    CObjectList list;

    SceneFixture() = default;
    ~SceneFixture()
    {
        CObjectList::mDeleteLists(surfaces, spheres, polygons, triangles, quads, cylinders, boxes,
                                  cones, disks, objects);
        list.mTraverse(true, false);
    }
    SceneFixture(const SceneFixture&) = delete;
    SceneFixture& operator=(const SceneFixture&) = delete;
};
