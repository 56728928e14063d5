#pragma once
// A club of a club manager: names, era, grading, uniforms, the roster of
// player ids, the named lineups and their defaults, the commentary and
// home-ground words and the sharing information. One flat 1,456-byte record
// holding no pointers, so a manager's table is copied and saved as bytes.
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/detail/CClubLineup.h"
#include "game/metagame/clubs/detail/CUniform.h"
#include "game/metagame/players/CPlayer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

class CDataBuffer;
class CStringVerification;
class paKeyedBlob;

// The players a club's ids name, for the operations that read them; the
// player manager is one.
class CClubPlayerLookup {
public:
    // The record at the id; null when there is none.
    virtual const CPlayer* findPlayer(int32_t id) const = 0;
    // Whether the player at the id wears another appearance than his
    // shipped record in onDisc: true too for a player not linked to a
    // shipped record (neither marked shipped nor carrying the id as his
    // on-disc id) or whose shipped record is missing.
    bool getHasVisualChangedFromOnDiscVersion(int32_t id, const CClubPlayerLookup& onDisc) const;

protected:
    ~CClubPlayerLookup() = default;
};

// Old player id to new, filled by a player manager that renumbers players.
struct CPlayerIdMapSlot {
    int32_t key;
    int32_t value;
};
using CPlayerIdMap = paInlineHashMap<CPlayerIdMapSlot, 5000>;

// The eras a club belongs to; the names are also the string-table keys of
// their display texts.
enum ClubEra : int32_t {
    ClubEra_PreHistoric = 0,
    ClubEra_Year1800s,
    ClubEra_Year1900s,
    ClubEra_Year1910s,
    ClubEra_Year1920s,
    ClubEra_Year1930s,
    ClubEra_Year1940s,
    ClubEra_Year1950s,
    ClubEra_Year1960s,
    ClubEra_Year1970s,
    ClubEra_Year1980s,
    ClubEra_Year1990s,
    ClubEra_Year2000s,
    ClubEra_CurrentGeneration,
    ClubEra_FutureGeneration,
    ClubEra_AllTimeBest,
    ClubEra_FanFavourites,
    ClubEra_BadBoys,
    ClubEra_Count = 18,
};

// The era's name ("Year1970s", ...); "" outside the enum.
const char* clubEraName(int32_t era);

struct CClub {
    static constexpr int32_t MAX_ROSTER_SIZE = 30;
    static constexpr int32_t MAX_UNIFORMS = 6;
    static constexpr int32_t MAX_LINEUPS = 8;
    static constexpr uint8_t NO_ID = 255;
    static constexpr int32_t MAX_CLUB_NAME_LENGTH = 23;
    static constexpr int32_t MAX_HUD_NAME_LENGTH = 3;
    static constexpr int32_t MAX_ICON_LENGTH = 7;
    static constexpr int32_t MAX_SHIRT_NAME_LENGTH = 12;
    static constexpr int32_t MAX_GROUND_NAME_LENGTH = 24;
    static constexpr int32_t MAX_GROUND_LOCATION_LENGTH = 24;
    static constexpr int32_t NO_AUTHOR = -1;
    static constexpr uint16_t NOT_SHIPPED_ON_DISC = 65535;
    static constexpr int32_t COMM_MAX_NAME_PART_1 = 288;
    static constexpr int32_t COMM_MAX_NAME_PART_2 = 741;
    static constexpr int32_t COMM_MAX_NAME_PART_3 = 705;
    static constexpr int32_t COMM_MAX_SHORT = 829;
    static constexpr int32_t COMM_MAX_GROUND_FIRST = 101;
    static constexpr int32_t COMM_MAX_GROUND_SECOND = 22;
    static constexpr int32_t COMM_MAX_GROUND_END = 20;
    // Temporary ids while remapping; never a player's.
    static constexpr int32_t kRemapTemporaryBase = 5000;
    enum Flag : uint8_t {
        kStringsValidForOnline = 1,
        kUserCreatedContent = 2,
        kLocallyEdited = 4,
        kShippedWithGame = 8,
    };

