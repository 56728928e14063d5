#include "game/sim/prediction/detail/CCopyPosToPredictedPosProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/paProcessSlotBinding.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlots.h"

namespace {

constexpr const char* kName = "CCopyPosToPredictedPosProcess";

// ORDER: CCopyPosToPredictedPosProcess::Slot.
const paProcessSlot kSlots[] = {
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"predictedPosPool", &g_vec2ClassInfo, nullptr},
};

} // namespace

CCopyPosToPredictedPosProcess::CCopyPosToPredictedPosProcess() : m_values(kName, kSlots) {}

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

void CCopyPosToPredictedPosProcess::luaUpdate(lua_State* L, const CIdList& ids)
{
    const CIdList list = ids;
    CIdPool* positions = static_cast<CIdPool*>(m_values.fetch(L, kPositionInfoPool));
    CIdPool* predicted = static_cast<CIdPool*>(m_values.fetch(L, kPredictedPosPool));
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
