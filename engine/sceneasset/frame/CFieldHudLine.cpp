/*
 * Computes the flat geometry of HUD ribbons and dots in x and z, and binds both classes to Lua. A
 * ribbon has two edge points per control point, at indices 2i and 2i+1, with texture coordinates
 * laid out the same way. Edges come about in two ways: setControlPoint and setCircle place points
 * and raise m_changed, and buildEdges then derives the edges from neighbouring points; the three
 * arc methods write the edges themselves and clear m_changed, so buildEdges leaves them alone.
 * Raising the flag after an arc call makes the next buildEdges replace those edges.
 */
#include "engine/sceneasset/frame/CFieldHudLine.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/scene/shaders/PShaderInstance.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// The axis turned by the angle, and that turned a quarter the other way.
paHudPoint turned(const vec2& axis, float angle)
{
    // Axis (0, 1) gives (sin, cos), so angle 0 points along +z and a quarter turn points along +x.
    // The axis is not normalised: its length scales radii and edge offsets alike, so callers
    // should pass a unit vector.
    const float c = std::cos(angle), s = std::sin(angle);
    return {axis.x * c + axis.y * s, axis.y * c - axis.x * s};
}
// Gives the direction of an angle a quarter turn smaller: (1, 0) becomes (0, 1). On an arc with
// rising angles, this side points back towards the start and its negative points onwards.
paHudPoint quarter(const paHudPoint& u) { return {-u.z, u.x}; }
paHudPoint along(const paHudPoint& p, float scale, const paHudPoint& d) { return {p.x + scale * d.x, p.z + scale * d.z}; }
float distance(const paHudPoint& a, const paHudPoint& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z)); }
// An angle step over `steps` intervals; none when there is no interval.
float stepOver(float startAngle, float endAngle, int32_t steps)
{
    // Five points make four intervals, so 0 to 2 in angle gives steps of 0.5. A single point gets
    // step 0 and stays at the start angle.
    return steps > 0 ? (endAngle - startAngle) / float(steps) : 0.0f;
}

} // namespace

CFieldHudLine::CFieldHudLine(int32_t controlPoints)
{
    setControlPointCount(controlPoints < 0 ? 0 : controlPoints);
    // setControlPointCount returns early when the count is already 0, so the flag is raised here
    // for an empty line too.
    m_changed = true;
}

void CFieldHudLine::resetTexCoords()
{
    const int32_t n = getControlPointCount();
    for (int32_t i = 0; i < n; ++i) {
        // Spaces v evenly by index, not by length: five points get 0, 0.25, 0.5, 0.75 and 1. A
        // single point gets 0, which avoids dividing by zero. The x part, 0 on the first edge and
        // 1 on the second, is set here and left alone by the shape methods, which rewrite v only.
        const float v = n > 1 ? float(i) / float(n - 1) : 0.0f;
        m_texCoords[2 * i] = {0.0f, v};
        m_texCoords[2 * i + 1] = {1.0f, v};
    }
}

void CFieldHudLine::setControlPointCount(int32_t n)
{
    // A negative or unchanged count leaves points, edges and texture coordinates as they are.
    if (n < 0 || n == getControlPointCount())
        return;
    // Resizing keeps the leading points. The colours are not resized along with them; edgeColour
    // copes with the mismatch until a new gradient is set.
    m_controlPoints.resize(size_t(n));
    m_edges.resize(size_t(n) * 2);
    m_texCoords.resize(size_t(n) * 2);
    resetTexCoords();
    m_changed = true;
}

void CFieldHudLine::setControlPoint(int32_t index, float x, float z)
{
    if (index < 0 || index >= getControlPointCount())
        return;
    m_controlPoints[size_t(index)] = {x, z};
    m_changed = true;
}

void CFieldHudLine::setCircle(float cx, float cz, float radius, const vec2& axis)
{
    const int32_t n = getControlPointCount();
    // Divides by n rather than n - 1, because the loop flag closes the ring and the last point
    // must not repeat the first: four points sit at 0, 90, 180 and 270 degrees. With no points the
    // body never runs, so n is not a zero divisor.
    for (int32_t i = 0; i < n; ++i)
        m_controlPoints[size_t(i)] = along({cx, cz}, radius, turned(axis, kTwoPi * float(i) / float(n)));
    loop = true;
    m_changed = true;
}

