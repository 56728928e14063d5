#include "game/players/tactics/CTeamTactics.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paSaveSchema.h"
#include "game/players/records/paRecordProperties.h"
#include "game/players/tactics/detail/paBowlingOutcomeLua.h"

#include <cstdio>
#include <memory>

namespace {

bool inSet(const uint32_t set[4], uint8_t id)
{
    return id < 128 && (set[id / 32] >> (id % 32) & 1u) != 0;
}

bool pairInSets(CBowlerBatter pair, const uint32_t bowlers[4], const uint32_t batters[4])
{
    return inSet(bowlers, pair.bowler) && inSet(batters, pair.batter);
}

template <class Table>
void removeUnless(Table& table, const uint32_t bowlers[4], const uint32_t batters[4])
{
    for (int32_t slot = 0; slot < Table::kSlots;) {
        const CBowlerBatter key = table.keyAt(slot);
        // A removal may shift another pair into this slot: look again.
        if (!key.isEmptyKey() && !pairInSets(key, bowlers, batters))
            table.remove(key);
        else
            ++slot;
    }
}

} // namespace

CBowlingOutcome* CTeamTactics::findOutcome(CBowlerBatter pair)
{
    const int32_t slot = bowlingOutcomes.find(pair);
    return slot < 0 ? nullptr : reinterpret_cast<CBowlingOutcome*>(bowlingOutcomes.valueAt(slot));
}

CBowlingOutcome* CTeamTactics::addBowlingOutcome(CBowlerBatter pair)
{
    const int32_t slot = bowlingOutcomes.insert(pair);
    if (slot < 0)
        return nullptr;
    auto* outcome = reinterpret_cast<CBowlingOutcome*>(bowlingOutcomes.valueAt(slot));
    *outcome = CBowlingOutcome();
    return outcome;
}

bool CTeamTactics::shuffleBattingOrder(uint8_t id, int32_t from, int32_t to)
{
    BattingOrder& order = battingOrder;
    const int32_t count = order.count < 0 ? 0 : order.count > kBattingOrder ? kBattingOrder : order.count;
    if (from < 0 || from >= count || to < 0 || to > count - 1)
        return false;
    memmove(order.ids + from, order.ids + from + 1, size_t(count - from - 1));
    order.ids[count - 1] = kNoId;
    memmove(order.ids + to + 1, order.ids + to, size_t(count - 1 - to));
    order.ids[to] = id;
    order.count = count;
    return true;
}

bool CTeamTactics::validateFieldCombinations(const uint32_t bowlers[4], const uint32_t batters[4]) const
{
    if (fieldCombinations.pairCount() == 0)
        return false;
    for (int32_t slot = 0; slot < fieldCombinations.kSlots; ++slot) {
        const CBowlerBatter key = fieldCombinations.keyAt(slot);
        if (!key.isEmptyKey() && !pairInSets(key, bowlers, batters))
            return false;
    }
    return true;
}

void CTeamTactics::validateFieldSetups(const uint32_t bowlers[4], const uint32_t batters[4])
{
    removeUnless(fieldSetupIndices, bowlers, batters);
    removeUnless(fieldOverrides, bowlers, batters);
}

namespace {

// The plan of one kind that a pair held, taken out of its table.
template <class Table>
struct TakenPlan {
    bool present = false;
    uint8_t bytes[Table::kSlotBytes - Table::kValueOffset] = {};

    void take(Table& table, CBowlerBatter pair)
    {
        const int32_t slot = table.find(pair);
        present = slot >= 0;
        if (present) {
            memcpy(bytes, table.valueAt(slot), sizeof(bytes));
            table.remove(pair);
        }
    }
    // Under `first` when it has none of this kind, else under `second`,
    // else dropped.
    void place(Table& table, CBowlerBatter first, CBowlerBatter second) const
    {
        if (!present)
            return;
        const CBowlerBatter to = table.find(first) < 0 ? first : second;
        if (table.find(to) >= 0)
            return;
        const int32_t slot = table.insert(to);
        if (slot >= 0)
            memcpy(table.valueAt(slot), bytes, sizeof(bytes));
    }
};

} // namespace

