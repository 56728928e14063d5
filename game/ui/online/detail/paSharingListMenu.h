#pragma once
// The sharing lists' common part: the entries that match a search, fetched
// from the service a page of 22 at a time as the user scrolls (opening
// around a chosen index, then the page before the first row or after the
// last as the highlight nears either end), the name checks (six running at
// most), and the frame and rows: a tint bar, the ratings as stars and a
// link icon when a local copy exists. The team and player lists give the
// request, the entries and the rows' texts.
//
// Paging stops for good after five failed pages in a row, and when the
// service answers an empty page before its claimed total (the total then
// becomes the rows held), so a server cannot make a list ask forever.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/paWidgetFont.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/ui/online/detail/paSharingListEntry.h"

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

class CAuthToken;
class CFont;
class CFontRenderer;
class CSharingListTask;
class CSharingRequests;
class CTexture2;
class CTextureDrawAide;

class paSharingListMenu : public CMenuWidget {
public:
    static constexpr int32_t kPageSize = 22;
    static constexpr int32_t kMaxErrors = 5;
    static constexpr float kDetailDelay = 0.3f;

    paSharingListMenu(CTextureDrawAide* aide, int32_t displayCount);
    ~paSharingListMenu() override;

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
    int32_t itemCount() const override { return int32_t(m_entries.size()); }
    void render(CEngineServices* engine, float dt, float x, float y, int32_t itemIndex, int32_t row, bool highlighted,
                float highlightAlpha) override;

    // Where requests are made (the caller keeps it alive while set); none:
    // every page request fails.
    void setRequests(CSharingRequests* requests) { m_requests = requests; }
    // A reference of the widget's own, and the drop shadow's.
    void setUtilTexture(CTexture2* texture);
    // Each takes the caller's reference; those held before are given back.
    void setTextures(CTexture2* frame, CTexture2* frameEdge, CTexture2* stars, CTexture2* starsHighlight,
                     CTexture2* link);

    // The search (watched; null asks for nothing more) and the full list's
    // index to open at.
    void setGetListCriteria(CSharingSearchCriteria* criteria, int32_t initialIndex);
    // Advances the page request, the rows' downloads and checks, and once
    // the detail timer has run out asks for the records of the active row,
    // the two after it and the one before; (list changed, a player record
    // downloaded).
    std::pair<bool, bool> updateGetTasks(CEngineServices* engine, const CAuthToken* token, const char* session,
                                         float dt);
    paSharingListEntry* getEntry(int32_t index) const;
    paSharingListEntry* getActiveEntry() const { return getEntry(getActiveItemIndex()); }
    // 0-based, inside the list (a native caller's contract); the entry goes.
    void removeItem(int32_t index);
    bool scrollBy(int32_t step) { return moveSelection(itemCount(), step, itemCount() >= totalAvailable); }
    bool scrollPage(int32_t step) { return scrollPageBy(itemCount(), step); }
    bool scrollEnsureValid() { return clampSelection(itemCount()); }
    // Sets the user's rating of every entry of that service id.
    void updateUserRating(int32_t sharedId, float rating);
    // A page coming, or a row's record held or coming.
    bool isDownloadingSomething() const;
    bool isFetchingPage() const { return m_listTask != nullptr; }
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
    int32_t totalAvailable = 0;

