#include "game/players/field/CBoundaryConfig.h"

#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>
#include <limits>

bool CBoundaryConfig::isOnPitch(const vec2& p) const
{
    return std::fabs(p.x) < pitchWidth && std::fabs(p.y) < pitchLength;
}

bool CBoundaryConfig::isInInfield(const vec2& p) const
{
    const float h = pitchLength * 0.5f;
    vec2 crossings[2];
    return lineSegmentVsCapsule(vec2::Zero(), p, vec2(0.0f, h), vec2(0.0f, -h), infieldDistance, crossings) == 0;
}

bool CBoundaryConfig::isInCloseInfield(const vec2& p) const
{
    const float h = pitchLength * 0.5f;
    return closeInfieldDistance > distance2(p, vec2(0.0f, h)) || closeInfieldDistance > distance2(p, vec2(0.0f, -h));
}

bool CBoundaryConfig::isWithinStumpsArea(const vec2& q) const
{
    return std::fabs(q.x) < stumpWidth + stumpRadius && q.y < stumpHeight + bailRadius;
}

float CBoundaryConfig::distanceFromLine(const CEllipse& line, const vec2& p)
{
    float e;
    const vec2 u = dirlen2(p, line.pos, &e);
    if (e == 0.0f) {
        const vec2 r = line.radius();
        return r.x < r.y ? r.x : r.y;
    }
    vec2 crossings[2];
    // An ellipse reaching past the probe (a record not filled in holds every
    // point) is as far away as its radii.
    if (lineSegmentVsEllipse(line.pos, line.pos + u * 1000.0f, line, crossings) == 0)
        return std::numeric_limits<float>::infinity();
    return distance2(p, crossings[0]);
}

vec2 CBoundaryConfig::clampWithinBoundaryLine(const vec2& p, float margin) const
{
    vec2 out;
    clampPointToEllipse(boundaryLine, &out, p, margin);
    return out;
}

vec2 CBoundaryConfig::clampWithinFenceLine(const vec2& p, float margin) const
{
    vec2 out;
    clampPointToEllipse(fenceLine, &out, p, margin);
    return out;
}

// ---------------------------------------------------------------- Lua class "CBoundaryConfig"

paLuaClassInfo g_CBoundaryConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBoundaryConfig, g_CBoundaryConfigRegistration);

namespace {

using BoundaryConfig = CBoundaryConfig;

bool isInBounds(const BoundaryConfig& b, vec2 p) { return b.isInBounds(p); }
bool isInFence(const BoundaryConfig& b, vec2 p) { return b.isInFence(p); }
bool isOnPitch(const BoundaryConfig& b, vec2 p) { return b.isOnPitch(p); }
bool isInInfield(const BoundaryConfig& b, vec2 p) { return b.isInInfield(p); }
bool isInCloseInfield(const BoundaryConfig& b, vec2 p) { return b.isInCloseInfield(p); }
float distanceFromBoundaryLine(const BoundaryConfig& b, vec2 p) { return b.distanceFromBoundaryLine(p); }
float distanceFromFenceLine(const BoundaryConfig& b, vec2 p) { return b.distanceFromFenceLine(p); }
vec2 clampWithinBoundaryLine(const BoundaryConfig& b, vec2 p, float margin) { return b.clampWithinBoundaryLine(p, margin); }
vec2 clampWithinFenceLine(const BoundaryConfig& b, vec2 p, float margin) { return b.clampWithinFenceLine(p, margin); }

} // namespace

void luaRegisterCBoundaryConfig(paLuaTableScope& scope)
{
    luaBeginValueClass<BoundaryConfig>(scope, "CBoundaryConfig", 0, luaConstructValue<BoundaryConfig>)
        .field("boundaryLine", &BoundaryConfig::boundaryLine)
        .field("fenceLine", &BoundaryConfig::fenceLine)
        .field("pitchLength", &BoundaryConfig::pitchLength)
        .field("pitchWidth", &BoundaryConfig::pitchWidth)
        .field("creaseLength", &BoundaryConfig::creaseLength)
        .field("closeInfieldDistance", &BoundaryConfig::closeInfieldDistance)
        .field("infieldDistance", &BoundaryConfig::infieldDistance)
        .field("outfieldDistance", &BoundaryConfig::outfieldDistance)
        .field("stumpRadius", &BoundaryConfig::stumpRadius)
        .field("stumpWidth", &BoundaryConfig::stumpWidth)
        .field("stumpHeight", &BoundaryConfig::stumpHeight)
        .field("bailRadius", &BoundaryConfig::bailRadius)
        .method("isInBounds", &isInBounds)
        .method("isInFence", &isInFence)
        .method("isOnPitch", &isOnPitch)
        .method("isInInfield", &isInInfield)
        .method("isInCloseInfield", &isInCloseInfield)
        .method("distanceFromBoundaryLine", &distanceFromBoundaryLine)
        .method("distanceFromFenceLine", &distanceFromFenceLine)
        .method("clampWithinBoundaryLine", &clampWithinBoundaryLine)
        .method("clampWithinFenceLine", &clampWithinFenceLine)
        .fetchSize();
}