void CTeamTactics::replaceBatter(uint8_t bowler1, uint8_t bowler2, uint8_t outgoing, uint8_t incoming, uint8_t other)
{
    struct Plans {
        uint8_t bowler;
        TakenPlan<decltype(fieldSetupIndices)> index;
        TakenPlan<decltype(fieldOverrides)> override_;
        TakenPlan<decltype(fieldCombinations)> combination;
        TakenPlan<decltype(bowlingOutcomes)> outcome;
    };
    Plans taken[2];
    const uint8_t bowlers[2] = {bowler1, bowler2};
    for (int32_t i = 0; i < 2; ++i) {
        const CBowlerBatter from{bowlers[i], outgoing};
        taken[i].bowler = bowlers[i];
        taken[i].index.take(fieldSetupIndices, from);
        taken[i].override_.take(fieldOverrides, from);
        taken[i].combination.take(fieldCombinations, from);
        taken[i].outcome.take(bowlingOutcomes, from);
    }
    for (const Plans& plans : taken) {
        const CBowlerBatter first{plans.bowler, incoming}, second{plans.bowler, other};
        plans.index.place(fieldSetupIndices, first, second);
        plans.override_.place(fieldOverrides, first, second);
        plans.combination.place(fieldCombinations, first, second);
        plans.outcome.place(bowlingOutcomes, first, second);
    }
}

// ---- saved form -------------------------------------------------------------

bool CFieldOverride::isSound() const
{
    constexpr int32_t kSlots = int32_t(sizeof slots / sizeof slots[0]);
    if (emptyKey != 128 || capacity != kSlots || threshold != 9 || growthStep != 0 || slotSize != int32_t(sizeof(Slot)))
        return false;
    int32_t held = 0;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const uint8_t id = slots[slot].id;
        if (id == emptyKey)
            continue;
        ++held;
        int32_t probe = id % kSlots, steps = 0;
        while (steps < kSlots && slots[probe].id != id && slots[probe].id != emptyKey) {
            probe = (probe + 1) % kSlots;
            ++steps;
        }
        if (probe != slot)
            return false;
    }
    return held <= threshold && count == held;
}

const CFieldOverride::Slot* CFieldOverride::find(uint8_t id) const
{
    constexpr int32_t kSlots = int32_t(sizeof slots / sizeof slots[0]);
    for (int32_t probe = id % kSlots, steps = 0; steps < kSlots; probe = (probe + 1) % kSlots, ++steps) {
        if (slots[probe].id == id)
            return &slots[probe];
        if (slots[probe].id == emptyKey)
            return nullptr;
    }
    return nullptr;
}

bool CFieldOverride::insert(uint8_t id, int32_t position)
{
    constexpr int32_t kSlots = int32_t(sizeof slots / sizeof slots[0]);
    if (id >= emptyKey)
        return false;
    for (int32_t probe = id % kSlots, steps = 0; steps < kSlots; probe = (probe + 1) % kSlots, ++steps) {
        if (slots[probe].id == id) {
            slots[probe].position = position;
            return true;
        }
        if (slots[probe].id == emptyKey) {
            if (count >= threshold)
                return false;
            slots[probe].id = id;
            slots[probe].position = position;
            ++count;
            return true;
        }
    }
    return false;
}

