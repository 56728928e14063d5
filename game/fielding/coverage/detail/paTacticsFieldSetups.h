#pragma once
// The team tactics' field setups: which preset fields the fielding
// restrictions allow, the computer captain's choice of the best preset for a
// bowler-batter pair, and the copy of a side's presets into its tactics.
// They read the fielding decisions' position sets, the match type and the
// fielding manager, which sit above the tactics' own library, so they live
// here and add their Lua methods to "CTeamTactics" from here.
#include "engine/luabind/paLuaClassInfo.h"

#include "game/players/tactics/CTeamTactics.h"

#include <cstdint>

struct CFieldingRestriction;
class CMatchType;
class CFieldingManager;

// What setBestField prefers besides the pair's wanted benefits.
struct paFieldPreferences {
    bool preferAggressive = false;
    bool preferDefensive = false;
    bool preferNeutral = false;
    bool avoidSlips = false;
    bool avoidClose = false;
    const char* name1 = nullptr; // null: no preset named
    const char* name2 = nullptr;
};

enum class paBestField : uint8_t {
    NoCombination, // the pair has no field combination: nothing changed
    Stored,        // the pair's setup index was stored
    TableFull,     // the setup indices hold four other pairs: nothing changed
};

// The presets held, whatever the stored count says (0 to 150).
int32_t tacticsPresetCount(const CTeamTactics& tactics);
// Preset i (0-based, below tacticsPresetCount) passes the restriction test:
// its outfield, leg-side and behind-square-leg fielders within the match
// type's limits and, when given, the restriction's outfielders.
bool isPresetAllowed(const CTeamTactics& tactics, int32_t preset, const CFieldingRestriction* restriction,
                     const CMatchType& matchType);
// False for an index (1-based) outside the presets, else the restriction test.
bool isValidFieldIndex(const CTeamTactics& tactics, const CFieldingRestriction* restriction,
                       const CMatchType& matchType, int64_t index);
// Scores the read-only presets that pass the restriction test, with a
// generator seeded from fieldCombinationSeed, and stores the best one's
// index for the pair (0 when none scored above 0).
paBestField setBestField(CTeamTactics& tactics, CBowlerBatter pair, const CFieldingRestriction* restriction,
                         const CMatchType& matchType, const paFieldPreferences& preferences);
// Replaces the presets and their base usages (each preset's positions at
// `value`) with the manager's, and the criteria with its criteria.
void initialiseFields(CTeamTactics& tactics, const CFieldingManager& manager, float value);

extern int32_t g_TacticsFieldSetupsRegistration;
// Adds to "CTeamTactics": addFieldCombination, getFieldCombination (the
// stored CPreSetFieldBenefits), setBestField, isValidFieldIndex,
// getValidFieldSetups, initialiseFields, getFieldPreset and getCriteria.
void luaRegisterTacticsFieldSetups(paLuaTableScope& scope);
