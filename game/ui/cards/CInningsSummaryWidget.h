#pragma once
// The panel that sums up one innings: a coloured title bar with the club's
// name, the innings label, the overs and the score (on its score plate), the
// club's icon, and up to four rows of the best batsmen (left) and bowlers
// (right), a name and a figure each. Two highlight columns can stand behind
// the figure columns, which then centre their figures on them. The innings
// filler of the match result (paScorecardTexts.h) writes the data.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/paWidgetFont.h"

#include <cstdint>

class CTexture2;
class CTextureDrawAide;
class paTextureManager;
class CInningsSummaryWidget;
PA_LUA_CLASS(CInningsSummaryWidget, g_CInningsSummaryWidgetClassInfo);

class CInningsSummaryWidget : public CWidget {
public:
    static constexpr int32_t kPlayerRows = 4;

    struct PlayerRow {
        paString name;
        paString figures;
    };

    explicit CInningsSummaryWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CInningsSummaryWidgetClassInfo)

    // Gives back the util texture, the club icon and the score plate.
    void dispose() override;
    // Nothing while disabled; else the bar, its texts, the plate, the
    // highlight columns, the icon and the rows.
    void update(CEngineServices* engine, float dt) override;

    // Takes a reference of its own, giving back the one held.
    void setUtilTexture(CTexture2* texture);
    // Takes over the caller's reference, giving back the one held.
    void setScoreTexture(CTexture2* texture);

    // The filler's operations.
    void setClubName(const char* name) { m_clubName = paString::fromCString(name ? name : ""); }
    // Null: no label.
    void setInningsLabel(const char* label);
    // The icon from the mirrored folder with bigFormat or logoPosSet, else
    // from the small one, through the manager (none without one).
    void loadClubIcon(paTextureManager* textures, const char* icon);
    // "%d/%d" of runs and wickets (wickets first when asked), " dec" after
    // when declared.
    void setScore(bool wicketsFirst, bool declared, int32_t wickets, int32_t runs);
    void setOversText(const char* text) { m_oversText = paString::fromCString(text ? text : ""); }
    // row 0 to 3.
    void setBatsmanRow(int32_t row, const char* name, const char* figures);
    void setBowlerRow(int32_t row, const char* name, const char* figures);

    const paString& getClubName() const { return m_clubName; }
    const paString& getInningsLabel() const { return m_inningsLabel; }
    bool hasInningsLabel() const { return m_hasInningsLabel; }
    const paString& getOversText() const { return m_oversText; }
    const char* getScoreText() const { return m_scoreText.c_str(); }
    const PlayerRow& getBatsmanRow(int32_t row) const { return m_batsmen[row]; }
    const PlayerRow& getBowlerRow(int32_t row) const { return m_bowlers[row]; }
    CTexture2* getClubIcon() const { return m_clubIcon; }
    // The rows drawn: numPlayerRows within 0 to 4 when set, else 4 with
    // bigFormat, else 3.
    int32_t drawnRowCount() const;

    // Layout and look the scripts set.
    bool bigFormat = false;
    bool ignoreLogo = false;
    bool logoPosSet = false;
    bool ignoreTeamName = false;
    bool ignoreTitleElement = false;
    int32_t numPlayerRows = 0;
    bool numPlayerRowsSet = false;
    float highlightColumnX = 0.0f;
    bool highlightColumnXSet = false;
    float highlightColumnWidth = 0.0f, highlightColumnHeight = 0.0f;
    vec4 highlightColour{0.0f, 0.0f, 0.0f, 0.0f};
    float logoX = 0.0f, logoY = 0.0f, logoH = 0.0f, logoW = 0.0f;
    vec4 titleBarColour{0.0f, 0.0f, 0.0f, 0.0f};
    float titleBarW = 0.0f, titleBarH = 0.0f;
    paWidgetFont titleTextFont;
    vec4 titleTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    float titleTextY = 0.0f;
    float titleClubNameX = 0.0f;
    float titleInningsRightX = 0.0f;
    float titleOversX = 0.0f;
    paWidgetFont scoreFont;
    vec4 scoreColour{0.0f, 0.0f, 0.0f, 0.0f};
    float scoreRightX = 0.0f;
    float scoreTextureOffsetX = 0.0f, scoreTextureOffsetY = 0.0f;
    paWidgetFont bestPlayerNameFont;
    vec4 bestPlayerNameColour{0.0f, 0.0f, 0.0f, 0.0f};
    float bestPlayerNameX = 0.0f;
    paWidgetFont bestPlayerWhyFont;
    vec4 bestPlayerWhyColour{0.0f, 0.0f, 0.0f, 0.0f};
    float bestPlayerWhyRightX = 0.0f;
    float bestPlayerRowHeight = 0.0f;
    float bestPlayerFirstGuyY = 0.0f;
    float bestBatsmanX = 0.0f, bestBowlerX = 0.0f;

private:
    void drawIcon(CEngineServices* engine, float x, float y, float fade);

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_util = nullptr;     // lifetime: owns one reference, given back by dispose or a new one
    CTexture2* m_clubIcon = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_scoreTexture = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    paString m_clubName;
    paString m_inningsLabel;
    bool m_hasInningsLabel = false;
    paString m_oversText;
    paFixedString260 m_scoreText;
    PlayerRow m_batsmen[kPlayerRows];
    PlayerRow m_bowlers[kPlayerRows];
    CUIQuad m_logoQuad;
    CUIQuad m_titleBarQuad;
    CUIQuad m_scorePlateQuad;
};

extern int32_t g_CInningsSummaryWidgetRegistration;
// "CInningsSummaryWidget" (base "CWidget", made with the draw aide):
// setUtilTexture(texture), loadScoreTexture(engine, name); properties
// bigFormat, ignoreLogo, logoPosSet, ignoreTeamName, ignoreTitleElement,
// numPlayerRows and highlightColumnX (nil: absent), and the layout, colour
// and font fields above. Run by the game widget hub's row 8.
void luaRegisterCInningsSummaryWidget(paLuaTableScope& scope);
