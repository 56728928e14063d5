#pragma once
// A rectangle filled with a grid of equal cells painted alternately in two
// colours. The alternation runs on across row ends, so an odd column count
// gives a checkerboard and an even one vertical stripes. The rectangle is
// the widget's own x, y, w and h: its base position does not move it.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"

class CTexture2;
class CTextureDrawAide;
class CColourPatternWidget;
PA_LUA_CLASS(CColourPatternWidget, g_CColourPatternWidgetClassInfo);

class CColourPatternWidget : public CWidget {
public:
    explicit CColourPatternWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CColourPatternWidgetClassInfo)

    // Gives back the util texture.
    void dispose() override;
    // Nothing while disabled; else the base update and the cells (none when
    // either count is 0 or less, or without a texture).
    void update(CEngineServices* engine, float dt) override;

    // Holds the texture with a reference of its own.
    void setUtilTexture(CTexture2* texture);
    void setColours(const vec4& first, const vec4& second)
    {
        colourA = first;
        colourB = second;
    }

    vec4 colourA{0.0f, 0.0f, 0.0f, 0.0f}; // the first, third, ... cell drawn
    vec4 colourB{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t columns = 2;
    int32_t rows = 1;
    float x = 10.0f, y = 10.0f; // the grid's top left
    float h = 20.0f, w = 20.0f; // the whole grid

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    CUIQuad m_cellQuad;
};

extern int32_t g_CColourPatternWidgetRegistration;
// "CColourPatternWidget" (base "CWidget", made with the draw aide):
// setUtilTexture(texture), setColours(first, second); properties columns,
// rows, x, y, h, w (x and y are the grid's, not the base position). On the
// start-up registration list: the game widget hub has no row for it.
void luaRegisterCColourPatternWidget(paLuaTableScope& scope);
