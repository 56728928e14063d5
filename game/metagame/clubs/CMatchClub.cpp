/*
 * Builds a self-contained copy of a club with its players' records, rates its lineup, checks it,
 * saves and loads it, and offers it to Lua. Two members describe the same players: playerIds gives
 * their order and the players table holds their records by id, so tryAddPlayer, replacePlayer and
 * clearPlayers change both together. The lineup holds ids only; the ratings look each one up
 * through getPlayer and pass over an id without a record. readKeyed fills the club field by field
 * and reports damage without stopping, while validate checks that the list, the table and the
 * texts agree.
 */
#include "game/metagame/clubs/CMatchClub.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/detail/LineupCandidate.h"
#include "game/metagame/players/paOlderPlayerRecord.h"

#include <cstring>
#include <memory>

// Works on a damaged list too, because indexOf clamps the count before it searches.
bool CMatchClubIdList::contains(int32_t id) const
{
    return indexOf(id) >= 0;
}

// Gives the first place that holds the id, or -1. validate relies on "first" to find duplicates: a
// second copy of an id gets the earlier place back, not its own.
int32_t CMatchClubIdList::indexOf(int32_t id) const
{
    // A count from a damaged record may be negative or too large; clamping it keeps the search
    // inside ids.
    const int32_t n = count < 0 ? 0 : (count > kCapacity ? kCapacity : count);
    for (int32_t i = 0; i < n; ++i)
        if (ids[i] == id)
            return i;
    return -1;
}

// Adds at the end and does not look for duplicates, so callers that need unique ids ask contains
// first.
bool CMatchClubIdList::append(int32_t id)
{
    // A negative count is refused as well, since it would index before the array.
    if (count < 0 || count >= kCapacity)
        return false;
    ids[count++] = id;
    return true;
}

// Closes the gap so that the order of the rest is kept; an index outside the list changes nothing.
// From {5, 7, 9}, removing index 1 moves one id down and leaves {5, 9} with a count of 2.
void CMatchClubIdList::removeAt(int32_t index)
{
    if (!isSound() || index < 0 || index >= count)
        return;
    // The source and target overlap, which memmove allows and memcpy does not. Removing the last
    // id moves zero bytes.
    memmove(ids + index, ids + index + 1, sizeof(int32_t) * size_t(count - index - 1));
    // The vacated place is zeroed because writeKeyed saves the list as raw bytes, and a stale id
    // would otherwise go into the record.
    ids[--count] = 0;
}

// Opens a place at index and keeps the order of the rest. An index equal to count is allowed and
// appends: inserting 7 at 1 in {5, 9} gives {5, 7, 9}, and inserting it at 2 gives {5, 9, 7}.
void CMatchClubIdList::insertAt(int32_t index, int32_t id)
{
    if (!isSound() || index < 0 || index > count || count >= kCapacity)
        return;
    // The tail has to move up before the new id is written, or the id now at index would be lost.
    memmove(ids + index + 1, ids + index, sizeof(int32_t) * size_t(count - index));
    ids[index] = id;
    ++count;
}

namespace {

// Copies a club text up to its end into a field, zero-padded.
template <size_t N, size_t M>
void matchClubCopyText(char (&field)[N], const char (&text)[M])
{
    // Equal widths mean that a text which fits the club's field fits here uncut; censor also
    // depends on this when it copies whole fields with memcpy.
    static_assert(N == M, "the match club's texts are as wide as the club's");
    writeFixedText(field, readFixedText(text).c_str());
}

// The highest value validate accepts; it has to grow with the enumeration, or clubs using a new
// last value would be rejected.
constexpr uint8_t kMatchClubLastSeasonalLocation = 4; // WestIndianSummer

// Tells whether a terminator lies inside the field. The search is bounded by the field's size, so
// a text without an end does not lead it into the next member.
template <size_t N>
bool matchClubTextEnds(const char (&field)[N])
{
    return memchr(field, 0, N) != nullptr;
}

} // namespace

// Copies the club's texts, ids and flags by value, and copies each roster player's record out of
// the manager. Players already held stay, because nothing here empties the list or the table; a
// roster player who is already held has his record overwritten. onDisc may be null, in which case
// no player is noted as having changed visuals.
void CMatchClub::setupFromClub(CClub& club, const CClubPlayerLookup& manager, const CClubPlayerLookup* onDisc,
                               int32_t lineupIndex, int32_t uniformIndex)
{
    id = club.id;
    matchClubCopyText(name, club.name);
    matchClubCopyText(hudName, club.hudName);
    matchClubCopyText(icon, club.icon);
    matchClubCopyText(shirtName, club.shirtName);
    for (int32_t place = 0; place < club.playerCount(); ++place) {
        const int32_t rosterId = club.getPlayerIdAt(place);
        const CPlayer* player = manager.findPlayer(rosterId);
        // A roster id the manager has no record for brings no player.
        if (!player || !tryAddPlayer(*player))
            continue;
        // Reached only for a player who was really added, so the visuals list does not name
        // someone the club lacks. The contains test keeps an id from being entered twice when
        // setup runs again.
        if (onDisc && manager.getHasVisualChangedFromOnDiscVersion(rosterId, *onDisc) &&
            !playerIdsWhoHaveNonOnDiscVisuals.contains(rosterId))
            playerIdsWhoHaveNonOnDiscVisuals.append(rosterId);
    }
    // A negative index means "no lineup" and leaves the present one as it is. The uniform below
    // has no such case: its index goes to the club whatever it is.
    if (lineupIndex >= 0)
        lineup = *club.getLineup(lineupIndex);
    uniform = *club.getUniform(uniformIndex);
    era = club.era;
    grading = club.grading;
    sponsor = club.sponsor;
    commentaryFirst = club.commentary[0];
    commentarySecond = club.commentary[1];
    commentaryThird = club.commentary[2];
    commentaryShortName = club.commentary[3];
    matchClubCopyText(homeGroundKey, club.homeGroundKey);
    matchClubCopyText(homeGroundName, club.homeGroundName);
    matchClubCopyText(homeGroundLocation, club.homeGroundLocation);
    homeGroundCommentaryFirst = club.homeGroundCommentary[0];
    homeGroundCommentarySecond = club.homeGroundCommentary[1];
    homeGroundNorthEndCommentryName = club.homeGroundCommentary[2];
    homeGroundSouthEndCommentryName = club.homeGroundCommentary[3];
    seasonalLocation = club.seasonalLocation;
    stringsValidForOnline = club.getStringsValidForOnline();
    isConsideredToBeUserCreatedContent = club.getFlag(CClub::kUserCreatedContent);
}