void CFieldHudLine::setArc(float cx, float cz, float startAngle, float endAngle, float radius, const vec2& axis)
{
    const int32_t n = getControlPointCount();
    const float step = stepOver(startAngle, endAngle, n - 1);
    float v = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float angle = startAngle + float(i) * step;
        const paHudPoint u = turned(axis, angle);
        const paHudPoint p = along({cx, cz}, radius, u);
        m_controlPoints[size_t(i)] = p;
        // The radial direction serves as the normal, so the edges are exact and need no
        // neighbours. With a unit axis, radius 10 and half width 0.5, they lie at 9.5 and 10.5.
        m_edges[2 * size_t(i)] = along(p, -m_halfWidth, u);
        m_edges[2 * size_t(i) + 1] = along(p, m_halfWidth, u);
        // The running sum of the angles, not of lengths.
        m_texCoords[2 * size_t(i)].z = m_texCoords[2 * size_t(i) + 1].z = v;
        m_length = v;
        v += angle;
    }
    loop = false;
    // Lowered so that buildEdges does not overwrite the radial edges just written.
    m_changed = false;
}

void CFieldHudLine::setArcFrame(float cx, float cz, float startAngle, float endAngle, float capRadius, float arcRadius,
                                const vec2& axis)
{
    // The first and last points are caps on capRadius and the n - 2 between them lie on arcRadius,
    // so the line runs out from one cap, along the arc and back to the other. The first edge
    // follows this path exactly and the second lies a full width to one side of it.
    const int32_t n = getControlPointCount();
    const int32_t m = n - 2;
    if (m < 1)
        return; // no room for two caps and an arc point
    const float step = stepOver(startAngle, endAngle, m - 1);
    const float fw = 2.0f * m_halfWidth;
    auto setV = [this](int32_t pair, float v) { m_texCoords[2 * size_t(pair)].z = m_texCoords[2 * size_t(pair) + 1].z = v; };

    paHudPoint p = along({cx, cz}, capRadius, turned(axis, startAngle));
    m_controlPoints[0] = p;
    m_edges[0] = p;
    m_edges[1] = along(p, fw, quarter(turned(axis, startAngle)));
    float v = 0.0f;
    setV(0, v);
    float angle = startAngle;
    for (int32_t k = 0; k < m; ++k) {
        // Worked out from the start angle each time, so rounding does not build up. The variable
        // outlives the loop because the closing cap reuses the last arc angle.
        angle = startAngle + float(k) * step;
        const paHudPoint u = turned(axis, angle);
        p = along({cx, cz}, arcRadius, u);
        m_controlPoints[size_t(k) + 1] = p;
        paHudPoint second = along(p, fw, u);
        // The two corner points move their second edge sideways as well as outwards, so the ribbon
        // keeps its width round the corner. With a single arc point both shifts apply along the
        // same direction and cancel out.
        if (k == 0)
            second = along(second, fw, quarter(turned(axis, startAngle)));
        if (k == m - 1)
            second = along(second, -fw, quarter(u));
        m_edges[2 * size_t(k + 1)] = p;
        m_edges[2 * size_t(k + 1) + 1] = second;
        v += angle;
        setV(k + 1, v);
    }
    const paHudPoint last = turned(axis, angle);
    p = along({cx, cz}, capRadius, last);
    m_controlPoints[size_t(n) - 1] = p;
    m_edges[2 * size_t(n - 1)] = p;
    m_edges[2 * size_t(n - 1) + 1] = along(p, -fw, quarter(last));
    // The last angle is counted once more for the closing cap. Arc angles 0, 0.5 and 1 give the
    // five pairs v = 0, 0, 0.5, 1.5 and 2.5, and the length is 2.5.
    v += angle;
    setV(n - 1, v);
    m_length = v;
    loop = false;
    m_changed = false;
}

