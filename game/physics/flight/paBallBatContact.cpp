#include "game/physics/flight/paBallBatContact.h"

#include "engine/core/base/paDebugDraw.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/math/geometry/paAabb.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/physics/paCollisionMesh.h"
#include "engine/physics/paCollisionQueries.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paPhysicsLua.h"
#include "engine/physics/paRigidBody.h"

#include <cmath>
#include <cstring>
#include <lua.hpp>
#include <tuple>

namespace {

constexpr int32_t kProbeCount = 24;
// 2 pi / 13: the twelve probe directions leave a gap on purpose.
constexpr float kProbeAngleStep = 0.48332196f;
// Below this approach speed along the normal the bat does not bounce the ball.
constexpr float kBounceSpeed = -2.5f;
constexpr float kDebugDrawSeconds = 10.0f;

// The rigid-body operations work on bodies; the ball of a stroke is a unit
// mass with a diagonal inverse inertia, held only for the call.
paRigidBody ballBody(const vec3& position, const quat& orientation, const vec3& velocity, const vec3& angularVelocity,
                     const vec3& invInertia)
{
    paRigidBody body{};
    body.m_bodyToWorldOrientation = orientation;
    body.m_bodyToWorldPosition = position;
    body.m_worldCenterOfMass = position;
    body.m_linearVelocity = velocity;
    body.m_angularVelocity = angularVelocity;
    body.m_mass = 1.0f;
    body.m_invMass = 1.0f;
    body.m_invInertiaLocal = invInertia;
    body.m_invInertiaTensorWorld[0] = invInertia.x;
    body.m_invInertiaTensorWorld[4] = invInertia.y;
    body.m_invInertiaTensorWorld[8] = invInertia.z;
    return body;
}

// The ball's pose moved over seconds (backward for a negative span, under the
// negated velocities), exactly as given for none.
void moveBallPose(const paBatContactBody& ball, float seconds, vec3* position, quat* orientation)
{
    if (seconds == 0.0f) {
        *position = ball.position;
        *orientation = ball.orientation;
        return;
    }
    const bool forward = seconds > 0.0f;
    const paRigidBody body = ballBody(ball.position, ball.orientation, forward ? ball.velocity : -ball.velocity,
                                      forward ? ball.angularVelocity : -ball.angularVelocity, vec3::Zero());
    bodyIntegratedPose(&body, forward ? seconds : -seconds, orientation, position);
}

void ballBatContactPoseMatrix(float m[16], const quat& orientation, const vec3& position)
{
    matrix33FromQuat(m, orientation);
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    m[15] = 1.0f;
}

void drawBat(const paCollisionShape* bat, const float rotation[16], const vec3& position, const vec4& colour)
{
    float m[16];
    std::memcpy(m, rotation, sizeof m);
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    m[15] = 1.0f;
    shapeDebugDraw(bat, m, colour, kDebugDrawSeconds);
}

void drawBall(const paCollisionShape* ball, const quat& orientation, const vec3& position, const vec4& colour)
{
    float m[16];
    ballBatContactPoseMatrix(m, orientation, position);
    shapeDebugDraw(ball, m, colour, kDebugDrawSeconds);
}

} // namespace

float batResponseAtCoverage(const vec4& k, float coverage)
{
    if (coverage < 0.333f)
        return k.x + (k.y - k.x) * 3.0f * coverage;
    if (coverage < 0.666f)
        return k.y + (k.z - k.y) * 3.0f * (coverage - 0.333f);
    return k.z + (k.w - k.z) * 3.0f * (coverage - 0.666f);
}

