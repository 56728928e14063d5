#pragma once
// A batch of network instances kicked together and synchronised together.
// Additions and removals are queued and take effect at the next kick. An
// instance belongs to one group at most: a second group refuses it, and a
// second listing is ignored, so a job is never pushed twice.
//
// At most one kick is outstanding in the whole program: the main scratch
// area is emptied at every kick and every synchronisation. A second kick
// before the first's synchronisation is a Lua error from scripts and a
// named fatal stop for native callers.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimationNetworkInstance;
class CJobList;
class CJobManager;

class CAnimationNetworkInstanceGroup {
public:
    explicit CAnimationNetworkInstanceGroup(CJobManager* manager);
    // Synchronises a kick of this group still outstanding, then lets every
    // instance go.
    ~CAnimationNetworkInstanceGroup();
    CAnimationNetworkInstanceGroup(const CAnimationNetworkInstanceGroup&) = delete;
    CAnimationNetworkInstanceGroup& operator=(const CAnimationNetworkInstanceGroup&) = delete;

    // False (nothing queued) for an instance of another group.
    bool addInstance(CAnimationNetworkInstance* instance);
    void removeInstance(CAnimationNetworkInstance* instance);
    // Applies the queued changes in order, then kicks every instance: one
    // job each, in one list of the group's own records (no pool record).
    void kickInstanceProcessing();
    // The instances listed once the queued changes apply.
    int32_t countInstancesAtNextKick() const;
    CJobManager* getJobManager() const { return m_manager; }
    void syncInstanceProcessing();
    // Kicks and synchronises one instance by itself (a pose query).
    static void evaluateInstanceNow(CAnimationNetworkInstance* instance, CJobManager* manager);

    int32_t getInstanceCount() const { return m_instances.getCount(); }
    CAnimationNetworkInstance* getInstance(int32_t i) const { return m_instances[i]; }
    int32_t getPendingCount() const { return m_pending.getCount(); }
    bool isKicked() const { return m_kicked; }
    // Instances over the budget or out of scratch at the last kick.
    int32_t getSkippedCount() const { return m_skipped; }

    // Drops the instance from both lists at once (its destructor).
    void forgetInstance(CAnimationNetworkInstance* instance);

    // Whether some kick (of any group) waits for its synchronisation.
    static bool isKickOutstanding();

private:
    struct Change {
        CAnimationNetworkInstance* instance;
        int32_t remove;
    };
    paGrowArray<Change> m_pending;
    paGrowArray<CAnimationNetworkInstance*> m_instances; // lifetime: an instance leaves its group when destroyed
    // The last kick's instances with a job, in m_jobs' order (read only during that kick).
    paGrowArray<CAnimationNetworkInstance*> m_evaluated; // lifetime: as m_instances', read within the kick only
    CJobList* m_jobs = nullptr; // lifetime: owned, made and freed by the group through m_manager
    CJobManager* m_manager; // lifetime: the application's, which outlives the Lua state and every group
    bool m_kicked = false;
    int32_t m_skipped = 0;
};

PA_LUA_CLASS(CAnimationNetworkInstanceGroup, g_CAnimationNetworkInstanceGroupClassInfo);
extern int32_t g_CAnimationNetworkInstanceGroupRegistration;
// "CAnimationNetworkInstanceGroup" (constructed with a CJobManager).
void luaRegisterCAnimationNetworkInstanceGroup(paLuaTableScope& scope);