namespace {

// One combination as its two saved records store it.
struct CombinationKey {
    uint8_t batter = 128;
    uint8_t bowler = 128;
};
struct CombinationValue {
    uint8_t bits = 0;
};
constexpr paSchemaField kKeyFields[] = {
    PA_SAVED_FIELD(CombinationKey, batter, Raw),
    PA_SAVED_FIELD(CombinationKey, bowler, Raw),
};
constexpr paSchemaField kValueFields[] = {PA_SAVED_FIELD(CombinationValue, bits, Raw)};
constexpr int32_t kCombinations = CBowlerBatterTable<3, 16>::kMaxPairs;

// ORDER: the saved tactics' fields; their data offsets follow one another.
constexpr paSchemaField kTacticsFields[] = {
    PA_SAVED_FIELD(CTeamTactics, bowlerId, Raw),
    PA_SAVED_FIELD(CTeamTactics, keeperId, Raw),
    PA_SAVED_FIELD(CTeamTactics, zeroSumHeatMap, Raw),
    PA_SAVED_FIELD(CTeamTactics, fielderSetupIndex, Raw),
    PA_SAVED_FIELD(CTeamTactics, keeperDistanceMultiplier, Raw),
    PA_SAVED_FIELD(CTeamTactics, fieldCombinationSeed, Raw),
    PA_SAVED_FIELD_AS(CTeamTactics, presetFields, "m_presetFields", Raw),
    PA_SAVED_FIELD_AS(CTeamTactics, fieldingPositionCriteria, "m_fieldingPositionCriteria", Raw),
    paCustomField("fieldCombinationsCount", 2),
    paCustomField("fieldCombinationsKeys", paNestedArraySize(2, 2, kCombinations)),
    paCustomField("fieldCombinationsValues", paNestedArraySize(1, 1, kCombinations)),
    PA_SAVED_FIELD_AS(CTeamTactics, fieldUsages, "fieldUsage", Raw),
    PA_SAVED_FIELD_AS(CTeamTactics, fieldSetupIndices, "fielderSetupIndices", Raw),
    PA_SAVED_FIELD(CTeamTactics, fieldOverrides, Raw),
    PA_SAVED_FIELD(CTeamTactics, bowlingOutcomes, Raw),
    PA_SAVED_FIELD(CTeamTactics, battingOrder, Raw),
    PA_SAVED_FIELD(CTeamTactics, remainingBatsmen, Raw),
};
constexpr bool fieldsLieAt(const int32_t (&offsets)[17], const int32_t (&sizes)[17])
{
    int32_t offset = 0;
    for (int32_t i = 0; i < 17; ++i) {
        if (offsets[i] != offset || kTacticsFields[i].size != sizes[i])
            return false;
        offset += kTacticsFields[i].size;
    }
    return true;
}
static_assert(sizeof kTacticsFields / sizeof kTacticsFields[0] == 17 && paSchemaDataSize(kTacticsFields) == 48602);
static_assert(fieldsLieAt({0, 1, 2, 266, 270, 274, 278, 5694, 5760, 5762, 5800, 5822, 45438, 45510, 47486, 48550, 48586},
                          {1, 1, 264, 4, 4, 4, 5416, 66, 2, 38, 22, 39616, 72, 1976, 1064, 36, 16}),
              "the saved tactics' fields keep their data offsets and sizes");

// Adds the stored combinations to the table; false for more than four, a
// damaged record, or a pair the table cannot take.
bool readCombinations(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, CTeamTactics* tactics)
{
    uint16_t stored = 0;
    if (readKeyedFieldInt16(&blob, buffer, base, "fieldCombinationsCount", &stored, 0) == paKeyedBlob::kError ||
        stored > kCombinations)
        return false;
    const int32_t count = stored;
    paStoredArray keys, values;
    const paArrayRead keysRead = readStoredArray(blob, buffer, base, "fieldCombinationsKeys", count, &keys);
    const paArrayRead valuesRead = readStoredArray(blob, buffer, base, "fieldCombinationsValues", count, &values);
    if (keysRead == paArrayRead::Corrupt || valuesRead == paArrayRead::Corrupt)
        return false;
    if (keysRead == paArrayRead::Absent || valuesRead == paArrayRead::Absent)
        return true;
    for (int32_t i = 0; i < count; ++i) {
        CombinationKey key;
        CombinationValue value;
        if (!readSchemaFields(keys.inner, buffer, keys.first + i * keys.stride, &key, kKeyFields) ||
            !readSchemaFields(values.inner, buffer, values.first + i * values.stride, &value, kValueFields))
            return false;
        const int32_t slot = tactics->fieldCombinations.insert(CBowlerBatter{key.bowler, key.batter});
        if (slot < 0)
            return false; // a fifth pair, or (none, none)
        *tactics->fieldCombinations.valueAt(slot) = value.bits;
    }
    return true;
}

} // namespace

void CTeamTactics::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kTacticsFields);
}

