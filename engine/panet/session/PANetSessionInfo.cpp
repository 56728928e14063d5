#include "engine/panet/session/PANetSessionInfo.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

PANetSessionInfo::~PANetSessionInfo() { luaForgetObjectPointer(&g_PANetSessionInfoClassInfo, this); }

void* PANetSessionInfo::operator new(size_t size) { return paAllocObject(size, nullptr, "a session info"); }

void PANetSessionInfo::operator delete(void* block) { paFree(block); }

// ---------------------------------------------------------------- Lua class "PANetSessionInfo"

paLuaClassInfo g_PANetSessionInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterPANetSessionInfo, g_PANetSessionInfoRegistration);

namespace {

// The script owns the infos a finder hands it; its userdata dies with the info.
void sessionInfoLuaDispose(PANetSessionInfo* info) { delete info; }

} // namespace

// Infos come from finders: scripts construct none.
void luaRegisterPANetSessionInfo(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaBeginClass<PANetSessionInfo>(scope, "PANetSessionInfo")
        .method("getSessionId", &PANetSessionInfo::getSessionId)
        .method("dispose", &sessionInfoLuaDispose)
        .property("hostId", &PANetSessionInfo::getHostId);
}
