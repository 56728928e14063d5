#pragma once
// The pitch as the ball's flight reads it at a ground contact: the wear under
// a point and the crack nearest to it. The pitch's records live with the
// match rules, above the physics, so they reach the flight through this
// interface (CPhysicsEnvironmentState implements it).
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// A crack within reach of a point: its segment, the nearest crack point, its
// opening, and the pitch's description of the hit (handed back unchanged
// when the impact is reported).
struct paCrackHit {
    vec2 from;
    vec2 to;
    vec2 contactPos;
    float alpha = 0.0f;
    int32_t crackQuadCount = 0;
    int32_t crackOffset = 0;
    float closestVertex = 0.0f;
};

class paPitchEnvironment {
public:
    virtual bool hasCracks() const = 0;
    // The decay value at a ground point; 0 outside the grid.
    virtual float pitchDecayAt(const vec2& point) const = 0;
    // False when no crack is within reach (or there are no cracks).
    virtual bool queryCrack(const vec2& point, paCrackHit* hit) const = 0;
    // A copy of its own for a flight that must not see the pitch move on;
    // freed with release.
    virtual paPitchEnvironment* clone() const = 0;
    virtual void release() = 0;

protected:
    ~paPitchEnvironment() = default;
};

// The script class "paPitchEnvironment" (no constructor): the base through
// which the physics tasks take an environment.
PA_LUA_CLASS(paPitchEnvironment, g_paPitchEnvironmentClassInfo);
extern int32_t g_paPitchEnvironmentRegistration;
void luaRegisterPitchEnvironment(paLuaTableScope& scope);
