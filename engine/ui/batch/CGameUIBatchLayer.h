#pragma once
// Many short HUD labels and flat rectangles drawn in two batched draws: the
// labels' glyph quads live in one buffer, drawn by one call of the font
// renderer, and the rectangles go in one screen-texture batch with a white
// texture. Labels and quads are fixed in number from `initialise` and
// addressed by index; a new text lays only that label out again, while a
// move or a recolour edits its glyphs in place.
//
// Positions are screen fractions of the render target (0..1 across and
// down), not virtual pixels; the layer is no widget.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFontRenderer;
class CRenderInterface;
class CTexture2;
class CTextureDrawAide;
class paGlyphQuadBuffer;
class paScreenTexture;
class paTextureManager;

class CGameUIBatchLayer {
public:
    struct Label {
        vec4 colour{0.0f, 0.0f, 0.0f, 0.0f};
        int32_t glyphStart = 0;
        int32_t glyphCount = 0;
        float x = 0.0f, y = 0.0f; // as passed, before alignment
        float scaleX = 0.0f, scaleY = 0.0f;
        float align = 0.0f; // fraction of the width the text moves left
    };
    struct Quad {
        vec4 colour{0.0f, 0.0f, 0.0f, 0.0f};
        float x1 = 0.0f, y1 = 0.0f, x2 = 1.0f, y2 = 0.0f;
    };

    static constexpr const char* kWhiteTexture = "data/blobs/textures/global/white";

    CGameUIBatchLayer();
    ~CGameUIBatchLayer();
    CGameUIBatchLayer(const CGameUIBatchLayer&) = delete;
    CGameUIBatchLayer& operator=(const CGameUIBatchLayer&) = delete;

    // Loads the white texture and sizes the arrays; called again, it adds
    // only the labels and quads that are missing.
    void initialise(paTextureManager* textures, CFontRenderer* fonts, CTextureDrawAide* aide, int32_t glyphCapacity,
                    int32_t labelCount, int32_t quadCount);
    // Gives the texture back and frees the arrays.
    void dispose();
    bool isDisposed() const { return m_texture == nullptr; }
    // The quads, then the labels, into the interface's current colour target.
    void render(CRenderInterface* renderInterface);

    // Indices are 0-based and must exist. Answers the bounds (left, top,
    // right, bottom).
    vec4 setLabel(int32_t label, const char* text, float scaleX, float scaleY, float x, float y, const vec4& colour,
                  float align);
    void setLabelPosition(int32_t label, float x, float y);
    void setLabelColour(int32_t label, const vec4& colour);
    void setQuad(int32_t quad, const vec4& rectangle, const vec4& colour);

    int32_t labelCount() const { return int32_t(m_labels.size()); }
    int32_t quadCount() const { return int32_t(m_quads.size()); }
    int32_t glyphCount() const;
    const Label& label(int32_t index) const { return m_labels[size_t(index)]; }
    const Quad& quad(int32_t index) const { return m_quads[size_t(index)]; }
    const paGlyphQuadBuffer* glyphs() const { return m_glyphs.get(); }
    // Moves with every change that shows; other code compares it.
    int32_t changeCount() const { return m_changeCount; }
    CFontRenderer* fontRenderer() const { return m_fonts.get(); }
    CTextureDrawAide* renderAide() const { return m_aide.get(); }

    float aaWidth = 0.0f; // distance-field sharpness while the labels draw

private:
    void removeGlyphs(Label& label);

    CTexture2* m_texture = nullptr; // lifetime: one counted reference of ours, given back by dispose
    paLuaWatched<CFontRenderer> m_fonts;
    paLuaWatched<CTextureDrawAide> m_aide;
    std::vector<Label> m_labels;
    std::vector<Quad> m_quads;
    std::unique_ptr<paGlyphQuadBuffer> m_glyphs;
    std::unique_ptr<paGlyphQuadBuffer> m_reference; // two "M" glyphs for moves
    std::unique_ptr<paScreenTexture> m_screen;
    // The quad batch's arrays, sized with the quads.
    std::vector<float> m_batchX, m_batchY, m_batchS, m_batchT, m_batchColours;
    int32_t m_changeCount = -1;
};

PA_LUA_CLASS(CGameUIBatchLayer, g_CGameUIBatchLayerClassInfo);
extern int32_t g_CGameUIBatchLayerRegistration;
// "CGameUIBatchLayer": constructed without arguments; indices 1-based.
void luaRegisterCGameUIBatchLayer(paLuaTableScope& scope);
