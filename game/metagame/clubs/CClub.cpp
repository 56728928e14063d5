#include "game/metagame/clubs/CClub.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/online/CStringVerification.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <algorithm>
#include <cstring>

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

paString CClub::addStringsToBeVerified(CStringVerification* check) const
{
    char listStorage[261];
    paFixedString list;
    list.init(listStorage, 260);
    for (const paString& text : {readFixedText(name), readFixedText(hudName), readFixedText(shirtName),
                                 readFixedText(homeGroundName), readFixedText(homeGroundLocation)})
        if (check->addString(text))
            list.appendFormat("\"%s\"\n", text.c_str());
    return paString::fromFixedString(list);
}

void CClub::censor()
{
    char initial[sizeof name] = {};
    memcpy(initial, name, fixedTextInitialLength(name, int32_t(sizeof name)));
    char censoredStorage[sizeof name];
    paFixedString censored;
    censored.init(censoredStorage, int32_t(sizeof name) - 1);
    censored.append(initial);
    censored.append("-");
    censored.append(Localise("CensoredClubName"));
    // Cut at a character boundary to each field.
    writeFixedText(name, censored.c_str());
    writeFixedText(hudName, Localise("CensoredHudName"));
    writeFixedText(shirtName, name);
    writeFixedText(homeGroundName, Localise("CensoredGroundName"));
    writeFixedText(homeGroundLocation, Localise("CensoredGroundLocation"));
}

void CClub::clearRosterLineupsAndUniforms()
{
    lineupCount = 0;
    rosterCount = 0;
    uniformCount = 0;
}

bool CClub::containsPlayer(int32_t id) const
{
    for (int32_t i = 0; i < playerCount(); ++i)
        if (roster[i] == id)
            return true;
    return false;
}

void CClub::addPlayer(int32_t id)
{
    const int32_t count = playerCount();
    if (count < MAX_ROSTER_SIZE) {
        roster[count] = id;
        rosterCount = count + 1;
    }
}

namespace {

// Removes element i of a counted array, closing the gap.
template <class T>
void removeAt(T* items, int32_t* count, int32_t index)
{
    for (int32_t i = index; i + 1 < *count; ++i)
        items[i] = items[i + 1];
    --*count;
}

int32_t firstIndexOf(const int32_t* items, int32_t count, int32_t id, int32_t from = 0)
{
    for (int32_t i = from; i < count; ++i)
        if (items[i] == id)
            return i;
    return -1;
}

// Keeps the defaults pointing at the same elements after index went.
void adjustDefaultsAfterDelete(uint8_t (&defaults)[4], int32_t deleted, int32_t newCount)
{
    for (uint8_t& value : defaults) {
        int32_t index = value > deleted ? value - 1 : value;
        index = std::min(index, newCount - 1);
        value = uint8_t(std::max(index, 0));
    }
}

} // namespace

void CClub::removePlayer(int32_t id)
{
    rosterCount = playerCount();
    const int32_t at = firstIndexOf(roster, rosterCount, id);
    if (at >= 0)
        removeAt(roster, &rosterCount, at);
}

void CClub::replacePlayer(int32_t oldId, int32_t newId)
{
    const int32_t at = firstIndexOf(roster, playerCount(), oldId);
    if (at < 0)
        return;
    roster[at] = newId;
    for (int32_t i = 0; i < lineupCountBounded(); ++i)
        lineups[i].replacePlayer(oldId, newId);
}

void CClub::removeDuplicateAndInvalidIdsFromRoster()
{
    rosterCount = playerCount();
    int32_t i = 0;
    while (i < rosterCount) {
        const int32_t id = roster[i];
        const int32_t repeat =
            id == CPlayer::INVALID_PLAYER_ID ? firstIndexOf(roster, rosterCount, id) : firstIndexOf(roster, rosterCount, id, i + 1);
        if (repeat >= 0)
            removeAt(roster, &rosterCount, repeat);
        else
            ++i;
    }
}

bool CClub::getIsPartOfAnyLineup(int32_t id) const
{
    for (int32_t i = 0; i < lineupCountBounded(); ++i)
        for (int32_t player : lineups[i].players)
            if (player == id)
                return true;
    return false;
}

