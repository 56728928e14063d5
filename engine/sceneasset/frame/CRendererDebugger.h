#pragma once
// The renderer debugger: while enabled, the frame renderer hands it render
// targets by name at chosen points of the frame; it copies each into a small
// texture of its own (the source size shifted right by the size shift) or
// keeps a reference to it, and render lays the frame's captures out as a
// column of tiles with their names. Scripts clear it once a frame after
// rendering; capture textures go back to a pool and are reused by exact
// size, so a steady set of captures allocates nothing after the first frame.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/frame/paFrameStages.h"

#include <cstdint>
#include <memory>
#include <vector>

class CRenderInterface;
class CTextManager;
class CTexture2;
class IFramePassLibrary;
class PTexture;
class paTextureManager;

// What a capture needs of the frame: its current targets and a copy.
class IRendererDebugContext {
public:
    virtual ~IRendererDebugContext() = default;
    virtual CTexture2* currentColour() = 0;
    virtual void getTargets(PTexture** colour, PTexture** depth) = 0;
    virtual void setTargets(PTexture* colour, PTexture* depth) = 0;
    // Copies source into destination, stretched; option is the copy's switch.
    virtual void copy(CTexture2* destination, CTexture2* source, bool option) = 0;
};

class CRendererDebugger final : public IRendererDebuggerFrame {
public:
    struct Capture {
        CTexture2* texture;
        bool borrowed; // added by reference: never pooled
        paString name;
    };
    // One quad of render's layout, in pixels.
    struct Tile {
        float x0, y0, x1, y1;
    };

    CRendererDebugger(paTextureManager* textures, CTextManager* text, int32_t sizeShift);
    ~CRendererDebugger() override;
    CRendererDebugger(const CRendererDebugger&) = delete;
    CRendererDebugger& operator=(const CRendererDebugger&) = delete;

    void dispose();
    void clear();
    void render(CRenderInterface* renderInterface);
    bool isDisposed() const { return m_textures == nullptr; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }

    // Copies source into a capture texture named name (nothing while
    // disabled, disposed, or without a context or source).
    void capture(CTexture2* source, const char* name, IRendererDebugContext* context, bool flag);
    void captureCurrent(const char* name, IRendererDebugContext* context, bool flag);
    void addTexture(const char* name, CTexture2* texture);

    // The frame renderer's side: captures go through the view's context.
    void beginView(CRenderInterface* renderInterface, IFramePassLibrary* library) override;
    void captureStep(const char* label) override;
    void capture(const char* label, CTexture2* texture) override;

    const std::vector<Capture>& captures() const { return m_captures; }
    int32_t pooledCount() const { return int32_t(m_pool.size()); }
    // The capture size of a source size: shifted right, at least 1.
    static int32_t captureSize(int32_t sourceSize, int32_t shift);
    // The row height of count captures on a back buffer height pixels tall.
    static int32_t rowHeight(int32_t height, int32_t count);
    // The two quads of capture index (the picture, then its alpha beside
    // it) for a texture of the given size.
    static void tilesOf(int32_t index, int32_t rowHeight, int32_t textureWidth, int32_t textureHeight, Tile* picture,
                        Tile* alpha);

private:
    class FrameContext;

    paTextureManager* m_textures; // lifetime: the application's service, outlives every script object
    CTextManager* m_text; // lifetime: the application's service, outlives every script object
    int32_t m_shift;
    bool m_enabled = false;
    std::vector<CTexture2*> m_pool; // lifetime: made through m_textures, unloaded by dispose
    std::vector<Capture> m_captures;
    std::unique_ptr<FrameContext> m_frame;
};

PA_LUA_CLASS(CRendererDebugger, g_CRendererDebuggerClassInfo);
extern int32_t g_CRendererDebuggerRegistration;
void luaRegisterCRendererDebugger(paLuaTableScope& scope);
