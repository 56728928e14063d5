#pragma once
// One player's skills, or two players' side by side: a header with a title
// and each player's rank icon, role icon and short name (the base player on
// the left, the second mirrored on the right, or a "no player" image there),
// then a framed table with a drop shadow, one row a skill: its name, the
// base player's bar and, with a second player, a second bar whose fill says
// whether that player is better at it.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/options/CSliderBar.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

#include <cstdint>
#include <memory>

struct CPlayer;
class CDropShadowWidget;
class CTexture2;
class CTextureDrawAide;
class CPlayerCompareWidget;
PA_LUA_CLASS(CPlayerCompareWidget, g_CPlayerCompareWidgetClassInfo);

class CPlayerCompareWidget : public CWidget {
public:
    explicit CPlayerCompareWidget(CTextureDrawAide* aide);
    ~CPlayerCompareWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CPlayerCompareWidgetClassInfo)

    // The drop shadow's, the slider's and its own nine textures go back.
    void dispose() override;
    // Nothing while disabled, not loaded or without a base player; else the
    // header, the table and a row per compared skill.
    void update(CEngineServices* engine, float dt) override;
    // The frame there; the frame, title background, both atlases, the
    // no-player image and the slider's arrow loaded.
    bool isLoaded() const override;
    // Its own fade, then the drop shadow's.
    void fadeIn(float duration) override;
    void fadeOut(float duration) override;

    // Holds the texture with a reference of its own, and hands it to the
    // drop shadow.
    void setUtilTexture(CTexture2* texture);
    // Each takes over the caller's reference, giving back the one held.
    void adoptTextures(CTexture2* titleBackground, CTexture2* frame);
    void adoptFillTextures(CTexture2* base, CTexture2* better, CTexture2* other);
    void adoptRoleIcons(CTexture2* atlas, CTexture2* noPlayerImage);
    void adoptRankIcons(CTexture2* atlas, float iconWidth, float cellWidth);
    CSliderBar& slider() { return m_slider; }
    CDropShadowWidget& dropShadow() { return *m_dropShadow; }

    void setBasePlayer(CPlayer* player);
    // Null clears it.
    void setSecondPlayer(CPlayer* player);
    // Null when none is set or it ended.
    CPlayer* getBasePlayer() const { return m_basePlayer.get(); }
    CPlayer* getSecondPlayer() const { return m_secondPlayer.get(); }
    // The rows shown: twelve when "the base player bowls pace" equals "a
    // second player is there and bowls pace", else six (the batting skills):
    // a pace bowler alone or beside a spinner shows six; a spinner alone,
    // two pace bowlers or two spinners twelve.
    static int32_t rowCount(const CPlayer& base, const CPlayer* second);

    paString titleText;
    paWidgetFont titleTextFont, playerNameFont, textFont, skillsFont;
    vec4 titleTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 basePlayerNameColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 secondPlayerNameColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 titleRowColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 evenRowTint{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textColour{0.0f, 0.0f, 0.0f, 0.0f};
    float titleBgX = 0.0f, titleTextY = 0.0f;
    float rankX = 0.0f, rankY = 0.0f; // the base player's rank icon's centre
    float roleX = 0.0f, roleY = 0.0f, roleW = 0.0f, roleH = 0.0f;
    float basePlayerNameY = 0.0f, secondPlayerNameY = 0.0f;
    float frameX = 0.0f, frameY = 0.0f, frameW = 0.0f, frameH = 0.0f; // the table is at the widget's x
    float rowHeight = 0.0f;
    float evenRowTintY = 0.0f, evenRowTintH = 0.0f;
    float textX = 0.0f, textY = 0.0f;
    float skillsY = 0.0f;
    float sliderX = 0.0f, sliderW = 0.0f, sliderH = 0.0f; // sliderW is kept for the scripts only
    float sliderAY = 0.0f, sliderBY = 0.0f;

private:
    // The rank and role icons of a player centred on the given x offsets.
    void drawPlayerIcons(const CPlayer& player, float rankCentreX, float roleCentreX);
    void drawCentredName(CFontRenderer* fonts, const CPlayer& player, float y, const vec4& colour);
    void drawQuad(CUIQuad& quad, CTexture2* texture);
    // The player a watched pointer names: null when none was set, the Lua
    // error when the one set ended.
    const CPlayer* playerOrGone(const paLuaWatched<CPlayer>& player, bool set, const char* what) const;

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    paLuaWatched<CPlayer> m_basePlayer;   // watched: a script may end the record
    bool m_basePlayerSet = false;
    paLuaWatched<CPlayer> m_secondPlayer; // watched: as m_basePlayer
    bool m_secondPlayerSet = false;
    CTexture2* m_utilTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new texture
    CTexture2* m_titleBackground = nullptr; // lifetime: as m_utilTexture
    CTexture2* m_frame = nullptr;           // lifetime: as m_utilTexture
    CTexture2* m_rankAtlas = nullptr;       // lifetime: as m_utilTexture
    CTexture2* m_roleAtlas = nullptr;       // lifetime: as m_utilTexture
    CTexture2* m_noPlayerImage = nullptr;   // lifetime: as m_utilTexture
    CTexture2* m_baseFill = nullptr;        // lifetime: as m_utilTexture
    CTexture2* m_betterFill = nullptr;      // lifetime: as m_utilTexture
    CTexture2* m_otherFill = nullptr;       // lifetime: as m_utilTexture
    float m_rankIconWidth = 0.0f;
    float m_rankCellWidth = 0.0f;
    float m_roleCellWidth = 0.0f;
    CUIQuad m_titleBackgroundQuad, m_rankQuad, m_roleQuad, m_frameQuad, m_titleRowQuad, m_tintQuad;
    std::unique_ptr<CDropShadowWidget> m_dropShadow;
    CSliderBar m_slider;
};

// "CPlayerCompareWidget" (base "CWidget", made with the draw aide):
// setUtilTexture(texture), loadTextures(engine, titleBackground, frame),
// loadSliderTextures(engine, bar, baseFill, betterFill, otherFill, arrow),
// loadRoleIcons(engine, atlas, noPlayerImage), loadRankIcons(engine, atlas,
// iconWidth, cellWidth); properties basePlayer, secondPlayer (nil clears
// it), titleText, the fonts titleTextFont, playerNameFont, textFont,
// skillsFont, the colours and the layout numbers. The game widget hub's
// player compare row.
void luaRegisterCPlayerCompareWidget(paLuaTableScope& scope);
