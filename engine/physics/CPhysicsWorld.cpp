#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paPhysicsLua.h"

#include "engine/core/base/paDebugDraw.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/physics/CCollisionSet.h"
#include "engine/physics/paCollisionQueries.h"
#include "engine/physics/paCollisionShape.h"

#include <cmath>
#include <cstring>

namespace {

bool categoriesMeet(const paCollisionShape* a, const paCollisionShape* b)
{
    return ((1u << (uint32_t(a->m_collisionType) & 31u)) & b->m_collisionMask) != 0 ||
           ((1u << (uint32_t(b->m_collisionType) & 31u)) & a->m_collisionMask) != 0;
}

// The shape's world matrix for a pose given as orientation and position.
void shapeWorld(const paCollisionShape* shape, const quat& q, const vec3& position, float out[16])
{
    float pose[16];
    matrix33FromQuat(pose, q);
    pose[12] = position.x;
    pose[13] = position.y;
    pose[14] = position.z;
    pose[15] = 1.0f;
    multiplyMatrix(out, shape->m_shapeToParent, pose);
}

// A body's velocity at a contact point, its lever arm taken from where its
// centre of mass is at the contact's moment: from the sub-step's start, a fast
// ball's arm runs along its path, and its spin can turn a landing into a
// separation that drops the contact and leaves the ball inside the ground.
vec3 worldContactVelocity(const paRigidBody* body, const vec3& point, float seconds)
{
    if (!body)
        return vec3::Zero();
    const vec3 centre = body->m_worldCenterOfMass + body->m_linearVelocity * seconds;
    return body->m_linearVelocity + cross3(body->m_angularVelocity, point - centre);
}

paAabb unite(const paAabb& a, const paAabb& b)
{
    paAabb r = a;
    r.expandToBox(b);
    return r;
}

} // namespace

void paToiList::offer(const paRigidBody* bodyA, const paToiContact& contact)
{
    float vrel, depth;
    if (contact.constraint) {
        tetherVelocityAndDepth(contact.constraint, contact, &vrel, &depth);
    } else {
        const vec3 va = worldContactVelocity(bodyA, contact.pointA, contact.seconds);
        const vec3 vb = worldContactVelocity(contact.bodyB, contact.pointB, contact.seconds);
        vrel = dot3(va - vb, contact.normal);
        depth = dot3(contact.pointB - contact.pointA, contact.normal);
    }
    // Neither approaching nor overlapping by more than 0.02.
    if (vrel > -0.0001f && depth <= 0.02f)
        return;
    if (count > 0) {
        if (contact.time < entries[0].time)
            count = 0;
        else if (contact.time > entries[0].time)
            return;
    }
    if (count == kCapacity)
        return; // the first 16 of one time stay
    entries[count++] = contact;
}

CPhysicsWorld::CPhysicsWorld(int32_t maxStatic, int32_t staticTypes, int32_t maxBodies, float predictionTime)
    : m_predictionTime(predictionTime), m_staticTypes(staticTypes), m_maxStatic(maxStatic)
{
    if (maxBodies < 1 || maxBodies > kMaxStepBodies)
        paFatal("a physics world holds 1 to %d bodies, not %d", kMaxStepBodies, maxBodies);
    if (staticTypes < 1 || staticTypes > kMaxStaticTypes)
        paFatal("a physics world has 1 to %d static trees, not %d", kMaxStaticTypes, staticTypes);
    if (maxStatic < 1 || maxStatic > (1 << 20))
        paFatal("a physics world holds 1 to %d static shapes, not %d", 1 << 20, maxStatic);
    m_bodyPool.elementSize = int32_t(sizeof(paRigidBody));
    m_bodyPool.init(maxBodies, "paRigidBody");
    m_staticNodes.elementSize = int32_t(sizeof(paDbvtNode));
    m_staticNodes.init(2 * maxStatic - 1, "StaticCollisionShape");
    for (int32_t i = 0; i < kMaxStaticTypes; ++i)
        m_staticTrees[i].pool = &m_staticNodes;
    m_dynamicNodes.elementSize = int32_t(sizeof(paDbvtNode));
    m_dynamicNodes.init(2 * maxBodies - 1, "paDbvt node pool");
    m_dynamicTree.pool = &m_dynamicNodes;
}

