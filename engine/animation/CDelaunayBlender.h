#pragma once
// A small two-dimensional blend space: up to 9 sample points, triangulated
// once (Delaunay, by qhull), in fixed arrays of single precision. A query
// point gives the triangle that holds it and its three barycentric weights,
// which callers use as the blend weights of the clips at the corners. Used by
// scripts, the character animation and the fielding reflexes. Main thread.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// A point index and its blend weight, the slot of interpolateIntoMap's map.
struct paBlendWeightSlot {
    int32_t index;
    float weight;
};

class CDelaunayBlender {
public:
    static constexpr int32_t kMaxPoints = 9;
    static constexpr int32_t kMaxTriangles = 12; // 9 points with 3 on the hull would need 13: refused
    static constexpr int32_t kMaxTrianglesPerPoint = 8;
    static constexpr int32_t kMaxEdges = 26;

    CDelaunayBlender();

    // Starts again from no points.
    void reset();
    // Appends a sample point; false when the blender is full, and the next
    // build then makes no triangles.
    bool addPoint(float x, float y);
    // Triangulates the points. False, with no triangles, for fewer than three
    // distinct points, points on one line, too many points, or a
    // triangulation beyond the limits above; every query then gives -1.
    bool build();

    // The triangle that holds the point (its edges included) or -1; stored
    // as the current triangle.
    int32_t getContainingTriangle(const vec2& point);
    // The same queries leaving the blender as it was, for readers that share
    // one (jobs on several threads): findTriangle as getContainingTriangle,
    // weighAt as interpolate.
    int32_t findTriangle(const vec2& point) const;
    int32_t weighAt(const vec2& point, int32_t highest, int32_t corners[3], float weights[3]) const;
    // Whether every count and index lies within the arrays: bytes that a
    // build did not write (a job buffer bound as something else) may not.
    bool isSound() const;
    // As interpolate, pulling an outside point onto the nearest edge of all.
    int32_t interpolateWeights(const vec2& point, int32_t corners[3], float weights[3]);
    // Locates the point; outside, with highest >= 0, pulls it onto the
    // nearest edge whose ends are both at most highest. The triangle (stored
    // as the current one, corners and weights written) or -1 (nothing
    // written). A triangle without area gives -1, never NaN weights.
    int32_t interpolate(const vec2& point, int32_t highest, int32_t corners[3], float weights[3]);
    // map[corner] = weight for the three corners; -1 and the map untouched
    // when no triangle is found.
    int32_t interpolateIntoMap(const vec2& point, paHashMap<paBlendWeightSlot>& map, int32_t highest);
    void getTriangleCorners(int32_t triangle, int32_t corners[3]) const;

    int32_t getPointCount() const { return m_pointCount; }
    int32_t getTriangleCount() const { return m_triangleCount; }
    int32_t getEdgeCount() const { return m_edgeCount; }
    int32_t getCurrentTriangle() const { return m_currentTriangle; }
    vec2 getPoint(int32_t i) const { return {m_points[i][0], m_points[i][1]}; }
    int32_t getNeighbour(int32_t triangle, int32_t k) const { return m_neighbours[triangle][k]; }
    void getEdge(int32_t edge, int32_t ends[2]) const
    {
        ends[0] = m_edges[edge][0];
        ends[1] = m_edges[edge][1];
    }

    // The arrays as the shared queries read them (paDelaunayQuery.h).
    struct View {
        using T = float;
        const CDelaunayBlender* b;
        int32_t triangleCount() const { return b->m_triangleCount; }
        int32_t corner(int32_t t, int32_t k) const { return b->m_triangles[t][k]; }
        int32_t neighbour(int32_t t, int32_t k) const { return b->m_neighbours[t][k]; }
        float x(int32_t i) const { return b->m_points[i][0]; }
        float y(int32_t i) const { return b->m_points[i][1]; }
        float bounds(int32_t j) const { return b->m_bounds[j]; }
        int32_t edgeCount() const { return b->m_edgeCount; }
        int32_t edge(int32_t e, int32_t j) const { return b->m_edges[e][j]; }
        int32_t pointTriangleCount(int32_t i) const { return b->m_pointTriangleCount[i]; }
        int32_t pointTriangle(int32_t i, int32_t n) const { return b->m_pointTriangles[i][n]; }
    };
    View view() const { return View{this}; }

private:
    float m_points[kMaxPoints][2];
    float m_bounds[4]; // minimum x, maximum x, minimum y, maximum y
    int8_t m_pointCount;
    int8_t m_triangleCount;
    int8_t m_triangles[kMaxTriangles][3];
    int8_t m_neighbours[kMaxTriangles][3];
    int8_t m_pointTriangleCount[kMaxPoints];
    int8_t m_pointTriangles[kMaxPoints][kMaxTrianglesPerPoint];
    int8_t m_edgeCount;
    int8_t m_edges[kMaxEdges][2];
    int32_t m_currentTriangle;
    bool m_overflow; // a point was refused: the build fails
};

PA_LUA_CLASS(CDelaunayBlender, g_CDelaunayBlenderClassInfo);
extern int32_t g_CDelaunayBlenderRegistration;
// "CDelaunayBlender".
void luaRegisterCDelaunayBlender(paLuaTableScope& scope);
