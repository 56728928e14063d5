/*
 * Gives Lua the sound kinds as an enum class built from a table of names.
 */
#include "engine/sound/ESoundType.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_ESoundTypeClassInfo;
PA_LUA_REGISTRATION(luaRegisterESoundType, g_ESoundTypeRegistration);

void luaRegisterESoundType(paLuaTableScope& scope)
{
    static const char* const kNames[] = {"FmodEvent", "WavFile"}; // "Count" comes with the count
    // The table needs SoundType_Count names in value order: index 0 names SoundType_FmodEvent,
    // index 1 SoundType_WavFile.
    luaAddEnum(scope.state(), &g_ESoundTypeClassInfo, "ESoundType", kNames, SoundType_Count);
}
