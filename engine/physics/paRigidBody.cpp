#include "engine/physics/paRigidBody.h"

#include "engine/core/base/paDebugDraw.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionQueries.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paTextSink.h"

#include <cmath>
#include <cstring>

namespace {

vec3 mulMatrix33(const float m[9], const vec3& v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

void updateDerived(paRigidBody* body)
{
    body->m_worldCenterOfMass =
        body->m_bodyToWorldPosition + rotateQ(body->m_bodyToWorldOrientation, body->m_localCenterOfMass);
    // M diag(I) M^T, with M taking body vectors to world vectors: its columns
    // are the rotated body axes.
    float rows[16];
    matrix33FromQuat(rows, body->m_bodyToWorldOrientation);
    const float d[3] = {body->m_invInertiaLocal.x, body->m_invInertiaLocal.y, body->m_invInertiaLocal.z};
    // M[i][k] = rows[k][i] (row k is the image of body axis k).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += rows[k * 4 + i] * d[k] * rows[k * 4 + j];
            body->m_invInertiaTensorWorld[i * 3 + j] = sum;
        }
}

void markMoved(paRigidBody* body)
{
    if (body->leaf >= 0 && body->m_world)
        body->m_world->markMoved(body);
}

// Moves a pose over dt under the given velocities.
void integratePose(const quat& q, const vec3& position, const vec3& localCentre, const vec3& v, const vec3& w,
                   float dt, quat* outQ, vec3* outPosition)
{
    const vec3 centre = (position + rotateQ(q, localCentre)) + v * dt;
    const float a = std::sqrt(dot3(w, w));
    float k;
    if (a < 0.001f)
        k = dt / 2.0f - dt * dt * dt * a * a / 48.0f;
    else
        k = paSin(a * dt / 2.0f) / a;
    const quat step(w.x * k, w.y * k, w.z * k, paCos(a * dt / 2.0f));
    const quat next = normalizeQ(step * q);
    *outQ = next;
    *outPosition = centre - rotateQ(next, localCentre);
}

} // namespace

vec3 paRigidBody::velocityAt(const vec3& point) const
{
    return m_linearVelocity + cross3(m_angularVelocity, point - m_worldCenterOfMass);
}

void paRigidBody::poseMatrix(float m[16]) const
{
    matrix33FromQuat(m, m_bodyToWorldOrientation);
    m[12] = m_bodyToWorldPosition.x;
    m[13] = m_bodyToWorldPosition.y;
    m[14] = m_bodyToWorldPosition.z;
    m[15] = 1.0f;
}

paRigidBody* createRigidBody(CPhysicsWorld* world, paCollisionShape* shape, float mass, float invMass,
                             const quat& orientation, const vec3& position)
{
    PFreeList& pool = world->bodyPool();
    void* block = pool.take();
    if (!block)
        paFatal("the body pool \"%s\" is full (%d bodies)", pool.name, pool.count);
    paRigidBody* body = static_cast<paRigidBody*>(block);
    std::memset(static_cast<void*>(body), 0, sizeof *body);
    body->leaf = -1;
    body->alive = true;
    body->m_world = world;
    body->m_shape = shape;
    shapeAddHolder(shape);
    body->m_mass = mass;
    body->m_invMass = invMass;
    body->m_gravityMult = 1.0f;
    body->m_angularDamping = 0.95f;
    body->m_linearDamping = 0.99f;
    if (invMass != 0.0f) {
        const vec4 inertia = shapeComputeInertia(shape, mass);
        const float inv[3] = {inertia.x != 0.0f ? 1.0f / inertia.x : 0.0f, inertia.y != 0.0f ? 1.0f / inertia.y : 0.0f,
                              inertia.z != 0.0f ? 1.0f / inertia.z : 0.0f};
        const float* m = shape->m_shapeToParent;
        const vec3 local(inv[0] * m[0] + inv[1] * m[4] + inv[2] * m[8], inv[0] * m[1] + inv[1] * m[5] + inv[2] * m[9],
                         inv[0] * m[2] + inv[1] * m[6] + inv[2] * m[10]);
        body->m_invInertiaLocal = {std::fabs(local.x), std::fabs(local.y), std::fabs(local.z)};
    }
    body->m_bodyToWorldOrientation = orientation;
    body->m_bodyToWorldPosition = position;
    updateDerived(body);
    return body;
}

