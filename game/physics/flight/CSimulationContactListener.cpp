#include "game/physics/flight/CSimulationContactListener.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/geometry/paAabb.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "game/physics/scene/CPhysicsObject.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/physics/flight/paPhysicsStateRecorder.h"
#include "game/physics/flight/paPitchEnvironment.h"
#include "game/sim/objects/CObstacle.h"

#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.29578f;

// The shape's world matrix: its frame on its body, times the body's pose.
void shapeWorldMatrix(const paCollisionShape* shape, const paRigidBody* body, float out[16])
{
    if (!body) {
        for (int i = 0; i < 16; ++i)
            out[i] = shape->m_shapeToParent[i];
        return;
    }
    float pose[16];
    body->poseMatrix(pose);
    multiplyMatrix(out, shape->m_shapeToParent, pose);
}

vec3 limitLength(const vec3& v, float limit)
{
    const float len = length3(v);
    return len > limit ? v * (limit / len) : v;
}

} // namespace

void CSimulationContactListener::resetForStep(CPhysicsState* state, Time stepEnd, CPhysicsScene* scene)
{
    m_context.scene = scene;
    m_context.disposalType = state->ballState.disposalType;
    m_context.flags = 0;
    m_context.listener = this;
    m_state = *state;
    m_stepEnd = stepEnd;
    m_onGround = false;
    m_stepCount = 0;
    m_crackCount = 0;
    m_pairCount = 0;
}

void CSimulationContactListener::reportCrackImpact(const paCrackHit& hit, float strength)
{
    if (m_crackCount >= kMaxCrackImpacts)
        return;
    m_cracks[m_crackCount++] = {hit.crackQuadCount, hit.crackOffset, hit.closestVertex, strength};
}

uint32_t CSimulationContactListener::onContact(paContactPair* pair, int64_t* timeUs)
{
    const uint32_t answer = resolveBallContact(&m_context, pair);
    if (!(answer & kTakeContact) || !pair->shapeA || !pair->shapeB || !pair->contact)
        return answer;
    const paToiContact& c = *pair->contact;
    const int32_t kindA = pair->shapeA->m_collisionType, kindB = pair->shapeB->m_collisionType;
    if (kindA == CPhysicsEnum_Ball && pair->bodyA)
        ballSide(pair->bodyA, pair->bodyB, pair->shapeB, c.pointB, c.normal, *timeUs);
    else if (kindA == CPhysicsEnum_Stump)
        stumpSide(pair, true);
    else if (kindA == CPhysicsEnum_Bail)
        bailSide(pair, true);
    if (kindB == CPhysicsEnum_Ball && pair->bodyB)
        ballSide(pair->bodyB, pair->bodyA, pair->shapeA, c.pointA, -c.normal, *timeUs);
    else if (kindB == CPhysicsEnum_Stump)
        stumpSide(pair, false);
    else if (kindB == CPhysicsEnum_Bail)
        bailSide(pair, false);
    return answer;
}

void CSimulationContactListener::ballSide(paRigidBody* ball, paRigidBody* otherBody, paCollisionShape* otherShape,
                                          const vec3& otherPoint, const vec3& normalFromOther, int64_t timeUs)
{
    const int32_t kind = otherShape->m_collisionType;
    if (m_replaying)
        return;
    if (isSupportingContact(normalFromOther, kind))
        m_onGround = true;
    if (m_stepCount >= kMaxContacts)
        return;
    ContactRecord& r = m_step[m_stepCount++];
    r.key = otherShape->m_handle;
    CCollisionEvent& e = r.event;
    e = CCollisionEvent();
    e.contactPosition = otherPoint;
    float world[16], inverse[16];
    shapeWorldMatrix(otherShape, otherBody, world);
    e.contactPositionRelativeToHitShape = invertAffineMatrix(inverse, world) ? transformPoint(inverse, otherPoint)
                                                                            : vec3::Zero();
    e.position = ball->m_bodyToWorldPosition;
    e.velocity = ball->m_linearVelocity;
    e.contactVelocity = ball->velocityAt(otherPoint);
    // Contact times run on the world's scaled clock.
    const float scale = m_state.timeScale;
    const int64_t since = timeUs - m_state.time.microseconds;
    e.collisionTime.microseconds =
        m_state.time.microseconds + (scale > 0.0f ? int64_t(double(since) / double(scale)) : since);
    e.colliderId = uint8_t(otherShape->m_userData & 0xFFu);
    e.subId = uint16_t(otherShape->m_userData >> 16);
    e.priorBounceCountForDisposal = uint16_t(m_state.ballState.bounceCount);
    e.colliderType = CPhysicsEnum(kind);
    e.contactType = CContactType_Contact;
}

