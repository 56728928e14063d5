/*
 * Keeps a club as fixed arrays of roster ids, lineups and uniforms with their counts, beside its
 * texts, flags and default indexes, and gives it a keyed save format and a Lua binding. The counts
 * pass through a clamp before the arrays are indexed with them, and the functions that add or
 * remove store the clamped value back. Player records live elsewhere and are reached through
 * CClubPlayerLookup, so a roster id may have no record. Reading takes the current fields first and
 * then lets the older field forms append to them or override them. Sharing writes a copy that
 * names players by sharing id; reading a shared record ends by tidying the roster and then the
 * lineups that depend on it.
 */
#include "game/metagame/clubs/CClub.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/online/CStringVerification.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Indexed by the era's value, so the order has to follow the ClubEra enum; the Lua enum takes its
// names from here too. If ClubEra_Count grows without a new name, the array still compiles and
// ends in a null pointer.
constexpr const char* kClubEraNames[ClubEra_Count] = {
    "PreHistoric", "Year1800s", "Year1900s", "Year1910s", "Year1920s", "Year1930s",
    "Year1940s",   "Year1950s", "Year1960s", "Year1970s", "Year1980s", "Year1990s",
    "Year2000s",   "CurrentGeneration", "FutureGeneration", "AllTimeBest", "FanFavourites", "BadBoys",
};

// With a capacity of 10, a count of -3 gives 0, 12 gives 10 and 7 stays 7. The stored count isn't
// changed; that is left to the functions that modify the club.
int32_t clubBoundedCount(int32_t count, int32_t capacity)
{
    return count < 0 ? 0 : (count > capacity ? capacity : count);
}

} // namespace

// An era out of range gives an empty string and not null, so the result can be used as text
// without a test.
const char* clubEraName(int32_t era) { return era >= 0 && era < ClubEra_Count ? kClubEraNames[era] : ""; }

paString CClub::getName() const { return readFixedText(name); }

paString CClub::getIconKey() const { return readFixedText(icon); }

int32_t CClub::playerCount() const { return clubBoundedCount(rosterCount, MAX_ROSTER_SIZE); }

int32_t CClub::lineupCountBounded() const { return clubBoundedCount(lineupCount, MAX_LINEUPS); }

// Slots past the count can still hold ids of removed players, so the test is against the count and
// not the array size.
int32_t CClub::getPlayerIdAt(int32_t index) const
{
    return index >= 0 && index < playerCount() ? roster[index] : CPlayer::INVALID_PLAYER_ID;
}

// The result points into the club's own array. Deleting this lineup or an earlier one shifts the
// later ones down, after which the same pointer shows a different lineup.
const CClubLineup* CClub::getLineupByOrder(int32_t index) const
{
    return index >= 0 && index < lineupCountBounded() ? &lineups[index] : nullptr;
}

// Passes the five texts to check and returns those for which addString answered true, each in
// quotes on a line of its own. The icon and the ground key aren't passed on.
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

// Builds the new name from the leading bytes of the old one, a hyphen and a localised text: a kept
// "C" and the text "Club" give "C-Club". The other four texts are replaced whole, while icon and
// homeGroundKey stay as they are.
void CClub::censor()
{
    // The zero fill ends the copied bytes with a terminator, which append needs, as memcpy brings
    // none.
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
    // Copies the name written two steps above, so it has to stay after that write; earlier, it
    // would carry the uncensored name over.
    writeFixedText(shirtName, name);
    writeFixedText(homeGroundName, Localise("CensoredGroundName"));
    writeFixedText(homeGroundLocation, Localise("CensoredGroundLocation"));
}

// Resets the counts and nothing else. The array contents stay in place, and the default indexes
// keep their values, so getDefaultLineup answers null until lineups are added again.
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

// A full roster drops the id without telling the caller, and an id that is already there is added
// a second time. removeDuplicateAndInvalidIdsFromRoster is the function that takes repeats out.
void CClub::addPlayer(int32_t id)
{
    const int32_t count = playerCount();
    if (count < MAX_ROSTER_SIZE) {
        roster[count] = id;
        // Stored from the clamped count, which also repairs a bad one: with a stored -1 the id
        // goes into slot 0 and the count becomes 1.
        rosterCount = count + 1;
    }
}

namespace {

// Removes element i of a counted array, closing the gap.
template <class T>
void removeAt(T* items, int32_t* count, int32_t index)
{
    // Later elements move down one, so the order is kept: with 4 elements and index 1, elements 2
    // and 3 move to 1 and 2 and the count becomes 3. The old last slot keeps its contents. Neither
    // index nor count is checked here, so callers pass a valid index and a count already clamped.
    for (int32_t i = index; i + 1 < *count; ++i)
        items[i] = items[i + 1];
    --*count;
}

// Gives -1 when nothing matches, also when from is at or past the count. Passing from lets a
// caller look for a repeat behind a match it already has.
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
    // Deleting index 1 of four elements turns the defaults 0, 1, 2, 3 into 0, 1, 1, 2. A default
    // equal to the deleted index keeps its number and so names the element that moved into the
    // gap.
    for (uint8_t& value : defaults) {
        int32_t index = value > deleted ? value - 1 : value;
        // A default on the deleted last element falls back to the new last one. With newCount 0
        // this gives -1, which the next line lifts to 0; without that the byte would wrap to 255.
        index = std::min(index, newCount - 1);
        value = uint8_t(std::max(index, 0));
    }
}

} // namespace