    // The list's class name, for errors.
    virtual const char* listName() const = 0;

protected:
    // Sends the page request; null when none could be made.
    virtual CSharingListTask* sendPageRequest(CSharingRequests* requests, const CAuthToken* token,
                                              const char* session, int32_t start, int32_t limit,
                                              const CSharingSearchCriteria& criteria) = 0;
    // Entry n of a finished page.
    virtual std::unique_ptr<paSharingListEntry> makeEntry(const CSharingListTask& task, int32_t n) = 0;
    virtual bool isLinked(const paSharingListEntry& entry) const = 0;
    // The row's texts at the row's top.
    virtual void drawRowTexts(CFontRenderer* fonts, const paSharingListEntry& entry, float x, float rowTop,
                              const vec4& colour, CFont* font) = 0;
    // Appends a batch not taken from a page, orders every entry by `before`
    // and numbers them in that order; the first row becomes active.
    void takeBatch(std::vector<std::unique_ptr<paSharingListEntry>> batch,
                   bool (*before)(const paSharingListEntry& a, const paSharingListEntry& b));

private:
    void requestPage(const CAuthToken* token, const char* session);
    bool takePage();
    void drawQuad(CTexture2* texture, CUIQuad& quad);

    paLuaWatched<CSharingSearchCriteria> m_criteria;
    CSharingRequests* m_requests = nullptr; // lifetime: the caller's, while set
    std::unique_ptr<CSharingListTask> m_listTask;
    int32_t m_errorCount = 0;
    int32_t m_requestStart = 0;
    int32_t m_initialIndex = 0;
    std::vector<std::unique_ptr<paSharingListEntry>> m_entries;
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

// ---- Lua: the members both lists bind --------------------------------------------

void luaSharingListLoadTextures(paSharingListMenu& menu, lua_State* L, CEngineServices* engine, const char* frame,
                                const char* frameEdge, const char* stars, const char* starsHighlight,
                                const char* link);
void luaSharingListRemoveItem(paSharingListMenu& menu, lua_State* L, paLuaInteger index);
void luaSharingListSetCriteria(paSharingListMenu& menu, CSharingSearchCriteria* criteria, int32_t initialIndex);
std::tuple<bool, bool> luaSharingListUpdateGetTasks(paSharingListMenu& menu, CEngineServices* engine,
                                                    paLuaOptional<CAuthToken*> token,
                                                    paLuaOptional<const char*> session, float dt);

// The methods and properties both lists bind under the same names (all but
// the constructor, getActiveItem and the total's property).
template <class A>
void luaAddSharingListMembers(paLuaClass<A>& c)
{
    c.method("loadTextures", &luaSharingListLoadTextures)
        .method("setUtilTexture", &A::setUtilTexture)
        .method("removeItem", &luaSharingListRemoveItem)
        .method("scrollBy", &A::scrollBy)
        .method("scrollPageBy", &A::scrollPage)
        .method("scrollEnsureValid", &A::scrollEnsureValid)
        .method("setGetListCriteria", &luaSharingListSetCriteria)
        .method("updateGetTasks", &luaSharingListUpdateGetTasks)
        .method("updateUserRating", &A::updateUserRating)
        .method("isDownloadingSomething", &A::isDownloadingSomething)
        .method("havingConnectivityProblems", &A::havingConnectivityProblems)
        .field("frameX", &A::frameX)
        .field("frameY", &A::frameY)
        .field("frameW", &A::frameW)
        .field("frameH", &A::frameH)
        .field("evenRowTintY", &A::evenRowTintY)
        .field("evenRowTintH", &A::evenRowTintH)
        .field("leftAreaW", &A::leftAreaW)
        .field("starsX", &A::starsX)
        .field("starsY", &A::starsY)
        .field("starsXInc", &A::starsXInc)
        .field("nameX", &A::nameX)
        .field("nameY", &A::nameY)
        .field("linkX", &A::linkX)
        .field("linkY", &A::linkY)
        .field("evenRowTint", &A::evenRowTint)
        .field("highlightRowColour", &A::highlightRowColour)
        .field("leftAreaColour", &A::leftAreaColour)
        .field("nameNormalColour", &A::nameNormalColour)
        .field("nameHighlightColour", &A::nameHighlightColour)
        .property("nameFont", &luaWidgetFontOf<paSharingListMenu, &paSharingListMenu::nameFont>,
                  &luaSetWidgetFont<paSharingListMenu, &paSharingListMenu::nameFont>);
}