void CTeamTactics::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kTacticsFields);
    paKeyedBlob keys, values;
    addSchemaFields(keys, kKeyFields);
    addSchemaFields(values, kValueFields);
    const int32_t keysFirst = writeNestedArrayHeader(blob, buffer, base, "fieldCombinationsKeys", keys);
    const int32_t valuesFirst = writeNestedArrayHeader(blob, buffer, base, "fieldCombinationsValues", values);
    // Slot order from just past a free slot: each pair's probe chain then
    // comes before it, so a reader that adds the entries in turn places
    // every pair where it lay.
    int32_t start = 0;
    while (start < fieldCombinations.kSlots && !fieldCombinations.isFree(start))
        ++start;
    int32_t written = 0;
    for (int32_t i = 1; i <= fieldCombinations.kSlots && written < kCombinations; ++i) {
        const int32_t slot = (start + i) % fieldCombinations.kSlots;
        if (fieldCombinations.isFree(slot))
            continue;
        const CBowlerBatter pair = fieldCombinations.keyAt(slot);
        const CombinationKey key{pair.batter, pair.bowler};
        const CombinationValue value{*fieldCombinations.valueAt(slot)};
        writeSchemaFields(keys, buffer, keysFirst + written * int32_t(keys.getDataSize()), &key, kKeyFields);
        writeSchemaFields(values, buffer, valuesFirst + written * int32_t(values.getDataSize()), &value, kValueFields);
        ++written;
    }
    writeSchemaFieldBe16(blob, buffer, base, "fieldCombinationsCount", uint16_t(written));
}

bool CTeamTactics::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // Read into a copy, taken only when the whole record is sound.
    auto staged = std::make_unique<CTeamTactics>(*this);
    if (!readSchemaFields(blob, buffer, base, staged.get(), kTacticsFields) ||
        !readCombinations(blob, buffer, base, staged.get()) || !staged->isSound())
        return false;
    *this = *staged;
    return true;
}

bool CTeamTactics::isSound() const
{
    if (!fieldCombinations.isSound() || !fieldSetupIndices.isSound() || !fieldOverrides.isSound() ||
        !bowlingOutcomes.isSound() || !fieldUsages.isSound() || !presetFields.isSound())
        return false;
    if (battingOrder.capacity != kBattingOrder || battingOrder.count < 0 || battingOrder.count > kBattingOrder ||
        battingOrder.reserved[0] != 0 || battingOrder.reserved[1] != 0)
        return false;
    for (int32_t slot = 0; slot < fieldOverrides.kSlots; ++slot) {
        if (fieldOverrides.isFree(slot))
            continue;
        CFieldOverride held;
        memcpy(static_cast<void*>(&held), fieldOverrides.valueAt(slot), sizeof held);
        if (!held.isSound())
            return false;
    }
    return true;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CTeamTacticsClassInfo;
paLuaClassInfo g_CBowlerBatterClassInfo;
paLuaClassInfo g_CFieldUsageClassInfo;
paLuaClassInfo g_CFieldOverrideClassInfo;
paLuaClassInfo g_CTacticsOutcomeRefClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTeamTactics, g_CTeamTacticsRegistration);