CPhysicsWorld::~CPhysicsWorld()
{
    while (m_statics)
        removeStaticShape(m_statics);
    for (int32_t i = 0; i < m_bodyPool.count; ++i) {
        paRigidBody* body = bodyAt(i);
        if (!body->alive)
            continue;
        if (body->leaf >= 0)
            removeRigidBody(body);
        destroyRigidBody(this, body);
    }
    m_staticNodes.release();
    m_bodyPool.release();
    m_dynamicNodes.release();
}

void CPhysicsWorld::markMoved(paRigidBody* body)
{
    if (body->movedPrevLink)
        return;
    body->movedNext = m_moved;
    if (m_moved)
        m_moved->movedPrevLink = &body->movedNext;
    body->movedPrevLink = &m_moved;
    m_moved = body;
}

void CPhysicsWorld::unlinkMoved(paRigidBody* body)
{
    if (!body->movedPrevLink)
        return;
    *body->movedPrevLink = body->movedNext;
    if (body->movedNext)
        body->movedNext->movedPrevLink = body->movedPrevLink;
    body->movedNext = nullptr;
    body->movedPrevLink = nullptr;
}

void CPhysicsWorld::unlinkBody(paRigidBody* body)
{
    if (!body->worldPrevLink)
        return;
    *body->worldPrevLink = body->worldNext;
    if (body->worldNext)
        body->worldNext->worldPrevLink = body->worldPrevLink;
    body->worldNext = nullptr;
    body->worldPrevLink = nullptr;
}

paAabb CPhysicsWorld::fatBox(const paRigidBody* body) const
{
    float world[16];
    shapeWorld(body->m_shape, body->m_bodyToWorldOrientation, body->m_bodyToWorldPosition, world);
    const paAabb b = shapeComputeAabb(body->m_shape, world);
    const vec3 centre = (b.min + b.max) * 0.5f + body->m_linearVelocity * m_predictionTime;
    const vec3 half = (b.max - b.min) * (0.5f * 1.2f);
    return unite(b, paAabb::fromMinMax(centre - half, centre + half));
}

void CPhysicsWorld::addRigidBody(paRigidBody* body)
{
    if (body->m_world != this)
        paFatal("addRigidBody: the body belongs to another world");
    if (body->worldPrevLink)
        paFatal("addRigidBody: the body is in the world already");
    body->worldNext = m_bodies;
    if (m_bodies)
        m_bodies->worldPrevLink = &body->worldNext;
    body->worldPrevLink = &m_bodies;
    m_bodies = body;
    if (body->leaf < 0)
        body->leaf = m_dynamicTree.insertLeaf(fatBox(body), uint32_t(m_bodyPool.indexOf(body)));
}

void CPhysicsWorld::removeRigidBody(paRigidBody* body)
{
    if (body->m_world != this)
        paFatal("removeRigidBody: the body belongs to another world");
    if (body->leaf >= 0) {
        m_dynamicTree.removeLeaf(body->leaf);
        body->leaf = -1;
    }
    unlinkMoved(body);
    unlinkBody(body);
}

void CPhysicsWorld::addStaticShape(paCollisionShape* shape)
{
    if (shape->staticWorld)
        paFatal("addStaticShape: collision shape 0x%08X is in a world already", shape->m_handle);
    if (shape->m_collisionType < 0 || shape->m_collisionType >= m_staticTypes)
        paFatal("addStaticShape: category %d lies outside the world's %d static trees", shape->m_collisionType,
                m_staticTypes);
    if (m_staticCount >= m_maxStatic)
        paFatal("addStaticShape: the world holds %d static shapes already", m_maxStatic);
    shapeAddHolder(shape);
    const paAabb box = shapeComputeAabb(shape, shape->m_shapeToParent);
    shape->staticTree = shape->m_collisionType;
    shape->staticLeaf = m_staticTrees[shape->staticTree].insertLeaf(box, shape->m_handle);
    shape->staticWorld = this;
    shape->staticNext = m_statics;
    if (m_statics)
        m_statics->staticPrevLink = &shape->staticNext;
    shape->staticPrevLink = &m_statics;
    m_statics = shape;
    ++m_staticCount;
}

