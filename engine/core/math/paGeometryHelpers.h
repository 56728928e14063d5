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
