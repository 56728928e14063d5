#include "game/players/field/detail/CMovableProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "game/sim/actions/CActionContext.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/state/paProcessSlots.h"

#include <new>

namespace {

constexpr const char* kMovableProcessName = "CMovableProcess";

// ORDER: CMovableProcess::Slot.
const paProcessSlot kMovableProcessSlots[] = {
    {"obstaclePool", &g_CObstacleClassInfo, nullptr},
};

CObstacle* obstacleOf(lua_State* L, const paProcessSlotValues<CMovableProcess::kSlotCount>& values, uint8_t id)
{
    CIdPool* pool = static_cast<CIdPool*>(values.fetch(L, CMovableProcess::kObstaclePool));
    return static_cast<CObstacle*>(pool->find(id));
}

// The guid of the id's current action, zero when the state has no action
// context for it.
CGuid currentAction(const CGameEntityManager& state, uint8_t id)
{
    CIdPool* contexts = state.findPool("actionContextPool", int32_t(sizeof(CActionContext)));
    const CActionContext* context = contexts ? static_cast<const CActionContext*>(contexts->find(id)) : nullptr;
    return context ? context->guid : CGuid();
}

} // namespace

CMovableProcess::CMovableProcess() : m_values(kMovableProcessName, kMovableProcessSlots)
{
    const int32_t size = CIdPool::totalSize(kIdCount, int32_t(sizeof(CGuid)));
    m_seen = new (paAllocAligned(size, 16)) CIdPool(kIdCount, int32_t(sizeof(CGuid)));
}

CMovableProcess::~CMovableProcess()
{
    paFree(m_seen);
}

uint64_t CMovableProcess::cachedAction(uint8_t id) const
{
    const CGuid* seen = static_cast<const CGuid*>(m_seen->find(id));
    return seen ? seen->value : 0;
}

void CMovableProcess::luaUpdate(lua_State* L, const CIdList& ids, const CIdManager& idManager, int stateIndex,
                                bool enabled)
{
    const CIdList list = ids;
    const CIdManager manager = idManager;
    const int32_t count = list.count < kIdCount ? list.count : kIdCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = list.ids[i];
        if (id >= kIdCount)
            continue;
        CObstacle* obstacle = obstacleOf(L, m_values, id);
        if (!obstacle)
            continue;
        const CGameEntityManager* state = static_cast<const CGameEntityManager*>(
            luaCheckClassArgument(L, &g_CGameEntityManagerClassInfo, stateIndex));
        const CGuid guid = currentAction(*state, id);
        CGuid* seen = static_cast<CGuid*>(m_seen->find(id));
        if (!seen) {
            seen = static_cast<CGuid*>(m_seen->insert(id, &manager));
            *seen = CGuid();
        }
        if (!(guid == *seen)) {
            if (!guid.isZero()) {
                bool allows = false;
                const CGameEntityReference* reference = state->findReference(guid);
                if (reference && reference->pushable) {
                    const paLuaCurrentState current(L);
                    reference->pushable->push(L);
                    if (lua_istable(L, -1) || lua_isuserdata(L, -1)) {
                        lua_getfield(L, -1, "CanCollide");
                        allows = lua_toboolean(L, -1) != 0;
                        lua_settop(L, -2);
                    }
                    lua_settop(L, -2);
                    // Script code may have run: this process (argument 1)
                    // must still be alive, and the record is found again.
                    luaCheckClassArgument(L, &g_CMovableProcessClassInfo, 1);
                    obstacle = obstacleOf(L, m_values, id);
                    if (!obstacle)
                        continue;
                }
                obstacle->actionAllowsCollision = allows;
            }
            *static_cast<CGuid*>(m_seen->find(id)) = guid;
        }
        obstacle->movable = enabled && obstacle->actionAllowsCollision;
    }
}

// ---------------------------------------------------------------- Lua class "CMovableProcess"

paLuaClassInfo g_CMovableProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovableProcess, g_CMovableProcessRegistration);

namespace {

using MovableProcess = CMovableProcess;

// update(ids, idManager, state, enabled)
void movableProcessUpdateProcess(MovableProcess& process, lua_State* L, CIdList* ids, CIdManager* idManager, paLuaAny state, bool enabled)
{
    luaCheckClassArgument(L, &g_CGameEntityManagerClassInfo, state.index);
    process.luaUpdate(L, *ids, *idManager, state.index, enabled);
}

} // namespace


void luaRegisterCMovableProcess(paLuaTableScope& scope)
{
    using P = CMovableProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_CObstacleRegistration);
    luaRunClassRegistration(scope, g_CGameEntityManagerRegistration);
    luaBeginClass<MovableProcess>(scope, "CMovableProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("obstaclePool", MovableProcess::kObstaclePool)
        .method("update", &movableProcessUpdateProcess);
}
