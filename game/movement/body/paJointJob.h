#pragma once
// What the eye and hair processes share: one job on queue 1 over the listed
// players whose joint lies in the scene's transform cache. The job reads the
// addresses of the cache's local and world matrix arrays and its slot count,
// taken at kick, and each player's joint slot, resolved from the joint's
// handle at kick (a job cannot look a handle up while the main thread may
// change the tables behind it).
#include "engine/asset/scene/CNode.h"
#include "engine/core/ids/CIdList.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CJob;
class CJobManager;
class PTransformCache;

struct alignas(8) paTransformCacheBlock {
    static constexpr int32_t kTag = 76; // the record's fourth word, constant

    const float* localMatrices = nullptr;
    const float* worldMatrices = nullptr;
    int32_t slotCount = 0;
    int32_t tag = kTag;

    void fill(const PTransformCache* cache);
    // The 16 floats of a slot, or null for a slot outside the cache.
    const float* local(int32_t slot) const;
    const float* world(int32_t slot) const;
};
static_assert(sizeof(paTransformCacheBlock) == 24, "the transform-cache block is 24 bytes");

// Each id's joint slot (kNoSlot: none), an input of the jobs.
struct paJointSlots {
    static constexpr uint16_t kNoSlot = 0xFFFF;
    uint16_t slots[128];

    void clear();
    // The node's slot when it lives in that cache, else kNoSlot.
    static uint16_t slotOf(const CNode& node, const PTransformCache* cache);
};
static_assert(sizeof(paJointSlots) == 256, "one slot per id");

class paJointJob {
public:
    paJointJob() { m_slots.clear(); }
    // The owner waits before it goes (finish).
    paJointJob(const paJointJob&) = delete;
    paJointJob& operator=(const paJointJob&) = delete;

    // A new kick over the cache: no ids, no slots.
    void begin(const PTransformCache* cache);
    // Lists the id when its joint lies in the cache; answers whether it did.
    bool keep(uint8_t id, const CNode& joint);
    // A job record to fill (the Lua error "<who>: every job record is in
    // use" when none); the manager's Lua value at jobsIndex is held until
    // finish.
    CJob* takeJob(lua_State* L, CJobManager* jobs, int jobsIndex, const char* who);
    // Pushes the taken job on queue 1.
    void push();
    // Waits for the job (helping queue 1, or blocking without running
    // anything else) and gives the record back; nothing without a job.
    void finish(bool help);
    bool isPending() const { return m_job != nullptr; }

    // What the job reads: they stay where they are while it runs.
    CIdList& ids() { return m_ids; }
    paTransformCacheBlock& block() { return m_block; }
    paJointSlots& slots() { return m_slots; }

private:
    const PTransformCache* m_cache = nullptr; // lifetime: read only during the kick
    CIdList m_ids;
    paTransformCacheBlock m_block;
    paJointSlots m_slots;
    CJob* m_job = nullptr;
    CJobManager* m_jobs = nullptr; // lifetime: held by m_jobsValue while the job is pending
    paLuaRef m_jobsValue;
};