void CPhysicsWorld::removeStaticShape(paCollisionShape* shape)
{
    if (shape->staticWorld && shape->staticWorld != this)
        paFatal("removeStaticShape: collision shape 0x%08X belongs to another world", shape->m_handle);
    if (shape->staticPrevLink) {
        *shape->staticPrevLink = shape->staticNext;
        if (shape->staticNext)
            shape->staticNext->staticPrevLink = shape->staticPrevLink;
        shape->staticNext = nullptr;
        shape->staticPrevLink = nullptr;
    }
    if (shape->staticWorld && shape->staticLeaf >= 0) {
        m_staticTrees[shape->staticTree].removeLeaf(shape->staticLeaf);
        shape->staticLeaf = -1;
        shape->staticWorld = nullptr;
        --m_staticCount;
        shapeDropHolder(shape);
    }
}

void CPhysicsWorld::addStaticShapeSet(CCollisionShapeSet* set)
{
    for (int32_t i = 0; i < set->count(); ++i)
        if (paCollisionShape* shape = set->get(i))
            addStaticShape(shape);
}

void CPhysicsWorld::removeStaticShapeSet(CCollisionShapeSet* set)
{
    for (int32_t i = 0; i < set->count(); ++i)
        if (paCollisionShape* shape = set->get(i))
            removeStaticShape(shape);
}

void CPhysicsWorld::refreshMoved()
{
    while (paRigidBody* body = m_moved) {
        unlinkMoved(body);
        if (body->leaf >= 0)
            m_dynamicTree.updateLeaf(body->leaf, fatBox(body));
    }
}

void CPhysicsWorld::stepAllBodies(int64_t timeUs, float dt)
{
    paRigidBody* order[kMaxStepBodies];
    int32_t count = 0;
    for (paRigidBody* body = m_bodies; body; body = body->worldNext) {
        bodyApplyDampingAndGravity(body, m_gravity, dt);
        order[count++] = body;
    }
    // Fastest first; equal speeds keep list order.
    for (int32_t i = 1; i < count; ++i) {
        paRigidBody* body = order[i];
        const float speed = lengthSqr3(body->m_linearVelocity);
        int32_t j = i;
        while (j > 0 && lengthSqr3(order[j - 1]->m_linearVelocity) < speed) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = body;
    }
    for (int32_t i = 0; i < count; ++i)
        order[i]->stepIndex = i;
    m_staticWalks = 0;
    for (int32_t i = 0; i < count; ++i)
        bodySubSteps(order[i], timeUs, dt, false);
}

void CPhysicsWorld::stepOneBody(paRigidBody* body, int64_t timeUs, float dt)
{
    bodyApplyDampingAndGravity(body, m_gravity, dt);
    refreshMoved();
    m_staticWalks = 0;
    bodySubSteps(body, timeUs, dt, true);
}

void CPhysicsWorld::bodySubSteps(paRigidBody* a, int64_t timeUs, float dt, bool anyOther)
{
    float remaining = dt;
    int32_t stalls = 0;
    paToiList list;
    while (remaining > 0.0f) {
        refreshMoved();
        quat endQ;
        vec3 endPosition;
        bodyIntegratedPose(a, remaining, &endQ, &endPosition);
        float start[16], end[16];
        shapeWorld(a->m_shape, a->m_bodyToWorldOrientation, a->m_bodyToWorldPosition, start);
        shapeWorld(a->m_shape, endQ, endPosition, end);
        gatherContacts(a, start, end, remaining, timeUs, anyOther, &list);
        for (paTether* t = a->firstConstraints; t; t = t->firstNext)
            if (t->enabled)
                tetherAddContacts(t, &list, remaining);
        for (paTether* t = a->secondConstraints; t; t = t->secondNext)
            if (t->enabled)
                tetherAddContacts(t, &list, remaining);
        if (list.count == 0) {
            bodySetPose(a, endQ, endPosition);
            bodyRemovePushOut(a);
            return;
        }
        const float impact = list.entries[0].time * remaining;
        timeUs += int64_t(impact * 1000000.0f);
        if (impact > 0.0f) {
            bodyIntegrate(a, impact);
            bodyRemovePushOut(a);
            remaining -= impact;
        }
        stalls = impact > 0.001f ? 0 : stalls + 1;
        solveAndReport(a, &list);
        if (stalls >= kStallLimit) {
            // Stuck at one time of impact: finish the step without contacts.
            bodyIntegrate(a, remaining);
            bodyRemovePushOut(a);
            return;
        }
    }
}

