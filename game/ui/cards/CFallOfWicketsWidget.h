#pragma once
// The fall-of-wickets strip of an innings: two bars one above the other; in
// the top one a title and the wicket numbers 1 to 10, in the bottom one the
// batting side's total when each wicket fell. It draws in its own rectangle
// (x, y, w and rowHeight): the base position, its links and bump do not
// move it. It keeps its copy of the scores until told again.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/widgets/CWidget.h"
#include "engine/ui/paWidgetFont.h"

#include <cstdint>

class CInnings;
class CTexture2;
class CTextureDrawAide;
class CFallOfWicketsWidget;
PA_LUA_CLASS(CFallOfWicketsWidget, g_CFallOfWicketsWidgetClassInfo);

class CFallOfWicketsWidget : public CWidget {
public:
    // The most wickets an innings can lose, and so the columns drawn.
    static constexpr int32_t kColumns = 10;

    explicit CFallOfWicketsWidget(CTextureDrawAide* aide);

    PA_LUA_HANDLE_CLASS_TABLE(g_CFallOfWicketsWidgetClassInfo)

    // Gives back the util texture.
    void dispose() override;
    // Nothing while disabled; else the two bars and their texts.
    void update(CEngineServices* engine, float dt) override;

    // Takes a reference of its own (giving back the one held); the title
    // becomes the localised "FallOfWickets".
    void setUtilTexture(CTexture2* texture);
    float getHeight() const { return rowHeight * 2.0f; }
    // The scores at each fall of the innings' wickets, in order; none
    // without an innings. Only ten fit: an innings claiming more (a save or
    // a peer's) is cut there.
    void updateFallOfWickets(CInnings* innings);

    int32_t getWicketCount() const { return m_wicketCount; }
    int32_t getFallScore(int32_t i) const { return m_fallScores[i]; }
    const paString& getTitle() const { return m_title; }

    paWidgetFont font;
    vec4 topBgColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 bottomBgColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 topTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 bottomTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    float x = 10.0f, y = 10.0f, rowHeight = 10.0f, w = 10.0f;
    float textYOffset = 0.0f;

private:
    paString m_title;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_util = nullptr; // lifetime: owns one reference, given back by dispose or a new one
    int32_t m_wicketCount = 0;
    int32_t m_fallScores[kColumns] = {};
};

extern int32_t g_CFallOfWicketsWidgetRegistration;
// "CFallOfWicketsWidget" (base "CWidget", made with the draw aide):
// setUtilTexture(texture), getHeight(), updateFallOfWickets(innings or nil);
// properties x, y, rowHeight, w (its own rectangle, in place of the base's
// x and y), topBgColour, bottomBgColour, topTextColour, bottomTextColour,
// font, textYOffset. On the start-up registration list.
void luaRegisterCFallOfWicketsWidget(paLuaTableScope& scope);