// Walks the outline of a ring section: the first half of the points runs from start to end on the
// outer radius, the second half back from end to start on the inner one, and loop joins the last
// to the first. The second edge lies on the outline, while the first is moved a full width into
// the band, inwards from the outer radius and outwards from the inner.
void CFieldHudLine::setArcBorder(float cx, float cz, float startAngle, float endAngle, float outerRadius,
                                 float innerRadius, const vec2& axis)
{
    const int32_t n = getControlPointCount();
    const int32_t h = n / 2;
    if (h < 1)
        return; // a border needs an outer and an inner point
    const float step = stepOver(startAngle, endAngle, h - 1);
    const float fw = 2.0f * m_halfWidth;
    for (int32_t i = 0; i < h; ++i) {
        const float angle = startAngle + float(i) * step;
        const paHudPoint u = turned(axis, angle);
        const paHudPoint p = along({cx, cz}, outerRadius, u);
        m_controlPoints[size_t(i)] = p;
        m_edges[2 * size_t(i)] = along(p, -fw, u);
        m_edges[2 * size_t(i) + 1] = p;
        m_texCoords[2 * size_t(i)].z = m_texCoords[2 * size_t(i) + 1].z = angle;
    }
    for (int32_t i = 0; i < h; ++i) {
        const float angle = endAngle - float(i) * step;
        const paHudPoint u = turned(axis, angle);
        const paHudPoint p = along({cx, cz}, innerRadius, u);
        const size_t pair = size_t(h + i);
        m_controlPoints[pair] = p;
        m_edges[2 * pair] = along(p, fw, u);
        m_edges[2 * pair + 1] = p;
        // v keeps rising through the second run although the angle falls. With start 0, step 0.5
        // and three points per run, the pairs get 0, 0.5, 1 and then 1.5, 2, 2.5.
        m_texCoords[2 * pair].z = m_texCoords[2 * pair + 1].z = startAngle + float(h + i) * step;
    }
    // An odd count's last pair is not placed by the runs and keeps its values.
    const paHudPoint startSide = quarter(turned(axis, startAngle));
    const paHudPoint endSide = quarter(turned(axis, endAngle));
    // After the runs, the corner pairs at each end have all their edge points on one radial line,
    // so the straight sides joining the two radii would have no width. Moving the first edge of
    // these four pairs sideways by a full width opens them up. It adds to the edges already
    // placed, so it has to follow both loops.
    m_edges[0] = along(m_edges[0], fw, startSide);
    m_edges[2 * size_t(n - 1)] = along(m_edges[2 * size_t(n - 1)], fw, startSide);
    m_edges[2 * size_t(h - 1)] = along(m_edges[2 * size_t(h - 1)], -fw, endSide);
    m_edges[2 * size_t(h)] = along(m_edges[2 * size_t(h)], -fw, endSide);
    m_length = m_texCoords[2 * size_t(n - 1)].z;
    loop = true;
    m_changed = false;
}

void CFieldHudLine::makeScreenAligned(const vec3& where)
{
    screenAligned = true;
    origin = where;
    m_changed = true;
}

