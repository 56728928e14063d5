/*
 * Supplies the player-specific steps of the shared sharing list: the page request, the entry made
 * from each reply row, the link test and the row's text. Entries are created here as
 * CSharingPlayerMenuItem, which is what lets isLinked and drawRowTexts cast the base reference
 * without a test. Besides the paged search there is a second way in, addItemsFromGetInfoTask,
 * which builds a batch from a finished request and has it ordered by surname.
 */
#include "game/ui/online/CSharingPlayerMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/CSharingTeamRequests.h"
#include "game/online/sharing/CSharingTasks.h"

#include <cstring>
#include <string_view>

namespace {

// The name after its first three characters (its initial, ". "), empty when shorter.
std::string_view surnameKey(const paSharingListEntry& entry)
{
    // The view points into the entry's own string, so it is good only while that name is left
    // unchanged. "A. Smith" gives "Smith"; a name of exactly three characters also gives an empty
    // key, which sorts first.
    const std::string_view name(entry.listedName().c_str());
    return name.size() > 3 ? name.substr(3) : std::string_view();
}

// A strict less-than on bytes: "A. Smith" and "B. Smith" count as equal, and capitals come before
// small letters, so "A. Zed" precedes "B. adams".
bool bySurname(const paSharingListEntry& a, const paSharingListEntry& b) { return surnameKey(a) < surnameKey(b); }

} // namespace

// A null manager is simply stored; isLinked then answers false for every row.
CSharingPlayerMenuWidget::CSharingPlayerMenuWidget(CTextureDrawAide* aide, int32_t displayCount,
                                                   CPlayerManager* players)
    : paSharingListMenu(aide, displayCount), m_players(players)
{
}

CSharingPlayerMenuWidget::~CSharingPlayerMenuWidget() = default;

CSharingListTask* CSharingPlayerMenuWidget::sendPageRequest(CSharingRequests* requests, const CAuthToken* token,
                                                            const char* session, int32_t start, int32_t limit,
                                                            const CSharingSearchCriteria& criteria)
{
    // makeEntry casts the finished task to CSharingPlayerGetList, so the request chosen here and
    // that cast must change together.
    return requests->listPlayers(token, session, start, limit, criteria);
}

std::unique_ptr<paSharingListEntry> CSharingPlayerMenuWidget::makeEntry(const CSharingListTask& task, int32_t n)
{
    CSharingPlayerListing listing;
    static_cast<const CSharingPlayerGetList&>(task).fillItem(n, &listing);
    auto item = std::make_unique<CSharingPlayerMenuItem>();
    item->setListing(listing);
    return item;
}

void CSharingPlayerMenuWidget::addItemsFromGetInfoTask(const CSharingPlayerGetInfo& task)
{
    // Entries are collected apart from the list and handed over in one go, so the ordering runs
    // once for the batch and not once per player.
    std::vector<std::unique_ptr<paSharingListEntry>> batch;
    for (int32_t n = 0; n < task.getNumberGotten(); ++n) {
        CSharingPlayerListing listing;
        task.fillItem(n, &listing);
        auto item = std::make_unique<CSharingPlayerMenuItem>();
        item->setListing(listing);
        batch.push_back(std::move(item));
    }
    // Ownership of the new rows moves to the list here. The call is made even when the request
    // brought no players.
    takeBatch(std::move(batch), &bySurname);
}

bool CSharingPlayerMenuWidget::isLinked(const paSharingListEntry& entry) const
{
    return static_cast<const CSharingPlayerMenuItem&>(entry).getPlayerIsLinked(m_players);
}

void CSharingPlayerMenuWidget::drawRowTexts(CFontRenderer* fonts, const paSharingListEntry& entry, float x,
                                            float rowTop, const vec4& colour, CFont* font)
{
    const auto& item = static_cast<const CSharingPlayerMenuItem&>(entry);
    const float textX = x + nameX, textY = rowTop + nameY;
    // The raw name is compared, before the check state is looked at, so a player with the default
    // name gets the localised text at once and never shows as pending.
    if (strcmp(item.playerName.c_str(), CSharingPlayerMenuItem::kDefaultPlayerName) == 0) {
        drawTextVirtualScreen(fonts, textX, textY, Localise("DefaultPlayerNameOverride"), colour, font, 1.0f, false);
    } else if (item.nameChecked) {
        // The name may fill the space from its own left edge to the link icon, less a gap of 4:
        // with nameX 40 and linkX 300 that is 256. After a failed check getPlayerName already
        // returns the cut form, which is trimmed the same way.
        const paString name = trimTextVirtual(fonts, item.getPlayerName(), linkX - nameX - 4.0f, font, 1.0f);
        drawTextVirtualScreen(fonts, textX, textY, name.c_str(), colour, font, 1.0f, false);
    } else {
        drawTextVirtualScreen(fonts, textX, textY, Localise("CensorshipPending"), colour, font, 1.0f, false);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSharingPlayerMenuWidgetClassInfo;

namespace {

using PlayerRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CSharingPlayerMenuWidget* makePlayerMenu(CTextureDrawAide* aide, PlayerRows rows, CPlayerManager* players)
{
    // The range type has already held the count to 1 to 1024, so the constructor gets at least one
    // row from Lua.
    return new CSharingPlayerMenuWidget(aide, int32_t(rows.value), players);
}

} // namespace

void luaRegisterCSharingPlayerMenuWidget(paLuaTableScope& scope)
{
    using A = CSharingPlayerMenuWidget;
    // The base class and the argument types come first; the search criteria and the auth token are
    // needed by the list members that the entries helper adds.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CSharingSearchCriteriaRegistration);
    luaRunClassRegistration(scope, g_CAuthTokenRegistration);
    luaBeginClass<A, CMenuWidget>(scope, "CSharingPlayerMenuWidget")
        .handleFactory<&makePlayerMenu>()
        .entries(&luaAddSharingListMembers<A>)
        .method("getActiveItem", &A::getActiveItem)
        .field("totalPlayersAvailable", &A::totalAvailable);
}
