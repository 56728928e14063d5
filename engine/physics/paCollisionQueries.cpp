#include "engine/physics/paCollisionQueries.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/geometry/paAabb.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/physics/paCollisionMesh.h"
#include "engine/physics/paCollisionShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace {

inline vec3 lerpPoint(const vec3& a, const vec3& b, float t) { return a * (1.0f - t) + b * t; }
inline vec3 origin(const float m[16]) { return {m[12], m[13], m[14]}; }

paSweepContact makeContact(const vec3& pointA, const vec3& pointB, const vec3& normal, float time)
{
    paSweepContact c{};
    c.pointA = pointA;
    c.pointB = pointB;
    c.normal = normal;
    c.time = time;
    return c;
}

vec3 worldPlaneNormal(const paCollisionShape* plane, const float world[16])
{
    return transformVector(world, plane->planeNormal());
}

using PairTest = void (*)(const paCollisionShape*, const float*, const float*, const paCollisionShape*,
                          const float*, paSweepContactList*);

// [kind of A][kind of B]; ORDER paShapeType.
const PairTest kPairTable[kShapeTypeCount][kShapeTypeCount] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, sweepSpherePlane, sweepSphereCapsule, sweepSpherePolySoup},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, sweepCapsulePlane, overlapCapsuleCapsule, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PairTest pairTest(const paCollisionShape* a, const paCollisionShape* b)
{
    const int32_t ta = a->m_shapeType, tb = b->m_shapeType;
    if (ta < 0 || ta >= kShapeTypeCount || tb < 0 || tb >= kShapeTypeCount)
        return nullptr;
    return kPairTable[ta][tb];
}

// ---- The mesh-query scratch: one triangle list and two marker tables,
// single-threaded like the world. Markers hold the stamp of the query that
// covered them, so a new query clears them by taking a new stamp.
struct paCollisionScratch {
    const paMeshTriangle** triangles = nullptr;
    int32_t triangleCapacity = 0;
    uint32_t* edgeStamps = nullptr;
    int32_t edgeCapacity = 0;
    uint32_t* vertexStamps = nullptr;
    int32_t vertexCapacity = 0;
    uint32_t stamp = 0;
};
paCollisionScratch g_scratch;

template <class T>
void growTable(T** table, int32_t* capacity, int32_t needed)
{
    if (needed <= *capacity)
        return;
    T* grown = static_cast<T*>(paAlloc(needed * int32_t(sizeof(T))));
    std::memset(static_cast<void*>(grown), 0, size_t(needed) * sizeof(T));
    paFree(*table);
    *table = grown;
    *capacity = needed;
}

uint32_t nextStamp()
{
    if (++g_scratch.stamp == 0) {
        // After four billion queries the old stamps could match again.
        std::memset(g_scratch.edgeStamps, 0, size_t(g_scratch.edgeCapacity) * sizeof(uint32_t));
        std::memset(g_scratch.vertexStamps, 0, size_t(g_scratch.vertexCapacity) * sizeof(uint32_t));
        g_scratch.stamp = 1;
    }
    return g_scratch.stamp;
}

} // namespace

void collisionScratchReserve(int32_t triangles, int32_t vertices, int32_t edges)
{
    growTable(&g_scratch.triangles, &g_scratch.triangleCapacity, triangles);
    growTable(&g_scratch.vertexStamps, &g_scratch.vertexCapacity, vertices);
    growTable(&g_scratch.edgeStamps, &g_scratch.edgeCapacity, edges);
}

const paMeshTriangle** collisionScratchTriangles(int32_t* capacity)
{
    *capacity = g_scratch.triangleCapacity;
    return g_scratch.triangles;
}

bool canCollideShapes(const paCollisionShape* a, const paCollisionShape* b) { return pairTest(a, b) != nullptr; }

void collideShapes(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                   const paCollisionShape* b, const float bWorld[16], paSweepContactList* list)
{
    list->count = 0;
    if (PairTest test = pairTest(a, b))
        test(a, aStart, aEnd, b, bWorld, list);
}

void sweepSpherePlane(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                      const paCollisionShape* b, const float bWorld[16], paSweepContactList* list)
{
    paSweepContact contact;
    if (sweepSpherePlaneRaw(origin(aStart), origin(aEnd), a->sphere.radius, origin(bWorld),
                            worldPlaneNormal(b, bWorld), &contact))
        list->add(contact);
}

bool sweepPointSphere(const vec3& p0, const vec3& p1, const vec3& c, float radius, paSweepContact* out)
{
    const vec3 v = p1 - p0;
    const float vv = lengthSqr3(v);
    if (vv < 1e-5f)
        return false;
    const float t0 = dot3(c - p0, v) / vv;
    const float q2 = lengthSqr3(p0 + v * t0 - c);
    const float r2 = radius * radius;
    if (q2 > r2)
        return false;
    const float t = t0 - std::sqrt(r2 - q2) / std::sqrt(vv);
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    const vec3 p = p0 + v * t;
    *out = makeContact(p, p, normalize3(p - c), t);
    return true;
}

bool sweepPointCylinder(const vec3& p0, const vec3& p1, const vec3& s0, const vec3& s1, float radius, float* time,
                        vec3* axisPoint, vec3* normal)
{
    const vec3 v = p1 - p0;
    const vec3 w = s1 - s0;
    const float ww = lengthSqr3(w);
    if (ww < 1e-4f)
        return false;
    // The plane holding the segment's line and the lines' common perpendicular.
    const vec3 planeNormal = cross3(w, cross3(w, v));
    const float nn = lengthSqr3(planeNormal);
    if (!(nn > 0.0f))
        return false;
    const vec3 unit = planeNormal / std::sqrt(nn);
    const float d0 = dot3(p0 - s0, unit);
    const float d1 = dot3(p1 - s0, unit);
    if (std::fabs(d0 - d1) < 1e-4f)
        return false;
    const float c = d0 / (d0 - d1);
    const vec3 x = p0 + v * c;
    const float e = dot3(x - s0, w) / ww;
    const float dist2 = lengthSqr3(x - (s0 + w * e));
    const float r2 = radius * radius;
    if (dist2 > r2)
        return false;
    const float lengthV = std::sqrt(lengthSqr3(v));
    const float lengthW = std::sqrt(ww);
    const float cosA = dot3(w, v) / (lengthW * lengthV);
    const float sin2 = 1.0f - cosA * cosA;
    if (!(sin2 > 0.0f))
        return false;
    const float k = std::sqrt((r2 - dist2) / sin2);
    const float t = c - k / lengthV;
    const float s = e - k * cosA / lengthW;
    if (!(t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f))
        return false;
    const vec3 onAxis = s0 + w * s;
    *time = t;
    *axisPoint = onAxis;
    *normal = normalize3(p0 + v * t - onAxis);
    return true;
}

