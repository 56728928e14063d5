#pragma once
// The gather library: the scripts describe every gather unit and animation
// once at start-up; beginCreateAnimUnitData then runs one
// "paGatherUnitJobData_job_" per player scale on job queue 1 to build the
// per-scale CGatherUnitJobData, while updateCreateAnimUnitData builds one
// animation's grounded footprint per call on the calling thread, and
// endCreateAnimUnitData waits for the jobs. Between begin and end the library
// may not change (the jobs read it). Main thread only.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/jobs/paJob.h"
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

// Joint positions of an animation's frames, as the animation pose samples
// them: visit is called once per joint position per frame, in the animation's
// own space at scale 1.
using paGatherJointVisitor = void (*)(void* context, const vec3& position);
class CGatherJointSampler {
public:
    virtual ~CGatherJointSampler() = default;
    // Frames from fromFrame up to but not including toFrame, the joints in
    // the order given.
    virtual void sampleJoints(uint32_t animName, int32_t fromFrame, int32_t toFrame, const uint32_t* joints,
                              int32_t jointCount, paGatherJointVisitor visit, void* context) const = 0;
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
    // the fault, naming the unit or animation, in message.
    bool checkBegin(const float* scales, int32_t scaleCount, char* message, int32_t messageSize) const;
    // Starts one unit job per scale key held (those of these scales added)
    // and prepares the footprints. A build checkBegin refuses is a fatal stop.
    void beginCreateAnimUnitData(const float* scales, int32_t scaleCount, paJobWord jobParameter,
                                 const uint32_t* jointNames, const int32_t* jointValues, int32_t jointCount);
    // The footprint of the next animation; true when it was the last one
    // (also when none is left, sampling nothing).
    bool updateCreateAnimUnitData(const CGatherJointSampler& sampler);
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

private:
    struct JointSlot {
        uint32_t name;
        int32_t value;
    };
    struct FootprintSlot {
        uint32_t name;
        CGatherGroundedFootprint footprint;
    };

    CGatherUnitsMap m_units;
    paGrowArray<CGatherAnimationJobData> m_animations;
    paScaleRecords<CGatherUnitJobData> m_scales;
    paHashMap<JointSlot, paGatherNameKey> m_joints;
    paHashMap<FootprintSlot, paGatherNameKey> m_footprints;
    CJob* m_jobs[kMaxScales] = {};
    int32_t m_jobCount = 0;
    int32_t m_nextAnimation = 0;
    bool m_building = false;
    CJobManager* m_jobManager;
};