CPlayer* CMatchClub::getPlayer(int32_t playerId)
{
    return players.get(playerId);
}

const CPlayer* CMatchClub::getPlayer(int32_t playerId) const
{
    return players.get(playerId);
}

// The index is 0-based, and a bad one ends the program. The Lua binding therefore does its own
// range check and raises a script error instead of calling this.
int32_t CMatchClub::getPlayerIdByIndex(int32_t index) const
{
    if (!playerIds.isSound() || index < 0 || index >= playerIds.count)
        paFatal("CMatchClub::getPlayerIdByIndex: index %d is outside the %d players", int(index), int(playerIds.count));
    return playerIds.ids[index];
}

// Stores a copy of the player, or overwrites the record if his id is already listed, in which case
// his place in the list stays. Every reason to refuse is tested before anything changes, so false
// leaves both the list and the table as they were.
bool CMatchClub::tryAddPlayer(const CPlayer& player)
{
    const bool listed = playerIds.contains(player.id);
    // A capacity of 0 is what clearPlayers leaves behind, so a cleared club takes no more players.
    // The limit on the list applies only to a new id, since an update needs no new place.
    if (players.capacity == 0 || players.wouldOverflow(player.id) ||
        (!listed && playerIds.count >= CMatchClubIdList::kCapacity))
        return false;
    // The list and the table must gain the id together; validate rejects a club whose two counts
    // differ.
    if (!listed)
        playerIds.append(player.id);
    *players.tryInsert(player.id) = player;
    return true;
}

// Puts the new player at the old one's place in the list, the table and the lineup. With ids {5,
// 7, 9}, replacing 7 by player 4 gives {5, 4, 9}. Replacing 7 by player 9, who is already there,
// gives {5, 9}, because an id may be listed only once.
bool CMatchClub::replacePlayer(int32_t oldId, const CPlayer& player)
{
    const int32_t place = playerIds.indexOf(oldId);
    if (place < 0 || player.id == CPlayer::INVALID_PLAYER_ID || players.capacity == 0)
        return false;
    // The old id leaves the list and the table first, which frees the place and the slot that the
    // new player takes.
    playerIds.removeAt(place);
    players.erase(oldId);
    // After the removal, place is at most count, so insertAt accepts it even when the replaced
    // player was last in the list.
    if (playerIds.count < CMatchClubIdList::kCapacity && !playerIds.contains(player.id))
        playerIds.insertAt(place, player.id);
    // The old entry's slot is free, so the new record has room unless the
    // table already lacked the old id and was full.
    if (CPlayer* held = players.tryInsert(player.id))
        *held = player;
    // The lineup refers to players by id, so without this step it would still name the erased
    // player and the ratings would skip that place.
    lineup.replacePlayer(oldId, player.id);
    return true;
}

// Censors the club's own texts and then each player, each judged by its own flags. Texts not valid
// for online are censored in either case; keepUserCreatedContent spares only those that are valid
// but user-created.
void CMatchClub::censor(bool keepUserCreatedContent)
{
    if (!stringsValidForOnline || (!keepUserCreatedContent && isConsideredToBeUserCreatedContent)) {
        // The club record's censoring over the same five texts.
        CClub texts;
        // The five texts go through a temporary club record and back, so both kinds of club share
        // one censoring rule.
        memcpy(texts.name, name, sizeof name);
        memcpy(texts.hudName, hudName, sizeof hudName);
        memcpy(texts.shirtName, shirtName, sizeof shirtName);
        memcpy(texts.homeGroundName, homeGroundName, sizeof homeGroundName);
        memcpy(texts.homeGroundLocation, homeGroundLocation, sizeof homeGroundLocation);
        texts.censor();
        matchClubCopyText(name, texts.name);
        matchClubCopyText(hudName, texts.hudName);
        matchClubCopyText(shirtName, texts.shirtName);
        matchClubCopyText(homeGroundName, texts.homeGroundName);
        matchClubCopyText(homeGroundLocation, texts.homeGroundLocation);
    }
    // Limiting the loop by the capacity as well as the count keeps it inside the array when the
    // count is damaged.
    for (int32_t i = 0; i < playerIds.count && i < CMatchClubIdList::kCapacity; ++i) {
        CPlayer* player = getPlayer(playerIds.ids[i]);
        if (player && (!player->getStringsValidForOnline() ||
                       (!keepUserCreatedContent && player->testFlag(CPlayer::kUserCreatedContent))))
            player->censor();
    }
}

