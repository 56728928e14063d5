/*
 * Evaluates a batch of animation network instances as one list of jobs. Additions and removals
 * only queue a change; the kick applies the queue, prepares each instance's program and parameter
 * blocks in the shared scratch area, and pushes one job for each instance that has something to
 * evaluate. The synchronisation then waits for the list, synchronises the listed instances and
 * empties the scratch area, which ends the kick. Because that area is shared, a file-level flag
 * bars a second kick by any group until then. Each instance points back to its group, and that
 * pointer is what enforces single membership.
 */
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"

#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"

namespace {

// Main thread only: kicks and synchronisations happen there.
bool s_kickOutstanding = false;

} // namespace

bool CAnimationNetworkInstanceGroup::isKickOutstanding() { return s_kickOutstanding; }

CAnimationNetworkInstanceGroup::CAnimationNetworkInstanceGroup(CJobManager* manager) : m_manager(manager) {}

CAnimationNetworkInstanceGroup::~CAnimationNetworkInstanceGroup()
{
    // The wait has to come before the job list is deleted. It also clears the program-wide flag,
    // which would otherwise block the kicks of all other groups.
    if (m_kicked)
        syncInstanceProcessing();
    if (m_jobs)
        m_manager->deleteJobList(m_jobs);
    for (CAnimationNetworkInstance* instance : m_instances)
        instance->setGroup(nullptr);
    // Instances added since the last kick exist only in the queue, so the loop above does not
    // reach them.
    for (const Change& change : m_pending)
        if (change.instance->getGroup() == this)
            change.instance->setGroup(nullptr);
}

bool CAnimationNetworkInstanceGroup::addInstance(CAnimationNetworkInstance* instance)
{
    if (!instance)
        return false;
    if (instance->getGroup() && instance->getGroup() != this) {
        paLogLine("animation network \"%s\" is in another group already", instance->getName().c_str());
        return false;
    }
    // The back pointer is set now and not at the kick, so another group refuses the instance while
    // the addition is still queued. Adding it twice here queues two changes, and the kick ignores
    // the second.
    instance->setGroup(this);
    *m_pending.pushBack() = {instance, 0};
    return true;
}

void CAnimationNetworkInstanceGroup::removeInstance(CAnimationNetworkInstance* instance)
{
    // The instance keeps its group pointer until the kick applies the removal, so another group
    // refuses it up to then.
    if (instance && instance->getGroup() == this)
        *m_pending.pushBack() = {instance, 1};
}

void CAnimationNetworkInstanceGroup::forgetInstance(CAnimationNetworkInstance* instance)
{
    // Both loops run backwards so that a removal cannot make them pass over an entry. The queue
    // may name the instance several times.
    for (int32_t i = m_instances.getCount() - 1; i >= 0; --i)
        if (m_instances[i] == instance)
            m_instances.removeAt(i);
    for (int32_t i = m_pending.getCount() - 1; i >= 0; --i)
        if (m_pending[i].instance == instance)
            m_pending.removeAt(i);
    instance->setGroup(nullptr);
}

int32_t CAnimationNetworkInstanceGroup::countInstancesAtNextKick() const
{
    // The queued changes applied in order, as the kick applies them.
    int32_t count = m_instances.getCount();
    for (int32_t c = 0; c < m_pending.getCount(); ++c) {
        const Change& change = m_pending[c];
        bool listed = false;
        for (CAnimationNetworkInstance* instance : m_instances)
            listed = listed || instance == change.instance;
        // The latest earlier change to the same instance overrides the list. For an unlisted
        // instance queued as add, add, remove, the count goes up by one, stays, then goes down by
        // one.
        for (int32_t e = 0; e < c; ++e)
            if (m_pending[e].instance == change.instance)
                listed = m_pending[e].remove == 0;
        if (change.remove && listed)
            --count;
        else if (!change.remove && !listed)
            ++count;
    }
    return count;
}

