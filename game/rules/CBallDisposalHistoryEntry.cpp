#include "game/rules/CBallDisposalHistoryEntry.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/paBlockView.h"

void CBallDisposalHistoryEntry::copyFrom(const CBallDisposalHistoryEntry& other)
{
    ballPhysicsObject.copyFrom(other.ballPhysicsObject);
    ballParams.copyFrom(other.ballParams);
    time = other.time;
    endTime = other.endTime;
    timeScale = other.timeScale;
    targetTimeScale = other.targetTimeScale;
    targetTimeScaleChangeRate = other.targetTimeScaleChangeRate;
    id = other.id;
}

void CBallDisposalWithDegradationHistoryEntry::copyFrom(const CBallDisposalWithDegradationHistoryEntry& other)
{
    CBallDisposalHistoryEntry::copyFrom(other);
    pitchDecayState = other.pitchDecayState;
    pitchCracksState = other.pitchCracksState;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CBallDisposalHistoryEntryClassInfo;
paLuaClassInfo g_CBallDisposalWithDegradationHistoryEntryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallDisposalHistoryEntry, g_CBallDisposalHistoryEntryRegistration);

namespace {

using E = CBallDisposalHistoryEntry;
using W = CBallDisposalWithDegradationHistoryEntry;

template <class R, class B, B R::*M>
paBlockView<B> view(R& record)
{
    return {&(record.*M)};
}

} // namespace

void luaRegisterCBallDisposalHistoryEntry(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    luaRunClassRegistration(scope, g_CPitchDecayStateRegistration);
    luaRunClassRegistration(scope, g_CPitchCracksRegistration);
    luaBeginClass<E>(scope, "CBallDisposalHistoryEntry")
        .ownedConstructor<>()
        .property("ballPhysicsObject", &view<E, CPhysicsObjectState, &E::ballPhysicsObject>)
        .property("ballParams", &view<E, CPhysicsBallState, &E::ballParams>)
        .field("id", &E::id)
        .field("time", &E::time)
        .field("endTime", &E::endTime)
        .field("timeScale", &E::timeScale)
        .field("targetTimeScale", &E::targetTimeScale)
        .field("targetTimeScaleChangeRate", &E::targetTimeScaleChangeRate);
    luaBeginClass<W, E>(scope, "CBallDisposalWithDegradationHistoryEntry")
        .ownedConstructor<>()
        .property("pitchDecayState", &view<W, CPitchDecayState, &W::pitchDecayState>)
        .property("pitchCracksState", &view<W, CPitchCracksState, &W::pitchCracksState>);
}
