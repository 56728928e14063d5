#pragma once
// The scrolling table of a leaderboard in one of three layouts: the online
// board (five value columns), the experience board and the career board
// (one value column each, on the widget's right half). A rank and a name
// column come first; the local user's own row has its own text colour.
// An empty board says so unless a retrieval is marked as in progress.
//
// Rows belong to scripts: the widget watches each (a row a script disposed
// is skipped) and its Lua binding keeps each row's value alive with the
// widget while listed.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/transport/UserId.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"

#include <memory>
#include <vector>

class CLeaderboardRow;
class CTexture2;
class CTextureDrawAide;
class CLeaderboardMenuWidget;
PA_LUA_CLASS(CLeaderboardMenuWidget, g_CLeaderboardMenuWidgetClassInfo);

class CLeaderboardMenuWidget : public CMenuWidget {
public:
    // The online board's value columns.
    static constexpr int32_t kOnlineColumns = 5;

    CLeaderboardMenuWidget(CTextureDrawAide* aide, int32_t displayCount);
    ~CLeaderboardMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CLeaderboardMenuWidgetClassInfo)

    // Gives back the util and highlight textures.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;
    // The highlight texture there and loaded.
    bool isLoaded() const override;
    int32_t itemCount() const override { return int32_t(m_rows.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // A reference of the widget's own (the caller keeps its one).
    void setUtilTexture(CTexture2* texture);
    // Takes the caller's reference; the one held before is given back.
    void setHighlightTexture(CTexture2* texture);

    // Appends the row (watched, not held); the scroll bar gets the new range.
    void addItem(CLeaderboardRow* row);
    // 0-based; null outside the table or for a row that ended.
    CLeaderboardRow* getItem(int32_t index) const;
    // 0-based, inside the table (a native caller's contract). Keeps the
    // highlight inside the shorter table.
    void removeItem(int32_t index);
    void clearItems();
    bool scrollEnsureValid() { return clampSelection(itemCount()); }
    bool scrollBy(int32_t step) { return moveSelection(itemCount(), step, true); }
    bool scrollPage(int32_t step) { return scrollPageBy(itemCount(), step); }
    // Selects the first row of that user (in the page that holds it), or the
    // first row when none is the user's.
    void scrollUntilUserIdSelected(const UserId& id);

    void showXPBoard() { m_online = m_career = false; }
    void showOnlineBoard() { m_online = true, m_career = false; }
    void showCareerBoard() { m_career = true, m_online = false; }
    bool isOnlineBoard() const { return m_online; }
    bool isCareerBoard() const { return m_career; }
    void setWorking(bool working) { m_working = working; }
    void setUserId(const UserId& id) { m_userId = id; }

    float highlightRowY = 0.0f;
    float textY = 0.0f;
    float nameXOffset = 0.0f;
    float rankColumnWidth = 0.0f, nameColumnWidth = 0.0f, valueColumnWidth = 0.0f;
    paWidgetFont textNormalFont, textHighlightFont;
    vec4 textNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 textHighlightColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 userRowTextColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 titleRowColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 windowColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 columnTintColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    void updateScrollBarRange();
    // The left edge and width of value cell i from a row's left x.
    float valueCellX(float x, int32_t i) const;
    float valueCellWidth() const;

    std::vector<std::unique_ptr<paLuaWatched<CLeaderboardRow>>> m_rows;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owned reference, given back by dispose or a new one
    CUIQuad m_titleRowQuad;
    CUIQuad m_windowQuad;
    CUIQuad m_columnTintQuad;
    CUIQuad m_highlightQuad;
    CTexture2* m_highlightTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    UserId m_userId;
    bool m_online = false;
    bool m_career = false;
    bool m_working = false;
};

extern int32_t g_CLeaderboardMenuWidgetRegistration;
// "CLeaderboardMenuWidget" (base "CMenuWidget", made with the draw aide and
// the display count; on the start-up registration list, after the
// leaderboard classes): setUtilTexture(texture), loadTextures(engine,
// highlight), addItem(row), getItem(index), removeItem(index) (1-based;
// outside the table a Lua error), clearItems, scrollEnsureValid,
// scrollUntilUserIdSelected(id), scrollBy(step), scrollPageBy(step) ->
// moved, showXPBoard, showOnlineBoard, showCareerBoard, setWorking(flag),
// setUserId(id); the layout, font and colour properties above.
void luaRegisterCLeaderboardMenuWidget(paLuaTableScope& scope);
