/*
 * Fills a club menu from the club manager's table. The list is cleared, the special entries go in
 * first, then each candidate club runs through the option filters and, when it passes, becomes an
 * item with its texts, rank and star ratings. Candidates come from the options' own list when
 * there is one, otherwise from the valid slots of the table. Sorting and the choice of the active
 * item come last, once the list is complete.
 */
#include "game/ui/clubs/paClubMenuPopulation.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/paUiTextures.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/rules/format/CMatchType.h"
#include "game/ui/clubs/CClubListOptions.h"
#include "game/ui/clubs/CClubMenuItem.h"
#include "game/ui/clubs/CClubMenuWidget.h"

#include <memory>

void addSpecialClubMenuItem(CClubMenuWidget& widget, CEngineServices* engine, const char* labelKey,
                            const char* textureName)
{
    CClubMenuItem item;
    item.clubId = CClubMenuItem::kNotAClub;
    item.name = paString::fromCString(Localise(labelKey));
    item.rank = CClubMenuItem::kNoRank;
    if (paTextureManager* textures = uiTextureManager(engine))
        item.adoptIcon(textures->load(textureName));
    widget.addItem(item);
}

void populateClubMenuWithClub(CEngineServices* engine, const CPlayerManager& players, CClubMenuWidget& widget,
                              const CClub& club, const CClubListOptions& options)
{
    // Each filter returns before any item is built, so a club that fails one costs no text fitting
    // and no match club.
    if (options.mustHaveAtLeast1Lineup && club.lineupCountBounded() == 0)
        return;
    if (options.mustNotContainPlayerId != CPlayer::INVALID_PLAYER_ID &&
        club.containsPlayer(options.mustNotContainPlayerId))
        return;
    if (options.mustNotHaveFullRoster && club.playerCount() >= CClub::MAX_ROSTER_SIZE)
        return;
    CClubMenuItem item;
    item.clubId = club.id;
    item.name = widget.fitTitleText(engine, club.getName());
    item.iconKey = club.getIconKey();
    item.era = paString::fromCString(Localise(club.getEraKey()));
    item.rank = club.rank;
    // Star ratings need a default first-class lineup; without one the item keeps the star values
    // it was constructed with.
    if (club.getDefaultLineup(MT_FirstClass)) {
        // A match club is near 40 KB: made on the heap, for this item only.
        auto match = std::make_unique<CMatchClub>();
        // The club is const here, so setup works from a local copy, and the lineup and uniform
        // indices are read from that same copy to stay in step with it.
        CClub copy = club;
        match->setupFromClub(copy, players, nullptr, copy.defaultLineupIndex[MT_FirstClass],
                             copy.defaultUniformIndex[MT_FirstClass]);
        item.battingStars = uint8_t(match->determineBattingStarRating());
        item.bowlingStars = uint8_t(match->determineBowlingStarRating());
        match->clearPlayers();
    }
    widget.addItem(item);
}

void populateClubMenuWidget(CClubManager& clubs, CEngineServices* engine, const CPlayerManager& players,
                            CClubMenuWidget& widget, const CClubListOptions& options)
{
    widget.clearItems();
    // Offered only while a slot is free: with a capacity of 50 and 50 clubs the difference is 0
    // and the entry is left out.
    if (options.wantCreateNewIfPossible && clubs.getCapacity() - clubs.getCount() > 0)
        addSpecialClubMenuItem(widget, engine, "New", kClubMenuSpecialIcon);
    if (options.wantAdd)
        addSpecialClubMenuItem(widget, engine, "Add", kClubMenuSpecialIcon);
    const CClubList* outside = options.getFromOutsideList();
    // Both sources below go through this one check, so the outside list excludes a club even when
    // the from list names it.
    auto offer = [&](uint8_t id) {
        if (outside && outside->contains(id))
            return;
        // A listed id is offered whether its slot holds a club or not; an id
        // past the table has no slot and brings no item.
        if (const CClub* club = clubs.getClubSlot(id))
            populateClubMenuWithClub(engine, players, widget, *club, options);
    };
    if (const CClubList* from = options.getFromList()) {
        for (int32_t i = 0; i < from->getCount(); ++i)
            offer(from->ids[i]);
    } else {
        // The counter is wider than an id on purpose: a uint8_t would wrap from 255 to 0 and never
        // reach a capacity of 256.
        for (int32_t id = 0; id < clubs.getCapacity(); ++id)
            if (clubs.isValid(id))
                offer(uint8_t(id));
    }
    if (options.sortByName)
        widget.sortByName();
    // Set after the sort, because sorting can bring another item to the top.
    widget.setActiveItem(0, 0);
}

// ---- Lua --------------------------------------------------------------------

namespace {

void clubMenuPopulate(CClubManager& clubs, CEngineServices* engine, const CPlayerManager& players,
                      CClubMenuWidget& widget, const CClubListOptions& options)
{
    populateClubMenuWidget(clubs, engine, players, widget, options);
}

} // namespace

void luaRegisterClubMenuPopulation(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CEngineServicesRegistration);
    luaRunClassRegistration(scope, g_CClubListOptionsRegistration);
    // Continues a class that must already exist, which is why the manager's own registration is
    // run first above.
    luaContinueClass<CClubManager>(scope)
        .method("populateClubMenuWidget", &clubMenuPopulate)
        .function("populateClubMenuWithClub", &populateClubMenuWithClub);
}