void CAnimationNetworkInstanceGroup::kickInstanceProcessing()
{
    // Checked before anything changes, since the reset below would take away parameter blocks that
    // running jobs still read.
    if (s_kickOutstanding)
        paFatal("animation network groups: a kick before the last kick's synchronisation");
    for (const Change& change : m_pending) {
        int32_t listed = -1;
        for (int32_t i = 0; i < m_instances.getCount(); ++i)
            if (m_instances[i] == change.instance)
                listed = i;
        if (change.remove) {
            if (listed >= 0)
                m_instances.removeAt(listed);
            if (listed >= 0 || change.instance->getGroup() == this)
                change.instance->setGroup(nullptr);
        } else if (listed < 0) {
            *m_instances.pushBack() = change.instance;
            // Needed when a removal earlier in the same queue has just cleared the pointer.
            change.instance->setGroup(this);
        }
    }
    m_pending.clear();
    // A removal followed by an addition leaves the instance listed again.
    for (CAnimationNetworkInstance* instance : m_instances)
        instance->setGroup(this);

    // Set even when no job is pushed below, so every kick needs its synchronisation before the
    // next.
    s_kickOutstanding = true;
    m_kicked = true;
    m_skipped = 0;
    int32_t outOfScratch = 0;
    paAnimationScratch& scratch = getAnimationScratch();
    scratch.reset();
    m_evaluated.clear();
    for (CAnimationNetworkInstance* instance : m_instances) {
        if (!instance->rebuildProgram()) {
            ++m_skipped;
            continue;
        }
        // Without channels there is no pose to compute, so the instance gets no job and is not
        // counted as skipped.
        if (instance->getChannelCount() <= 0)
            continue;
        if (!instance->buildParameterBlocks(&scratch)) {
            ++m_skipped;
            ++outOfScratch;
            continue;
        }
        *m_evaluated.pushBack() = instance;
    }
    if (outOfScratch > 0)
        paLogLine("animation networks: the scratch area is full; %d instances keep their last pose", outOfScratch);
    // One list of the group's own records, pushed at once: one wake for the
    // whole group, and no pool record taken. It is made again only when the
    // number of instances it evaluates changes.
    const int32_t count = m_evaluated.getCount();
    if (count == 0)
        return;
    if (!m_jobs || m_jobs->getCount() != count) {
        // The old list is idle here, as the check at the top lets no kick begin before the last
        // one was synchronised.
        if (m_jobs)
            m_manager->deleteJobList(m_jobs);
        m_jobs = m_manager->createJobList(count, "animation networks");
    }
    // Job i belongs to m_evaluated[i]. All jobs are bound before the push, because workers may
    // start on them at once.
    for (int32_t i = 0; i < count; ++i)
        m_evaluated[i]->bindListJob(m_jobs->getJob(i), m_manager);
    m_manager->getDefaultJobQueue(1)->pushJobList(m_jobs, 0);
}

void CAnimationNetworkInstanceGroup::syncInstanceProcessing()
{
    if (m_kicked && m_jobs)
        m_manager->waitJobList(m_jobs, 1);
    for (CAnimationNetworkInstance* instance : m_instances)
        instance->synchronise();
    // Only the kick's own synchronisation empties the area: another group's
    // jobs may be reading it.
    if (m_kicked) {
        // Comes after the wait, since the jobs read their parameter blocks from this area.
        getAnimationScratch().reset();
        m_kicked = false;
        s_kickOutstanding = false;
    }
}

void CAnimationNetworkInstanceGroup::evaluateInstanceNow(CAnimationNetworkInstance* instance, CJobManager* manager)
{
    if (instance && manager)
        instance->evaluateNow(manager);
}

// ---------------------------------------------------------------- Lua class "CAnimationNetworkInstanceGroup"

paLuaClassInfo g_CAnimationNetworkInstanceGroupClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationNetworkInstanceGroup, g_CAnimationNetworkInstanceGroupRegistration);

namespace {

using Group = CAnimationNetworkInstanceGroup;

// A second kick is the script's error, not a stop.
void kickGroup(Group& group, lua_State* L)
{
    // luaL_error does not return, so a script never reaches the fatal stop in the native call.
    if (Group::isKickOutstanding())
        luaL_error(L, "kickInstanceProcessing: a kick before the last kick's synchronisation");
    group.kickInstanceProcessing();
}
void syncGroup(Group& group) { group.syncInstanceProcessing(); }
// Queued additions and removals do not show in this count until a kick applies them.
int32_t instanceCount(const Group& group) { return group.getInstanceCount(); }

} // namespace

void luaRegisterCAnimationNetworkInstanceGroup(paLuaTableScope& scope)
{
    luaBeginClass<Group>(scope, "CAnimationNetworkInstanceGroup")
        .ownedConstructor<CJobManager*>()
        .method("kickInstanceProcessing", &kickGroup)
        .method("syncInstanceProcessing", &syncGroup)
        .method("getInstanceCount", &instanceCount);
}
