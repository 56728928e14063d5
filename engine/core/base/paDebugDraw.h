#pragma once
// The debug-drawing primitives that simulation code hands its outlines to.
// The developer tools' drawing service is not built: these are empty, so
// nothing that calls them depends on what they do, and they draw nothing.
#include "engine/core/math/paVector.h"

void debugDrawSphere(const vec3& centre, float radius, const vec4& colour, float flag);
void debugDrawCapsule(const vec3& a, const vec3& b, float radius, const vec4& colour, float flag);
void debugDrawTriangle(const vec3& a, const vec3& b, const vec3& c, const vec4& colour, float flag);
void debugDrawLine(const vec3& a, const vec3& b, const vec4& colour, float flag);
// A text at a world point, at a scale of the debug font.
void debugText3d(const char* text, const vec3& position, const vec4& colour, float scale);