// Takes out the first occurrence and leaves the lineups alone, so a lineup can still name the id
// until deleteLineupsWithMissingPlayers runs.
void CClub::removePlayer(int32_t id)
{
    rosterCount = playerCount();
    const int32_t at = firstIndexOf(roster, rosterCount, id);
    if (at >= 0)
        removeAt(roster, &rosterCount, at);
}

// Changes the first roster entry with oldId and passes the change on to the lineups, so that both
// keep naming the same player. If the roster doesn't hold oldId nothing changes, even where a
// lineup names it. newId isn't compared with the roster, so a repeat can result.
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
        // For an invalid id the search starts at the front and finds this very slot, since earlier
        // ones are already gone. For a valid id it starts behind i, so the first occurrence stays.
        // After a removal i doesn't advance, because another repeat may follow or a new id has
        // moved into the slot. The roster 5, 7, 5, invalid ends as 5, 7.
        const int32_t repeat =
            id == CPlayer::INVALID_PLAYER_ID ? firstIndexOf(roster, rosterCount, id) : firstIndexOf(roster, rosterCount, id, i + 1);
        if (repeat >= 0)
            removeAt(roster, &rosterCount, repeat);
        else
            ++i;
    }
}

// Looks at the players array of the counted lineups; captainId and wicketKeeperId aren't
// consulted.
bool CClub::getIsPartOfAnyLineup(int32_t id) const
{
    for (int32_t i = 0; i < lineupCountBounded(); ++i)
        for (int32_t player : lineups[i].players)
            if (player == id)
                return true;
    return false;
}

// Compares the player in this lookup with the one in onDisc. The answer is also true when there is
// nothing to compare with: no record for id, no shipped counterpart, or a player that neither
// carries the shipped flag nor has its own id as onDiscId.
bool CClubPlayerLookup::getHasVisualChangedFromOnDiscVersion(int32_t id, const CClubPlayerLookup& onDisc) const
{
    const CPlayer* player = findPlayer(id);
    if (!player || !(player->testFlag(CPlayer::kShippedWithGame) || player->onDiscId == id))
        return true;
    const CPlayer* shipped = onDisc.findPlayer(player->onDiscId);
    // The comparison is over raw bytes, so a difference in any byte of visual counts as a change,
    // padding included.
    return !shipped || memcmp(&player->visual, &shipped->visual, sizeof player->visual) != 0;
}

// Returns the id that was taken out, or INVALID_PLAYER_ID for an empty roster. The first player
// outside the lineups goes before anyone else, as that leaves the lineups whole. When everyone is
// used, the player with the lowest skill total goes, together with the lineups that contain them.
int32_t CClub::removePlayerToMakeRoom(const CClubPlayerLookup& players)
{
    const int32_t count = playerCount();
    for (int32_t i = 0; i < count; ++i)
        if (!getIsPartOfAnyLineup(roster[i])) {
            // Saved before the removal, which moves the next id into roster[i].
            const int32_t spare = roster[i];
            removePlayer(spare);
            return spare;
        }
    // Holds an id, not a position, with -1 for none chosen yet. The strict comparison below keeps
    // the earlier of two equal totals: 300, 250, 250 choose the second player.
    int32_t weakest = -1;
    uint32_t weakestTotal = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A roster id without a record counts as the weakest player.
        const CPlayer* player = players.findPlayer(roster[i]);
        const uint32_t total = player ? player->skills.getTotal() : 0;
        if (weakest < 0 || total < weakestTotal) {
            weakest = roster[i];
            weakestTotal = total;
        }
    }
    if (weakest < 0)
        return CPlayer::INVALID_PLAYER_ID;
    // Runs backwards because deleteLineup shifts the later lineups down; a forward loop would step
    // over the one that slides into the freed slot.
    for (int32_t i = lineupCountBounded() - 1; i >= 0; --i)
        if (lineups[i].containsPlayer(weakest))
            deleteLineup(i);
    // Reached when the weakest player was in each of the lineups. There was at least one before,
    // since otherwise the first loop would have found a player outside the lineups and returned.
    if (lineupCountBounded() == 0) {
        auto match = std::make_unique<CMatchClub>();
        match->setupFromClub(*this, players, nullptr, -1, -1);
        CClubLineup best;
        writeFixedText(best.name, "Default");
        match->determineBestLineup(&best);
        match->clearPlayers();
        addLineup(best);
        // deleteLineup leaves the defaults alone when the last lineup goes, so they are pointed
        // here at the new lineup in slot 0.
        memset(defaultLineupIndex, 0, sizeof defaultLineupIndex);
    }
    removePlayer(weakest);
    return weakest;
}