void destroyRigidBody(CPhysicsWorld* world, paRigidBody* body)
{
    if (body->leaf >= 0)
        paFatal("destroyRigidBody: the body is still in the broadphase (removeRigidBody first)");
    if (g_luaBridgeState)
        luaForgetObjectPointer(&g_CRigidBodyClassInfo, body);
    // Tethers belong to whoever made them: they are let go, disabled, for
    // their owner to destroy.
    while (paTether* tether = body->firstConstraints) {
        body->firstConstraints = tether->firstNext;
        if (tether->firstNext)
            tether->firstNext->firstPrevLink = &body->firstConstraints;
        tether->firstNext = nullptr;
        tether->firstPrevLink = nullptr;
        tether->first = nullptr;
        tether->enabled = false;
    }
    world->unlinkMoved(body);
    world->unlinkBody(body);
    paCollisionShape* shape = body->m_shape;
    body->alive = false;
    body->m_shape = nullptr;
    body->m_world = nullptr;
    world->bodyPool().give(body);
    shapeDropHolder(shape);
}

void bodySetPose(paRigidBody* body, const quat& orientation, const vec3& position)
{
    if (orientation == body->m_bodyToWorldOrientation && position == body->m_bodyToWorldPosition)
        return;
    body->m_bodyToWorldOrientation = orientation;
    body->m_bodyToWorldPosition = position;
    updateDerived(body);
    markMoved(body);
}

void bodySetPosition(paRigidBody* body, const vec3& position)
{
    if (position == body->m_bodyToWorldPosition)
        return;
    body->m_bodyToWorldPosition = position;
    updateDerived(body);
    markMoved(body);
}

void bodySetLocalCenterOfMass(paRigidBody* body, const vec3& point)
{
    if (point == body->m_localCenterOfMass)
        return;
    body->m_localCenterOfMass = point;
    body->m_worldCenterOfMass =
        body->m_bodyToWorldPosition + rotateQ(body->m_bodyToWorldOrientation, body->m_localCenterOfMass);
}

void bodySetLinearVelocity(paRigidBody* body, const vec3& velocity)
{
    if (velocity == body->m_linearVelocity)
        return;
    body->m_linearVelocity = velocity;
    markMoved(body);
}

void bodySetAngularVelocity(paRigidBody* body, const vec3& velocity) { body->m_angularVelocity = velocity; }

void bodyApplyCentralImpulse(paRigidBody* body, const vec3& impulse)
{
    const vec3 v = body->m_linearVelocity + impulse * body->m_invMass;
    if (!(v == body->m_linearVelocity)) {
        body->m_linearVelocity = v;
        markMoved(body);
    }
}

void bodyApplyImpulse(paRigidBody* body, const vec3& impulse, const vec3& point)
{
    bodyApplyCentralImpulse(body, impulse);
    body->m_angularVelocity = body->m_angularVelocity +
                              mulMatrix33(body->m_invInertiaTensorWorld, cross3(point - body->m_worldCenterOfMass, impulse));
}

void bodyPushOut(paRigidBody* body, const vec3& push, const vec3& point)
{
    const vec3 v = push * body->m_invMass;
    const vec3 w = mulMatrix33(body->m_invInertiaTensorWorld, cross3(point - body->m_worldCenterOfMass, push));
    quat q;
    vec3 position;
    integratePose(body->m_bodyToWorldOrientation, body->m_bodyToWorldPosition, body->m_localCenterOfMass, v, w, 1.0f,
                  &q, &position);
    bodySetPose(body, q, position);
}

void bodyIntegratedPose(const paRigidBody* body, float dt, quat* orientation, vec3* position)
{
    integratePose(body->m_bodyToWorldOrientation, body->m_bodyToWorldPosition, body->m_localCenterOfMass,
                  body->m_linearVelocity, body->m_angularVelocity, dt, orientation, position);
}

