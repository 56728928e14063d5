#pragma once
// The velocity that sends the ball from one point to another in a given time
// under gravity alone (the air's drag and swing then move it off the aim):
// the bowler's release at his aim and a fielder's throw at the stumps. The
// scripts take it from here rather than computing it themselves, so that the
// launch is the same bits on every machine (the scripts' JIT may fuse a
// multiply and an add).
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

// The world's gravity, as the physics world applies it (m/s^2, downwards).
constexpr float kBallLaunchGravity = 9.8f;

// (to - from) / seconds, plus the rise gravity takes back over the flight:
// g t / 2 upwards. `seconds` at or below zero answers (0, 0, 0).
vec3 ballLaunchVelocity(const vec3& from, const vec3& to, float seconds);

extern int32_t g_BallLaunchRegistration;
// "ballLaunchVelocity(from, to, seconds)".
void luaRegisterBallLaunch(paLuaTableScope& scope);