// Goes through temporary ids, because a direct replacement could hit an id written a moment
// before. With the map 1 to 2 and 2 to 1, a direct pass over the roster 1, 2 would make it 2, 2
// and then 1, 2 again, and the lineups would name one player for both. Here it becomes base + 0,
// base + 1 and then 2, 1.
void CClub::remapPlayerIds(const CPlayerIdMap& map)
{
    const int32_t count = playerCount();
    // The original ids are the keys for the map in the last loop, and by then the roster holds
    // temporaries.
    int32_t saved[MAX_ROSTER_SIZE];
    for (int32_t p = 0; p < count; ++p)
        saved[p] = roster[p];
    // The temporary id carries the roster position, so the next loop can find the entry again from
    // p. This needs a range at kRemapTemporaryBase that doesn't overlap the ids in use.
    for (int32_t p = 0; p < count; ++p)
        replacePlayer(roster[p], kRemapTemporaryBase + p);
    for (int32_t p = 0; p < count; ++p) {
        const CPlayerIdMapSlot* entry = map.find(saved[p]);
        // An id that the map doesn't list gets its saved value back; skipping it would leave the
        // temporary id in the roster and lineups.
        replacePlayer(kRemapTemporaryBase + p, entry ? entry->value : saved[p]);
    }
}

// Stores the mean player rank with the fraction cut off. An id without a record adds nothing to
// the sum but still counts in the divisor: ranks 60 and 71 and one absent record give 131 / 3,
// stored as 43.
void CClub::calculateRank(const CClubPlayerLookup& players)
{
    const int32_t count = playerCount();
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        if (const CPlayer* player = players.findPlayer(roster[i]))
            sum += uint32_t(uint8_t(player->rank()));
    // An empty roster has the sum 0, so this test also keeps the division by a zero count from
    // happening.
    rank = sum != 0 ? uint8_t(float(sum) / float(count)) : 0;
}

// Changes this club itself, which is why createSharingBlob calls it on a copy. It goes through
// replacePlayer so that the lineups follow the roster; ids without a player record stay as they
// are.
void CClub::replaceLocalIdsWithSharingIds(const CClubPlayerLookup& players)
{
    for (int32_t i = 0; i < playerCount(); ++i)
        if (const CPlayer* player = players.findPlayer(roster[i]))
            replacePlayer(roster[i], player->sharing.sharingId);
}

int32_t CClub::uniformCountBounded() const { return clubBoundedCount(uniformCount, MAX_UNIFORMS); }

// Returns the new slot for the caller to fill, or null when the club is full.
CUniform* CClub::addNewUniform()
{
    const int32_t count = uniformCountBounded();
    if (count >= MAX_UNIFORMS)
        return nullptr;
    // The slot may still hold a uniform from before a deletion or a clear, so it is put back to
    // the default state first.
    uniforms[count] = CUniform();
    uniformCount = count + 1;
    return &uniforms[count];
}

// An invalid index changes nothing. The defaults are adjusted after the removal because they need
// the new count; each match type then keeps its uniform, or gets a neighbour if its own was
// deleted.
void CClub::deleteUniform(int32_t index)
{
    if (!getIsValidUniformIndex(index))
        return;
    uniformCount = uniformCountBounded();
    removeAt(uniforms, &uniformCount, index);
    adjustDefaultsAfterDelete(defaultUniformIndex, index, uniformCount);
}

// Stores a copy and returns its place in the array, or null when the club is full. The players in
// the lineup aren't compared with the roster here; deleteLineupsWithMissingPlayers does that.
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
    // With no lineup left there is nothing to point at, so the defaults keep their old values and
    // getDefaultLineup answers null for them.
    if (lineupCount > 0)
        adjustDefaultsAfterDelete(defaultLineupIndex, index, lineupCount);
}

// One absent id is enough to remove a whole lineup, be it the captain, the wicket keeper or an
// entry of players. The roster has to be in its final state before this is called.
void CClub::deleteLineupsWithMissingPlayers()
{
    lineupCount = lineupCountBounded();
    int32_t i = 0;
    while (i < lineupCount) {
        // Refers to the slot and isn't a copy: after removeAt the same reference would show the
        // next lineup, so it is read before that and i stays put to test the newcomer.
        const CClubLineup& lineup = lineups[i];
        bool complete = containsPlayer(lineup.captainId) && containsPlayer(lineup.wicketKeeperId);
        for (int32_t player : lineup.players)
            complete = complete && containsPlayer(player);
        if (complete)
            ++i;
        else
            removeAt(lineups, &lineupCount, i);
    }
    // Brings the defaults into range after the removals: with two lineups left a 3 becomes 1, and
    // with none left they become 0.
    for (uint8_t& value : defaultLineupIndex)
        value = uint8_t(lineupCount > 0 ? std::clamp(int32_t(value), 0, lineupCount - 1) : 0);
}

// Match types run from 0 to 3, one default for each. The answer is null for another match type and
// also when the default lies outside the counted lineups.
const CClubLineup* CClub::getDefaultLineup(int32_t matchType) const
{
    if (matchType < 0 || matchType >= 4)
        return nullptr;
    return getLineupByOrder(defaultLineupIndex[matchType]);
}

