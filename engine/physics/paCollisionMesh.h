#pragma once
// A triangle mesh as the narrow phase reads it: a view into a collision set's
// checked copy of its blob, with the reference count that the poly-soup
// shapes on it hold. The count lives here, outside the blob's bytes, and each
// reference also holds the collision set that owns the bytes.
#include "engine/core/math/geometry/paAabb.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
        // The same single-precision operations on three lanes at once (the
        // fourth, which boxes do not define, is masked off).
        const __m128 lo = _mm_loadu_ps(&a.min.x);
        const __m128 hi = _mm_loadu_ps(&a.max.x);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 d = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(lo, hi), half), _mm_setr_ps(cx, cy, cz, 0.0f));
        const __m128 absD = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
        const __m128 reach = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), half), _mm_setr_ps(ex, ey, ez, 0.0f));
        return (_mm_movemask_ps(_mm_cmpgt_ps(absD, reach)) & 7) == 0;
#else
        const float dx = (a.min.x + a.max.x) * 0.5f - cx;
        const float dy = (a.min.y + a.max.y) * 0.5f - cy;
        const float dz = (a.min.z + a.max.z) * 0.5f - cz;
        return !((dx < 0 ? -dx : dx) > (a.max.x - a.min.x) * 0.5f + ex ||
                 (dy < 0 ? -dy : dy) > (a.max.y - a.min.y) * 0.5f + ey ||
                 (dz < 0 ? -dz : dz) > (a.max.z - a.min.z) * 0.5f + ez);
#endif
    }
};

// A denser copy of a loaded mesh's tree for the segment walk, which waits on
// memory: 16 bytes a node against 48. Boxes are rounded outward to steps of
// 1/65535 of the root's box (a little grown), so each holds its original; an
// inner node's children sit side by side at index and index + 1, a leaf
// holds ~triangle. original[i] is node i's index in the mesh's own tree.
struct paQuantisedNode {
    uint16_t min[3];
    uint16_t max[3];
    int32_t index;
};
static_assert(sizeof(paQuantisedNode) == 16);

struct paQuantisedTree {
    float origin[3];
    float step[3];
    const paQuantisedNode* nodes; // [0] is the root
    const int32_t* original;
    int32_t count; // nodes

    float lower(int k, uint16_t q) const { return origin[k] + float(q) * step[k]; }
    paAabb box(int32_t i) const
    {
        const paQuantisedNode& n = nodes[i];
        paAabb b;
        b.min = vec3(lower(0, n.min[0]), lower(1, n.min[1]), lower(2, n.min[2]));
        b.max = vec3(lower(0, n.max[0]), lower(1, n.max[1]), lower(2, n.max[2]));
        return b;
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
    // Built when a collision set loads the mesh (meshBuildQuantisedTree);
    // null: the walks read nodes.
    paQuantisedTree* quantised = nullptr;

    vec3 vertex(int32_t i) const { return {vertices[i * 4], vertices[i * 4 + 1], vertices[i * 4 + 2]}; }
};

// Reference counting of a mesh; the owner set is held while the count is
// above 0.
void meshAddRef(paCollisionMesh* mesh);
void meshRelease(paCollisionMesh* mesh);
