#pragma once
// A competition's league table: one row per club with its position, logo,
// name, matches played and won, net run rate and points, on rows of
// alternating colour (counted from the top of the visible window), with up
// to two clubs picked out in a highlight colour and a bar behind the logo
// column. The competition code fills it in display order (clearEntries,
// addEntry per standing); the menu's own highlight is not drawn.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"

class CFontRenderer;
class CTexture2;
class CTextureDrawAide;
class CLadderMenuWidget;
PA_LUA_CLASS(CLadderMenuWidget, g_CLadderMenuWidgetClassInfo);

// One row of the table; the short texts keep at most 7 bytes.
struct CLadderEntry {
    uint8_t clubId = 0;
    char position[8] = {};
    CTexture2* logo = nullptr; // lifetime: owned reference, given back by dispose or when the entry is reset
    paString clubName;
    char played[8] = {};
    char won[8] = {};
    char points[8] = {};
    char netRunRate[8] = {};

    // Cuts the text to the field at a character boundary.
    static void setText(char (&field)[8], const char* text);
};

class CLadderMenuWidget : public CMenuWidget {
public:
    static constexpr int32_t kMaxEntries = 16;
    static constexpr uint8_t kNoClub = 255;

    CLadderMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    ~CLadderMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CLadderMenuWidgetClassInfo)

    // Gives back every entry's logo (cleared ones too) and the util texture.
    void dispose() override;
    // The logo bar, then the rows; nothing while disabled.
    void update(CEngineServices* engine, float dt) override;
    int32_t itemCount() const override { return m_entryCount; }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Adds a reference of its own (the script keeps its texture).
    void setUtilTexture(CTexture2* texture);
    void setHighlightedClubs(uint8_t first, uint8_t second);
    uint8_t highlightedClub(int32_t which) const { return m_highlightedClubs[which]; }
    // 0-based: the item in the first visible row where it can be, else as
    // far down the window as the entries allow.
    bool scrollToHighlightItemIndex(int32_t index);
    bool scrollBy(int32_t n) { return moveSelection(m_entryCount, n, true); }

    // What the competition code fills the table with.
    void clearEntries();
    // The next entry, reset, for the caller to fill; the scroll bar, if any,
    // gets the new range. Past the sixteenth, null (logged once).
    CLadderEntry* addEntry();
    const CLadderEntry& entry(int32_t index) const { return m_entries[index]; }
    // The name, or its longest start that fits clubNameTrimW followed by "...".
    paString trimClubName(CFontRenderer* fonts, const paString& name) const;

    vec4 rowEvenColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 rowOddColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 rowHighlightColour{0.0f, 0.0f, 0.0f, 0.0f};
    float logoBarX = 0.0f, logoBarW = 0.0f;
    vec4 logoBarColour{0.0f, 0.0f, 0.0f, 0.0f};
    float logoX = 0.0f;
    float textY = 0.0f;
    // Text columns from the row's left edge; 0 or less is not drawn.
    float positionX = 0.0f, playerIconX = 0.0f, clubNameX = 0.0f, clubNameTrimW = 0.0f, playedX = 0.0f, wonX = 0.0f,
          nrrX = 0.0f, pointsX = 0.0f;
    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont textFont;

private:
    void resetEntry(CLadderEntry& entry);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owned reference, given back by dispose or a new one
    CUIQuad m_rowQuad;
    CUIQuad m_logoBarQuad;
    CUIQuad m_logoQuad;
    int32_t m_entryCount = 0;
    CLadderEntry m_entries[kMaxEntries];
    uint8_t m_highlightedClubs[2] = {kNoClub, kNoClub};
    bool m_overflowLogged = false;
};

// "CLadderMenuWidget" (base "CMenuWidget", made with the draw aide and the
// display count; the hub's ladder row): setUtilTexture(texture),
// setHighlightedClubs([id1], [id2]) (absent or nil: none),
// scrollToHighlightItemIndex(index) (1-based), scrollBy(n); the colour,
// column and font properties.
void luaRegisterCLadderMenuWidget(paLuaTableScope& scope);
