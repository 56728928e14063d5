/*
 * Holds a polygon whose corners glide towards new targets and turns it into filled triangles and
 * outline quads. setPoint starts one corner's glide, update moves the corners and rebuilds the
 * outline, and buildGeometry draws from that stored outline. A new target or line width therefore
 * shows only after update or snapToShape, while the centre, colour and alphas count from the next
 * buildGeometry. Corners are kept in virtual pixels, the outline and the centre in device
 * coordinates.
 */
#include "engine/ui/graphs/CRadarGraphShape.h"

#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/ui/graphs/detail/paGraphScene.h"

namespace {

// Maps 1280 by 720 pixels to -1..1 with y flipped: (640, 360) becomes (0, 0) and (1280, 720)
// becomes (1, -1).
vec2 radarShapeNdc(const vec2& p) { return {p.x * (1.0f / 1280.0f) * 2.0f - 1.0f, 1.0f - p.y * (1.0f / 720.0f) * 2.0f}; }

// The unit direction from a to b, (0, 0) when they coincide.
vec2 radarShapeDirection(const vec2& a, const vec2& b)
{
    vec2 d;
    float length = 0.0f;
    vec2DirectionAndDistance(&d, b, a, &length);
    return d;
}

// Clamps in 64 bits before converting, so a huge script integer saturates instead of wrapping: -5
// gives 0, 51 gives 0.2 and 300 gives 1.
float radarShapeChannel(int64_t value) { return float(value < 0 ? 0 : value > 255 ? 255 : value) / 255.0f; }

} // namespace

CRadarGraphShape::CRadarGraphShape(int32_t corners)
    : m_target(size_t(corners)), m_start(size_t(corners)), m_current(size_t(corners)),
      m_progress(size_t(corners), 0.0f)
{
    // buildGeometry reads two outline vertices per corner without checking, so the outline must
    // have its full size before the first update.
    rebuildOutline();
}

void CRadarGraphShape::setPoint(int32_t index, const vec2& point)
{
    const size_t i = size_t(index);
    m_progress[i] = 0.0f;
    // The glide restarts from where the corner is now, not from its old target, so a change
    // halfway through causes no jump. The index is not checked here; the Lua binding does that.
    m_start[i] = m_current[i];
    m_target[i] = point;
}

// Converted at once and not eased: the centre jumps while the corners glide.
void CRadarGraphShape::setCentre(const vec2& point) { m_centre = radarShapeNdc(point); }

void CRadarGraphShape::snapToShape()
{
    for (float& p : m_progress)
        p = 1.0f;
    // With start and target equal, the blend in update gives the target whatever the progress.
    m_start = m_target;
    m_current = m_target;
    rebuildOutline();
}

void CRadarGraphShape::setColour4ub(int64_t r, int64_t g, int64_t b, int64_t a)
{
    colour = vec4(radarShapeChannel(r), radarShapeChannel(g), radarShapeChannel(b), radarShapeChannel(a));
}

void CRadarGraphShape::update(float dt)
{
    for (size_t i = 0; i < m_current.size(); ++i) {
        // NaN stays at the start rather than spreading into the corner.
        const float p = m_progress[i] + dt;
        // Progress is the sum of the dt values held to 0..1, so a glide lasts until they add up to
        // 1. At 0.75, a corner going from 100 to 200 stands at 175. NaN fails both comparisons and
        // becomes 0.
        const float t = p > 1.0f ? 1.0f : p > 0.0f ? p : 0.0f;
        m_progress[i] = t;
        m_current[i] = m_start[i] * (1.0f - t) + m_target[i] * t;
    }
    rebuildOutline();
}

void CRadarGraphShape::rebuildOutline()
{
    // Where the neighbours lie on one line with the corner both vertices
    // fall on the corner itself.
    const size_t n = m_current.size();
    m_outline.clear();
    for (size_t i = 0; i < n; ++i) {
        const vec2& p = m_current[i];
        // Adding n before subtracting keeps the unsigned index from wrapping at corner 0: with 5
        // corners, (0 + 5 - 1) % 5 is 4.
        const vec2 d1 = radarShapeDirection(p, m_current[(i + n - 1) % n]);
        const vec2 d2 = radarShapeDirection(p, m_current[(i + 1) % n]);
        // The sum of the two unit directions points along the corner's bisector. At a right angle
        // with neighbours along +x and +y and a line width of 2, the spread is (2, 2), giving
        // vertices at the corner plus and minus that. The plus vertex takes the even index, which
        // buildGeometry relies on.
        const vec2 spread = (d1 + d2) * lineWidth;
        m_outline.push_back(radarShapeNdc(p + spread));
        m_outline.push_back(radarShapeNdc(p - spread));
    }
}