void CClub::remapPlayerIds(const CPlayerIdMap& map)
{
    const int32_t count = playerCount();
    int32_t saved[MAX_ROSTER_SIZE];
    for (int32_t p = 0; p < count; ++p)
        saved[p] = roster[p];
    for (int32_t p = 0; p < count; ++p)
        replacePlayer(roster[p], kRemapTemporaryBase + p);
    for (int32_t p = 0; p < count; ++p) {
        const CPlayerIdMapSlot* entry = map.find(saved[p]);
        replacePlayer(kRemapTemporaryBase + p, entry ? entry->value : saved[p]);
    }
}

void CClub::calculateRank(const CPlayerManager& players)
{
    const int32_t count = playerCount();
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        if (const CPlayer* player = players.getPlayer(roster[i]))
            sum += uint32_t(uint8_t(player->rank()));
    rank = sum != 0 ? uint8_t(float(sum) / float(count)) : 0;
}

void CClub::replaceLocalIdsWithSharingIds(const CPlayerManager& players)
{
    for (int32_t i = 0; i < playerCount(); ++i)
        if (const CPlayer* player = players.getPlayer(roster[i]))
            replacePlayer(roster[i], player->sharing.sharingId);
}

int32_t CClub::uniformCountBounded() const { return clubBoundedCount(uniformCount, MAX_UNIFORMS); }

CUniform* CClub::addNewUniform()
{
    const int32_t count = uniformCountBounded();
    if (count >= MAX_UNIFORMS)
        return nullptr;
    uniforms[count] = CUniform();
    uniformCount = count + 1;
    return &uniforms[count];
}

void CClub::deleteUniform(int32_t index)
{
    if (!getIsValidUniformIndex(index))
        return;
    uniformCount = uniformCountBounded();
    removeAt(uniforms, &uniformCount, index);
    adjustDefaultsAfterDelete(defaultUniformIndex, index, uniformCount);
}

CClubLineup* CClub::addLineup(const CClubLineup& lineup)
{
    const int32_t count = lineupCountBounded();
    if (count >= MAX_LINEUPS)
        return nullptr;
    lineups[count] = lineup;
    lineupCount = count + 1;
    return &lineups[count];
}

void CClub::deleteLineup(int32_t index)
{
    if (!getIsValidLineupIndex(index))
        return;
    lineupCount = lineupCountBounded();
    removeAt(lineups, &lineupCount, index);
    if (lineupCount > 0)
        adjustDefaultsAfterDelete(defaultLineupIndex, index, lineupCount);
}

void CClub::deleteLineupsWithMissingPlayers()
{
    lineupCount = lineupCountBounded();
    int32_t i = 0;
    while (i < lineupCount) {
        const CClubLineup& lineup = lineups[i];
        bool complete = containsPlayer(lineup.captainId) && containsPlayer(lineup.wicketKeeperId);
        for (int32_t player : lineup.players)
            complete = complete && containsPlayer(player);
        if (complete)
            ++i;
        else
            removeAt(lineups, &lineupCount, i);
    }
    for (uint8_t& value : defaultLineupIndex)
        value = uint8_t(lineupCount > 0 ? std::clamp(int32_t(value), 0, lineupCount - 1) : 0);
}

const CClubLineup* CClub::getDefaultLineup(int32_t matchType) const
{
    if (matchType < 0 || matchType >= 4)
        return nullptr;
    return getLineupByOrder(defaultLineupIndex[matchType]);
}

void CClub::replaceContents(const CClub& other, bool rosterAndLineups, bool details, bool uniformsToo, bool sharingToo)
{
    if (rosterAndLineups) {
        rosterCount = other.playerCount();
        memcpy(roster, other.roster, sizeof roster);
        lineupCount = other.lineupCountBounded();
        memcpy(lineups, other.lineups, sizeof lineups);
        memcpy(defaultLineupIndex, other.defaultLineupIndex, sizeof defaultLineupIndex);
        rank = other.rank;
    }
    if (details) {
        memcpy(name, other.name, sizeof name);
        memcpy(hudName, other.hudName, sizeof hudName);
        memcpy(icon, other.icon, sizeof icon);
        memcpy(shirtName, other.shirtName, sizeof shirtName);
        era = other.era;
        grading = other.grading;
        sponsor = other.sponsor;
        memcpy(commentary, other.commentary, sizeof commentary);
        memcpy(homeGroundKey, other.homeGroundKey, sizeof homeGroundKey);
        memcpy(homeGroundName, other.homeGroundName, sizeof homeGroundName);
        memcpy(homeGroundLocation, other.homeGroundLocation, sizeof homeGroundLocation);
        memcpy(homeGroundCommentary, other.homeGroundCommentary, sizeof homeGroundCommentary);
        seasonalLocation = other.seasonalLocation;
        setFlag(kStringsValidForOnline, other.getFlag(kStringsValidForOnline));
        setFlag(kUserCreatedContent, other.getFlag(kUserCreatedContent));
    }
    if (uniformsToo) {
        uniformCount = other.uniformCountBounded();
        memcpy(uniforms, other.uniforms, sizeof uniforms);
        memcpy(defaultUniformIndex, other.defaultUniformIndex, sizeof defaultUniformIndex);
    }
    if (sharingToo)
        sharing = other.sharing;
    setFlag(kShippedWithGame, false);
}

