#pragma once
// The match ball as a game object: the transform the physics, a holder's
// hand or a replay gives it, with its ground point, its visual, and the
// simulation task whose collision and crack impact events it hands the
// scripts, oldest first.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/luabind/paLuaWatched.h"
#include "game/physics/ball/CBallVisual.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/ball/paBallServices.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/ids/CGuid.h"

#include <memory>

class CBallObject;
PA_LUA_CLASS(CBallObject, g_CBallObjectClassInfo);

class CBallPredictionTask;
class CIdPool;
class paFile;
class paPhysicsStateRecorder;
struct lua_State;
class paFileSystem;
class paTextSink;
class CBallTrajectory;
class CPhysicsEntity;
class CPhysicsSimulationTask;
class paPitchEnvironment;
struct CCollisionEvent;
struct CPitchCrackImpactEvent;

class CBallObject : public CGameObject {
public:
    static constexpr uint8_t kNoOwner = 128;
    // Samples older than this behind the present are dropped.
    static constexpr int64_t kTailLength = 1000000;

    // Where a holder's hand is found, by the holder's 8-bit id: pools of
    // CVelocityInfo, CActorModel and CAttachmentInfo (any may be null; a
    // pool of other records is treated as absent).
    struct HolderPools {
        CIdPool* velocities = nullptr;
        CIdPool* actorModels = nullptr;
        CIdPool* attachments = nullptr;
    };

    struct Settings {
        CBallPredictionTask* prediction = nullptr;
        CBallPredictionTask* lowResPrediction = nullptr;
        CPhysicsSimulationTask* simulation = nullptr;
        int32_t predictionCapacity = 0;
        int32_t lowResPredictionCapacity = 0;
        float lookAheadPerFrame = 0.0f;
        float lowResLookAheadPerFrame = 0.0f;
        vec3 position;
        quat orientation = quat::identity();
        float scale = 1.0f;
        float majorDiameter = 0.0f;
        HolderPools holders;
        // Not owned; null keeps the ball object's own visual.
        CBallVisual* visual = nullptr;
    };

