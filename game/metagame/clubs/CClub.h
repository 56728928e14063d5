#pragma once
// A club of a club manager: names, era, grading, uniforms, the roster of
// player ids, the named lineups and their defaults, the commentary and
// home-ground words and the sharing information. One flat 1,456-byte record
// holding no pointers, so a manager's table is copied and saved as bytes.
// As far as the lists need it yet: the texts, era, rank, roster and lineups
// are read and written; the other fields are carried as they are.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/detail/CClubLineup.h"
#include "game/metagame/clubs/detail/CUniform.h"
#include "game/metagame/players/CPlayer.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CStringVerification;

// The eras a club belongs to; the names are also the string-table keys of
// their display texts.
enum ClubEra : uint8_t {
    ClubEra_PreHistoric = 0,
    ClubEra_CurrentGeneration = 13,
    ClubEra_Count = 18,
};

// The era's name ("Year1970s", ...); "" outside the enum.
const char* clubEraName(int32_t era);

struct CClub {
    static constexpr int32_t MAX_ROSTER_SIZE = 30;
    static constexpr int32_t MAX_UNIFORMS = 6;
    static constexpr int32_t MAX_LINEUPS = 8;
    static constexpr uint8_t NO_ID = 255;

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
    uint8_t flags = 1; // bit 0: the texts passed the online check
    uint8_t rank = 0;
    uint16_t commentary[4] = {};
    char homeGroundKey[10] = {};
    char homeGroundName[25] = {};
    char homeGroundLocation[25] = {};
    uint8_t homeGroundCommentary[4] = {};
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

    // The texts a user may have written (names, home ground, lineup names),
    // for a check before they are shown to others.
    void addStringsToBeVerified(CStringVerification* check) const;
    // Replaces those texts with the localised placeholder: they failed the check.
    void censor();
    bool getStringsValidForOnline() const { return (flags & 1) != 0; }
    void setStringsValidForOnline(bool valid) { flags = uint8_t(valid ? flags | 1 : flags & ~1); }
};
static_assert(sizeof(CClub) == 1456, "a club record is 1,456 bytes");
static_assert(std::is_trivially_copyable_v<CClub>, "a club table is copied and saved as bytes");
static_assert(offsetof(CClub, uniforms) == 64 && offsetof(CClub, roster) == 632 && offsetof(CClub, lineups) == 760 &&
                  offsetof(CClub, flags) == 1340 && offsetof(CClub, rank) == 1341 &&
                  offsetof(CClub, homeGroundKey) == 1350 && offsetof(CClub, sharing) == 1416,
              "the club record's layout is its saved form");

PA_LUA_VALUE_CLASS(ClubEra, g_ClubEraClassInfo);
PA_LUA_CLASS(CClub, g_CClubClassInfo);
extern int32_t g_CClubRegistration;
// "CClub" (made with its id) with the enum ClubEra: id, name, hudName, icon,
// shirtName, era, rank (fields), playerCount, getPlayerIdAt(index) (1-based;
// nil outside), getLineupByOrder(index) (1-based; nil outside), set(other).
void luaRegisterCClub(paLuaTableScope& scope);
