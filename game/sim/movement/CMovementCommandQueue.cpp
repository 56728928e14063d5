#include "game/sim/movement/CMovementCommandQueue.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/movement/CMovementCommand.h"
#include "game/sim/movement/CMovementCommandQueueConfig.h"

namespace {

void addReleased(CMovementCommandReleased* released, CGuid guid)
{
    if (released->count >= CMovementCommandQueue::kCapacity)
        paFatal("CMovementCommandQueue: more than %d guids released by one push", CMovementCommandQueue::kCapacity);
    released->guids[released->count++] = guid;
}

} // namespace

void CMovementCommandQueue::removeAt(int32_t index)
{
    for (int32_t i = index; i + 1 < count; ++i)
        entries[i] = entries[i + 1];
    --count;
    entries[count] = Entry{};
}

void CMovementCommandQueue::push(CGuid guid, Time startTime, const CMovementCommandQueueConfig& config,
                                 CMovementCommandReleased* released)
{
    const int64_t delay = config.delayMicroseconds();
    // Entries that started at least the delay before the new one, counted
    // from the oldest until the first that did not.
    int32_t expired = 0;
    while (expired < count &&
           Time::add(entries[expired].startTime, Time{delay}).microseconds <= startTime.microseconds)
        ++expired;
    // Of those only the newest stays.
    for (int32_t i = 0; i + 1 < expired; ++i) {
        addReleased(released, entries[0].guid);
        removeAt(0);
    }
    if (count >= kCapacity) {
        const int32_t index = count / 2 + 1;
        addReleased(released, entries[index].guid);
        removeAt(index);
    }
    entries[count].startTime = startTime;
    entries[count].guid = guid;
    ++count;
}

int32_t CMovementCommandQueue::activeIndex(Time t) const
{
    for (int32_t i = count - 1; i >= 0; --i)
        if (entries[i].startTime.microseconds <= t.microseconds)
            return i;
    return -1;
}

CMovementCommand* CMovementCommandQueue::getActiveMovementCommand(Time t, const CGameEntityManager& state) const
{
    const CGuid guid = getActive(t);
    return guid.isZero() ? nullptr : findMovementCommand(state, guid);
}

bool CMovementCommandQueue::clearPending(Time now, CGameEntityManager& state)
{
    const CMovementCommandQueueConfig* config = CMovementCommandQueueConfig::find(state);
    if (!config)
        return false;
    const Time since = Time::subtract(now, Time{config->delayMicroseconds()});
    const Time at = Time::max(config->wipeTime, since);
    keepOnly(activeIndex(at), state);
    return true;
}

void CMovementCommandQueue::clear(CGameEntityManager& state) { keepOnly(-1, state); }

void CMovementCommandQueue::keepOnly(int32_t kept, CGameEntityManager& state)
{
    const Entry keptEntry = kept >= 0 ? entries[kept] : Entry{};
    CMovementCommandReleased collected;
    for (int32_t i = count - 1; i >= 0; --i)
        if (i != kept)
            collected.guids[collected.count++] = entries[i].guid;
    count = 0;
    for (Entry& entry : entries)
        entry = Entry{};
    if (kept >= 0) {
        entries[0] = keptEntry;
        count = 1;
    }
    // Last: releasing may destroy a command, whose destructor may reach scripts.
    for (int32_t i = 0; i < collected.count; ++i)
        state.releaseReference(collected.guids[i]);
}

bool CMovementCommandQueue::isAtTarget(const vec2& position, Time time, const CGameEntityManager& state) const
{
    if (count <= 0 || entries[count - 1].guid.isZero())
        return false;
    const CMovementCommand* command = findMovementCommand(state, entries[count - 1].guid);
    return command && command->isAtTarget(position, time);
}

CMovementCommand* CMovementCommandQueue::getMovementCommandByGuid(CGuid guid, const CGameEntityManager& state) const
{
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].guid == guid)
            return findMovementCommand(state, guid);
    return nullptr;
}

// ---------------------------------------------------------------- Lua class "CMovementCommandQueue"

paLuaClassInfo g_CMovementCommandQueueClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementCommandQueue, g_CMovementCommandQueueRegistration);

namespace {

// A queue's count comes from bytes a script may have copied in: every
// method reads no further than the capacity.
void checkCount(lua_State* L, const CMovementCommandQueue& queue)
{
    if (queue.count < 0 || queue.count > CMovementCommandQueue::kCapacity)
        luaL_error(L, "CMovementCommandQueue: count %d is outside 0 to %d", int(queue.count),
                   int(CMovementCommandQueue::kCapacity));
}

void movementCommandQueueClear(CMovementCommandQueue& queue, CGameEntityManager& state, lua_State* L)
{
    checkCount(L, queue);
    queue.clear(state);
}
void clearPending(CMovementCommandQueue& queue, Time now, CGameEntityManager& state, lua_State* L)
{
    checkCount(L, queue);
    if (!queue.clearPending(now, state))
        luaL_error(L, "clearPending: the state has no %s built as a CMovementCommandQueueConfig",
                   CMovementCommandQueueConfig::kMemberName);
}
CMovementCommand* active(CMovementCommandQueue& queue, Time t, CGameEntityManager& state, lua_State* L)
{
    checkCount(L, queue);
    return queue.getActiveMovementCommand(t, state);
}
bool movementCommandQueueIsAtTarget(CMovementCommandQueue& queue, vec2 position, Time t, CGameEntityManager& state, lua_State* L)
{
    checkCount(L, queue);
    return queue.isAtTarget(position, t, state);
}
CMovementCommand* byGuid(CMovementCommandQueue& queue, CGuid guid, CGameEntityManager& state, lua_State* L)
{
    checkCount(L, queue);
    return queue.getMovementCommandByGuid(guid, state);
}

} // namespace

void luaRegisterCMovementCommandQueue(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    // Scripts, game-state blocks and pools start from an empty queue of 6.
    luaBeginValueClass<CMovementCommandQueue>(scope, "CMovementCommandQueue")
        .defaultConstructed()
        .method("clear", &movementCommandQueueClear)
        .method("clearPending", &clearPending)
        .method("getActiveMovementCommand", &active)
        .method("isAtTarget", &movementCommandQueueIsAtTarget)
        .method("getMovementCommandByGuid", &byGuid);
}
