#pragma once
// The list of sessions a search for custom online matches found: per row
// the session's name, a limited-overs mark, the weather setting and the
// match type's wickets, innings, overs per day and days. A title row above
// carries the column headers; an empty list says "NoResults"; while a
// search runs only the frame is drawn.
//
// The results object belongs to scripts: the widget watches it (one a
// script disposed reads as no results) and its Lua binding keeps its value
// alive with the widget while set.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/transport/UserId.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"

class CSessionSearchResult;
class CSessionSearchResults;
class CTexture2;
class CTextureDrawAide;
class CCustomMatchResultsMenuWidget;
PA_LUA_CLASS(CCustomMatchResultsMenuWidget, g_CCustomMatchResultsMenuWidgetClassInfo);

class CCustomMatchResultsMenuWidget : public CMenuWidget {
public:
    // Stripes go on this many alternate list rows, whatever the display count.
    static constexpr int32_t kStripes = 6;

    CCustomMatchResultsMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    ~CCustomMatchResultsMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CCustomMatchResultsMenuWidgetClassInfo)

    // Gives back the four textures.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;
    // The highlight texture there and loaded.
    bool isLoaded() const override;
    int32_t itemCount() const override;
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // A reference of the widget's own (the caller keeps its one).
    void setUtilTexture(CTexture2* texture);
    // Each takes the caller's reference; the one held before is given back.
    void setTextures(CTexture2* highlight, CTexture2* icon, CTexture2* mark);

    // Watched, not held; null forgets them.
    void setResults(CSessionSearchResults* results);
    CSessionSearchResults* getResults() const { return m_results.get(); }
    // 0-based; null outside the results.
    const CSessionSearchResult* getItem(int32_t index) const;
    // Forgets the results; the scroll bar gets an empty range.
    void clearItems();
    bool scrollEnsureValid() { return clampSelection(itemCount()); }
    bool scrollBy(int32_t step) { return moveSelection(itemCount(), step, true); }
    bool scrollPage(int32_t step) { return scrollPageBy(itemCount(), step); }
    // Highlights the first result hosted by that user, keeping the highlight
    // on its screen row where it can; none hosted by it: no highlight.
    void scrollUntilUserIdSelected(const UserId& id);
    // The title row and the list together.
    float getHeight() const { return float(getDisplayCount() + 1) * rowHeight; }

    float highlightRowY = 0.0f;
    float textY = 0.0f;
    float nameXOffset = 0.0f;
    float nameColumnWidth = 0.0f, valueColumnWidth = 0.0f;
    paWidgetFont textNormalFont, textHighlightFont;
    vec4 textNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textHighlightColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 titleRowColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 windowColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 rowTintColour{0.0f, 0.0f, 0.0f, 0.0f};
    bool searching = false;

private:
    paLuaWatched<CSessionSearchResults> m_results;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owned reference, given back by dispose or a new one
    CUIQuad m_titleRowQuad;
    CUIQuad m_windowQuad;
    CUIQuad m_stripeQuad;
    CUIQuad m_highlightQuad;
    CTexture2* m_highlightTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CUIQuad m_iconQuad;
    CTexture2* m_iconTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_markTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
};

extern int32_t g_CCustomMatchResultsMenuWidgetRegistration;
// "CCustomMatchResultsMenuWidget" (base "CMenuWidget", made with the draw
// aide and the display count; on the start-up registration list, after the
// search results): setUtilTexture(texture), loadTextures(engine, highlight,
// icon, mark), setResults(results), getItem(index) (1-based; outside the
// results a Lua error, nil without results), clearItems, scrollEnsureValid,
// scrollUntilUserIdSelected(id), scrollBy(step), scrollPageBy(step) -> moved;
// the layout, font and colour properties above, searching, and h (read).
void luaRegisterCCustomMatchResultsMenuWidget(paLuaTableScope& scope);
