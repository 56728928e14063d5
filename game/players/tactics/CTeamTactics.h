#pragma once
// One team's tactical plan in a match: batting order and the batters still
// to come, the wicket-keeper, the preset fields with their usage, and the
// plans per bowler-batter pair. The team configuration holds one per side,
// inside the match record that travels to the other machine as bytes, so
// the members keep their widths; the operations on them come with the
// computer captain.
#include "engine/luabind/paLuaClassInfo.h"

#include "game/players/tactics/CBowlingOutcome.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CDataBuffer;
class paKeyedBlob;

// A bowler-batter pair: the key of the tactics' plans; 128 is no id.
struct CBowlerBatter {
    uint8_t bowler = 128;
    uint8_t batter = 128;

    bool operator==(const CBowlerBatter& other) const { return bowler == other.bowler && batter == other.batter; }
    // (none, none) is the tables' empty key: no plan is kept for it.
    bool isEmptyKey() const { return bowler == 128 && batter == 128; }
};
static_assert(sizeof(CBowlerBatter) == 2);

// A fixed-size probing table keyed by a (bowler, batter) pair: five slots
// in a slot area of kAreaBytes, then its header: the empty key (128, 128),
// two unused bytes, capacity 5, threshold 4, count, growth step 0 and the
// slot size. A slot is the key, then (slots of 3 bytes) the value byte or
// (wider slots) two zero bytes and the value. A pair starts its search at
// (batter + (8 << bowler % 32)) mod 5 in unsigned 32-bit arithmetic and
// probes forward; removal shifts the chain back so none is broken. The
// placement is part of the saved form.
template <int32_t kSlotSize, int32_t kAreaBytes>
struct CBowlerBatterTable {
    static constexpr int32_t kSlots = 5;
    static constexpr int32_t kMaxPairs = kSlots - 1;
    static constexpr int32_t kSlotBytes = kSlotSize;
    static constexpr int32_t kValueOffset = kSlotSize == 3 ? 2 : 4;
    static_assert(kSlots * kSlotSize <= kAreaBytes);

    uint8_t slots[kAreaBytes] = {};
    uint8_t emptyKey[2] = {128, 128};
    uint8_t unused[2] = {};
    int32_t capacity = kSlots;
    int32_t threshold = kSlots - 1;
    int32_t count = 0;
    int32_t growthStep = 0;
    int32_t slotSize = kSlotSize;

    CBowlerBatterTable() { clear(); }

    static int32_t home(CBowlerBatter key)
    {
        return int32_t((uint32_t(key.batter) + (8u << (key.bowler % 32u))) % uint32_t(kSlots));
    }
    CBowlerBatter keyAt(int32_t slot) const { return CBowlerBatter{slots[slot * kSlotSize], slots[slot * kSlotSize + 1]}; }
    bool isFree(int32_t slot) const { return keyAt(slot).isEmptyKey(); }
    uint8_t* valueAt(int32_t slot) { return slots + slot * kSlotSize + kValueOffset; }
    const uint8_t* valueAt(int32_t slot) const { return slots + slot * kSlotSize + kValueOffset; }

    // The pair's slot, or -1.
    int32_t find(CBowlerBatter key) const
    {
        if (key.isEmptyKey())
            return -1;
        for (int32_t i = 0, slot = home(key); i < kSlots; ++i, slot = (slot + 1) % kSlots) {
            if (keyAt(slot) == key)
                return slot;
            if (isFree(slot))
                return -1;
        }
        return -1;
    }
    // The pair's slot, inserted with a zero value when absent; -1 when the
    // table holds four other pairs or for the empty key.
    int32_t insert(CBowlerBatter key)
    {
        const int32_t found = find(key);
        if (found >= 0 || key.isEmptyKey() || pairCount() >= kMaxPairs)
            return found;
        int32_t slot = home(key);
        while (!isFree(slot))
            slot = (slot + 1) % kSlots;
        memset(slots + slot * kSlotSize, 0, kSlotSize);
        slots[slot * kSlotSize] = key.bowler;
        slots[slot * kSlotSize + 1] = key.batter;
        ++count;
        return slot;
    }
    bool remove(CBowlerBatter key)
    {
        int32_t hole = find(key);
        if (hole < 0)
            return false;
        free(hole);
        --count;
        for (int32_t slot = (hole + 1) % kSlots; !isFree(slot); slot = (slot + 1) % kSlots) {
            const int32_t start = home(keyAt(slot));
            // An entry whose start lies cyclically in (hole, slot] stays.
            const bool stays = hole <= slot ? (hole < start && start <= slot) : (hole < start || start <= slot);
            if (!stays) {
                memcpy(slots + hole * kSlotSize, slots + slot * kSlotSize, kSlotSize);
                free(slot);
                hole = slot;
            }
        }
        return true;
    }
    void clear()
    {
        for (int32_t i = 0; i < kSlots; ++i)
            free(i);
        count = 0;
    }
    // Pairs held, counted from the slots (the header may come from a file).
    int32_t pairCount() const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < kSlots; ++i)
            n += !isFree(i);
        return n;
    }
    // A header of this table's kind, a count that is the pairs held (four
    // at most, so a probe always meets a free slot) and every pair found
    // from its home slot: what a block from a save or a peer must show.
    bool isSound() const
    {
        if (emptyKey[0] != 128 || emptyKey[1] != 128 || capacity != kSlots || threshold != kMaxPairs ||
            growthStep != 0 || slotSize != kSlotSize)
            return false;
        const int32_t held = pairCount();
        if (held > kMaxPairs || count != held)
            return false;
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (!isFree(slot) && find(keyAt(slot)) != slot)
                return false;
        return true;
    }

