#pragma once
// One closed polygon of a radar graph: corners in virtual pixels that glide
// to new places over one second of updates, filled towards a centre and
// outlined. The outline keeps two vertices a corner, in normalised device
// coordinates, rebuilt whenever the corners move.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <vector>

class paGraphGeometry;

class CRadarGraphShape {
public:
    // A script's shape has at most this many corners: 4 outline vertices
    // each stay within one vertex batch.
    static constexpr int32_t kMaxCorners = 16384;

    // n corners at (0, 0).
    explicit CRadarGraphShape(int32_t corners);

    int32_t cornerCount() const { return int32_t(m_current.size()); }
    // index 0 .. n - 1: the corner moves from where it is drawn now.
    void setPoint(int32_t index, const vec2& point);
    void setCentre(const vec2& point);
    // Every corner at its target at once.
    void snapToShape();
    // Each channel clamped to 0..255, stored over 255.
    void setColour4ub(int64_t r, int64_t g, int64_t b, int64_t a);
    // Each corner dt seconds further along its move (linear, one second).
    void update(float dt);
    // Appends the fill (when fillAlpha is above 0) and the outline (when
    // outlineAlpha is) as batches of their own.
    void buildGeometry(paGraphGeometry& out) const;

    const std::vector<vec2>& targetPoints() const { return m_target; }
    const std::vector<vec2>& startPoints() const { return m_start; }
    const std::vector<vec2>& currentPoints() const { return m_current; }
    const std::vector<float>& progress() const { return m_progress; }
    const std::vector<vec2>& outline() const { return m_outline; }
    const vec2& centre() const { return m_centre; }

    vec4 colour{1.0f, 0.0f, 0.0f, 1.0f};
    float lineWidth = 5.0f; // read at the next outline rebuild
    float fillAlpha = 0.0f;
    float outlineAlpha = 1.0f;

private:
    void rebuildOutline();

    std::vector<vec2> m_target;
    std::vector<vec2> m_start;
    std::vector<vec2> m_current;
    std::vector<float> m_progress;
    std::vector<vec2> m_outline;
    vec2 m_centre{0.0f, 0.0f};
};

PA_LUA_CLASS(CRadarGraphShape, g_CRadarGraphShapeClassInfo);
extern int32_t g_CRadarGraphShapeRegistration;
// "CRadarGraphShape"(n): setPoint (0-based index), setCentre, snapToShape,
// setColour4ub; colour, lineWidth, fillAlpha, outlineAlpha.
void luaRegisterCRadarGraphShape(paLuaTableScope& scope);