// The average rank of the whole squad, not just the lineup, rounded down: ranks 10 and 11 give 21
// / 2 = 10. Listed ids without a record count in neither the sum nor the divisor, and a club with
// no players gives 0.
uint8_t CMatchClub::determineRank() const
{
    int32_t sum = 0;
    int32_t counted = 0;
    for (int32_t i = 0; i < playerIds.count && i < CMatchClubIdList::kCapacity; ++i)
        if (const CPlayer* player = getPlayer(playerIds.ids[i])) {
            sum += player->rank();
            ++counted;
        }
    return counted > 0 ? uint8_t(sum / counted) : 0;
}

// Looks at the players in the lineup only; a downloaded player elsewhere in the squad does not
// count. He must have both a sharing id and an author to qualify.
bool CMatchClub::getWereAnyPlayersDownloadedFromSharingServer() const
{
    for (int32_t place = 0; place < CClubLineup::LINEUP_SIZE; ++place) {
        const CPlayer* player = getPlayer(lineup.players[place]);
        if (player && player->sharing.sharingId != -1 &&
            player->sharing.originalAuthor != CSharingInformation::NO_AUTHOR)
            return true;
    }
    return false;
}

// Succeeds when the player is held and his visuals are not noted as changed. On false, *onDiscId
// is left untouched, so the caller must set it beforehand or ignore it.
bool CMatchClub::getOnDiscIdForPlayerVisual(int32_t playerId, uint16_t* onDiscId) const
{
    const CPlayer* player = getPlayer(playerId);
    if (!player || playerIdsWhoHaveNonOnDiscVisuals.contains(playerId))
        return false;
    *onDiscId = player->onDiscId;
    return true;
}

// Empties both id lists and the table. Setting the capacity to 0 also closes the club: from then
// on tryAddPlayer and replacePlayer refuse.
void CMatchClub::clearPlayers()
{
    playerIdsWhoHaveNonOnDiscVisuals.count = 0;
    playerIds.count = 0;
    players.clear();
    players.slotCount = 0;
    players.capacity = 0;
}

// ---- Ratings ------------------------------------------------------------------

namespace {

// Only the first eleven places of the lineup are rated.
constexpr int32_t kRatedPlaces = 11;

// A bowling list: the best values kept, greatest first.
template <int32_t N>
struct MatchClubBowlers {
    float values[N] = {};
    int32_t count = 0;

    // Keeps the N greatest values. With N = 2, offering 0.5, 0.7 and 0.6 gives {0.5}, then {0.7,
    // 0.5}, then {0.7, 0.6}.
    void offer(float value)
    {
        // While there is room any value is taken. Once full, the last value is the smallest, so it
        // is the only one a newcomer has to beat.
        if (count < N)
            values[count++] = value;
        else if (value > values[N - 1])
            values[N - 1] = value;
        else
            return;
        // Only the last value can be out of order here, so moving it up past smaller neighbours
        // restores the order in one pass.
        for (int32_t i = count - 1; i > 0 && values[i] > values[i - 1]; --i) {
            const float held = values[i];
            values[i] = values[i - 1];
            values[i - 1] = held;
        }
    }
    // The mean times 10, less 3 x the share of places left empty.
    uint8_t stars() const
    {
        // Returning early avoids a division by zero in the mean.
        if (count == 0)
            return 0;
        float sum = 0.0f;
        for (int32_t i = 0; i < count; ++i)
            sum += values[i];
        // One spinner at 0.5 where two are wanted gives 5.0 less half of 3, which is 3.5, cut to
        // 3. One pace bowler at 0.2 where four are wanted gives 2.0 less 2.25, which is below zero
        // and rates 0.
        float rating = sum / float(count) * 10.0f;
        if (count < N)
            rating -= (1.0f - float(count) / float(N)) * 3.0f;
        // A thin attack of weak bowlers rates 0, not a wrapped byte.
        return rating > 0.0f ? uint8_t(int32_t(rating)) : 0;
    }
};

} // namespace

// Chooses from every listed player who has a record and writes the result to out; the club's own
// lineup is not changed.
void CMatchClub::determineBestLineup(CClubLineup* out) const
{
    const CPlayer* chosen[kMaxPlayers];
    int32_t count = 0;
    for (int32_t i = 0; i < playerIds.count && i < CMatchClubIdList::kCapacity; ++i)
        if (const CPlayer* player = getPlayer(playerIds.ids[i]))
            chosen[count++] = player;
    chooseBestLineup(out, chosen, count);
}

