/*
 * Fills and clears the plain record of one bracket match and lets scripts read three of its
 * values. The setters write fields and nothing else: setResult marks the match as played and
 * passes the outcome to setHomeWon, which by itself changes the loss flags alone.
 */
#include "game/ui/competitions/CKnockoutItem.h"

#include "engine/luabind/paLuaBind.h"

void CKnockoutItem::setHomeClub(uint8_t id, const paString& name)
{
    homeClubId = id;
    homeClubName = name;
}

void CKnockoutItem::setAwayClub(uint8_t id, const paString& name)
{
    awayClubId = id;
    awayClubName = name;
}

void CKnockoutItem::setHomeWon(bool homeWon)
{
    // One flag ends up set and the other clear, so a draw can't be expressed; both are clear in a
    // new or reset record.
    homeLost = !homeWon;
    awayLost = homeWon;
}

void CKnockoutItem::setResult(bool homeWon)
{
    hasResult = true;
    setHomeWon(homeWon);
}

void CKnockoutItem::reset()
{
    homeClubId = kNoClub;
    homeClubName = paString();
    hasHomeText = false;
    homeText = paString();
    awayClubId = kNoClub;
    awayClubName = paString();
    hasAwayText = false;
    awayText = paString();
    hasResult = false;
    homeLogo = nullptr;
    awayLogo = nullptr;
    homeLost = false;
    awayLost = false;
    homeMirrored = false;
    awayMirrored = false;
    disabled = false;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CKnockoutItemClassInfo;

namespace {

// Stored indices start at 0 and scripts count from 1, so a stored round 2 reads as 3.
int32_t knockoutItemRound(const CKnockoutItem& item) { return item.roundIndex + 1; }
int32_t knockoutItemMatch(const CKnockoutItem& item) { return item.matchIndex + 1; }
bool knockoutItemHasResult(const CKnockoutItem& item) { return item.hasResult; }

} // namespace

void luaRegisterCKnockoutItem(paLuaTableScope& scope)
{
    luaBeginClass<CKnockoutItem>(scope, "CKnockoutItem")
        .property("roundIndex", &knockoutItemRound)
        .property("matchIndex", &knockoutItemMatch)
        .property("hasResult", &knockoutItemHasResult);
}