void CPhysicsWorld::gatherContacts(paRigidBody* a, const float start[16], const float end[16], float remaining,
                                   int64_t timeUs, bool anyOther, paToiList* list)
{
    list->count = 0;
    if (a->leaf < 0)
        return;
    const paAabb box = m_dynamicTree.node(a->leaf).box;
    const paCollisionShape* shapeA = a->m_shape;
    quat aEndQ;
    vec3 aEndPosition;
    bodyIntegratedPose(a, remaining, &aEndQ, &aEndPosition);
    paSweepContactList contacts;

    auto offer = [&](const paSweepContact& c, const vec3& shift, paRigidBody* bodyB, paCollisionShape* shapeB) {
        paToiContact toi{};
        toi.pointA = c.pointA + shift;
        toi.pointB = c.pointB + shift;
        toi.normal = c.normal;
        toi.time = c.time;
        toi.bodyB = bodyB;
        toi.shapeB = shapeB;
        toi.seconds = c.time * remaining;
        toi.timeUs = timeUs + int64_t(c.time * remaining * 1000000.0f);
        list->offer(a, toi);
    };

    m_dynamicTree.walk(box, [&](int32_t leaf) {
        paRigidBody* c = bodyAt(int32_t(m_dynamicTree.node(leaf).data));
        if (c == a || (!anyOther && c->stepIndex <= a->stepIndex))
            return;
        if (a->m_invMass == 0.0f && c->m_invMass == 0.0f)
            return;
        paCollisionShape* shapeC = c->m_shape;
        if (!categoriesMeet(shapeA, shapeC))
            return;
        quat cEndQ;
        vec3 cEndPosition;
        bodyIntegratedPose(c, remaining, &cEndQ, &cEndPosition);
        const bool forward = canCollideShapes(shapeA, shapeC);
        if (!forward && !canCollideShapes(shapeC, shapeA))
            return;
        // The test runs in the held side's frame: its start rotation and no
        // translation; the mover's translations are taken relative to it.
        const paRigidBody* mover = forward ? a : c;
        const paRigidBody* held = forward ? c : a;
        const vec3 heldStart = held->m_bodyToWorldPosition;
        const vec3 heldEnd = forward ? cEndPosition : aEndPosition;
        const vec3 moverEnd = forward ? aEndPosition : cEndPosition;
        const quat moverEndQ = forward ? aEndQ : cEndQ;
        float moverStartM[16], moverEndM[16], heldM[16];
        shapeWorld(mover->m_shape, mover->m_bodyToWorldOrientation, mover->m_bodyToWorldPosition - heldStart,
                   moverStartM);
        shapeWorld(mover->m_shape, moverEndQ, moverEnd - heldEnd, moverEndM);
        shapeWorld(held->m_shape, held->m_bodyToWorldOrientation, vec3::Zero(), heldM);
        collideShapes(mover->m_shape, moverStartM, moverEndM, held->m_shape, heldM, &contacts);
        for (int32_t i = 0; i < contacts.count; ++i) {
            paSweepContact contact = contacts.contacts[i];
            if (!forward) {
                const vec3 pa = contact.pointA;
                contact.pointA = contact.pointB;
                contact.pointB = pa;
                contact.normal = -contact.normal;
            }
            if (contact.time > list->earliest())
                continue;
            const vec3 shift = heldStart * (1.0f - contact.time) + heldEnd * contact.time;
            offer(contact, shift, c, shapeC);
        }
    });

    const uint32_t mask = shapeA->m_collisionMask;
    for (int32_t tree = 0; tree < m_staticTypes; ++tree) {
        if (!(mask & (1u << tree)))
            continue;
        ++m_staticWalks;
        m_staticTrees[tree].walk(box, [&](int32_t leaf) {
            paCollisionShape* shapeB = shapeFromHandle(m_staticTrees[tree].node(leaf).data);
            if (!shapeB || !categoriesMeet(shapeA, shapeB) || !canCollideShapes(shapeA, shapeB))
                return;
            collideShapes(shapeA, start, end, shapeB, shapeB->m_shapeToParent, &contacts);
            for (int32_t i = 0; i < contacts.count; ++i)
                if (contacts.contacts[i].time <= list->earliest())
                    offer(contacts.contacts[i], vec3::Zero(), nullptr, shapeB);
        });
    }
}

