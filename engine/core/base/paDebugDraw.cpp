#include "engine/core/base/paDebugDraw.h"

void debugDrawSphere(const vec3&, float, const vec4&, float) {}
void debugDrawCapsule(const vec3&, const vec3&, float, const vec4&, float) {}
void debugDrawTriangle(const vec3&, const vec3&, const vec3&, const vec4&, float) {}
void debugDrawLine(const vec3&, const vec3&, const vec4&, float) {}
void debugText3d(const char*, const vec3&, const vec4&, float) {}