bool overlapSphereSegment(const vec3& c, float r, const vec3& s0, const vec3& s1, float capsuleRadius,
                          paSweepContact* out)
{
    const vec3 w = s1 - s0;
    const float ww = lengthSqr3(w);
    float s = ww > 0.0f ? dot3(c - s0, w) / ww : 0.0f;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    const vec3 q = s0 + w * s;
    const vec3 d = c - q;
    const float dd = lengthSqr3(d);
    const float reach = r + capsuleRadius;
    if (reach * reach < dd)
        return false;
    const vec3 n = dd <= 1e-4f ? vec3(0.0f, 1.0f, 0.0f) : d / std::sqrt(dd);
    *out = makeContact(c - n * r, q + n * capsuleRadius, n, 0.0f);
    return true;
}

bool sweepSphereSegment(const vec3& c0, const vec3& c1, float r, const vec3& s0, const vec3& s1,
                        float capsuleRadius, paSweepContact* out)
{
    if (overlapSphereSegment(c0, r, s0, s1, capsuleRadius, out))
        return true;
    const float reach = r + capsuleRadius;
    float t;
    vec3 axisPoint, n;
    if (sweepPointCylinder(c0, c1, s0, s1, reach, &t, &axisPoint, &n)) {
        const vec3 p = axisPoint + n * capsuleRadius;
        *out = makeContact(p, p, n, t);
        return true;
    }
    // The earlier of the two end caps: a path along the axis from the S1 end
    // meets S1 first, and S0 only after passing through the capsule.
    paSweepContact hit0, hit1;
    const bool at0 = sweepPointSphere(c0, c1, s0, reach, &hit0);
    const bool at1 = sweepPointSphere(c0, c1, s1, reach, &hit1);
    if (!at0 && !at1)
        return false;
    const paSweepContact& hit = at0 && (!at1 || hit0.time <= hit1.time) ? hit0 : hit1;
    const vec3 p = lerpPoint(c0, c1, hit.time) - hit.normal * r;
    *out = makeContact(p, p, hit.normal, hit.time);
    return true;
}

void sweepSphereCapsule(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                        const paCollisionShape* b, const float bWorld[16], paSweepContactList* list)
{
    vec3 s0, s1;
    capsuleEnds(b, bWorld, &s0, &s1);
    paSweepContact contact;
    if (sweepSphereSegment(origin(aStart), origin(aEnd), a->sphere.radius, s0, s1, b->capsule.radius, &contact))
        list->add(contact);
}

void sweepCapsulePlane(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                       const paCollisionShape* b, const float bWorld[16], paSweepContactList* list)
{
    const vec3 n = worldPlaneNormal(b, bWorld);
    const float d = dot3(n, origin(bWorld));
    const float r = a->capsule.radius;
    vec3 a0, b0, a1, b1;
    capsuleEnds(a, aStart, &a0, &b0);
    capsuleEnds(a, aEnd, &a1, &b1);
    const float da = dot3(n, a0) - d;
    const float db = dot3(n, b0) - d;
    bool touching = false;
    if (r >= da) {
        list->add(makeContact(a0 - n * r, a0 - n * da, n, 0.0f));
        touching = true;
    }
    if (r >= db) {
        list->add(makeContact(b0 - n * r, b0 - n * db, n, 0.0f));
        touching = true;
    }
    if (touching)
        return;
    const float da1 = dot3(n, a1) - d;
    const float db1 = dot3(n, b1) - d;
    const bool hitA = r > da1;
    const bool hitB = r > db1;
    const float ta = hitA ? (da - r) / (da - da1) : 0.0f;
    const float tb = hitB ? (db - r) / (db - db1) : 0.0f;
    auto contactAt = [&](const vec3& start, const vec3& end, float t) {
        const vec3 p = lerpPoint(start, end, t) - n * r;
        return makeContact(p, p, n, t);
    };
    if (hitA && hitB && ta == tb) {
        list->add(contactAt(b0, b1, tb));
        list->add(contactAt(a0, a1, ta));
    } else if (hitA && (!hitB || ta < tb)) {
        list->add(contactAt(a0, a1, ta));
    } else if (hitB) {
        list->add(contactAt(b0, b1, tb));
    }
}

void overlapCapsuleCapsule(const paCollisionShape* a, const float aStart[16], const float*,
                           const paCollisionShape* b, const float bWorld[16], paSweepContactList* list)
{
    vec3 a0, a1, b0, b1, qa, qb;
    capsuleEnds(a, aStart, &a0, &a1);
    capsuleEnds(b, bWorld, &b0, &b1);
    closestPointsSegmentSegment(a0, a1, b0, b1, &qa, &qb);
    const float ra = a->capsule.radius, rb = b->capsule.radius;
    const vec3 d = qa - qb;
    const float dd = lengthSqr3(d);
    if ((ra + rb) * (ra + rb) <= dd)
        return;
    vec3 n;
    if (dd <= 1e-4f) {
        const vec3 o = origin(aStart) - origin(bWorld);
        const float oo = lengthSqr3(o);
        n = oo >= 0.01f ? o / std::sqrt(oo) : vec3(0.0f, 1.0f, 0.0f);
    } else {
        n = d / std::sqrt(dd);
    }
    list->add(makeContact(qa - n * ra, qb + n * rb, n, 0.0f));
}

vec3 closestPointOnSegment(const vec3& p, const vec3& a, const vec3& b)
{
    const vec3 ab = b - a;
    const float abab = lengthSqr3(ab);
    if (!(abab > 0.0f))
        return a;
    float s = dot3(p - a, ab) / abab;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    return a + ab * s;
}

