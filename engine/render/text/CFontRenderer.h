#pragma once
// The font renderer: owns the fonts (through its font manager), lays text
// out into glyph quads, measures, wraps and trims it, and draws the quads in
// batches grouped by texture through its screen texture. Bytes 132-143 of a
// text are icons from the extra-symbols texture; everything else is UTF-8.
//
// Positions are screen units (0 to 1 across and down the target); glyph
// metrics are pixels of the target, or of the 1280 x 720 virtual screen
// when virtual is set.
//
// Fonts whose glyph table has not arrived (or never will) draw nothing and
// measure 0; a code the table lacks uses the space, and a table without a
// space advances 0 for it.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/render/text/paFontManager.h"

#include <cstdint>
#include <memory>

class CBlobManager;
class CFont;
class CRenderInterface;
class CTexture2;
class PShaderInstance;
class paAssetNotification;
class paScreenTexture;
class paTextureManager;

// One drawn glyph or icon.
struct paGlyphQuad {
    float colour[4];
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
    float rotation;
    CTexture2* texture;
};

// A fixed number of glyph quads; the text widgets keep their own.
class paGlyphQuadBuffer {
public:
    explicit paGlyphQuadBuffer(int32_t capacity);
    ~paGlyphQuadBuffer();
    paGlyphQuadBuffer(const paGlyphQuadBuffer&) = delete;
    paGlyphQuadBuffer& operator=(const paGlyphQuadBuffer&) = delete;

    int32_t getCount() const { return m_count; }
    int32_t getCapacity() const { return m_capacity; }
    bool isFull() const { return m_count >= m_capacity; }
    paGlyphQuad* add() { return isFull() ? nullptr : &m_quads[m_count++]; }
    void clear() { m_count = 0; }
    // Drops count quads from start; the later ones move down.
    void removeRange(int32_t start, int32_t count);
    const paGlyphQuad& operator[](int32_t index) const { return m_quads[index]; }
    paGlyphQuad& operator[](int32_t index) { return m_quads[index]; }

private:
    paGlyphQuad* m_quads;
    int32_t m_count = 0;
    int32_t m_capacity;
};

// measureText's answers: the scaled pen, the widest line and the total height.
struct paTextMetrics {
    float x, y, width, height;
};

class CFontRenderer {
public:
    // Icon metrics in pixels.
    static constexpr float kIconWidth = 36.0f, kIconHeight = 36.0f;
    static constexpr float kIconXOffset = -4.0f, kIconYOffset = 27.0f, kIconAdvance = 30.0f;
    static constexpr int32_t kTrimBytes = 260;

    CFontRenderer(CRenderInterface* renderer, CBlobManager* files, paAssetNotification* notifier,
                  paTextureManager* textures, int32_t quadCapacity);
    ~CFontRenderer();
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;

    // ---- fonts ---------------------------------------------------------------
    paFontManager& fonts() { return m_fonts; }
    // With one more reference each; name is file and name at once.
    CFont* loadFont(const char* name, float scale) { return m_fonts.load(name, name, scale); }
    CFont* loadFontAs(const char* file, const char* name, float scale) { return m_fonts.load(file, name, scale); }
    CFont* getFont(const paString& name) { return m_fonts.find(name); }
    CFont* getFontByName(const char* name) { return m_fonts.findByName(name); }
    CFont* getDefaultFont() { return m_fonts.getDefaultFont(); }
    // The font of that name becomes the default, or none.
    void setDefaultFont(const char* name) { m_fonts.setDefaultFont(m_fonts.findByName(name)); }
    bool unloadFont(CFont* font) { return m_fonts.unload(font); }
    void updatePendingLoads() { m_fonts.update(); }

