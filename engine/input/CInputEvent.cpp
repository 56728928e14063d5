#include "engine/input/CInputEvent.h"

#include "engine/core/math/paVector.h"
#include "engine/input/CInput.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

paLuaClassInfo g_CInputEventClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInputEvent, g_CInputEventRegistration);

namespace {

// "left" gives the left stick, any other name the right one.
vec2 eventStickDir(const CInputEvent& event, const char* side)
{
    const int first = strcmp(side, "left") == 0 ? 0 : 2;
    return vec2(event.stickValues[first], event.stickValues[first + 1]);
}

bool eventButtonState(const CInputEvent& event, lua_State* L, const char* group, const char* action)
{
    const CInput* input = CInput::findLive(event.input, event.inputSerial);
    if (!input)
        luaL_error(L, "CInputEvent: the CInput it came from is gone");
    return input->actionStateInMask(group, action, event.pressedMask);
}

} // namespace

void luaRegisterCInputEvent(paLuaTableScope& scope)
{
    luaBeginValueClass<CInputEvent>(scope, "CInputEvent", 0, nullptr, false)
        .method("getStickDir", &eventStickDir)
        .method("getButtonState", &eventButtonState);
}
