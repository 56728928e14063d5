#pragma once
// The settings-stack methods a stage binds, one builder entry each:
//     .method("pushSettings", &luaPushSettings<CBloomStage, CBloomSettings, &CBloomStage::settings>)
// A refused sixth entry is a Lua error; on an emptied stack
// `currentSettings` reads nil and a replace does nothing. Include it only in
// binding source files.
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/stages/paSettingsStack.h"

template <class S, class R, paSettingsStack<R> S::*Stack>
void luaPushSettings(S& stage, lua_State* L, const R& settings, paString name)
{
    if (!(stage.*Stack).push(settings, name))
        luaL_error(L, "pushSettings: the stack already holds %d settings; \"%s\" is not added",
                   paSettingsStack<R>::kCapacity, name.c_str());
}

template <class S, class R, paSettingsStack<R> S::*Stack>
void luaPokeSettings(S& stage, lua_State* L, const R& settings, paString name)
{
    if (!(stage.*Stack).poke(settings, name))
        luaL_error(L, "pokeSettings: the stack already holds %d settings; \"%s\" is not added",
                   paSettingsStack<R>::kCapacity, name.c_str());
}

template <class S, class R, paSettingsStack<R> S::*Stack>
void luaRemoveSettings(S& stage, paString name)
{
    (stage.*Stack).remove(name);
}

template <class S, class R, paSettingsStack<R> S::*Stack>
paLuaOptional<R> luaPeekSettings(S& stage, paString name)
{
    const R* found = (stage.*Stack).peek(name);
    return found ? paLuaOptional<R>{*found, true} : paLuaOptional<R>{};
}

template <class S, class R, paSettingsStack<R> S::*Stack>
void luaReplaceTopmostSettings(S& stage, const R& settings)
{
    (stage.*Stack).replaceTop(settings);
}

template <class S, class R, paSettingsStack<R> S::*Stack>
paLuaOptional<R> luaCurrentSettings(const S& stage)
{
    const R* top = (stage.*Stack).top();
    return top ? paLuaOptional<R>{*top, true} : paLuaOptional<R>{};
}

template <class S, class R, paSettingsStack<R> S::*Stack>
const char* luaActiveSettings(const S& stage)
{
    const paString* name = (stage.*Stack).activeName();
    return name ? name->c_str() : nullptr;
}

// A stage's dispose that leaves it as it is.
template <class S>
void luaDisposeNothing(S&)
{
}
