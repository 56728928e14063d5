/*
 * Draws centred text in a signed-distance-field font shader onto a texture chosen by the caller,
 * and runs one Lua function when the static frame hook is called. A drawing session runs init,
 * importFont for each font, beginEdit, any number of drawText calls, then endEdit, which hands the
 * texture back. These steps share one heap-allocated state holding the fonts, shader, target size
 * and callback. Disposal destroys that state, so methods test for it first, and the Lua wrappers
 * turn a call on a disposed object into a script error.
 */
#include "game/charrender/decorator/CUniformDecorator.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/stages/paStageHelpers.h"
#include "engine/ui/batch/paUiRenderStates.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDecoratorRadiansPerDegree = 0.017453292f;
// A font still loading is pumped this many rounds at most: one whose read
// failed would otherwise hold the frame for ever.
constexpr int32_t kFontLoadRounds = 100000;

void setSdfVector(PShaderInstance* shader, const char* name, const vec4& value)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    shader->setVec4Parameter(name, v, 0);
}

} // namespace

CUniformDecorator::CUniformDecorator() : m_state(std::make_unique<State>()) { setGlobalUniformDecorator(this); }

CUniformDecorator::~CUniformDecorator() { dispose(); }

// Null when no decorator is registered or when the registered one is of another type, since the
// dynamic_cast then fails. runFrameCallback relies on this to do nothing in both cases.
CUniformDecorator* CUniformDecorator::current()
{
    return dynamic_cast<CUniformDecorator*>(globalUniformDecorator());
}

// Can be called again while the state lives: it replaces the interfaces and rebuilds the shader
// instance. It fails only once the state has been destroyed. A missing database or shader still
// returns true, and drawText then returns false for want of a shader.
bool CUniformDecorator::init(PRenderInterface* renderInterface, CFontRenderer* fonts, paAssetManager* assets,
                             CDatabase* shaders)
{
    State* s = m_state.get();
    if (!s)
        return false;
    s->renderInterface = renderInterface;
    s->fonts = fonts;
    s->assets = assets;
    // Passing the same database again takes no second reference, so the single release on disposal
    // stays balanced. Passing null keeps the database already held.
    if (shaders && shaders != s->shaders) {
        shaders->addReference();
        if (s->shaders)
            s->shaders->release();
        s->shaders = shaders;
    }
    s->sdfShader = nullptr;
    if (s->shaders && s->shaders->getDatabase())
        s->sdfShader = createShaderInstanceForGroup("font_sdf", s->shaders, renderInterface);
    return true;
}

// The reference is made from the stack of the calling L, which may be a coroutine, while the state
// remembered for later calls is the main thread, so the callback does not depend on that coroutine
// living on.
void CUniformDecorator::setLuaFunction(lua_State* L, int index)
{
    State* s = m_state.get();
    if (!s)
        return;
    s->luaState = luaServedMainThread();
    s->frameCallback.release();
    s->frameCallback = paLuaRef(L, index);
}

// Ends with the state destroyed, so a second call returns at the first test. Fonts are unloaded
// through the font renderer given to init, which must therefore still exist here.
void CUniformDecorator::release()
{
    State* s = m_state.get();
    if (!s)
        return;
    // The shader instance belongs to its database, which goes with the
    // reference given back here.
    s->sdfShader = nullptr;
    if (s->shaders)
        s->shaders->release();
    s->shaders = nullptr;
    for (CachedFont& cached : s->fontCache) {
        if (cached.font && s->fonts)
            s->fonts->unloadFont(cached.font);
        cached.name = paString();
    }
    s->fontCache.clear();
    s->fontCache.shrink_to_fit();
    s->frameCallback.release();
    m_state.reset();
}

void CUniformDecorator::dispose()
{
    release();
    setGlobalUniformDecorator(nullptr);
}

