#pragma once
// One cricketer as the game data knows him: id, identity, physical
// attributes, appearance, skills, flags, the on-disc id, career statistics
// and sharing information. A plain 972-byte record copied byte for byte; its
// layout is also its network form.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/metagame/players/CPlayerCareerStats.h"
#include "game/metagame/players/CPlayerIdentity.h"
#include "game/metagame/players/detail/CPlayerSkills.h"
#include "game/players/attributes/CPlayerAttributes.h"

#include <cstddef>
#include <cstdint>

class CDataBuffer;
class CStringVerification;
class paKeyedBlob;
struct paFixedString;

struct CSharingInformation {
    uint16_t sequenceNumber = 0;
    uint16_t reserved = 0;
    int32_t originalAuthor = -1;
    int32_t currentAuthor = -1;
    int32_t sharingId = -1;
};

struct CPlayer {
    static constexpr int32_t INVALID_PLAYER_ID = -1;
    static constexpr uint16_t NOT_SHIPPED_ON_DISC = 65535;

    int32_t id = INVALID_PLAYER_ID;
    CPlayerIdentity identity;
    CPlayerAttributes attributes;
    uint8_t reserved73[3] = {};
    CCricketCharacterVisualConfig visual;
    CPlayerSkills skills;
    uint8_t flags = 1; // bit 0: the texts passed the online check
    uint8_t reserved337 = 0;
    uint16_t onDiscId = NOT_SHIPPED_ON_DISC;
    CPlayerCareerStats baseCareerStats[4];
    CPlayerCareerStats earnedCareerStats[4];
    CPlayerCareerStats baseInternationalCareerStats[3];
    CPlayerCareerStats earnedInternationalCareerStats[3];
    CSharingInformation sharing;

    // A new player's appearance is already of the current version.
    CPlayer() { visual.markCurrentVersion(); }

    void getShortName(paFixedString* text) const { identity.getShortName(text); }
    // Decided from the skills each time they are asked for.
    PlayerRole role() const { return determineRoleFromSkills(skills); }
    int32_t rank() const { return skills.determineRank(); }

    // The names a user may have written, for a check before others see them.
    void addStringsToBeVerified(CStringVerification* check) const;
    // Keeps the first name's initial and replaces the other names with the
    // localised placeholder: they failed the check.
    void censor();
    bool getStringsValidForOnline() const { return (flags & 1) != 0; }
    void setStringsValidForOnline(bool valid) { flags = uint8_t(valid ? flags | 1 : flags & ~1); }

    // The keyed form (the fields a match club's player table saves): the
    // identity, attributes, skills, career statistics, flags, on-disc id and
    // sharing information. The appearance's fields are not in it yet.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Fills the fields the stored record has, the others from their
    // defaults; false when a stored field lies outside the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CPlayer) == 972, "a player record is 972 bytes");
static_assert(offsetof(CPlayer, identity) == 4 && offsetof(CPlayer, attributes) == 60 &&
                  offsetof(CPlayer, visual) == 76 && offsetof(CPlayer, skills) == 312 &&
                  offsetof(CPlayer, flags) == 336 && offsetof(CPlayer, onDiscId) == 338 &&
                  offsetof(CPlayer, baseCareerStats) == 340 && offsetof(CPlayer, earnedCareerStats) == 516 &&
                  offsetof(CPlayer, baseInternationalCareerStats) == 692 &&
                  offsetof(CPlayer, earnedInternationalCareerStats) == 824 && offsetof(CPlayer, sharing) == 956,
              "the player record's layout is its network form");

PA_LUA_CLASS(CPlayer, g_CPlayerClassInfo);
extern int32_t g_CPlayerRegistration;
// "CPlayer" (constructible): id, onDiscId, identity, attributes, visual,
// skills (the embedded records), set(other), getShortName.
void luaRegisterCPlayer(paLuaTableScope& scope);
