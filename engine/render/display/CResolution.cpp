/*
 * Makes resolutions together with their display text and binds them to Lua as a value class:
 * scripts can read the text and compare two of them, while width and height are not bound.
 */
#include "engine/render/display/CResolution.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"

CResolution CResolution::make(int32_t width, int32_t height)
{
    CResolution resolution{width, height, {}};
    formatToBuffer(resolution.display, sizeof resolution.display, "%ix%i", width, height);
    return resolution;
}

namespace {

const char* displayOf(const CResolution& resolution) { return resolution.display; }

} // namespace

paLuaClassInfo g_CResolutionClassInfo;

void luaRegisterCResolution(paLuaTableScope& scope)
{
    luaBeginValueClass<CResolution>(scope, "CResolution").property("display", displayOf).equality();
}