void bodyIntegrate(paRigidBody* body, float dt)
{
    quat q;
    vec3 position;
    bodyIntegratedPose(body, dt, &q, &position);
    bodySetPose(body, q, position);
}

void bodyRemovePushOut(paRigidBody* body)
{
    const vec3 v = body->m_linearVelocity - body->m_accumulatedPushOutLinearVelocity;
    if (!(v == body->m_linearVelocity)) {
        body->m_linearVelocity = v;
        markMoved(body);
    }
    body->m_angularVelocity = body->m_angularVelocity - body->m_accumulatedPushOutAngularVelocity;
    body->m_accumulatedPushOutLinearVelocity = vec3::Zero();
    body->m_accumulatedPushOutAngularVelocity = vec3::Zero();
}

void bodyApplyDampingAndGravity(paRigidBody* body, const vec3& gravity, float dt)
{
    const float linear = paPow(body->m_linearDamping, 30.0f * dt);
    const float angular = paPow(body->m_angularDamping, 30.0f * dt);
    const vec3 v = body->m_linearVelocity * linear;
    if (!(v == body->m_linearVelocity)) {
        body->m_linearVelocity = v;
        markMoved(body);
    }
    body->m_angularVelocity = body->m_angularVelocity * angular;
    if (body->m_gravityMult != 0.0f) {
        body->m_linearVelocity = body->m_linearVelocity + gravity * (body->m_gravityMult * dt);
        markMoved(body);
    }
}

void relativeNormalVelocity(const paRigidBody* a, const paRigidBody* b, const paToiContact& contact, float* vrel,
                            float* depth)
{
    const vec3 va = a ? a->velocityAt(contact.pointA) : vec3::Zero();
    const vec3 vb = b ? b->velocityAt(contact.pointB) : vec3::Zero();
    *vrel = dot3(va - vb, contact.normal);
    *depth = dot3(contact.pointB - contact.pointA, contact.normal);
}

float effectiveInverseMass(const paRigidBody* body, const vec3& point, const vec3& direction)
{
    const vec3 r = point - body->m_worldCenterOfMass;
    return body->m_invMass + dot3(direction, cross3(mulMatrix33(body->m_invInertiaTensorWorld, cross3(r, direction)), r));
}

void bodyDump(const paRigidBody* body, paTextSink* sink, const char* prefix, bool omitPointers)
{
    auto v3 = [](const vec3& v) { return std::make_tuple(double(v.x), double(v.y), double(v.z)); };
    // Ids, never addresses: two machines' dumps compare line by line. A body
    // is named by its shape's handle.
    if (omitPointers || !body->m_shape)
        sink->printLine("%s paRigidBody", prefix);
    else
        sink->printLine("%s paRigidBody of shape 0x%08X", prefix, body->m_shape->m_handle);
    const quat& q = body->m_bodyToWorldOrientation;
    sink->printLine("%s   m_bodyToWorldOrientation: [%g %g %g %g]", prefix, double(q.x), double(q.y), double(q.z),
                    double(q.w));
    auto line3 = [&](const char* name, const vec3& v) {
        const auto [x, y, z] = v3(v);
        sink->printLine("%s   %s: [%g %g %g]", prefix, name, x, y, z);
    };
    line3("m_bodyToWorldPosition", body->m_bodyToWorldPosition);
    line3("m_localCenterOfMass", body->m_localCenterOfMass);
    line3("m_worldCenterOfMass", body->m_worldCenterOfMass);
    sink->printLine("%s   m_world: %s", prefix, body->m_world ? "true" : "false");
    sink->printLine("%s   m_shape:", prefix);
    char storage[261];
    paFixedString extended;
    extended.init(storage, 260);
    extended.assign(prefix);
    extended.append("   ");
    if (body->m_shape)
        shapeDump(body->m_shape, sink, extended.c_str(), omitPointers);
    sink->printLine("%s   m_mass: %g", prefix, double(body->m_mass));
    sink->printLine("%s   m_invMass: %g", prefix, double(body->m_invMass));
    sink->printLine("%s   m_gravityMult: %g", prefix, double(body->m_gravityMult));
    sink->printLine("%s   m_angularDamping: %g", prefix, double(body->m_angularDamping));
    sink->printLine("%s   m_linearDamping: %g", prefix, double(body->m_linearDamping));
    line3("m_linearVelocity", body->m_linearVelocity);
    line3("m_angularVelocity", body->m_angularVelocity);
    line3("m_accumulatedPushOutLinearVelocity", body->m_accumulatedPushOutLinearVelocity);
    line3("m_accumulatedPushOutAngularVelocity", body->m_accumulatedPushOutAngularVelocity);
    line3("m_invInertiaLocal", body->m_invInertiaLocal);
    const float* m = body->m_invInertiaTensorWorld;
    sink->printLine("%s   m_invInertiaTensorWorld: [[%g %g %g][%g %g %g][%g %g %g]]", prefix, double(m[0]), double(m[1]),
                    double(m[2]), double(m[3]), double(m[4]), double(m[5]), double(m[6]), double(m[7]), double(m[8]));
}