// Each flag selects a group of fields to take from other. Whatever the flags, id, onDiscId and the
// kLocallyEdited flag keep this club's values.
void CClub::replaceContents(const CClub& other, bool rosterAndLineups, bool details, bool uniformsToo, bool sharingToo)
{
    if (rosterAndLineups) {
        // The count is taken in its clamped form, so a bad count in other isn't carried over,
        // although the array is copied at full size.
        rosterCount = other.playerCount();
        memcpy(roster, other.roster, sizeof roster);
        lineupCount = other.lineupCountBounded();
        // Copying bytes works as long as CClubLineup stays trivially copyable, and the same goes
        // for CUniform below. A member that owns memory would end up shared by two clubs.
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
    // Stands outside the conditions, so a call clears the shipped mark even with the four flags
    // off.
    setFlag(kShippedWithGame, false);
}

// Sets the strings as valid, clears the user-content and edited marks and resets the sharing data.
// It doesn't set kShippedWithGame.
void CClub::prepareForShipping()
{
    setFlag(kStringsValidForOnline, true);
    setFlag(kUserCreatedContent, false);
    setFlag(kLocallyEdited, false);
    sharing.reset();
}

// Ids play no part. The whole name array is compared, including what follows the terminator, so
// two names match when those bytes are equal as well.
bool CClub::isSameClub(const CClub& other, bool compareAuthor) const
{
    return era == other.era && memcmp(name, other.name, sizeof name) == 0 &&
           (!compareAuthor || sharing.currentAuthor == other.sharing.currentAuthor);
}

// ---- Keyed record -------------------------------------------------------------

namespace {

// ORDER: the save schema, in three runs around the uniforms' field, whose
// size is known once the uniform layout is built.
constexpr paSchemaField kClubFieldsHead[] = {
    PA_SAVED_FIELD_AS(CClub, onDiscId, "onDiscId", Be16, 65535),
    PA_SAVED_FIELD_AS(CClub, name, "name", Text),
    PA_SAVED_FIELD_AS(CClub, hudName, "hudName", Text),
    PA_SAVED_FIELD_AS(CClub, icon, "icon", Text),
    paCustomField("shirtName", 13),
    PA_SAVED_FIELD_AS(CClub, era, "era", Byte, ClubEra_CurrentGeneration),
    PA_SAVED_FIELD_AS(CClub, grading, "m_grading", Byte, 0),
    PA_SAVED_FIELD_AS(CClub, rank, "m_rank", Byte, 0),
    paCountField("rosterCount"),
    paCustomField("roster", 4 * CClub::MAX_ROSTER_SIZE),
    paCountField("lineupVectorCount"),
    paCustomField("lineupVector", paNestedArraySize(4, int32_t(sizeof(CClubLineup)), CClub::MAX_LINEUPS)),
    paCountField("uniformsCount"),
};
// The strings are the keys under which saved records are searched, so their spelling has to stay
// as it is; a changed key would no longer be found in existing data.
constexpr paSchemaField kClubFieldsTail[] = {
    paCountField("m_defaultUniformIndexForMatchTypeMapCount"),
    paCustomField("m_defaultUniformIndexForMatchTypeMap", 4),
    paCountField("m_defaultLineupIndexForMatchTypeMapCount"),
    paCustomField("m_defaultLineupIndexForMatchTypeMap", 4),
    PA_SAVED_FIELD_AS(CClub, sponsor, "m_sponsor", Byte, 1),
    paCustomField("m_commentaryFirst", 2),
    paCustomField("m_commentarySecond", 2),
    paCustomField("m_commentaryThird", 2),
    paCustomField("m_commentaryShortName", 2),
    PA_SAVED_FIELD_AS(CClub, homeGroundKey, "m_homeGroundKey", Text),
    PA_SAVED_FIELD_AS(CClub, homeGroundName, "m_homeGroundName", Text),
    PA_SAVED_FIELD_AS(CClub, homeGroundLocation, "m_homeGroundLocation", Text),
    paCustomField("m_homeGroundCommentaryFirst", 1),
    paCustomField("m_homeGroundCommentarySecond", 1),
    paCustomField("m_homeGroundNorthEndCommentryName", 1),
    paCustomField("m_homeGroundSouthEndCommentryName", 1),
    PA_SAVED_FIELD_AS(CClub, seasonalLocation, "m_seasonalLocation", Byte, 0),
    paCustomField("flag0", 1), paCustomField("flag1", 1), paCustomField("flag2", 1), paCustomField("flag3", 1),
    paCustomField("flag4", 1), paCustomField("flag5", 1), paCustomField("flag6", 1), paCustomField("flag7", 1),
};
constexpr const char* kFlagNames[8] = {"flag0", "flag1", "flag2", "flag3", "flag4", "flag5", "flag6", "flag7"};
constexpr const char* kCommentaryNames[4] = {"m_commentaryFirst", "m_commentarySecond", "m_commentaryThird",
                                             "m_commentaryShortName"};
// Goes by index with kCommentaryNames. readKeyed replaces a number above its limit with 0, so
// lowering a limit discards stored values.
constexpr uint16_t kCommentaryLimits[4] = {CClub::COMM_MAX_NAME_PART_1, CClub::COMM_MAX_NAME_PART_2,
                                           CClub::COMM_MAX_NAME_PART_3, CClub::COMM_MAX_SHORT};
constexpr const char* kGroundNames[4] = {"m_homeGroundCommentaryFirst", "m_homeGroundCommentarySecond",
                                         "m_homeGroundNorthEndCommentryName", "m_homeGroundSouthEndCommentryName"};
constexpr uint8_t kGroundLimits[4] = {CClub::COMM_MAX_GROUND_FIRST, CClub::COMM_MAX_GROUND_SECOND,
                                      CClub::COMM_MAX_GROUND_END, CClub::COMM_MAX_GROUND_END};
// The count's field comes first and the bytes' field second, here and in kLineupMaps; readIndexMap
// and writeKeyed use them by position.
constexpr const char* kUniformMaps[2] = {"m_defaultUniformIndexForMatchTypeMapCount",
                                         "m_defaultUniformIndexForMatchTypeMap"};
constexpr const char* kLineupMaps[2] = {"m_defaultLineupIndexForMatchTypeMapCount",
                                        "m_defaultLineupIndexForMatchTypeMap"};

// Declared early because CClub::readKeyed calls it before its definition. The unnamed namespaces
// of one source file are the same namespace, so this and the later definition are one function.
bool readOlderClubFields(CClub& club, const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

void addUniformLayout(paKeyedBlob* blob) { CUniform::addKeyedLayout(blob); }
void addLineupLayout(paKeyedBlob* blob) { CClubLineup::addKeyedLayout(blob); }

// Takes the most significant byte first: 0x12, 0x34 with width 2 give 0x1234. Above a width of 4
// the leading bytes would be shifted out.
uint32_t readBe(const uint8_t* bytes, int32_t width)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The eras of the older records' year.
uint8_t eraOfYear(int32_t year)
{
    struct Step {
        int32_t below;
        ClubEra era;
    };
    // The bounds have to ascend, because the first one above the year wins. 1938 gives Year1930s
    // and 1939 already Year1940s; 2014 and later fall through to FutureGeneration. Years before
    // 1930, 0 included, give Year1930s, as there is no lower step.
    constexpr Step kSteps[] = {
        {1939, ClubEra_Year1930s}, {1949, ClubEra_Year1940s}, {1959, ClubEra_Year1950s},
        {1969, ClubEra_Year1960s}, {1979, ClubEra_Year1970s}, {1989, ClubEra_Year1980s},
        {1999, ClubEra_Year1990s}, {2009, ClubEra_Year2000s}, {2014, ClubEra_CurrentGeneration},
    };
    for (const Step& step : kSteps)
        if (year < step.below)
            return uint8_t(step.era);
    return ClubEra_FutureGeneration;
}

// A default-index map: its count and up to four bytes.
bool readIndexMap(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* const (&names)[2],
                  uint8_t (&indexes)[4])
{
    uint16_t count = 0;
    bool sound = readSchemaCount(blob, buffer, base, names[0], &count);
    if (!blob.findField(names[1]))
        return sound;
    // The bytes go into a local copy first, so a failed read leaves indexes untouched.
    uint8_t stored[4];
    memcpy(stored, indexes, sizeof stored);
    if (blob.readField(buffer, base, names[1], stored, 4) == paKeyedBlob::kError)
        return false;
    // The count decides how many entries are replaced: 2 changes the first two and leaves the
    // others, while a count above 4 is cut to 4.
    memcpy(indexes, stored, std::min<size_t>(count, 4));
    return sound;
}

} // namespace

// The uniforms go between the two tables, right after their count; another order would change the
// layout of written records. createSharingBlob sizes its buffer from this layout, so a field that
// writeKeyed stores has to be added here too.
void CClub::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kClubFieldsHead);
    blob->addField("uniforms", nestedArraySize(&addUniformLayout, MAX_UNIFORMS));
    addSchemaFields(*blob, kClubFieldsTail);
    CSharingInformation::addKeyedLayout(blob);
}