    // A game object made from a CGuid and an 8-bit id (the id is the game
    // object's; the guid names nothing the ball keeps), with the services its
    // maker hands it (none: the frame takes no entity, pitch, engine or
    // replay system). Its Lua value is weak: the collector deletes a ball
    // object scripts no longer reach.
    explicit CBallObject(CGuid guid = CGuid(), uint8_t id = kNoId, const paBallServices& services = {});
    ~CBallObject() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CBallObjectClassInfo)
    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

    // Native contract: capacities that CBallTrajectory::isValidCapacity
    // accepts (or 0 for none).
    void initialise(const Settings& settings);

    // The frame, in order: kickJobs, the physics process update,
    // applyJobResults, updatePosition, advanceTail. Without an ownership
    // the ball is free; the environment is the pitch's (none: pristine).
    void kickJobs(CPhysicsEntity& physics, const paBallOwnership* ball, const paPitchEnvironment* environment,
                  Time now);
    void applyJobResults();
    vec3 updatePosition(CPhysicsEntity& physics, const paBallOwnership* ball, Time now);
    void advanceTail(Time now);
    void resetTo3(const vec3& position, const quat* orientation);
    void resetTo(const vec2& groundPoint, const float* height);

    // The physics log: each line ends in "\r\n" (the file is written as
    // bytes); at most 1023 characters a line. A log that cannot be opened
    // writes nothing. Each re-seed starts a section headed by the ball
    // object's id and the state's id, and the simulation writes under it.
    void createPhysicsLog(paFileSystem* files, const char* path);
    void closePhysicsLog();
    paTextSink* physicsLog() const;

    // The simulation task (and its contact listener) record through the
    // recorder from now on; the ball object owns it and frees it with the
    // given function. Null detaches.
    void setReplayRecorder(paPhysicsStateRecorder* recorder, void (*free)(paPhysicsStateRecorder*));
    // Called by a simulation task that goes first: the ball no longer reaches it.
    void forgetTask(const CPhysicsSimulationTask* task);

    const paBallServices& services() const { return m_services; }
    CBallTrajectory* trajectory() const { return m_trajectory; }
    CBallTrajectory* lowResTrajectory() const { return m_lowResTrajectory; }
    // The bytes the ring was made with (0 for none), which its header must
    // fit: a kernel a script binds it to may write any header.
    int32_t trajectoryRoom() const { return m_trajectoryRoom; }
    int32_t lowResTrajectoryRoom() const { return m_lowResTrajectoryRoom; }
    // The ring the ball writes and reads itself, or null when its header no
    // longer fits those bytes: the ball then leaves it alone.
    CBallTrajectory* usableTrajectory() const;
    CBallTrajectory* usableLowResTrajectory() const;
    bool isFrozen() const { return m_freeze; }
    bool isOnGround() const { return m_onGround; }
    float radius() const { return m_radius; }
    float scale() const { return m_scale; }
    const vec3& velocity() const { return m_velocity; }
    vec2 groundVelocity() const { return {m_velocity.x, m_velocity.z}; }
    const vec2& degradation() const { return m_degradation; }
    CGuid simulationPhysicsStateId() const { return m_simulationId; }
    CGuid predictionStateId() const { return m_predictionId; }
    CGuid lowResPredictionStateId() const { return m_lowResPredictionId; }

    // The replay's playback: the pose alone, the visual untouched.
    void setPose(const vec3& position, const quat& orientation, float scale)
    {
        setTransform(position, orientation);
        m_scale = scale;
    }
    void setTransform(const vec3& position, const quat& orientation)
    {
        m_position = position;
        m_groundPoint = {position.x, position.z};
        m_orientation = orientation;
    }
    // The ground point alone (the scripts' pos); pos3 stays.
    void setGroundPoint(const vec2& p) { m_groundPoint = p; }

    const vec3& position() const { return m_position; }
    const vec2& groundPoint() const { return m_groundPoint; }
    const quat& orientation() const { return m_orientation; }
    // The copy of the physics state that applies to the ball now.
    CPhysicsState& physicsState() { return *m_physicsState; }
    const CPhysicsState& physicsState() const { return *m_physicsState; }
    CBallVisual& visual() { return m_givenVisual ? *m_givenVisual.get() : m_ownVisual; }
    const CBallVisual& visual() const { return m_givenVisual ? *m_givenVisual.get() : m_ownVisual; }
    bool hasOwnVisual() const { return !m_givenVisual; }
    // The pools may live in a game-state block: the scripts' binding sets
    // them again before every frame call from the values it keeps.
    void setHolderPools(const HolderPools& pools) { m_holders = pools; }
    const HolderPools& holderPools() const { return m_holders; }
    // The joint of the holder's hand: the name of the joint that the
    // holder's CAttachmentInfo gives for the ball, found in the holder's
    // CActorModel; null when a pool, the record, the name or the joint is
    // missing. The world matrix of the joint is written to worldMatrix.
    const char* findHolderJoint(uint8_t owner, const float** worldMatrix) const;

    // Debug drawing of the simulation task: the physics world (bit 0 of its
    // debug flags) and the ball alone (bit 1); kickJobs hands them over.
    bool debugRenderEnabled() const { return m_debugRender; }
    bool debugRenderBallOnlyEnabled() const { return m_debugRenderBallOnly; }
    void setDebugRenderEnabled(bool on) { m_debugRender = on; }
    void setDebugRenderBallOnlyEnabled(bool on) { m_debugRenderBallOnly = on; }

    // Script objects the ball keeps alive (its tasks, pools, visual, replay
    // system): a table of the registry, let go when the ball goes.
    paLuaRef& keptObjects() { return m_kept; }

    // Not owned; the script's object keeps it alive.
    void setSimulationTask(CPhysicsSimulationTask* task) { m_task.reset(task); }
    CPhysicsSimulationTask* simulationTask() const { return m_task.get(); }
    // Take the oldest event out of the task's listener; false when there is
    // none or no task.
    bool takeCollisionEvent(CCollisionEvent* out);
    bool takePitchCrackImpactEvent(CPitchCrackImpactEvent* out);
    // Empties the task's events and active contacts.
    void resetEvents();

