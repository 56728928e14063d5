#pragma once
// Small geometric helpers shared by several subsystems. Planes are vec4
// {nx, ny, nz, d} for n . p + d = 0; points written as vec4 have w = 0.
#include "engine/core/math/paVector.h"

struct CEllipse;

// distance = |a - b|; direction = (a - b) / distance, or (0, 0) when the
// distance is 0.
void vec2DirectionAndDistance(vec2* direction, const vec2& a, const vec2& b, float* distance);
// Keeps p at least margin inside the ellipse's boundary along the ray from
// its centre; a point within 0.001 of the centre (or already further inside)
// is kept.
void clampPointToEllipse(const CEllipse& ellipse, vec2* out, const vec2& p, float margin);
// The point on all three planes. Parallel planes divide by zero.
void intersectThreePlanes(vec4* out, const vec4& a, const vec4& b, const vec4& e);
// The fourth float of a record.
float loadFloatAt12(const void* record);
// The eight corners of the frustum bounded by planes p[0..5]: (p4, p0, p2),
// (p4, p0, p3), (p4, p1, p3), (p4, p1, p2), then the same with p5.
void frustumCorners(const vec4 planes[6], vec4 corners[8]);
void copyVec3ToVec4(const vec3& v, vec4* out);

// Whether the ray (origin, direction) meets the box [boxMin, boxMax] given
// in the frame that m carries points into (p.x row 0 + p.y row 1 + p.z row 2
// + row 3; directions without row 3). The distance, in units of the carried
// direction, is the entry, or the exit for an origin strictly inside; it is
// written only when distance is not null.
bool rayIntersectsTransformedBox(const float m[16], const vec3& boxMin, const vec3& boxMax, const vec3& origin,
                                 const vec3& direction, float* distance);
// The middle joint of a two-bone chain (bone lengths a and b) from root
// towards target, bending about the hinge axis: it lies in the plane through
// the root spanned by X (root to target) and Z (hinge x X). True when the
// target is within reach; out of reach the chain points straight at it.
// Where that frame does not exist (the target at the root, or the hinge
// parallel to X) the answer is false and the middle joint is the root.
bool solveTwoBoneJoint(vec3* middle, const vec3& root, const vec3& target, const vec3& hinge, float a, float b);
