#pragma once
// One side of a match: the club as set up for it, a colour-and-pattern
// descriptor, its tactics and preset fields, each player's running state
// (stamina, confidence, injury) and the lineup's skills as they stood when
// the club was set. Two of them are 190 KB of the match state's image that
// goes to the other machine byte for byte, so the layout is fixed.
//
// Layout (offset, size): matchClub 0, 39,640; supportVisualDescriptor
// 39,640, 43; one byte of padding; teamTactics 39,684, 48,584;
// fieldingManager 88,268, 5,488 (its first word is the one the manager's
// serialisable interface takes in the image); playerStateMap 93,756, 984
// (40 slots of 24 bytes and six header words); startOfMatchSkills 94,740,
// 472 (16 slots of 28 bytes and six header words); 95,212 in all.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/core/math/colour/CRGB.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/players/tactics/CTeamTactics.h"

#include <cstddef>
#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CPlayerState {
    float stamina = 100.0f;
    float confidence = 0.0f;
    float baseBattingConfidence = 0.0f;
    float baseBowlingConfidence = 0.0f;
    int32_t injuryLevel = 0;
};
static_assert(sizeof(CPlayerState) == 20);

struct CSupportVisualDescriptor {
    static constexpr int32_t kPatternBytes = 32;

    CRGB colourPrimary{0, 0, 0};
    CRGB colourSecondary{0, 0, 0};
    CRGB colourTertiary{0, 0, 0};
    uint8_t tier1props = 0;
    uint8_t tier1flags = 0;
    char pattern[kPatternBytes] = {}; // at most 31 bytes and a zero
};
static_assert(sizeof(CSupportVisualDescriptor) == 43, "the descriptor's 43 bytes are saved packed");

// The first 24 bytes of a player's skills.
struct CSkillsSnapshot {
    uint16_t skills[12];
};

using CPlayerStateMap = paFixedIdMap<CPlayerState, 40, 30>;
using CStartOfMatchSkills = paFixedIdMap<CSkillsSnapshot, 16, 12>;

class CTeamConfig : public paKeyedRecord<CTeamConfig> {
public:
    // A new player state, or a copy of one, under the id: false (nothing
    // changed) when the id is -1 or a new id finds the map full. Native
    // callers that must not fail use setPlayerState.
    bool trySetPlayerState(int32_t playerId, const CPlayerState& state);
    void setPlayerState(int32_t playerId, const CPlayerState& state);
    CPlayerState* getPlayerState(int32_t playerId) { return playerStateMap.get(playerId); }
    const CPlayerState* getPlayerState(int32_t playerId) const { return playerStateMap.get(playerId); }

    // Copies the club in and snapshots the skills of its 12 lineup players
    // (a lineup slot whose player the club lacks is skipped).
    void setMatchClub(const CMatchClub& club);
    // Carries the player's skill changes in this match into his career
    // record: career + (end of match - start of match), kept to 0..1350.
    // A player without a start-of-match snapshot, or not in the lineup, is
    // left alone (the first case is logged).
    void applyMatchSkillChanges(CPlayer* careerPlayer) const;

    // The ten fields of the keyed save, the counts big-endian.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Reads what the stored record has. False when it is damaged: a field or
    // nested header outside its room, a count above a map's capacity (the
    // first 30 or 12 are read), the empty key -1 (skipped), or more ids than
    // a map holds; nothing outside the maps is touched.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    CMatchClub matchClub;
    CSupportVisualDescriptor supportVisualDescriptor;
    uint8_t reserved39683 = 0;
    CTeamTactics teamTactics;
    CFieldingManager fieldingManager;
    CPlayerStateMap playerStateMap;
    CStartOfMatchSkills startOfMatchSkills;
};
static_assert(sizeof(CPlayerStateMap) == 984 && sizeof(CStartOfMatchSkills) == 472);
static_assert(offsetof(CTeamConfig, supportVisualDescriptor) == 39640 && offsetof(CTeamConfig, teamTactics) == 39684 &&
                  offsetof(CTeamConfig, fieldingManager) == 88268 && offsetof(CTeamConfig, playerStateMap) == 93756 &&
                  offsetof(CTeamConfig, startOfMatchSkills) == 94740,
              "the team configuration's members keep their places in the match image");
static_assert(sizeof(CTeamConfig) == 95212, "a team configuration is 95,212 bytes of the match state's image");

PA_LUA_CLASS(CPlayerState, g_CPlayerStateClassInfo);
PA_LUA_CLASS(CSupportVisualDescriptor, g_CSupportVisualDescriptorClassInfo);
PA_LUA_CLASS(CPlayerStateMap, g_CPlayerStateMapClassInfo);
PA_LUA_CLASS(CTeamConfig, g_CTeamConfigClassInfo);
extern int32_t g_CTeamConfigRegistration;
// "CPlayerState" (constructible), "CSupportVisualDescriptor",
// "CPlayerStateMap" (map[id] reads a reference or nil, map[id] = state
// stores a copy) and "CTeamConfig" (constructible). A 31st player state,
// the id -1 or a 13th skills snapshot is a Lua error.
void luaRegisterCTeamConfig(paLuaTableScope& scope);
