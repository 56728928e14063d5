#pragma once
// Disc-against-disc tests on the ground for the scripts: when a moving disc
// first touches another, and how two discs bounce off each other.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// B moves from moveFrom to moveTo relative to A. 0 when the discs already
// overlap; -1 when they move apart or pass by; otherwise the fraction of the
// move at first contact (it may exceed 1), or the distance to contact when
// that is not positive.
float sweepSphereSphere(const vec2& centreA, const vec2& centreB, float radiusA, float radiusB, const vec2& moveFrom,
                        const vec2& moveTo);
// The velocities after a collision along the line of centres with the given
// masses (both above 0) and restitution; discs already separating keep
// theirs.
void deflectSpheres(float massA, float massB, float restitution, const vec2& positionA, const vec2& positionB,
                    const vec2& velocityA, const vec2& velocityB, vec2* outA, vec2* outB);

// Stores "sweepSphereSphere" and "deflectSpheres" in the scope's table.
extern int32_t g_SphereCollisionRegistration;
void luaRegisterSphereCollision(paLuaTableScope& scope);
