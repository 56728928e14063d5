#pragma once
// The shapes scripts draw flat on the field: a line is a ribbon of edge-point
// pairs built from its control points (open, closed, circle, arcs, sector
// borders; on the ground or upright in front of the camera), a dot a fan of
// segments round a centre. Both belong to their CFieldHudLines, which writes
// them into its triangle strips; ground coordinates are (x, z) pairs and
// angles radians.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>
#include <vector>

class PShaderInstance;

struct paHudPoint {
    float x = 0.0f;
    float z = 0.0f;
};

class CFieldHudLine {
public:
    explicit CFieldHudLine(int32_t controlPoints);

    // Unless n is the current count: n points, 2n edges and their default
    // texture coordinates; the edges are rebuilt before the next draw. The
    // colours are left as they are.
    void setControlPointCount(int32_t n);
    // Indices outside 0..count-1 are ignored.
    void setControlPoint(int32_t index, float x, float z);
    void setCircle(float cx, float cz, float radius, const vec2& axis);
    void setArc(float cx, float cz, float startAngle, float endAngle, float radius, const vec2& axis);
    void setArcFrame(float cx, float cz, float startAngle, float endAngle, float capRadius, float arcRadius,
                     const vec2& axis);
    void setArcBorder(float cx, float cz, float startAngle, float endAngle, float outerRadius, float innerRadius,
                      const vec2& axis);
    void setColour(const vec4& colour) { m_colours.assign(1, colour); }
    void makeScreenAligned(const vec3& origin);
    // One colour per edge point from the table's colours, at position
    // i / (n - 1) of point i, or at the given positions (one per point).
    void setColourGradient(const std::vector<vec4>& colours);
    void setColourGradientAt(const std::vector<vec4>& colours, const std::vector<float>& positions);
    // The colour at position f of the table (f 0 the first, q - 1 the last).
    static vec4 gradientColour(const std::vector<vec4>& colours, float f);

    // Rebuilds the edges from the control points when they changed.
    void buildEdges();
    // The colour of edge point k: per-vertex colours only when there is one
    // for every edge point, else the single colour (white when none).
    vec4 edgeColour(int32_t k) const;

    int32_t getControlPointCount() const { return int32_t(m_controlPoints.size()); }
    const std::vector<paHudPoint>& getControlPoints() const { return m_controlPoints; }
    const std::vector<paHudPoint>& getEdges() const { return m_edges; }
    const std::vector<paHudPoint>& getTexCoords() const { return m_texCoords; }
    const std::vector<vec4>& getColours() const { return m_colours; }
    float getHalfWidth() const { return m_halfWidth; }
    void setHalfWidth(float halfWidth) { m_halfWidth = halfWidth; }
    float getLength() const { return m_length; }
    bool isChanged() const { return m_changed; }
    bool loop = false;
    bool screenAligned = false;
    float alpha = 1.0f;
    vec3 origin{0.0f, 0.0f, 0.0f};
    paLuaWatched<PShaderInstance> customShaderInstance;

private:
    void resetTexCoords();

    std::vector<vec4> m_colours;
    std::vector<paHudPoint> m_controlPoints;
    std::vector<paHudPoint> m_edges;     // 2 per control point: first, second
    std::vector<paHudPoint> m_texCoords; // (u, v) of each edge point
    float m_halfWidth = 0.0f;
    float m_length = 0.0f;
    bool m_changed = true;
};

class CFieldHudDot {
public:
    explicit CFieldHudDot(int32_t segments);

    // The fan round the current position: centre and rim vertex per segment.
    void buildFan();
    int32_t getSegmentCount() const { return m_segments; }
    const std::vector<paHudPoint>& getFan() const { return m_fan; }
    const std::vector<paHudPoint>& getFanTexCoords() const { return m_fanTexCoords; }

    vec4 colour{0.0f, 0.0f, 0.0f, 0.0f};
    paHudPoint position;
    float radius = 0.0f;
    float alpha = 1.0f;
    bool changed = true;
    paLuaWatched<PShaderInstance> customShaderInstance;

private:
    int32_t m_segments;
    std::vector<paHudPoint> m_fan;
    std::vector<paHudPoint> m_fanTexCoords;
};

PA_LUA_CLASS(CFieldHudLine, g_CFieldHudLineClassInfo);
extern int32_t g_CFieldHudLineRegistration;
void luaRegisterCFieldHudLine(paLuaTableScope& scope);

PA_LUA_CLASS(CFieldHudDot, g_CFieldHudDotClassInfo);
extern int32_t g_CFieldHudDotRegistration;
void luaRegisterCFieldHudDot(paLuaTableScope& scope);
