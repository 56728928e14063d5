/*
 * Exposes the animation record to Lua as a value class whose one property declared here,
 * wipeCounter, is read through a getter on a const record.
 */
#include "engine/animation/props/CPlayerAnimationRecord.h"

#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua classes "CPlayerAnimationRecord"

paLuaClassInfo g_CPlayerAnimationRecordClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimationRecord, g_CPlayerAnimationRecordRegistration);

namespace {

// Widens the stored byte, so a script sees values from 0 to 255.
int32_t wipeCounter(const CPlayerAnimationRecord& animation) { return animation.wipeCounter; }

} // namespace

void luaRegisterCPlayerAnimationRecord(paLuaTableScope& scope)
{
    luaBeginValueClass<CPlayerAnimationRecord>(scope, "CPlayerAnimationRecord", 0, luaConstructValue<CPlayerAnimationRecord>)
        .property("wipeCounter", &wipeCounter);
}