    uint8_t id = NO_ID;
    char name[24] = {};
    char hudName[4] = {};
    char icon[8] = {};
    char shirtName[13] = {};
    uint16_t onDiscId = 65535;
    uint8_t era = ClubEra_CurrentGeneration;
    uint8_t grading = 0;
    int32_t uniformCount = 0;
    int32_t uniformCapacity = MAX_UNIFORMS;
    CUniform uniforms[MAX_UNIFORMS];
    uint8_t defaultUniformIndex[4] = {};
    uint8_t sponsor = 1;
    uint8_t reserved621[3] = {};
    int32_t rosterCount = 0;
    int32_t rosterCapacity = MAX_ROSTER_SIZE;
    int32_t roster[MAX_ROSTER_SIZE] = {};
    int32_t lineupCount = 0;
    int32_t lineupCapacity = MAX_LINEUPS;
    CClubLineup lineups[MAX_LINEUPS];
    uint8_t defaultLineupIndex[4] = {};
    uint8_t flags = kStringsValidForOnline;
    uint8_t rank = 0;
    uint16_t commentary[4] = {}; // first, second, third name part; short name
    char homeGroundKey[10] = {};
    char homeGroundName[25] = {};
    char homeGroundLocation[25] = {};
    uint8_t homeGroundCommentary[4] = {}; // first, second, north end, south end
    uint8_t seasonalLocation = 0;
    uint8_t reserved1415 = 0;
    CSharingInformation sharing;
    uint8_t reserved1432[24] = {};

    CClub() = default;
    explicit CClub(uint8_t clubId) : id(clubId) {}

    // The texts up to their terminator or their field's end: the record's
    // bytes may come from a save or a peer.
    paString getName() const;
    paString getIconKey() const;
    // The era's name, the key of its display text.
    const char* getEraKey() const { return clubEraName(era); }

    // The roster and lineup counts within their capacities.
    int32_t playerCount() const;
    int32_t lineupCountBounded() const;
    // The roster's id at the index, -1 outside it.
    int32_t getPlayerIdAt(int32_t index) const;
    // The lineup at that place of the lineup order, null outside it.
    const CClubLineup* getLineupByOrder(int32_t index) const;

    // The public texts (name, hud name, shirt name, ground name and
    // location) offered to the check; the accepted ones quoted, one a line.
    paString addStringsToBeVerified(CStringVerification* check) const;
    // Replaces the public texts with the localised placeholders: they failed
    // the check.
    void censor();
    bool getFlag(Flag flag) const { return (flags & flag) != 0; }
    void setFlag(Flag flag, bool on) { flags = uint8_t(on ? flags | flag : flags & ~flag); }
    bool getStringsValidForOnline() const { return getFlag(kStringsValidForOnline); }
    void setStringsValidForOnline(bool valid) { setFlag(kStringsValidForOnline, valid); }

    // Roster. Ids not on the roster and a full roster leave the club as it is.
    void clearRosterLineupsAndUniforms();
    bool containsPlayer(int32_t id) const;
    void addPlayer(int32_t id);
    void removePlayer(int32_t id);
    // The new id takes the old one's roster place and its places in every
    // lineup, captain and wicket keeper included.
    void replacePlayer(int32_t oldId, int32_t newId);
    // Keeps the first of every id, in order, and drops -1 entries.
    void removeDuplicateAndInvalidIdsFromRoster();
    bool getIsPartOfAnyLineup(int32_t id) const;
    // Frees one roster place and answers the id taken off (-1 for an empty
    // roster): the first player in no lineup, else the weakest by skill
    // total (the earlier on equal totals), whose lineups are deleted; a club
    // left without lineups gets the best lineup of its players as "Default".
    int32_t removePlayerToMakeRoom(const CClubPlayerLookup& players);
    // Rewrites every id through the map (ids without an entry stay), by way
    // of temporaries so that swapped ids come out right.
    void remapPlayerIds(const CPlayerIdMap& map);
    // The roster's mean player rank, truncated; 0 for an empty roster.
    void calculateRank(const CClubPlayerLookup& players);
    void replaceLocalIdsWithSharingIds(const CClubPlayerLookup& players);