void CSimulationContactListener::stumpSide(paContactPair* pair, bool stumpIsA)
{
    CPhysicsScene* scene = m_context.scene;
    paRigidBody* body = stumpIsA ? pair->bodyA : pair->bodyB;
    if (!scene || !body)
        return;
    CPhysicsStump* stump = nullptr;
    int32_t end = 0, index = 0;
    for (int32_t e = 0; e < CPhysicsScene::kEnds && !stump; ++e)
        for (int32_t s = 0; s < CPhysicsScene::kStumpsPerEnd; ++s) {
            CPhysicsStump* candidate = scene->getStump(e, s);
            if (candidate && candidate->rigidBody == body) {
                stump = candidate;
                end = e;
                index = s;
                break;
            }
        }
    if (!stump)
        return;
    paCollisionShape* stumpShape = stumpIsA ? pair->shapeA : pair->shapeB;
    const paToiContact& c = *pair->contact;
    if (!stump->isDislodged() && pair->bodyA && pair->bodyB) {
        const vec3 rel = pair->bodyA->velocityAt(c.pointA) - pair->bodyB->velocityAt(c.pointB);
        const float o = std::fabs(dot3(c.normal, rel));
        const float relSpeed = length3(rel);
        float world[16];
        shapeWorldMatrix(stumpShape, body, world);
        const paAabb box = shapeComputeAabb(stumpShape, world);
        const float boxHeight = box.max.y - box.min.y;
        const float h = boxHeight > 0.0f ? clamp1(c.pointA.y / boxHeight, 0.0f, 1.0f) : 0.0f;
        const bool square = relSpeed > 0.0f &&
                            paAcos(clamp1(o / relSpeed, -1.0f, 1.0f)) * kDegreesPerRadian <
                                m_params->maximumStumpDislodgementImpactAngle;
        if (o > m_params->minimumStumpDislodgementImpactSpeed && square && m_state.ballState.enableDrag) {
            knockOut(stump);
        } else if (stump->topTether) {
            const float w = clamp1(std::fmax(h, 0.3f) * o * kWobbleScale, 0.0f, kMaxWobble);
            stump->topTether->length = std::fmax(w, stump->topTether->length);
        }
    }
    stumpShape->m_collisionMask = stump->isDislodged() ? paPhysicsMasks::kGroundStumpBail : paPhysicsMasks::kStumpAndBail;
    // The bails resting on this stump move with it this step.
    const int32_t first = index == 2 ? 1 : 0;
    const int32_t last = index == 0 ? 0 : 1;
    for (int32_t b = first; b <= last; ++b) {
        CPhysicsBail* bail = scene->getBail(end, b);
        if (bail && bail->rigidBody)
            tieBail(bail->rigidBody, bail->shape, body, stumpShape);
    }
}

void CSimulationContactListener::tieBail(paRigidBody* bail, paCollisionShape* bailShape, paRigidBody* stump,
                                         paCollisionShape* stumpShape)
{
    bail->m_gravityMult = 1.0f;
    if (bailShape)
        bailShape->m_collisionMask = paPhysicsMasks::kGroundStumpBail;
    if (stumpShape->m_collisionType != CPhysicsEnum_Stump)
        return;
    for (int32_t i = 0; i < m_pairCount; ++i)
        if (m_pairs[i].bail == bail && m_pairs[i].stump == stump)
            return;
    if (m_pairCount < kMaxBailPairs)
        m_pairs[m_pairCount++] = {bail, stump};
}

void CSimulationContactListener::knockOut(CPhysicsStump* stump)
{
    CPhysicsScene* scene = m_context.scene;
    if (CIdPool* obstacles = scene->obstaclePool(); obstacles && stump->id < 128) {
        if (auto* obstacle = static_cast<CObstacle*>(obstacles->find(stump->id)))
            obstacle->collidable = 0;
    }
    if (stump->bottomTether)
        stump->bottomTether->enabled = false;
    if (stump->topTether)
        stump->topTether->enabled = false;
    paRigidBody* body = stump->rigidBody;
    if (!(body->m_localCenterOfMass == vec3::Zero()))
        bodySetLocalCenterOfMass(body, vec3::Zero());
    body->m_linearDamping = kKnockOutDamping;
    body->m_angularDamping = kKnockOutDamping;
    bodySetLinearVelocity(body, body->m_linearVelocity + vec3(0.0f, kKnockOutLift, 0.0f));
}

void CSimulationContactListener::bailSide(paContactPair* pair, bool bailIsA)
{
    paRigidBody* bail = bailIsA ? pair->bodyA : pair->bodyB;
    paCollisionShape* shape = bailIsA ? pair->shapeA : pair->shapeB;
    if (bail)
        bail->m_gravityMult = 1.0f;
    shape->m_collisionMask = paPhysicsMasks::kGroundStumpBail;
    // A bail never pushes a stump.
    const paCollisionShape* other = bailIsA ? pair->shapeB : pair->shapeA;
    if (other->m_collisionType == CPhysicsEnum_Stump) {
        if (bailIsA)
            pair->immovableB = 1;
        else
            pair->immovableA = 1;
    }
}