namespace {

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// The parameter on segment start + dir whose point p projects to; 0 when
// the ends' projections differ by less than 1e-4.
float projectParameter(const vec3& p, const vec3& start, const vec3& dir)
{
    const float dd = lengthSqr3(dir);
    if (dd < 1e-4f)
        return 0.0f;
    return dot3(p - start, dir) / dd;
}

} // namespace

void closestPointsSegmentSegment(const vec3& p0, const vec3& p1, const vec3& q0, const vec3& q1, vec3* onP,
                                 vec3* onQ)
{
    const vec3 d1 = p1 - p0;
    const vec3 d2 = q1 - q0;
    const vec3 n = cross3(cross3(d1, d2), d2);
    const float e0 = dot3(p0 - q0, n);
    const float e1 = dot3(p1 - q0, n);
    if (std::fabs(e0 - e1) >= 1e-4f) {
        float s = clamp01(e0 / (e0 - e1));
        vec3 ps = p0 + d1 * s;
        const float tRaw = projectParameter(ps, q0, d2);
        const float t = clamp01(tRaw);
        const vec3 qt = q0 + d2 * t;
        if (t != tRaw) {
            s = clamp01(projectParameter(qt, p0, d1));
            ps = p0 + d1 * s;
        }
        *onP = ps;
        *onQ = qt;
        return;
    }
    // Parallel lines.
    const float d2d2 = lengthSqr3(d2);
    if (d2d2 < 1e-8f) {
        const vec3 mid = (q0 + q1) * 0.5f;
        *onQ = mid;
        *onP = lengthSqr3(p0 - mid) < lengthSqr3(p1 - mid) ? p0 : p1;
        return;
    }
    const float length = std::sqrt(d2d2);
    vec3 u = d2 / length;
    vec3 start = q0, end = q1;
    if (dot3(u, d1) < 0.0f) {
        u = -u;
        start = q1;
        end = q0;
    }
    if (dot3(p1 - start, u) < 0.0f) {
        *onP = p1;
        *onQ = start;
        return;
    }
    if (dot3(p0 - start, u) > length) {
        *onP = p0;
        *onQ = end;
        return;
    }
    const float lo = std::fmax(dot3(p0 - start, u), 0.0f);
    const float hi = std::fmin(dot3(p1 - start, u), length);
    const vec3 q = start + u * ((lo + hi) * 0.5f);
    *onQ = q;
    const float d1d1 = lengthSqr3(d1);
    if (d1d1 < 1e-4f)
        *onP = (p0 + p1) * 0.5f;
    else
        *onP = p0 + d1 * (dot3(q - p0, d1) / d1d1);
}

bool gatherMeshTriangles(const paCollisionMesh* mesh, const paAabb& query, int32_t capacity,
                         const paMeshTriangle** out, int32_t* count)
{
    *count = 0;
    if (mesh->root < 0)
        return true;
    paAabb grown = query;
    grown.inflate(0.01f);
    const paBoxQuery box(grown);
    constexpr int32_t kStack = 1000;
    int32_t stack[kStack];
    int32_t top = 0;
    stack[top++] = mesh->root;
    while (top > 0) {
        const paDbvtNode& node = mesh->nodes[stack[--top]];
        if (!box.overlaps(node.box))
            continue;
        if (node.isLeaf()) {
            out[(*count)++] = &mesh->triangles[node.data];
            if (*count == capacity)
                return false;
            continue;
        }
        // A loaded tree is checked to fit this stack.
        if (top + 2 > kStack)
            paFatal("a collision mesh tree is deeper than the walk's %d entries", kStack);
        stack[top++] = node.child0;
        stack[top++] = node.child1;
    }
    return true;
}

namespace {

enum : int32_t { kFeatureFace = 0, kFeatureEdge = 1, kFeatureVertex = 2 };

// How much earlier (a fraction of the sweep) a covered candidate must come
// than every uncovered one to be the contact; within it the uncovered face
// wins, as on a flat mesh where edge and face touch together.
constexpr float kCoveredLead = 1e-4f;

struct paMeshCandidate {
    int32_t type;
    int32_t id;
    vec3 pointA;
    vec3 pointB;
    vec3 normal;
    float time;
};

struct paCandidateList {
    static constexpr int32_t kCapacity = 32;
    paMeshCandidate entries[kCapacity];
    int32_t count = 0;

    // Keeps later candidates too, in the order found: when every earliest
    // one turns out covered, a later one (or, failing all, the earliest
    // itself) is still a contact, so the sphere never passes through the
    // mesh. Full, the latest one makes room for an earlier; a candidate no
    // earlier than every kept one is dropped.
    void add(int32_t type, int32_t id, const vec3& a, const vec3& b, const vec3& n, float t)
    {
        if (count == kCapacity) {
            int32_t latest = 0;
            for (int32_t i = 1; i < count; ++i)
                if (entries[i].time >= entries[latest].time)
                    latest = i;
            if (!(t < entries[latest].time))
                return;
            for (int32_t i = latest; i + 1 < count; ++i)
                entries[i] = entries[i + 1];
            --count;
        }
        entries[count++] = {type, id, a, b, n, t};
    }
};

} // namespace

