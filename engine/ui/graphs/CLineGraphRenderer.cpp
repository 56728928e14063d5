/*
 * Turns a list of screen points into up to two triangle strips, a fill reaching to a baseline and
 * a mitred line of a given thickness, and hands them to the scene to draw. From Lua, the points
 * table is read into the renderer's scratch vector, renderTable rebuilds the geometry from it, and
 * the scene draws the result. Offsets and joins are worked out in virtual pixels and converted to
 * device coordinates only as vertices are added, so the thickness is not skewed by the screen's
 * aspect. Drawing needs a successful build first.
 */
#include "engine/ui/graphs/CLineGraphRenderer.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/graphs/detail/paGraphLua.h"

namespace {

// Halves of 1280 and 720 map the screen to -1..1 with y flipped: (640, 360) becomes (0, 0) and the
// top-left corner (0, 0) becomes (-1, 1).
vec2 lineGraphNdc(float x, float y) { return {x / 640.0f - 1.0f, 1.0f - y / 360.0f}; }

// The unit direction from a to b; a segment without length runs along x.
vec2 lineGraphDirection(const vec2& a, const vec2& b)
{
    vec2 d;
    float length = 0.0f;
    vec2DirectionAndDistance(&d, b, a, &length);
    return length > 0.0f ? d : vec2(1.0f, 0.0f);
}

// Left of the direction of travel, half a thickness out.
vec2 lineGraphOffset(const vec2& d, float half) { return vec2(-d.y, d.x) * half; }

// The two strip vertices of point i: on the left offset line, then the right.
void lineGraphPair(const std::vector<vec2>& p, size_t i, float half, vec2* left, vec2* right)
{
    // Needs at least two points, since an end reads its neighbour p[1] or p[n - 2]; buildGeometry
    // guarantees it by doubling a lone point. Both outputs are set on every path.
    const size_t n = p.size();
    if (i == 0 || i == n - 1) {
        // Flat ends: the end segment's offset lines cut by the vertical.
        const vec2& a = i == 0 ? p[0] : p[n - 2];
        // Cutting on the vertical through the point keeps the line's end at the point's own x,
        // where the fill's edge also lies. A level segment at y 100 with half 2 ends in vertices
        // at y 102 and 98.
        const vec2 d = lineGraphDirection(a, i == 0 ? p[1] : p[n - 1]);
        const vec2 offset = lineGraphOffset(d, half);
        const vec2 vertical(0.0f, 1.0f);
        // A vertical end segment has no such cut: its offset points stand in.
        if (!rayVsRayIntercept(a + offset, d, p[i], vertical, left))
            *left = p[i] + offset;
        if (!rayVsRayIntercept(a - offset, d, p[i], vertical, right))
            *right = p[i] - offset;
        return;
    }
    const vec2 in = lineGraphDirection(p[i - 1], p[i]);
    const vec2 out = lineGraphDirection(p[i], p[i + 1]);
    const vec2 inOffset = lineGraphOffset(in, half);
    // The dot product of two unit directions is the cosine of the turn: near 1 the path runs
    // straight on, near -1 it doubles back. In both cases the offset lines are almost parallel and
    // have no usable crossing.
    const float turn = dot2(in, out);
    if (turn > 0.9999f || turn < -0.9999f) {
        *left = p[i - 1] + inOffset;
        *right = p[i - 1] - inOffset;
        return;
    }
    // Mitre joins.
    const vec2 outOffset = lineGraphOffset(out, half);
    // Each side's vertex is where the offset lines of the two segments cross. For (0, 0), (10, 0),
    // (10, 10) with half 1, the left lines y = 1 and x = 9 meet at (9, 1) and the right ones at
    // (11, -1).
    if (!rayVsRayIntercept(p[i - 1] + inOffset, in, p[i] + outOffset, out, left))
        *left = p[i] + inOffset;
    if (!rayVsRayIntercept(p[i - 1] - inOffset, in, p[i] - outOffset, out, right))
        *right = p[i] - inOffset;
}

} // namespace

paGraphScene::Failure CLineGraphRenderer::build(PRenderInterface* renderInterface, paTextureManager* textures,
                                                const char* name, uint32_t maxPoints, const char* textureName)
{
    return m_scene.build(renderInterface, textures, name, kVerticesPerPoint * maxPoints, textureName);
}

