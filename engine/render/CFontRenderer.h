#pragma once
// The font renderer, as far as start-up and the shell need it yet: it is made
// with the services it will read fonts through. No font file is read and no
// glyph drawn yet, so there is no default font; text drawn with it goes to
// the recording text layer (engine/ui).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBlobManager;
class CFont;
class CRenderInterface;
class CTextureManager;
class paAssetNotifier;

class CFontRenderer {
public:
    CFontRenderer(CRenderInterface* renderer, CBlobManager* blobs, paAssetNotifier* notifier,
                  CTextureManager* textures, int32_t glyphCapacity)
        : m_renderer(renderer), m_blobs(blobs), m_notifier(notifier), m_textures(textures),
          m_glyphCapacity(glyphCapacity)
    {
    }
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;

    // Completes fonts whose reads have ended: none are read yet.
    void pumpPendingLoads() { ++m_pumpCount; }
    int32_t getPumpCount() const { return m_pumpCount; }
    int32_t getGlyphCapacity() const { return m_glyphCapacity; }
    // The default font, else the first font loaded; null while none is.
    CFont* getDefaultFont() const { return nullptr; }

private:
    CRenderInterface* m_renderer;
    CBlobManager* m_blobs;
    paAssetNotifier* m_notifier;
    CTextureManager* m_textures;
    int32_t m_glyphCapacity;
    int32_t m_pumpCount = 0;
};

PA_LUA_CLASS(CFontRenderer, g_CFontRendererClassInfo);
extern int32_t g_CFontRendererRegistration;
// No Lua members yet: scripts can hold the renderer and pass it on.
void luaRegisterCFontRenderer(paLuaTableScope& scope);
