#pragma once
// Picking points in the scene from the screen: the viewing ray of a screen
// position and a camera, met with a box, a segment or a plane; and the
// process-wide stop-time flag scripts share.
#include "engine/core/math/paVector.h"

#include <cstdint>

struct CCamera;
class paLuaTableScope;

// The world point of screen point (sx, sy) inside the viewport (vx, vy, vw,
// vh) at depth z (device z = 2z - 1), through the camera's view and
// projection. False for a viewport without area.
bool unprojectWithCamera(vec3* out, const CCamera& camera, int32_t sx, int32_t sy, float z, int32_t vx, int32_t vy,
                         int32_t vw, int32_t vh);

// The viewing ray through pixel (x, y) (rows from the top) of a w x h
// screen met with the box: false when it misses.
bool screenRayHitsBox(vec3* out, const CCamera& camera, int32_t x, int32_t y, int32_t w, int32_t h,
                      const vec3& minimum, const vec3& maximum);
// The script's (x, y) mapped through truncate(1000 x), truncate(-1000 y) met
// with the plane: false when the ray runs parallel to it.
bool unprojectToPlane(vec3* out, const CCamera& camera, float x, float y, const vec3& planePoint,
                      const vec3& planeNormal);

bool isHackyDebugStopTimeSet();

// worldPosFromScreenPos, unproject, unprojectToLine and unprojectToPlane.
void luaRegisterUnproject(paLuaTableScope& scope);
// hackyDebugStopTime and isHackyDebugStopTimeSet.
void luaRegisterStopTime(paLuaTableScope& scope);
