#pragma once
// A triangle mesh as the narrow phase reads it: a view into a collision set's
// checked copy of its blob, with the reference count that the poly-soup
// shapes on it hold. The count lives here, outside the blob's bytes, and each
// reference also holds the collision set that owns the bytes.
#include "engine/core/math/paAabb.h"

#include <cstdint>

class CCollisionSet;

// 32 bytes: plane (n . p = d for its vertices), vertex indices, edge ids
// (edge i joins Vi and V(i+1 mod 3); negative: no edge contact).
struct paMeshTriangle {
    float nx, ny, nz, d;
    uint16_t v[3];
    int16_t e[3];
    uint32_t unused;
};
static_assert(sizeof(paMeshTriangle) == 32);

// The 48-byte node of every bounding-volume tree: a leaf has child1 -1.
struct paDbvtNode {
    paAabb box;
    int32_t parent;
    int32_t child0;
    int32_t child1;
    uint32_t data;

    bool isLeaf() const { return child1 < 0; }
};
static_assert(sizeof(paDbvtNode) == 48);

// paAabb::overlaps for the tree walks, with the query's centre and half
// extents worked out once (the same arithmetic, so the same answers):
// touching boxes overlap.
struct paBoxQuery {
    float cx, cy, cz, ex, ey, ez;

    explicit paBoxQuery(const paAabb& b)
        : cx((b.min.x + b.max.x) * 0.5f), cy((b.min.y + b.max.y) * 0.5f), cz((b.min.z + b.max.z) * 0.5f),
          ex((b.max.x - b.min.x) * 0.5f), ey((b.max.y - b.min.y) * 0.5f), ez((b.max.z - b.min.z) * 0.5f)
    {
    }
    bool overlaps(const paAabb& a) const
    {
        const float dx = (a.min.x + a.max.x) * 0.5f - cx;
        const float dy = (a.min.y + a.max.y) * 0.5f - cy;
        const float dz = (a.min.z + a.max.z) * 0.5f - cz;
        return !((dx < 0 ? -dx : dx) > (a.max.x - a.min.x) * 0.5f + ex ||
                 (dy < 0 ? -dy : dy) > (a.max.y - a.min.y) * 0.5f + ey ||
                 (dz < 0 ? -dz : dz) > (a.max.z - a.min.z) * 0.5f + ez);
    }
};

struct paCollisionMesh {
    const float* vertices; // four floats each, the fourth not read
    const paMeshTriangle* triangles;
    const paDbvtNode* nodes;
    int32_t vertexCount;
    int32_t edgeCount;
    int32_t triangleCount;
    int32_t nodeCount;
    int32_t root; // -1: no tree
    int32_t refCount;
    CCollisionSet* owner; // null for a mesh made by native code alone

    vec3 vertex(int32_t i) const { return {vertices[i * 4], vertices[i * 4 + 1], vertices[i * 4 + 2]}; }
};

// Reference counting of a mesh; the owner set is held while the count is
// above 0.
void meshAddRef(paCollisionMesh* mesh);
void meshRelease(paCollisionMesh* mesh);
