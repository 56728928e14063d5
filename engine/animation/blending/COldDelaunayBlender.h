#pragma once
// The older blend space: up to 100 points in double precision over a
// general triangulation record, optionally constrained by segments (the
// region they enclose is kept). Queries as CDelaunayBlender's, with the
// weights' products in double precision. Used from Lua. Main thread.
#include "engine/animation/blending/paDelaunayTriangulation.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class COldDelaunayBlender {
public:
    static constexpr int32_t kMaxPoints = DelaunayTriangulation::kMaxPoints;
    static constexpr int32_t kMaxSegmentIndices = 100;

    COldDelaunayBlender();
    COldDelaunayBlender(const COldDelaunayBlender&) = delete;
    COldDelaunayBlender& operator=(const COldDelaunayBlender&) = delete;

    // Starts again from the given points (x, y pairs, the first kMaxPoints)
    // and segments (pairs of point indices, the first kMaxSegmentIndices
    // indices). Anything but kDelaunay_Built leaves no triangles.
    paDelaunayResult initialise(const double* xy, int32_t count, const int32_t* segments, int32_t indexCount);

    int32_t getContainingTriangle(double x, double y);
    // As CDelaunayBlender::interpolate.
    int32_t interpolate(double x, double y, int32_t highest, int32_t corners[3], double weights[3]);

    const DelaunayTriangulation& getTriangulation() const { return m_triangulation; }
    int32_t getCurrentTriangle() const { return m_currentTriangle; }
    const double* getLastWeights() const { return m_weights; }

    struct View {
        using T = double;
        const DelaunayTriangulation* d;
        int32_t triangleCount() const { return d->triangleCount; }
        int32_t corner(int32_t t, int32_t k) const { return d->triangles[t][k]; }
        int32_t neighbour(int32_t t, int32_t k) const { return d->neighbours[t][k]; }
        double x(int32_t i) const { return d->points[2 * i]; }
        double y(int32_t i) const { return d->points[2 * i + 1]; }
        double bounds(int32_t j) const { return d->bounds[j]; }
        int32_t edgeCount() const { return d->edgeCount; }
        int32_t edge(int32_t e, int32_t j) const { return d->edges[e][j]; }
        int32_t pointTriangleCount(int32_t i) const { return d->pointTriangleCount[i]; }
        int32_t pointTriangle(int32_t i, int32_t n) const
        {
            return d->pointTriangles[d->pointTriangleStart[i] + n];
        }
    };
    View view() const { return View{&m_triangulation}; }

private:
    DelaunayTriangulation m_triangulation;
    double m_points[2 * kMaxPoints];
    int32_t m_segments[kMaxSegmentIndices];
    int32_t m_segmentIndexCount;
    double m_weights[3];
    int32_t m_currentTriangle;
};

PA_LUA_CLASS(COldDelaunayBlender, g_COldDelaunayBlenderClassInfo);
extern int32_t g_COldDelaunayBlenderRegistration;
// "COldDelaunayBlender".
void luaRegisterCOldDelaunayBlender(paLuaTableScope& scope);