// Appends to out without clearing it, so several shapes can share one geometry.
void CRadarGraphShape::buildGeometry(paGraphGeometry& out) const
{
    const size_t n = m_current.size();
    if (n == 0)
        return;
    // The two vertices lie evenly either side of the corner, so their midpoint gives the corner
    // back, already in device coordinates.
    auto corner = [this](size_t k) { return (m_outline[2 * k] + m_outline[2 * k + 1]) * 0.5f; };
    // u runs along each edge: the outline's direction from one corner to the next.
    auto along = [this](size_t k, size_t next) { return radarShapeDirection(m_outline[2 * k], m_outline[2 * next]); };
    if (fillAlpha > 0.0f) {
        const float c[4] = {colour.x, colour.y, colour.z, colour.w * fillAlpha};
        out.begin(paImmediateRenderInstance::kTriangles);
        for (size_t k = 0; k < n; ++k) {
            const size_t next = (k + 1) % n;
            const vec2 d = along(k, next);
            const vec2 a = corner(k), b = corner(next);
            // Projecting both ends on the edge's direction makes u grow with distance, so the
            // texture is not stretched to fit each edge. An edge from (-0.5, 0) to (0.5, 0) gets u
            // from -0.5 to 0.5.
            const float ua = dot2(d, a), ub = dot2(d, b);
            out.add(a.x, a.y, ua, 0.499999f, c);
            out.add(b.x, b.y, ub, 0.499999f, c);
            // Each edge forms a triangle with the shared centre, which takes the mean of the
            // edge's u values.
            out.add(m_centre.x, m_centre.y, (ua + ub) * 0.5f, 0.500001f, c);
        }
    }
    // Added after the fill so that the outline's batch follows it; an alpha of 0 leaves the batch
    // out altogether.
    if (outlineAlpha > 0.0f) {
        const float c[4] = {colour.x, colour.y, colour.z, colour.w * outlineAlpha};
        out.begin(paImmediateRenderInstance::kQuads);
        for (size_t k = 0; k < n; ++k) {
            const size_t next = (k + 1) % n;
            const vec2 d = along(k, next);
            const float ua = dot2(d, m_outline[2 * k]), ub = dot2(d, m_outline[2 * k + 1]);
            // The vertices go round the quad: the even side from this corner to the next, then
            // back along the odd side. Swapping the last two would make the quad cross itself.
            const vec2& v0 = m_outline[2 * k];
            const vec2& v1 = m_outline[2 * next];
            const vec2& v2 = m_outline[2 * next + 1];
            const vec2& v3 = m_outline[2 * k + 1];
            out.add(v0.x, v0.y, ua, 0.0f, c);
            out.add(v1.x, v1.y, ub, 0.0f, c);
            out.add(v2.x, v2.y, ub, 1.0f, c);
            out.add(v3.x, v3.y, ua, 1.0f, c);
        }
    }
}

// ---- Lua ------------------------------------------------------------------------------------

namespace {

void radarShapeConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const lua_Integer corners = luaL_checkinteger(L, 2);
    // Checked before the narrowing cast and before the vectors are sized, where a negative count
    // would turn into a huge one. 0 is allowed and gives a shape that draws nothing. The message
    // uses %f because Lua's %d takes only an int.
    if (corners < 0 || corners > CRadarGraphShape::kMaxCorners)
        luaL_argerror(L, 2,
                      lua_pushfstring(L, "a corner count %f is outside 0 to %d", double(corners),
                                      int(CRadarGraphShape::kMaxCorners)));
    ::new (storage) CRadarGraphShape(int32_t(corners));
    luaMarkInstanceOwned(L, instance);
}

void radarShapeSetPoint(CRadarGraphShape& shape, lua_State* L, paLuaInteger index, const vec2& point)
{
    // Corners count from 0 for scripts too. The test uses the full 64-bit value, since 4294967296
    // would narrow to 0 and pass as the first corner.
    if (index.value < 0 || index.value >= shape.cornerCount())
        luaL_argerror(L, 2,
                      lua_pushfstring(L, "corner %f is outside 0 to %d", double(index.value), shape.cornerCount() - 1));
    shape.setPoint(int32_t(index.value), point);
}

void radarShapeSetColour4ub(CRadarGraphShape& shape, paLuaInteger r, paLuaInteger g, paLuaInteger b, paLuaInteger a)
{
    shape.setColour4ub(r.value, g.value, b.value, a.value);
}

} // namespace

paLuaClassInfo g_CRadarGraphShapeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRadarGraphShape, g_CRadarGraphShapeRegistration);

void luaRegisterCRadarGraphShape(paLuaTableScope& scope)
{
    using C = CRadarGraphShape;
    // setPoint and setColour4ub are bound through wrappers, which check the index or unpack the
    // full-width integers before calling the class.
    luaBeginClass<C>(scope, "CRadarGraphShape")
        .ownedConstructor(radarShapeConstruct, 1)
        .method("setPoint", &radarShapeSetPoint)
        .method("setCentre", &C::setCentre)
        .method("snapToShape", &C::snapToShape)
        .method("setColour4ub", &radarShapeSetColour4ub)
        .field("colour", &C::colour)
        .field("lineWidth", &C::lineWidth)
        .field("fillAlpha", &C::fillAlpha)
        .field("outlineAlpha", &C::outlineAlpha);
}
