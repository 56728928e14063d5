#pragma once
// A club as it is taken into a match: names, era, grading, uniform, sponsor,
// a private copy of every player of the roster, the lineup, and the home
// ground's names. One flat 39,640-byte block holding no pointers: copies and
// the network form are byte copies, and the player table's slots are where
// hashInt32 places the ids on every machine.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/detail/CClubLineup.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/records/ClubGrading.h"
#include "game/metagame/clubs/detail/CUniform.h"

#include <cstddef>
#include <cstdint>

class CClubPlayerLookup;
class CDataBuffer;
class paKeyedBlob;
class paSerialiser;
struct CClub;

// A list of up to 30 player ids: {count, capacity 30, two zero words, ids}.
struct CMatchClubIdList {
    static constexpr int32_t kCapacity = 30;

    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t reserved[2] = {};
    int32_t ids[kCapacity] = {};

    bool contains(int32_t id) const;
    // The place of id, -1 when it is not listed.
    int32_t indexOf(int32_t id) const;
    // False (nothing added) when the list is full.
    bool append(int32_t id);
    // Later ids move down (up) one place; an index outside the list (or a
    // full list) changes nothing.
    void removeAt(int32_t index);
    void insertAt(int32_t index, int32_t id);
    // The count, capacity and reserved words are what a list holds.
    bool isSound() const { return count >= 0 && count <= kCapacity && capacity == kCapacity && !reserved[0] && !reserved[1]; }
};
static_assert(sizeof(CMatchClubIdList) == 136);

class CMatchClub {
public:
    static constexpr int32_t kMaxPlayers = 30;
    static constexpr int32_t kPlayerSlots = 40;
    using PlayerTable = paFixedIdMap<CPlayer, kPlayerSlots, kMaxPlayers>;

    uint8_t id = 0;
    char name[24] = {};
    char hudName[4] = {};
    char icon[8] = {};
    char shirtName[13] = {};
    uint8_t reserved50[2] = {};
    int32_t era = 0;
    int32_t grading = ClubGrading_OtherGrade;
    CUniform uniform;
    uint8_t sponsor = 0;
    uint8_t reserved153[3] = {};
    CMatchClubIdList playerIds;
    PlayerTable players;
    CMatchClubIdList playerIdsWhoHaveNonOnDiscVisuals;
    CClubLineup lineup;
    uint8_t stringsValidForOnline = 0;
    uint8_t isConsideredToBeUserCreatedContent = 0;
    uint16_t commentaryFirst = 0;
    uint16_t commentarySecond = 0;
    uint16_t commentaryThird = 0;
    uint16_t commentaryShortName = 0;
    char homeGroundKey[10] = {};
    char homeGroundName[25] = {};
    char homeGroundLocation[25] = {};
    uint8_t homeGroundCommentaryFirst = 0;
    uint8_t homeGroundCommentarySecond = 0;
    uint8_t homeGroundNorthEndCommentryName = 0;
    uint8_t homeGroundSouthEndCommentryName = 0;
    uint8_t seasonalLocation = 0;
    uint8_t reserved39639 = 0;

    // Fills a newly made match club from the club: its texts, era, grading,
    // sponsor, ground and commentary data, a copy of every roster player the
    // manager holds, the lineup at lineupIndex (none when it is below 0; the
    // first for an index outside the lineups) and the uniform at
    // uniformIndex (the first outside the uniforms). With an on-disc manager,
    // players whose appearance differs from their shipped one are listed.
    void setupFromClub(CClub& club, const CClubPlayerLookup& players, const CClubPlayerLookup* onDisc,
                       int32_t lineupIndex, int32_t uniformIndex);

    CPlayer* getPlayer(int32_t playerId);
    const CPlayer* getPlayer(int32_t playerId) const;
    bool containsPlayer(int32_t playerId) const { return playerIds.contains(playerId); }
    // The id at the place; the place must be inside the list.
    int32_t getPlayerIdByIndex(int32_t index) const;
    // Appends the id and stores a copy of the record under it (replacing a
    // copy already there). False, with nothing changed, when the id is -1,
    // a new id finds the list or the table full, or the players were cleared.
    bool tryAddPlayer(const CPlayer& player);
    // The new record takes the old id's place in the list, its entry in the
    // table and its lineup place, captain and keeper. False, with nothing
    // changed, when the old id is not listed or the new id is -1.
    bool replacePlayer(int32_t oldId, const CPlayer& player);
    // Replaces the club's public texts when they failed the online check, or
    // when user-made content is not kept and the club is user-made; then
    // does the same for each player by his own flags.
    void censor(bool keepUserCreatedContent);
    // The players' mean rank (0 to 4), truncated; 0 without players.
    uint8_t determineRank() const;
    // Whether a lineup player came from the sharing service (his sharing id
    // and original author are both set).
    bool getWereAnyPlayersDownloadedFromSharingServer() const;
    // The shipped record whose appearance the player wears: false when his
    // appearance was changed since, or he is not in the table.
    bool getOnDiscIdForPlayerVisual(int32_t playerId, uint16_t* onDiscId) const;
    CClubLineup& getLineup() { return lineup; }
    // The end of a match club's life: both lists and the table emptied and
    // the table left without room.
    void clearPlayers();

