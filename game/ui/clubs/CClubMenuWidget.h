#pragma once
// The front end's scrolling list of clubs: each row on a plate, with the
// club's icon (loaded the first time its row is drawn, then faded in), its
// name and era (sliding right as the highlight fades in), two five-star
// ratings with their labels and a rank badge cut from a strip. An outline
// frame can surround the visible rows. The club manager fills it through
// the native interface; scripts style it, navigate and read club ids back.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "game/ui/clubs/CClubMenuItem.h"

#include <memory>
#include <vector>

class CDropShadowWidget;
class CFontRenderer;
class CTexture2;
class CTextureDrawAide;
class CClubMenuWidget;
PA_LUA_CLASS(CClubMenuWidget, g_CClubMenuWidgetClassInfo);

class CClubMenuWidget : public CMenuWidget {
public:
    // The icon's fade-in once its load is asked for, in seconds.
    static constexpr float kIconFade = 0.1f;

    CClubMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    // A menu collected without dispose still gives its textures back.
    ~CClubMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CClubMenuWidgetClassInfo)

    // The frame's, then the five textures and every item's icon.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;
    // The plates, highlight, rank strip and both star atlases loaded.
    bool isLoaded() const override;
    // The widget's fade and the frame's; the menu base's scroll bar is not faded.
    void fadeIn(float duration) override;
    void fadeOut(float duration) override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // The club manager's interface.
    void clearItems();
    void addItem(const CClubMenuItem& item);
    const CClubMenuItem& item(int32_t index) const { return m_items[size_t(index)]; }
    // Club ids of 255 first, then by the names' bytes (unsigned, a shorter
    // prefix first). The window stays.
    void sortByName();
    // The text cut to titleTrimW in the title font, with "..." when cut.
    paString fitTitleText(CEngineServices* engine, const paString& text) const;

    // Selects the first item of the club id (the first item when none),
    // keeping the highlight's row when the window must move.
    void scrollUntilClubIdSelected(int32_t clubId);
    // The club id `offset` items after the first of clubId, wrapping; -1 on
    // an empty list.
    int32_t getRelativeClubId(int32_t clubId, int32_t offset) const;
    // The active item's club id, -1 without one.
    int32_t getHighlightedClubId() const;
    bool scrollPageBy(int32_t delta) { return CMenuWidget::scrollPageBy(itemCount(), delta); }

    // Each takes over the caller's reference, giving back the one held.
    void adoptTextures(CTexture2* row, CTexture2* highlight, CTexture2* rank);
    void adoptStarAtlases(CTexture2* atlas, CTexture2* highlightedAtlas);
    void setUtilTexture(CTexture2* texture);
    void setFonts(CFont* title, CFont* era, CFont* skills);
    // w, h, then the atlas rectangle's corners.
    void starSetEmpty(float w, float h, float u0, float v0, float u1, float v1);
    void starSetFull(float w, float h, float u0, float v0, float u1, float v1);
    void starSetHalf(float w, float h, float u0, float v0, float u1, float v1);

    bool frameDropShadowEnabled = true;
    float iconX = 0.0f, iconY = 0.0f;
    float highlightedRowHeight = 0.0f, highlightedRowYAdjust = 0.0f;
    float highlightBump = 0.0f;
    vec4 titleHighlightColour{0.0f, 0.0f, 0.0f, 0.0f}, titleNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    float titleX = 0.0f, titleY = 0.0f, titleTrimW = 0.0f;
    vec4 eraHighlightColour{0.0f, 0.0f, 0.0f, 0.0f}, eraNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    float eraX = 0.0f, eraY = 0.0f;
    vec4 skillsHighlightColour{0.0f, 0.0f, 0.0f, 0.0f}, skillsNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    paString skillsBattingName, skillsBowlingName;
    float skillsNameY = 0.0f, skillsStarsY = 0.0f;
    float skillsBattingStarX = 0.0f, skillsBattingNameX = 0.0f, skillsBowlingStarX = 0.0f, skillsBowlingNameX = 0.0f;
    float rankX = 0.0f, rankY = 0.0f, rankW = 0.0f, rankH = 0.0f, rankUInc = 0.0f;

private:
    int32_t indexOfClub(int32_t clubId) const;
    void drawStars(float x0, float y0, CTexture2* atlas, int32_t halfStars, float alpha);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CUIQuad m_rowQuad;
    CTexture2* m_rowTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    std::unique_ptr<CDropShadowWidget> m_frame;
    CUIQuad m_highlightQuad;
    CTexture2* m_highlightTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_starAtlas = nullptr;        // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_starAtlasHighlighted = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CUIQuad m_emptyStar, m_fullStar, m_halfStar;
    std::vector<CClubMenuItem> m_items;
    CUIQuad m_iconQuad;
    paWidgetFont m_titleFont, m_eraFont, m_skillsFont;
    CUIQuad m_rankQuad;
    CTexture2* m_rankTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
};

// "CClubMenuWidget" (base "CMenuWidget", made with the draw aide and the
// number of visible rows): loadTextures(engine, row, highlight, rank),
// setUtilTexture(texture), setFonts(engine, title, era, skills),
// starLoadAtlas(engine, atlas, highlighted atlas), starSetEmpty, starSetFull,
// starSetHalf(w, h, u0, v0, u1, v1), clearItems, addItem(item),
// scrollUntilClubIdSelected(id), getRelativeClubId(id, offset) (nil on an
// empty list), getHighlightedClubId (nil without one), sortByName,
// scrollPageBy(delta) -> moved; the layout, colour and label properties.
// Registered by the game widget hub after CClubMenuItem.
void luaRegisterCClubMenuWidget(paLuaTableScope& scope);
