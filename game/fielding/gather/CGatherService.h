#pragma once
// The gather library: the scripts describe every gather unit and animation
// once at start-up; beginCreateAnimUnitData then runs one
// "paGatherUnitJobData_job_" per player scale on job queue 1 to build the
// per-scale CGatherUnitJobData, while updateCreateAnimUnitData builds one
// animation's grounded footprint per call on the calling thread, and
// endCreateAnimUnitData waits for the jobs. Between begin and end the library
// may not change (the jobs read it). Main thread only.
//
// The gather folder: this library (units CGatherAnimationUnitJobData,
// animations CGatherAnimationJobData, grounded footprints
// CGatherGroundedFootprint from a CJointSampler, in the game a
// CAnimationPose; willGatherOutOfBounds); the per-scale CGatherUnitJobData
// (CGatherAttempt, angle groups); per fielder CPlayerGatherKnowledge
// (CGatherUnitResult, CGatherAttemptResult) from "paGatherData_job_" and
// "paGatherInterception_job_" (paGatherKnowledgeJobs.h), ranked by
// "paGatherSelection_job_" (paGatherSelection.h, CGatherState). Scripts hold
// a unit or animation as a handle (CGatherUnitRef, CGatherAnimationRef) that
// finds it again at each use and keeps the service alive; the library's
// limits and changes while the unit jobs run are Lua errors.
// CPlayerGatherKnowledge is large and rebuilt every step, so its pool stays
// outside the game-state block (the data job takes it by its alias header).
#include "engine/animation/player/CJointSampler.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/jobs/paJob.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/knowledge/paScaleRecords.h"

#include <cstdint>

class CJobManager;
struct CBoundaryConfig;

// The ground outline of one animation: up to 36 ground points (x, z).
struct CGatherGroundedFootprint {
    static constexpr int32_t kCapacity = 36;
    vec2 points[kCapacity];
    int32_t count = 0;
    int32_t capacity = kCapacity;
};

// The footprint of n ground points: their nearest points to 36 probes at 10
// degree steps on the circle about their mean that reaches the farthest.
void buildGatherFootprint(const vec2* points, int32_t n, CGatherGroundedFootprint* out);

class CGatherService {
public:
    static constexpr int32_t kMaxScales = paScaleRecords<CGatherUnitJobData>::kMaxScales;
    static constexpr int32_t kMaxGroundedPoints = 2048;
    static constexpr float kGroundedHeight = 0.15f;

    explicit CGatherService(CJobManager* jobs);
    // Waits for the unit jobs still in flight first.
    ~CGatherService();
    CGatherService(const CGatherService&) = delete;
    CGatherService& operator=(const CGatherService&) = delete;

    // Between begin and end the library is in use by the jobs.
    bool isBuilding() const { return m_building; }
    // Counts the initialisations: what a script holds of the library before
    // one names nothing after it.
    uint32_t libraryGeneration() const { return m_generation; }

    // Empties the units, animations, per-scale records and joint names.
    void initialise();
    // A new, all-zero unit under the name (an existing unit of that name is
    // reset in its slot). A 12th name is a fatal stop (hasUnitRoom first).
    CGatherAnimationUnitJobData* createAnimationUnit(uint32_t name);
    bool hasUnitRoom(uint32_t name) const;
    CGatherAnimationUnitJobData* findUnit(uint32_t name) const;
    // Appends a new animation; its index.
    int32_t createAnimation();
    // Null for an index never returned.
    CGatherAnimationJobData* getAnimation(int32_t index) const;
    int32_t getAnimationCount() const { return m_animations.getCount(); }