// The two table passes cover the plain members. Entries declared in the tables as custom or count
// fields are filled one by one below, by name, so a new one needs its own write here and its own
// read in readKeyed.
void CClub::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kClubFieldsHead);
    writeSchemaFields(blob, buffer, base, this, kClubFieldsTail);
    blob.writeField(buffer, base, "shirtName", shirtName, int32_t(sizeof shirtName));

    const int32_t players = playerCount();
    writeSchemaFieldBe16(blob, buffer, base, "rosterCount", uint16_t(players));
    // Zeroed and stored at full size, so the slots past the count are saved as 0 and not as ids of
    // removed players.
    uint8_t ids[4 * MAX_ROSTER_SIZE] = {};
    // Stores each id with its high byte first, the order readBe expects: the shifts are 24, 16, 8
    // and 0, so id 258 becomes 0, 0, 1, 2.
    for (int32_t i = 0; i < players; ++i)
        for (int32_t b = 0; b < 4; ++b)
            ids[4 * i + b] = uint8_t(uint32_t(roster[i]) >> (24 - 8 * b));
    blob.writeField(buffer, base, "roster", ids, int32_t(sizeof ids));

    writeSchemaFieldBe16(blob, buffer, base, "lineupVectorCount", uint16_t(lineupCountBounded()));
    writeArray(blob, buffer, base, "lineupVector", lineupCountBounded(), &addLineupLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { lineups[i].writeKeyed(inner, buffer, at); });
    writeSchemaFieldBe16(blob, buffer, base, "uniformsCount", uint16_t(uniformCountBounded()));
    writeArray(blob, buffer, base, "uniforms", uniformCountBounded(), &addUniformLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { uniforms[i].writeKeyed(inner, buffer, at); });
    // The count is a constant 4, one index for each match type, which makes readIndexMap take over
    // the full set.
    writeSchemaFieldBe16(blob, buffer, base, kUniformMaps[0], 4);
    blob.writeField(buffer, base, kUniformMaps[1], defaultUniformIndex, 4);
    writeSchemaFieldBe16(blob, buffer, base, kLineupMaps[0], 4);
    blob.writeField(buffer, base, kLineupMaps[1], defaultLineupIndex, 4);

    for (int32_t i = 0; i < 4; ++i) {
        writeSchemaFieldBe16(blob, buffer, base, kCommentaryNames[i], commentary[i]);
        blob.writeField(buffer, base, kGroundNames[i], &homeGroundCommentary[i], 1);
    }
    for (int32_t bit = 0; bit < 8; ++bit)
        writeSchemaFieldBit(blob, buffer, base, kFlagNames[bit], flags, bit);
    sharing.writeKeyed(blob, buffer, base);
}