void CClub::prepareForShipping()
{
    setFlag(kStringsValidForOnline, true);
    setFlag(kUserCreatedContent, false);
    setFlag(kLocallyEdited, false);
    sharing.reset();
}

bool CClub::isSameClub(const CClub& other, bool compareAuthor) const
{
    return era == other.era && memcmp(name, other.name, sizeof name) == 0 &&
           (!compareAuthor || sharing.currentAuthor == other.sharing.currentAuthor);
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

using MatchTypeArg = paLuaRange<0, 3, "a match type is 0 to 3">;

// Indexes a script gives land in the array or change nothing.
void clubSetDefaultUniform(CClub& club, MatchTypeArg type, paLuaIndex index)
{
    if (index.value >= 0 && index.value < CClub::MAX_UNIFORMS)
        club.defaultUniformIndex[type.value] = uint8_t(index.value);
}
void clubSetDefaultLineup(CClub& club, MatchTypeArg type, paLuaIndex index)
{
    if (index.value >= 0 && index.value < CClub::MAX_LINEUPS)
        club.defaultLineupIndex[type.value] = uint8_t(index.value);
}
paLuaIndex clubDefaultUniform(const CClub& club, MatchTypeArg type) { return {club.defaultUniformIndex[type.value]}; }
paLuaIndex clubDefaultLineup(const CClub& club, MatchTypeArg type) { return {club.defaultLineupIndex[type.value]}; }

bool clubValidUniform(const CClub& club, paLuaIndex index) { return club.getIsValidUniformIndex(index.value); }
bool clubValidLineup(const CClub& club, paLuaIndex index) { return club.getIsValidLineupIndex(index.value); }
void clubDeleteUniform(CClub& club, paLuaIndex index) { club.deleteUniform(index.value); }
void clubDeleteLineup(CClub& club, paLuaIndex index) { club.deleteLineup(index.value); }
paLuaView<CUniform> clubUniform(CClub& club, paLuaIndex index) { return {club.getUniform(index.value)}; }
paLuaView<CClubLineup> clubLineup(CClub& club, paLuaIndex index) { return {club.getLineup(index.value)}; }
// A full club gives nil.
paLuaOptional<paLuaView<CUniform>> clubAddUniform(CClub& club)
{
    CUniform* added = club.addNewUniform();
    return {{added}, added != nullptr};
}
paLuaOptional<paLuaView<CClubLineup>> clubAddLineup(CClub& club, const CClubLineup& lineup)
{
    CClubLineup* added = club.addLineup(lineup);
    return {{added}, added != nullptr};
}
int32_t clubUniformCount(const CClub& club) { return club.uniformCountBounded(); }
int32_t clubUniformCanCreate(const CClub& club) { return CClub::MAX_UNIFORMS - club.uniformCountBounded(); }
int32_t clubPlayerCanAdd(const CClub& club) { return CClub::MAX_ROSTER_SIZE - club.playerCount(); }
bool clubLocallyEdited(const CClub& club) { return club.getFlag(CClub::kLocallyEdited); }
void clubSetLocallyEdited(CClub& club, bool on) { club.setFlag(CClub::kLocallyEdited, on); }

// Roster iteration: positions 1 to the count.
int32_t clubNextPlayer(const CClub& club, int32_t previous)
{
    const int32_t next = previous < 0 ? 1 : previous + 1;
    return next <= club.playerCount() ? next : -1;
}
int32_t clubPlayerAtPosition(const CClub& club, int32_t position) { return club.roster[position - 1]; }

#define TV_CCLUB_TEXT(member) .fixedText<&CClub::member>(#member)
#define TV_CCLUB_NUMBER(name) .number(#name, int32_t(CClub::name))

} // namespace

