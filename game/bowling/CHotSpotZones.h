#pragma once
// Hot-spot zones: candidate deliveries (line, length, release point) with a
// heat, made from the bowler heat map's grid spaces and a bowling line
// configuration, adjusted for pitch wear, filtered by what the bowler has
// conceded and picked at random. The lines, lengths and release points
// then go by name into the bowling entity.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CBowlingKnowledge;
struct CBowlingOutcome;
struct CPlayerIdentity;
struct CPitchDecayState;
struct Random;

enum EBowlingLine : int32_t {
    kLine_WideOffside = 0,
    kLine_Offside = 1,
    kLine_Stumps = 2,
    kLine_Legside = 3,
    kLine_WideLegside = 4,
    kBowlingLineCount = 5,
    kLine_Invalid = 5,         // a configured name that matched none
    kLine_StumpsOrOffside = 6, // a column that flips a coin between the two
};

enum EBowlingLength : int32_t {
    kLength_Full = 0,
    kLength_Mid = 1,
    kLength_Short = 2,
    kBowlingLengthCount = 3,
    kLength_Invalid = 3,
};

enum EReleasePoint : int32_t {
    kRelease_BadFullPitch = 0,
    kRelease_FullPitch = 1,
    kRelease_GoodPitch = 2,
    kRelease_ShortPitch = 3,
    kRelease_BadShortPitch = 4,
    kReleasePointCount = 5,
};

// The names of configuration keys and of a hot spot's text; a code outside
// the table gives "INVALID".
const char* bowlingLineName(int32_t line);
const char* bowlingLengthName(int32_t length);
const char* releasePointName(int32_t releasePoint);

struct CPitchingRange {
    float min = 0.0f;
    float max = 0.0f;
    float mid = 0.0f;
};

struct CBowlingLineConfig {
    static constexpr int32_t kColumns = 6;
    static constexpr int32_t kRows = 6;
    static constexpr int32_t kRowWeights = 3; // fullpitch, goodpitch, shortpitch

    CPitchingRange lines[kBowlingLineCount];
    CPitchingRange fast[kBowlingLengthCount][kReleasePointCount];
    CPitchingRange spin[kBowlingLengthCount][kReleasePointCount];
    int32_t rowLengths[kRows] = {};
    int32_t columnLines[kColumns] = {};
    float rowWeights[kRows][kRowWeights] = {};
};

struct CHotSpot {
    int32_t line;
    int32_t length;
    int32_t releasePoint;
    float heat;
};

// The seed of the generator that draws each release point. Play seeds it
// from the clock; tests and replays fix the source. A seed drawn this way
// differs between machines, so the machine with authority over the bowler
// draws it (scripts: CHotSpotZones.releasePointSeed()) and sends it in the
// bowler's request, and every machine builds the zones with that seed.
using paReleasePointSeedFn = int32_t (*)();
void setReleasePointSeedSource(paReleasePointSeedFn source); // null: the clock
int32_t releasePointSeed();

struct CHotSpotZones {
    static constexpr int32_t kCapacity = 36;

    int32_t count = 0;
    CHotSpot spots[kCapacity] = {};

    // One hot spot per determined grid space, in grid-space order; false
    // (the set left empty) when the width maps a determined grid space
    // outside the configuration's six columns and six rows. Each release
    // point is drawn from a generator seeded with releaseSeed, or, when it
    // is null, with a seed from this machine's source (one machine only).
    bool build(const CBowlingKnowledge& knowledge, const CBowlingLineConfig& config, Random& random,
               const int32_t* releaseSeed = nullptr);
    // Removes the hot spot at index i, keeping the order of the others.
    void removeAt(int32_t i);
    // Highest heat first; a heat that is not a number sorts last.
    void sortByHeat();
    float bestHeat() const;
    // From the last hot spot to the first, while more than one is left:
    // one coin per hot spot examined; removed when (coin and the zone's run
    // rate exceeds both limits), or the zone saw bouncers, or the heat is
    // below minHeat. A hot spot outside the 15 zones has rate 0, no bouncers.
    void filterUnacceptable(const CBowlingOutcome& outcome, Random& random, float minHeat, float limit1,
                            float limit2);
    void filterLength(int32_t length);
    // heat += weight x the pitch's average decay (capped) / cap over the
    // hot spot's lateral and pitching range; hot spots of no line or length
    // are left alone. mirror is a left-handed striker; fast or spin ranges.
    void adjustByPitchDegradation(const CBowlingLineConfig& config, const CPitchDecayState& decay, bool mirror,
                                  bool spin, float endSign, float weight, float cap);
};

PA_LUA_VALUE_CLASS(EBowlingLine, g_EBowlingLineClassInfo);
PA_LUA_VALUE_CLASS(EBowlingLength, g_EBowlingLengthClassInfo);
PA_LUA_VALUE_CLASS(EReleasePoint, g_EReleasePointClassInfo);
PA_LUA_CLASS(CBowlingLineConfig, g_CBowlingLineConfigClassInfo);
PA_LUA_CLASS(CHotSpotZones, g_CHotSpotZonesClassInfo);
extern int32_t g_CHotSpotZonesRegistration;
// The three enums, "CBowlingLineConfig" (initFromLua) and "CHotSpotZones"
// (adjustHotSpotsByPitchDegradation, sortByHeat, getBestHeat, the two
// filters, getRandomHotSpot; the function releasePointSeed).
// CBowlingKnowledge's getHotSpotZones(config, random[, seed]) builds one.
void luaRegisterCHotSpotZones(paLuaTableScope& scope);