    // The ratings below read lineup places 0 to 10; a place whose player is
    // not in the table counts as no player.
    // Fills the lineup (not its name) with the best twelve of the players.
    void determineBestLineup(CClubLineup* out) const;
    // Stars 0 to 10 for the top (places 0-2), middle (3-6) and lower (7-10)
    // order, from the players' mean batting skill.
    void determineBattingStarRatingBreakdown(uint8_t out[3]) const;
    // Stars for the best four pace and best two spin bowlers among the
    // bowlers and all-rounders, less a penalty for each one short; never
    // below 0.
    void determineBowlingStarRatingBreakdown(uint8_t out[2]) const;
    // Top and middle order averaged; the lower order does not count.
    int32_t determineBattingStarRating() const;
    // Pace weighs 0.7, spin 0.3, rounded half up.
    int32_t determineBowlingStarRating() const;
    // The sum of the skill totals of the players of lineup slots 0 to 10.
    uint32_t getLineupSkillTotal() const;
    // Scales the skills of those players by the factor.
    void scaleLineupSkills(float factor);

    // Whether a record from outside (a peer's image) is one this program can
    // hold: the table's header is this table's, the lists hold at most 30
    // ids with their fixed words, every listed id has exactly one entry and
    // the table nothing else, each player is sound and keyed by his own id,
    // texts end inside their fields and the era, grading and seasonal
    // location are inside their enums. *why (when given) says what was wrong.
    bool validate(const char** why = nullptr) const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Reads into the club as it is. False (what could be read is kept) when
    // the record is damaged: a field outside the buffer, a nested header
    // that does not fit its field, a player count above 30, the empty key,
    // more players than the table holds, or an id list whose fixed words are
    // wrong (that list is then left as it was).
    // A record of an older version also holds the players as the image of
    // an older table ("players"): each is converted and stored.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

private:
    bool readOlderPlayers(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CMatchClub::PlayerTable) == 39064, "40 slots of 976 bytes and six header words");
static_assert(sizeof(CMatchClub) == 39640, "a match club is 39,640 bytes of the team configuration");
static_assert(offsetof(CMatchClub, era) == 52 && offsetof(CMatchClub, uniform) == 60 &&
                  offsetof(CMatchClub, sponsor) == 152 && offsetof(CMatchClub, playerIds) == 156 &&
                  offsetof(CMatchClub, players) == 292 && offsetof(CMatchClub, playerIdsWhoHaveNonOnDiscVisuals) == 39356 &&
                  offsetof(CMatchClub, lineup) == 39492 && offsetof(CMatchClub, stringsValidForOnline) == 39564 &&
                  offsetof(CMatchClub, commentaryFirst) == 39566 && offsetof(CMatchClub, homeGroundKey) == 39574 &&
                  offsetof(CMatchClub, homeGroundName) == 39584 && offsetof(CMatchClub, homeGroundLocation) == 39609 &&
                  offsetof(CMatchClub, homeGroundCommentaryFirst) == 39634 &&
                  offsetof(CMatchClub, seasonalLocation) == 39638,
              "the match club's layout is its network form");

PA_LUA_CLASS(CMatchClub, g_CMatchClubClassInfo);
extern int32_t g_CMatchClubRegistration;
// "CMatchClub" (constructible), after CClub (with the player lookup the
// player manager is to scripts), CClubLineup, CUniform, CPlayer and the enum
// ClubGrading: set, setupFromClub (1-based
// indices, 0 for none), censor, determineBestLineup, determineRank,
// determineStarRatingBreakdown (five results), addPlayer and replacePlayer
// (Lua errors for a full club, the id -1 or an old id not listed),
// getPlayer (nil when absent), containsPlayer, getPlayerIdByIndex (1-based),
// getWereAnyPlayersDownloadedFromSharingServer, iterPlayers,
// getOnDiscIdForPlayerVisual, getLineupSkillTotal, scaleLineupSkills; the
// texts, ids, commentary and ground numbers, era, grading, lineup and
// uniform (embedded records), stringsValidForOnline and playerTable
// (read-only).
void luaRegisterCMatchClub(paLuaTableScope& scope);
