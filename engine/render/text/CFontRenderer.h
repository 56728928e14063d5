#pragma once
// The font renderer, as far as start-up and the shell need it yet: it is made
// with the services it will read fonts through. No font file is read and no
// glyph drawn yet, so there is no default font; text drawn with it goes to
// the recording text layer (engine/ui).
#include "engine/luabind/paLuaClassInfo.h"

#include "engine/core/text/paString.h"

#include <cstdint>

class CBlobManager;
class CFont;
class CRenderInterface;
class paTextureManager;
class paAssetNotifier;

class CFontRenderer {
public:
    // The renderer, blobs, notifier and textures are for reading fonts,
    // which is not built yet.
    CFontRenderer(CRenderInterface*, CBlobManager*, paAssetNotifier*, paTextureManager*, int32_t glyphCapacity)
        : m_glyphCapacity(glyphCapacity)
    {
    }
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;

    // Completes fonts whose reads have ended: none are read yet.
    void pumpPendingLoads() { ++m_pumpCount; }
    int32_t getPumpCount() const { return m_pumpCount; }
    int32_t getGlyphCapacity() const { return m_glyphCapacity; }
    // Named styles (a font file and a scale). No font is read yet, so a
    // style only records what it will draw with. False when the table is
    // full; a name registered again takes the new font and scale.
    static constexpr int32_t kMaxStyles = 32;
    bool registerStyle(const char* name, const char* fontFile, float scale);
    void unregisterStyle(const char* name);
    // The style used when none is named; false for a name not registered.
    bool setDefaultStyle(const char* name);
    int32_t getStyleCount() const { return m_styleCount; }
    // -1 when not registered.
    int32_t findStyle(const char* name) const;
    const char* getStyleFont(int32_t index) const { return m_styles[index].font.c_str(); }
    float getStyleScale(int32_t index) const { return m_styles[index].scale; }
    const char* getStyleName(int32_t index) const { return m_styles[index].name.c_str(); }
    const char* getDefaultStyle() const { return m_defaultStyle.c_str(); }

    // The default font, else the first font loaded; null while none is.
    CFont* getDefaultFont() const { return nullptr; }

private:
    int32_t m_glyphCapacity;
    int32_t m_pumpCount = 0;
    struct Style {
        paString name;
        paString font;
        float scale = 0.0f;
    };
    Style m_styles[kMaxStyles];
    int32_t m_styleCount = 0;
    paString m_defaultStyle;
};

PA_LUA_CLASS(CFontRenderer, g_CFontRendererClassInfo);
extern int32_t g_CFontRendererRegistration;
// No Lua members yet: scripts can hold the renderer and pass it on.
void luaRegisterCFontRenderer(paLuaTableScope& scope);
