#pragma once
// The reflex library: the scripts create every reflex plane's settings and
// every reflex animation once at start-up, then createPlaneData runs one
// "paReflexPlaneJobData_job_" per player scale on job queue 1, waits for
// them and triangulates each scale's planes on the calling thread. The
// per-scale records are kept, and refilled in place by a later
// createPlaneData, until the service ends. Main thread only.
//
// The reflex folder: this library (plane settings
// CReflexAnimationPlaneJobData, animations CReflexAnimationJobData, which
// scripts hold as handles CReflexAnimationRef found again on each use); per
// scale the fitted planes CReflexPlaneJobData (CReflexPlane, CReflexAttempt;
// fitReflexPlanes, "paReflexPlaneJobData_job_" on job queue 1) and their
// triangulations CReflexPlaneNaturalNeighbours; per fielder the plane hits
// and blends CReflexQueryResult (CReflexPlaneHits, CReflexAnimationWeight)
// from "paReflexKnowledge_job_" and "paPlayerReflexSelection_job_"; the
// chosen reflex CReflexBestResult ranked by "paReflexSort_job_"
// (paReflexJobs.h).
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/knowledge/paScaleRecords.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"

#include <cstdint>

class CJob;
class CJobManager;

class CReflexService {
public:
    static constexpr int32_t kMaxScales = paScaleRecords<CReflexPlaneJobData>::kMaxScales;

    explicit CReflexService(CJobManager* jobs);
    // Waits for any plane job still in flight first.
    ~CReflexService();
    CReflexService(const CReflexService&) = delete;
    CReflexService& operator=(const CReflexService&) = delete;

    // Default settings under the name (an existing plane's are reset in its
    // slot, which never moves). A 31st name is a fatal stop (hasPlaneRoom).
    CReflexAnimationPlaneJobData* createReflexPlane(uint32_t name);
    bool hasPlaneRoom(uint32_t name) const;
    // Appends a default animation; its index. The array moves as it grows.
    int32_t createReflexAnimation();
    // Null for an index never returned.
    CReflexAnimationJobData* getReflexAnimation(int32_t index) const;
    int32_t getAnimationCount() const { return m_animations.getCount(); }

    // Whether a build of these scales may run: every animation names a
    // plane, no plane has more than the 9 animations its triangulation
    // holds (nor the 12 a plane does), at most 34 scale keys in all. False
    // with the fault, naming the plane or animation, in message.
    bool checkCreatePlaneData(const float* scales, int32_t scaleCount, char* message, int32_t messageSize) const;
    // Makes the records of new scale keys, fits every scale held on the job
    // manager's queue 1, waits, and triangulates. False, nothing changed,
    // when the manager has no free job record for every scale. A build
    // checkCreatePlaneData refuses is a fatal stop.
    bool createPlaneData(const float* scales, int32_t scaleCount, int32_t seed);

    // Null for a scale whose key has no records.
    CReflexPlaneJobData* getReflexPlane(float scale) const { return m_planeData.find(scale); }
    CReflexPlaneNaturalNeighbours* getReflexPlaneDelaunay(float scale) const { return m_neighbours.find(scale); }

    // The first field: the plane job reads it whole.
    const CReflexPlaneSettingsMap& settings() const { return m_settings; }

private:
    void waitForJobs();

    CReflexPlaneSettingsMap m_settings;
    paGrowArray<CReflexAnimationJobData> m_animations;
    paScaleRecords<CReflexPlaneJobData> m_planeData;
    paScaleRecords<CReflexPlaneNaturalNeighbours> m_neighbours;
    CJob* m_jobs[kMaxScales] = {};
    int32_t m_jobCount = 0;
    CJobManager* m_jobManager;
};

// What scripts hold of an animation: its index, found again in the service
// on every use (the array moves as it grows). The service is not in its
// bytes: its userdata keeps the service alive and names it, so a copy of the
// bytes reaches none.
struct CReflexAnimationRef {
    int32_t index;
};

PA_LUA_CLASS(CReflexService, g_CReflexServiceClassInfo);
PA_LUA_VALUE_CLASS(CReflexAnimationRef, g_CReflexAnimationRefClassInfo);
// "CReflexService" (constructed with a CJobManager): createReflexPlane(name)
// -> the plane's CReflexAnimationPlaneJobData; createReflexAnimation() ->
// index (0-based), the animation; getReflexAnimation(index); createPlaneData
// (pool of CScaleInfo, seed); getReflexPlane(scale) and
// getReflexPlaneDelaunay(scale) -> the scale's records or nil. Limits and
// unknown indices are Lua errors. "CReflexAnimationJobData" is the
// animation as scripts hold it: jointPosition, originPosition, originFacing,
// animName, animUName, eventFrame, throwBranchFrame, turnBranchFrame read
// and written through the service.
extern int32_t g_CReflexServiceRegistration;
void luaRegisterCReflexService(paLuaTableScope& scope);