bool sweepSphereMesh(const vec3& c0, const vec3& c1, float r, const paMeshTriangle* const* triangles, int32_t count,
                     const float* vertices, int32_t vertexCount, int32_t edgeCount, paSweepContact* out)
{
    if (vertexCount > g_scratch.vertexCapacity || edgeCount > g_scratch.edgeCapacity)
        paFatal("a collision mesh of %d vertices and %d edges was swept without reserving its scratch", vertexCount,
                edgeCount);
    const uint32_t stamp = nextStamp();
    uint32_t* edgeCovered = g_scratch.edgeStamps;
    uint32_t* vertexCovered = g_scratch.vertexStamps;
    auto vertexAt = [vertices](int32_t i) { return vec3(vertices[i * 4], vertices[i * 4 + 1], vertices[i * 4 + 2]); };
    auto coverEdge = [&](int32_t id) {
        if (id >= 0)
            edgeCovered[id] = stamp;
    };
    paCandidateList candidates;
    const float r2 = r * r;

    for (int32_t ti = 0; ti < count; ++ti) {
        const paMeshTriangle& tri = *triangles[ti];
        const vec3 n(tri.nx, tri.ny, tri.nz);
        const vec3 v[3] = {vertexAt(tri.v[0]), vertexAt(tri.v[1]), vertexAt(tri.v[2])};
        vec3 m[3];
        for (int i = 0; i < 3; ++i)
            m[i] = normalize3(cross3(n, v[i] - v[(i + 1) % 3]));
        const float u = dot3(n, c0) - tri.d;
        bool edgeHandled1[3] = {false, false, false};
        bool vertexHandled1[3] = {false, false, false};
        bool anyHandled1 = false;

        if (u >= -r && u <= r) {
            const float rho2 = r2 - u * u;
            bool face = true;
            bool abandoned = false;
            for (int i = 0; i < 3 && !abandoned; ++i) {
                const float g = dot3(m[i], v[i] - c0);
                if (g > 0.0f && g * g > rho2) {
                    face = false;
                    abandoned = true;
                    break;
                }
                const vec3 edge = v[(i + 1) % 3] - v[i];
                const float ee = lengthSqr3(edge);
                const float along = ee > 0.0f ? dot3(c0 - v[i], edge) / ee : -1.0f;
                const bool between = along >= 0.0f && along <= 1.0f;
                if (g < 0.0f) {
                    if (between) {
                        coverEdge(tri.e[i]);
                        edgeHandled1[i] = true;
                    }
                } else {
                    face = false;
                    if (between) {
                        edgeHandled1[i] = true;
                        if (tri.e[i] >= 0) {
                            const vec3 e = c0 - n * u + m[i] * g;
                            const vec3 toCentre = c0 - e;
                            const float len2 = lengthSqr3(toCentre);
                            const vec3 normal = len2 < 1e-8f ? -m[i] : toCentre / std::sqrt(len2);
                            candidates.add(kFeatureEdge, tri.e[i], c0 - normal * r, e, normal, 0.0f);
                        }
                    }
                }
            }
            if (!abandoned) {
                for (int k = 0; k < 3; ++k) {
                    const vec3 toCentre = c0 - v[k];
                    const float dist2 = lengthSqr3(toCentre);
                    if (dist2 > r2)
                        continue;
                    const int32_t index = tri.v[k];
                    if (face || edgeHandled1[k] || edgeHandled1[(k + 2) % 3]) {
                        vertexCovered[index] = stamp;
                    } else {
                        const vec3 normal = dist2 < 1e-8f ? -m[k] : toCentre / std::sqrt(dist2);
                        candidates.add(kFeatureVertex, index, c0 - normal * r, v[k], normal, 0.0f);
                    }
                    vertexHandled1[k] = true;
                }
                if (face) {
                    candidates.add(kFeatureFace, ti, c0 - n * r, c0 - n * u, n, 0.0f);
                    anyHandled1 = true;
                }
            }
            for (int i = 0; i < 3; ++i)
                anyHandled1 = anyHandled1 || edgeHandled1[i] || vertexHandled1[i];
        }

        const float u1 = dot3(n, c1) - tri.d;
        if (u - r > 0.0f && u1 - r < 0.0f) {
            const float t = (u - r) / ((u - r) - (u1 - r));
            const vec3 p = c0 + (c1 - c0) * t;
            bool facePossible = !anyHandled1;
            bool edgeHandled[3] = {edgeHandled1[0], edgeHandled1[1], edgeHandled1[2]};
            for (int i = 0; i < 3; ++i) {
                const float o = dot3(m[i], v[i] - p);
                if (edgeHandled1[i]) {
                    if (o > 0.0f)
                        facePossible = false;
                    continue;
                }
                float hitTime;
                vec3 axisPoint, hitNormal;
                if (sweepPointCylinder(c0, c1, v[i], v[(i + 1) % 3], o < 0.0f ? r + 0.001f : r, &hitTime, &axisPoint,
                                       &hitNormal)) {
                    edgeHandled[i] = true;
                    if (o < 0.0f) {
                        coverEdge(tri.e[i]);
                    } else {
                        facePossible = false;
                        if (tri.e[i] >= 0)
                            candidates.add(kFeatureEdge, tri.e[i], axisPoint, axisPoint, hitNormal, hitTime);
                    }
                } else if (o > 0.0f) {
                    facePossible = false;
                }
            }
            bool faceFound = false;
            if (facePossible) {
                const vec3 point = p - n * r;
                candidates.add(kFeatureFace, ti, point, point, n, t);
                faceFound = true;
            }
            for (int k = 0; k < 3; ++k) {
                if (vertexHandled1[k])
                    continue;
                paSweepContact hit;
                if (!sweepPointSphere(c0, c1, v[k], r, &hit))
                    continue;
                const int32_t index = tri.v[k];
                if (faceFound || edgeHandled[k] || edgeHandled[(k + 2) % 3]) {
                    vertexCovered[index] = stamp;
                } else {
                    const vec3 point = lerpPoint(c0, c1, hit.time) - hit.normal * r;
                    candidates.add(kFeatureVertex, index, point, point, hit.normal, hit.time);
                }
            }
        }
    }

    // The first, in the order found, of the earliest candidates that are not
    // covered edges or vertices. Covering hides an edge or vertex whose
    // neighbour's face touches at the same time; on a convex surface of
    // small triangles that face can be ruled out too, and then a covered
    // candidate clearly earlier than any other is the first touch: the
    // sphere must not pass through, nor sink in before its contact.
    const paMeshCandidate* best = nullptr;
    const paMeshCandidate* earliest = nullptr;
    for (int32_t i = 0; i < candidates.count; ++i) {
        const paMeshCandidate& c = candidates.entries[i];
        if (!earliest || c.time < earliest->time)
            earliest = &c;
        if (c.type == kFeatureEdge && edgeCovered[c.id] == stamp)
            continue;
        if (c.type == kFeatureVertex && vertexCovered[c.id] == stamp)
            continue;
        if (!best || c.time < best->time)
            best = &c;
    }
    if (!earliest)
        return false;
    if (!best || earliest->time < best->time - kCoveredLead)
        best = earliest;
    *out = makeContact(best->pointA, best->pointB, best->normal, best->time);
    return true;
}

