/*
 * Implements a keyboard task that ignores its arguments and does no work, and binds it to Lua so
 * that scripts can create, poll and dispose of it like other tasks.
 */
#include "game/app/input/CUIKeyboard.h"

#include "engine/luabind/paLuaBind.h"
#include "game/online/CSystemEventManager.h"

CUIKeyboard::CUIKeyboard(CSystemEventManager* /*events*/, const char* /*title*/, const char* /*description*/,
                         const char* /*initial*/, int32_t /*maxLength*/)
{
}

void CUIKeyboard::update(float /*seconds*/) {}

namespace {

// The task acquires nothing, so there is nothing to release.
void disposeKeyboard(CUIKeyboard&) {}
// The index names a keyboard that a shown one would bring forward.
void kickKeyboard(CUIKeyboard&, paLuaOptional<int32_t>) {}

} // namespace

// ---------------------------------------------------------------- Lua class "CUIKeyboard"

paLuaClassInfo g_CUIKeyboardClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUIKeyboard, g_CUIKeyboardRegistration);

void luaRegisterCUIKeyboard(paLuaTableScope& scope)
{
    // CTask is named as the base class below, so it must be registered before this class.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CSystemEventManagerRegistration);
    // registerVtable receives a temporary keyboard, so the constructor has to work with a null
    // event manager.
    luaBeginClass<CUIKeyboard, CTask>(scope, "CUIKeyboard")
        .ownedConstructor<CSystemEventManager*, const char*, const char*, const char*, int32_t>()
        .method("dispose", disposeKeyboard)
        .method("kick", kickKeyboard)
        .method("getResult", &CUIKeyboard::getResult)
        .field("isPassword", &CUIKeyboard::isPassword)
        .field("isNumeric", &CUIKeyboard::isNumeric)
        .registerVtable(CUIKeyboard(nullptr, "", "", "", 0));
}
