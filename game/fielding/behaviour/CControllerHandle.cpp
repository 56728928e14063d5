#include "game/fielding/behaviour/CControllerHandle.h"

#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CControllerUpdateProcess.h"
#include "game/sim/objects/CController.h"

// ---------------------------------------------------------------- Lua class "CControllerHandle"

paLuaClassInfo g_CControllerHandleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCControllerHandle, g_CControllerHandleRegistration);

namespace {

// A copy of the record may outlive its controller: only a controller some
// update process still holds is handed out.
CController* handleController(const CControllerHandle& handle)
{
    return CControllerUpdateProcess::isHeld(handle.controller) ? handle.controller : nullptr;
}

} // namespace

void luaRegisterCControllerHandle(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CControllerRegistration);
    luaBeginValueClass<CControllerHandle>(scope, "CControllerHandle").property("controller", &handleController);
}