bool CClub::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kClubFieldsHead);
    // The call stands to the left of && on purpose of order: with sound first, one failure would
    // skip the later reads. As written, reading goes on and the result still reports the failure.
    sound = readSchemaFields(blob, buffer, base, this, kClubFieldsTail) && sound;
    if (blob.findField("shirtName")) {
        char stored[sizeof shirtName] = {};
        sound = blob.readField(buffer, base, "shirtName", stored, int32_t(sizeof stored)) != paKeyedBlob::kError && sound;
        memcpy(shirtName, stored, sizeof shirtName);
    } else {
        // A record without shirtName takes the start of the name, which the table pass above has
        // already read. Clearing first matters because memcpy writes no more than the copied part
        // and would leave old text behind it.
        memset(shirtName, 0, sizeof shirtName);
        memcpy(shirtName, name, std::min<size_t>(fixedTextLength(name, int32_t(sizeof name)), MAX_SHIRT_NAME_LENGTH));
    }

    // Roster: the count cut to the room, ids big-endian.
    uint16_t count = 0;
    sound = readSchemaCount(blob, buffer, base, "rosterCount", &count) && sound;
    if (blob.findField("roster")) {
        uint8_t ids[4 * MAX_ROSTER_SIZE] = {};
        sound = blob.readField(buffer, base, "roster", ids, int32_t(sizeof ids)) != paKeyedBlob::kError && sound;
        // Set when the field is present. In a record without it the count stays as it was, and
        // readOlderClubFields appends the ids it finds.
        rosterCount = std::min<int32_t>(count, MAX_ROSTER_SIZE);
        for (int32_t i = 0; i < rosterCount; ++i)
            roster[i] = int32_t(readBe(&ids[4 * i], 4));
    }

    sound = readSchemaCount(blob, buffer, base, "lineupVectorCount", &count) && sound;
    // Cut before the read, so the array is never asked for more lineups than the club can hold.
    const int32_t lineupsStored = std::min<int32_t>(count, MAX_LINEUPS);
    if (blob.findField("lineupVector")) {
        // addLineup appends, so the old lineups have to go first; they are kept if the record has
        // no such field.
        lineupCount = 0;
        const paArrayRead read = readArray(blob, buffer, base, "lineupVector", lineupsStored,
                                           [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                                               CClubLineup lineup;
                                               const bool inside = lineup.readKeyed(inner, buffer, at);
                                               // Added whether or not its own read was sound; the
                                               // failure travels back through the return value.
                                               addLineup(lineup);
                                               return inside;
                                           });
        sound = read == paArrayRead::Read && sound;
    }

    sound = readSchemaCount(blob, buffer, base, "uniformsCount", &count) && sound;
    const int32_t uniformsStored = std::min<int32_t>(count, MAX_UNIFORMS);
    if (blob.findField("uniforms")) {
        uniformCount = 0;
        const paArrayRead read = readArray(blob, buffer, base, "uniforms", uniformsStored,
                                           [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                                               // The uniform is read straight into its slot. As the
                                               // count starts from 0 and uniformsStored is cut to
                                               // the capacity, a slot is available for each
                                               // element.
                                               CUniform* uniform = addNewUniform();
                                               return uniform ? uniform->readKeyed(inner, buffer, at) : false;
                                           });
        sound = read == paArrayRead::Read && sound;
    }
    sound = readIndexMap(blob, buffer, base, kUniformMaps, defaultUniformIndex) && sound;
    sound = readIndexMap(blob, buffer, base, kLineupMaps, defaultLineupIndex) && sound;

    for (int32_t i = 0; i < 4; ++i) {
        uint16_t number = 0;
        sound = readKeyedFieldInt16(&blob, buffer, base, kCommentaryNames[i], &number, 0) != paKeyedBlob::kError && sound;
        // A number above its limit becomes 0 and isn't pulled down to the limit: with a limit of
        // 500, 500 stays and 501 gives 0.
        commentary[i] = number > kCommentaryLimits[i] ? 0 : number;
        uint8_t ground = 0;
        sound = blob.readFieldInt8(buffer, base, kGroundNames[i], &ground, 0) != paKeyedBlob::kError && sound;
        homeGroundCommentary[i] = ground > kGroundLimits[i] ? 0 : ground;
    }
    // Starts from 0 so that marks from before the read don't linger. readOlderClubFields may set
    // flags afterwards, so it has to run later than this loop.
    flags = 0;
    for (int32_t bit = 0; bit < 8; ++bit)
        sound = readSchemaFieldBit(blob, buffer, base, kFlagNames[bit], &flags, bit) && sound;
    sound = sharing.readKeyed(blob, buffer, base) && sound;
    // Comes after the current fields because it appends to the roster, lineups and uniforms read
    // above, and before the index check below because it can still change uniforms and defaults.
    sound = readOlderClubFields(*this, blob, buffer, base) && sound;

    // The number of uniforms is final at this point, so an index outside it can be replaced with
    // 0.
    for (uint8_t& index : defaultUniformIndex)
        index = getIsValidUniformIndex(index) ? index : 0;
    // An older record stores a year, which replaces the era set by the table pass. The bytes 7,
    // 208 give 7 * 256 + 208 = 2000 and so Year2000s.
    if (blob.findField("m_year")) {
        uint8_t year[2] = {};
        sound = blob.readField(buffer, base, "m_year", year, 2) != paKeyedBlob::kError && sound;
        era = eraOfYear(int32_t(readBe(year, 2)));
    }
    return sound;
}

