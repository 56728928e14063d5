/*
 * Triangulates a handful of points and answers which triangle holds a query point and how much
 * each corner weighs. Points gather through addPoint, build then copies a larger triangulation
 * record into the small member arrays, and the queries read those arrays through view(). Until a
 * build succeeds the triangle count is zero and queries find nothing. The non-const queries also
 * record the current triangle, which debug drawing uses to flag edges; the const ones write no
 * member, so readers can share a blender that nobody is changing.
 */
#include "engine/animation/CDelaunayBlender.h"

#include "engine/animation/paDelaunayLua.h"
#include "engine/animation/paDelaunayQuery.h"
#include "engine/animation/paDelaunayTriangulation.h"

#include <cfloat>
#include <climits>

CDelaunayBlender::CDelaunayBlender() { reset(); }

void CDelaunayBlender::reset()
{
    // An inside-out box, each minimum above its maximum, so the first point that build folds in
    // replaces all four values.
    m_bounds[0] = FLT_MAX;
    m_bounds[1] = -FLT_MAX;
    m_bounds[2] = FLT_MAX;
    m_bounds[3] = -FLT_MAX;
    m_pointCount = 0;
    m_triangleCount = 0;
    m_edgeCount = 0;
    for (int8_t& count : m_pointTriangleCount)
        count = 0;
    m_currentTriangle = -1;
    m_overflow = false;
}

bool CDelaunayBlender::addPoint(float x, float y)
{
    // The flag stays set until reset, so every build before then fails although the stored points
    // are still there.
    if (m_pointCount >= kMaxPoints) {
        m_overflow = true;
        return false;
    }
    m_points[m_pointCount][0] = x;
    m_points[m_pointCount][1] = y;
    ++m_pointCount;
    return true;
}

bool CDelaunayBlender::build()
{
    // Cleared before anything can fail, so an early return leaves no triangles instead of those of
    // the previous build.
    m_triangleCount = 0;
    m_edgeCount = 0;
    m_currentTriangle = -1;
    for (int8_t& count : m_pointTriangleCount)
        count = 0;
    if (m_overflow)
        return false;
    double points[2 * kMaxPoints];
    for (int32_t i = 0; i < m_pointCount; ++i) {
        points[2 * i] = m_points[i][0];
        points[2 * i + 1] = m_points[i][1];
    }
    // About 10 KB on the stack, once per build.
    DelaunayTriangulation record;
    if (buildDelaunayTriangulation(&record, points, m_pointCount, nullptr, 0, kMaxTriangles) != kDelaunay_Built)
        return false;
    // The copy loops below write without bound checks, so the edge and per-point limits are tested
    // before the first of them.
    if (record.edgeCount > kMaxEdges)
        return false;
    for (int32_t i = 0; i < m_pointCount; ++i)
        if (record.pointTriangleCount[i] > kMaxTrianglesPerPoint)
            return false;

    // The box may still hold the values of an earlier build. That does no harm: between resets
    // points are only appended, so the old box lies within the new one.
    for (int32_t i = 0; i < m_pointCount; ++i) {
        m_bounds[0] = m_points[i][0] < m_bounds[0] ? m_points[i][0] : m_bounds[0];
        m_bounds[1] = m_points[i][0] > m_bounds[1] ? m_points[i][0] : m_bounds[1];
        m_bounds[2] = m_points[i][1] < m_bounds[2] ? m_points[i][1] : m_bounds[2];
        m_bounds[3] = m_points[i][1] > m_bounds[3] ? m_points[i][1] : m_bounds[3];
    }
    for (int32_t t = 0; t < record.triangleCount; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            // Narrowing to 8 bits loses nothing: point indices end at 8, triangle indices at 11,
            // and -1 for a side without a neighbour fits too.
            m_triangles[t][k] = int8_t(record.triangles[t][k]);
            m_neighbours[t][k] = int8_t(record.neighbours[t][k]);
            // Also fills the reverse lists from point to triangles, which the pull onto an edge
            // searches. A triangle 4 with corners 0, 2 and 5 appends 4 to the lists of those three
            // points.
            const int32_t corner = record.triangles[t][k];
            m_pointTriangles[corner][m_pointTriangleCount[corner]++] = int8_t(t);
        }
    m_triangleCount = int8_t(record.triangleCount);
    for (int32_t e = 0; e < record.edgeCount; ++e) {
        m_edges[e][0] = int8_t(record.edges[e][0]);
        m_edges[e][1] = int8_t(record.edges[e][1]);
    }
    m_edgeCount = int8_t(record.edgeCount);
    return true;
}

int32_t CDelaunayBlender::getContainingTriangle(const vec2& point)
{
    // A miss is stored as well, so the current triangle becomes -1; interpolate keeps the previous
    // one instead.
    m_currentTriangle = findTriangle(point);
    return m_currentTriangle;
}

int32_t CDelaunayBlender::findTriangle(const vec2& point) const
{
    // The walk starts at triangle 0 and not at the current triangle, so the answer does not depend
    // on earlier queries.
    return delaunayLocate(view(), point.x, point.y, 0);
}

// For corners (0, 0), (1, 0), (0, 1) and the point (0.25, 0.25) the weights are 0.5, 0.25 and
// 0.25. The first is one minus the other two, so they sum to one up to rounding.
int32_t CDelaunayBlender::weighAt(const vec2& point, int32_t highest, int32_t corners[3], float weights[3]) const
{
    // The products in double precision: in single precision the weights of
    // a thin triangle miss the point by up to 1e-4.
    double exact[3];
    // The differences are taken in float; the products are double because that type is deduced
    // from exact.
    const int32_t t = delaunayInterpolate<float>(view(), point.x, point.y, highest, 0, corners, exact);
    if (t < 0)
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        weights[k] = float(exact[k]);
    return t;
}