bool sweepBallAgainstBat(const vec3& start, const vec3& end, float r, const paCollisionMesh* mesh,
                         const float rotation[16], paSweepContact* contact, float* coverage)
{
    *coverage = 0.0f;
    if (!mesh)
        return false;
    const vec3 a0 = transformVectorTransposed(rotation, start);
    const vec3 a1 = transformVectorTransposed(rotation, end);
    paAabb query = paAabb::fromMinMax(a0, a0);
    query.expandToPoint(a1);
    query.inflate(r);
    // The scratch holds every triangle of the largest mesh loaded, so the
    // gather never runs out, however fine the bat's mesh.
    int32_t capacity;
    const paMeshTriangle** gathered = collisionScratchTriangles(&capacity);
    if (capacity < mesh->triangleCount)
        paFatal("a collision mesh of %d triangles was swept without reserving its scratch", mesh->triangleCount);
    int32_t found;
    gatherMeshTriangles(mesh, query, capacity, gathered, &found);
    if (found == 0)
        return false;
    paSweepContact local;
    if (!sweepSphereMesh(a0, a1, r, gathered, found, mesh->vertices, mesh->vertexCount, mesh->edgeCount, &local))
        return false;
    *contact = local;
    contact->pointA = transformVector(rotation, local.pointA);
    contact->pointB = transformVector(rotation, local.pointB);
    contact->normal = transformVector(rotation, local.normal);

    // The probe ring goes round the path in the frame the probes are cast
    // in, the bat's, so a turned bat reads a face-on hit as one. Its basis is
    // not normalised (it vanishes along (1, 1, 1)); the response curves were
    // tuned against exactly this ring, so it stays as it is.
    const vec3 path = a1 - a0;
    const float length = length3(path);
    if (!(length > 0.0f) || !std::isfinite(length))
        return true; // no relative motion: no direction for the ring
    const vec3 d(path.x / length, path.y / length, path.z / length); // finite for the tiniest path too
    const vec3 e1(d.y * d.y - d.x * d.z, d.z * d.z - d.x * d.y, d.x * d.x - d.y * d.z);
    const vec3 e2 = cross3(d, e1);
    vec3 starts[kProbeCount], ends[kProbeCount];
    for (int32_t i = 0; i < kProbeCount / 2; ++i) {
        const float a = float(i) * kProbeAngleStep;
        const vec3 o = (e2 * paCos(a) - e1 * paSin(a)) * r;
        const vec3 half = o * 0.5f;
        starts[2 * i] = a0 + o;
        ends[2 * i] = a1 + o;
        starts[2 * i + 1] = a0 + half;
        ends[2 * i + 1] = a1 + half;
    }
    const uint32_t hits = castSegmentsTriangles(starts, ends, kProbeCount, gathered, found, mesh->vertices);
    // Counted, then divided once: a full ring is exactly 1.
    *coverage = float(__builtin_popcount(hits)) / float(kProbeCount);
    return true;
}

