#pragma once
// A tournament's structure: one box per competition (group or final stage)
// at fixed screen positions by the tournament's kind, each listing its
// clubs with their logos and names, eliminated clubs dimmed, alternate rows
// striped and the highlighted competition outlined in its own colour.
// Directional input moves the highlight along the tournament's layout. The
// container is read every frame, so results show at once.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CWidget.h"

class CCompetitionContainer;
class CTexture2;
class CTextureDrawAide;
class paTextureManager;
class CTournamentWidget;
PA_LUA_CLASS(CTournamentWidget, g_CTournamentWidgetClassInfo);

class CTournamentWidget : public CWidget {
public:
    // Logos of club ids 0 to 15, then the fixed one serving club id 16.
    static constexpr int32_t kLogoSlots = 16;
    static constexpr const char* kExtraLogoIcon = "f_bermu";
    static constexpr float kRowHeight = 25.0f;
    static constexpr float kMargin = 2.0f;
    static constexpr float kNameColumn = 84.0f;
    static constexpr float kNameWidth = 136.0f;
    static constexpr float kNameTop = 14.0f;
    static constexpr float kBoxWidth = kNameColumn + kNameWidth + 3.0f * kMargin;
    static constexpr float kEliminatedLogoAlpha = 0.4f;

    // Without a container it draws nothing and highlights 0.
    CTournamentWidget(CTextureDrawAide* aide, CCompetitionContainer* container);
    ~CTournamentWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CTournamentWidgetClassInfo)

    // Gives back the util texture and every logo.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;

    // Adds a reference of its own (the script keeps its texture).
    void setUtilTexture(CTexture2* texture);
    // The container's clubs' logos (at most sixteen; a key that may not
    // reach a path loads the fallback icon), then the fixed one. Logos held
    // before are given back.
    void loadClubLogos(paTextureManager* textures);
    // The logo a club id shows, or null.
    CTexture2* logoOf(int32_t clubId) const;
    int32_t logoCount() const { return m_logoCount; }

    int32_t getHighlightedIndex() const { return m_highlightedIndex; }
    // Whether the highlight moved.
    bool processDirectionalInput(bool up, bool down, bool left, bool right);
    // 0-based; outside the competitions the first not complete.
    void highlightCompetitionIndex(int32_t index);

    vec4 highlightedDropShadowColour{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont stageFont; // kept for the scripts; not drawn with
    vec4 stageColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 nameColourQualified{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 nameColourEliminated{0.0f, 0.0f, 0.0f, 0.0f};
    paWidgetFont nameFont;
    vec4 backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 oddRowColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    // The container, or null without one; one that ended is the Lua error.
    const CCompetitionContainer* container() const;
    void releaseLogos();
    void drawBox(CFontRenderer* fonts, const CCompetitionContainer& tournament, int32_t index, float bx, float by);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owned reference, given back by dispose or a new one
    CTexture2* m_clubLogos[kLogoSlots + 1] = {}; // lifetime: owned references, given back by dispose or a new load
    int32_t m_logoCount = 0;
    bool m_logoOverflowLogged = false;
    paLuaWatched<CCompetitionContainer> m_container;
    bool m_hasContainer = false;
    int32_t m_highlightedIndex = 0;
};

extern int32_t g_CTournamentWidgetRegistration;
// "CTournamentWidget" (base "CWidget", made with the draw aide and the
// container (nil: none); on the start-up registration list):
// setUtilTexture(texture), loadClubLogos(engine),
// getHighlightedCompetitionIndex() (1-based), processDirectionalInput(up,
// down, left, right) -> moved, highlightCompetitionIndex(index) (1-based);
// properties highlightedDropShadowColour, stageFont, stageColour,
// nameColourQualified, nameColourEliminated, nameFont, backgroundColour,
// oddRowColour.
void luaRegisterCTournamentWidget(paLuaTableScope& scope);