void CPhysicsWorld::solveAndReport(paRigidBody* a, paToiList* list)
{
    paContactPair pairs[paToiList::kCapacity];
    int32_t count = 0;
    paCollisionShape* shapeA = a->m_shape;
    for (int32_t i = 0; i < list->count; ++i) {
        paToiContact& toi = list->entries[i];
        paContactPair pair{};
        pair.bodyA = a;
        pair.bodyB = toi.bodyB;
        pair.shapeA = shapeA;
        pair.shapeB = toi.shapeB;
        pair.contact = &toi;
        pair.immovableA = a->m_invMass == 0.0f;
        pair.immovableB = !toi.bodyB || toi.bodyB->m_invMass == 0.0f;
        pair.frictionA = shapeA->m_friction;
        pair.frictionB = toi.shapeB ? toi.shapeB->m_friction : 0.0f;
        pair.restitutionA = shapeA->m_restitution;
        pair.restitutionB =
            toi.constraint ? toi.constraint->restitution : (toi.shapeB ? toi.shapeB->m_restitution : 0.0f);
        pair.timeUs = toi.timeUs;
        pair.constraint = toi.constraint;
        if (m_listener && !toi.constraint && !(m_listener->onContact(&pair, &toi.timeUs) & paContactListener::kTakeContact))
            continue;
        pairs[count++] = pair;
    }
    bool resolved[paToiList::kCapacity];
    solveContacts(pairs, count, resolved);
    if (!m_listener)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (resolved[i])
            m_listener->afterSolve(pairs[i].bodyA, pairs[i].bodyB, pairs[i].shapeA, pairs[i].shapeB,
                                   &pairs[i].normalImpulse, &pairs[i].normalVelocity, &pairs[i].contact->timeUs);
}

void CPhysicsWorld::dumpBodies(paTextSink* sink, const char* prefix) const
{
    for (const paRigidBody* body = m_bodies; body; body = body->worldNext)
        bodyDump(body, sink, prefix, true);
}

void CPhysicsWorld::debugRender(float flag) const
{
    for (const paRigidBody* body = m_bodies; body; body = body->worldNext) {
        const paCollisionShape* shape = body->m_shape;
        const int32_t category = shape->m_collisionType;
        const vec4 colour = m_debugColours && category >= 0 && category < m_debugColourCount
                                ? m_debugColours[category]
                                : vec4(0.0f, 1.0f, 0.0f, 1.0f);
        float world[16];
        shapeWorld(shape, body->m_bodyToWorldOrientation, body->m_bodyToWorldPosition, world);
        shapeDebugDraw(shape, world, colour, flag);
        float pose[16];
        body->poseMatrix(pose);
        const vec3 o = body->m_bodyToWorldPosition;
        debugDrawLine(o, o + matrixRow(pose, 0) * 0.1f, vec4(1.0f, 0.0f, 0.0f, 1.0f), flag);
        debugDrawLine(o, o + matrixRow(pose, 1) * 0.1f, vec4(0.0f, 1.0f, 0.0f, 1.0f), flag);
        debugDrawLine(o, o + matrixRow(pose, 2) * 0.1f, vec4(0.0f, 0.0f, 1.0f, 1.0f), flag);
        for (const paTether* t = body->firstConstraints; t; t = t->firstNext)
            if (t->enabled)
                tetherDebugDraw(t, flag);
    }
    for (const paCollisionShape* shape = m_statics; shape; shape = shape->staticNext) {
        const int32_t category = shape->m_collisionType;
        const vec4 colour = m_debugColours && category >= 0 && category < m_debugColourCount
                                ? m_debugColours[category]
                                : vec4(0.0f, 1.0f, 0.0f, 1.0f);
        shapeDebugDraw(shape, shape->m_shapeToParent, colour, flag);
    }
}

// ---- Lua ----------------------------------------------------------------------------
//
// What a script can get wrong (a body of another world or added twice, a
// shape already in a world, a category outside the static trees, a full
// world) is a Lua error here, before the native call that would stop.