namespace {

int32_t luaFielderSetupIndex(const CTeamTactics& tactics)
{
    return int32_t(uint32_t(tactics.fielderSetupIndex) + 1u);
}
void luaSetFielderSetupIndex(CTeamTactics& tactics, int32_t index)
{
    tactics.fielderSetupIndex = int32_t(uint32_t(index) - 1u);
}

// ---- batting order and remaining batters

paLuaPushed luaBattingOrder(const CTeamTactics& tactics, lua_State* L)
{
    const int32_t count = tactics.battingOrder.count < 0 ? 0
                          : tactics.battingOrder.count > CTeamTactics::kBattingOrder ? CTeamTactics::kBattingOrder
                                                                                      : tactics.battingOrder.count;
    lua_createtable(L, count, 0);
    for (int32_t i = 0; i < count; ++i)
        if (tactics.battingOrder.ids[i] != CTeamTactics::kNoId) {
            lua_pushinteger(L, tactics.battingOrder.ids[i]);
            lua_rawseti(L, -2, i + 1);
        }
    return paLuaPushed{1};
}
void luaSetBattingOrder(CTeamTactics& tactics, lua_State* L, paLuaAny list)
{
    luaL_checktype(L, list.index, LUA_TTABLE);
    // An array, read by index: lua_next's order differs between machines.
    int32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, list.index) != 0) {
        lua_pop(L, 1);
        if (++count > CTeamTactics::kBattingOrder)
            luaL_error(L, "battingOrder: a batting order holds at most %d ids", CTeamTactics::kBattingOrder);
    }
    CTeamTactics::BattingOrder order;
    for (int32_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, list.index, i);
        if (lua_isnil(L, -1))
            luaL_error(L, "battingOrder: a list of ids expected (%d entries, but none at %d)", int(count), int(i));
        paLuaId id;
        luaToId(L, -1, id.value);
        order.ids[order.count++] = id.value;
        lua_pop(L, 1);
    }
    tactics.battingOrder = order;
}
CIdSet luaRemainingBatsmen(const CTeamTactics& tactics)
{
    CIdSet set;
    memcpy(set.words, tactics.remainingBatsmen, sizeof(set.words));
    return set;
}
void luaSetRemainingBatsmen(CTeamTactics& tactics, const CIdSet& set)
{
    memcpy(tactics.remainingBatsmen, set.words, sizeof(set.words));
}
void luaShuffleBattingOrder(CTeamTactics& tactics, lua_State* L, paLuaId id, paLuaInteger from, paLuaInteger to)
{
    const bool inRange = from.value >= 1 && from.value <= CTeamTactics::kBattingOrder && to.value >= 1 &&
                         to.value <= CTeamTactics::kBattingOrder;
    if (!inRange || !tactics.shuffleBattingOrder(id.value, int32_t(from.value - 1), int32_t(to.value - 1)))
        luaL_error(L, "shuffleBattingOrder: positions %d and %d do not lie in a batting order of %d", int(from.value),
                   int(to.value), int(tactics.battingOrder.count));
}

// ---- pair tables

CBowlerBatter pairOf(paLuaId bowler, paLuaId batter)
{
    return CBowlerBatter{bowler.value, batter.value};
}

// The pair's slot for a value to be stored; a Lua error when the table is
// full or the pair names nobody.
template <class Table>
int32_t slotToSet(Table& table, lua_State* L, CBowlerBatter pair, const char* what)
{
    const int32_t slot = table.insert(pair);
    if (slot < 0) {
        if (pair.isEmptyKey())
            luaL_error(L, "%s: a pair needs a bowler or a batter", what);
        luaL_error(L, "%s: the tactics plan for four pairs at most; [%d/%d] would be a fifth", what, pair.bowler,
                   pair.batter);
    }
    return slot;
}

void luaClearFieldCombinations(CTeamTactics& tactics)
{
    tactics.fieldCombinations.clear();
}
bool luaValidateFieldCombinations(const CTeamTactics& tactics, const CIdSet& bowlers, const CIdSet& batters)
{
    return tactics.validateFieldCombinations(bowlers.words, batters.words);
}
void luaValidateFieldSetups(CTeamTactics& tactics, const CIdSet& bowlers, const CIdSet& batters)
{
    tactics.validateFieldSetups(bowlers.words, batters.words);
}
void luaClearFieldIndices(CTeamTactics& tactics)
{
    tactics.fieldSetupIndices.clear();
    tactics.fieldOverrides.clear();
}
void luaSetFieldIndex(CTeamTactics& tactics, lua_State* L, paLuaId bowler, paLuaId batter, int32_t index)
{
    const int32_t slot = slotToSet(tactics.fieldSetupIndices, L, pairOf(bowler, batter), "setFieldIndex");
    const int32_t stored = int32_t(uint32_t(index) - 1u);
    memcpy(tactics.fieldSetupIndices.valueAt(slot), &stored, 4);
}
paLuaOptional<int32_t> luaGetFieldIndex(CTeamTactics& tactics, paLuaId bowler, paLuaId batter)
{
    paLuaOptional<int32_t> index;
    const int32_t slot = tactics.fieldSetupIndices.find(pairOf(bowler, batter));
    if (slot >= 0) {
        memcpy(&index.value, tactics.fieldSetupIndices.valueAt(slot), 4);
        index.value = int32_t(uint32_t(index.value) + 1u);
        index.present = true;
    }
    return index;
}
paLuaPushed luaGetFieldIndices(CTeamTactics& tactics, lua_State* L)
{
    lua_createtable(L, 0, 4);
    for (int32_t slot = 0; slot < CBowlerBatterTable<8, 48>::kSlots; ++slot) {
        const CBowlerBatter key = tactics.fieldSetupIndices.keyAt(slot);
        if (key.isEmptyKey())
            continue;
        int32_t stored;
        memcpy(&stored, tactics.fieldSetupIndices.valueAt(slot), 4);
        g_CBowlerBatterClassInfo.push(L, &g_CBowlerBatterClassInfo, &key);
        lua_pushinteger(L, int32_t(uint32_t(stored) + 1u));
        lua_rawset(L, -3);
    }
    return paLuaPushed{1};
}

