#pragma once
// The bowling card of one innings: a row for each fielder who bowled, in
// four columns (name, overs, runs, wickets), drawn as the batting card is:
// a band of its colour a column over all eleven rows, a tint band over a
// marked row, the name left-aligned and the figures centred. The match
// result's card filler (paScorecardTexts.h) fills the rows.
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
class CBowlingScorecardWidget;
PA_LUA_CLASS(CBowlingScorecardWidget, g_CBowlingScorecardWidgetClassInfo);

struct paBowlingScorecardRow {
    bool active = false; // draws the tint band
    paString name;
    paFixedString260 overs;
    paFixedString260 runs;
    paFixedString260 wickets;
};

class CBowlingScorecardWidget : public CWidget {
public:
    using Row = paBowlingScorecardRow;
    static constexpr int32_t kRows = 11;
    static constexpr int32_t kColumns = 4;

    explicit CBowlingScorecardWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CBowlingScorecardWidgetClassInfo)

    // Gives back the util texture.
    void dispose() override;
    // Nothing at all while disabled; else the bands, tints and texts.
    void update(CEngineServices* engine, float dt) override;

    // Takes a reference of its own, giving back the one held.
    void setUtilTexture(CTexture2* texture);
    // column 0 to 3.
    void setColumnColours(int32_t column, const vec4& background, const vec4& text)
    {
        m_columns.set(column, background, text);
    }

    float totalWidth() const { return nameColWidth + 3.0f * valueColWidth; }

    // As the batting card's: up to 11 rows, a twelfth is null.
    void clearRows() { m_rows.clear(); }
    Row* addRow() { return m_rows.add(); }
    int32_t getRowCount() const { return m_rows.count(); }
    const Row& getRow(int32_t i) const { return m_rows.at(i); }
    paString fitNameText(CFontRenderer* fonts, const char* text) const;

    float rowHeight = 0.0f;
    float textY = 0.0f;
    float nameColWidth = 0.0f;  // column 1
    float nameOffsetX = 0.0f;
    float valueColWidth = 0.0f; // each of columns 2 to 4
    paWidgetFont textFont;
    vec4 activeBowlerRowTintColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    CFont* font() const;

    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_util = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    paCardRows<Row, kRows> m_rows;
    CUIQuad m_columnQuad;
    paCardColumns<kColumns> m_columns;
    CUIQuad m_tintQuad;
};

extern int32_t g_CBowlingScorecardWidgetRegistration;
// "CBowlingScorecardWidget" (base "CWidget", made with the draw aide):
// setUtilTexture(texture), setColumnColours(column 1-4, background, text);
// read-only totalWidth; properties rowHeight, textY, nameColWidth,
// nameOffsetX, valueColWidth, textFont, activeBowlerRowTintColour. On the
// start-up registration list.
void luaRegisterCBowlingScorecardWidget(paLuaTableScope& scope);