paLuaClassInfo g_CPhysicsWorldClassInfo;
int32_t g_CPhysicsWorldRegistration = -1;
static paLuaRegistration s_physicsWorldRegistration(luaRegisterPhysicsWorld, &g_CPhysicsWorldRegistration);

namespace {

void checkOwnBody(CPhysicsWorld* world, lua_State* L, const paRigidBody* body)
{
    if (body->m_world != world)
        physicsLuaError(L, "this CRigidBody belongs to another CPhysicsWorld");
}

void checkAddable(CPhysicsWorld* world, lua_State* L, const paCollisionShape* shape, int32_t extra)
{
    if (shape->staticWorld)
        physicsLuaError(L, "collision shape 0x%08X is in a world's static trees already", shape->m_handle);
    if (shape->m_collisionType < 0 || shape->m_collisionType >= world->staticTypes())
        physicsLuaError(L, "collision category %d lies outside the world's static trees (0 to %d)", shape->m_collisionType,
                   world->staticTypes() - 1);
    if (world->staticCount() + extra >= world->maxStatic())
        physicsLuaError(L, "the world holds at most %d static shapes", world->maxStatic());
}

void worldAddRigidBody(CPhysicsWorld* world, lua_State* L, paRigidBody* body)
{
    checkOwnBody(world, L, body);
    if (body->worldPrevLink)
        physicsLuaError(L, "this CRigidBody is in the world already");
    world->addRigidBody(body);
}

void worldRemoveRigidBody(CPhysicsWorld* world, lua_State* L, paRigidBody* body)
{
    checkOwnBody(world, L, body);
    world->removeRigidBody(body);
}

void worldAddStaticShape(CPhysicsWorld* world, lua_State* L, paCollisionShape* shape)
{
    checkAddable(world, L, shape, 0);
    world->addStaticShape(shape);
}

void worldRemoveStaticShape(CPhysicsWorld* world, lua_State* L, paCollisionShape* shape)
{
    if (shape->staticWorld && shape->staticWorld != world)
        physicsLuaError(L, "collision shape 0x%08X belongs to another world", shape->m_handle);
    world->removeStaticShape(shape);
}

void worldAddStaticShapeSet(CPhysicsWorld* world, lua_State* L, CCollisionShapeSet* set)
{
    // Everything is checked before anything is added, so a refusal leaves
    // the world as it was.
    int32_t present = 0;
    for (int32_t i = 0; i < set->count(); ++i) {
        const paCollisionShape* shape = set->get(i);
        if (!shape)
            continue;
        for (int32_t j = 0; j < i; ++j)
            if (set->get(j) == shape)
                physicsLuaError(L, "the shape set holds collision shape 0x%08X twice", shape->m_handle);
        checkAddable(world, L, shape, present);
        ++present;
    }
    world->addStaticShapeSet(set);
}

void worldRemoveStaticShapeSet(CPhysicsWorld* world, lua_State* L, CCollisionShapeSet* set)
{
    for (int32_t i = 0; i < set->count(); ++i) {
        const paCollisionShape* shape = set->get(i);
        if (shape && shape->staticWorld && shape->staticWorld != world)
            physicsLuaError(L, "collision shape 0x%08X belongs to another world", shape->m_handle);
    }
    world->removeStaticShapeSet(set);
}

void worldDebugRender(CPhysicsWorld* world, float flag) { world->debugRender(flag); }
vec3 worldGravity(CPhysicsWorld* world) { return world->gravity(); }
void setWorldGravity(CPhysicsWorld* world, vec3 g) { world->setGravity(vec3(g.x, g.y, g.z)); }

} // namespace

void luaRegisterPhysicsWorld(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRigidBodyRegistration);
    luaRunClassRegistration(scope, g_CCollisionSetRegistration);
    luaBeginClass<CPhysicsWorld>(scope, "CPhysicsWorld")
        .method("addRigidBody", &worldAddRigidBody)
        .method("removeRigidBody", &worldRemoveRigidBody)
        .method("addStaticShape", &worldAddStaticShape)
        .method("removeStaticShape", &worldRemoveStaticShape)
        .method("addStaticShapeSet", &worldAddStaticShapeSet)
        .method("removeStaticShapeSet", &worldRemoveStaticShapeSet)
        .method("debugRender", &worldDebugRender)
        .property("gravity", &worldGravity, &setWorldGravity);
}