// Rates three groups of the batting order: places 0-2, 3-6 and 7-10, that is 3, 4 and 4 players.
void CMatchClub::determineBattingStarRatingBreakdown(uint8_t out[3]) const
{
    float sums[3] = {};
    for (int32_t place = 0; place < kRatedPlaces; ++place)
        if (const CPlayer* player = getPlayer(lineup.players[place]))
            sums[place < 3 ? 0 : (place < 7 ? 1 : 2)] += player->skills.getBattingSkillsPercent();
    // The divisors are fixed, so an empty place counts as a batter of 0 and fractions are dropped.
    // Three openers at 0.75 give 2.25 / 3 x 10 = 7.5, stored as 7; with one of them missing the
    // result is 5.
    out[0] = uint8_t(int32_t(sums[0] * 0.33333334f * 10.0f));
    out[1] = uint8_t(int32_t(sums[1] * 0.25f * 10.0f));
    out[2] = uint8_t(int32_t(sums[2] * 0.25f * 10.0f));
}

// Rates the pace attack by its best four bowlers and the spin attack by its best two, using
// MatchClubBowlers to pick them.
void CMatchClub::determineBowlingStarRatingBreakdown(uint8_t out[2]) const
{
    MatchClubBowlers<4> pace;
    MatchClubBowlers<2> spin;
    for (int32_t place = 0; place < kRatedPlaces; ++place) {
        const CPlayer* player = getPlayer(lineup.players[place]);
        if (!player)
            continue;
        const PlayerRole role = player->role();
        // Only bowlers and all-rounders count. A batter who bowls well does not fill a place, so
        // the penalty for a thin attack still applies.
        if (role != RoleBowler && role != RoleAllRounder)
            continue;
        const float bowling = player->skills.getBowlingSkillsPercent();
        // A bowler goes into exactly one of the two lists; whoever does not bowl pace is counted
        // as spin.
        if (player->identity.bowlsPace())
            pace.offer(bowling);
        else
            spin.offer(bowling);
    }
    out[0] = pace.stars();
    out[1] = spin.stars();
}

// The mean of the first two batting groups, rounded down: 8 and 7 give 7. The last four places
// have no influence on it.
int32_t CMatchClub::determineBattingStarRating() const
{
    uint8_t stars[3];
    determineBattingStarRatingBreakdown(stars);
    return int32_t(float(stars[0] + stars[1]) * 0.5f);
}

// Weighs pace at 0.7 and spin at 0.3, and the added 0.5 rounds to the nearest whole: 7 and 6 give
// 4.9 + 1.8 = 6.7, which becomes 7.
int32_t CMatchClub::determineBowlingStarRating() const
{
    uint8_t stars[2];
    determineBowlingStarRatingBreakdown(stars);
    return int32_t(float(stars[0]) * 0.7f + float(stars[1]) * 0.3f + 0.5f);
}

// Adds up the skills of the first eleven places; a place whose id has no record adds nothing.
uint32_t CMatchClub::getLineupSkillTotal() const
{
    uint32_t total = 0;
    for (int32_t slot = 0; slot < 11; ++slot)
        if (const CPlayer* player = getPlayer(lineup.players[slot]))
            total += player->skills.getTotal();
    return total;
}

// Changes the club's own copies of the records, not the manager's. The effect builds up, as a
// second call scales skills that are already scaled.
void CMatchClub::scaleLineupSkills(float factor)
{
    for (int32_t slot = 0; slot < 11; ++slot)
        if (CPlayer* player = getPlayer(lineup.players[slot]))
            player->skills.scaleBy(factor);
}

// ---- Network form -------------------------------------------------------------

bool CMatchClub::validate(const char** why) const
{
    // The first fault found is the one reported. The table's header and entries come first because
    // the later checks look players up in it.
    const char* fault = nullptr;
    if (!players.headerIsSound())
        fault = "the player table's header is not a table of 40 slots for 30 players";
    else if (!players.isSound())
        fault = "the player table's entries are not where their ids lead";
    else if (!playerIds.isSound() || !playerIdsWhoHaveNonOnDiscVisuals.isSound())
        fault = "an id list's count or fixed words are wrong";
    else if (playerIds.count != players.count)
        fault = "the player list and the table hold different numbers of players";
    else if (!matchClubTextEnds(name) || !matchClubTextEnds(hudName) || !matchClubTextEnds(icon) ||
             !matchClubTextEnds(shirtName) || !matchClubTextEnds(uniform.name) || !matchClubTextEnds(lineup.name) ||
             !matchClubTextEnds(homeGroundKey) || !matchClubTextEnds(homeGroundName) ||
             !matchClubTextEnds(homeGroundLocation))
        fault = "a text does not end inside its field";
    else if (era < 0 || era >= ClubEra_Count)
        fault = "the era is outside ClubEra";
    else if (grading < 0 || grading > ClubGrading_InternationalGrade)
        fault = "the grading is outside ClubGrading";
    else if (seasonalLocation > kMatchClubLastSeasonalLocation)
        fault = "the seasonal location is outside SeasonalLocation";
    // The counts are already known to match, so once each listed id is found in the table and none
    // repeats, the list and the table hold exactly the same players.
    for (int32_t i = 0; !fault && i < playerIds.count; ++i) {
        const int32_t playerId = playerIds.ids[i];
        const CPlayer* player = getPlayer(playerId);
        if (!player)
            fault = "a listed player is not in the table";
        else if (playerIds.indexOf(playerId) != i)
            fault = "a player is listed twice";
        else if (player->id != playerId)
            fault = "a player is not keyed by his own id";
        else if (!player->validate(&fault))
            break;
    }
    // The caller gets null here when the club is sound, so the text need not be cleared
    // beforehand.
    if (why)
        *why = fault;
    return fault == nullptr;
}

