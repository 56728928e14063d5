#pragma once
// The front end's list of large buttons: each row a background plate, an
// optional icon, a label and a one-line description. The highlighted row
// takes the highlighted plate, icon and colours, slides its label right as
// its highlight fades in, and has an arrow beside the list that nudges out
// and back twice every highlightBumpDelay seconds. Fading the menu in plays
// the rows' entry: the bottom row first, each row above it launchDelay
// frames later, each flying in from the side over a fixed number of drawn
// frames (so at the frame rate, not in seconds). Disabled rows draw at half
// opacity and scrollBy passes over them.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidgetBump.h"
#include "game/ui/lists/CButtonMenuItem.h"

#include <vector>

class CFont;
class CTexture2;
class CTextureDrawAide;
class CButtonMenuWidget;
PA_LUA_CLASS(CButtonMenuWidget, g_CButtonMenuWidgetClassInfo);

class CButtonMenuWidget : public CMenuWidget {
public:
    CButtonMenuWidget(CTextureDrawAide* aide, int32_t displayCount);

    PA_LUA_HANDLE_CLASS_TABLE(g_CButtonMenuWidgetClassInfo)

    // Gives back the three textures and every item's icons; the texts stay.
    void dispose() override;
    // The base update, the arrow's nudge, then the rows.
    void update(CEngineServices* engine, float dt) override;
    // The plates and the arrow there and loaded.
    bool isLoaded() const override;
    // The menu's fade-in, then the entry: the last item at frame 0, each
    // one above it launchDelay frames further back.
    void fadeIn(float duration) override;
    // The base's, then the arrow's nudge stops and its countdown restarts.
    bool setActiveItem(int32_t start, int32_t highlight) override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    // False for an index outside the list.
    bool getItemIsEnabled(int32_t index) const override;
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    void addItem(const CButtonMenuItem& item) { m_items.push_back(item); }
    void clearItems() { m_items.clear(); }
    const CButtonMenuItem& item(int32_t index) const { return m_items[size_t(index)]; }
    // Takes over the caller's references, giving back those held before.
    void adoptTextures(CTexture2* background, CTexture2* highlightedBackground, CTexture2* arrow);
    // 0-based; -1 clears the highlight. Below displayCount the window starts
    // at the top; else the item goes as high as the list's end allows.
    void scrollToHighlightItemIndex(int32_t index);
    // Moves the active item by delta (wrapping), then on in delta's
    // direction to the first enabled item; none enabled clears the highlight.
    // Nothing without an active item.
    void scrollBy(int32_t delta);
    // The window brought back into the list, then the highlight moved on to
    // the first enabled item at or after it.
    void scrollEnsureValid();

    CFont* getLabelFont() const { return m_labelFont.peek(); }
    void setLabelFont(CFont* font) { m_labelFont.reset(font); }
    CFont* getDescriptionFont() const { return m_descriptionFont.peek(); }
    void setDescriptionFont(CFont* font) { m_descriptionFont.reset(font); }
    const CWidgetBump& arrowBump() const { return m_arrowBump; }

    // Layout and look the scripts set; offsets from each row's origin.
    float entryAnimLeftMax = 0.0f, entryAnimRightMax = 0.0f;
    int32_t entryAnimLaunchDelay = 0;                                 // frames between rows' starts
    int32_t entryAnimFirstPhaseFrames = 0, entryAnimSecondPhaseFrames = 0;
    float backgroundX = 0.0f, backgroundY = 0.0f;
    float iconX = 0.0f, iconY = 0.0f;
    float labelX = 0.0f, labelY = 0.0f;
    vec4 labelColourNormal{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 labelColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};
    float labelHighlightXIndent = 0.0f;
    float descriptionX = 0.0f, descriptionY = 0.0f;
    vec4 descriptionColourNormal{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 descriptionColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};
    float highlightArrowX = 0.0f, highlightArrowY = 0.0f; // from the list's right edge
    float highlightBumpDelay = 0.0f;                      // seconds between nudges
    float highlightBumpDuration = 0.0f;                   // seconds of one way out
    float highlightBumpDistance = 0.0f;

private:
    void startNudge();
    // The row's entry step: its x offset and opacity for this frame.
    void stepEntry(CButtonMenuItem& item, float* offset, float* opacity);
    void drawQuad(CUIQuad& quad, CTexture2* texture, float x, float y, float alpha);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    std::vector<CButtonMenuItem> m_items;
    CUIQuad m_backgroundQuad;
    CTexture2* m_background = nullptr;            // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_highlightedBackground = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_iconQuad;
    CUIQuad m_arrowQuad;
    CTexture2* m_arrow = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    paWidgetFont m_labelFont;
    paWidgetFont m_descriptionFont;
    float m_bumpCountdown = -1.0f; // the first update starts a nudge
    CWidgetBump m_arrowBump;
    bool m_secondNudgeStarted = false;
};

// "CButtonMenuWidget" (base "CMenuWidget", made with the draw aide and the
// number of visible rows): clearItems, addItem(item), loadTextures(engine,
// background, highlighted background, arrow), scrollToHighlightItemIndex(index)
// (1-based, 0 clears), scrollBy(delta), scrollEnsureValid; properties
// entryAnimLeftMax, entryAnimRightMax, entryAnimLaunchDelay,
// entryAnimFirstPhaseFrames, entryAnimSecondPhaseFrames, backgroundX,
// backgroundY, iconX, iconY, labelX, labelY, labelHighlightXIndent,
// descriptionX, descriptionY, highlightArrowX, highlightArrowY,
// highlightBumpDuration, highlightBumpDelay, highlightBumpDistance, labelFont,
// descriptionFont, labelColourNormal, labelColourHighlighted,
// descriptionColourNormal, descriptionColourHighlighted. Registered by the
// game widget hub after CButtonMenuItem.
void luaRegisterCButtonMenuWidget(paLuaTableScope& scope);
