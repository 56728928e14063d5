#pragma once
// A horizontal strip of cells cut from one atlas image: the scripts list
// the cells ("styles") and gaps in order, and the widget draws them side by
// side from its position, each at its own size; with invertX in reverse
// order and each cell mirrored, so the strip reads from right to left. It
// also measures the strip.
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

#include <vector>

class CTexture2;
class CTextureDrawAide;
class CTextureAtlasWidget;
PA_LUA_CLASS(CTextureAtlasWidget, g_CTextureAtlasWidgetClassInfo);

class CTextureAtlasWidget : public CWidget {
public:
    explicit CTextureAtlasWidget(CTextureDrawAide* aide);
    ~CTextureAtlasWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CTextureAtlasWidgetClassInfo)

    // Gives back the atlas.
    void dispose() override;
    // Nothing while the atlas loads (not even the base update), nor while
    // disabled without an automatic fade; else the strip inside the scissor.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;

    // Takes the atlas (its reference, the caller's, now the widget's; the one
    // held before is given back).
    void setAtlas(CTexture2* texture);
    // A cell of (w, h) virtual pixels from the atlas rectangle (left, top) to
    // (right, bottom) in texture co-ordinates.
    void addStyle(float w, float h, float left, float top, float right, float bottom);
    // Space of w pixels (an entry of height 0, never drawn).
    void addGap(float w);
    void clearStyles() { m_styles.clear(); }

    int32_t styleCount() const { return int32_t(m_styles.size()); }
    // The sum of the entries' widths, gaps included.
    float getWidth() const;
    // The greatest height, 0 without entries.
    float getHeight() const;
    // The widths of entries first to last (0-based, inclusive, both within
    // the list); 0 when last comes before first.
    float getWidthBetween(int32_t first, int32_t last) const;

    bool invertX = false;

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose, a new atlas or the widget's end
    std::vector<CUIQuad> m_styles;
};

extern int32_t g_CTextureAtlasWidgetRegistration;
// "CTextureAtlasWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, name), addStyle(w, h, left, top, right, bottom),
// addGap(w), clearStyles, getWidth, getHeight, getWidthBetween(first, last)
// (1-based); property invertX.
void luaRegisterCTextureAtlasWidget(paLuaTableScope& scope);