// ---- field usage and overrides

const CFieldUsage& baseUsage(const CTeamTactics& tactics, lua_State* L, lua_Integer index, const char* what)
{
    const int32_t count = tactics.fieldUsages.count;
    if (index < 1 || index > count || count > CTeamTactics::kPresets)
        luaL_error(L, "%s: the field %d is not one of the %d presets", what, int(index), int(count));
    return tactics.fieldUsages.items[index - 1];
}
CFieldUsage luaGetFieldUsage(const CTeamTactics& tactics, lua_State* L, paLuaInteger index)
{
    CFieldUsage usage = baseUsage(tactics, L, index.value, "getFieldUsage");
    for (int32_t i = 0; i < 66; ++i)
        usage.usage[i] += tactics.zeroSumHeatMap.usage[i];
    return usage;
}
CFieldUsage luaGetBaseFieldUsage(const CTeamTactics& tactics, lua_State* L, paLuaInteger index)
{
    return baseUsage(tactics, L, index.value, "getBaseFieldUsage");
}
CFieldUsage luaGetZeroSumHeatMap(const CTeamTactics& tactics)
{
    return tactics.zeroSumHeatMap;
}
void luaSetZeroSumHeatMap(CTeamTactics& tactics, const CFieldUsage& usage)
{
    tactics.zeroSumHeatMap = usage;
}
paLuaOptional<CFieldOverride> luaGetFieldOverride(CTeamTactics& tactics, paLuaId bowler, paLuaId batter)
{
    paLuaOptional<CFieldOverride> override_;
    const int32_t slot = tactics.fieldOverrides.find(pairOf(bowler, batter));
    if (slot >= 0) {
        memcpy(static_cast<void*>(&override_.value), tactics.fieldOverrides.valueAt(slot), sizeof(CFieldOverride));
        override_.present = true;
    }
    return override_;
}
void luaSetFieldOverride(CTeamTactics& tactics, lua_State* L, paLuaId bowler, paLuaId batter,
                         const CFieldOverride& override_)
{
    const int32_t slot = slotToSet(tactics.fieldOverrides, L, pairOf(bowler, batter), "setFieldOverride");
    memcpy(tactics.fieldOverrides.valueAt(slot), &override_, sizeof(CFieldOverride));
}
void luaClearFieldOverride(CTeamTactics& tactics, paLuaId bowler, paLuaId batter)
{
    tactics.fieldOverrides.remove(pairOf(bowler, batter));
}
float luaUsageBenefit(const CFieldUsage& usage, paLuaRange<0, 65, "the fielding position is 0 to 65"> index)
{
    return usage.usage[index.value];
}
void constructOverride(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    ::new (storage) CFieldOverride();
}

// ---- bowling outcomes and their handles

// The tactics the handle's userdata at `index` keeps, checked on every use:
// a copy of a handle's bytes (an element of a pool, a record built in a
// block) keeps none, and tactics that ended are no longer live.
CTeamTactics& outcomeTactics(lua_State* L, int index)
{
    lua_getfenv(L, index);
    if (lua_istable(L, -1))
        lua_rawgeti(L, -1, 1);
    else
        lua_pushnil(L);
    void* tactics = lua_isuserdata(L, -1) ? luaToClassInstance(L, &g_CTeamTacticsClassInfo, -1) : nullptr;
    if (!tactics)
        luaL_error(L, "this CTacticsBowlingOutcome holds no live CTeamTactics (a copy of a handle, or its tactics "
                      "ended)");
    lua_settop(L, -3);
    return *static_cast<CTeamTactics*>(tactics);
}

