#pragma once
// The contact listener of the physics simulation task. It runs the ball's
// contact response, tells the bounce counter whether the ball is held up,
// turns the start of each of the ball's contacts into a CCollisionEvent
// (only from committed steps: each collider gives one event while the
// contact lasts), keeps the step's crack impacts, and gives the stumps and
// bails their cricket behaviour: a hard, square hit knocks a stump out and
// lifts it, a softer one lets it wobble, a standing stump cannot spin
// freely, and the bails ride on their stumps until disturbed. For each new
// event it re-runs the world to the contact's moment for the replay.
//
// Runs inside the world step on the simulation's thread; allocates nothing.
#include "engine/luabind/paLuaWatched.h"
#include "game/physics/scene/CCollisionEvent.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/scene/CPhysicsTask.h"
#include "game/physics/flight/paBallFlight.h"

#include <cstdint>

class CPhysicsSimulationTask;
struct CPhysicsSceneParams;
class paPhysicsStateRecorder;

class CSimulationContactListener final : public CPhysicsTaskListener {
public:
    static constexpr int32_t kMaxEvents = 16;
    static constexpr int32_t kMaxContacts = 16;
    static constexpr int32_t kMaxCrackImpacts = 4;
    static constexpr int32_t kMaxBailPairs = 16;
    static constexpr float kKnockOutLift = 2.0f;
    static constexpr float kKnockOutDamping = 0.99f;
    static constexpr float kWobbleScale = 0.083333336f * 0.3f;
    static constexpr float kMaxWobble = 0.3f;
    static constexpr float kStandingSpin = 5.0f;
    static constexpr float kStandingSpeed = 3.0f;
    static constexpr float kFreeSpin = 15.0f;

    // What an event is made from; the key is the hit shape's handle.
    struct ContactRecord {
        uint32_t key;
        CCollisionEvent event;
    };

    CSimulationContactListener(const CPhysicsSceneParams* params, CPhysicsSimulationTask* task)
        : m_params(params), m_task(task)
    {
    }

    bool hasParams() const { return bool(m_params); }
    const CPhysicsSceneParams* params() const { return m_params.get(); }

    uint32_t onContact(paContactPair* pair, int64_t* timeUs) override;
    void afterSolve(paRigidBody* bodyA, paRigidBody* bodyB, paCollisionShape* shapeA, paCollisionShape* shapeB,
                    float* normalImpulse, float* normalVelocity, int64_t* timeUs) override;
    void resetForStep(CPhysicsState* state, Time stepEnd, CPhysicsScene* scene) override;
    void afterStep(CPhysicsState* state, bool committed) override;
    bool isOnGround() const override { return m_onGround; }
    void reportCrackImpact(const paCrackHit& hit, float strength) override;

    // The task's environment (may be none) and the ball's collision mask.
    void setEnvironment(const paPitchEnvironment* environment, uint32_t mask)
    {
        m_context.environment = environment;
        m_context.mask = mask;
    }
    void setRecorder(paPhysicsStateRecorder* recorder) { m_recorder = recorder; }
    void clearActiveContacts() { m_activeCount = 0; }
    // Empties the events and the active contacts.
    void resetEvents();

    // Oldest first; taking one moves the rest up. False when there is none.
    bool takeEvent(CCollisionEvent* out);
    bool takeCrackImpact(CPitchCrackImpactEvent* out);
    int32_t eventCount() const { return m_eventCount; }
    const CCollisionEvent& event(int32_t i) const { return m_events[i]; }
    int32_t activeContactCount() const { return m_activeCount; }
    int32_t crackImpactCount() const { return m_crackCount; }
    int32_t bailPairCount() const { return m_pairCount; }
    uint32_t flags() const { return m_context.flags; }
    bool replaying() const { return m_replaying; }

private:
    struct BailPair {
        paRigidBody* bail;
        paRigidBody* stump;
    };
    void ballSide(paRigidBody* ball, paRigidBody* otherBody, paCollisionShape* otherShape, const vec3& otherPoint,
                  const vec3& normalFromOther, int64_t timeUs);
    void stumpSide(paContactPair* pair, bool stumpIsA);
    void bailSide(paContactPair* pair, bool bailIsA);
    void tieBail(paRigidBody* bail, paCollisionShape* bailShape, paRigidBody* stump, paCollisionShape* stumpShape);
    void knockOut(class CPhysicsStump* stump);
    void limitStump(paRigidBody* body);
    void carryBail(paRigidBody* bail);
    void resimulateTo(Time eventTime);

    paBallContactContext m_context;
    // Watched: the record may sit in a game-state block (followed when the
    // block moves) or in a scene that goes; the task stops once it went.
    paLuaWatched<const CPhysicsSceneParams> m_params;
    CPhysicsSimulationTask* m_task;
    paPhysicsStateRecorder* m_recorder = nullptr;
    CPitchCrackImpactEvent m_cracks[kMaxCrackImpacts];
    int32_t m_crackCount = 0;
    BailPair m_pairs[kMaxBailPairs];
    int32_t m_pairCount = 0;
    ContactRecord m_active[kMaxContacts];
    int32_t m_activeCount = 0;
    ContactRecord m_step[kMaxContacts];
    int32_t m_stepCount = 0;
    CCollisionEvent m_events[kMaxEvents];
    int32_t m_eventCount = 0;
    CPhysicsState m_state;
    Time m_stepEnd;
    bool m_onGround = false;
    bool m_replaying = false;
};
