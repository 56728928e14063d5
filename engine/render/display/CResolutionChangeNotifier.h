#pragma once
// Told when scripts change the resolution: the application's display-mode
// listener changes the display mode and answers whether it could.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CResolutionChangeNotifier {
public:
    virtual ~CResolutionChangeNotifier() = default;
    virtual bool onResolutionChanged(int32_t width, int32_t height) = 0;
};

PA_LUA_CLASS(CResolutionChangeNotifier, g_CResolutionChangeNotifierClassInfo);
// The class has no Lua members: scripts only pass it on to setResolution.
void luaRegisterCResolutionChangeNotifier(paLuaTableScope& scope);