// The outcome of the handle `ref` at `index`; a Lua error once its pair has none.
CBowlingOutcome& outcomeAt(lua_State* L, int index, const CTacticsOutcomeRef& ref)
{
    CBowlingOutcome* outcome = outcomeTactics(L, index).findOutcome(ref.pair);
    if (!outcome)
        luaL_error(L, "the bowling outcome of [%d/%d] is no longer in the tactics", ref.pair.bowler, ref.pair.batter);
    return *outcome;
}
// The handle's methods: self is argument 1.
CBowlingOutcome& outcomeOf(CTacticsOutcomeRef& ref, lua_State* L) { return outcomeAt(L, 1, ref); }

// Pushes a handle whose userdata keeps the tactics (argument 1) alive.
paLuaPushed pushOutcomeRef(CTeamTactics&, lua_State* L, CBowlerBatter pair)
{
    const CTacticsOutcomeRef ref{pair};
    g_CTacticsOutcomeRefClassInfo.push(L, &g_CTacticsOutcomeRefClassInfo, &ref);
    luaKeepWith(L, -1, 1, 1);
    return paLuaPushed{1};
}

void luaClearBowlingOutcomes(CTeamTactics& tactics)
{
    tactics.bowlingOutcomes.clear();
}
CBowlingOutcome* addOutcome(CTeamTactics& tactics, lua_State* L, CBowlerBatter pair, const char* what)
{
    slotToSet(tactics.bowlingOutcomes, L, pair, what);
    return tactics.addBowlingOutcome(pair);
}
paLuaPushed luaAddBowlingOutcome(CTeamTactics& tactics, lua_State* L, paLuaId bowler, paLuaId batter)
{
    addOutcome(tactics, L, pairOf(bowler, batter), "addBowlingOutcome");
    return pushOutcomeRef(tactics, L, pairOf(bowler, batter));
}
// The outcome given may be a Lua-owned one or a handle into any tactics.
paLuaPushed luaSetBowlingOutcome(CTeamTactics& tactics, lua_State* L, paLuaId bowler, paLuaId batter, paLuaAny given)
{
    const CBowlingOutcome* source = nullptr;
    if (luaUserdataClass(L, given.index) == &g_CTacticsOutcomeRefClassInfo)
        source = &outcomeAt(L, given.index,
                            *static_cast<const CTacticsOutcomeRef*>(
                                luaToClassInstance(L, &g_CTacticsOutcomeRefClassInfo, given.index)));
    else
        source = static_cast<const CBowlingOutcome*>(luaCheckClassArgument(L, &g_CBowlingOutcomeClassInfo, given.index));
    const CBowlingOutcome copy = *source;
    CBowlingOutcome* stored = addOutcome(tactics, L, pairOf(bowler, batter), "setBowlingOutcome");
    memcpy(stored->zones, copy.zones, sizeof(copy.zones));
    stored->wicketSide = copy.wicketSide;
    stored->wicketSideChange = copy.wicketSideChange;
    return pushOutcomeRef(tactics, L, pairOf(bowler, batter));
}
paLuaPushed luaGetBowlingOutcome(CTeamTactics& tactics, lua_State* L, paLuaId bowler, paLuaId batter)
{
    if (!tactics.findOutcome(pairOf(bowler, batter))) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    return pushOutcomeRef(tactics, L, pairOf(bowler, batter));
}
paLuaOptional<CBowlerWicketSide> luaGetWicketStartSide(CTeamTactics& tactics, paLuaId bowler, paLuaId batter)
{
    paLuaOptional<CBowlerWicketSide> side;
    if (const CBowlingOutcome* outcome = tactics.findOutcome(pairOf(bowler, batter)))
        side = {CBowlerWicketSide(outcome->wicketSide), true};
    return side;
}
void luaSetWicketStartSide(CTeamTactics& tactics, paLuaId bowler, paLuaId batter, int32_t value, CBowlerWicketSide side)
{
    // A pair without an outcome has no side to change.
    if (CBowlingOutcome* outcome = tactics.findOutcome(pairOf(bowler, batter)))
        outcome->setWicketSideChange(value, side);
}
paLuaOptional<int32_t> luaGetLastWicketSideChange(CTeamTactics& tactics, paLuaId bowler, paLuaId batter)
{
    paLuaOptional<int32_t> change;
    if (const CBowlingOutcome* outcome = tactics.findOutcome(pairOf(bowler, batter)))
        change = {outcome->wicketSideChange, true};
    return change;
}
void luaReplaceBatter(CTeamTactics& tactics, paLuaId bowler1, paLuaId bowler2, paLuaId outgoing, paLuaId incoming,
                      paLuaId other)
{
    tactics.replaceBatter(bowler1.value, bowler2.value, outgoing.value, incoming.value, other.value);
}

