#pragma once
// The list of teams on the sharing service that match a search, fetched a
// page of 22 at a time as the user scrolls: opening around a chosen index,
// then the page before the first row or after the last as the highlight
// nears either end. Each row shows the team's ratings as stars, its era's
// abbreviation, a link icon when a local copy exists, and its name once the
// name has passed its check (a placeholder before, a cut form after a fail).
//
// Paging stops for good after five failed pages in a row, and when the
// service answers an empty page before its claimed total (the total then
// becomes the rows held), so a server cannot make the list ask forever.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "game/ui/online/CSharingTeamMenuItem.h"

#include <memory>
#include <utility>
#include <vector>

class CAuthToken;
class CClubManager;
class CSharingRequests;
class CSharingSearchCriteria;
class CSharingTeamGetList;
class CTexture2;
class CTextureDrawAide;
class CSharingTeamMenuWidget;
PA_LUA_CLASS(CSharingTeamMenuWidget, g_CSharingTeamMenuWidgetClassInfo);

class CSharingTeamMenuWidget : public CMenuWidget {
public:
    static constexpr int32_t kPageSize = 22;
    static constexpr int32_t kMaxErrors = 5;
    static constexpr int32_t kMaxRunningChecks = 6;
    static constexpr float kDetailDelay = 0.3f;

    CSharingTeamMenuWidget(CTextureDrawAide* aide, int32_t displayCount, CClubManager* clubs);
    ~CSharingTeamMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CSharingTeamMenuWidgetClassInfo)

    // Ends the page request and the rows, gives back the textures.
    void dispose() override;
    void update(CEngineServices* engine, float dt) override;
    // The frame texture set and all five loaded.
    bool isLoaded() const override;
    void fadeIn(float duration) override;
    void fadeOut(float duration) override;
    // The base's; a change moves an attached scroll bar to the first row's
    // place in the full list and restarts the detail timer.
    bool setActiveItem(int32_t start, int32_t highlight) override;
    int32_t itemCount() const override { return int32_t(m_items.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Where requests are made (watched by no one: the caller keeps it alive
    // while set); none: every page request fails.
    void setRequests(CSharingRequests* requests) { m_requests = requests; }
    // A reference of the widget's own, and the drop shadow's.
    void setUtilTexture(CTexture2* texture);
    // Each takes the caller's reference; those held before are given back.
    void setTextures(CTexture2* frame, CTexture2* frameEdge, CTexture2* stars, CTexture2* starsHighlight,
                     CTexture2* link);

    // The search (watched; null asks for nothing more) and the full list's
    // index to open at.
    void setGetListCriteria(CSharingSearchCriteria* criteria, int32_t initialIndex);
    // Advances the page request and the name checks; (list changed, captain
    // downloaded).
    std::pair<bool, bool> updateGetTasks(CEngineServices* engine, const CAuthToken* token, const char* session,
                                         float dt);
    CSharingTeamMenuItem* getActiveItem() const;
    CSharingTeamMenuItem* getItem(int32_t index) const;
    // 0-based, inside the list (a native caller's contract).
    void removeItem(int32_t index);
    bool scrollBy(int32_t step) { return moveSelection(itemCount(), step, itemCount() >= totalAvailable); }
    bool scrollPage(int32_t step) { return scrollPageBy(itemCount(), step); }
    bool scrollEnsureValid() { return clampSelection(itemCount()); }
    void updateUserRating(int32_t teamId, float rating);
    bool isDownloadingSomething() const { return m_listTask != nullptr; }
    bool havingConnectivityProblems() const { return m_errorCount == kMaxErrors; }
    int32_t errorCount() const { return m_errorCount; }
    float detailTimer() const { return m_detailTimer; }

    float frameX = 0.0f, frameY = 0.0f, frameW = 0.0f, frameH = 0.0f;
    float evenRowTintY = 0.0f, evenRowTintH = 0.0f;
    vec4 evenRowTint{0.0f, 0.0f, 0.0f, 0.0f};
    float leftAreaW = 0.0f;
    vec4 leftAreaColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 highlightRowColour{0.0f, 0.0f, 0.0f, 0.0f};
    float starsX = 0.0f, starsY = 0.0f, starsXInc = 0.0f;
    paWidgetFont nameFont;
    vec4 nameNormalColour{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 nameHighlightColour{0.0f, 0.0f, 0.0f, 0.0f};
    float nameX = 0.0f, nameY = 0.0f;
    float linkX = 0.0f, linkY = 0.0f;
    float eraX = 0.0f;
    int32_t totalAvailable = 0;

private:
    void requestPage(const CAuthToken* token, const char* session);
    bool takePage();
    void runNameChecks(const CAuthToken* token, float dt);
    void drawQuad(CTexture2* texture, CUIQuad& quad);

    CClubManager* m_clubs; // lifetime: the profile's, which outlives the front end's lists
    paLuaWatched<CSharingSearchCriteria> m_criteria;
    CSharingRequests* m_requests = nullptr; // lifetime: the caller's, while set
    std::unique_ptr<CSharingTeamGetList> m_listTask;
    int32_t m_errorCount = 0;
    int32_t m_requestStart = 0;
    int32_t m_initialIndex = 0;
    std::vector<std::unique_ptr<CSharingTeamMenuItem>> m_items;
    float m_detailTimer = 0.0f;
    CTextureDrawAide* m_aide; // lifetime: the aide outlives every widget (the engine's "uiRenderAide")
    CTexture2* m_utilTexture = nullptr; // lifetime: owned reference, given back by dispose or a new one
    CUIQuad m_frameQuad;
    CTexture2* m_frameTexture = nullptr;          // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_frameEdgeTexture = nullptr;      // lifetime: owned reference, given back by dispose or a new load
    CDropShadowWidget m_dropShadow;
    CUIQuad m_tintQuad;
    CUIQuad m_leftAreaQuad;
    CUIQuad m_highlightQuad;
    CUIQuad m_starQuad;
    CTexture2* m_starsTexture = nullptr;          // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_starsHighlightTexture = nullptr; // lifetime: owned reference, given back by dispose or a new load
    CTexture2* m_linkTexture = nullptr;           // lifetime: owned reference, given back by dispose or a new load
};

// "CSharingTeamMenuWidget" (base "CMenuWidget", made with the draw aide, the
// display count and the club manager; the hub's sharing-team row, after
// the item): loadTextures(engine, frame,
// frameEdge, stars, starsHighlight, link), setUtilTexture(texture),
// getActiveItem, removeItem(index) (1-based; outside the list a Lua error),
// scrollBy(n), scrollPageBy(n) -> moved, scrollEnsureValid,
// setGetListCriteria(criteria, initialIndex), updateGetTasks(engine,
// authToken, session, dt) -> list changed, captain downloaded,
// updateUserRating(teamId, rating), isDownloadingSomething,
// havingConnectivityProblems; the layout, colour and font properties above
// and totalAvailable.
void luaRegisterCSharingTeamMenuWidget(paLuaTableScope& scope);