// Looks the name up in the cache before loading, so repeated imports return the same font and the
// cache holds one entry per name. An entry is added even when loading gives null, which keeps its
// place for the next attempt.
CFont* CUniformDecorator::importFont(const char* name)
{
    State* s = m_state.get();
    if (!s || !name || !s->fonts)
        return nullptr;
    const paString key = paString::fromCString(name);
    for (CachedFont& cached : s->fontCache)
        if (cached.name == key) {
            if (!cached.font)
                cached.font = s->fonts->loadFont(name, 1.0f); // a failed load is tried again
            return cached.font;
        }
    CFont* font = s->fonts->loadFont(name, 1.0f);
    s->fontCache.push_back(CachedFont{key, font});
    return font;
}

// Must come before drawText, which refuses to draw without an edit target and needs the inverse
// height stored here. A zero-sized texture gets inverses of 0, which makes the line height in
// drawText 0 and so draws nothing.
void CUniformDecorator::beginEdit(CTexture2* texture)
{
    State* s = m_state.get();
    PRenderInterface* ri = s ? s->renderInterface : nullptr;
    if (!ri || !texture)
        return;
    ri->setRenderTarget(0, nullptr, 0, 0);
    ri->setDepthTarget(nullptr, 0, 0);
    s->editTarget = texture;
    s->targetWidth = float(texture->getWidth());
    s->targetHeight = float(texture->getHeight());
    s->inverseTargetWidth = s->targetWidth > 0 ? 1.0f / s->targetWidth : 0.0f;
    s->inverseTargetHeight = s->targetHeight > 0 ? 1.0f / s->targetHeight : 0.0f;
    ri->setDepthTarget(nullptr, 0, 0);
    ri->setRenderTarget(0, texture, 0, 0);
    applyUiRenderStates(ri, texture->getWidth(), texture->getHeight());
}

bool CUniformDecorator::drawText(const char* text, const char* fontName, const vec2& position, float size,
                                 float angleDegrees, const vec4& inset, const vec4& keyline,
                                 const vec4& sdfParameters)
{
    // Nothing would be visible when the size is zero or when both colours have a w of zero or
    // less, so this returns before any font work.
    if (size == 0.0f || (inset.w <= 0.0f && keyline.w <= 0.0f))
        return false;
    State* s = m_state.get();
    if (!s || !s->fonts || !s->editTarget || !s->sdfShader || !text || !fontName)
        return false;
    // A negative size asks for text flipped vertically. The sign is kept apart and applied only to
    // the vertical scale at the draw, so measuring, shrinking and centring work on a positive
    // size.
    const float mirror = size > 0.0f ? 1.0f : -1.0f;
    size = std::fabs(size);
    const float angle = angleDegrees * kDecoratorRadiansPerDegree;

    CFont* font = nullptr;
    const paString key = paString::fromCString(fontName);
    // Only fonts already brought in by importFont are found; a name that was never imported makes
    // the call return false rather than load here.
    for (const CachedFont& cached : s->fontCache)
        if (cached.name == key)
            font = cached.font;
    if (!font)
        return false;
    for (int32_t round = 0; !font->isLoaded() && round < kFontLoadRounds; ++round)
        s->fonts->updatePendingLoads();
    // Line height as a fraction of the target's height. With a 64-pixel line on a 512-pixel target
    // this is 0.125, so f is 8, and a size of 0.25 gives a scale of 2: a 128-pixel line, a quarter
    // of the target.
    const float lineHeight = font->isLoaded() ? font->getLineHeight() * s->inverseTargetHeight : 0.0f;
    if (!(lineHeight > 0.0f))
        return false;
    const float f = 1.0f / lineHeight;

    float scale = f * size;
    paTextMetrics metrics = s->fonts->measureText(text, 0.0f, 0.0f, scale, scale, font, false);
    // Shrinks text measured wider than 1 by one step at a time, measuring again after each. It
    // stops before the size would reach zero, so very long text can still end up wider than 1.
    while (metrics.width > 1.0f && size - kSizeStep > 0.0f) {
        size -= kSizeStep;
        scale = f * size;
        metrics = s->fonts->measureText(text, 0.0f, 0.0f, scale, scale, font, false);
    }
    // The position is the centre of the text: at x 0.5 with a measured width of 0.4, drawing
    // starts at 0.3.
    const float x = position.x - metrics.width * 0.5f;
    const float y = position.y - metrics.height * 0.5f;

    setSdfVector(s->sdfShader, "sdfParameters", sdfParameters);
    setSdfVector(s->sdfShader, "keylineColour", keyline);
    setSdfVector(s->sdfShader, "insetColour", inset);
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    s->fonts->setShaderInstance(s->sdfShader);
    s->fonts->renderText(text, x, y, scale, scale * mirror, angle, kWhite, font, false, false);
    s->fonts->setShaderInstance(nullptr);
    return true;
}

