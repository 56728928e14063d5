#pragma once
// One team's tactical plan in a match: batting order and the batters still
// to come, the wicket-keeper, the preset fields with their usage, and the
// plans per bowler-batter pair. The team configuration holds one per side,
// inside the match record that travels to the other machine as bytes, so
// the members keep their widths; the operations on them come with the
// computer captain.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

// A fixed-size probing table keyed by a (bowler, batter) pair: five slots
// in a slot area of kAreaBytes, then its header: the empty key (128, 128),
// two unused bytes, capacity 5, threshold 4, count, growth step 0 and the
// slot size.
template <int32_t kSlotSize, int32_t kAreaBytes>
struct CBowlerBatterTable {
    static constexpr int32_t kSlots = 5;
    static_assert(kSlots * kSlotSize <= kAreaBytes);

    uint8_t slots[kAreaBytes] = {};
    uint8_t emptyKey[2] = {128, 128};
    uint8_t unused[2] = {};
    int32_t capacity = kSlots;
    int32_t threshold = kSlots - 1;
    int32_t count = 0;
    int32_t growthStep = 0;
    int32_t slotSize = kSlotSize;

    CBowlerBatterTable()
    {
        for (int32_t i = 0; i < kSlots; ++i)
            slots[i * kSlotSize] = slots[i * kSlotSize + 1] = 128;
    }
};

// A fixed array: {count, capacity, two zero words}, then the slots.
template <class T, int32_t kCapacity>
struct CTacticsArray {
    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t reserved[2] = {};
    T items[kCapacity] = {};
};

// 66 floats, one per fielding position.
struct CFieldUsage {
    float usage[66] = {};
};

struct CTeamTactics {
    static constexpr uint8_t kNoId = 128;
    static constexpr int32_t kPresets = 150;
    static constexpr int32_t kBattingOrder = 17;

    uint8_t bowlerId = kNoId;
    uint8_t keeperId = kNoId;
    uint8_t reserved2[2] = {};
    CFieldUsage zeroSumHeatMap;
    int32_t fielderSetupIndex = -1;
    float keeperDistanceMultiplier = 0.0f;
    int32_t fieldCombinationSeed = 0;
    CBowlerBatterTable<3, 16> fieldCombinations;      // CPreSetFieldBenefits by pair
    CBowlerBatterTable<8, 48> fieldSetupIndices;      // preset index by pair
    CTacticsArray<CFieldUsage, kPresets> fieldUsages; // base usage of each preset
    CBowlerBatterTable<388, 1952> fieldOverrides;     // field overrides by pair
    CBowlerBatterTable<208, 1040> bowlingOutcomes;    // bowling outcomes by pair
    CTacticsArray<uint8_t[36], kPresets> presetFields; // copies of the fielding manager's presets
    uint8_t fieldingPositionCriteria[66] = {};
    uint8_t reserved48530[2] = {};
    struct BattingOrder {
        int32_t count = 0;
        int32_t capacity = kBattingOrder;
        int32_t reserved[2] = {};
        uint8_t ids[kBattingOrder] = {kNoId, kNoId, kNoId, kNoId, kNoId, kNoId, kNoId, kNoId, kNoId,
                                      kNoId, kNoId, kNoId, kNoId, kNoId, kNoId, kNoId, kNoId};
        uint8_t unused[3] = {};
    } battingOrder;
    // The remaining batters' id set: id n is bit n % 32 of word n / 32 (the
    // words of a CIdSet, kept unaligned here as the record's image has them).
    uint32_t remainingBatsmen[4] = {};
};
static_assert(sizeof(CBowlerBatterTable<3, 16>) == 40 && sizeof(CBowlerBatterTable<8, 48>) == 72 &&
                  sizeof(CBowlerBatterTable<388, 1952>) == 1976 && sizeof(CBowlerBatterTable<208, 1040>) == 1064,
              "pair tables keep their saved widths");
static_assert(sizeof(CTacticsArray<CFieldUsage, 150>) == 39616 && sizeof(CTacticsArray<uint8_t[36], 150>) == 5416);
static_assert(sizeof(CTeamTactics::BattingOrder) == 36);
static_assert(offsetof(CTeamTactics, zeroSumHeatMap) == 4 && offsetof(CTeamTactics, fieldCombinations) == 280 &&
                  offsetof(CTeamTactics, fieldUsages) == 392 && offsetof(CTeamTactics, fieldOverrides) == 40008 &&
                  offsetof(CTeamTactics, presetFields) == 43048 &&
                  offsetof(CTeamTactics, fieldingPositionCriteria) == 48464 &&
                  offsetof(CTeamTactics, battingOrder) == 48532 && offsetof(CTeamTactics, remainingBatsmen) == 48568,
              "the tactics' members keep their places in the team configuration");
static_assert(sizeof(CTeamTactics) == 48584 && alignof(CTeamTactics) == 4, "team tactics are 48,584 bytes");

PA_LUA_CLASS(CTeamTactics, g_CTeamTacticsClassInfo);
extern int32_t g_CTeamTacticsRegistration;
// "CTeamTactics" (constructible): keeperId (nil for none), fielderSetupIndex
// (1-based), keeperDistanceMultiplier, fieldCombinationSeed, copy(other).
void luaRegisterCTeamTactics(paLuaTableScope& scope);
