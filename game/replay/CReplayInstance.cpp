#include "game/replay/CReplayInstance.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CReplayInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReplayInstance, g_CReplayInstanceRegistration);

namespace {

void create(CReplayInstance& clip, Time start, Time end)
{
    clip.startTime = start;
    clip.endTime = end;
}
// Nothing to free: scripts call it when they let a clip go.
void dispose(CReplayInstance&) {}
Time startTime(const CReplayInstance& clip) { return clip.startTime; }
Time endTime(const CReplayInstance& clip) { return clip.endTime; }

} // namespace

void luaRegisterCReplayInstance(paLuaTableScope& scope)
{
    luaBeginClass<CReplayInstance>(scope, "CReplayInstance")
        .ownedConstructor<>()
        .method("create", &create)
        .method("dispose", &dispose)
        .method("getStartTime", &startTime)
        .method("getEndTime", &endTime);
}