// The handle's methods are the outcome's, on the outcome found again.
paLuaOwned<CBowlingOutcome> refClone(CTacticsOutcomeRef& ref, lua_State* L)
{
    return paLuaOwned<CBowlingOutcome>{outcomeOf(ref, L)};
}

// ---- CBowlerBatter

int32_t pairText(char* text, int32_t capacity, const CBowlerBatter& pair)
{
    return snprintf(text, size_t(capacity), "[%d/%d]", pair.bowler, pair.batter);
}
void constructPair(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    ::new (storage) CBowlerBatter();
}

} // namespace

int32_t luaFieldCombinationSlot(lua_State* L, CTeamTactics& tactics, CBowlerBatter pair, const char* what)
{
    return slotToSet(tactics.fieldCombinations, L, pair, what);
}

void luaRegisterCTeamTactics(paLuaTableScope& scope)
{
    luaBeginValueClass<CBowlerBatter>(scope, "CBowlerBatter", 0, constructPair)
        TV_ID_FIELD(CBowlerBatter, bowler)
        TV_ID_FIELD(CBowlerBatter, batter)
        .toString<12>(pairText);
    luaBeginValueClass<CFieldUsage>(scope, "CFieldUsage").method("getBenefit", luaUsageBenefit);
    luaBeginValueClass<CFieldOverride>(scope, "CFieldOverride", 0, constructOverride);
    luaBeginValueClass<CTacticsOutcomeRef>(scope, "CTacticsBowlingOutcome", 0, nullptr, false)
        .method("clone", refClone)
        .entries(&paBowlingOutcomeLua<CTacticsOutcomeRef, &outcomeOf>::entries);
    luaBeginClass<CTeamTactics>(scope, "CTeamTactics")
        .ownedConstructor<>()
        TV_ID_FIELD(CTeamTactics, keeperId)
        .property("fielderSetupIndex", luaFielderSetupIndex, luaSetFielderSetupIndex)
        .field("keeperDistanceMultiplier", &CTeamTactics::keeperDistanceMultiplier)
        .field("fieldCombinationSeed", &CTeamTactics::fieldCombinationSeed)
        .property("battingOrder", luaBattingOrder, luaSetBattingOrder)
        .property("remainingBatsmen", luaRemainingBatsmen, luaSetRemainingBatsmen)
        .assignment("copy")
        .method("shuffleBattingOrder", luaShuffleBattingOrder)
        .method("clearFieldCombinations", luaClearFieldCombinations)
        .method("validateFieldCombinations", luaValidateFieldCombinations)
        .method("clearFieldIndices", luaClearFieldIndices)
        .method("setFieldIndex", luaSetFieldIndex)
        .method("getFieldIndex", luaGetFieldIndex)
        .method("getFieldIndices", luaGetFieldIndices)
        .method("validateFieldSetups", luaValidateFieldSetups)
        .method("getFieldUsage", luaGetFieldUsage)
        .method("getBaseFieldUsage", luaGetBaseFieldUsage)
        .method("getZeroSumHeatMap", luaGetZeroSumHeatMap)
        .method("setZeroSumHeatMap", luaSetZeroSumHeatMap)
        .method("getFieldOverride", luaGetFieldOverride)
        .method("setFieldOverride", luaSetFieldOverride)
        .method("clearFieldOverride", luaClearFieldOverride)
        .method("clearBowlingOutcomes", luaClearBowlingOutcomes)
        .method("addBowlingOutcome", luaAddBowlingOutcome)
        .method("setBowlingOutcome", luaSetBowlingOutcome)
        .method("getBowlingOutcome", luaGetBowlingOutcome)
        .method("getWicketStartSide", luaGetWicketStartSide)
        .method("setWicketStartSide", luaSetWicketStartSide)
        .method("getLastWicketSideChange", luaGetLastWicketSideChange)
        .method("replaceBatter", luaReplaceBatter);
}
