#pragma once
// The scrolling list of career awards: per row a plate, the award's icon in
// a frame, how often it was earned and its wrapped description. A locked
// award (never earned) gets a locked-frame overlay and a padlock that
// pulses on the highlighted row; icons of rows not highlighted are tinted.
//
// Scripts change a listed award through getItem, whose userdata points into
// the list: every change of the list's storage (an add, a clear, dispose)
// ends those userdata, so a stale one is a Lua error, never freed memory.
#include "engine/core/math/paVector.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidgetFader.h"
#include "game/ui/awards/CAwardsMenuItem.h"

#include <vector>

class CFont;
class CTexture2;
class CTextureDrawAide;
class CAwardsMenuWidget;
PA_LUA_CLASS(CAwardsMenuWidget, g_CAwardsMenuWidgetClassInfo);

class CAwardsMenuWidget : public CMenuWidget {
public:
    CAwardsMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    ~CAwardsMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CAwardsMenuWidgetClassInfo)

    // Gives back the six textures and every item's icon.
    void dispose() override;
    // The padlock's pulse, then the menu's rows.
    void update(CEngineServices* engine, float dt) override;
    // The six textures there and loaded.
    bool isLoaded() const override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Each takes the caller's references; those held before are given back.
    void setRowTextures(CTexture2* row, CTexture2* highlightedRow);
    void setFrameTextures(CTexture2* frame, CTexture2* highlightedFrame, CTexture2* lockedFrame, CTexture2* lock);

    // A copy of the item (its own icon reference); the scroll bar, if any,
    // gets the new range.
    void addItem(const CAwardsMenuItem& item);
    // The list's own record (0-based), null outside the list; valid until
    // the list changes.
    CAwardsMenuItem* getItem(int32_t index);
    void clearItems();
    bool scrollEnsureValid() { return clampSelection(itemCount()); }
    bool scrollBy(int32_t delta) { return moveSelection(itemCount(), delta, true); }
    bool scrollPage(int32_t delta) { return scrollPageBy(itemCount(), delta); }

    // Null is the default font.
    void setTimesEarnedFont(CFont* font) { m_timesEarnedFont.reset(font); }
    CFont* getTimesEarnedFont() const { return m_timesEarnedFont.peek(); }
    void setDescriptionFont(CFont* font) { m_descriptionFont.reset(font); }
    CFont* getDescriptionFont() const { return m_descriptionFont.peek(); }
    const CWidgetFader& lockPulse() const { return m_lockPulse; }

    float iconMidX = 0.0f, iconMidY = 0.0f; // the icon's and frame's centre from the row's origin
    float iconScale = 0.0f;
    vec4 iconColourInactive{0.0f, 0.0f, 0.0f, 0.0f};
    float lockX = 0.0f, lockY = 0.0f; // the padlock from the frame's top-left corner
    float lockPulseRate = 0.0f;       // seconds a half of the pulse
    float descriptionX = 0.0f, descriptionY = 0.0f;
    float descriptionW = 0.0f; // kept for scripts, which wrap with it
    float descriptionTimesEarnedRowHeight = 0.0f;
    vec4 descriptionColourNormal{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 descriptionColourHighlighted{0.0f, 0.0f, 0.0f, 0.0f};

private:
    // Ends the script's userdata into the list's storage before it changes.
    void forgetItemViews();
    // The quad at its texture's size, centred on (cx, cy).
    void placeCentred(CUIQuad& quad, float width, float height, float cx, float cy);
    void drawTexts(CEngineServices* engine, const CAwardsMenuItem& item, float x, float rowY, bool highlighted);

    std::vector<CAwardsMenuItem> m_items;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_rowQuad;
    CTexture2* m_rowTexture = nullptr;            // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_highlightedRowTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CUIQuad m_frameQuad;
    CUIQuad m_iconQuad;
    CTexture2* m_frameTexture = nullptr;            // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_highlightedFrameTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_lockedFrameTexture = nullptr;      // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_lockTexture = nullptr;             // lifetime: owned reference, given back by dispose or a new load
    CWidgetFader m_lockPulse;
    paWidgetFont m_timesEarnedFont;
    paWidgetFont m_descriptionFont;
};

extern int32_t g_CAwardsMenuWidgetRegistration;
// "CAwardsMenuWidget" (base "CMenuWidget", made with the draw aide and the
// display count; on the start-up registration list): loadRowBgTextures(engine,
// row, highlightedRow), loadIconFrameTextures(engine, frame, highlightedFrame,
// lockedFrame, lock), addItem(item), getItem(index) -> the listed item (1-based;
// nil outside the list), clearItems, scrollEnsureValid, scrollBy(delta),
// scrollPageBy(delta) -> moved; the layout, colour and font properties above
// (the fonts as descriptionTimesEarnedFont and descriptionFont).
void luaRegisterCAwardsMenuWidget(paLuaTableScope& scope);