bool resolveBallBatContact(const paCollisionShape* ballShape, const paBatContactBody& ball,
                           const paCollisionShape* batShape, const paBatContactBody& bat, const vec4& curve, float dt,
                           bool debugDraw, paBallBatContact* out)
{
    const float h = dt * 0.5f;
    const vec3 batStart = bat.position - bat.velocity * h;
    float rotation[16];
    ballBatContactPoseMatrix(rotation, bat.orientation, vec3::Zero());
    if (debugDraw) {
        drawBat(batShape, rotation, batStart, vec4(0.0f, 0.0f, 1.0f, 1.0f));
        drawBat(batShape, rotation, bat.position + bat.velocity * h, vec4(0.0f, 1.0f, 1.0f, 1.0f));
    }

    // 1-3: the ball relative to the bat, which holds its rotation at the
    // origin over the window.
    const vec3 p = ball.position - bat.position;
    const vec3 u = ball.velocity - bat.velocity;
    const float r = ballShape->sphere.radius;
    paSweepContact contact;
    float coverage;
    if (!sweepBallAgainstBat(p - u * h, p + u * h, r, batShape->polySoup.mesh, rotation, &contact, &coverage)) {
        if (debugDraw) {
            drawBat(batShape, rotation, bat.position, vec4(1.0f, 1.0f, 0.0f, 1.0f));
            drawBall(ballShape, ball.orientation, ball.position, vec4(1.0f, 1.0f, 0.0f, 1.0f));
        }
        return false;
    }

    // 4: the moment of contact.
    const float tc = dt * contact.time;
    const vec3 batAtContact = batStart + bat.velocity * tc;
    vec3 position;
    quat orientation;
    moveBallPose(ball, tc - h, &position, &orientation);
    const vec3 pointA = contact.pointA + batAtContact;
    const vec3 pointB = contact.pointB + batAtContact;
    const vec3 n = contact.normal;

    // 5: both levers from where the bodies are at the moment of contact.
    const vec3 rb = pointA - position;
    const vec3 rt = pointB - batAtContact;
    const vec3 ballPointVelocity = ball.velocity + cross3(ball.angularVelocity, rb);
    const vec3 batPointVelocity = bat.velocity + cross3(bat.angularVelocity, rt);
    const vec3 g = ballPointVelocity - batPointVelocity;
    const float vn = dot3(n, g);

    // 6: a unit mass.
    const vec4 inertia = shapeComputeInertia(ballShape, 1.0f);
    const vec3 invI(inertia.x != 0.0f ? 1.0f / inertia.x : 0.0f, inertia.y != 0.0f ? 1.0f / inertia.y : 0.0f,
                    inertia.z != 0.0f ? 1.0f / inertia.z : 0.0f);
    const paRigidBody body = ballBody(position, orientation, ball.velocity, ball.angularVelocity, invI);
    const float k = effectiveInverseMass(&body, pointA, n);

    // 7: the normal response, scaled by the curve at the coverage.
    float e = ballShape->m_restitution * batShape->m_restitution;
    e = e < 0.0f ? 0.0f : (e > 0.99f ? 0.99f : e);
    const float vnOut = vn < kBounceSpeed ? (1.0f + e) * vn : vn;
    float f = batResponseAtCoverage(curve, coverage) * vnOut;
    if (!(f < 0.0f))
        f = 0.0f; // separating points get no push
    vec3 v = ball.velocity - n * f;
    vec3 w = ball.angularVelocity + invI * cross3(rb, -(n * f));

    // 8: box friction against an immovable bat.
    const paFrictionSide sideBall{1.0f, body.m_invInertiaTensorWorld, position, false};
    const paFrictionSide sideBat{0.0f, nullptr, batAtContact, true};
    const vec3 j = frictionImpulse(n, pointA, pointB, g, k > 0.0f ? -f / k : 0.0f, ballShape->m_friction,
                                   batShape->m_friction, sideBall, sideBat);
    v = v + j;
    w = w + invI * cross3(rb, j);

    // 9: a full meeting deadens the stroke.
    if (coverage > 0.5f) {
        v = v * clamp1(1.5f - coverage, 0.5f, 1.0f);
    }

    if (debugDraw) {
        drawBall(ballShape, orientation, position, vec4(1.0f, 0.0f, 0.0f, 1.0f));
        drawBat(batShape, rotation, batAtContact, vec4(1.0f, 0.0f, 0.0f, 1.0f));
    }
    out->position = position;
    out->orientation = orientation;
    out->velocity = v;
    out->angularVelocity = w;
    out->time = tc;
    out->coverage = coverage;
    out->point = pointB;
    out->normal = n;
    return true;
}

vec3 pointRelativeToPose(const vec3& position, const quat& orientation, const vec3& point)
{
    float m[16], inverse[16];
    ballBatContactPoseMatrix(m, orientation, position);
    invertAffineMatrix(inverse, m);
    return transformPoint(inverse, point);
}

vec3 pointRelativeToGroundPose(const vec2& offset, const vec2& direction, const vec3& position, const quat& orientation,
                               const vec3& point)
{
    const vec3 moved(position.x + offset.x, position.y, position.z + offset.y);
    float phi = paAcos(clamp1(direction.y, -1.0f, 1.0f));
    if (direction.x < 0.0f)
        phi = -phi;
    const quat yaw(0.0f, paSin(phi * 0.5f), 0.0f, paCos(phi * 0.5f));
    return pointRelativeToPose(moved, yaw * orientation, point);
}

// ---- Lua ----------------------------------------------------------------------------

int32_t g_BallBatContactFunctionsRegistration = -1;
static paLuaRegistration s_ballBatContactRegistration(luaRegisterBallBatContactFunctions,
                                                      &g_BallBatContactFunctionsRegistration);