void sweepSpherePolySoup(const paCollisionShape* a, const float aStart[16], const float aEnd[16],
                         const paCollisionShape* b, const float bWorld[16], paSweepContactList* list)
{
    const paCollisionMesh* mesh = b->polySoup.mesh;
    if (!mesh)
        return;
    float inverse[16];
    invertAffineMatrix(inverse, bWorld);
    const vec3 c0 = transformPoint(inverse, origin(aStart));
    const vec3 c1 = transformPoint(inverse, origin(aEnd));
    const float r = a->sphere.radius;
    paAabb query = paAabb::fromMinMax(c0, c0);
    query.expandToPoint(c1);
    query.inflate(r + 0.02f);
    int32_t capacity;
    const paMeshTriangle** gathered = collisionScratchTriangles(&capacity);
    if (capacity < mesh->triangleCount)
        paFatal("a collision mesh of %d triangles was swept without reserving its scratch", mesh->triangleCount);
    int32_t found;
    // The scratch holds every triangle of the mesh, so the gather never runs out.
    gatherMeshTriangles(mesh, query, capacity, gathered, &found);
    if (found == 0)
        return;
    paSweepContact local;
    if (!sweepSphereMesh(c0, c1, r, gathered, found, mesh->vertices, mesh->vertexCount, mesh->edgeCount, &local))
        return;
    list->add(makeContact(transformPoint(bWorld, local.pointA), transformPoint(bWorld, local.pointB),
                          transformVector(bWorld, local.normal), local.time));
}

namespace {

// A triangle's vertices.
inline void segmentCastVertices(const paMeshTriangle& tri, const float* vertices, vec3 v[3])
{
    for (int k = 0; k < 3; ++k) {
        const float* w = vertices + tri.v[k] * 4;
        v[k] = vec3(w[0], w[1], w[2]);
    }
}

// The segment's line seen end on: vertices are taken relative to p0 and
// sheared along d onto the plane across d's largest axis, where the line is
// the origin. Each vertex lands in the same place whichever triangle reads
// it, and an edge's test there is exactly negated when the edge is walked
// the other way (the same two products, subtracted the other way round), so
// a line through a shared edge or vertex is inside at least one of the
// triangles round it. Testing a crossing point worked out first is not:
// the point rounds off the plane and can fall outside them all.
struct paSegmentShear {
    int kx = 0, ky = 1, kz = 2;
    float sx = 0.0f, sy = 0.0f;

    explicit paSegmentShear(const vec3& d)
    {
        const float m[3] = {d.x < 0.0f ? -d.x : d.x, d.y < 0.0f ? -d.y : d.y, d.z < 0.0f ? -d.z : d.z};
        kz = m[0] > m[1] ? (m[0] > m[2] ? 0 : 2) : (m[1] > m[2] ? 1 : 2);
        kx = (kz + 1) % 3;
        ky = (kx + 1) % 3;
        const float dz = (&d.x)[kz];
        // Looking down d rather than up it keeps the stored winding's sign.
        if (dz < 0.0f)
            std::swap(kx, ky);
        if (dz != 0.0f) {
            sx = (&d.x)[kx] / dz;
            sy = (&d.x)[ky] / dz;
        }
    }

    // Whether the line meets the triangle of vertices v inside its edges or
    // on them: each edge's 2D cross product is at least 0 for the stored
    // winding (clockwise seen from the front).
    bool inside(const vec3 v[3], const vec3& p0) const
    {
        float x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            const vec3 a = v[k] - p0;
            const float az = (&a.x)[kz];
            x[k] = (&a.x)[kx] - sx * az;
            y[k] = (&a.x)[ky] - sy * az;
        }
        return x[0] * y[1] - y[0] * x[1] >= 0.0f && x[1] * y[2] - y[1] * x[2] >= 0.0f &&
               x[2] * y[0] - y[2] * x[0] >= 0.0f;
    }
};

// Far more than rounding moves a crossing point (up to kilometres from the
// origin): a box grown by it holds every hit on its triangles, and a box or
// plane that starts more than it past the best hit holds none as near.
constexpr float kSegmentCastMargin = 0.01f;
constexpr float kSegmentCastFar = 100000.0f; // nothing is hit farther

// A segment cast from p0 toward p1: the triangles it crosses from their front,
// the nearest by distance from p0 kept, an exact tie to the one met first.
// Which triangles are skipped never changes the answer, so any order of
// visiting them that keeps ties by the list's order gives the same bits.
struct paSegmentCast {
    vec3 p0, p1, d;
    paSegmentShear shear;
    float best = kSegmentCastFar;

    paSegmentCast(const vec3& from, const vec3& to) : p0(from), p1(to), d(to - from), shear(d) {}

    // Where the segment crosses the triangle's plane from the front, inside
    // its edges or on them, unless the plane starts too far to beat best.
    bool cross(const paMeshTriangle& tri, const float* vertices, vec3* p, float* s) const
    {
        const vec3 n(tri.nx, tri.ny, tri.nz);
        const float a = dot3(n, p0) - tri.d;
        // A plane that starts more than the margin past the best hit holds
        // no hit as near: none is nearer than its plane, bar rounding.
        if (!(a < kSegmentCastFar) || a > best + kSegmentCastMargin)
            return false;
        const float b = dot3(n, p1) - tri.d;
        if (!(b < 0.0f && 0.0f < a))
            return false;
        vec3 v[3];
        segmentCastVertices(tri, vertices, v);
        if (!shear.inside(v, p0))
            return false;
        *s = a / (a - b);
        *p = p0 + d * *s;
        return true;
    }
};

// Whether leaf a comes before leaf b in gatherMeshTriangles' walk (second
// child first): how the list cast, fed that walk, settles an exact tie.
bool segmentCastWalksFirst(const paDbvtNode* nodes, int32_t a, int32_t b)
{
    auto depth = [nodes](int32_t i) {
        int32_t levels = 0;
        for (; nodes[i].parent >= 0; i = nodes[i].parent)
            ++levels;
        return levels;
    };
    int32_t da = depth(a), db = depth(b);
    for (; da > db; --da)
        a = nodes[a].parent;
    for (; db > da; --db)
        b = nodes[b].parent;
    while (nodes[a].parent != nodes[b].parent) {
        a = nodes[a].parent;
        b = nodes[b].parent;
    }
    return nodes[nodes[a].parent].child1 == a;
}