private:
    void free(int32_t slot)
    {
        memset(slots + slot * kSlotSize, 0, kSlotSize);
        slots[slot * kSlotSize] = slots[slot * kSlotSize + 1] = 128;
    }
};

// A fixed array: {count, capacity, two zero words}, then the slots.
template <class T, int32_t kCapacity>
struct CTacticsArray {
    int32_t count = 0;
    int32_t capacity = kCapacity;
    int32_t reserved[2] = {};
    T items[kCapacity] = {};

    bool isSound() const
    {
        return capacity == kCapacity && count >= 0 && count <= kCapacity && reserved[0] == 0 && reserved[1] == 0;
    }
};

// 66 floats, one per fielding position (the fielding decisions' benefit
// vector; its least form).
struct CFieldUsage {
    float usage[66] = {};
};

// A side's forced positions per player with their own benefits (the
// fielding decisions' record; its least form): a byte-keyed table of 12
// slots {player id (128 empty), 3 zero bytes, int32 position}, its header,
// then the benefits.
struct CFieldOverride {
    struct Slot {
        uint8_t id = 128;
        uint8_t zero[3] = {};
        int32_t position = 0;
    };
    Slot slots[12];
    uint8_t emptyKey = 128;
    uint8_t zero[3] = {};
    int32_t capacity = 12;
    int32_t threshold = 9;
    int32_t count = 0;
    int32_t growthStep = 0;
    int32_t slotSize = 8;
    CFieldUsage benefits;

    // The table's header is its own kind's, its count the players held (at
    // most the threshold) and each player is found from slot id mod 12.
    bool isSound() const;
    // Every slot empty, count 0, benefits 0.
    void reset() { *this = CFieldOverride(); }
    // The player's slot (probing from id mod 12), or null.
    const Slot* find(uint8_t id) const;
    // Sets the player's position; false, and nothing changes, when the id is
    // not 0..127 or a new id finds the table at its nine players.
    bool insert(uint8_t id, int32_t position);
};
static_assert(sizeof(CFieldOverride) == 384 && offsetof(CFieldOverride, benefits) == 120);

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

    // The pair's stored outcome, or null.
    CBowlingOutcome* findOutcome(CBowlerBatter pair);
    // The pair's outcome reset to a fresh one (inserted when absent); null
    // when the table holds four other pairs.
    CBowlingOutcome* addBowlingOutcome(CBowlerBatter pair);
    // Removes the entry at `from` (0-based; later ones move up), then, when
    // fewer than 17 remain, inserts id at `to`. False (nothing changed) for
    // from outside the order or to beyond the end after the removal.
    bool shuffleBattingOrder(uint8_t id, int32_t from, int32_t to);
    // False without combinations, or when a combination's bowler is none or
    // not in bowlers, or its batter none or not in batters.
    bool validateFieldCombinations(const uint32_t bowlers[4], const uint32_t batters[4]) const;
    // Removes from the setup indices and the overrides every pair whose
    // bowler or batter is none or not in the sets.
    void validateFieldSetups(const uint32_t bowlers[4], const uint32_t batters[4]);
    // Moves the plans made against `outgoing` by each bowler to `incoming`,
    // or to `other` for the kinds `incoming` already has; else drops them.
    void replaceBatter(uint8_t bowler1, uint8_t bowler2, uint8_t outgoing, uint8_t incoming, uint8_t other);

    // The saved form, the team configuration's "teamTactics": 17 fields of
    // 48,602 data bytes; the tables and arrays go as the bytes held, the
    // field combinations as entries.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // False, with the tactics as they were, when a field lies outside the
    // record or the buffer, or the record read is not sound (a damaged save
    // or a peer's bad bytes): more than four combinations or a fifth pair.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
    // Every table and array header is its own kind's with a count it can
    // hold, every pair is found from its home slot, and so is every player
    // of a stored field override.
    bool isSound() const;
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

// What scripts hold of an outcome stored in the tactics: the pair, found
// again on every use (a removal moves the table's entries), and a Lua error
// once the pair has no outcome. The tactics are not in its bytes: its
// userdata keeps them alive and names them, so a copy of the bytes (a pool's
// element, a record built in a block) reaches none.
struct CTacticsOutcomeRef {
    CBowlerBatter pair;
};

PA_LUA_CLASS(CTeamTactics, g_CTeamTacticsClassInfo);
PA_LUA_VALUE_CLASS(CBowlerBatter, g_CBowlerBatterClassInfo);
PA_LUA_VALUE_CLASS(CFieldUsage, g_CFieldUsageClassInfo);
PA_LUA_VALUE_CLASS(CFieldOverride, g_CFieldOverrideClassInfo);
PA_LUA_VALUE_CLASS(CTacticsOutcomeRef, g_CTacticsOutcomeRefClassInfo);
extern int32_t g_CTeamTacticsRegistration;
// "CTeamTactics" (constructible): keeperId (nil for none), fielderSetupIndex
// (1-based), keeperDistanceMultiplier, fieldCombinationSeed, battingOrder,
// remainingBatsmen, copy(other) and the plans per pair; the value types
// "CBowlerBatter", "CFieldUsage", "CFieldOverride" and the outcome handle
// "CTacticsBowlingOutcome" (the methods of CBowlingOutcome).
void luaRegisterCTeamTactics(paLuaTableScope& scope);
// The slot of the pair's field combination, inserted when absent; the Lua
// error naming `what` when the table is full or the pair names nobody. The
// combinations are bound where their benefits' class is (the fielding).
int32_t luaFieldCombinationSlot(lua_State* L, CTeamTactics& tactics, CBowlerBatter pair, const char* what);
