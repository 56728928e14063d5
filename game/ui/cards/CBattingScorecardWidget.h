#pragma once
// The batting card of one innings: eleven rows, one a batting position, in
// five columns (name, the bowler and fielder parts of the dismissal, runs,
// balls). Each column has a band of its colour the height of the whole card;
// a not-out batter's row gets a tint band across the card and, when one is
// set, its own text colour. The card holds the row texts only: the match
// result's card filler (paScorecardTexts.h) clears and refills them.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "game/ui/cards/paCardRows.h"

#include <cstdint>

class CTexture2;
class CTextureDrawAide;
class CBattingScorecardWidget;
PA_LUA_CLASS(CBattingScorecardWidget, g_CBattingScorecardWidgetClassInfo);

struct paBattingScorecardRow {
    paString name;
    bool notOut = false;
    paString bowler;    // the bowler part of the dismissal, or caught and bowled
    paString dismissal; // the fielder part, or the not-out or retired text
    paFixedString260 runs;
    paFixedString260 balls;
};

class CBattingScorecardWidget : public CWidget {
public:
    using Row = paBattingScorecardRow;
    static constexpr int32_t kRows = 11;
    static constexpr int32_t kColumns = 5;

    explicit CBattingScorecardWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CBattingScorecardWidgetClassInfo)

    // Gives back the atlas and the util texture.
    void dispose() override;
    // Nothing at all while disabled or before the atlas has loaded (not even
    // the fade); else the bands, the not-out tints and the texts.
    void update(CEngineServices* engine, float dt) override;
    // The atlas is there and loaded (it decides nothing else).
    bool isLoaded() const override;

    // Takes over the caller's reference, giving back the one held.
    void setAtlas(CTexture2* texture);
    // Takes a reference of its own (the caller keeps its), giving back the
    // one held.
    void setUtilTexture(CTexture2* texture);
    // column 0 to 4.
    void setColumnColours(int32_t column, const vec4& background, const vec4& text)
    {
        m_columns.set(column, background, text);
    }

    float totalWidth() const { return 3.0f * nameColWidth + 2.0f * valueColWidth; }
    float totalHeight() const { return float(kRows) * rowHeight; }

    // The row interface the card filler uses: the rows go, then up to 11
    // are taken in order, each empty; a twelfth is null.
    void clearRows() { m_rows.clear(); }
    Row* addRow() { return m_rows.add(); }
    int32_t getRowCount() const { return m_rows.count(); }
    const Row& getRow(int32_t i) const { return m_rows.at(i); }
    // The text cut to the name columns' width (less the inset) in textFont,
    // with "..." when cut.
    paString fitNameText(CFontRenderer* fonts, const char* text) const;

    // Layout and look the scripts set.
    float rowHeight = 0.0f;
    float textY = 0.0f;
    float nameColWidth = 0.0f;  // each of columns 1 to 3
    float nameOffsetX = 0.0f;   // the inset of the texts of columns 1 to 3
    float valueColWidth = 0.0f; // each of columns 4 and 5
    paWidgetFont textFont;
    vec4 notOutRowTintColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 notOutRowTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    bool notOutRowTextColourSet = false;

private:
    CFont* font() const;

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_atlas = nullptr; // lifetime: owns one reference, given back by dispose or a new load
    CTexture2* m_util = nullptr;  // lifetime: owns one reference, given back by dispose or a new one
    paCardRows<Row, kRows> m_rows;
    CUIQuad m_columnQuad;
    paCardColumns<kColumns> m_columns;
    CUIQuad m_tintQuad;
};

extern int32_t g_CBattingScorecardWidgetRegistration;
// "CBattingScorecardWidget" (base "CWidget", made with the draw aide):
// loadAtlas(engine, name), setUtilTexture(texture), setColumnColours(column
// 1-5, background, text); read-only totalWidth, totalHeight; properties
// rowHeight, textY, nameColWidth, nameOffsetX, valueColWidth, textFont,
// notOutRowTintColour, notOutRowTextColour (nil: none). On the start-up
// registration list.
void luaRegisterCBattingScorecardWidget(paLuaTableScope& scope);