void CSimulationContactListener::afterSolve(paRigidBody* bodyA, paRigidBody* bodyB, paCollisionShape* shapeA,
                                            paCollisionShape* shapeB, float*, float*, int64_t*)
{
    paRigidBody* bodies[2] = {bodyA, bodyB};
    paCollisionShape* shapes[2] = {shapeA, shapeB};
    for (int i = 0; i < 2; ++i) {
        if (!bodies[i] || !shapes[i])
            continue;
        if (shapes[i]->m_collisionType == CPhysicsEnum_Stump)
            limitStump(bodies[i]);
        else if (shapes[i]->m_collisionType == CPhysicsEnum_Bail)
            carryBail(bodies[i]);
    }
}

void CSimulationContactListener::limitStump(paRigidBody* body)
{
    CPhysicsScene* scene = m_context.scene;
    if (!scene)
        return;
    CPhysicsStump* stump = nullptr;
    for (int32_t e = 0; e < CPhysicsScene::kEnds && !stump; ++e)
        for (int32_t s = 0; s < CPhysicsScene::kStumpsPerEnd; ++s)
            if (CPhysicsStump* candidate = scene->getStump(e, s); candidate && candidate->rigidBody == body) {
                stump = candidate;
                break;
            }
    if (!stump)
        return;
    vec3 w = body->m_angularVelocity;
    if (!stump->isDislodged()) {
        // A standing stump rocks in its hole; it neither spins nor flies.
        vec3 rock(w.x, 0.0f, w.z);
        rock = limitLength(rock, kStandingSpin);
        bodySetAngularVelocity(body, rock);
        bodySetLinearVelocity(body, limitLength(body->m_linearVelocity, kStandingSpeed));
    } else {
        const vec3 axis = body->m_bodyToWorldOrientation.rotate(vec3(0.0f, 0.0f, 1.0f));
        const float about = dot3(w, axis);
        const float limited = clamp1(about, -kFreeSpin, kFreeSpin);
        if (limited != about)
            bodySetAngularVelocity(body, w + axis * (limited - about));
    }
}

void CSimulationContactListener::carryBail(paRigidBody* bail)
{
    for (int32_t i = 0; i < m_pairCount; ++i) {
        if (m_pairs[i].bail != bail)
            continue;
        const vec3 u = m_pairs[i].stump->velocityAt(bail->m_bodyToWorldPosition);
        const float speed = length3(u);
        if (speed <= 0.01f)
            continue;
        const vec3 dir = u / speed;
        const float f = speed - dot3(bail->m_linearVelocity, dir);
        // Never slower than the stump's surface beneath it.
        if (f > 0.0f)
            bodySetLinearVelocity(bail, bail->m_linearVelocity + dir * f);
    }
}

void CSimulationContactListener::afterStep(CPhysicsState*, bool committed)
{
    m_pairCount = 0;
    if (!committed)
        return;
    // Contacts not met again this step are over.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_activeCount; ++i) {
        bool still = false;
        for (int32_t k = 0; k < m_stepCount && !still; ++k)
            still = m_step[k].key == m_active[i].key;
        if (still)
            m_active[kept++] = m_active[i];
    }
    m_activeCount = kept;
    for (int32_t k = 0; k < m_stepCount; ++k) {
        const ContactRecord& r = m_step[k];
        bool active = false;
        for (int32_t i = 0; i < m_activeCount; ++i)
            if (m_active[i].key == r.key) {
                m_active[i] = r;
                active = true;
                break;
            }
        if (active)
            continue;
        if (m_activeCount < kMaxContacts)
            m_active[m_activeCount++] = r;
        if (m_eventCount < kMaxEvents) {
            m_events[m_eventCount++] = r.event;
            resimulateTo(r.event.collisionTime);
        }
    }
}

void CSimulationContactListener::resimulateTo(Time eventTime)
{
    CPhysicsScene* scene = m_context.scene;
    if (!scene || !scene->ballRigidBody())
        return;
    scene->readFromPhysicsState(m_state);
    m_replaying = true;
    const double seconds = Time::toSeconds(Time{eventTime.microseconds - m_state.time.microseconds});
    scene->getWorld()->stepAllBodies(m_state.time.microseconds, float(seconds) * m_state.timeScale);
    m_replaying = false;
    if (m_recorder) {
        CPhysicsState moment = m_state;
        scene->writeToPhysicsState(&moment);
        moment.time = eventTime;
        m_recorder->recordPhysicsState(moment);
    }
}

void CSimulationContactListener::resetEvents()
{
    m_eventCount = 0;
    m_activeCount = 0;
}

namespace {

// Moves the oldest of the count events into out, the rest one place down;
// false when there is none.
template <class Event>
bool takeOldest(Event* events, int32_t* count, Event* out)
{
    if (*count == 0)
        return false;
    *out = events[0];
    for (int32_t i = 1; i < *count; ++i)
        events[i - 1] = events[i];
    --*count;
    return true;
}

} // namespace

bool CSimulationContactListener::takeEvent(CCollisionEvent* out) { return takeOldest(m_events, &m_eventCount, out); }

bool CSimulationContactListener::takeCrackImpact(CPitchCrackImpactEvent* out)
{
    return takeOldest(m_cracks, &m_crackCount, out);
}
