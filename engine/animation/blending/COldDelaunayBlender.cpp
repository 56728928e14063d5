/*
 * Copies points and optional segments into its own arrays, has them triangulated into one record,
 * and answers location and weight queries over that record. Each initialise replaces the previous
 * triangulation; a successful interpolate leaves its triangle and weights behind for the getters.
 * The Lua functions flatten script tables into plain arrays first and turn segment failures into
 * script errors.
 */
#include "engine/animation/blending/COldDelaunayBlender.h"

#include "engine/animation/blending/detail/paDelaunayLua.h"
#include "engine/animation/blending/detail/paDelaunayQuery.h"

#include <cstring>

COldDelaunayBlender::COldDelaunayBlender() : m_segmentIndexCount(0), m_weights{0, 0, 0}, m_currentTriangle(-1)
{
    // The record reaches the coordinates by pointer, here into this same object. A memberwise copy
    // would point into the original's array, so the class deletes copying.
    m_triangulation.points = m_points;
}

paDelaunayResult COldDelaunayBlender::initialise(const double* xy, int32_t count, const int32_t* segments,
                                                 int32_t indexCount)
{
    // Both counts are clamped at both ends before copying: a negative one converted to size_t
    // would become an enormous length.
    count = count < kMaxPoints ? count : kMaxPoints;
    count = count > 0 ? count : 0;
    indexCount = indexCount < kMaxSegmentIndices ? indexCount : kMaxSegmentIndices;
    indexCount = indexCount > 0 ? indexCount : 0;
    // The guards let a caller pass a null pointer with a count of zero, which memcpy itself does
    // not permit.
    if (count > 0)
        memcpy(m_points, xy, sizeof(double) * 2 * size_t(count));
    if (indexCount > 0)
        memcpy(m_segments, segments, sizeof(int32_t) * size_t(indexCount));
    m_segmentIndexCount = indexCount;
    // Forgotten even if the build fails, since an old triangle index means nothing in the new
    // triangulation.
    m_currentTriangle = -1;
    // Two indices make one segment, so an odd last index is ignored: 7 indices give 3 segments.
    return buildDelaunayTriangulation(&m_triangulation, m_points, count, m_segments, indexCount / 2);
}

int32_t COldDelaunayBlender::getContainingTriangle(double x, double y)
{
    m_currentTriangle = delaunayLocate(view(), x, y, 0);
    return m_currentTriangle;
}

int32_t COldDelaunayBlender::interpolate(double x, double y, int32_t highest, int32_t corners[3], double weights[3])
{
    // The differences in single precision, the products in double.
    const int32_t t = delaunayInterpolate<float>(view(), x, y, highest, 0, corners, weights);
    // A miss keeps the current triangle and the last weights from the previous hit.
    if (t < 0)
        return -1;
    m_currentTriangle = t;
    // The size comes from the member array; weights is a pointer here, and its sizeof would be
    // that of a pointer.
    memcpy(m_weights, weights, sizeof(m_weights));
    return t;
}

// ---------------------------------------------------------------- Lua class "COldDelaunayBlender"

paLuaClassInfo g_COldDelaunayBlenderClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOldDelaunayBlender, g_COldDelaunayBlenderRegistration);

namespace {

// Reads the point table (the first 100 entries, as single-precision values)
// and the optional segment table of index pairs (the first 100 indices).
// Segments that cross, run through a point or name no point are the
// script's error.
void oldBlenderInitialise(COldDelaunayBlender& blender, lua_State* L, paLuaAny points, paLuaAny segments)
{
    double xy[2 * COldDelaunayBlender::kMaxPoints];
    int32_t count = delaunayReadPoints(L, points.index, "initialise", COldDelaunayBlender::kMaxPoints, xy);
    // The count may exceed what xy holds. Extra points are dropped here, where CDelaunayBlender
    // raises an error.
    count = count < COldDelaunayBlender::kMaxPoints ? count : COldDelaunayBlender::kMaxPoints;
    // The round trip through float fixes the precision: a script's 0.1 becomes about
    // 0.10000000149.
    for (int32_t i = 0; i < 2 * count; ++i)
        xy[i] = double(float(xy[i]));
    int32_t indices[COldDelaunayBlender::kMaxSegmentIndices];
    int32_t indexCount = 0;
    if (!lua_isnoneornil(L, segments.index)) {
        luaL_checktype(L, segments.index, LUA_TTABLE);
        // The first nil ends the list, so segments after a gap are not read.
        for (int32_t s = 1;; ++s) {
            lua_rawgeti(L, segments.index, s);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            if (!lua_istable(L, -1))
                luaL_error(L, "initialise: segment %d is not a table", int(s));
            for (int32_t j = 1; j <= 2; ++j) {
                lua_rawgeti(L, -1, j);
                // The type is compared exactly, so a string such as "3" is refused although Lua
                // could convert it.
                if (lua_type(L, -1) != LUA_TNUMBER)
                    luaL_error(L, "initialise: segment %d has no point index %d", int(s), int(j));
                // Indices past the limit are still checked but not stored: the 51st segment is
                // dropped, yet a malformed one still raises an error.
                if (indexCount < COldDelaunayBlender::kMaxSegmentIndices)
                    indices[indexCount++] = int32_t(lua_tointeger(L, -1));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    // Reading the points can run a script's metamethods, which may end the blender.
    luaCheckStillLive(L, &g_COldDelaunayBlenderClassInfo, 1, &blender);
    // Failures other than the two segment ones raise nothing; the blender then has no triangles
    // and queries answer -1.
    const paDelaunayResult result = blender.initialise(xy, count, indices, indexCount);
    if (result == kDelaunay_BadSegment)
        luaL_error(L, "initialise: a segment names no point of the %d, or one point twice", int(count));
    if (result == kDelaunay_CrossingSegments)
        luaL_error(L, "initialise: segments cross or run through a point, which the blender cannot index");
}

int32_t oldBlenderInterpolate(COldDelaunayBlender& blender, lua_State* L, const vec2& point, paLuaAny result,
                              paLuaOptional<int32_t> highest)
{
    luaL_checktype(L, result.index, LUA_TTABLE);
    int32_t corners[3];
    double weights[3];
    const int32_t t =
        blender.interpolate(point.x, point.y, highest.present ? highest.value : -1, corners, weights);
    if (t >= 0) {
        // The result table is filled from floats, so the double weights are narrowed for the
        // script only; the blender keeps the full ones.
        const float single[3] = {float(weights[0]), float(weights[1]), float(weights[2])};
        delaunayFillResult(L, result.index, corners, single);
    }
    return t;
}

// Adapts the script's vec2 to the method's two doubles.
int32_t oldBlenderContaining(COldDelaunayBlender& blender, const vec2& point)
{
    return blender.getContainingTriangle(point.x, point.y);
}

} // namespace

void luaRegisterCOldDelaunayBlender(paLuaTableScope& scope)
{
    luaBeginClass<COldDelaunayBlender>(scope, "COldDelaunayBlender")
        .ownedConstructor<>()
        .method("initialise", &oldBlenderInitialise)
        .method("interpolate", &oldBlenderInterpolate)
        .method("getContainingTriangle", &oldBlenderContaining)
        .method("getTriangles", &delaunayLuaTriangles<COldDelaunayBlender>)
        .method("getEdges", &delaunayLuaEdges<COldDelaunayBlender>)
        .method("debugRender", &delaunayLuaDebugRender<COldDelaunayBlender>);
}