    // ---- layout --------------------------------------------------------------
    // Into the renderer's buffer, flushing it when it fills.
    void renderText(const char* text, float x, float y, float scaleX, float scaleY, float rotation,
                    const float colour[4], CFont* font, bool isVirtual, bool flipY);
    // Into a caller's buffer: what does not fit is dropped.
    void renderTextInto(paGlyphQuadBuffer& buffer, const char* text, float x, float y, float scaleX, float scaleY,
                        float rotation, const float colour[4], CFont* font, bool isVirtual);
    paTextMetrics measureText(const char* text, float x, float y, float scaleX, float scaleY, CFont* font,
                              bool isVirtual);
    // A new text (paFree it) with line breaks after spaces where a line would
    // be wider than maxWidth; null only when no memory is left.
    char* wrapText(const char* text, int32_t length, float maxWidth, CFont* font, float scale, bool isVirtual);
    int32_t countFittingChars(const char* text, float maxWidth, CFont* font, float scale, bool isVirtual);
    paString trimString(const char* text, float maxWidth, CFont* font, float scale, bool isVirtual);
    // (1, 1) in unit coordinates, (1280, 720) virtual, else the target's size.
    void getTargetSize(bool isVirtual, float* width, float* height) const;
    void setUnitCoordinates(bool on) { m_unitCoordinates = on; }

    // ---- drawing -------------------------------------------------------------
    void flushBufferedQuads();
    // Draws a caller's buffer and leaves it as it was.
    void drawQuads(const paGlyphQuadBuffer& buffer);
    paGlyphQuadBuffer& getBuffer() { return m_buffer; }
    // Flushes first when it changes; null is the glyph instance.
    void setShaderInstance(PShaderInstance* instance);
    void setGlyphShaderInstance(PShaderInstance* instance);
    PShaderInstance* getShaderInstance() const { return m_shader; }
    PShaderInstance* getGlyphShaderInstance() const { return m_glyphShader; }
    void setDepthTest(bool on) { m_depthTest = on; }
    bool getDepthTest() const { return m_depthTest; }
    void loadExtraSymbols(paTextureManager* textures, const char* name);
    void unloadExtraSymbols();
    CTexture2* getExtraSymbols() const { return m_extraSymbols; }
    // Flushes that drew at least one quad, and batches drawn (diagnostics).
    int32_t getFlushCount() const { return m_flushCount; }
    int32_t getBatchCount() const { return m_batchCount; }
    // Told of each flush's quads and shader instance before they are drawn
    // (diagnostics and tests); null stops it.
    using FlushObserver = void (*)(void* user, const paGlyphQuadBuffer& quads, PShaderInstance* shader);
    void setFlushObserver(FlushObserver observer, void* user)
    {
        m_observer = observer;
        m_observerUser = user;
    }

private:
    void buildTextQuads(paGlyphQuadBuffer& buffer, bool flushWhenFull, const char* text, float x, float y,
                        float scaleX, float scaleY, float rotation, const float colour[4], CFont* font,
                        bool isVirtual, bool flipY);
    void flushQuads(paGlyphQuadBuffer& buffer, bool consume);
    paScreenTexture* screen();

    paFontManager m_fonts;
    paGlyphQuadBuffer m_buffer;
    CRenderInterface* m_renderer;
    std::unique_ptr<paScreenTexture> m_screen;
    PShaderInstance* m_shader = nullptr;      // null: the glyph instance
    PShaderInstance* m_glyphShader = nullptr; // null: the screen textures' textured default
    CTexture2* m_extraSymbols = nullptr;
    bool m_unitCoordinates = false;
    bool m_depthTest = false;
    int32_t m_flushCount = 0;
    int32_t m_batchCount = 0;
    FlushObserver m_observer = nullptr;
    void* m_observerUser = nullptr; // lifetime: the observer's, which clears it before it goes
};

PA_LUA_CLASS(CFontRenderer, g_CFontRendererClassInfo);
extern int32_t g_CFontRendererRegistration;
// "CFontRenderer" and "CFont".
void luaRegisterCFontRenderer(paLuaTableScope& scope);