// The segment's parameter interval in a node's box grown by kSegmentCastMargin
// on every side, by slabs.
struct paSegmentSlabs {
    float lo[4], hi[4], inverse[4]; // interval ends (min + lo) * inverse and (max + hi) * inverse

    explicit paSegmentSlabs(const vec3& p0, const vec3& p1)
    {
        const float start[3] = {p0.x, p0.y, p0.z}, delta[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = -kSegmentCastMargin - start[k];
            hi[k] = kSegmentCastMargin - start[k];
            // A finite stand-in for an axis the segment does not move along:
            // its slab is then everything or nothing, never 0 * infinity.
            const float m = delta[k] < 0.0f ? -delta[k] : delta[k];
            inverse[k] = m < 1e-30f ? 1e30f : 1.0f / delta[k];
        }
        lo[3] = hi[3] = inverse[3] = 0.0f;
    }

    // The entry parameter when the interval meets [0, limit].
    bool enters(const paAabb& box, float limit, float* entry) const
    {
#if defined(__SSE2__)
        return enters(_mm_loadu_ps(&box.min.x), _mm_loadu_ps(&box.max.x), limit, entry);
    }

    // The same from the box's corners in lanes 0 to 2 (lane 3 is not read).
    bool enters(__m128 boxMin, __m128 boxMax, float limit, float* entry) const
    {
        const __m128 t0 = _mm_mul_ps(_mm_add_ps(boxMin, _mm_loadu_ps(lo)), _mm_loadu_ps(inverse));
        const __m128 t1 = _mm_mul_ps(_mm_add_ps(boxMax, _mm_loadu_ps(hi)), _mm_loadu_ps(inverse));
        const __m128 near = _mm_min_ps(t0, t1), far = _mm_max_ps(t0, t1);
        const __m128 in = _mm_max_ss(_mm_max_ss(near, _mm_shuffle_ps(near, near, 0x55)),
                                     _mm_max_ss(_mm_shuffle_ps(near, near, 0xAA), _mm_setzero_ps()));
        const __m128 out = _mm_min_ss(_mm_min_ss(far, _mm_shuffle_ps(far, far, 0x55)),
                                      _mm_min_ss(_mm_shuffle_ps(far, far, 0xAA), _mm_set_ss(limit)));
        *entry = _mm_cvtss_f32(in);
        return _mm_comile_ss(in, out);
#else
        const float mins[3] = {box.min.x, box.min.y, box.min.z}, maxs[3] = {box.max.x, box.max.y, box.max.z};
        float in = 0.0f, out = limit;
        for (int k = 0; k < 3; ++k) {
            const float t0 = (mins[k] + lo[k]) * inverse[k], t1 = (maxs[k] + hi[k]) * inverse[k];
            in = std::max(in, std::min(t0, t1));
            out = std::min(out, std::max(t0, t1));
        }
        *entry = in;
        return in <= out;
#endif
    }
};

// The two trees castSegmentMesh walks, one interface: the mesh's own nodes,
// or its quantised copy. node() names a node as the tie rule knows it.
struct paOwnTreeView {
    const paCollisionMesh* mesh;
    int32_t root() const { return mesh->root; }
    bool isLeaf(int32_t i) const { return mesh->nodes[i].isLeaf(); }
    uint32_t triangle(int32_t i) const { return mesh->nodes[i].data; }
    int32_t child0(int32_t i) const { return mesh->nodes[i].child0; }
    int32_t child1(int32_t i) const { return mesh->nodes[i].child1; }
    bool enters(const paSegmentSlabs& slabs, int32_t i, float limit, float* entry) const
    {
        return slabs.enters(mesh->nodes[i].box, limit, entry);
    }
    int32_t node(int32_t i) const { return i; }
    // Asks for what testing a node will read: an inner node's children's
    // boxes (a 48-byte node may span two cache lines), a leaf's triangle.
    void prefetch(int32_t i) const
    {
        const paDbvtNode& n = mesh->nodes[i];
        if (n.isLeaf()) {
            __builtin_prefetch(&mesh->triangles[n.data]);
            return;
        }
        __builtin_prefetch(&mesh->nodes[n.child0].box.max);
        __builtin_prefetch(&mesh->nodes[n.child1].box.min);
        __builtin_prefetch(&mesh->nodes[n.child1].box.max);
    }
};

struct paQuantisedTreeView {
    const paCollisionMesh* mesh;
    const paQuantisedTree* tree;
    int32_t root() const { return 0; }
    bool isLeaf(int32_t i) const { return tree->nodes[i].index < 0; }
    uint32_t triangle(int32_t i) const { return uint32_t(~tree->nodes[i].index); }
    int32_t child0(int32_t i) const { return tree->nodes[i].index; }
    int32_t child1(int32_t i) const { return tree->nodes[i].index + 1; }
    paAabb box(int32_t i) const { return tree->box(i); }
    bool enters(const paSegmentSlabs& slabs, int32_t i, float limit, float* entry) const
    {
#if defined(__SSE2__)
        // paQuantisedTree::box in lanes, straight from the node: the corners
        // built in memory would wait on four narrow stores.
        const auto* at = reinterpret_cast<const char*>(&tree->nodes[i]);
        const __m128i zero = _mm_setzero_si128();
        const __m128 qMin = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero));
        const __m128 qMax =
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 6)), zero));
        const __m128 origin = _mm_setr_ps(tree->origin[0], tree->origin[1], tree->origin[2], 0.0f);
        const __m128 step = _mm_setr_ps(tree->step[0], tree->step[1], tree->step[2], 0.0f);
        return slabs.enters(_mm_add_ps(origin, _mm_mul_ps(qMin, step)), _mm_add_ps(origin, _mm_mul_ps(qMax, step)), limit,
                            entry);
