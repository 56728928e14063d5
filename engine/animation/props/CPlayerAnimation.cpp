#include "engine/animation/props/CPlayerAnimation.h"

#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua classes "CPlayerAnimation", "CActionSequence", "CSequenceState"

paLuaClassInfo g_CPlayerAnimationClassInfo;
paLuaClassInfo g_CActionSequenceClassInfo;
paLuaClassInfo g_CSequenceStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimation, g_CPlayerAnimationRegistration);

namespace {

int32_t wipeCounter(const CPlayerAnimation& animation) { return animation.wipeCounter; }
int32_t queueCount(const CActionSequence& sequence, paLuaIndex queue)
{
    return queue.value >= 0 && queue.value < CActionSequence::kQueues ? sequence.queues[queue.value].count : 0;
}
int32_t step(const CSequenceState& state) { return state.step; }

} // namespace

void luaRegisterCPlayerAnimation(paLuaTableScope& scope)
{
    luaBeginValueClass<CPlayerAnimation>(scope, "CPlayerAnimation", 0, luaConstructValue<CPlayerAnimation>)
        .property("wipeCounter", &wipeCounter);
    luaBeginValueClass<CActionSequence>(scope, "CActionSequence", 0, luaConstructValue<CActionSequence>)
        .method("queueCount", &queueCount);
    luaBeginValueClass<CSequenceState>(scope, "CSequenceState", 0, luaConstructValue<CSequenceState>).property("step", &step);
}
