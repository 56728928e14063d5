#pragma once
// Where segments, rays and lines cross circles, capsules, ellipses,
// rectangles, triangles, planes, cones and each other, and where the closest
// points lie. All float; magnitudes below kGeometryEpsilon count as zero
// unless a routine says otherwise. Each writes its results into the caller's
// storage and returns how many it wrote (or a boolean). Degenerate input
// gives no result where a tolerance test exists and non-finite values where
// none does.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CEllipse;
struct CRectangle;
struct cone;

// The crossing of segments a1-a2 and b1-b2, ends included; 0 when they are
// parallel or miss.
int32_t lineSegmentVsLineSegment(const vec2& a1, const vec2& a2, const vec2& b1, const vec2& b2, vec2* out);
// The crossing of the whole lines o1 + d1 t and o2 + d2 u.
int32_t rayVsRayIntercept(const vec2& o1, const vec2& d1, const vec2& o2, const vec2& d2, vec2* out);
// Up to two crossings strictly inside the segment, nearer to a first; a
// tangent gives none.
int32_t lineSegmentVsCircle(const vec2& a, const vec2& b, const vec2& centre, float radius, vec2 out[2]);
int32_t lineSegmentVsEllipse(const vec2& a, const vec2& b, const CEllipse& ellipse, vec2 out[2]);
// The capsule of radius about c1-c2: its two sides, then the cap about c1,
// then the cap about c2. A straight segment meets it at most twice; out holds
// two.
int32_t lineSegmentVsCapsule(const vec2& a, const vec2& b, const vec2& c1, const vec2& c2, float radius,
                             vec2 out[2]);
// The edges bottom, right, top, left; a corner is reported once.
int32_t lineSegmentVsRectangle(const vec2& a, const vec2& b, const CRectangle& rectangle, vec2 out[2]);
// Every edge's crossings in the order above; a corner may come twice.
int32_t rectangleVsCircle(const CRectangle& rectangle, const vec2& centre, float radius, vec2 out[8]);
void lineSegmentClosestPoint(vec2* out, const vec2& a, const vec2& b, const vec2& p);
// The nearest point of the outline, also for p inside; the earlier edge wins
// a tie.
void squareClosestPoint(vec2* out, const CRectangle& rectangle, const vec2& p);
// The two points where the outlines cross (equal when they touch), or 0. One
// circle wholly inside the other does not collide.
int32_t circleVsCircleCollision(const vec2& c1, float r1, const vec2& c2, float r2, vec2 out[2]);
// Whether circles of radius r1 and r2 swept along p1-p2 and q1-q2 come
// within reach of each other.
bool sweptCircleVsSweptCircleOverlap(const vec2& p1, const vec2& p2, float r1, const vec2& q1, const vec2& q2,
                                     float r2);
// Inside the ellipse with foci f1 and f2 whose major axis exceeds the focal
// distance by 2r, boundary included.
bool ellipseContains(const vec2& p, const vec2& f1, const vec2& f2, float r);

// Either face; a hit at the far end itself (or at a) does not count.
bool lineSegmentVsTriangleIntercept(const vec3& a, const vec3& b, const vec3& P, const vec3& Q, const vec3& R,
                                    vec3* out);
// Only a ray from in front of the plane (normal n through q) running towards
// it hits.
bool rayVsPlaneIntercept(const vec3& o, const vec3& d, const vec3& q, const vec3& n, vec3* out);
// 0 or 2 values, the smaller y first: two crossings of the cone's own nappe;
// one crossing and a point 1000 directions further; or, for a ray parallel
// to the surface, its crossing (or the origin) and the direction.
int32_t rayVsConeIntercept(const vec3& o, const vec3& d, const cone& k, vec3 out[2]);
// The slab test of the ray o + d t against the axis-aligned box (minimum,
// maximum): the distance t to where the ray enters it, or to where it leaves
// it when the ray starts inside. False when the ray misses the box or the
// box lies wholly behind it.
bool intersectRayWithBox(const vec3& o, const vec3& d, const vec3& minimum, const vec3& maximum, float* distance);
// The closest points c1 = p1 + (q1 - p1) s and c2 = p2 + (q2 - p2) t of two
// segments (clamp) or lines; tolerance 1e-5.
void closestPointsBetweenLines(const vec3& p1, const vec3& q1, const vec3& p2, const vec3& q2, float* s, float* t,
                               vec3* c1, vec3* c2, bool clamp);

// Where a sweep first touches: the point on the moving shape A, the point on
// the still shape B, the unit normal from B toward A and the fraction of the
// sweep in [0, 1] (0: touching at the start); the fourth word of every vector
// is 0. The physics' narrow phase and the camera's ground check share it.
struct paSweepContact {
    vec3 pointA;
    vec3 pointB;
    vec3 normal;
    float time;
    float pad[3];
};
static_assert(sizeof(paSweepContact) == 64);

// A sphere of radius `radius` swept from c0 to c1 against the plane through
// planePoint with unit normal `normal`: starting behind the plane counts as
// touching at time 0, whatever the depth.
bool sweepSpherePlaneRaw(const vec3& c0, const vec3& c1, float radius, const vec3& planePoint, const vec3& normal,
                         paSweepContact* out);

// Stores the script forms of the routines above in the scope's table (not
// closestPointsBetweenLines and ellipseContains: the scalar math table holds
// those, through luaAddIntersectionScalarFunctions).
void luaRegisterIntersections(paLuaTableScope& scope);
void luaAddIntersectionScalarFunctions(paLuaTableScope& scope);