    // Uniforms and lineups. Deleting shifts the defaults above the deleted
    // index down and keeps them inside the array; a bad index changes nothing.
    bool getIsValidUniformIndex(int32_t index) const { return index >= 0 && index < uniformCountBounded(); }
    int32_t uniformCountBounded() const;
    // Null when the club has all its uniforms.
    CUniform* addNewUniform();
    void deleteUniform(int32_t index);
    // The uniform; the first slot for an index outside the uniforms.
    CUniform* getUniform(int32_t index) { return &uniforms[getIsValidUniformIndex(index) ? index : 0]; }
    bool getIsValidLineupIndex(int32_t index) const { return index >= 0 && index < lineupCountBounded(); }
    // The stored copy; null when the club has all its lineups.
    CClubLineup* addLineup(const CClubLineup& lineup);
    void deleteLineup(int32_t index);
    CClubLineup* getLineup(int32_t index) { return &lineups[getIsValidLineupIndex(index) ? index : 0]; }
    // Deletes every lineup naming a player not on the roster.
    void deleteLineupsWithMissingPlayers();
    // The match type's default lineup; null when its index is not a lineup.
    const CClubLineup* getDefaultLineup(int32_t matchType) const;

    // Copies the chosen groups of the other club; never the id, the disc id
    // or the locally-edited flag. The copy is no longer the shipped club.
    void replaceContents(const CClub& other, bool rosterAndLineups, bool details, bool uniformsToo, bool sharingToo);
    void prepareForShipping();
    bool isSameClub(const CClub& other, bool compareAuthor) const;

    // The keyed record: 43 fields, big-endian numbers, the roster, lineups
    // and uniforms as counts and nested arrays. Reading keeps what an absent
    // text or array held, cuts counts to the capacities, reads commentary and
    // ground numbers out of range as 0 and takes the older field forms; false
    // when a stored field or array lay outside its bytes (the rest is read).
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
    // The stand-alone record for the sharing service: header and data, the
    // players named by their sharing ids.
    static std::unique_ptr<CDataBuffer> createSharingBlob(const CClub& club, const CClubPlayerLookup& players);
    // Reads such a record; repeats and absent players are dropped from the
    // roster and lineups, and the club is no longer the shipped one.
    bool readFromSharingBlob(const CDataBuffer* buffer, int32_t position);
};
static_assert(sizeof(CClub) == 1456, "a club record is 1,456 bytes");
static_assert(std::is_trivially_copyable_v<CClub>, "a club table is copied and saved as bytes");
static_assert(offsetof(CClub, uniforms) == 64 && offsetof(CClub, roster) == 632 && offsetof(CClub, lineups) == 760 &&
                  offsetof(CClub, flags) == 1340 && offsetof(CClub, rank) == 1341 &&
                  offsetof(CClub, homeGroundKey) == 1350 && offsetof(CClub, sharing) == 1416,
              "the club record's layout is its saved form");

PA_LUA_CLASS(CClubPlayerLookup, g_CClubPlayerLookupClassInfo);
PA_LUA_VALUE_CLASS(ClubEra, g_ClubEraClassInfo);
PA_LUA_CLASS(CClub, g_CClubClassInfo);
extern int32_t g_CClubRegistration;
// "CClub" (made with its id) with the enum ClubEra: id, name, hudName, icon,
// shirtName, era, rank (fields), playerCount, getPlayerIdAt(index) (1-based;
// nil outside), getLineupByOrder(index) (1-based; nil outside), set(other).
void luaRegisterCClub(paLuaTableScope& scope);
