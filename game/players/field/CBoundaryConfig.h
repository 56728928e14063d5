#pragma once
// The playing area's dimensions, which the simulation and the fielding tests
// positions against: the rope and the fence as ellipses, the pitch, the
// crease, the zone radii and the stumps' and bails' sizes. Ground points are
// (x, z) with the pitch centred on the origin and its long axis along z; the
// stumps stand at (0, +pitchLength / 2) and (0, -pitchLength / 2). A fetch
// record: scripts fill every value, and a new record is all zero (its
// ellipses then hold every point).
#include "engine/core/jobs/paFetchSize.h"
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBoundaryConfig {
    CEllipse boundaryLine; // the rope
    CEllipse fenceLine;
    float pitchLength = 0.0f; // between the two sets of stumps, m
    float pitchWidth = 0.0f;
    float creaseLength = 0.0f;
    float closeInfieldDistance = 0.0f; // circles about each set of stumps
    float infieldDistance = 0.0f;      // capsule about the pitch
    float outfieldDistance = 0.0f;
    float stumpRadius = 0.0f;
    float stumpWidth = 0.0f; // lateral reach of the stumps from their centre line
    float stumpHeight = 0.0f;
    float bailRadius = 0.0f;

    // Boundaries included.
    bool isInBounds(const vec2& p) const { return boundaryLine.containsPoint(p); }
    bool isInFence(const vec2& p) const { return fenceLine.containsPoint(p); }
    // Against the full width and length, not their halves.
    bool isOnPitch(const vec2& p) const;
    // Inside the capsule of infieldDistance about the stumps' segment: the
    // segment from the origin to p crosses its outline nowhere.
    bool isInInfield(const vec2& p) const;
    // Strictly closer than closeInfieldDistance to either set of stumps.
    bool isInCloseInfield(const vec2& p) const;
    // A ball position q (x lateral, y height) in the plane of the stumps.
    bool isWithinStumpsArea(const vec2& q) const;
    // Along the ray from the ellipse's centre through p, never negative; at
    // the centre, the smaller radius.
    float distanceFromBoundaryLine(const vec2& p) const { return distanceFromLine(boundaryLine, p); }
    float distanceFromFenceLine(const vec2& p) const { return distanceFromLine(fenceLine, p); }
    // p, or the point margin inside the line on p's ray from the centre when
    // p lies beyond that.
    vec2 clampWithinBoundaryLine(const vec2& p, float margin) const;
    vec2 clampWithinFenceLine(const vec2& p, float margin) const;

    static float distanceFromLine(const CEllipse& line, const vec2& p);
};

static_assert(sizeof(CBoundaryConfig) == 72 && offsetof(CBoundaryConfig, pitchLength) == 32 &&
                  offsetof(CBoundaryConfig, closeInfieldDistance) == 44 &&
                  offsetof(CBoundaryConfig, bailRadius) == 68 && std::is_trivially_copyable_v<CBoundaryConfig>,
              "boundary configuration layout");

PA_LUA_VALUE_CLASS(CBoundaryConfig, g_CBoundaryConfigClassInfo);
extern int32_t g_CBoundaryConfigRegistration;
void luaRegisterCBoundaryConfig(paLuaTableScope& scope);