int32_t CDelaunayBlender::interpolate(const vec2& point, int32_t highest, int32_t corners[3], float weights[3])
{
    // On a miss the current triangle, corners and weights all keep their earlier values.
    const int32_t t = weighAt(point, highest, corners, weights);
    if (t >= 0)
        m_currentTriangle = t;
    return t;
}

bool CDelaunayBlender::isSound() const
{
    // The counts come first because they bound the loops below, which would otherwise read past
    // the arrays.
    if (m_pointCount < 0 || m_pointCount > kMaxPoints || m_triangleCount < 0 || m_triangleCount > kMaxTriangles ||
        m_edgeCount < 0 || m_edgeCount > kMaxEdges)
        return false;
    for (int32_t t = 0; t < m_triangleCount; ++t)
        for (int32_t k = 0; k < 3; ++k)
            if (m_triangles[t][k] < 0 || m_triangles[t][k] >= m_pointCount || m_neighbours[t][k] < -1 ||
                m_neighbours[t][k] >= m_triangleCount)
                return false;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        if (m_pointTriangleCount[i] < 0 || m_pointTriangleCount[i] > kMaxTrianglesPerPoint)
            return false;
        for (int32_t n = 0; n < m_pointTriangleCount[i]; ++n)
            if (m_pointTriangles[i][n] < 0 || m_pointTriangles[i][n] >= m_triangleCount)
                return false;
    }
    for (int32_t e = 0; e < m_edgeCount; ++e)
        if (m_edges[e][0] < 0 || m_edges[e][0] >= m_pointCount || m_edges[e][1] < 0 || m_edges[e][1] >= m_pointCount)
            return false;
    return true;
}

int32_t CDelaunayBlender::interpolateWeights(const vec2& point, int32_t corners[3], float weights[3])
{
    // No point index exceeds INT_MAX, so the limit rules out no edge.
    return interpolate(point, INT_MAX, corners, weights);
}

int32_t CDelaunayBlender::interpolateIntoMap(const vec2& point, paHashMap<paBlendWeightSlot>& map, int32_t highest)
{
    int32_t corners[3];
    float weights[3];
    const int32_t t = interpolate(point, highest, corners, weights);
    if (t < 0)
        return -1;
    // Only the corners' weights are written. A map reused across queries keeps the weights of
    // points that are not corners this time.
    for (int32_t k = 0; k < 3; ++k) {
        bool found;
        const int32_t slot = map.insertIntKey(corners[k], &found);
        map.slotAt(slot).weight = weights[k];
    }
    return t;
}

void CDelaunayBlender::getTriangleCorners(int32_t triangle, int32_t corners[3]) const
{
    // The index is not checked: it must lie from 0 to the triangle count less one, so a query's -1
    // has to be caught before this call.
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = m_triangles[triangle][k];
}

// ---------------------------------------------------------------- Lua class "CDelaunayBlender"

paLuaClassInfo g_CDelaunayBlenderClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDelaunayBlender, g_CDelaunayBlenderRegistration);

namespace {

// Reads a table of {x =, y =} points: entries past the ninth are the
// script's error, naming the limit.
void delaunayBlenderInitialise(CDelaunayBlender& blender, lua_State* L, paLuaAny table)
{
    double xy[2 * CDelaunayBlender::kMaxPoints];
    // The count includes entries beyond the limit while xy receives nine pairs at most, which lets
    // the check below tell an overlong table from a full one.
    const int32_t count = delaunayReadPoints(L, table.index, "initialise", CDelaunayBlender::kMaxPoints, xy);
    // Reading the points can run a script's metamethods, which may end the blender.
    luaCheckStillLive(L, &g_CDelaunayBlenderClassInfo, 1, &blender);
    // luaL_error does not return, so raising it before reset leaves the earlier points and
    // triangles in place.
    if (count > CDelaunayBlender::kMaxPoints)
        luaL_error(L, "initialise: %d points, a CDelaunayBlender holds at most %d", int(count),
                   int(CDelaunayBlender::kMaxPoints));
    blender.reset();
    for (int32_t i = 0; i < count; ++i)
        blender.addPoint(float(xy[2 * i]), float(xy[2 * i + 1]));
    // Points that cannot be triangulated, such as three on one line, raise no script error; later
    // queries answer -1.
    blender.build();
}

// Fills the script's result table with point index = weight.
int32_t delaunayBlenderInterpolate(CDelaunayBlender& blender, lua_State* L, const vec2& point, paLuaAny result,
                                   paLuaOptional<int32_t> highest)
{
    // Checked before the query, so a wrong argument does not move the current triangle.
    luaL_checktype(L, result.index, LUA_TTABLE);
    int32_t corners[3];
    float weights[3];
    // Without a limit from the script, -1 turns the pull off and a point outside gives -1.
    const int32_t t = blender.interpolate(point, highest.present ? highest.value : -1, corners, weights);
    if (t >= 0)
        delaunayFillResult(L, result.index, corners, weights);
    return t;
}

} // namespace

void luaRegisterCDelaunayBlender(paLuaTableScope& scope)
{
    luaBeginClass<CDelaunayBlender>(scope, "CDelaunayBlender")
        .ownedConstructor<>()
        .method("initialise", &delaunayBlenderInitialise)
        .method("interpolate", &delaunayBlenderInterpolate)
        .method("getContainingTriangle", &CDelaunayBlender::getContainingTriangle)
        .method("getTriangles", &delaunayLuaTriangles<CDelaunayBlender>)
        .method("getEdges", &delaunayLuaEdges<CDelaunayBlender>)
        .method("debugRender", &delaunayLuaDebugRender<CDelaunayBlender>);
}
