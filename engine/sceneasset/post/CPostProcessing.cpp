/*
 * Gives scripts a counted handle on the shared post-processing library. Construction acquires a
 * share and dispose, also run by the destructor, releases it. The Lua functions at the end check
 * their arguments and the handle's state first, so that a script's mistake becomes a Lua error
 * naming the method instead of reaching the library.
 */
#include "engine/sceneasset/post/CPostProcessing.h"

#include "engine/asset/base/CIAsset.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/sceneasset/post/paPostProcessing.h"

CPostProcessing::CPostProcessing(PRenderInterface* renderInterface, paAssetManager* manager,
                                 paAssetNotifier* notifier, CIAsset* wait, CRendertargetPool* pool, int32_t width,
                                 int32_t height)
    : paLuaObjectHandle(this),
      m_library(paPostProcessing::acquire(paPostProcessing::Services{renderInterface, manager, notifier, pool}, wait,
                                          width, height))
{
}

CPostProcessing::~CPostProcessing() { dispose(); }

void CPostProcessing::dispose()
{
    // The pointer doubles as the record that a share is held. Clearing it after the release means
    // a script's dispose followed by the handle's destruction gives the share back once, not
    // twice.
    if (!m_library)
        return;
    paPostProcessing::release(m_library);
    m_library = nullptr;
}

void CPostProcessing::createDownsampleChain(CRendertargetPool* pool, CTexture2* texture, int32_t levels,
                                            int32_t countPerLevel)
{
    paPostProcessing::createDownsampleChain(pool, texture, levels, countPerLevel);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPostProcessingClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPostProcessing, g_CPostProcessingRegistration);

namespace {

using S = CPostProcessing;
using Side = paLuaRange<1, 0x4000, "a render size from 1 to 16384">;

// The asset to wait for may be nil; the sizes are checked before any
// target of that size is asked for.
S* makeFromLua(CRenderInterface* renderInterface, paAssetManager* manager, paAssetNotifier* notifier,
               paLuaOptional<CIAsset*> wait, CRendertargetPool* pool, Side width, Side height)
{
    // The library draws with the scene back end, so the script's render interface is unwrapped
    // here. A nil asset arrives as an absent optional and is passed on as null.
    return new S(renderInterface->getBackEnd(), manager, notifier, wait.present ? wait.value : nullptr, pool,
                 int32_t(width.value), int32_t(height.value));
}

// Methods that need the library go through here, since a script can keep using a handle after
// disposing it. luaL_error does not return, so the pointer handed back is non-null.
paPostProcessing* liveLibrary(S& self, lua_State* L, const char* method)
{
    if (!self.library())
        luaL_error(L, "CPostProcessing.%s: the handle is disposed", method);
    return self.library();
}

// A pool without the two depth targets free is the script's mistake here.
void initializeTargetsFromLua(S& self, lua_State* L)
{
    paPostProcessing* library = liveLibrary(self, L, "initializeTargets");
    // Both sizes are reported because the library wants a full-size and a half-size target: at
    // 1920x1080 the message names 1920x1080 and 960x540.
    if (!library->tryInitializeTargets())
        luaL_error(L, "CPostProcessing.initializeTargets: the pool has no free Depth24 targets of %dx%d and %dx%d",
                   int(library->width()), int(library->height()), int(library->width() / 2),
                   int(library->height() / 2));
}

void unhookTexturesFromLua(S& self, lua_State* L) { liveLibrary(self, L, "unhookTextures")->unhookTextures(); }

// The pool's bucket table is fixed: a chain that would overflow it is refused.
void downsampleChainFromLua(S&, lua_State* L, CRendertargetPool* pool, CTexture2* texture,
                            paLuaRange<0, 16, "a level count from 0 to 16"> levels,
                            paLuaRange<0, 64, "a count per level from 0 to 64"> count)
{
    // Counts one new bucket for each level, before any is created, so a refused call leaves the
    // pool as it was. A total of exactly kMaxBuckets still passes.
    if (pool->getBucketCount() + int32_t(levels.value) > CRendertargetPool::kMaxBuckets)
        luaL_error(L, "CPostProcessing.createDownsampleChain: %d more levels overflow the pool's %d buckets",
                   int(levels.value), int(CRendertargetPool::kMaxBuckets));
    S::createDownsampleChain(pool, texture, int32_t(levels.value), int32_t(count.value));
}

} // namespace

void luaRegisterCPostProcessing(paLuaTableScope& scope)
{
    // createDownsampleChain and dispose skip the liveLibrary check: the first works on the pool
    // and texture alone, and the second does nothing on a disposed handle.
    luaBeginClass<S>(scope, "CPostProcessing")
        .handleFactory<&makeFromLua>()
        .method("createDownsampleChain", &downsampleChainFromLua)
        .method("initializeTargets", &initializeTargetsFromLua)
        .method("unhookTextures", &unhookTexturesFromLua)
        .method("dispose", &S::dispose);
}