vec4 CFieldHudLine::gradientColour(const std::vector<vec4>& colours, float f)
{
    const int32_t q = int32_t(colours.size());
    if (q == 0)
        return vec4(1.0f, 1.0f, 1.0f, 1.0f);
    // NaN is the one value that differs from itself; it would fail both comparisons below and
    // still spoil the blend factor.
    if (f != f)
        f = 0.0f; // a script's NaN position reads the first colour
    // Clamped before the conversion, so any float picks an entry.
    int32_t j = 0;
    if (f >= float(q - 1))
        j = q - 1;
    else if (f > 0.0f)
        j = int32_t(f);
    // At the last entry both ends of the blend are the same colour, so with three colours an f of
    // 2.5 still gives the third.
    const int32_t next = j + 1 < q ? j + 1 : q - 1;
    const float t = f - float(j);
    const vec4& a = colours[size_t(j)];
    const vec4& b = colours[size_t(next)];
    return vec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

// Positions run from 0 to 1 over the whole colour list, and there must be at least one per control
// point, since they are indexed without a check. Both edges of a pair get the same colour, so the
// gradient runs along the line and not across it.
void CFieldHudLine::setColourGradientAt(const std::vector<vec4>& colours, const std::vector<float>& positions)
{
    if (colours.size() == 1) {
        setColour(colours[0]);
        return;
    }
    const int32_t n = getControlPointCount();
    const float last = float(colours.size()) - 1.0f;
    m_colours.assign(size_t(n) * 2, vec4(1.0f, 1.0f, 1.0f, 1.0f));
    for (int32_t i = 0; i < n; ++i) {
        // Scales the position to entry units: 0.5 among three colours becomes 1, the middle one.
        const vec4 c = gradientColour(colours, positions[size_t(i)] * last);
        m_colours[2 * size_t(i)] = c;
        m_colours[2 * size_t(i) + 1] = c;
    }
}

void CFieldHudLine::setColourGradient(const std::vector<vec4>& colours)
{
    const int32_t n = getControlPointCount();
    std::vector<float> positions(static_cast<size_t>(n));
    // Spread by point index, so unevenly spaced points stretch the gradient with them.
    for (int32_t i = 0; i < n; ++i)
        positions[size_t(i)] = n > 1 ? float(i) / float(n - 1) : 0.0f;
    setColourGradientAt(colours, positions);
}

// Takes the direction at a point from the one before to the one after, and pushes the two edges
// half a width to either side of it. Returns at once while m_changed is down, which keeps the
// edges the arc methods wrote.
void CFieldHudLine::buildEdges()
{
    if (!m_changed)
        return;
    const int32_t n = getControlPointCount();
    const std::vector<paHudPoint>& p = m_controlPoints;
    float v = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        paHudPoint d{0.0f, 0.0f};
        if (n > 1) {
            int32_t before = i - 1, after = i + 1;
            if (loop) {
                // Adding n first keeps the remainder from going negative: with four points, point
                // 0 uses neighbours 3 and 1.
                before = (before + n) % n;
                after = after % n;
            } else {
                // At an open end the missing neighbour is the point itself, so the direction comes
                // from the one segment there.
                before = before < 0 ? 0 : before;
                after = after >= n ? n - 1 : after;
            }
            d = {p[size_t(after)].x - p[size_t(before)].x, p[size_t(after)].z - p[size_t(before)].z};
        }
        const float len = std::sqrt(d.x * d.x + d.z * d.z);
        // A point whose neighbours coincide has no normal: its ribbon closes
        // to the point itself.
        const paHudPoint normal = len > 0.0f ? paHudPoint{d.z / len, -d.x / len} : paHudPoint{0.0f, 0.0f};
        m_edges[2 * size_t(i)] = along(p[size_t(i)], -m_halfWidth, normal);
        m_edges[2 * size_t(i) + 1] = along(p[size_t(i)], m_halfWidth, normal);
        m_texCoords[2 * size_t(i)].z = m_texCoords[2 * size_t(i) + 1].z = v;
        m_length = v;
        const paHudPoint& previous = i > 0 ? p[size_t(i - 1)] : (loop ? p[size_t(n - 1)] : p[0]);
        v += distance(p[size_t(i)], previous);
    }
    m_changed = false;
}

vec4 CFieldHudLine::edgeColour(int32_t k) const
{
    // Colours count as per-edge just when there is one for each edge point. Any other number, such
    // as a gradient set before the point count changed, falls back to the first colour, and no
    // colours at all gives white.
    if (m_colours.size() == m_edges.size() && !m_colours.empty())
        return m_colours[size_t(k)];
    return m_colours.empty() ? vec4(1.0f, 1.0f, 1.0f, 1.0f) : m_colours[0];
}

// Stores a centre and a rim point per segment, in the pair layout the ribbons use. The texture's x
// part runs from 0.5 at the centre to 1 at the rim, as if the disc were half a ribbon wide.
CFieldHudDot::CFieldHudDot(int32_t segments) : m_segments(segments < 0 ? 0 : segments)
{
    m_fan.resize(size_t(m_segments) * 2);
    m_fanTexCoords.resize(size_t(m_segments) * 2);
    for (int32_t k = 0; k < m_segments; ++k) {
        const float v = m_segments > 1 ? float(k) / float(m_segments - 1) : 0.0f;
        m_fanTexCoords[2 * size_t(k)] = {0.5f, v};
        m_fanTexCoords[2 * size_t(k) + 1] = {1.0f, v};
    }
}