// ---- Solver -------------------------------------------------------------------------------

void frictionTangents(const vec3& n, vec3* t1, vec3* t2)
{
    if (std::fabs(n.z) > 0.70710677f) {
        const float s = n.y * n.y + n.z * n.z;
        const float k = 1.0f / std::sqrt(s);
        *t1 = {0.0f, -n.z * k, n.y * k};
        *t2 = {s * k, -n.x * t1->z, n.x * t1->y};
    } else {
        const float s = n.x * n.x + n.y * n.y;
        const float k = 1.0f / std::sqrt(s);
        *t1 = {-n.y * k, n.x * k, 0.0f};
        *t2 = {-n.z * t1->y, n.z * t1->x, s * k};
    }
}

namespace {

float sideInverseMass(const paFrictionSide& side, const vec3& point, const vec3& t)
{
    if (side.immovable)
        return 0.0f;
    const vec3 r = point - side.centreOfMass;
    return side.invMass + dot3(t, cross3(mulMatrix33(side.invInertiaWorld, cross3(r, t)), r));
}

paFrictionSide frictionSide(const paRigidBody* body, bool immovable)
{
    if (!body || immovable)
        return {0.0f, nullptr, vec3::Zero(), true};
    return {body->m_invMass, body->m_invInertiaTensorWorld, body->m_worldCenterOfMass, false};
}

} // namespace

vec3 frictionImpulse(const vec3& n, const vec3& pointA, const vec3& pointB, const vec3& u, float jn, float fA, float fB,
                     const paFrictionSide& a, const paFrictionSide& b)
{
    const float h = fA * fB * jn;
    if (h < 0.0001f)
        return vec3::Zero();
    vec3 tangents[2];
    frictionTangents(n, &tangents[0], &tangents[1]);
    float j[2];
    for (int i = 0; i < 2; ++i) {
        const vec3& t = tangents[i];
        const float m = sideInverseMass(a, pointA, t) + sideInverseMass(b, pointB, t);
        if (!(m > 0.0f)) {
            j[i] = 0.0f;
            continue;
        }
        float value = -dot3(u, t) / m;
        value = value < -h ? -h : (value > h ? h : value);
        j[i] = value;
    }
    if (j[0] == 0.0f && j[1] == 0.0f)
        return vec3::Zero();
    return tangents[0] * j[0] + tangents[1] * j[1];
}

