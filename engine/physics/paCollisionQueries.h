#pragma once
// The narrow phase: shape A moves from its start pose to its end pose, shape
// B holds still; the tests find where and when they first touch. Times are
// fractions of the sweep in [0, 1] (0: touching at the start), normals are
// unit vectors from B toward A, and the fourth word of every vector is 0.
//
// Nothing here allocates: the mesh sweep takes its triangle list and covered
// markers from the collision scratch, which is sized whenever a mesh is
// loaded (collisionScratchReserve) and never while stepping.
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct paAabb;
struct paCollisionShape;
struct paCollisionMesh;
struct paMeshTriangle;


struct paSweepContactList {
    static constexpr int32_t kCapacity = 4;
    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t zero[2] = {0, 0};
    paSweepContact contacts[kCapacity];

    // Appends when there is room (no test adds more than two).
    void add(const paSweepContact& contact)
    {
        if (count < capacity)
            contacts[count++] = contact;
    }
};

// ---- Pair dispatch ----------------------------------------------------------------

bool canCollideShapes(const paCollisionShape* a, const paCollisionShape* b);
// Empties the list, then runs the pair table's test for [A][B] when there is one.
void collideShapes(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                   const paCollisionShape* b, const float bWorld[16], paSweepContactList* list);

void sweepSpherePlane(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                      const paCollisionShape* b, const float bWorld[16], paSweepContactList* list);
void sweepSphereCapsule(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                        const paCollisionShape* b, const float bWorld[16], paSweepContactList* list);
void sweepSpherePolySoup(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                         const paCollisionShape* b, const float bWorld[16], paSweepContactList* list);
void sweepCapsulePlane(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                       const paCollisionShape* b, const float bWorld[16], paSweepContactList* list);
// Not swept: A's end pose is not read.
void overlapCapsuleCapsule(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                           const paCollisionShape* b, const float bWorld[16], paSweepContactList* list);

// ---- Building blocks ----------------------------------------------------------------

bool sweepPointSphere(const vec3& p0, const vec3& p1, const vec3& centre, float radius, paSweepContact* out);
bool sweepPointCylinder(const vec3& p0, const vec3& p1, const vec3& s0, const vec3& s1, float radius, float* time,
                        vec3* axisPoint, vec3* normal);
bool overlapSphereSegment(const vec3& centre, float sphereRadius, const vec3& s0, const vec3& s1,
                          float capsuleRadius, paSweepContact* out);
bool sweepSphereSegment(const vec3& c0, const vec3& c1, float sphereRadius, const vec3& s0, const vec3& s1,
                        float capsuleRadius, paSweepContact* out);
// A segment of zero length gives its start.
vec3 closestPointOnSegment(const vec3& p, const vec3& a, const vec3& b);
void closestPointsSegmentSegment(const vec3& p0, const vec3& p1, const vec3& q0, const vec3& q1, vec3* onP,
                                 vec3* onQ);

// The triangles whose leaves' boxes touch the query box grown by 0.01, in
// walk order (second child first). False when the capacity was reached.
bool gatherMeshTriangles(const paCollisionMesh* mesh, const paAabb& query, int32_t capacity,
                         const paMeshTriangle** out, int32_t* count);
// Mesh coordinates throughout.
bool sweepSphereMesh(const vec3& c0, const vec3& c1, float radius, const paMeshTriangle* const* triangles,
                     int32_t count, const float* vertices, int32_t vertexCount, int32_t edgeCount,
                     paSweepContact* out);
// The nearest hit from p0 toward p1 of a triangle met from its front, edges
// included (contact time: the fraction of the segment); an exact tie goes to
// the triangle listed first. out may be null (any hit answers). The edge test
// is watertight: a segment through a shared edge or vertex of a mesh meets at
// least one of the triangles round it.
bool castSegmentTriangles(const vec3& p0, const vec3& p1, const paMeshTriangle* const* triangles, int32_t count,
                          const float* vertices, paSweepContact* out);
// castSegmentTriangles over the whole mesh listed as gatherMeshTriangles
// walks it, found by walking the tree along the segment instead, nearest box
// first, until no box left can hold a nearer hit. Mesh coordinates.
bool castSegmentMesh(const paCollisionMesh* mesh, const vec3& p0, const vec3& p1, paSweepContact* out);
// The mesh's quantised tree for castSegmentMesh (none when the tree's boxes
// are not finite), and its release; a mesh without one walks its own nodes
// to the same answers.
void meshBuildQuantisedTree(paCollisionMesh* mesh);
void meshFreeQuantisedTree(paCollisionMesh* mesh);
// Any hit of up to 32 segments at once: bit i is castSegmentTriangles(starts[i],
// ends[i], ..., null), the same arithmetic, with each triangle's vertices
// read once for all the segments that cross its plane.
uint32_t castSegmentsTriangles(const vec3* starts, const vec3* ends, int32_t segments,
                               const paMeshTriangle* const* triangles, int32_t count, const float* vertices);

// ---- Scratch ------------------------------------------------------------------------

// Grows the mesh-query scratch to hold a mesh of these counts. Called when a
// mesh is loaded or made, never while stepping.
void collisionScratchReserve(int32_t triangles, int32_t vertices, int32_t edges);
// The triangle list of the scratch and its capacity.
const paMeshTriangle** collisionScratchTriangles(int32_t* capacity);

// ---- Lua --------------------------------------------------------------------------

extern int32_t g_CollisionQueryFunctionsRegistration;
// findClosestPointOnLine and findClosestPointOnLineToLine.
void luaRegisterCollisionQueryFunctions(paLuaTableScope& scope);