void CFieldHudDot::buildFan()
{
    for (int32_t k = 0; k < m_segments; ++k) {
        // Divides by one less than the count, so the last rim point falls on the first and closes
        // the disc: five segments stand at 0, 90, 180, 270 and 360 degrees. setCircle leaves that
        // repeat out because it has the loop flag.
        const float angle = m_segments > 1 ? kTwoPi * float(k) / float(m_segments - 1) : 0.0f;
        m_fan[2 * size_t(k)] = position;
        m_fan[2 * size_t(k) + 1] = {position.x + radius * std::sin(angle), position.z + radius * std::cos(angle)};
    }
    // The flag is lowered here but not tested, so a caller wanting to skip needless rebuilds must
    // look at it first.
    changed = false;
}

// ---- Lua --------------------------------------------------------------------------

namespace {

using L = CFieldHudLine;
using D = CFieldHudDot;

void lineSetCount(L& line, int32_t n) { line.setControlPointCount(n); }
void lineSetPoint(L& line, int32_t index, float x, float z) { line.setControlPoint(index, x, z); }
void lineSetCircle(L& line, float cx, float cz, float radius, paLuaOptional<vec2> axis)
{
    // Without an axis, the circle starts on the +z side of its centre.
    line.setCircle(cx, cz, radius, axis.present ? axis.value : vec2(0.0f, 1.0f));
}
void lineSetArc(L& line, float cx, float cz, float a0, float a1, float radius, vec2 axis)
{
    line.setArc(cx, cz, a0, a1, radius, axis);
}
void lineSetArcFrame(L& line, float cx, float cz, float a0, float a1, float cap, float arc, vec2 axis)
{
    line.setArcFrame(cx, cz, a0, a1, cap, arc, axis);
}
void lineSetArcBorder(L& line, float cx, float cz, float a0, float a1, float outer, float inner, vec2 axis)
{
    line.setArcBorder(cx, cz, a0, a1, outer, inner, axis);
}
void lineSetColour(L& line, vec4 colour) { line.setColour(colour); }
void lineScreenAligned(L& line, vec3 origin) { line.makeScreenAligned(origin); }

// The count of the table's colours (1-based, raw reads run no script
// code), every entry checked. Lua errors unwind past C++ destructors, so
// everything that can raise one comes before anything is allocated.
int checkColours(lua_State* Ls, int index)
{
    luaL_checktype(Ls, index, LUA_TTABLE);
    const int count = int(lua_objlen(Ls, index));
    if (count == 0)
        luaL_error(Ls, "CFieldHudLine: a colour gradient needs at least one colour");
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(Ls, index, i);
        paLuaDetail::Arg<vec4>::get(Ls, lua_gettop(Ls));
        lua_pop(Ls, 1);
    }
    return count;
}
// After checkColours.
std::vector<vec4> readColours(lua_State* Ls, int index, int count)
{
    std::vector<vec4> colours;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(Ls, index, i);
        colours.push_back(paLuaDetail::Arg<vec4>::get(Ls, lua_gettop(Ls)));
        lua_pop(Ls, 1);
    }
    return colours;
}

void lineSetGradient(L& line, lua_State* Ls)
{
    // Stack index 2 is the colour table, as the line itself is argument 1.
    const int count = checkColours(Ls, 2);
    line.setColourGradient(readColours(Ls, 2, count));
}