namespace {

// The radius and the mesh are read as these kinds hold them.
template <int32_t Kind, const char* What>
paCollisionShape* luaCheckShapeOfKind(lua_State* L, int index)
{
    paCollisionShape* shape = luaCheckCollisionShape(L, index);
    if (shape->m_shapeType != Kind)
        luaL_argerror(L, index, lua_pushfstring(L, "the %s shape must be a %s, not a %s", What, shapeTypeName(Kind),
                                                shapeTypeName(shape->m_shapeType)));
    return shape;
}
constexpr char kBallShapeWhat[] = "ball";
constexpr char kBatShapeWhat[] = "bat";

using BallShapeArg = paLuaChecked<luaCheckShapeOfKind<kShapeSphere, kBallShapeWhat>>;
using BatShapeArg = paLuaChecked<luaCheckShapeOfKind<kShapePolySoup, kBatShapeWhat>>;

// None on a miss, eight values on a contact: no builder result type is
// nothing-or-a-tuple, so the tuple is pushed here.
paLuaPushed pushContact(lua_State* L, bool hit, const paBallBatContact& c)
{
    if (!hit)
        return {0};
    using Results = std::tuple<vec3, quat, vec3, vec3, float, float, vec3, vec3>;
    const Results results{c.position, c.orientation, c.velocity, c.angularVelocity,
                          c.time,     c.coverage,    c.point,    c.normal};
    return {paLuaDetail::MarshalOf<Results>::type::push(L, results)};
}

paLuaPushed collideBallAgainstMovingBat(lua_State* L, BallShapeArg ball, vec3 ballPosition, quat ballOrientation,
                                        vec3 ballVelocity, vec3 ballAngularVelocity, BatShapeArg bat,
                                        vec3 batPosition, quat batOrientation, vec3 batVelocity,
                                        vec3 batAngularVelocity, vec4 responseCurve, float dt,
                                        paLuaOptional<bool> debugDraw)
{
    const paBatContactBody ballState{ballPosition, ballOrientation, ballVelocity, ballAngularVelocity};
    const paBatContactBody batState{batPosition, batOrientation, batVelocity, batAngularVelocity};
    paBallBatContact contact;
    const bool hit = resolveBallBatContact(ball, ballState, bat, batState, responseCurve, dt,
                                           debugDraw.present && debugDraw.value, &contact);
    return pushContact(L, hit, contact);
}

paLuaPushed collideBiggerBallAgainstMovingBat(lua_State* L, BallShapeArg ball, vec3 ballPosition,
                                              quat ballOrientation, vec3 ballVelocity, vec3 ballAngularVelocity,
                                              BatShapeArg bat, vec3 batPosition, quat batOrientation,
                                              vec3 batVelocity, vec3 batAngularVelocity, float radiusIncrement,
                                              vec4 responseCurve, float dt, paLuaOptional<bool> debugDraw)
{
    const float radius = ball.value->sphere.radius + radiusIncrement;
    if (!(radius > 0.0f) || !std::isfinite(radius))
        physicsLuaError(L, "collideBiggerBallAgainstMovingBat: the enlarged radius %g is not a positive number",
                        double(radius));
    luaCheckShapeRoom(L, 1);
    // The temporary ball has the shape defaults (no restitution, friction
    // 0.4), as every new sphere has.
    paShapeDesc desc{kShapeSphere, 0, radius, 0.0f, 0.0f, nullptr};
    paCollisionShape* bigger = createSphereShape(&desc);
    const paLuaPushed pushed =
        collideBallAgainstMovingBat(L, BallShapeArg{bigger}, ballPosition, ballOrientation, ballVelocity,
                                    ballAngularVelocity, bat, batPosition, batOrientation, batVelocity,
                                    batAngularVelocity, responseCurve, dt, debugDraw);
    shapeDecRef(bigger);
    return pushed;
}

vec3 makeRelative(vec3 position, quat orientation, vec3 point) { return pointRelativeToPose(position, orientation, point); }

vec3 makeLocalspaceToPose(vec2 offset, vec2 direction, vec3 position, quat orientation, vec3 point)
{
    return pointRelativeToGroundPose(offset, direction, position, orientation, point);
}

} // namespace

void luaRegisterBallBatContactFunctions(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCollisionShapeRegistration);
    const paLuaFunctionEntry entries[] = {
        PA_LUA_FUNCTION(collideBallAgainstMovingBat), PA_LUA_FUNCTION(collideBiggerBallAgainstMovingBat),
        PA_LUA_FUNCTION(makeRelative), PA_LUA_FUNCTION(makeLocalspaceToPose)};
    luaAddFunctions(scope, entries);
}
