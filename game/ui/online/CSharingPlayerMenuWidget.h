#pragma once
// The list of players on the sharing service (the paging, checks, stars and
// link of the sharing lists, detail/paSharingListMenu.h): the players that
// match a search, or a batch taken from a finished player-info request,
// ordered by name after its first three characters. Each row also shows the
// player's name once it passed its check (a placeholder before, a cut form
// after a fail, a localised text for the default name); the link icon shows
// when the player manager holds the local copy.
#include "game/ui/online/CSharingPlayerMenuItem.h"
#include "game/ui/online/detail/paSharingListMenu.h"

class CPlayerManager;
class CSharingPlayerGetInfo;
class CSharingPlayerMenuWidget;
PA_LUA_CLASS(CSharingPlayerMenuWidget, g_CSharingPlayerMenuWidgetClassInfo);

class CSharingPlayerMenuWidget : public paSharingListMenu {
public:
    CSharingPlayerMenuWidget(CTextureDrawAide* aide, int32_t displayCount, CPlayerManager* players);
    ~CSharingPlayerMenuWidget() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CSharingPlayerMenuWidgetClassInfo)

    const char* listName() const override { return "CSharingPlayerMenuWidget"; }
    CSharingPlayerMenuItem* getItem(int32_t index) const
    {
        return static_cast<CSharingPlayerMenuItem*>(getEntry(index));
    }
    CSharingPlayerMenuItem* getActiveItem() const { return getItem(getActiveItemIndex()); }
    // Adds the request's players and orders the whole list by name after
    // its first three characters (byte order); the total is left as it is.
    void addItemsFromGetInfoTask(const CSharingPlayerGetInfo& task);

protected:
    CSharingListTask* sendPageRequest(CSharingRequests* requests, const CAuthToken* token, const char* session,
                                      int32_t start, int32_t limit, const CSharingSearchCriteria& criteria) override;
    std::unique_ptr<paSharingListEntry> makeEntry(const CSharingListTask& task, int32_t n) override;
    bool isLinked(const paSharingListEntry& entry) const override;
    void drawRowTexts(CFontRenderer* fonts, const paSharingListEntry& entry, float x, float rowTop,
                      const vec4& colour, CFont* font) override;

private:
    CPlayerManager* m_players; // lifetime: the profile's, which outlives the front end's lists
};

// "CSharingPlayerMenuWidget" (base "CMenuWidget", made with the draw aide,
// the display count and the player manager; the hub's sharing-player row,
// after the item): the team list's members under the same names
// (updateUserRating by player id), without eraX, with the total as
// totalPlayersAvailable.
void luaRegisterCSharingPlayerMenuWidget(paLuaTableScope& scope);