CTexture2* CUniformDecorator::endEdit()
{
    State* s = m_state.get();
    if (!s)
        return nullptr;
    // Buffered quads are flushed while the edited texture is still bound; after the reset they
    // would go to another target.
    if (s->fonts)
        s->fonts->flushBufferedQuads();
    if (s->renderInterface)
        s->renderInterface->resetRenderTargets();
    CTexture2* edited = s->editTarget;
    s->editTarget = nullptr;
    return edited;
}

void CUniformDecorator::runFrameCallback()
{
    if (CUniformDecorator* decorator = current())
        decorator->frameStep();
}

void CUniformDecorator::frameStep()
{
    State* s = m_state.get();
    if (!s || !s->frameCallback.isValid() || !s->luaState)
        return;
    lua_State* L = luaThreadToCallOn(s->luaState);
    const paLuaCurrentState current(L);
    // The stack height is saved and restored around the call, so an error value left by a failed
    // call cannot pile up frame after frame.
    const int top = lua_gettop(L);
    s->frameCallback.push(L);
    paLuaFunction(L, lua_gettop(L)).pcall(0, 0);
    lua_settop(L, top);
}

PShaderInstance* CUniformDecorator::sdfShader() const { return m_state ? m_state->sdfShader : nullptr; }
CTexture2* CUniformDecorator::editTarget() const { return m_state ? m_state->editTarget : nullptr; }
int32_t CUniformDecorator::cachedFontCount() const { return m_state ? int32_t(m_state->fontCache.size()) : 0; }

// ---- Lua ------------------------------------------------------------------------------

namespace {

using D = CUniformDecorator;

// Methods of a disposed decorator are the script's mistake: a Lua error.
D& live(D& self, lua_State* L, const char* method)
{
    // luaL_error does not return, so the reference below is handed back only for a decorator that
    // still has its state.
    if (self.isDisposed())
        luaL_error(L, "CUniformDecorator:%s: the decorator is disposed", method);
    return self;
}

// Takes the function at its stack index, which the builder's argument
// kinds cannot hold past the call.
void luaSetLuaFunction(D& self, lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    live(self, L, "setLuaFunction").setLuaFunction(L, 2);
}

CFont* luaImportFont(D& self, lua_State* L, const char* name)
{
    return live(self, L, "importFont").importFont(name);
}

void luaBeginEdit(D& self, lua_State* L, CTexture2* texture)
{
    live(self, L, "beginEdit").beginEdit(texture);
}

bool luaDrawText(D& self, lua_State* L, const char* text, const char* fontName, vec2 position, float size,
                 float angle, vec4 inset, vec4 keyline, vec4 sdfParameters)
{
    return live(self, L, "drawText").drawText(text, fontName, position, size, angle, inset, keyline, sdfParameters);
}

CTexture2* luaEndEdit(D& self, lua_State* L) { return live(self, L, "endEdit").endEdit(); }

} // namespace

paLuaClassInfo g_CUniformDecoratorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUniformDecorator, g_CUniformDecoratorRegistration);

void luaRegisterCUniformDecorator(paLuaTableScope& scope)
{
    // dispose is bound directly, without the disposed check the other methods make, so a script
    // may call it twice without an error.
    luaBeginClass<D>(scope, "CUniformDecorator")
        .ownedConstructor<>()
        .method("setLuaFunction", &luaSetLuaFunction)
        .method("dispose", &D::dispose)
        .method("importFont", &luaImportFont)
        .method("beginEdit", &luaBeginEdit)
        .method("drawText", &luaDrawText)
        .method("endEdit", &luaEndEdit);
}
