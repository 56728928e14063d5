#include "game/metagame/clubs/CClub.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedText.h"
#include "game/online/CStringVerification.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

namespace {

constexpr const char* kClubEraNames[ClubEra_Count] = {
    "PreHistoric", "Year1800s", "Year1900s", "Year1910s", "Year1920s", "Year1930s",
    "Year1940s",   "Year1950s", "Year1960s", "Year1970s", "Year1980s", "Year1990s",
    "Year2000s",   "CurrentGeneration", "FutureGeneration", "AllTimeBest", "FanFavourites", "BadBoys",
};

int32_t clubBoundedCount(int32_t count, int32_t capacity)
{
    return count < 0 ? 0 : (count > capacity ? capacity : count);
}

} // namespace

const char* clubEraName(int32_t era) { return era >= 0 && era < ClubEra_Count ? kClubEraNames[era] : ""; }

paString CClub::getName() const { return readFixedText(name); }

paString CClub::getIconKey() const { return readFixedText(icon); }

int32_t CClub::playerCount() const { return clubBoundedCount(rosterCount, MAX_ROSTER_SIZE); }

int32_t CClub::lineupCountBounded() const { return clubBoundedCount(lineupCount, MAX_LINEUPS); }

int32_t CClub::getPlayerIdAt(int32_t index) const
{
    return index >= 0 && index < playerCount() ? roster[index] : CPlayer::INVALID_PLAYER_ID;
}

const CClubLineup* CClub::getLineupByOrder(int32_t index) const
{
    return index >= 0 && index < lineupCountBounded() ? &lineups[index] : nullptr;
}

void CClub::addStringsToBeVerified(CStringVerification* check) const
{
    for (const paString& text : {readFixedText(name), readFixedText(shirtName), readFixedText(homeGroundName),
                                 readFixedText(homeGroundLocation)})
        check->addString(text);
    for (int32_t i = 0; i < lineupCountBounded(); ++i)
        check->addString(readFixedText(lineups[i].name));
}

void CClub::censor()
{
    const char* placeholder = Localise("Censored");
    writeFixedText(name, placeholder);
    writeFixedText(shirtName, placeholder);
    writeFixedText(homeGroundName, placeholder);
    writeFixedText(homeGroundLocation, placeholder);
    for (int32_t i = 0; i < lineupCountBounded(); ++i)
        writeFixedText(lineups[i].name, placeholder, paFixedTextEnd::MayFill);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_ClubEraClassInfo;
paLuaClassInfo g_CClubClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClub, g_CClubRegistration);

namespace {

paLuaOptional<int32_t> clubPlayerIdAt(const CClub& club, paLuaIndex index)
{
    const bool inside = index.value >= 0 && index.value < club.playerCount();
    return {inside ? club.roster[index.value] : 0, inside};
}

// Lineups inside the club cross as views whose userdata keep it alive.
paLuaOptional<paLuaView<CClubLineup>> clubLineupByOrder(CClub& club, paLuaIndex index)
{
    CClubLineup* lineup = const_cast<CClubLineup*>(club.getLineupByOrder(index.value));
    return {{lineup}, lineup != nullptr};
}

#define TV_CCLUB_TEXT(member) .fixedText<&CClub::member>(#member)

} // namespace

void luaRegisterCClub(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CClubLineupRegistration);
    paLuaEnumBuilder eras;
    luaBeginEnum(scope.state(), eras, &g_ClubEraClassInfo, "ClubEra");
    for (int32_t i = 0; i < ClubEra_Count; ++i)
        eras.addValue(i, kClubEraNames[i]);
    eras.setCount(ClubEra_Count);
    eras.close();
    luaBeginClass<CClub>(scope, "CClub")
        .ownedConstructor<uint8_t>()
        .assignment("set")
        .method("playerCount", &CClub::playerCount)
        .method("getPlayerIdAt", &clubPlayerIdAt)
        .method("getLineupByOrder", &clubLineupByOrder)
        TV_CCLUB_TEXT(name) TV_CCLUB_TEXT(hudName) TV_CCLUB_TEXT(icon) TV_CCLUB_TEXT(shirtName)
        .field("id", &CClub::id)
        .field("era", &CClub::era)
        .field("rank", &CClub::rank);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_CCLUB_TEXT
