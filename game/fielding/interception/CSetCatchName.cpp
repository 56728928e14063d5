/*
 * Fills a new record with the id of "SetCatch" and lets scripts read that id as text, without a
 * setter. The interception knowledge job copies the id into animName of every set catch it fills
 * in.
 */
#include "game/fielding/interception/CSetCatchName.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CPermanentName.h"

// 4 bytes, the size the knowledge job checks its input 9 against.
const int32_t CSetCatchName::kFetchSize = int32_t(sizeof(CSetCatchName));

CSetCatchName::CSetCatchName() : animName(paPermanentNames::idOf("SetCatch")) {}

// ---------------------------------------------------------------- Lua class "CSetCatchName"

paLuaClassInfo g_CSetCatchNameClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSetCatchName, g_CSetCatchNameRegistration);

namespace {

paLuaOptional<const char*> setCatchNameText(const CSetCatchName& name) { return luaPermanentNameText(name.animName); }

} // namespace

void luaRegisterCSetCatchName(paLuaTableScope& scope)
{
    luaBeginValueClass<CSetCatchName>(scope, "CSetCatchName")
        .defaultConstructed()
        .property("animName", &setCatchNameText)
        .fetchSize();
}
