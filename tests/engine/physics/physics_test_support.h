#pragma once
// The physics tests' shared pieces: the shape pool for one test, a mesh
// made in memory (with its scratch reserved) and small matrix helpers.
#include "engine/core/math/paMatrix.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/paCollisionMesh.h"
#include "engine/physics/paCollisionQueries.h"
#include "engine/physics/paCollisionShape.h"
#include "tools/blobpack/collisionblob.h"

#include <gtest/gtest.h>

#include <vector>

namespace physicstest {

// The global shape pool for the life of a test; every shape must be gone
// when it ends.
struct ShapePool {
    explicit ShapePool(int32_t capacity = 64) { collisionShapesInitialise(capacity); }
    ~ShapePool()
    {
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
    }
};

inline void translation(float m[16], float x, float y, float z) { makeTranslationMatrix(m, vec3(x, y, z)); }

// Two coplanar triangles in y = 0 sharing the edge from (0, 0, 0) to (1, 0, 1):
// the unit square [0, 1] x [0, 1], facing +y.
inline collisionblob::Mesh squareMesh(float size = 1.0f)
{
    collisionblob::Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {size, 0, 0}, {size, 0, size}, {0, 0, size}};
    // Counter-clockwise seen from +y.
    mesh.triangles = {{0, 2, 1}, {0, 3, 2}};
    return mesh;
}

// A collision set given the bytes as the blob manager would give them.
struct LoadedSet {
    explicit LoadedSet(const std::vector<uint8_t>& bytes, const char* name = "test/collision")
        : set(static_cast<CCollisionSet*>(CCollisionSet::create(paString::fromCString(name))))
    {
        accepted = set->acceptBlob(bytes.data(), uint32_t(bytes.size()));
        if (accepted)
            set->initialiseFromBlob(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    }
    ~LoadedSet() { set->destroy(); }
    LoadedSet(const LoadedSet&) = delete;
    LoadedSet& operator=(const LoadedSet&) = delete;

    CCollisionSet* set;
    bool accepted = false;
};

inline std::vector<uint8_t> oneMeshBlob(const collisionblob::Mesh& mesh, const char* name = "ground")
{
    collisionblob::Instance instance;
    instance.name = name;
    return collisionblob::write({mesh}, {instance});
}

} // namespace physicstest
