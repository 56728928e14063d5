#pragma once
// Small two-dimensional and plane helpers for per-frame queries.
#include "engine/core/math/paVector.h"

// (b.x - a.x)^2 + (b.y - a.y)^2.
float distanceSquared2D(const vec2& a, const vec2& b);

// Strictly inside a triangle whose corners run clockwise (x right, y up).
// Points on an edge, and every point of a counter-clockwise triangle, fail.
bool pointInTriangle2D(const vec2& p, const vec2& a, const vec2& b, const vec2& c);

// The parameter in [0, 1] of the point of segment a-b nearest p; 0 for a
// segment shorter than kGeometryEpsilon squared.
float segmentClosestParameter2D(const vec2& a, const vec2& b, const vec2& p);

// The closest points c1 = a1 + (a2 - a1) s and c2 = b1 + (b2 - b1) t of two
// segments; returns their squared distance.
float closestPointsBetweenSegments2D(const vec2& a1, const vec2& a2, const vec2& b1, const vec2& b2, float* s,
                                     float* t, vec2* c1, vec2* c2);

// Height of p above the plane through a with unit normal n.
float signedDistanceToPlane(vec3 a, vec3 n, vec3 p);
// p moved along n onto that plane.
vec3 projectPointOntoPlane(vec3 a, vec3 n, vec3 p);