// ---- Keyed record -------------------------------------------------------------

namespace {

// The saved name is spelled out apart from the member, so renaming a member leaves existing
// records readable, while changing the saved name does not.
#define TV_RAW(member, saved) PA_SAVED_FIELD_AS(CMatchClub, member, saved, Raw)
// ORDER: the record's fields before "uniform", then those after "lineup".
constexpr paSchemaField kHead[] = {
    TV_RAW(id, "id"),       TV_RAW(name, "name"), TV_RAW(hudName, "hudName"), TV_RAW(icon, "icon"),
    TV_RAW(shirtName, "shirtName"), TV_RAW(era, "era"), TV_RAW(grading, "grading"),
};
constexpr paSchemaField kTail[] = {
    TV_RAW(stringsValidForOnline, "stringsValidForOnline"),
    TV_RAW(isConsideredToBeUserCreatedContent, "isConsideredToBeUserCreatedContent"),
    TV_RAW(commentaryFirst, "commentaryFirst"),
    TV_RAW(commentarySecond, "commentarySecond"),
    TV_RAW(commentaryThird, "commentaryThird"),
    TV_RAW(homeGroundKey, "homeGroundKey"),
    TV_RAW(homeGroundName, "homeGroundName"),
    TV_RAW(homeGroundLocation, "homeGroundLocation"),
    TV_RAW(homeGroundCommentaryFirst, "homeGroundCommentaryFirst"),
    TV_RAW(homeGroundCommentarySecond, "homeGroundCommentarySecond"),
    TV_RAW(homeGroundNorthEndCommentryName, "homeGroundNorthEndCommentryName"),
    TV_RAW(homeGroundSouthEndCommentryName, "homeGroundSouthEndCommentryName"),
};
#undef TV_RAW

// The size of the player id that serves as the table's key.
constexpr int32_t kKeyBytes = 4;

void keyLayout(paKeyedBlob* blob) { blob->addField("key", kKeyBytes); }
// These names differ from "players", the field that readOlderPlayers looks for, so the two forms
// of the table cannot be mistaken for each other.
constexpr paSavedMapNames kPlayersMap{"players3Count", "players3Keys", "players3Values"};

} // namespace

// Sets out the room that writeKeyed fills. The player fields have room for the full number of
// players, whatever the club holds, so the layout does not depend on its contents.
void CMatchClub::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kHead);
    blob->addField("uniform", uint32_t(nestedArraySize(CUniform::addKeyedLayout, 1)));
    blob->addField("sponsor", 1);
    // The id list is saved as the bytes of its struct, so a change to CMatchClubIdList changes the
    // record as well.
    blob->addField("playerIds", sizeof(CMatchClubIdList));
    blob->addField(kPlayersMap.count, 2);
    blob->addField(kPlayersMap.keys, uint32_t(nestedArraySize(keyLayout, kMaxPlayers)));
    blob->addField(kPlayersMap.values, uint32_t(nestedArraySize(CPlayer::addKeyedLayout, kMaxPlayers)));
    blob->addField("playerIdsWhoHaveNonOnDiscVisualsCount", 2);
    blob->addField("playerIdsWhoHaveNonOnDiscVisuals", 4 * CMatchClubIdList::kCapacity);
    blob->addField("lineup", uint32_t(nestedArraySize(CClubLineup::addKeyedLayout, 1)));
    addSchemaFields(*blob, kTail);
}

// Writes each field by name into the room addKeyedLayout reserved at base; a name that differs
// between the two would find no field of its own.
void CMatchClub::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kHead);

    writeArray(blob, buffer, base, "uniform", 1, CUniform::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { uniform.writeKeyed(inner, buffer, at); });
    blob.writeField(buffer, base, "sponsor", &sponsor, 1);
    blob.writeField(buffer, base, "playerIds", &playerIds, sizeof playerIds);

    // The layouts of a key and of a player are built once here and reused for each entry of the
    // table.
    paKeyedBlob keys;
    keyLayout(&keys);
    paKeyedBlob values;
    CPlayer::addKeyedLayout(&values);
    writeSavedMap(blob, buffer, base, kPlayersMap, keys, values, players, kMaxPlayers,
                  [&](const PlayerTable::Slot& slot, int32_t keyAt, int32_t valueAt) {
                      keys.writeField(buffer, keyAt, "key", &slot.key, kKeyBytes);
                      slot.value.writeKeyed(values, buffer, valueAt);
                  });

    // A damaged visuals list is saved as empty, so the loop below cannot read past its ids.
    const int32_t visuals = playerIdsWhoHaveNonOnDiscVisuals.isSound() ? playerIdsWhoHaveNonOnDiscVisuals.count : 0;
    writeSchemaFieldBe16(blob, buffer, base, "playerIdsWhoHaveNonOnDiscVisualsCount", uint16_t(visuals));
    // Starting from zero gives the unused places defined bytes in the record.
    uint8_t ids[4 * CMatchClubIdList::kCapacity] = {};
    // The ids are stored with the high byte first, whatever the machine's own order: id 258
    // becomes 0, 0, 1, 2. readKeyed puts them together the same way.
    for (int32_t i = 0; i < visuals; ++i)
        for (int32_t b = 0; b < 4; ++b)
            ids[4 * i + b] = uint8_t(uint32_t(playerIdsWhoHaveNonOnDiscVisuals.ids[i]) >> (24 - 8 * b));
    blob.writeField(buffer, base, "playerIdsWhoHaveNonOnDiscVisuals", ids, sizeof ids);

    writeArray(blob, buffer, base, "lineup", 1, CClubLineup::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { lineup.writeKeyed(inner, buffer, at); });
    writeSchemaFields(blob, buffer, base, this, kTail);
}