#else
        return slabs.enters(tree->box(i), limit, entry);
#endif
    }
    int32_t node(int32_t i) const { return tree->original[i]; }
    // Both children share one 32-byte pair.
    void prefetch(int32_t i) const
    {
        const paQuantisedNode& n = tree->nodes[i];
        if (n.index < 0)
            __builtin_prefetch(&mesh->triangles[~n.index]);
        else
            __builtin_prefetch(&tree->nodes[n.index]);
    }
};

template <class Tree>
bool castSegmentWalk(const Tree& tree, const paCollisionMesh* mesh, const vec3& p0, const vec3& p1, paSweepContact* out)
{
    const paDbvtNode* nodes = mesh->nodes;
    const paSegmentSlabs slabs(p0, p1);
    paSegmentCast cast(p0, p1);
    float limit = 1.0f; // past the best hit's parameter nothing nearer is left
    int32_t bestLeaf = -1; // as the mesh's own tree names it
    // Nearest first, so at most one deferred sibling per level. Node and
    // entry parameter in two arrays: each is written and read whole, so a
    // read after a write never waits on two narrower stores.
    constexpr int32_t kStack = 1000;
    int32_t stackNode[kStack];
    float stackEntry[kStack];
    int32_t top = 0;
    float rootEntry;
    if (tree.enters(slabs, tree.root(), limit, &rootEntry)) {
        stackNode[0] = tree.root();
        stackEntry[0] = rootEntry;
        top = 1;
    }
    while (top > 0) {
        --top;
        const int32_t index = stackNode[top];
        if (stackEntry[top] > limit)
            continue;
        if (tree.isLeaf(index)) {
            const paMeshTriangle& tri = mesh->triangles[tree.triangle(index)];
            vec3 p;
            float s;
            if (!cast.cross(tri, mesh->vertices, &p, &s))
                continue;
            if (!out)
                return true;
            const float along = length3(p - p0);
            // Nothing is kept at the bound itself, as in the list cast.
            const int32_t leaf = tree.node(index);
            const bool tie = along == cast.best && bestLeaf >= 0;
            if (!(along < cast.best) && !(tie && segmentCastWalksFirst(nodes, leaf, bestLeaf)))
                continue;
            *out = makeContact(p, p, vec3(tri.nx, tri.ny, tri.nz), s);
            cast.best = along;
            bestLeaf = leaf;
            limit = s;
            continue;
        }
        // A loaded tree is checked to fit this stack.
        if (top + 2 > kStack)
            paFatal("a collision mesh tree is deeper than the walk's %d entries", kStack);
        const int32_t c0 = tree.child0(index), c1 = tree.child1(index);
        float e0, e1;
        const bool in0 = tree.enters(slabs, c0, limit, &e0);
        const bool in1 = tree.enters(slabs, c1, limit, &e1);
        // The walk waits on memory more than on arithmetic: fetch what the
        // next level will test while this one is pushed.
        if (in0)
            tree.prefetch(c0);
        if (in1)
            tree.prefetch(c1);
        if (in0 && in1) {
            const bool first0 = e0 <= e1;
            stackNode[top] = first0 ? c1 : c0;
            stackEntry[top++] = first0 ? e1 : e0;
            stackNode[top] = first0 ? c0 : c1;
            stackEntry[top++] = first0 ? e0 : e1;
        } else if (in0 || in1) {
            stackNode[top] = in0 ? c0 : c1;
            stackEntry[top++] = in0 ? e0 : e1;
        }
    }
    return bestLeaf >= 0;
}

} // namespace

bool castSegmentTriangles(const vec3& p0, const vec3& p1, const paMeshTriangle* const* triangles, int32_t count,
                          const float* vertices, paSweepContact* out)
{
    paSegmentCast cast(p0, p1);
    bool hit = false;
    for (int32_t ti = 0; ti < count; ++ti) {
        const paMeshTriangle& tri = *triangles[ti];
        vec3 p;
        float s;
        if (!cast.cross(tri, vertices, &p, &s))
            continue;
        if (!out)
            return true;
        // A nearer plane can still be met farther along the segment.
        const float along = length3(p - p0);
        if (!(along < cast.best))
            continue;
        *out = makeContact(p, p, vec3(tri.nx, tri.ny, tri.nz), s);
        cast.best = along;
        hit = true;
    }
    return hit;
}

bool castSegmentMesh(const paCollisionMesh* mesh, const vec3& p0, const vec3& p1, paSweepContact* out)
{
    if (mesh->root < 0)
        return false;
    // The walk visits at least the nodes the own tree's would (outward boxes,
    // entry parameters no later) and settles hits and exact ties by the same
    // rules, so it gives the same answer.
    if (mesh->quantised)
        return castSegmentWalk(paQuantisedTreeView{mesh, mesh->quantised}, mesh, p0, p1, out);
    return castSegmentWalk(paOwnTreeView{mesh}, mesh, p0, p1, out);
}

namespace {

// The step of q over an axis: the float nearest below or above v's place,
// moved until the rounded corner lies on the outer side of v.
uint16_t quantiseDown(const paQuantisedTree& t, int k, float v)
{
    float f = (v - t.origin[k]) / t.step[k];
    int32_t q = !(f > 0.0f) ? 0 : f >= 65535.0f ? 65535 : int32_t(f);
    while (q > 0 && t.lower(k, uint16_t(q)) > v)
        --q;
    return uint16_t(q);
}

uint16_t quantiseUp(const paQuantisedTree& t, int k, float v)
{
    float f = (v - t.origin[k]) / t.step[k];
    int32_t q = !(f > 0.0f) ? 0 : f >= 65535.0f ? 65535 : int32_t(f) + 1;
    if (q > 65535)
        q = 65535;
    while (q < 65535 && t.lower(k, uint16_t(q)) < v)
        ++q;
    return uint16_t(q);
}

} // namespace

