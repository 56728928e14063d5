#pragma once
// The list of teams on the sharing service that match a search (the paging,
// checks, stars and link of the sharing lists, detail/paSharingListMenu.h).
// Each row also shows the abbreviation of the team's era and its name once
// the name has passed its check (a placeholder before, a cut form after a
// fail); the link icon shows when the club manager holds the local copy.
#include "game/ui/online/CSharingTeamMenuItem.h"
#include "game/ui/online/detail/paSharingListMenu.h"

class CClubManager;
class CSharingTeamMenuWidget;
PA_LUA_CLASS(CSharingTeamMenuWidget, g_CSharingTeamMenuWidgetClassInfo);

class CSharingTeamMenuWidget : public paSharingListMenu {
public:
    CSharingTeamMenuWidget(CTextureDrawAide* aide, int32_t displayCount, CClubManager* clubs);
    ~CSharingTeamMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CSharingTeamMenuWidgetClassInfo)

    const char* listName() const override { return "CSharingTeamMenuWidget"; }
    CSharingTeamMenuItem* getItem(int32_t index) const { return static_cast<CSharingTeamMenuItem*>(getEntry(index)); }
    CSharingTeamMenuItem* getActiveItem() const { return getItem(getActiveItemIndex()); }

    float eraX = 0.0f;

protected:
    CSharingListTask* sendPageRequest(CSharingRequests* requests, const CAuthToken* token, const char* session,
                                      int32_t start, int32_t limit, const CSharingSearchCriteria& criteria) override;
    std::unique_ptr<paSharingListEntry> makeEntry(const CSharingListTask& task, int32_t n) override;
    bool isLinked(const paSharingListEntry& entry) const override;
    void drawRowTexts(CFontRenderer* fonts, const paSharingListEntry& entry, float x, float rowTop,
                      const vec4& colour, CFont* font) override;

private:
    CClubManager* m_clubs; // lifetime: the profile's, which outlives the front end's lists
};

// "CSharingTeamMenuWidget" (base "CMenuWidget", made with the draw aide, the
// display count and the club manager; the hub's sharing-team row, after
// the item): loadTextures(engine, frame, frameEdge, stars, starsHighlight,
// link), setUtilTexture(texture), getActiveItem, removeItem(index)
// (1-based; outside the list a Lua error), scrollBy(n), scrollPageBy(n) ->
// moved, scrollEnsureValid, setGetListCriteria(criteria, initialIndex),
// updateGetTasks(engine, authToken, session, dt) -> list changed, captain
// downloaded, updateUserRating(teamId, rating), isDownloadingSomething,
// havingConnectivityProblems; the layout, colour and font properties,
// eraX and totalAvailable.
void luaRegisterCSharingTeamMenuWidget(paLuaTableScope& scope);