void solveContacts(paContactPair* pairs, int32_t count, bool* resolved)
{
    for (int32_t i = 0; i < count; ++i) {
        paContactPair& pair = pairs[i];
        resolved[i] = false;
        pair.normalImpulse = 0.0f;
        const paToiContact& c = *pair.contact;
        float vrel, depth;
        if (pair.constraint)
            tetherVelocityAndDepth(pair.constraint, c, &vrel, &depth);
        else
            relativeNormalVelocity(pair.bodyA, pair.bodyB, c, &vrel, &depth);
        pair.normalVelocity = vrel;
        if (!(vrel < 0.0f || depth > 0.0f))
            continue;
        const bool moveA = pair.bodyA && !pair.immovableA;
        const bool moveB = pair.bodyB && !pair.immovableB;
        float k = 0.0f;
        if (moveA)
            k += effectiveInverseMass(pair.bodyA, c.pointA, c.normal);
        if (moveB)
            k += effectiveInverseMass(pair.bodyB, c.pointB, -c.normal);
        float e = pair.restitutionA * pair.restitutionB;
        e = e < 0.0f ? 0.0f : (e > 0.99f ? 0.99f : e);
        resolved[i] = true;
        // Two immovable sides: nothing can change.
        if (!(k > 0.0f))
            continue;
        if (vrel < -0.5f) {
            float boost = e * vrel;
            boost = boost < -7.5f ? -7.5f : (boost > 7.5f ? 7.5f : boost);
            vrel += boost;
        }
        if (depth > 0.02f) {
            if (moveA)
                bodyPushOut(pair.bodyA, c.normal * (depth / k), c.pointA);
            if (moveB)
                bodyPushOut(pair.bodyB, -c.normal * (depth / k), c.pointB);
        }
        const float j = -vrel / k;
        if (j > 0.0f) {
            if (moveA)
                bodyApplyImpulse(pair.bodyA, c.normal * j, c.pointA);
            if (moveB)
                bodyApplyImpulse(pair.bodyB, -c.normal * j, c.pointB);
            pair.normalImpulse += j;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        paContactPair& pair = pairs[i];
        if (!resolved[i] || pair.constraint)
            continue;
        const paToiContact& c = *pair.contact;
        const vec3 va = pair.bodyA ? pair.bodyA->velocityAt(c.pointA) : vec3::Zero();
        const vec3 vb = pair.bodyB ? pair.bodyB->velocityAt(c.pointB) : vec3::Zero();
        const vec3 impulse = frictionImpulse(c.normal, c.pointA, c.pointB, va - vb, pair.normalImpulse, pair.frictionA,
                                             pair.frictionB, frictionSide(pair.bodyA, pair.immovableA),
                                             frictionSide(pair.bodyB, pair.immovableB));
        if (impulse == vec3::Zero())
            continue;
        if (pair.bodyA && !pair.immovableA)
            bodyApplyImpulse(pair.bodyA, impulse, c.pointA);
        if (pair.bodyB && !pair.immovableB)
            bodyApplyImpulse(pair.bodyB, -impulse, c.pointB);
    }
}

// ---- Tether ----------------------------------------------------------------------------------

paTether* createTether(paRigidBody* body, const vec3& localPoint, const vec3& anchor, float length)
{
    paTether* tether = static_cast<paTether*>(paAlloc(int32_t(sizeof(paTether))));
    std::memset(static_cast<void*>(tether), 0, sizeof *tether);
    tether->first = body;
    tether->restitution = length < 0.02f ? 0.0f : 0.7f;
    tether->enabled = true;
    tether->localPoint = localPoint;
    tether->anchor = anchor;
    tether->length = length;
    tether->firstNext = body->firstConstraints;
    if (tether->firstNext)
        tether->firstNext->firstPrevLink = &tether->firstNext;
    tether->firstPrevLink = &body->firstConstraints;
    body->firstConstraints = tether;
    return tether;
}

void destroyTether(paTether* tether)
{
    if (tether->firstPrevLink) {
        *tether->firstPrevLink = tether->firstNext;
        if (tether->firstNext)
            tether->firstNext->firstPrevLink = tether->firstPrevLink;
    }
    if (tether->secondPrevLink) {
        *tether->secondPrevLink = tether->secondNext;
        if (tether->secondNext)
            tether->secondNext->secondPrevLink = tether->secondPrevLink;
    }
    paFree(tether);
}

void tetherAddContacts(paTether* tether, paToiList* list, float remaining)
{
    const paRigidBody* body = tether->first;
    float m[16];
    body->poseMatrix(m);
    const vec3 p = transformPoint(m, tether->localPoint);
    const vec3 vp = body->velocityAt(p);
    const vec3 d = p - tether->anchor;
    const float dd = lengthSqr3(d);
    paToiContact contact{};
    contact.constraint = tether;
    if (dd <= tether->length * tether->length) {
        const vec3 ahead = p + vp * remaining;
        paSweepContact hit;
        const float radius = tether->length > 0.001f ? tether->length : 0.001f;
        if (!sweepPointSphere(ahead, p, tether->anchor, radius, &hit))
            return;
        contact.pointA = hit.pointA;
        contact.pointB = hit.pointA;
        contact.normal = -hit.normal;
        contact.time = hit.time;
    } else {
        const float length = std::sqrt(dd);
        const vec3 dir = d / length;
        contact.pointA = p;
        contact.pointB = tether->anchor + dir * tether->length;
        contact.normal = -dir;
        contact.time = 0.0f;
    }
    contact.seconds = contact.time * remaining;
    list->offer(body, contact);
}

void tetherVelocityAndDepth(const paTether* tether, const paToiContact& contact, float* vrel, float* depth)
{
    *vrel = dot3(tether->first->velocityAt(contact.pointA), contact.normal);
    *depth = dot3(contact.pointB - contact.pointA, contact.normal);
}

void tetherDebugDraw(const paTether* tether, float flag)
{
    debugDrawSphere(tether->anchor, tether->length > 0.01f ? tether->length : 0.01f, vec4(0.0f, 1.0f, 0.0f, 0.7f), flag);
}

// ---- Lua ----------------------------------------------------------------------------------------

paLuaClassInfo g_CRigidBodyClassInfo;
int32_t g_CRigidBodyRegistration = -1;
static paLuaRegistration s_rigidBodyRegistration(luaRegisterRigidBody, &g_CRigidBodyRegistration);

namespace {

paCollisionShape* bodyShape(paRigidBody* body) { return body->m_shape; }
vec3 bodyPosition(paRigidBody* body) { return body->m_bodyToWorldPosition; }
void setBodyPosition(paRigidBody* body, vec3 position) { bodySetPosition(body, vec3(position.x, position.y, position.z)); }
frame bodyFrame(paRigidBody* body)
{
    return frame{body->m_bodyToWorldOrientation, body->m_bodyToWorldPosition, vec3(1.0f, 1.0f, 1.0f)};
}
void setBodyFrame(paRigidBody* body, frame f) { bodySetPose(body, f.q, vec3(f.t.x, f.t.y, f.t.z)); }
vec3 bodyLocalCentre(paRigidBody* body) { return body->m_localCenterOfMass; }
void setBodyLocalCentre(paRigidBody* body, vec3 point) { bodySetLocalCenterOfMass(body, vec3(point.x, point.y, point.z)); }
vec3 bodyCentre(paRigidBody* body) { return body->m_worldCenterOfMass; }
vec3 bodyLinearVelocity(paRigidBody* body) { return body->m_linearVelocity; }
void setBodyLinearVelocity(paRigidBody* body, vec3 v) { bodySetLinearVelocity(body, vec3(v.x, v.y, v.z)); }
vec3 bodyAngularVelocity(paRigidBody* body) { return body->m_angularVelocity; }
void setBodyAngularVelocity(paRigidBody* body, vec3 v) { bodySetAngularVelocity(body, vec3(v.x, v.y, v.z)); }

} // namespace

void luaRegisterRigidBody(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCollisionShapeRegistration);
    luaBeginClass<paRigidBody>(scope, "CRigidBody")
        .property("shape", &bodyShape)
        .property("position", &bodyPosition, &setBodyPosition)
        .property("frame", &bodyFrame, &setBodyFrame)
        .property("localCenterOfMass", &bodyLocalCentre, &setBodyLocalCentre)
        .property("centerOfMass", &bodyCentre)
        .property("linearVelocity", &bodyLinearVelocity, &setBodyLinearVelocity)
        .property("angularVelocity", &bodyAngularVelocity, &setBodyAngularVelocity);
}