// Each step uses &=, which evaluates its right side even after a failure, so one damaged field
// does not keep the later ones from being read. False therefore means that the club may be partly
// filled. The agreement between list and table is not tested here; that is validate's work.
bool CMatchClub::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kHead);

    sound &= readArray(blob, buffer, base, "uniform", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return uniform.readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    sound &= blob.readField(buffer, base, "sponsor", &sponsor, 1) != paKeyedBlob::kError;
    // The list is read into a copy, so a damaged one is reported without replacing the list the
    // club holds.
    CMatchClubIdList storedIds = playerIds;
    sound &= blob.readField(buffer, base, "playerIds", &storedIds, sizeof storedIds) != paKeyedBlob::kError;
    if (storedIds.isSound())
        playerIds = storedIds;
    else
        sound = false;

    sound &= readSavedMap(blob, buffer, base, kPlayersMap, kMaxPlayers,
                          [&](const paKeyedBlob& keys, int32_t keyAt, const paKeyedBlob& values, int32_t valueAt) {
                              // Starting at the empty key means that an entry whose key cannot be
                              // read is refused by tryInsert instead of being stored under a stray
                              // id.
                              int32_t key = PlayerTable::kEmptyKey;
                              bool entrySound = keys.readField(buffer, keyAt, "key", &key, kKeyBytes) != paKeyedBlob::kError;
                              CPlayer player;
                              // A player with damaged fields is still put into the table; the
                              // entry's result carries the damage to the caller.
                              entrySound &= player.readKeyed(values, buffer, valueAt);
                              player.id = key; // the record's form has no id: the table's key is it
                              CPlayer* held = players.tryInsert(key);
                              if (!held)
                                  return false; // the empty key, or more players than the table holds
                              *held = player;
                              return entrySound;
                          });

    uint16_t visuals = 0;
    sound &= readSchemaCount(blob, buffer, base, "playerIdsWhoHaveNonOnDiscVisualsCount", &visuals);
    uint8_t ids[4 * CMatchClubIdList::kCapacity];
    const int32_t stored = blob.readField(buffer, base, "playerIdsWhoHaveNonOnDiscVisuals", ids, sizeof ids);
    // An absent field leaves the present list alone, while a field that is there replaces it, even
    // with an empty list.
    if (stored == paKeyedBlob::kError)
        sound = false;
    else if (stored > 0 || blob.findField("playerIdsWhoHaveNonOnDiscVisuals")) {
        playerIdsWhoHaveNonOnDiscVisuals.count = 0;
        const int32_t wanted = visuals < CMatchClubIdList::kCapacity ? visuals : CMatchClubIdList::kCapacity;
        // Only ids that were both announced and stored are taken: a count of 5 with 12 bytes read
        // gives 3 ids.
        const int32_t readable = wanted < stored / 4 ? wanted : stored / 4;
        for (int32_t i = 0; i < readable; ++i)
            playerIdsWhoHaveNonOnDiscVisuals.append(int32_t(uint32_t(ids[4 * i]) << 24 | uint32_t(ids[4 * i + 1]) << 16 |
                                                            uint32_t(ids[4 * i + 2]) << 8 | ids[4 * i + 3]));
    }

    sound &= readArray(blob, buffer, base, "lineup", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return lineup.readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    // The older form is tried last, and a record without it passes that step unchanged.
    sound &= readSchemaFields(blob, buffer, base, this, kTail);
    sound &= readOlderPlayers(blob, buffer, base);
    return sound;
}

// Inserts the players of an older table image by key, so they land where the present table wants
// them and not at their old slot numbers. The id list is not touched; it comes from "playerIds".
bool CMatchClub::readOlderPlayers(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // An older version saved the whole table image: 40 slots of a key and a
    // 944-byte player, then its six header words.
    constexpr int32_t kSlotBytes = 4 + kOlderPlayerRecordBytes;
    // With 40 slots of 4 + 944 bytes and 24 bytes of header this is 40 x 948 + 24 = 37,944 bytes.
    constexpr int32_t kImageBytes = kPlayerSlots * kSlotBytes + 6 * 4;
    const paKeyedBlobField* field = blob.findField("players");
    if (!field)
        return true;
    // The image has no inner field names to go by, so only the exact size is accepted; any other
    // would put the slots at wrong offsets.
    if (field->size != uint32_t(kImageBytes))
        return false;
    // Held on the heap, as the image is large for a stack frame.
    auto image = std::make_unique<uint8_t[]>(kImageBytes);
    if (blob.readField(buffer, base, "players", image.get(), kImageBytes) != kImageBytes)
        return false;
    bool sound = true;
    for (int32_t slot = 0; slot < kPlayerSlots; ++slot) {
        const uint8_t* at = image.get() + slot * kSlotBytes;
        int32_t key;
        // Copied out byte by byte because the image is a plain byte buffer, not an array of
        // integers.
        memcpy(&key, at, 4);
        if (key == PlayerTable::kEmptyKey)
            continue;
        CPlayer player;
        // The slot is claimed only after the record converts, so a damaged player leaves no empty
        // entry in the table. The loop goes on to the remaining players either way.
        CPlayer* held = convertOlderPlayerRecord(at + 4, &player) ? players.tryInsert(key) : nullptr;
        if (!held) {
            sound = false; // a damaged player, or more than the table holds
            continue;
        }
        // The id is set from the key, as validate demands that a player be keyed by his own id.
        player.id = key;
        *held = player;
    }
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchClubClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchClub, g_CMatchClubRegistration);

namespace {

void luaAddPlayer(CMatchClub& club, lua_State* L, const CPlayer& player)
{
    if (club.tryAddPlayer(player))
        return;
    // luaL_error does not return, so the message below is reached only for other ids.
    if (player.id == CPlayer::INVALID_PLAYER_ID)
        luaL_error(L, "addPlayer: the player id -1 cannot be stored");
    luaL_error(L, "addPlayer: player %d would be the 31st; a match club holds %d players", int(player.id),
               CMatchClub::kMaxPlayers);
}
// Records inside the club cross as views whose userdata keep it alive.
paLuaOptional<paLuaView<CPlayer>> luaGetPlayer(CMatchClub& club, int32_t playerId)
{
    CPlayer* player = club.getPlayer(playerId);
    // The flag makes an unknown id come out as nil rather than as a view of nothing.
    return {{player}, player != nullptr};
}
int32_t luaPlayerIdByIndex(const CMatchClub& club, lua_State* L, paLuaInteger index)
{
    // A damaged list counts as empty, so each index is then refused. For a sound one, script index
    // 1 reads ids[0].
    const int32_t count = club.playerIds.isSound() ? club.playerIds.count : 0;
    if (index.value < 1 || index.value > count)
        luaL_error(L, "getPlayerIdByIndex: index %d is outside 1-%d", int(index.value), int(count));
    return club.playerIds.ids[index.value - 1];
}
// The indices are 1-based; 0 (no lineup, the first uniform) and any index
// outside the club's lists are the club's to read.
// Player managers cross as the lookup clubs read players through; one whose
// table is compressed away finds no players.
void matchClubLuaSetupFromClub(CMatchClub& club, CClub& from, const CClubPlayerLookup& players,
                               paLuaOptional<const CClubPlayerLookup*> onDisc, paLuaInteger lineupIndex,
                               paLuaInteger uniformIndex)
{
    // Any index past the lists reads as the first entry: cap it to one.
    const auto place = [](lua_Integer index) { return index < 1 ? -1 : int32_t(index > 64 ? 64 : index) - 1; };
    // A script's 0 becomes -1, 3 becomes 2 and 1000 becomes 63. Limiting the value before the cast
    // keeps a large Lua integer from wrapping into a valid index.
    club.setupFromClub(from, players, onDisc.present ? onDisc.value : nullptr, place(lineupIndex.value),
                       place(uniformIndex.value));
}
void matchClubLuaReplacePlayer(CMatchClub& club, lua_State* L, int32_t oldId, const CPlayer& player)
{
    // replacePlayer answers a plain false for each refusal, so the two causes that lie in the ids
    // are tested first and get messages of their own.
    if (player.id == CPlayer::INVALID_PLAYER_ID)
        luaL_error(L, "replacePlayer: the player id -1 cannot be stored");
    if (!club.containsPlayer(oldId))
        luaL_error(L, "replacePlayer: player %d is not in the match club", int(oldId));
    if (!club.replacePlayer(oldId, player))
        luaL_error(L, "replacePlayer: the match club's players were cleared");
}
// Fills the lineup the script passes in; to use it, the script has to set it on the club itself.
void matchClubLuaDetermineBestLineup(const CMatchClub& club, CClubLineup& lineup) { club.determineBestLineup(&lineup); }
// Returns five numbers to the script: the three batting groups in order, then pace and spin.
std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> matchClubLuaStarRatingBreakdown(const CMatchClub& club)
{
    uint8_t batting[3];
    uint8_t bowling[2];
    club.determineBattingStarRatingBreakdown(batting);
    club.determineBowlingStarRatingBreakdown(bowling);
    return {batting[0], batting[1], batting[2], bowling[0], bowling[1]};
}
paLuaOptional<int32_t> matchClubLuaOnDiscIdForVisual(const CMatchClub& club, lua_State* L, int32_t playerId)
{
    // Separates the two reasons for failure: an unknown player is a script error, while a held
    // player with changed visuals gives nil.
    if (!club.getPlayer(playerId))
        luaL_error(L, "getOnDiscIdForPlayerVisual: player %d is not in the match club", int(playerId));
    uint16_t onDiscId = 0;
    const bool shipped = club.getOnDiscIdForPlayerVisual(playerId, &onDiscId);
    return {onDiscId, shipped};
}
// Steps through 1-based positions and ends with -1. With three players it goes from 0 to 1, 2, 3
// and then -1. The count is read afresh at each step, so a list that shrinks during the loop ends
// it early.
int32_t matchClubLuaNextPlayer(CMatchClub& club, int32_t position)
{
    const int32_t next = position < 1 ? 1 : position + 1;
    const int32_t count = club.playerIds.isSound() ? club.playerIds.count : 0;
    return next <= count ? next : -1;
}
// A listed id missing from a damaged table gives nil for its record.
paLuaOptional<paLuaView<CPlayer>> matchClubLuaPlayerAt(CMatchClub& club, int32_t position)
{
    // The position is used unchecked because it comes from matchClubLuaNextPlayer, which yields
    // only 1 to count.
    CPlayer* player = club.getPlayer(club.playerIds.ids[position - 1]);
    return {{player}, player != nullptr};
}
// Builds a new Lua table keyed by player id, so a script should walk it with pairs; the keys are
// not a sequence from 1. The values are views, so changing one changes the club's own record.
paLuaTable matchClubLuaPlayerTable(CMatchClub& club, lua_State* L)
{
    paLuaTable table;
    paLuaTable::create(table, L, 0, club.players.getCount());
    for (int32_t slot = club.players.nextOccupied(-1); slot >= 0; slot = club.players.nextOccupied(slot)) {
        luaPushValue(L, paLuaView<CPlayer>{&club.players.slots[slot].value});
        // Stores the view under the player's id and takes it off the stack, leaving the stack
        // level for the next player.
        lua_rawseti(L, table.index(), club.players.slots[slot].key);
    }
    return table;
}
bool matchClubLuaStringsValidForOnline(const CMatchClub& club) { return club.stringsValidForOnline != 0; }

// The Lua name is made from the member's name, so renaming one of these members also renames it
// for scripts.
#define TV_CLUB_TEXT(member) .fixedText<&CMatchClub::member>(#member)

} // namespace

// Makes the match club available to scripts. Where a small wrapper is bound in place of the
// method, it turns 1-based indices into 0-based ones or bad arguments into script errors.
void luaRegisterCMatchClub(paLuaTableScope& scope)
{
    // The classes that the bindings below take or hand out are registered first: lineups,
    // uniforms, players, clubs and the grading enumeration.
    luaRunClassRegistration(scope, g_CClubLineupRegistration);
    luaRunClassRegistration(scope, g_CUniformRegistration);
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaRunClassRegistration(scope, g_ClubGradingRegistration);

    luaBeginClass<CMatchClub>(scope, "CMatchClub")
        .ownedConstructor<>()
        .assignment("set")
        .method("setupFromClub", matchClubLuaSetupFromClub)
        .method("censor", &CMatchClub::censor)
        .method("determineBestLineup", matchClubLuaDetermineBestLineup)
        .method("determineRank", &CMatchClub::determineRank)
        .method("determineStarRatingBreakdown", matchClubLuaStarRatingBreakdown)
        .method("addPlayer", luaAddPlayer)
        .method("getPlayer", luaGetPlayer)
        .method("containsPlayer", &CMatchClub::containsPlayer)
        .method("getPlayerIdByIndex", luaPlayerIdByIndex)
        .method("replacePlayer", matchClubLuaReplacePlayer)
        .method("getWereAnyPlayersDownloadedFromSharingServer", &CMatchClub::getWereAnyPlayersDownloadedFromSharingServer)
        .iterator("iterPlayers", matchClubLuaNextPlayer, matchClubLuaPlayerAt)
        .method("getOnDiscIdForPlayerVisual", matchClubLuaOnDiscIdForVisual)
        .method("getLineupSkillTotal", &CMatchClub::getLineupSkillTotal)
        .method("scaleLineupSkills", &CMatchClub::scaleLineupSkills)
        TV_CLUB_TEXT(name) TV_CLUB_TEXT(hudName) TV_CLUB_TEXT(icon) TV_CLUB_TEXT(shirtName)
        TV_CLUB_TEXT(homeGroundKey) TV_CLUB_TEXT(homeGroundName) TV_CLUB_TEXT(homeGroundLocation)
        .field("id", &CMatchClub::id)
        .field("sponsor", &CMatchClub::sponsor)
        .field("commentaryFirst", &CMatchClub::commentaryFirst)
        .field("commentarySecond", &CMatchClub::commentarySecond)
        .field("commentaryThird", &CMatchClub::commentaryThird)
        .field("commentaryShortName", &CMatchClub::commentaryShortName)
        .field("homeGroundCommentaryFirst", &CMatchClub::homeGroundCommentaryFirst)
        .field("homeGroundCommentarySecond", &CMatchClub::homeGroundCommentarySecond)
        .field("homeGroundNorthEndCommentryName", &CMatchClub::homeGroundNorthEndCommentryName)
        .field("homeGroundSouthEndCommentryName", &CMatchClub::homeGroundSouthEndCommentryName)
        .field("seasonalLocation", &CMatchClub::seasonalLocation)
        .property("stringsValidForOnline", matchClubLuaStringsValidForOnline)
        .property("playerTable", matchClubLuaPlayerTable)
        .enumField<ClubGrading, &CMatchClub::grading>("grading")
        .enumField<ClubEra, &CMatchClub::era>("era")
        .view<&CMatchClub::lineup>("lineup")
        .view<&CMatchClub::uniform>("uniform");
}

// Unity builds compile this file with others: its macros end here.
#undef TV_CLUB_TEXT