    // Whether a build of these scales may start: not building, the library
    // within the record's limits and at most 34 scale keys in all. False with
    // the fault, naming the unit or animation, in message; when true, the
    // build's key (and job) count in *keyCount when given.
    bool checkBegin(const float* scales, int32_t scaleCount, char* message, int32_t messageSize,
                    int32_t* keyCount = nullptr) const;
    // Starts one unit job per scale key held (those of these scales added)
    // and prepares the footprints. A build checkBegin refuses is a fatal stop;
    // false (nothing started or changed) when fewer job records are free
    // than the build has keys.
    bool beginCreateAnimUnitData(const float* scales, int32_t scaleCount, paJobWord jobParameter,
                                 const uint32_t* jointNames, const int32_t* jointValues, int32_t jointCount);
    // The footprint of the next animation; true when it was the last one
    // (also when none is left, sampling nothing).
    bool updateCreateAnimUnitData(const CJointSampler& sampler);
    // Waits for every unit job and gives it back; a later build may follow.
    void endCreateAnimUnitData();

    // Null for a scale whose key has no record.
    CGatherUnitJobData* getAnimUnitData(float scale) const;
    const CGatherGroundedFootprint* getFootprint(uint32_t animName) const;
    // Whether any footprint point of the named animations, played at position
    // facing direction, lies outside the boundary line. Names without a
    // footprint have none.
    bool willGatherOutOfBounds(const vec2& position, const vec2& direction, const uint32_t* names, int32_t nameCount,
                               const CBoundaryConfig& boundary) const;

    // The first field: the unit job reads it whole.
    const CGatherUnitsMap& units() const { return m_units; }
    const paGrowArray<CGatherAnimationJobData>& animations() const { return m_animations; }
    CJobManager* jobManager() const { return m_jobManager; }

private:
    struct JointSlot {
        uint32_t name;
        int32_t value;
    };
    struct FootprintSlot {
        uint32_t name;
        CGatherGroundedFootprint footprint;
    };

    void releaseScales();

    CGatherUnitsMap m_units;
    paGrowArray<CGatherAnimationJobData> m_animations;
    paScaleRecords<CGatherUnitJobData> m_scales;
    paHashMap<JointSlot, paGatherNameKey> m_joints;
    paHashMap<FootprintSlot, paGatherNameKey> m_footprints;
    CJob* m_jobs[kMaxScales] = {}; // lifetime: the unit jobs in flight, given back by endCreateAnimUnitData
    int32_t m_jobCount = 0;
    int32_t m_nextAnimation = 0;
    uint32_t m_generation = 0;
    bool m_building = false;
    CJobManager* m_jobManager; // lifetime: the program's job manager, which outlives the Lua state
};

// What scripts hold of a unit or an animation of a service's library: its
// name or index and the library's generation, found again in the service at
// each use (the animations move when their list grows), and a Lua error once
// the library was initialised again. The service is not in the bytes: the
// handle's userdata keeps it alive and names it, so a copy of the bytes
// reaches none. Bound as "CGatherAnimationUnitJobData" and
// "CGatherAnimationJobData", with every field of the record a property;
// writes while the unit jobs run are Lua errors.
struct CGatherUnitRef {
    uint32_t name;
    uint32_t generation;
};
struct CGatherAnimationRef {
    int32_t index;
    uint32_t generation;
};

PA_LUA_VALUE_CLASS(CGatherGroundedFootprint, g_CGatherGroundedFootprintClassInfo);
PA_LUA_VALUE_CLASS(CGatherUnitRef, g_CGatherUnitRefClassInfo);
PA_LUA_VALUE_CLASS(CGatherAnimationRef, g_CGatherAnimationRefClassInfo);
PA_LUA_CLASS(CGatherService, g_CGatherServiceClassInfo);
extern int32_t g_CGatherServiceRegistration;
// Binds "CGatherService" (constructed with the job manager), its unit and
// animation handles, "CGatherGroundedFootprint" (a value: construct, copy)
// and updateCreateAnimUnitData over a CJointSampler (such as a
// CAnimationPose; no sampler, or one that cannot sample now, is a Lua
// error). The library's limits, a 12th unit, a
// 71st animation and changes while the unit jobs run are Lua errors.
void luaRegisterCGatherService(paLuaTableScope& scope);
