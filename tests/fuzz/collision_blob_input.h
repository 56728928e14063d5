#pragma once
// One fuzz input for the collision blob reader: the bytes as a loaded blob
// would hand them over. When the whole-blob check takes them, every instance
// (up to 64) becomes a poly-soup shape, a sphere is swept through its box
// from above and across, and segments are cast down its tree along the same
// paths. Shared by the fuzz target and the unit test that
// replays the corpus.
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paString.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/paCollisionQueries.h"
#include "engine/physics/paCollisionShape.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace collisionfuzz {

inline void sweepThrough(paCollisionShape* ball, paCollisionShape* shape)
{
    const paAabb box = shapeComputeAabb(shape, shape->m_shapeToParent);
    const vec3 centre = (box.min + box.max) * 0.5f;
    const vec3 half = (box.max - box.min) * 0.5f;
    const vec3 paths[][2] = {
        {centre + vec3(0, half.y + 1, 0), centre - vec3(0, half.y + 1, 0)},
        {centre + vec3(half.x + 1, 0.05f, half.z + 1), centre - vec3(half.x + 1, -0.05f, half.z + 1)},
        {centre, centre + vec3(0.3f, 0.0f, 0.0f)},
    };
    float inverse[16];
    invertAffineMatrix(inverse, shape->m_shapeToParent);
    for (const auto& path : paths) {
        float s[16], e[16];
        makeTranslationMatrix(s, path[0]);
        makeTranslationMatrix(e, path[1]);
        paSweepContactList list;
        collideShapes(ball, s, e, shape, shape->m_shapeToParent, &list);
        // The same path as a segment cast down the mesh's tree.
        paSweepContact hit;
        if (shape->polySoup.mesh)
            castSegmentMesh(shape->polySoup.mesh, transformPoint(inverse, path[0]), transformPoint(inverse, path[1]),
                            &hit);
    }
}

inline void runInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return;
    if (!collisionShapesInitialised())
        collisionShapesInitialise(128);
    // Exactly the input's bytes, so a read past them meets the red zone.
    std::vector<uint8_t> bytes(data, data + size);
    CCollisionSet* set = static_cast<CCollisionSet*>(CCollisionSet::create(paString::fromCString("fuzz")));
    set->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
    if (set->isLoaded()) {
        paCollisionShape* ball = makeSphereShape(0.1f);
        const int32_t n = set->meshInstanceCount() < 64 ? set->meshInstanceCount() : 64;
        for (int32_t i = 0; i < n; ++i) {
            volatile size_t nameLength = std::strlen(set->meshInstanceName(i));
            (void)nameLength;
            paCollisionShape* shape = set->createShapeFromMeshInstance(i);
            sweepThrough(ball, shape);
            shapeDecRef(shape);
        }
        shapeDecRef(ball);
    }
    set->destroy();
}

} // namespace collisionfuzz
