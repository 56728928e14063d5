/*
 * Adds list-filling members to the player manager's script class. For the player menu, the manager
 * collects entries that match the search options, and these replace the menu's items and are
 * sorted. For the batting and bowling tables, one shared template checks the match type, has the
 * manager collect rows through a member pointer, hands them to the table and repairs the active
 * row. Both paths gather their data in a local vector before they change the widget.
 */
#include "game/ui/clubs/paPlayerManagerLists.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/statistics/CBattingStatisticFilters.h"
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticFilters.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "game/ui/clubs/CPlayerMenuItem.h"
#include "game/ui/clubs/CPlayerMenuWidget.h"
#include "game/ui/tables/CStatisticsBattingMenuWidget.h"
#include "game/ui/tables/CStatisticsBowlingMenuWidget.h"

#include <vector>

namespace {

// Shared by both menu members, which differ only in skipRoster. The manager decides which players
// match; this function turns its entries into items, replacing whatever the menu held.
void playerManagerListsFillMenu(CPlayerManager& manager, CPlayerMenuWidget& menu, const CClubManager& clubs,
                                paLuaOptional<CClubManager*> otherClubs, const CPlayerSearchOptions& options,
                                const CClub* skipRoster, bool addCreateEntry)
{
    std::vector<CPlayerManager::MenuEntry> entries;
    // A nil second club manager from the script is passed on as null.
    manager.collectMenuEntries(&clubs, otherClubs.present ? otherClubs.value : nullptr, options, skipRoster,
                               addCreateEntry, &entries);
    menu.clearItems();
    for (const CPlayerManager::MenuEntry& entry : entries) {
        // A negative id marks an entry with no player behind it, so it must not reach getPlayer;
        // it becomes an item built from null, which sortItems places ahead of the players.
        if (entry.playerId < 0)
            menu.addItem(CPlayerMenuItem(nullptr));
        else
            menu.addItem(CPlayerMenuItem(manager.getPlayer(entry.playerId), entry.clubIds, entry.clubCount));
    }
    // Sorted once after the last item is added, so the order of the collected entries does not
    // decide the order on screen.
    menu.sortItems();
}

void playerManagerListsAddPlayers(CPlayerManager& manager, CPlayerMenuWidget& menu, const CClubManager& clubs,
                                  paLuaOptional<CClubManager*> otherClubs, const CPlayerSearchOptions& options,
                                  bool addCreateEntry)
{
    // The null says that no roster is to be skipped.
    playerManagerListsFillMenu(manager, menu, clubs, otherClubs, options, nullptr, addCreateEntry);
}

void playerManagerListsAddOtherClubs(CPlayerManager& manager, CPlayerMenuWidget& menu, const CClubManager& clubs,
                                     paLuaOptional<CClubManager*> otherClubs, const CClub& club,
                                     const CPlayerSearchOptions& options, bool addCreateEntry)
{
    // Passes the given club as the roster to skip, the one difference from
    // playerManagerListsAddPlayers.
    playerManagerListsFillMenu(manager, menu, clubs, otherClubs, options, &club, addCreateEntry);
}

// A match type names one of the player's career blocks.
void playerManagerListsCheckMatchType(lua_State* L, const char* method, bool international, paLuaInteger matchType)
{
    // The international blocks are counted separately, so the upper limit depends on the flag:
    // match type 3 passes with 4 blocks, but with 3 international blocks it raises an error that
    // gives the range as 0 to 2.
    const int32_t blocks = international ? CPlayer::kInternationalBlocks : CPlayer::kMatchTypeBlocks;
    // The range is tested on the script's value as it came, before playerManagerListsShow narrows
    // it to int32_t.
    if (matchType.value < 0 || matchType.value >= blocks)
        luaL_error(L, "CPlayerManager.%s: match type %d is not 0 to %d%s", method, int(matchType.value), blocks - 1,
                   international ? " (international)" : "");
}

// The rows from the chosen blocks go in; an active row the new rows no
// longer have goes back to the first.
template <class Table, class Filters, class Row>
void playerManagerListsShow(CPlayerManager& manager, lua_State* L, const char* method, Table& table,
                            const Filters& filters, bool includeBase, bool includeEarned, bool international,
                            paLuaInteger matchType,
                            void (CPlayerManager::*collect)(const Filters&, bool, bool, bool, int32_t,
                                                            std::vector<Row>*))
{
    // Must stay ahead of the vector: luaL_error does not return here, and in a Lua built as C it
    // jumps past C++ destructors. It also keeps a bad match type from reaching the collector, and
    // the table keeps its old rows.
    playerManagerListsCheckMatchType(L, method, international, matchType);
    std::vector<Row> rows;
    (manager.*collect)(filters, includeBase, includeEarned, international, int32_t(matchType.value), &rows);
    // The rows are local and end with this call, so the table must not go on pointing into them.
    table.setRows(rows.data(), int32_t(rows.size()));
    const int32_t active = table.getActiveItemIndex();
    // An active index that still fits is kept, so changing a filter need not lose the place: with
    // 5 new rows, index 4 stays and index 7 goes back to 0. With no rows every index fails the
    // test and 0 is set.
    if (active < 0 || active >= int32_t(rows.size()))
        table.setActiveItem(0, 0);
}

void playerManagerListsShowBatting(CPlayerManager& manager, lua_State* L, CStatisticsBattingMenuWidget& table,
                                   const CBattingStatisticFilters& filters, bool includeBase, bool includeEarned,
                                   bool international, paLuaInteger matchType)
{
    // The member pointer fixes the template's Row type, so the collector and the table have to
    // agree on it; the name is used only in the error text.
    playerManagerListsShow(manager, L, "showBattingStatistics", table, filters, includeBase, includeEarned,
                           international, matchType, &CPlayerManager::collectBattingRows);
}

void playerManagerListsShowBowling(CPlayerManager& manager, lua_State* L, CStatisticsBowlingMenuWidget& table,
                                   const CBowlingStatisticFilters& filters, bool includeBase, bool includeEarned,
                                   bool international, paLuaInteger matchType)
{
    // Same path as batting, with the bowling collector, filters and table.
    playerManagerListsShow(manager, L, "showBowlingStatistics", table, filters, includeBase, includeEarned,
                           international, matchType, &CPlayerManager::collectBowlingRows);
}

} // namespace

void luaRegisterPlayerManagerLists(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaRunClassRegistration(scope, g_CBattingStatisticFiltersRegistration);
    luaRunClassRegistration(scope, g_CBowlingStatisticFiltersRegistration);
    luaRunClassRegistration(scope, g_CStatisticsBattingMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CStatisticsBowlingMenuWidgetRegistration);
    // The class is extended, not begun, so its own registration has to run before this; the other
    // registrations cover the classes the new members take as arguments.
    luaContinueClass<CPlayerManager>(scope)
        .method("addPlayersToMenu", &playerManagerListsAddPlayers)
        .method("addPlayersFromOtherClubsToMenu", &playerManagerListsAddOtherClubs)
        .method("showBattingStatistics", &playerManagerListsShowBatting)
        .method("showBowlingStatistics", &playerManagerListsShowBowling);
}