void CLineGraphRenderer::buildGeometry(paGraphGeometry& out, const std::vector<vec2>& given, float baselineY,
                                       float thickness, const vec4& lineColour, const vec4& fillColour)
{
    out.clear();
    if (given.empty())
        return;
    // One point draws a level segment of the thickness's length.
    std::vector<vec2> second;
    if (given.size() == 1)
        second = {given[0], vec2(given[0].x + thickness, given[0].y)};
    // Both choices are lvalues, so this binds to one of the vectors without a copy; second is
    // declared outside the if so that it outlives the reference's use.
    const std::vector<vec2>& p = given.size() == 1 ? second : given;
    const size_t n = p.size();
    // At least 1, because a lone point was doubled, so the divisions below are defined. With 5
    // points, point 1 gets u = 0.25 and the last gets 1.
    const float last = float(n - 1);

    // Added before the line so that the line's strip follows it. Each point gives a vertical pair,
    // baseline then point, and neighbouring pairs close one section of the area. The fill keeps a
    // single v just short of the texture's middle, while the line spans v from 0 to 1.
    if (fillColour.w > 0.0f) {
        const float colour[4] = {fillColour.x, fillColour.y, fillColour.z, fillColour.w};
        out.begin(paImmediateRenderInstance::kTriangleStrip);
        for (size_t i = 0; i < n; ++i) {
            const float u = float(i) / last;
            const vec2 base = lineGraphNdc(p[i].x, baselineY);
            const vec2 top = lineGraphNdc(p[i].x, p[i].y);
            out.add(base.x, base.y, u, 0.499999f, colour);
            out.add(top.x, top.y, u, 0.499999f, colour);
        }
    }

    // There is no alpha test here: unlike the fill, the line's strip is added even when its colour
    // is fully transparent.
    const float colour[4] = {lineColour.x, lineColour.y, lineColour.z, lineColour.w};
    out.begin(paImmediateRenderInstance::kTriangleStrip);
    const float half = thickness / 2.0f;
    for (size_t i = 0; i < n; ++i) {
        const float u = float(i) / last;
        vec2 left, right;
        lineGraphPair(p, i, half, &left, &right);
        const vec2 a = lineGraphNdc(left.x, left.y);
        const vec2 b = lineGraphNdc(right.x, right.y);
        out.add(a.x, a.y, u, 0.0f, colour);
        out.add(b.x, b.y, u, 1.0f, colour);
    }
}

void CLineGraphRenderer::renderTable(PRenderInterface* renderInterface, const std::vector<vec2>& points,
                                     float baselineY, float thickness, const vec4& lineColour,
                                     const vec4& fillColour)
{
    if (isDisposed() || points.empty())
        return;
    // The geometry is a member reused from call to call; buildGeometry clears it first, so no
    // batch of the previous call is drawn again.
    buildGeometry(m_geometry, points, baselineY, thickness, lineColour, fillColour);
    m_scene.draw(renderInterface, m_geometry);
}

// ---- Lua ------------------------------------------------------------------------------------

namespace {

void lineGraphConstruct(lua_State* L, const paLuaClassInfo* info, void* storage, int)
{
    // Taken before the other calls, while the new instance is still on top of the stack.
    const int instance = lua_gettop(L);
    const paGraphLuaServices services = luaGraphServices(L, "CLineGraphRenderer");
    const char* name = luaL_checkstring(L, 3);
    const lua_Integer maxPoints = luaL_checkinteger(L, 4);
    const char* textureName = luaL_checkstring(L, 5);
    const uint32_t points = luaGraphCount(L, 4, maxPoints, "maxPoints");
    // The product is formed in 64 bits because build multiplies in 32, where 1073741824 points
    // times 4 would wrap to 0. The checks come before the object is constructed, so an error
    // raised by them leaves nothing to destroy.
    luaGraphVertexCapacity(L, "CLineGraphRenderer", int64_t(points) * CLineGraphRenderer::kVerticesPerPoint);
    auto* renderer = ::new (storage) CLineGraphRenderer();
    const paGraphScene::Failure failure =
        renderer->build(services.renderInterface, services.textures, name, points, textureName);
    if (failure != paGraphScene::Failure::None) {
        // The instance is not yet marked as owned, so the object is destroyed by hand here. The
        // error call must not return, or the line after the block would mark a dead object as
        // owned.
        renderer->~CLineGraphRenderer();
        luaGraphBuildError(L, info, name, failure);
    }
    luaMarkInstanceOwned(L, instance);
}

// The points are a table of vec2s at 1..n, read raw.
void lineGraphRenderTable(CLineGraphRenderer& self, lua_State* L, CRenderInterface* renderInterface,
                          paLuaAny points, float baselineY, float thickness, const vec4& lineColour,
                          const vec4& fillColour, const vec2&, const vec2&)
{
    CLineGraphRenderer* renderer = &self;
    // The C++ renderTable returns quietly after dispose; a script gets an error instead.
    if (renderer->isDisposed())
        luaL_error(L, "CLineGraphRenderer.renderTable: the renderer was disposed");
    if (!renderInterface)
        luaL_argerror(L, 2, "a CRenderInterface expected");
    // The points land in a member vector, so an error that jumps out while the table is being read
    // does not strand a local allocation.
    luaGraphPoints(L, points.index, "CLineGraphRenderer.renderTable", renderer->pointScratch());
    renderer->renderTable(renderInterface->getBackEnd(), renderer->pointScratch(), baselineY, thickness, lineColour,
                          fillColour);
}

} // namespace

paLuaClassInfo g_CLineGraphRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLineGraphRenderer, g_CLineGraphRendererRegistration);

void luaRegisterCLineGraphRenderer(paLuaTableScope& scope)
{
    using C = CLineGraphRenderer;
    // The engine and render interface classes are registered first, since the constructor and
    // renderTable take them as arguments.
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
    // The constructor's 4 arguments are the ones lineGraphConstruct reads at stack places 2 to 5,
    // after the class at 1.
    luaBeginClass<C>(scope, "CLineGraphRenderer")
        .ownedConstructor(lineGraphConstruct, 4)
        .method("dispose", &C::dispose)
        .method("renderTable", &lineGraphRenderTable);
}
