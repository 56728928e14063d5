#pragma once
// The colours of a character's colour swatch as a grid of squares to pick
// from: each square the texture tinted with the colour, an optional overlay
// in the swatch's secondary colour, an optional edge round it. The chosen
// square grows to its highlighted size over 0.1 s and is drawn last.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/widgets/CWidgetFader.h"

class CCricketCharacterColourSwatch;
class CTexture2;
class CTextureDrawAide;
class CColourSwatchWidget;
PA_LUA_CLASS(CColourSwatchWidget, g_CColourSwatchWidgetClassInfo);

class CColourSwatchWidget : public CWidget {
public:
    static constexpr float kGrowSeconds = 0.1f;

    explicit CColourSwatchWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CColourSwatchWidgetClassInfo)

    // Gives back both textures.
    void dispose() override;
    // Nothing while disabled; else the base update, the growth, and the grid
    // (nothing without a swatch and a texture, or with rows or cols 0 or
    // less), the chosen square last.
    void update(CEngineServices* engine, float dt) override;

    // Holds each non-null texture with a reference of its own, giving back
    // those held before.
    void setTexture(CTexture2* texture, CTexture2* overlay);
    // 0-based, -1 for none; the chosen square grows again from its normal size.
    void setCurrentIndex(int32_t index);
    int32_t getCurrentIndex() const { return m_currentIndex; }
    // Picks the square under the point (virtual pixels): its index, or -1
    // when the point is off the grid, past the colours, or on the square
    // already chosen (which then keeps growing undisturbed). A point on the
    // line between two squares counts to the left or upper one.
    int32_t setCurrentItemFromXY(float px, float py);

    void setSwatch(CCricketCharacterColourSwatch* swatch) { m_swatch.reset(swatch); }
    // Null when none is set or it ended.
    CCricketCharacterColourSwatch* getSwatch() const { return m_swatch.get(); }
    const CWidgetFader& highlightFader() const { return m_highlight; }

    int32_t rows = 0, cols = 0;
    float rowGap = 0.0f, colGap = 0.0f;             // the grid's pitch
    float normalSize = 0.0f, highlightSize = 0.0f; // a square's side, and the chosen one's grown
    float normalEdgeSize = 0.0f, highlightEdgeSize = 0.0f;
    vec4 normalEdgeColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 highlightEdgeColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    void restartGrowth();
    // The colour count of the swatch, 0 without one.
    int32_t colourCount() const;
    void drawSquare(CTexture2* texture, float x, float y, float side, const vec4& colour);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_squareQuad;
    CTexture2* m_texture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    CTexture2* m_overlay = nullptr; // lifetime: as m_texture
    paLuaWatched<CCricketCharacterColourSwatch> m_swatch; // watched: a script may end it
    CWidgetFader m_highlight;
    int32_t m_currentIndex = -1;
};

// "CColourSwatchWidget" (base "CWidget", made with the draw aide):
// setTexture(texture, overlay), setCurrentIndex(index, 1-based; 0 none),
// setCurrentItemFromXY(x, y) -> the new 0-based index or -1; properties
// rows, cols, rowGap, colGap, normalSize, highlightSize, normalEdgeSize,
// highlightEdgeSize, normalEdgeColour, highlightEdgeColour, swatch. The game
// widget hub's colour swatch row.
void luaRegisterCColourSwatchWidget(paLuaTableScope& scope);
