#pragma once
// Interpolation of clip keys: Catmull-Rom for vectors and squad for
// rotations, whose slerp is the program's one (slerpQ: shortest arc, a
// straight blend from a cosine of 0.999).
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"

// Per component 0.5 (2 P1 + (P2 - P0) u + (2 P0 - 5 P1 + 4 P2 - P3) u^2 +
// (3 P1 - P0 - 3 P2 + P3) u^3); w = 0.
vec3 catmullRomVec3(float u, const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3);

// q1 exp(-(log(q1* q2) + log(q1* q0)) / 4), with the logs of a neighbour
// whose relative w is clamped to [0, 1] (so one in the opposite hemisphere
// contributes a quarter turn) and a near-zero angle taken as no turn.
quat squadControlPoint(const quat& q0, const quat& q1, const quat& q2);

// Squad between key1 and key2 at u with the outer keys key0 and key3.
quat squadKeys(float u, const quat& key0, const quat& key1, const quat& key2, const quat& key3);
