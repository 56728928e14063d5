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

class CDataBuffer;
class paKeyedBlob;

// A list of up to 30 player ids: {count, capacity 30, two zero words, ids}.
struct CMatchClubIdList {
    static constexpr int32_t kCapacity = 30;

    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t reserved[2] = {};
    int32_t ids[kCapacity] = {};

    bool contains(int32_t id) const;
    // False (nothing added) when the list is full.
    bool append(int32_t id);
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

    CPlayer* getPlayer(int32_t playerId);
    const CPlayer* getPlayer(int32_t playerId) const;
    bool containsPlayer(int32_t playerId) const { return playerIds.contains(playerId); }
    // Appends the id and stores a copy of the record under it (replacing a
    // copy already there). False, with nothing changed, when the id is -1,
    // or a new id finds the list or the table full.
    bool tryAddPlayer(const CPlayer& player);
    // The sum of the skill totals of the players of lineup slots 0 to 10
    // (a slot whose player is not in the table adds nothing).
    uint32_t getLineupSkillTotal() const;
    // Scales the skills of those players by the factor.
    void scaleLineupSkills(float factor);

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Reads into the club as it is. False (what could be read is kept) when
    // the record is damaged: a field outside the buffer, a nested header
    // that does not fit its field, a player count above 30, the empty key,
    // more players than the table holds, or an id list whose fixed words are
    // wrong (that list is then left as it was).
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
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
// "CMatchClub" (constructible), after the enum ClubGrading: set, addPlayer
// (a Lua error when the club is full or the id is -1), getPlayer (nil when
// absent), containsPlayer, getPlayerIdByIndex (1-based), the texts, grading,
// lineup and uniform (embedded records), getLineupSkillTotal and
// scaleLineupSkills.
void luaRegisterCMatchClub(paLuaTableScope& scope);