void meshBuildQuantisedTree(paCollisionMesh* mesh)
{
    meshFreeQuantisedTree(mesh);
    if (mesh->root < 0 || !mesh->nodes)
        return;
    const paDbvtNode* nodes = mesh->nodes;
    // A loaded tree is checked to be one: at most nodeCount nodes reachable.
    const int32_t count = mesh->nodeCount;
    auto* tree = static_cast<paQuantisedTree*>(paAlloc(int32_t(sizeof(paQuantisedTree))));
    // One slot before the root, so that every pair of children after it
    // starts a 32-byte line.
    auto* memory = static_cast<paQuantisedNode*>(paAllocAligned(int32_t(sizeof(paQuantisedNode)) * (count + 1), 32));
    auto* original = static_cast<int32_t*>(paAlloc(int32_t(sizeof(int32_t)) * count));
    if (!tree || !memory || !original) {
        paFree(tree);
        paFree(memory);
        paFree(original);
        return;
    }
    paQuantisedNode* q = memory + 1;
    tree->nodes = q;
    tree->original = original;
    const paAabb& root = nodes[mesh->root].box;
    const float lo[3] = {root.min.x, root.min.y, root.min.z}, hi[3] = {root.max.x, root.max.y, root.max.z};
    for (int k = 0; k < 3; ++k) {
        const float pad = (hi[k] - lo[k]) * 0x1p-12f + 0x1p-10f;
        tree->origin[k] = lo[k] - pad;
        tree->step[k] = ((hi[k] + pad) - tree->origin[k]) / 65535.0f;
    }
    // Depth first, each inner node's children taking the next free pair: a
    // subtree's nodes lie together, as a walk down it reads them.
    auto* pending = static_cast<int32_t*>(paAlloc(int32_t(sizeof(int32_t)) * count));
    if (!pending) {
        paFree(memory);
        paFree(original);
        paFree(tree);
        return;
    }
    int32_t used = 1, top = 0;
    original[0] = mesh->root;
    pending[top++] = 0;
    while (top > 0) {
        const int32_t i = pending[--top];
        const paDbvtNode& n = nodes[original[i]];
        if (!n.isLeaf() && (used + 2 > count || top + 2 > count)) {
            paFree(pending);
            paFree(memory);
            paFree(original);
            paFree(tree);
            return;
        }
        const float bmin[3] = {n.box.min.x, n.box.min.y, n.box.min.z}, bmax[3] = {n.box.max.x, n.box.max.y, n.box.max.z};
        for (int k = 0; k < 3; ++k) {
            q[i].min[k] = quantiseDown(*tree, k, bmin[k]);
            q[i].max[k] = quantiseUp(*tree, k, bmax[k]);
        }
        if (n.isLeaf()) {
            q[i].index = ~int32_t(n.data);
            continue;
        }
        q[i].index = used;
        original[used] = n.child0;
        original[used + 1] = n.child1;
        pending[top++] = used + 1;
        pending[top++] = used;
        used += 2;
    }
    paFree(pending);
    tree->count = used;
    mesh->quantised = tree;
    // A box the steps do not hold (a corner past the grown root's, or not a
    // finite one) leaves the own tree in charge.
    for (int32_t i = 0; i < used; ++i) {
        const paAabb& b = nodes[original[i]].box;
        const paAabb r = tree->box(i);
        if (!(r.min.x <= b.min.x && r.min.y <= b.min.y && r.min.z <= b.min.z && r.max.x >= b.max.x &&
              r.max.y >= b.max.y && r.max.z >= b.max.z)) {
            meshFreeQuantisedTree(mesh);
            return;
        }
    }
}

void meshFreeQuantisedTree(paCollisionMesh* mesh)
{
    paQuantisedTree* tree = mesh->quantised;
    if (!tree)
        return;
    mesh->quantised = nullptr;
    paFree(const_cast<paQuantisedNode*>(tree->nodes) - 1);
    paFree(const_cast<int32_t*>(tree->original));
    paFree(tree);
}

uint32_t castSegmentsTriangles(const vec3* starts, const vec3* ends, int32_t segments,
                               const paMeshTriangle* const* triangles, int32_t count, const float* vertices)
{
    if (segments <= 0)
        return 0;
    if (segments > 32)
        paFatal("castSegmentsTriangles: %d segments, at most 32", segments);
    uint32_t pending = segments == 32 ? 0xFFFFFFFFu : (1u << segments) - 1u;
    uint32_t hits = 0;
    for (int32_t ti = 0; ti < count && pending; ++ti) {
        const paMeshTriangle& tri = *triangles[ti];
        const vec3 n(tri.nx, tri.ny, tri.nz);
        vec3 v[3];
        bool verticesRead = false;
        for (uint32_t left = pending; left; left &= left - 1u) {
            const int32_t i = __builtin_ctz(left);
            const vec3& p0 = starts[i];
            const vec3& p1 = ends[i];
            const float a = dot3(n, p0) - tri.d;
            if (!(a < kSegmentCastFar)) // as castSegmentTriangles
                continue;
            const float b = dot3(n, p1) - tri.d;
            if (!(b < 0.0f && 0.0f < a))
                continue;
            if (!verticesRead) {
                segmentCastVertices(tri, vertices, v);
                verticesRead = true;
            }
            if (paSegmentShear(p1 - p0).inside(v, p0)) {
                hits |= 1u << i;
                pending &= ~(1u << i);
            }
        }
    }
    return hits;
}

// ---- Lua ----------------------------------------------------------------------------

int32_t g_CollisionQueryFunctionsRegistration = -1;
static paLuaRegistration s_collisionQueryRegistration(luaRegisterCollisionQueryFunctions,
                                                      &g_CollisionQueryFunctionsRegistration);

namespace {

vec3 findClosestPointOnLine(vec3 point, vec3 a, vec3 b) { return closestPointOnSegment(point, a, b); }

std::tuple<vec3, vec3> findClosestPointOnLineToLine(vec3 p0, vec3 p1, vec3 q0, vec3 q1)
{
    vec3 onP, onQ;
    closestPointsSegmentSegment(p0, p1, q0, q1, &onP, &onQ);
    return {onP, onQ};
}

} // namespace

void luaRegisterCollisionQueryFunctions(paLuaTableScope& scope)
{
    const paLuaFunctionEntry entries[] = {PA_LUA_FUNCTION(findClosestPointOnLine),
                                          PA_LUA_FUNCTION(findClosestPointOnLineToLine)};
    luaAddFunctions(scope, entries);
}
