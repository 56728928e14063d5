/*
 * Keeps a copy of a finished frame in a target borrowed from a render-target pool, and binds that
 * object to Lua. Construction, from C++ or from a script, takes the target; each capture
 * overwrites it until the frozen flag stops that, and dispose gives it back. Freeze requests only
 * set flags, which capture acts on when the next frame arrives. Clearing and capturing both change
 * the device's bound targets, but only capture puts the earlier ones back.
 */
#include "engine/sceneasset/frame/chain/CScreenTransition.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"

// The target is acquired before the delegated constructor runs, and both pool and target are
// dereferenced without a test, so neither may be null here. Scripts go through constructTransition
// instead, which can report a refusal.
CScreenTransition::CScreenTransition(CRendertargetPool* pool, int32_t width, int32_t height)
    : CScreenTransition(pool, pool->acquire(width, height, kTexA8R8G8B8, false))
{
}

CScreenTransition::CScreenTransition(CRendertargetPool* pool, CTexture2* target) : m_pool(pool), m_target(target)
{
    const float width = float(target->getWidth());
    const float height = float(target->getHeight());
    // Maps x to x + half a texel and y to 1 + half a texel - y. For a 1280 x 720 target the
    // offsets are 0.5 / 1280 = 0.00039 and 1 + 0.5 / 720 = 1.00069, so y = 1 lands at 0.00069, the
    // top row, and y = 0 at 1.00069.
    m_texcoordScaleOffset = vec4(1.0f, -1.0f, 0.5f / width, 1.0f + 0.5f / height);
}

void CScreenTransition::dispose()
{
    // The pool is watched rather than owned: when it yields null there is nobody to return the
    // target to, and the pointer is just dropped.
    if (m_target)
        if (CRendertargetPool* pool = m_pool.get())
            pool->release(m_target);
    // Clearing both members makes a second call harmless, which is needed because the destructor
    // calls dispose again after a script has done so.
    m_target = nullptr;
    m_pool.reset(nullptr);
}

void CScreenTransition::clearCaptureTarget(PRenderInterface* ri)
{
    if (!m_target || !m_pool || !ri)
        return;
    ri->setRenderTarget(0, m_target, 0, 0);
    ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ri->clear(PRenderInterface::kClearColour);
    ri->resetRenderTargets();
}

// A null back end needs no test here, as the overload below turns it away.
void CScreenTransition::capture(CRenderInterface* renderInterface, IFramePassLibrary* library, CTexture2* current)
{
    if (renderInterface)
        capture(renderInterface->getBackEnd(), library, current);
}

void CScreenTransition::capture(PRenderInterface* ri, IFramePassLibrary* library, CTexture2* current)
{
    // A disposed transition has nothing to draw into; a frame without a
    // picture must not become the frozen one.
    if (m_frozen || !m_target || !m_pool || !ri || !library || !current)
        return;
    // The pending request becomes the frozen state before the copy, yet this frame is still drawn.
    // After freezeNextFrame, the first capture copies its picture and the second returns at the
    // guard above.
    if (m_freezeNext) {
        m_freezeNext = false;
        m_frozen = true;
    }
    PBoundTarget colour{nullptr, 0, 0};
    PBoundTarget depth{nullptr, 0, 0};
    // A failed query may leave the record partly written, so it is reset; the restore below then
    // binds null instead of stray values.
    if (ri->getRenderTarget(0, &colour) != kPOk)
        colour = PBoundTarget{nullptr, 0, 0};
    if (ri->getDepthTarget(&depth) != kPOk)
        depth = PBoundTarget{nullptr, 0, 0};
    ri->setRenderTarget(0, m_target, 0, 0);
    ri->setDepthTarget(nullptr, 0, 0);
    // Red shows where the copy did not reach.
    ri->setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    ri->clear(PRenderInterface::kClearColour);
    // Draws into whatever is bound, so the target has to be set and cleared before this call and
    // the saved bindings restored after it.
    library->drawTextureToScene(current, 0);
    ri->setRenderTarget(0, colour.texture, colour.face, colour.level);
    ri->setDepthTarget(depth.texture, depth.face, depth.level);
    hasRendered = true;
}

// ---- Lua ------------------------------------------------------------------------

namespace {

// The size is the scripts': a pool without such a free target fails the
// call rather than stopping the program.
void constructTransition(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // Read before anything else can change the stack, since this index is what gets marked as
    // owned at the end.
    const int instance = lua_gettop(L);
    CRendertargetPool* pool = luaCheckArgument<CRendertargetPool*>(L, 2);
    const lua_Integer width = luaL_checkinteger(L, 3);
    const lua_Integer height = luaL_checkinteger(L, 4);
    if (!pool)
        luaL_error(L, "CScreenTransition: no render-target pool");
    // Checked while still lua_Integer: narrowed first, a 64-bit width of 4294968576 would turn
    // into 1280 and pass. luaL_error does not return, so the casts below see values from 1 to
    // INT32_MAX.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        luaL_error(L, "CScreenTransition: %d x %d is not a target size", int(width), int(height));
    CRendertargetPool::Refusal why = CRendertargetPool::Refusal::None;
    CTexture2* target = pool->tryAcquire(int32_t(width), int32_t(height), kTexA8R8G8B8, false, &why);
    if (!target)
        luaL_error(L, "CScreenTransition: no %d x %d target (%s)", int(width), int(height),
                   CRendertargetPool::refusalText(why));
    ::new (storage) CScreenTransition(pool, target);
    // Ownership is marked only once the object exists in storage; each error above leaves before
    // that point.
    luaMarkInstanceOwned(L, instance);
}

void clearCaptureTargetFromLua(CScreenTransition& self, CRenderInterface* renderInterface)
{
    self.clearCaptureTarget(renderInterface ? renderInterface->getBackEnd() : nullptr);
}
CTexture2* capturedFrameOf(const CScreenTransition& self) { return self.capturedFrame(); }
// Returns a copy, so the vector a script holds does not refer into the transition.
vec4 texcoordScaleOffsetOf(const CScreenTransition& self) { return self.texcoordScaleOffset(); }

} // namespace

paLuaClassInfo g_CScreenTransitionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCScreenTransition, g_CScreenTransitionRegistration);

void luaRegisterCScreenTransition(paLuaTableScope& scope)
{
    using S = CScreenTransition;
    // The three constructor arguments are the pool, width and height read from stack slots 2 to 4.
    // Capture is not bound, so scripts steer the copy through the freeze methods and cannot
    // trigger one.
    luaBeginClass<S>(scope, "CScreenTransition")
        .ownedConstructor(constructTransition, 3)
        .method("dispose", &S::dispose)
        .method("freezeNextFrame", &S::freezeNextFrame)
        .method("freezePreviousFrame", &S::freezePreviousFrame)
        .method("unfreezeFrame", &S::unfreezeFrame)
        .method("clearCaptureTarget", &clearCaptureTargetFromLua)
        .property("capturedFrame", &capturedFrameOf)
        .property("texcoordScaleOffset", &texcoordScaleOffsetOf)
        .field("hasRendered", &S::hasRendered);
}