namespace {

// The field forms of older records, each read when present.
bool readOlderClubFields(CClub& club, const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = true;
    bool on = false;
    if (blob.findField("m_stringsValidForOnline")) {
        sound = blob.readFieldBool(buffer, base, "m_stringsValidForOnline", &on, false) != paKeyedBlob::kError;
        club.setFlag(CClub::kStringsValidForOnline, on);
    }
    if (blob.findField("m_isConsideredToBeUserCreatedContent")) {
        sound = blob.readFieldBool(buffer, base, "m_isConsideredToBeUserCreatedContent", &on, true) !=
                    paKeyedBlob::kError && sound;
        club.setFlag(CClub::kUserCreatedContent, on);
    }
    uint64_t edited = 0, uploaded = 0;
    if (blob.findField("m_timeOfLastEdit")) {
        sound = blob.readField(buffer, base, "m_timeOfLastEdit", &edited, 8) != paKeyedBlob::kError && sound;
        sound = blob.readField(buffer, base, "m_timeOfLastUpload", &uploaded, 8) != paKeyedBlob::kError && sound;
    } else {
        sound = blob.readFieldInt64(buffer, base, "m_timeOfLastEditRaw", &edited, 0) != paKeyedBlob::kError && sound;
        sound = blob.readFieldInt64(buffer, base, "m_timeOfLastUploadRaw", &uploaded, 0) != paKeyedBlob::kError && sound;
    }
    // Derives the mark from the two times: an edit at 200 and an upload at 100 set it. Equal
    // times, or none stored, leave the flag as readKeyed read it.
    if (edited > uploaded)
        club.setFlag(CClub::kLocallyEdited, true);

    // Older rosters: 16-bit ids (65535 none) in a 36-byte field, else
    // 32-bit ones (-1 none); appended up to the roster's room.
    if (const paKeyedBlobField* stored = blob.findField("rosterData")) {
        // 36 bytes hold 18 ids of two bytes; another size is read as four-byte ids, so 72 bytes
        // hold 18 as well. The loop bound leaves out an incomplete id at the end.
        const bool narrow = stored->size == 36;
        const int32_t width = narrow ? 2 : 4;
        // The stored header placed the field inside the buffer.
        std::vector<uint8_t> bytes(stored->size);
        if (blob.readField(buffer, base, "rosterData", bytes.data(), int32_t(bytes.size())) == paKeyedBlob::kError)
            sound = false;
        else
            for (size_t at = 0; at + size_t(width) <= bytes.size() && club.playerCount() < CClub::MAX_ROSTER_SIZE;
                 at += size_t(width)) {
                // The value is unsigned, so an empty two-byte slot shows as 65535 and not as -1.
                // That is why the marker to skip depends on the width.
                const uint32_t id = readBe(&bytes[at], width);
                if (id != (narrow ? 65535u : 0xFFFFFFFFu))
                    club.addPlayer(int32_t(id));
            }
    }
    if (blob.findField("lineups")) {
        uint8_t older = 0;
        sound = blob.readFieldInt8(buffer, base, "lineupCount", &older, 0) != paKeyedBlob::kError && sound;
        // Limited to the room that the lineups already read have left, so this can't overfill the
        // club.
        const int32_t n = std::min<int32_t>(older, CClub::MAX_LINEUPS - club.lineupCountBounded());
        const paArrayRead read =
            readArray(blob, buffer, base, "lineups", n, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                CClubLineup lineup;
                const bool inside = lineup.readKeyed(inner, buffer, at);
                club.addLineup(lineup);
                return inside;
            });
        sound = read == paArrayRead::Read && sound;
    }
    if (blob.findField("uniformData")) {
        // No count is read for this form: up to four entries are taken, or fewer when the club has
        // less room.
        const int32_t n = std::min<int32_t>(4, CClub::MAX_UNIFORMS - club.uniformCountBounded());
        const paArrayRead read =
            readArray(blob, buffer, base, "uniformData", n, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                CUniform* uniform = club.addNewUniform();
                return uniform ? uniform->readKeyed(inner, buffer, at) : false;
            });
        sound = read == paArrayRead::Read && sound;
    }
    // The arrays decay to pointers in the pairs, so the memset below writes into the club itself.
    for (auto [field, indexes] : {std::pair{"m_defaultUniformIndex", club.defaultUniformIndex},
                                  std::pair{"m_defaultLineupIndex", club.defaultLineupIndex}}) {
        uint8_t stored = 0;
        if (!blob.findField(field))
            continue;
        sound = blob.readFieldInt8(buffer, base, field, &stored, 0) != paKeyedBlob::kError && sound;
        // The older form has one default for the four match types, counted from 1: a stored 3 puts
        // 2 in each. A stored 0 wraps to 255; for uniforms, readKeyed then replaces an index
        // outside the count with 0.
        memset(indexes, uint8_t(stored - 1), 4);
    }
    return sound;
}

} // namespace

