#pragma once
// One cricketer as the game data knows him: id, identity, physical
// attributes, appearance, skills, flags, the on-disc id, career statistics
// and sharing information. A plain 972-byte record copied byte for byte; its
// layout is also its network form (little-endian, padding zero).
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/metagame/players/CPlayerCareerStats.h"
#include "game/metagame/players/CPlayerIdentity.h"
#include "game/metagame/players/detail/CPlayerSkills.h"
#include "game/online/sharing/CSharingInformation.h"
#include "game/players/attributes/CPlayerAttributes.h"

#include <cstddef>
#include <cstdint>

class CDataBuffer;
class CStringVerification;
class paKeyedBlob;
struct paFixedString;

struct CPlayer {
    static constexpr int32_t INVALID_PLAYER_ID = -1;
    static constexpr uint16_t NOT_SHIPPED_ON_DISC = 65535;
    static constexpr int32_t NO_AUTHOR = CSharingInformation::NO_AUTHOR;
    static constexpr int32_t kMatchTypeBlocks = 4;    // first class, list A, twenty over, other
    static constexpr int32_t kInternationalBlocks = 3; // all but other
    // The bits of flags.
    enum Flag : int32_t {
        kStringsValidForOnline = 0,
        kUserCreatedContent = 1,
        kCanBeUsedAsUmpire = 2,
        kLocallyEditedSinceLastUpload = 3,
        kShippedWithGame = 4,
        kDirty = 5,
        kMyPlayer = 6,
        kFlag7 = 7,
    };

    int32_t id = INVALID_PLAYER_ID;
    CPlayerIdentity identity;
    CPlayerAttributes attributes;
    uint8_t reserved73[3] = {};
    CCricketCharacterVisualConfig visual;
    CPlayerSkills skills;
    uint8_t flags = 1 << kStringsValidForOnline;
    uint8_t reserved337 = 0;
    uint16_t onDiscId = NOT_SHIPPED_ON_DISC;
    CPlayerCareerStats baseCareerStats[kMatchTypeBlocks];
    CPlayerCareerStats earnedCareerStats[kMatchTypeBlocks];
    CPlayerCareerStats baseInternationalCareerStats[kInternationalBlocks];
    CPlayerCareerStats earnedInternationalCareerStats[kInternationalBlocks];
    CSharingInformation sharing;

    // A new player's appearance is already of the current version.
    CPlayer() { visual.markCurrentVersion(); }

    bool testFlag(int32_t bit) const { return (flags >> bit & 1) != 0; }
    void setFlag(int32_t bit) { flags = uint8_t(flags | 1 << bit); }
    void clearFlag(int32_t bit) { flags = uint8_t(flags & ~(1 << bit)); }
    void putFlag(int32_t bit, bool on) { on ? setFlag(bit) : clearFlag(bit); }
    bool getStringsValidForOnline() const { return testFlag(kStringsValidForOnline); }
    void setStringsValidForOnline(bool valid) { putFlag(kStringsValidForOnline, valid); }

    void getFullName(paFixedString* text) const { identity.getFullName(text); }
    void getShortName(paFixedString* text) const { identity.getShortName(text); }
    void getScorecardName(paFixedString* text) const { identity.getScorecardName(text); }
    // Both texts equal the player's, byte for byte.
    bool hasSameName(const char* firstname, const char* surname) const;
    // The same age, first initial and surname; with compareSharing, also
    // the same current author and sharing id.
    bool isSamePlayer(const CPlayer& other, bool compareSharing) const;
    // By surname, then first name (bytes compared unsigned), then the id
    // taken as unsigned, so players without an id come last.
    bool operator<(const CPlayer& other) const;

    // Decided from the skills each time they are asked for.
    PlayerRole role() const { return determineRoleFromSkills(skills); }
    int32_t rank() const { return skills.determineRankForRole(role()); }
    // Users may change an appearance unless it is of a built-in type.
    bool isEditable() const { return visual.isVisualConfigEditable(); }

    void resetEarnedStats();
    void replaceEarnedStatsFrom(const CPlayer& other);
    void replaceBaseStatsFrom(const CPlayer& other);

    // Offers the first, second and shirt names and the short and scorecard
    // names to the check; answers the lines "\"text\"\n" of those it took
    // (at most 260 characters).
    paString addStringsToBeVerified(CStringVerification* check) const;
    // Names that failed the check: the first name keeps its initial, the
    // surname becomes its initial, "-" and the localised placeholder, and
    // the shirt name a copy of that, each cut to its field.
    void censor();

    // The keyed form: identity, attributes, skills, appearance (through the
    // character appearance layout), career statistics, flags and sharing
    // information. Reading keeps the values of fields the stored record
    // lacks at their defaults (a new player's), raises attributes below 50
    // to 50, brings the appearance to the current version, zero-terminates
    // the names and takes the older records' edit and upload times; false
    // when a stored field lies outside the buffer.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    // The whole record behind its own header in a new buffer (the caller's
    // to delete), the appearance first marked current: the form the
    // sharing service uploads.
    CDataBuffer* saveToBuffer();
    // A downloaded player: the whole record at position, then the earned
    // statistics cleared and the "my player" and "shipped" marks dropped.
    // False, and the player unchanged, when the record does not read or
    // holds values outside their ranges (validate).
    bool loadFromBuffer(const CDataBuffer* buffer, int32_t position);

    // Whether a record from outside (a peer's image, a download) is one
    // this program can hold: names terminated inside their fields, and the
    // bowling type, voice, mentality and commentary ids inside their
    // ranges. *why (when given) says what was wrong.
    bool validate(const char** why = nullptr) const;
};
// Whether a comes before b: by surname byte by byte (unsigned), then first
// name, then id (unsigned, lower first). A missing player comes last.
bool comparePlayerNames(const CPlayer* a, const CPlayer* b);

static_assert(sizeof(CPlayer) == 972, "a player record is 972 bytes");
static_assert(offsetof(CPlayer, identity) == 4 && offsetof(CPlayer, attributes) == 60 &&
                  offsetof(CPlayer, visual) == 76 && offsetof(CPlayer, skills) == 312 &&
                  offsetof(CPlayer, flags) == 336 && offsetof(CPlayer, onDiscId) == 338 &&
                  offsetof(CPlayer, baseCareerStats) == 340 && offsetof(CPlayer, earnedCareerStats) == 516 &&
                  offsetof(CPlayer, baseInternationalCareerStats) == 692 &&
                  offsetof(CPlayer, earnedInternationalCareerStats) == 824 && offsetof(CPlayer, sharing) == 956,
              "the player record's layout is its network form");
static_assert(offsetof(CPlayerIdentity, commentaryName) == 2 && offsetof(CPlayerIdentity, firstname) == 4 &&
                  offsetof(CPlayerIdentity, surname) == 20 && offsetof(CPlayerIdentity, shirtName) == 36 &&
                  offsetof(CPlayerIdentity, voice) == 49 && offsetof(CPlayerIdentity, flags) == 55 &&
                  offsetof(CSharingInformation, originalAuthor) == 4 && offsetof(CSharingInformation, sharingId) == 12,
              "the identity and sharing parts of the network form");

PA_LUA_CLASS(CPlayer, g_CPlayerClassInfo);
extern int32_t g_CPlayerRegistration;
// "CPlayer" (constructible): id, onDiscId, height, the embedded records, the
// flag properties and accessors, set, __lt, the names, the comparisons,
// censor, the statistics blocks (by EMatchType number), role and rank,
// isEditable/isReadOnly and the constants; with the enum "PlayerRole".
void luaRegisterCPlayer(paLuaTableScope& scope);
