#pragma once
// The choices of an alert or message box: a line of text per choice, a
// highlight bar behind the highlighted line (also behind a line whose
// highlight is fading out), the highlighted text in its own colour with an
// optional glow of four offset copies whose strength swings 0 -> 1 -> 0
// every 0.4 s. Every choice can be highlighted; navigation wraps.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidgetFader.h"

#include <vector>

class CFont;
class CTexture2;
class CTextureDrawAide;
class CAlertOptionMenuWidget;
PA_LUA_CLASS(CAlertOptionMenuWidget, g_CAlertOptionMenuWidgetClassInfo);

class CAlertOptionMenuWidget : public CMenuWidget {
public:
    // Each half of the glow's swing, in seconds.
    static constexpr float kPulseHalf = 0.2f;

    CAlertOptionMenuWidget(CTextureDrawAide* aide, int32_t displayCount);

    PA_LUA_HANDLE_CLASS_TABLE(g_CAlertOptionMenuWidgetClassInfo)

    // Gives back the highlight texture.
    void dispose() override;
    // The base update; unless disabled, the glow's swing and the rows.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Appends the text and gives the scroll bar, if any, the new range.
    void addItem(const paString& text);
    // The scroll bar is not told.
    void clearItems() { m_items.clear(); }
    // Takes over the caller's reference, giving back the one held before.
    void adoptHighlight(CTexture2* texture);
    CFont* getFont() const { return m_font.peek(); }
    void setFont(CFont* font) { m_font.reset(font); }
    void scrollBy(int32_t delta) { moveSelection(itemCount(), delta, true); }
    const CWidgetFader& pulse() const { return m_pulse; }

    float textX = 0.0f, textY = 0.0f;
    float highlightH = 40.0f;
    bool textCentered = false; // centred in the width w; textX is then not used
    vec4 textColourNormal{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};
    float pulseSize = 0.0f; // the glow copies' offset; 0 or less: no glow
    vec4 pulseColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_highlightQuad;
    CTexture2* m_highlight = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    paWidgetFont m_font;
    CWidgetFader m_pulse;
    std::vector<paString> m_items;
};

// "CAlertOptionMenuWidget" (base "CMenuWidget", made with the draw aide and
// the number of visible rows): clearItems, addItem(text), setFonts(engine,
// font name), loadTextures(engine, highlight name), scrollBy(delta);
// properties highlightH, textX, textY, pulseSize, textCentered,
// textColourNormal, textColourHighlighted, pulseColour. Registered by the
// game widget hub.
void luaRegisterCAlertOptionMenuWidget(paLuaTableScope& scope);
