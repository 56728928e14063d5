#include "game/sim/CCopyPosToPredictedPosProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/paProcessSlotBinding.h"
#include "game/sim/CPositionInfo.h"
#include "game/sim/paProcessSlots.h"

namespace {

constexpr const char* kName = "CCopyPosToPredictedPosProcess";

// ORDER: CCopyPosToPredictedPosProcess::Slot.
const paProcessSlot kSlots[] = {
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"predictedPosPool", &g_vec2ClassInfo, nullptr},
};

} // namespace

CCopyPosToPredictedPosProcess::~CCopyPosToPredictedPosProcess()
{
    for (paLuaRef& value : m_values)
        value.release();
}

void CCopyPosToPredictedPosProcess::update(const CIdList& ids, CIdPool& positions, CIdPool& predicted)
{
    const int32_t count = ids.count < kIdCount ? ids.count : kIdCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids.ids[i];
        const CPositionInfo* position = static_cast<const CPositionInfo*>(positions.find(id));
        vec2* target = static_cast<vec2*>(predicted.find(id));
        if (position && target)
            *target = position->position;
    }
}

int CCopyPosToPredictedPosProcess::luaGet(lua_State* L, int32_t slot)
{
    m_values[slot].push(L);
    return 1;
}

void CCopyPosToPredictedPosProcess::luaSet(lua_State* L, int32_t slot, int index)
{
    paProcessSetSlot(L, kName, kSlots[slot], m_values[slot], index);
}

void CCopyPosToPredictedPosProcess::luaUpdate(lua_State* L, const CIdList& ids)
{
    const CIdList list = ids;
    CIdPool* positions = static_cast<CIdPool*>(paProcessFetchSlot(L, kName, kSlots[0], m_values[0]));
    CIdPool* predicted = static_cast<CIdPool*>(paProcessFetchSlot(L, kName, kSlots[1], m_values[1]));
    update(list, *positions, *predicted);
}

// ---------------------------------------------------------------- Lua class "CCopyPosToPredictedPosProcess"

paLuaClassInfo g_CCopyPosToPredictedPosProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCopyPosToPredictedPosProcess, g_CCopyPosToPredictedPosProcessRegistration);

namespace {

using P = CCopyPosToPredictedPosProcess;

void copyPosToPredictedPosProcessUpdateProcess(P& process, lua_State* L, CIdList* ids) { process.luaUpdate(L, *ids); }

} // namespace

void luaRegisterCCopyPosToPredictedPosProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaBeginClass<P>(scope, "CCopyPosToPredictedPosProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        TV_PROCESS_SLOT("predictedPosPool", P::kPredictedPosPool)
        .method("update", &copyPosToPredictedPosProcessUpdateProcess);
}