void luaRegisterCClub(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CClubLineupRegistration);
    luaRunClassRegistration(scope, g_CUniformRegistration);
    luaRunClassRegistration(scope, g_CSharingInformationRegistration);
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
        TV_CCLUB_TEXT(homeGroundKey) TV_CCLUB_TEXT(homeGroundName) TV_CCLUB_TEXT(homeGroundLocation)
        .field("id", &CClub::id)
        .field("onDiscId", &CClub::onDiscId)
        .field("era", &CClub::era)
        .field("grading", &CClub::grading)
        .field("rank", &CClub::rank)
        .field("sponsor", &CClub::sponsor)
        .field("seasonalLocation", &CClub::seasonalLocation)
        .readOnlyField("sharing", &CClub::sharing)
        .flagBit<&CClub::flags, CClub::kStringsValidForOnline>("stringsValidForOnline")
        .flagBit<&CClub::flags, CClub::kUserCreatedContent>("isConsideredToBeUserCreatedContent")
        .property("wasShippedWithGame", &luaFlagBitOf<CClub, &CClub::flags, CClub::kShippedWithGame>)
        .method("uniformCount", &clubUniformCount)
        .method("uniformCanCreateCount", &clubUniformCanCreate)
        .method("playerCanAddCount", &clubPlayerCanAdd)
        .method("replaceContents", &CClub::replaceContents)
        .method("getIsValidUniformIndex", &clubValidUniform)
        .method("addNewUniform", &clubAddUniform)
        .method("deleteUniform", &clubDeleteUniform)
        .method("getUniform", &clubUniform)
        .method("addPlayer", &CClub::addPlayer)
        .method("removePlayer", &CClub::removePlayer)
        .method("removeDuplicateAndInvalidIdsFromRoster", &CClub::removeDuplicateAndInvalidIdsFromRoster)
        .method("containsPlayer", &CClub::containsPlayer)
        .method("replacePlayer", &CClub::replacePlayer)
        .method("getIsPartOfAnyLineup", &CClub::getIsPartOfAnyLineup)
        .iterator("iterPlayerIds", clubNextPlayer, clubPlayerAtPosition)
        .method("getIsValidLineupIndex", &clubValidLineup)
        .method("getLineupCount", &CClub::lineupCountBounded)
        .method("addLineup", &clubAddLineup)
        .method("getLineup", &clubLineup)
        .method("deleteLineup", &clubDeleteLineup)
        .method("deleteLineupsWithMissingPlayers", &CClub::deleteLineupsWithMissingPlayers)
        .method("getDefaultUniformIndex", &clubDefaultUniform)
        .method("getDefaultLineupIndex", &clubDefaultLineup)
        .method("setDefaultUniformIndex", &clubSetDefaultUniform)
        .method("setDefaultLineupIndex", &clubSetDefaultLineup)
        .method("getLocallyEditedSinceLastUpload", &clubLocallyEdited)
        .method("setLocallyEditedSinceLastUpload", &clubSetLocallyEdited)
        .method("replaceLocalIdsWithSharingIds", &CClub::replaceLocalIdsWithSharingIds)
        .method("censor", &CClub::censor)
        TV_CCLUB_NUMBER(MAX_ROSTER_SIZE) TV_CCLUB_NUMBER(MAX_UNIFORMS) TV_CCLUB_NUMBER(MAX_LINEUPS)
        TV_CCLUB_NUMBER(MAX_CLUB_NAME_LENGTH) TV_CCLUB_NUMBER(MAX_HUD_NAME_LENGTH) TV_CCLUB_NUMBER(MAX_ICON_LENGTH)
        TV_CCLUB_NUMBER(MAX_SHIRT_NAME_LENGTH) TV_CCLUB_NUMBER(MAX_GROUND_NAME_LENGTH)
        TV_CCLUB_NUMBER(MAX_GROUND_LOCATION_LENGTH) TV_CCLUB_NUMBER(NO_AUTHOR) TV_CCLUB_NUMBER(NOT_SHIPPED_ON_DISC)
        TV_CCLUB_NUMBER(COMM_MAX_NAME_PART_1) TV_CCLUB_NUMBER(COMM_MAX_NAME_PART_2)
        TV_CCLUB_NUMBER(COMM_MAX_NAME_PART_3) TV_CCLUB_NUMBER(COMM_MAX_SHORT) TV_CCLUB_NUMBER(COMM_MAX_GROUND_FIRST)
        TV_CCLUB_NUMBER(COMM_MAX_GROUND_SECOND) TV_CCLUB_NUMBER(COMM_MAX_GROUND_END);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_CCLUB_TEXT
#undef TV_CCLUB_NUMBER
