/*
 * Renders 2D content into a texture borrowed from a render-target pool, and can draw that texture
 * over whatever target is bound. Each way of drawing into it follows one pattern: redirect saves
 * the device's default targets and binds the borrowed one, the content is drawn, and restore puts
 * the saved targets back. render does this for the background and the UI layer, while a Lua
 * capture does it around a script function. The pool and the layer are watched rather than owned,
 * so they are fetched again and tested for null at each use. The Lua constructor acquires the
 * target, and dispose returns it.
 */
#include "game/ui/bigscreen/CBigscreen.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "engine/ui/batch/CGameUIBatchLayer.h"
#include "engine/ui/batch/paUiRenderStates.h"
#include "engine/ui/paUiTextures.h"

CBigscreen::CBigscreen(CRendertargetPool* pool, CTexture2* target, int32_t width, int32_t height)
    : m_width(width), m_height(height), m_pool(pool), m_target(target)
{
}

CBigscreen::~CBigscreen()
{
    // The target goes back only through dispose; the background is ours.
    releaseUiTexture(m_background);
}

void CBigscreen::dispose()
{
    // A null target marks a screen already disposed, so a second call does nothing and the target
    // cannot go back to the pool twice.
    if (!m_target)
        return;
    // If the pool has died first there is nobody to return the target to, and the pointer is
    // simply dropped.
    if (CRendertargetPool* pool = m_pool.get())
        pool->release(m_target);
    m_target = nullptr;
    m_pool.reset(nullptr);
    m_screen.reset();
    // The frame renderer watches the screen it draws: it lets go of it now.
    paLuaWatchedPointer::forget(this);
}

void CBigscreen::setUiLayer(CGameUIBatchLayer* layer)
{
    m_uiLayer.reset(layer);
    m_dirty = true;
}

void CBigscreen::setBackground(CTexture2* texture)
{
    holdUiTexture(m_background, texture);
    m_dirty = true;
}

CBigscreen::Redirect CBigscreen::redirect(PRenderInterface* ri, int32_t width, int32_t height)
{
    // The defaults must be read before they are replaced below, as this copy is the only record
    // restore has of them.
    Redirect kept;
    kept.colour = ri->defaultColourTarget();
    kept.depth = ri->defaultDepthTarget();
    kept.active = true;
    ri->setDefaultTargets(nullptr, nullptr);
    ri->setRenderTarget(0, target(), 0, 0);
    ri->setDepthTarget(nullptr, 0, 0);
    applyUiRenderStates(ri, width, height);
    return kept;
}

void CBigscreen::restore(PRenderInterface* ri, const Redirect& kept)
{
    // The defaults go back first because resetRenderTargets binds whatever the defaults are at
    // that moment; the other way round it would act on the nulls set by redirect.
    ri->setDefaultTargets(kept.colour, kept.depth);
    ri->resetRenderTargets();
}

void CBigscreen::drawCovering(PRenderInterface* ri, CTexture2* texture, float alpha, bool mirrored, bool halfTexel)
{
    // The quad is made on the first draw, when a device is at hand, and reused until dispose drops
    // it.
    if (!m_screen)
        m_screen = std::make_unique<paScreenTexture>(ri);
    paScreenTexture& quad = *m_screen;
    // Settings from the previous draw linger in the reused quad, so it is reset before the new
    // ones are applied.
    quad.reset();
    quad.texture = texture;
    quad.setColour(vec4(1.0f, 1.0f, 1.0f, alpha));
    quad.setRect(0.0f, 0.0f, 1.0f, 1.0f);
    // Mirroring swaps the two v coordinates, 1 to 0 instead of 0 to 1, which turns the picture
    // upside down and leaves left and right alone.
    if (mirrored)
        quad.setUVRect(0.0f, 1.0f, 1.0f, 0.0f);
    else
        quad.setUVRect(0.0f, 0.0f, 1.0f, 1.0f);
    quad.halfTexel = halfTexel;
    quad.draw();
}

void CBigscreen::render(CRenderInterface* renderInterface)
{
    CGameUIBatchLayer* layer = m_uiLayer.get();
    if (layer && layer->changeCount() != m_lastLayerChangeCount) {
        m_lastLayerChangeCount = layer->changeCount();
        m_dirty = true;
    }
    PRenderInterface* ri = renderInterface ? renderInterface->getBackEnd() : nullptr;
    if (!enabled || !m_dirty || !target() || !ri)
        return;
    const Redirect kept = redirect(ri, target()->getWidth(), target()->getHeight());
    // The background quad spans the whole target, so the clear is done only when there is no
    // background.
    if (m_background) {
        drawCovering(ri, m_background, 1.0f, true, false);
    } else {
        // Alpha 0 leaves the empty parts of the picture transparent. Only the colour target is
        // cleared, since redirect binds no depth buffer.
        ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        ri->setClearDepth(1.0f);
        ri->setClearStencil(0);
        ri->clear(CRenderInterface::kClearTarget);
    }
    // A disposed layer is skipped, but the background or the clear has still been drawn and the
    // targets are still restored.
    if (layer && !layer->isDisposed())
        layer->render(renderInterface);
    // Every path past redirect must reach this call, or the rest of the frame would be drawn into
    // the big screen.
    restore(ri, kept);
}

CBigscreen::Redirect CBigscreen::beginCapture(CRenderInterface* renderInterface)
{
    PRenderInterface* ri = renderInterface ? renderInterface->getBackEnd() : nullptr;
    // A default Redirect has active false, which tells endCapture to leave the targets alone.
    if (!target() || !ri)
        return Redirect{};
    return redirect(ri, m_width, m_height);
}

