/*
 * Exposes the head look-at settings to Lua as a value class, with a clone method that returns a
 * copy.
 */
#include "game/characters/CCricketHeadLookAtConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CCricketHeadLookAtConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCricketHeadLookAtConfig, g_CCricketHeadLookAtConfigRegistration);

namespace {
using Config = CCricketHeadLookAtConfig;
Config cloneConfig(const Config& c) { return c; }
} // namespace

void luaRegisterCCricketHeadLookAtConfig(paLuaTableScope& scope)
{
// Applied to the header's field list, this makes one .field call per name, so a setting added
// there reaches scripts too.
#define PA_HEAD_LOOK_AT_ENTRY(name) .field(#name, &Config::name)
    luaBeginValueClass<Config>(scope, "CCricketHeadLookAtConfig")
        .defaultConstructed() PA_HEAD_LOOK_AT_FIELDS(PA_HEAD_LOOK_AT_ENTRY)
        .method("clone", &cloneConfig)
        .fetchSize();
#undef PA_HEAD_LOOK_AT_ENTRY
}
