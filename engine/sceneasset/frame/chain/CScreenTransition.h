#pragma once
// A copy of the finished frame that scripts show under a wipe or fade while
// the scene behind it changes. The frame renderer hands over its picture
// once per frame and the transition copies it into a target of its own
// unless frozen; scripts freeze, unfreeze and draw the copy.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"

#include <cstdint>

class PRenderInterface;

class CScreenTransition final : public IScreenTransitionFrame {
public:
    // Takes a width x height A8R8G8B8 target from the pool, which must hold
    // a free one.
    CScreenTransition(CRendertargetPool* pool, int32_t width, int32_t height);
    // The same over a target already taken from the pool.
    CScreenTransition(CRendertargetPool* pool, CTexture2* target);
    ~CScreenTransition() override { dispose(); }
    CScreenTransition(const CScreenTransition&) = delete;
    CScreenTransition& operator=(const CScreenTransition&) = delete;

    // Gives the target back; every frame operation is then a no-op.
    void dispose();

    // One more capture, then frozen.
    void freezeNextFrame() { m_freezeNext = true; }
    // Frozen at once on whatever the target holds.
    void freezePreviousFrame() { m_frozen = true; }
    void unfreezeFrame() { m_freezeNext = m_frozen = false; }
    // Clears the target to (0, 0, 0, 0) and unbinds every target.
    void clearCaptureTarget(PRenderInterface* renderInterface);

    bool isFrozen() const override { return m_frozen; }
    bool isFreezePending() const { return m_freezeNext; }
    void capture(CRenderInterface* renderInterface, IFramePassLibrary* library, CTexture2* current) override;
    // Copies current into the target (cleared red first) and binds the
    // targets that were bound again. Without a picture to copy (no library
    // or no scene texture) nothing happens and a pending freeze waits.
    void capture(PRenderInterface* renderInterface, IFramePassLibrary* library, CTexture2* current);

    CTexture2* capturedFrame() const { return m_target; }
    // Clip-space x, y to the copy's texture coordinates: scale x, scale y
    // (flipped), offset x, offset y (half a texel in).
    const vec4& texcoordScaleOffset() const { return m_texcoordScaleOffset; }

    bool hasRendered = false;

private:
    paLuaWatched<CRendertargetPool> m_pool;
    CTexture2* m_target = nullptr; // lifetime: lent by m_pool until dispose
    vec4 m_texcoordScaleOffset;
    bool m_freezeNext = false;
    bool m_frozen = false;
};
PA_LUA_CLASS(CScreenTransition, g_CScreenTransitionClassInfo);
extern int32_t g_CScreenTransitionRegistration;
// "CScreenTransition"(pool, width, height); a pool without such a free
// target is a Lua error.
void luaRegisterCScreenTransition(paLuaTableScope& scope);