// The script's function is called once per control point, its answers kept
// on the stack; the line is checked again after the calls (the script may
// have ended it).
void lineSetGradientEx(L& line, lua_State* Ls)
{
    const int count = checkColours(Ls, 2);
    luaL_checktype(Ls, 3, LUA_TFUNCTION);
    const int32_t n = line.getControlPointCount();
    // Room for n answers that stay on the stack, plus the function and its argument during a call.
    luaL_checkstack(Ls, n + 2, "CFieldHudLine.setColourGradientEx: too many control points");
    // Answer i ends up at slot first + i, which the reading loop below relies on.
    const int first = lua_gettop(Ls) + 1;
    for (int32_t i = 0; i < n; ++i) {
        lua_pushvalue(Ls, 3);
        lua_pushnumber(Ls, n > 1 ? double(i) / double(n - 1) : 0.0);
        lua_call(Ls, 1, 1);
        // Checked while no vector exists yet, because a Lua error raised here would skip its
        // destructor.
        luaL_checknumber(Ls, -1);
    }
    luaCheckStillLive(Ls, &g_CFieldHudLineClassInfo, 1, &line);
    // setColourGradientAt walks the line's current points, so a count raised by the script would
    // read past the n positions.
    if (line.getControlPointCount() != n)
        luaL_error(Ls, "CFieldHudLine.setColourGradientEx: the function changed the line's control points");
    std::vector<float> positions(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        positions[size_t(i)] = float(lua_tonumber(Ls, first + i));
    line.setColourGradientAt(readColours(Ls, 2, count), positions);
}

bool lineGetLoop(const L& line) { return line.loop; }
void lineSetLoop(L& line, bool on) { line.loop = on; }
PShaderInstance* lineGetShader(const L& line) { return line.customShaderInstance.get(); }
void lineSetShader(L& line, paLuaOptional<PShaderInstance*> shader)
{
    line.customShaderInstance.reset(shader.present ? shader.value : nullptr);
}
float lineGetWidth(const L& line) { return 2.0f * line.getHalfWidth(); }
// Scripts deal in full width while the line stores half: a width of 3 is kept as 1.5.
void lineSetWidth(L& line, float width) { line.setHalfWidth(width / 2.0f); }
float lineGetAlpha(const L& line) { return line.alpha; }
void lineSetAlpha(L& line, float alpha) { line.alpha = alpha; }

vec2 dotGetPosition(const D& dot) { return vec2(dot.position.x, dot.position.z); }
void dotSetPosition(D& dot, vec2 p)
{
    // The script's y is the dot's z, as the geometry is flat in x and z.
    dot.position = {p.x, p.y};
    dot.changed = true;
}
float dotGetRadius(const D& dot) { return dot.radius; }
void dotSetRadius(D& dot, float radius)
{
    dot.radius = radius;
    // Position and radius shape the fan, so setting either asks for a rebuild; colour and alpha do
    // not enter buildFan and leave the flag alone.
    dot.changed = true;
}
vec4 dotGetColour(const D& dot) { return dot.colour; }
void dotSetColour(D& dot, vec4 colour) { dot.colour = colour; }
PShaderInstance* dotGetShader(const D& dot) { return dot.customShaderInstance.get(); }
void dotSetShader(D& dot, paLuaOptional<PShaderInstance*> shader)
{
    dot.customShaderInstance.reset(shader.present ? shader.value : nullptr);
}
float dotGetAlpha(const D& dot) { return dot.alpha; }
void dotSetAlpha(D& dot, float alpha) { dot.alpha = alpha; }

} // namespace

paLuaClassInfo g_CFieldHudLineClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldHudLine, g_CFieldHudLineRegistration);

void luaRegisterCFieldHudLine(paLuaTableScope& scope)
{
    // Runs first so that the shader instance class is registered before the customShaderInstance
    // property that hands it to scripts.
    luaRunClassRegistration(scope, g_PShaderInstanceRegistration);
    luaBeginClass<L>(scope, "CFieldHudLine")
        .method("setControlPointCount", lineSetCount)
        .method("setControlPoint", lineSetPoint)
        .method("setCircle", lineSetCircle)
        .method("setArc", lineSetArc)
        .method("setArcFrame", lineSetArcFrame)
        .method("setArcBorder", lineSetArcBorder)
        .method("setColour", lineSetColour)
        .method("makeScreenAligned", lineScreenAligned)
        .method("setColourGradient", lineSetGradient)
        .method("setColourGradientEx", lineSetGradientEx)
        .property("loop", lineGetLoop, lineSetLoop)
        .property("customShaderInstance", lineGetShader, lineSetShader)
        .property("width", lineGetWidth, lineSetWidth)
        .property("alpha", lineGetAlpha, lineSetAlpha);
}

paLuaClassInfo g_CFieldHudDotClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldHudDot, g_CFieldHudDotRegistration);

void luaRegisterCFieldHudDot(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_PShaderInstanceRegistration);
    luaBeginClass<D>(scope, "CFieldHudDot")
        .property("position", dotGetPosition, dotSetPosition)
        .property("radius", dotGetRadius, dotSetRadius)
        .property("colour", dotGetColour, dotSetColour)
        .property("customShaderInstance", dotGetShader, dotSetShader)
        .property("alpha", dotGetAlpha, dotSetAlpha);
}
