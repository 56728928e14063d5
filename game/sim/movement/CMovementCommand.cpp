#include "game/sim/movement/CMovementCommand.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"

CMovementCommand::~CMovementCommand() = default;

bool CMovementCommand::isAtTarget(const vec2&, Time) const { return false; }
bool CMovementCommand::inheritsPriorContext() const { return false; }
bool CMovementCommand::wantsToClobberMovementContext() const { return false; }
bool CMovementCommand::isContextInheritable() const { return false; }

CMovementCommand* findMovementCommand(const CGameEntityManager& state, const CGuid& guid)
{
    const CGameEntityReference* reference = state.findReference(guid);
    // A guid may also hold an action or a request: only a command answers.
    return reference ? dynamic_cast<CMovementCommand*>(reference->object) : nullptr;
}

// ---------------------------------------------------------------- Lua class "CMovementCommand"

paLuaClassInfo g_CMovementCommandClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementCommand, g_CMovementCommandRegistration);

namespace {

// The Lua class name of the kind.
const char* className(const CMovementCommand& command) { return command.getClassInfo()->name; }
paString instanceName(const CMovementCommand& command) { return command.instanceName(); }
bool isAtTarget(const CMovementCommand& command, vec2 position, Time time)
{
    return command.isAtTarget(position, time);
}

} // namespace

// Scripts make commands only through their kinds, which derive from it.
void luaRegisterCMovementCommand(paLuaTableScope& scope)
{
    luaBeginClass<CMovementCommand>(scope, "CMovementCommand")
        .property("name", &className)
        .method("instanceName", &instanceName)
        .method("isAtTarget", &isAtTarget);
}