void CBigscreen::endCapture(CRenderInterface* renderInterface, const Redirect& kept)
{
    // The interface is not tested for null here: an active Redirect comes only from a beginCapture
    // that had a valid one, and the caller must pass that same one.
    if (kept.active)
        restore(renderInterface->getBackEnd(), kept);
}

void CBigscreen::drawCapture(CRenderInterface* renderInterface)
{
    PRenderInterface* ri = renderInterface ? renderInterface->getBackEnd() : nullptr;
    // This samples the target, so it belongs after endCapture, once the target is no longer the
    // one being drawn into.
    if (target() && ri)
        drawCovering(ri, target(), 1.0f, false, false);
}

void CBigscreen::overlayAlphaBlended(CRenderInterface* renderInterface, float alpha)
{
    PRenderInterface* ri = renderInterface ? renderInterface->getBackEnd() : nullptr;
    // The alpha scales the whole picture: 0.25 draws it with the colour (1, 1, 1, 0.25).
    if (target() && ri)
        drawCovering(ri, target(), alpha, false, true);
}

// ---- Lua ------------------------------------------------------------------------------------

namespace {

// A pool without a free target of the size fails the call rather than
// stopping the program.
void bigscreenConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // The instance's stack index is noted before anything else is pushed, for the ownership mark
    // at the end.
    const int instance = lua_gettop(L);
    CRendertargetPool* pool = luaCheckArgument<CRendertargetPool*>(L, 2);
    const lua_Integer width = luaL_checkinteger(L, 3);
    const lua_Integer height = luaL_checkinteger(L, 4);
    if (!pool)
        luaL_error(L, "CBigscreen: no render-target pool");
    // The range is tested before the casts to int32_t. Where lua_Integer has 64 bits, a width of
    // 4294967297 would otherwise narrow to 1 and pass.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        luaL_error(L, "CBigscreen: %f x %f is not a target size", double(width), double(height));
    CRendertargetPool::Refusal why = CRendertargetPool::Refusal::None;
    CTexture2* target = pool->tryAcquire(int32_t(width), int32_t(height), kTexA8R8G8B8, true, &why);
    if (!target)
        luaL_error(L, "CBigscreen: no %d x %d target (%s)", int(width), int(height),
                   CRendertargetPool::refusalText(why));
    ::new (storage) CBigscreen(pool, target, int32_t(width), int32_t(height));
    // The mark is set only after construction, so a call that failed above never leaves an unbuilt
    // object marked as owned.
    luaMarkInstanceOwned(L, instance);
}

void bigscreenCapture(CBigscreen& screen, lua_State* L, CRenderInterface* renderInterface, paLuaFunction fn,
                      bool drawToTarget)
{
    CBigscreen* self = &screen;
    const CBigscreen::Redirect kept = self->beginCapture(renderInterface);
    if (!kept.active)
        return;
    fn.push();
    // The call is protected, so after a script error control still comes back here and the targets
    // are restored.
    fn.pcall(0, 0);
    CBigscreen::endCapture(renderInterface, kept);
    // The function may have disposed or finalised the screen.
    luaCheckStillLive(L, &g_CBigscreenClassInfo, 1, self);
    if (drawToTarget)
        self->drawCapture(renderInterface);
}

void bigscreenSetUiLayer(CBigscreen& screen, paLuaOptional<CGameUIBatchLayer*> layer)
{
    screen.setUiLayer(layer.present ? layer.value : nullptr);
}

void bigscreenSetBackground(CBigscreen& screen, paLuaOptional<CTexture2*> texture)
{
    screen.setBackground(texture.present ? texture.value : nullptr);
}

CTexture2* bigscreenTexture(const CBigscreen& screen) { return screen.target(); }

// The renderer's property lives here: the renderer cannot name this class.
CBigscreen* bigscreenOfRenderer(const CRenderer& self)
{
    // object() is untyped, so this cast is right only while the setter below stores the address of
    // a CBigscreen itself, not of one of its bases.
    return static_cast<CBigscreen*>(const_cast<void*>(self.bigScreen.object()));
}
void bigscreenSetOfRenderer(CRenderer& self, lua_State* L, CBigscreen* screen)
{
    self.bigScreen.set(screen, screen);
    // The Lua object is pushed only so that luaKeepRendererBigScreen can take it by index; the pop
    // leaves the stack as it was.
    luaPushObjectPointer(L, &g_CBigscreenClassInfo, screen);
    luaKeepRendererBigScreen(L, lua_gettop(L));
    lua_pop(L, 1);
}

} // namespace

paLuaClassInfo g_CBigscreenClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBigscreen, g_CBigscreenRegistration);

void luaRegisterCBigscreen(paLuaTableScope& scope)
{
    using C = CBigscreen;
    luaRunClassRegistration(scope, g_CGameUIBatchLayerRegistration);
    luaRunClassRegistration(scope, g_CRendererRegistration);
    luaBeginClass<C>(scope, "CBigscreen")
        .ownedConstructor(bigscreenConstruct, 3)
        .method("dispose", &C::dispose)
        .method("captureLuaRender", &bigscreenCapture)
        .method("overlayAlphaBlended", &C::overlayAlphaBlended)
        .method("setUiLayer", &bigscreenSetUiLayer)
        .method("setBackground", &bigscreenSetBackground)
        .property("texture", &bigscreenTexture)
        .field("enabled", &C::enabled);
    // This adds to the class CRenderer has already registered, so that registration has to run
    // first, as it does above.
    luaContinueClass<CRenderer>(scope).property("bigScreen", &bigscreenOfRenderer, &bigscreenSetOfRenderer);
}
