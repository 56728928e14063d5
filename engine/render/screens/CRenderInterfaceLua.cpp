// The scripts' face of the render interface: drawing quads and centred
// textures, viewport and scissor, clears, target binding, the forced
// level-of-detail bias, markers and the screen's size. It sits with the
// screen quads because it draws them and binds texture records, which
// stand above the device.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/d3d9/PD3DStates.h"

#include <tuple>

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CRenderInterfaceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRenderInterface, g_CRenderInterfaceRegistration);

namespace {

// A number field of the script's table, the fallback when it is nil.
float fieldNumber(lua_State* L, const char* method, const char* field, float fallback)
{
    lua_getfield(L, 2, field);
    float value = fallback;
    if (!lua_isnil(L, -1)) {
        if (lua_type(L, -1) != LUA_TNUMBER)
            luaL_error(L, "CRenderInterface:%s: field \"%s\" must be a number", method, field);
        value = float(lua_tonumber(L, -1));
    }
    lua_pop(L, 1);
    return value;
}

bool fieldBool(lua_State* L, const char* field)
{
    lua_getfield(L, 2, field);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// The table's "texture": null when absent (an error when required), an
// error naming the field when it is not a texture.
CTexture2* fieldTexture(lua_State* L, const char* method, bool required)
{
    lua_getfield(L, 2, "texture");
    CTexture2* texture = nullptr;
    if (lua_isnil(L, -1)) {
        if (required)
            luaL_error(L, "CRenderInterface:%s: field \"texture\" is required", method);
    } else {
        texture = static_cast<CTexture2*>(luaToClassInstance(L, &g_CTexture2ClassInfo, -1));
        if (!texture)
            luaL_error(L, "CRenderInterface:%s: field \"texture\" must be a CTexture2", method);
    }
    lua_pop(L, 1);
    return texture;
}

// One quad with the table's colour, textureAlpha and texture. Every field
// is read before the quad is made: an error raised past it would skip its
// destructor.
void drawTableQuad(lua_State* L, CRenderInterface& r, const char* method, float x, float y, float w, float h,
                   CTexture2* texture)
{
    const float colour[4] = {fieldNumber(L, method, "r", 0.0f), fieldNumber(L, method, "g", 0.0f),
                             fieldNumber(L, method, "b", 0.0f), fieldNumber(L, method, "a", 0.0f)};
    const bool textureAlpha = fieldBool(L, "textureAlpha");
    paScreenTexture quad(r.getBackEnd());
    quad.setRect(x, y, x + w, y + h);
    for (int32_t i = 0; i < 4; ++i)
        quad.colour[i] = colour[i];
    quad.textureAlpha = textureAlpha;
    quad.texture = texture;
    quad.draw();
}

// A draw outside the frame's scene reaches no target on any device: the
// script's mistake, raised as such instead of left to the device's refusal.
void requireScene(lua_State* L, CRenderInterface& r, const char* method)
{
    if (r.getBackEnd() && !r.getBackEnd()->inScene())
        luaL_error(L, "CRenderInterface:%s: called outside the frame's scene (the state's update draws)", method);
}

// Reads a table of optional fields, raising on a wrong one.
void luaDrawQuad(CRenderInterface& r, lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    requireScene(L, r, "drawQuad");
    PD3DRenderInterface* backEnd = r.getBackEnd();
    resetRenderStateDefaults(backEnd);
    // Pixels are measured against colour target 0, else the viewport.
    int32_t width = 0, height = 0, third = 0;
    PBoundTarget bound{};
    if (backEnd && backEnd->getRenderTarget(0, &bound) == kPOk && bound.texture) {
        width = bound.texture->getWidth();
        height = bound.texture->getHeight();
    } else if (backEnd) {
        backEnd->getTargetSize(&width, &height, &third);
    }
    CTexture2* texture = fieldTexture(L, "drawQuad", false);
    float x = fieldNumber(L, "drawQuad", "x", 0.0f);
    float y = fieldNumber(L, "drawQuad", "y", 0.0f);
    float w = fieldNumber(L, "drawQuad", "w", float(width));
    float h = fieldNumber(L, "drawQuad", "h", float(height));
    if (!fieldBool(L, "normalized")) {
        // Nothing is divided by an empty reference: the quad is not drawn.
        if (width <= 0 || height <= 0)
            return;
        x /= float(width);
        w /= float(width);
        y /= float(height);
        h /= float(height);
    }
    drawTableQuad(L, r, "drawQuad", x, y, w, h, texture);
}

// Reads a table with a required texture, raising on a wrong field.
void luaDrawCentredTexture(CRenderInterface& r, lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    requireScene(L, r, "drawCentredTexture");
    CTexture2* texture = fieldTexture(L, "drawCentredTexture", true);
    int32_t width = 0, height = 0, third = 0;
    if (r.getBackEnd())
        r.getBackEnd()->getTargetSize(&width, &height, &third);
    const paScreenRect rect = fitTextureToViewport(texture, float(width), float(height));
    if (rect.w <= 0.0f || rect.h <= 0.0f)
        return;
    drawTableQuad(L, r, "drawCentredTexture", rect.x, rect.y, rect.w, rect.h, texture);
}

void luaSetViewport(CRenderInterface& r, paLuaInteger x, paLuaInteger y, paLuaInteger w, paLuaInteger h)
{
    r.setViewport(int32_t(x.value), int32_t(y.value), int32_t(w.value), int32_t(h.value));
}

void luaSetScissor(CRenderInterface& r, paLuaInteger x, paLuaInteger y, paLuaInteger w, paLuaInteger h)
{
    if (r.getBackEnd())
        r.getBackEnd()->setScissor(int32_t(x.value), int32_t(y.value), int32_t(w.value), int32_t(h.value));
}

// This render interface keeps no embedded frame memory to reset.
void luaResetEDRAM(CRenderInterface&) {}

bool luaClearDepthBuffer(CRenderInterface& r)
{
    r.clear(CRenderInterface::kClearDepth | CRenderInterface::kClearStencil);
    return r.getBackEnd() != nullptr;
}

bool luaClearToColour(CRenderInterface& r, float red, float green, float blue, float alpha)
{
    r.setClearValues(red, green, blue, alpha);
    r.clear(CRenderInterface::kClearAll);
    return r.getBackEnd() != nullptr;
}

std::tuple<paLuaInteger, paLuaInteger> luaGetScreenResolution(CRenderInterface& r)
{
    int32_t width = 0, height = 0;
    r.getScreenResolution(&width, &height);
    return {paLuaInteger{width}, paLuaInteger{height}};
}

// Both arguments are optional textures, checked for what the device can bind.
void luaBeginTarget(CRenderInterface& r, lua_State* L)
{
    CTexture2* colour = lua_isnoneornil(L, 2)
                            ? nullptr
                            : static_cast<CTexture2*>(luaCheckClassArgument(L, &g_CTexture2ClassInfo, 2));
    CTexture2* depth = lua_isnoneornil(L, 3)
                           ? nullptr
                           : static_cast<CTexture2*>(luaCheckClassArgument(L, &g_CTexture2ClassInfo, 3));
    if (colour && (!colour->isRenderTarget() || !colour->isColourFormat()))
        luaL_error(L, "CRenderInterface:beginTarget: \"%s\" is not a colour render target", colour->getName());
    if (depth && depth->isColourFormat())
        luaL_error(L, "CRenderInterface:beginTarget: \"%s\" is not a depth target", depth->getName());
    r.beginTarget(colour, depth);
}

void luaEndTarget(CRenderInterface& r) { r.endTarget(); }
void luaSetForcedLod(CRenderInterface&, float bias) { PD3DRenderStates::setForcedLodBias(bias); }
void luaDisableForcedLod(CRenderInterface&) { PD3DRenderStates::disableForcedLodBias(); }
void luaMarkerPush(CRenderInterface& r, const paString& name) { r.markerPush(name.c_str()); }
void luaMarkerPop(CRenderInterface& r) { r.markerPop(); }
float luaGetDefaultAspect(CRenderInterface& r) { return r.getDefaultAspect(); }
// No operation of the system suspends rendering: reads false, writes are ignored.
bool luaGetSuspended(CRenderInterface&) { return false; }
void luaSetSuspended(CRenderInterface&, bool) {}

} // namespace

void luaRegisterCRenderInterface(paLuaTableScope& scope)
{
    luaBeginClass<CRenderInterface>(scope, "CRenderInterface")
        .method("drawQuad", luaDrawQuad)
        .method("drawCentredTexture", luaDrawCentredTexture)
        .method("getDefaultAspect", luaGetDefaultAspect)
        .method("getScreenResolution", luaGetScreenResolution)
        .method("setViewport", luaSetViewport)
        .method("setScissor", luaSetScissor)
        .method("resetEDRAM", luaResetEDRAM)
        .method("clearDepthBuffer", luaClearDepthBuffer)
        .method("clearToColour", luaClearToColour)
        .method("beginTarget", luaBeginTarget)
        .method("endTarget", luaEndTarget)
        .property("suspended", luaGetSuspended, luaSetSuspended)
        .method("setForcedLod", luaSetForcedLod)
        .method("disableForcedLod", luaDisableForcedLod)
        .method("markerPush", luaMarkerPush)
        .method("markerPop", luaMarkerPop);
}
