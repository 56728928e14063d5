#pragma once
// The stadium's giant screen: an off-screen target lent by the render-target
// pool into which 2D content is drawn, for the screen model's material.
// While enabled, the frame renderer has it draw a background picture (or a
// transparent clear) and a batch layer on top once per frame; scripts may
// also draw into it on demand (captureLuaRender) and lay the finished
// picture over another target (overlayAlphaBlended).
//
// The background and the layer are the scripts' (a reference of our own on
// the texture, the layer watched); without a target (after dispose) every
// drawing call does nothing, so the frame's back buffer is never touched.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/frame/paFrameStages.h"

#include <cstdint>
#include <memory>

class CGameUIBatchLayer;
class CRenderInterface;
class CRendertargetPool;
class CTexture2;
class PRenderInterface;
class PTexture;
class paScreenTexture;

class CBigscreen final : public IBigscreenFrame {
public:
    // Over a target already lent by the pool.
    CBigscreen(CRendertargetPool* pool, CTexture2* target, int32_t width, int32_t height);
    ~CBigscreen() override;
    CBigscreen(const CBigscreen&) = delete;
    CBigscreen& operator=(const CBigscreen&) = delete;

    // Gives the target back to the pool; the renderer stops drawing it.
    void dispose();
    // The frame renderer's call, once a frame.
    void update(CRenderInterface* renderInterface) override { render(renderInterface); }
    void render(CRenderInterface* renderInterface);
    // The targets a redirection found bound; active when it redirected.
    struct Redirect {
        PTexture* colour = nullptr;
        PTexture* depth = nullptr;
        bool active = false;
    };
    // A capture: redirect into the target with the UI drawing state (not
    // active without a target), let the caller draw, then endCapture puts
    // the targets back and binds them, and drawCapture shows the picture
    // over them. endCapture needs no screen: what the caller drew may have
    // disposed it.
    Redirect beginCapture(CRenderInterface* renderInterface);
    static void endCapture(CRenderInterface* renderInterface, const Redirect& kept);
    void drawCapture(CRenderInterface* renderInterface);
    void overlayAlphaBlended(CRenderInterface* renderInterface, float alpha);

    void setUiLayer(CGameUIBatchLayer* layer);
    void setBackground(CTexture2* texture);
    // The lent target while its pool lives: the pool's end frees it.
    CTexture2* target() const { return m_pool.get() ? m_target : nullptr; }
    CTexture2* background() const { return m_background; }
    CGameUIBatchLayer* uiLayer() const { return m_uiLayer.get(); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

    bool enabled = false;

private:
    friend class CBigscreenTestPeer;
    // Binds the target alone (no depth buffer) and the UI drawing state.
    Redirect redirect(PRenderInterface* ri, int32_t width, int32_t height);
    static void restore(PRenderInterface* ri, const Redirect& kept);
    // One screen-covering quad of the texture over the current target.
    void drawCovering(PRenderInterface* ri, CTexture2* texture, float alpha, bool mirrored, bool halfTexel);

    int32_t m_width;
    int32_t m_height;
    paLuaWatched<CRendertargetPool> m_pool;
    CTexture2* m_target = nullptr; // lifetime: lent by m_pool until dispose
    CTexture2* m_background = nullptr; // lifetime: one counted reference of ours, given back on replacement
    paLuaWatched<CGameUIBatchLayer> m_uiLayer;
    int32_t m_lastLayerChangeCount = -1;
    bool m_dirty = true;
    std::unique_ptr<paScreenTexture> m_screen;
};

PA_LUA_CLASS(CBigscreen, g_CBigscreenClassInfo);
extern int32_t g_CBigscreenRegistration;
// "CBigscreen"(pool, width, height): a pool without such a free target is a
// Lua error. Also the frame renderer's "bigScreen" property.
void luaRegisterCBigscreen(paLuaTableScope& scope);
