/*
 * Finds the engine's font renderer for a method called from Lua; a null engine or absent service
 * raises a Lua error naming that method.
 */
#include "engine/ui/paWidgetFont.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"

CFontRenderer* luaWidgetFontRenderer(lua_State* L, CEngineServices* engine, const char* method)
{
    auto* fonts = engine ? static_cast<CFontRenderer*>(engine->findService("fontRenderer")) : nullptr;
    if (!fonts)
        luaL_error(L, "%s: the engine has no fontRenderer service", method);
    return fonts;
}