// The caller's club isn't changed, since the ids are swapped in a copy. The buffer is sized from
// the same layout that is then used for writing, header included.
std::unique_ptr<CDataBuffer> CClub::createSharingBlob(const CClub& club, const CClubPlayerLookup& players)
{
    paKeyedBlob layout;
    addKeyedLayout(&layout);
    auto buffer = std::make_unique<CDataBuffer>(int32_t(layout.headerSize() + int32_t(layout.getDataSize())));
    CClub copy(NO_ID);
    copy = club;
    copy.replaceLocalIdsWithSharingIds(players);
    // writeHeader is evaluated as an argument, so the header is in place before the fields are
    // written, and its result is the base they are written from.
    copy.writeKeyed(layout, buffer.get(), layout.writeHeader(buffer.get(), 0));
    return buffer;
}

// An unreadable header returns false before the club is touched. After that point the clean-up
// runs even when readKeyed reports a failure, so a false result can come with a partly filled
// club.
bool CClub::readFromSharingBlob(const CDataBuffer* buffer, int32_t position)
{
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(buffer, position);
    if (header == paKeyedBlob::kError)
        return false;
    const bool sound = readKeyed(stored, buffer, position + header);
    // The record brings its own flag bits, so these two are cleared after readKeyed; done earlier,
    // the read would overwrite them.
    setFlag(kShippedWithGame, false);
    setFlag(kLocallyEdited, false);
    // The roster comes before the lineups, which are tested against it. An invalid id still in the
    // roster would let a lineup with an empty place pass as complete.
    removeDuplicateAndInvalidIdsFromRoster();
    deleteLineupsWithMissingPlayers();
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_ClubEraClassInfo;
paLuaClassInfo g_CClubClassInfo;
paLuaClassInfo g_CClubPlayerLookupClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClub, g_CClubRegistration);

namespace {

// Differs from getPlayerIdAt in what a position outside the roster gives: the second member is
// false and marks the value as absent, and the 0 is just a filler.
paLuaOptional<int32_t> clubPlayerIdAt(const CClub& club, paLuaIndex index)
{
    const bool inside = index.value >= 0 && index.value < club.playerCount();
    return {inside ? club.roster[index.value] : 0, inside};
}

// Lineups inside the club cross as views whose userdata keep it alive.
paLuaOptional<paLuaView<CClubLineup>> clubLineupByOrder(CClub& club, paLuaIndex index)
{
    // The club was passed as non-const, so casting away the const that getLineupByOrder adds to
    // its result is allowed.
    CClubLineup* lineup = const_cast<CClubLineup*>(club.getLineupByOrder(index.value));
    return {{lineup}, lineup != nullptr};
}

using MatchTypeArg = paLuaRange<0, 3, "a match type is 0 to 3">;

// Indexes a script gives land in the array or change nothing.
void clubSetDefaultUniform(CClub& club, MatchTypeArg type, paLuaIndex index)
{
    // Tested against the capacity and not the present count, so a script can choose a default
    // before it adds the uniform. The test comes before the cast, which would wrap larger numbers
    // into range.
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
    // The result points at the club's own copy. Changes a script makes later to the lineup it
    // passed in don't reach the club; changes through the returned view do.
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
    // A negative previous starts the walk and -1 ends it: for two players the results are 1, 2,
    // -1. The count is read again at each step, so a roster that shrinks during the loop ends it
    // sooner.
    const int32_t next = previous < 0 ? 1 : previous + 1;
    return next <= club.playerCount() ? next : -1;
}
// The position comes from clubNextPlayer and starts at 1, hence the minus one. There is no range
// test here, so it relies on that function's limits.
int32_t clubPlayerAtPosition(const CClub& club, int32_t position) { return club.roster[position - 1]; }

// The member's own name becomes the key that scripts use, so renaming a member or constant in C++
// renames it for scripts too.
#define TV_CCLUB_TEXT(member) .fixedText<&CClub::member>(#member)
#define TV_CCLUB_NUMBER(name) .number(#name, int32_t(CClub::name))

} // namespace

void luaRegisterCClub(paLuaTableScope& scope)
{
    // The lineup, uniform and sharing classes are registered first because the members and methods
    // bound below hand them to scripts.
    luaRunClassRegistration(scope, g_CClubLineupRegistration);
    luaRunClassRegistration(scope, g_CUniformRegistration);
    luaRunClassRegistration(scope, g_CSharingInformationRegistration);
    paLuaEnumBuilder eras;
    luaBeginEnum(scope.state(), eras, &g_ClubEraClassInfo, "ClubEra");
    // Each era's value is its position in kClubEraNames, so scripts see the same numbers that the
    // era field holds.
    for (int32_t i = 0; i < ClubEra_Count; ++i)
        eras.addValue(i, kClubEraNames[i]);
    eras.setCount(ClubEra_Count);
    eras.close();
    // What scripts hand the operations that read a club's players: the
    // player manager, bound as derived from it.
    luaBeginClass<CClubPlayerLookup>(scope, "CClubPlayerLookup");
    // Methods that take an index or may have no result are bound through the wrappers above, which
    // use paLuaIndex and paLuaOptional; the others are bound directly. A new method of the first
    // kind needs a wrapper too, or scripts would meet two index conventions.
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
