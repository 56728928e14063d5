#include "game/players/running/CRunnersEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/records/paRecordProperties.h"

namespace {

int32_t completedRuns(const CRunnersEntity& r)
{
    return r.strikerCount < r.nonStrikerCount ? r.strikerCount : r.nonStrikerCount;
}

} // namespace

bool CRunnersEntity::switchStriker() const { return completedRuns(*this) % 2 == 1; }

void CRunnersEntity::lockCountForBoundaryOverThrows()
{
    const bool running = strikerState == kRunnerState_Approaching || nonStrikerState == kRunnerState_Approaching;
    lockedCount = float(completedRuns(*this)) + (running ? 0.5f : 0.0f);
    isLocked = true;
}

void CRunnersEntity::resetBoundaryRuns()
{
    if (isLocked)
        return;
    strikerCount = 0;
    nonStrikerCount = 0;
    isLocked = true;
}

// ---------------------------------------------------------------- Lua class "CRunnersEntity"

paLuaClassInfo g_CRunnerStateClassInfo;
paLuaClassInfo g_CRunnersEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRunnersEntity, g_CRunnersEntityRegistration);

namespace {

using R = CRunnersEntity;

bool switchStriker(const R& r) { return r.switchStriker(); }
void disableStrikerSwitching(R& r) { r.disableStrikerSwitching(); }
void lockCountForBoundaryOverThrows(R& r) { r.lockCountForBoundaryOverThrows(); }
void resetBoundaryRuns(R& r) { r.resetBoundaryRuns(); }

} // namespace

void luaRegisterCRunnersEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CStumpRegistration);
    // ORDER: CRunnerState.
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_CRunnerStateClassInfo, "CRunnerState");
    e.addValue(kRunnerState_AtCrease, "AtCrease").addValue(kRunnerState_Leaving, "Leaving");
    e.addValue(kRunnerState_Approaching, "Approaching").setCount(kRunnerStateCount);
    e.close();

    luaBeginValueClass<R>(scope, "CRunnersEntity", 0, luaConstructValue<R>)
        .field("strikerStateTime", &R::strikerStateTime)
        TV_ENUM_FIELD(R, CRunnerState, strikerState)
        TV_ENUM_FIELD(R, CStump, strikerCrease)
        TV_ENUM_FIELD(R, CStump, strikerLastCrease)
        .field("strikerCount", &R::strikerCount)
        .field("strikerShouldWait", &R::strikerShouldWait)
        .field("strikerLastWaitStepTime", &R::strikerLastWaitStepTime)
        .field("nonStrikerStateTime", &R::nonStrikerStateTime)
        TV_ENUM_FIELD(R, CRunnerState, nonStrikerState)
        TV_ENUM_FIELD(R, CStump, nonStrikerCrease)
        TV_ENUM_FIELD(R, CStump, nonStrikerLastCrease)
        .field("nonStrikerCount", &R::nonStrikerCount)
        .field("nonStrikerShouldWait", &R::nonStrikerShouldWait)
        .field("nonStrikerLastWaitStepTime", &R::nonStrikerLastWaitStepTime)
        .readOnlyField("isLocked", &R::isLocked)
        .readOnlyField("lockedCount", &R::lockedCount)
        .readOnlyField("strikerSwitchingDisabled", &R::strikerSwitchingDisabled)
        .assignment("copy")
        .method("reset", &R::reset)
        .method("switchStriker", &switchStriker)
        .method("disableStrikerSwitching", &disableStrikerSwitching)
        .method("lockCountForBoundaryOverThrows", &lockCountForBoundaryOverThrows)
        .method("resetBoundaryRuns", &resetBoundaryRuns)
        .fetchSize();
}
