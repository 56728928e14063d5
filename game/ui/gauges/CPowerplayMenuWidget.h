#pragma once
// The in-match list a captain takes a powerplay from, or that shows the
// match type's fielding restrictions when it has no powerplays: four rows,
// each the localised "Powerplay" or "Restriction" and its number on the
// left, its length, over range or "Used" on the right. Rows already taken
// are shown in an inactive colour and the highlight passes over them.
#include "engine/core/math/paVector.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"

#include <cstdint>

class CMatchProgressionEntity;
class CMatchType;
class CTexture2;
class CTextureDrawAide;
class CPowerplayMenuWidget;
PA_LUA_CLASS(CPowerplayMenuWidget, g_CPowerplayMenuWidgetClassInfo);

struct paPowerplayItem {
    uint16_t overStart = 0;
    uint16_t duration = 0;
    uint8_t restrictionIndex = 0;
    bool isPowerplay = false; // the side chooses when to take it
    bool used = false;        // taken (powerplays) or begun (restrictions)
};

class CPowerplayMenuWidget : public CMenuWidget {
public:
    // The match type's restrictions, and the rows shown.
    static constexpr int32_t kMaxItems = 4;

    explicit CPowerplayMenuWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CPowerplayMenuWidgetClassInfo)

    // Gives back the util texture.
    void dispose() override;
    // The two panes (whether or not enabled), then the menu's rows.
    void update(CEngineServices* engine, float dt) override;
    bool isLoaded() const override;
    int32_t itemCount() const override { return m_itemCount; }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Rebuilds the items from the match type (at most kMaxItems of its
    // restrictions) for one side; the active item stays.
    void setupItems(const CMatchType& type, const CMatchProgressionEntity& progression, bool forBattingTeam);
    // The highlight to the next powerplay not yet used, n items on (back
    // when negative), wrapping; none left clears it.
    void scrollBy(int32_t n);
    // Takes a reference of its own to the texture.
    void setUtilTexture(CTexture2* texture);
    // The highlighted item's restriction index (0-based), or -1 for none.
    int32_t getSelectedRestrictionIndex() const;
    float getH() const { return float(panelRows) * rowHeight; }
    const paPowerplayItem& item(int32_t i) const { return m_items[i]; }
    bool isPowerplayMode() const { return m_powerplayMode; }

    int32_t panelRows = 4;
    vec4 leftPaneColour{0.0f, 0.0f, 0.0f, 0.0f}, leftTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 rightPaneColour{0.0f, 0.0f, 0.0f, 0.0f}, rightTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 rightInactiveTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 highlightColour{0.0f, 0.0f, 0.0f, 0.0f}, highlightTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont font;

private:
    void drawBand(float x, float y, float w, float h, const vec4& colour);

    int32_t m_itemCount = 0;
    paPowerplayItem m_items[kMaxItems];
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    bool m_powerplayMode = false;
};

// "CPowerplayMenuWidget" (base "CMenuWidget", made with the draw aide; four
// rows): setupItems(matchType, progression, forBattingTeam), scrollBy(n),
// setUtilTexture(texture), getSelectedRestrictionIndex() -> 1-based index
// into the match type's restrictions or nil; properties h (read), the seven
// colours, font. On the start-up registration list.
extern int32_t g_CPowerplayMenuWidgetRegistration;
void luaRegisterCPowerplayMenuWidget(paLuaTableScope& scope);