private:
    // Hands the log and recorder to the task (taking them from a ball that
    // lent it its own), and takes them back.
    void lendToTask();
    void detachFromTask();
    void reseed(CPhysicsEntity& physics, const paPitchEnvironment* environment, Time t);
    void updatePrediction(CPhysicsEntity& physics, CBallPredictionTask* task, CBallTrajectory* trajectory,
                          CGuid* stateId, float lookAhead, const paPitchEnvironment* environment, uint32_t mask,
                          Time t);
    void holdInHand(uint8_t owner, CGuid id, Time t);

    class Log;

    paBallServices m_services;

    // Watched: the kept table keeps it from the collector, not from a
    // script that calls its finaliser.
    paLuaWatched<CPhysicsSimulationTask> m_task;
    std::unique_ptr<Log> m_log;
    paPhysicsStateRecorder* m_recorder = nullptr;
    void (*m_freeRecorder)(paPhysicsStateRecorder*) = nullptr;
    // Whether the task holds this ball's log and recorder; only then does the
    // ball reach the task when it goes (the task may already have gone).
    bool m_lending = false;
    // Watched: kept alive by the kept table, but a script may finalise them.
    paLuaWatched<CBallPredictionTask> m_prediction;
    paLuaWatched<CBallPredictionTask> m_lowResPrediction;
    CBallTrajectory* m_trajectory = nullptr;
    CBallTrajectory* m_lowResTrajectory = nullptr;
    int32_t m_trajectoryRoom = 0;
    int32_t m_lowResTrajectoryRoom = 0;
    CGuid m_simulationId;
    CGuid m_predictionId;
    CGuid m_lowResPredictionId;
    float m_radius = 0.0f;
    float m_scale = 1.0f;
    float m_lookAhead = 0.0f;
    float m_lowResLookAhead = 0.0f;
    bool m_onGround = false;
    bool m_freeze = false;
    uint8_t m_lastOwnerId = kNoOwner;
    vec3 m_velocity;
    vec2 m_degradation;
    vec3 m_releaseOffset;
    float m_releaseBlendTime = 0.0f;
    float m_releaseBlendDuration = 0.0f;
    // Held apart: the record wants 16-byte alignment, which the script
    // object's storage does not promise.
    std::unique_ptr<CPhysicsState> m_physicsState = std::make_unique<CPhysicsState>();
    vec3 m_position;
    vec2 m_groundPoint;
    quat m_orientation = quat::identity();
    HolderPools m_holders;
    bool m_debugRender = false;
    bool m_debugRenderBallOnly = false;
    // Kept while no visual is given, for the callers that place the ball
    // before the scripts hand one over.
    CBallVisual m_ownVisual;
    // The visual initialise was given, inside its own kept script value;
    // watched, since a script may finalise it (the ball then shows its own).
    paLuaWatched<CBallVisual> m_givenVisual;
    paLuaRef m_kept;
};

extern int32_t g_CBallObjectRegistration;
// Binds "CBallObject", a CGameObject (after "CBallVisual" and
// "CGameObject"): CBallObject(guid or nil, id or nil), with the services of
// the script's state (luaBallServices). initialise reads the
// table's tasks ("ballPredictionTask", "lowResBallPredictionTask",
// "physicsSimulationTask"), the two ring capacities, the look-aheads, the
// holders' pools ("velocityInfoPool", "actorModelPool",
// "attachmentInfoPool"), "visual", "pos", "orientation", "scale" and
// "majorDiameter"; the ball object keeps those objects. The frame: kickJobs,
// applyJobResults, updatePosition, advanceTail; resetTo, resetTo3 and the
// queries; dispose(engine or nil). The rings and the physics state are handed
// out as views that keep the ball object alive. iterCollisionEvents and
// iterPitchCrackImpactEvents are iterators for a generic for: each step takes
// the oldest event out and gives a running index from 1 and the event.
void luaRegisterCBallObject(paLuaTableScope& scope);
