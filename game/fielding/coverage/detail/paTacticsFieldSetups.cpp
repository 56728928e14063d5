#include "game/fielding/coverage/detail/paTacticsFieldSetups.h"

#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "game/fielding/coverage/detail/CFielderPositionInfo.h"
#include "game/metagame/clubs/CFieldingManager.h"
#include "game/metagame/clubs/FieldingPosition.h"
#include "game/rules/format/CMatchType.h"

#include <cstring>

static_assert(sizeof(CPreSetField) == sizeof(CTeamTactics::presetFields.items[0]) && alignof(CPreSetField) == 1,
              "the tactics hold the fielding manager's presets as their bytes");
static_assert(sizeof(CPreSetFieldBenefits) == 1 && alignof(CPreSetFieldBenefits) == 1,
              "a field combination's value is the benefits' byte");
static_assert(sizeof(CFieldingPositionCriteria) == 1 &&
              sizeof(CTeamTactics::fieldingPositionCriteria) == CFieldingManager::kPositions);

namespace {

CPreSetField& presetAt(CTeamTactics& tactics, int32_t i)
{
    return *reinterpret_cast<CPreSetField*>(tactics.presetFields.items[i]);
}
const CPreSetField& presetAt(const CTeamTactics& tactics, int32_t i)
{
    return *reinterpret_cast<const CPreSetField*>(tactics.presetFields.items[i]);
}

bool isSlip(uint8_t position)
{
    return position >= FP_Slip1 && position <= FP_FlySlip;
}
bool isClose(uint8_t position)
{
    return position == FP_ShortMidOff || position == FP_SillyMidOff || position == FP_ShortMidOn ||
           position == FP_SillyMidOn || position == FP_SillyPoint || position == FP_ShortLeg;
}
bool nameIs(const CPreSetField& preset, const char* name)
{
    return name && strlen(name) == fixedTextLength(preset.name, int32_t(sizeof preset.name)) &&
           strncmp(preset.name, name, sizeof preset.name) == 0;
}

float presetScore(const CPreSetField& preset, CPreSetFieldBenefits wanted, const paFieldPreferences& p, Random& random)
{
    float score = float(random.nextFloat01());
    if (nameIs(preset, p.name1) || nameIs(preset, p.name2))
        score += 1000.0f;
    const CPreSetFieldBenefits has = preset.benefits;
    if (p.preferAggressive && has.has(2))
        score += 1000.0f;
    if (p.preferDefensive && has.has(4))
        score += 1000.0f;
    if (p.preferNeutral && has.has(3))
        score += 1000.0f;
    for (uint8_t position : preset.positions) {
        if (p.avoidSlips && isSlip(position))
            score -= 10.0f;
        if (p.avoidClose && isClose(position))
            score -= 10.0f;
        if (position == FP_StraightHit)
            score -= 1000000.0f;
    }
    for (int32_t bit = 0; bit < CPreSetFieldBenefits::kCount; ++bit) {
        if (wanted.has(bit) && has.has(bit))
            score += 100.0f;
        if (wanted.has(bit) == has.has(bit))
            score += 1.0f;
    }
    return score;
}

} // namespace

int32_t tacticsPresetCount(const CTeamTactics& tactics)
{
    const int32_t count = tactics.presetFields.count;
    return count < 0 ? 0 : count > CTeamTactics::kPresets ? CTeamTactics::kPresets : count;
}

bool isPresetAllowed(const CTeamTactics& tactics, int32_t preset, const CFieldingRestriction* restriction,
                     const CMatchType& matchType)
{
    int32_t legside = 0, behind = 0, outfield = 0;
    for (uint8_t position : presetAt(tactics, preset).positions) {
        legside += CFielderPositionInfo::isLegside(position);
        behind += CFielderPositionInfo::isBehind(position);
        outfield += CFielderPositionInfo::isOutfield(position);
    }
    return (!restriction || restriction->maxOutfielders >= outfield) &&
           matchType.matchRestriction_maxLegside >= legside && matchType.matchRestriction_maxBehindLeg >= behind &&
           matchType.matchRestriction_maxOutfielders >= outfield;
}

bool isValidFieldIndex(const CTeamTactics& tactics, const CFieldingRestriction* restriction,
                       const CMatchType& matchType, int64_t index)
{
    return index >= 1 && index <= tacticsPresetCount(tactics) &&
           isPresetAllowed(tactics, int32_t(index - 1), restriction, matchType);
}

paBestField setBestField(CTeamTactics& tactics, CBowlerBatter pair, const CFieldingRestriction* restriction,
                         const CMatchType& matchType, const paFieldPreferences& preferences)
{
    const int32_t combination = tactics.fieldCombinations.find(pair);
    if (combination < 0)
        return paBestField::NoCombination;
    if (tactics.fieldSetupIndices.find(pair) < 0 && tactics.fieldSetupIndices.pairCount() >= 4)
        return paBestField::TableFull;
    const CPreSetFieldBenefits wanted{*tactics.fieldCombinations.valueAt(combination)};
    Random random(tactics.fieldCombinationSeed);
    float best = 0.0f;
    int32_t bestIndex = -1;
    for (int32_t i = 0; i < tacticsPresetCount(tactics); ++i) {
        const CPreSetField& preset = presetAt(tactics, i);
        if (!preset.readOnly || !isPresetAllowed(tactics, i, restriction, matchType))
            continue;
        const float score = presetScore(preset, wanted, preferences, random);
        if (score > best) {
            best = score;
            bestIndex = i;
        }
    }
    const int32_t stored = bestIndex < 0 ? 0 : bestIndex;
    memcpy(tactics.fieldSetupIndices.valueAt(tactics.fieldSetupIndices.insert(pair)), &stored, 4);
    return paBestField::Stored;
}

void initialiseFields(CTeamTactics& tactics, const CFieldingManager& manager, float value)
{
    tactics.presetFields.count = 0;
    tactics.fieldUsages.count = 0;
    for (int32_t i = 0; i < manager.fieldCount(); ++i) {
        const CPreSetField& preset = manager.fields[i];
        memcpy(tactics.presetFields.items[i], &preset, sizeof preset);
        tactics.presetFields.count = i + 1;
        CFieldUsage usage;
        for (uint8_t position : preset.positions)
            if (position < FieldingPositionCount)
                usage.usage[position] = value;
        tactics.fieldUsages.items[i] = usage;
        tactics.fieldUsages.count = i + 1;
    }
    memcpy(tactics.fieldingPositionCriteria, manager.criteria, sizeof tactics.fieldingPositionCriteria);
}

// ---- Lua --------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterTacticsFieldSetups, g_TacticsFieldSetupsRegistration);

namespace {

constexpr int32_t kMaxSetupNames = 16;

const CFieldingRestriction* restrictionOf(paLuaOptional<CFieldingRestriction*> restriction)
{
    return restriction.present ? restriction.value : nullptr;
}

void luaSetBestField(CTeamTactics& tactics, lua_State* L, paLuaId bowler, paLuaId batter,
                     paLuaOptional<CFieldingRestriction*> restriction, const CMatchType& matchType,
                     bool preferAggressive, bool preferDefensive, bool preferNeutral, bool avoidSlips,
                     bool avoidClose, paLuaOptional<const char*> name1, paLuaOptional<const char*> name2)
{
    const paFieldPreferences preferences{preferAggressive, preferDefensive, preferNeutral, avoidSlips, avoidClose,
                                         name1.present ? name1.value : nullptr, name2.present ? name2.value : nullptr};
    const CBowlerBatter pair{bowler.value, batter.value};
    if (setBestField(tactics, pair, restrictionOf(restriction), matchType, preferences) == paBestField::TableFull)
        luaL_error(L, "setBestField: the tactics plan for four pairs at most; [%d/%d] would be a fifth", pair.bowler,
                   pair.batter);
}

bool luaIsValidFieldIndex(const CTeamTactics& tactics, paLuaOptional<CFieldingRestriction*> restriction,
                          const CMatchType& matchType, paLuaInteger index)
{
    return isValidFieldIndex(tactics, restrictionOf(restriction), matchType, index.value);
}

// The name's benefit bit, or -1 when it accepts every preset.
int32_t acceptedBit(const char* name, const char* wildcard)
{
    return strcmp(name, wildcard) == 0 ? -1 : CPreSetFieldBenefits::bitFromName(name);
}

paLuaPushed luaGetValidFieldSetups(const CTeamTactics& tactics, lua_State* L,
                                   paLuaOptional<CFieldingRestriction*> restriction, const CMatchType& matchType,
                                   const char* wildcard, paLuaAny list)
{
    luaL_checktype(L, list.index, LUA_TTABLE);
    const int32_t names = int32_t(lua_objlen(L, list.index));
    if (names > kMaxSetupNames)
        luaL_error(L, "getValidFieldSetups: at most %d names, not %d", kMaxSetupNames, names);
    int32_t bits[kMaxSetupNames];
    lua_createtable(L, 0, names);
    const int result = lua_gettop(L);
    for (int32_t n = 0; n < names; ++n) {
        lua_rawgeti(L, list.index, n + 1);
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "getValidFieldSetups: name %d is not a string", n + 1);
        bits[n] = acceptedBit(lua_tostring(L, -1), wildcard);
        lua_newtable(L);
        lua_rawset(L, result);
    }
    for (int32_t i = 0; i < tacticsPresetCount(tactics); ++i) {
        if (!isPresetAllowed(tactics, i, restrictionOf(restriction), matchType))
            continue;
        const CPreSetField& preset = presetAt(tactics, i);
        for (int32_t n = 0; n < names; ++n) {
            if (bits[n] >= 0 && !preset.benefits.has(bits[n]))
                continue;
            lua_rawgeti(L, list.index, n + 1);
            lua_rawget(L, result);
            lua_createtable(L, 0, 2);
            const paString name = readFixedText(preset.name);
            lua_pushlstring(L, name.c_str(), name.length());
            lua_setfield(L, -2, "name");
            lua_pushinteger(L, i + 1);
            lua_setfield(L, -2, "index");
            lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
            lua_pop(L, 1);
        }
    }
    return paLuaPushed{1};
}

void luaInitialiseFields(CTeamTactics& tactics, const CFieldingManager& manager, float value)
{
    initialiseFields(tactics, manager, value);
}

paLuaView<CPreSetField> luaGetFieldPreset(CTeamTactics& tactics, lua_State* L, paLuaInteger index)
{
    const int32_t count = tacticsPresetCount(tactics);
    if (index.value < 1 || index.value > count)
        luaL_error(L, "getFieldPreset: the field %d is not one of the %d presets", int(index.value), int(count));
    return {&presetAt(tactics, int32_t(index.value - 1))};
}

paLuaView<CFieldingPositionCriteria> luaGetCriteria(CTeamTactics& tactics, lua_State* L, FieldingPosition position)
{
    if (uint32_t(position) >= uint32_t(FieldingPositionCount))
        luaL_error(L, "getCriteria: %d is not a fielding position (0 to 65)", int(position));
    return {reinterpret_cast<CFieldingPositionCriteria*>(&tactics.fieldingPositionCriteria[position])};
}

// The wanted benefits as the record, or as their eight bits in a number (as
// the tests' and older scripts' calls give them).
CPreSetFieldBenefits checkTacticsBenefits(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNUMBER) {
        const lua_Number bits = lua_tonumber(L, index);
        if (!(bits >= 0 && bits <= 255 && bits == lua_Number(int32_t(bits))))
            luaL_argerror(L, index, "the benefits are a CPreSetFieldBenefits or 8 bits");
        return CPreSetFieldBenefits{uint8_t(bits)};
    }
    return *static_cast<const CPreSetFieldBenefits*>(
        luaCheckClassArgument(L, &g_CPreSetFieldBenefitsClassInfo, index));
}

void luaAddFieldCombination(CTeamTactics& tactics, lua_State* L, paLuaId bowler, paLuaId batter,
                            paLuaChecked<checkTacticsBenefits> benefits)
{
    const CBowlerBatter pair{bowler.value, batter.value};
    *tactics.fieldCombinations.valueAt(luaFieldCombinationSlot(L, tactics, pair, "addFieldCombination")) =
        benefits.value.bits;
}

// The stored byte itself, so changing the result changes the plan; the view
// keeps the tactics alive.
paLuaOptional<paLuaView<CPreSetFieldBenefits>> luaGetFieldCombination(CTeamTactics& tactics, paLuaId bowler,
                                                                      paLuaId batter)
{
    paLuaOptional<paLuaView<CPreSetFieldBenefits>> stored;
    const int32_t slot = tactics.fieldCombinations.find(CBowlerBatter{bowler.value, batter.value});
    if (slot >= 0)
        stored = {{reinterpret_cast<CPreSetFieldBenefits*>(tactics.fieldCombinations.valueAt(slot))}, true};
    return stored;
}

} // namespace

void luaRegisterTacticsFieldSetups(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTeamTacticsRegistration);
    luaRunClassRegistration(scope, g_CFieldingManagerRegistration);
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaContinueClass<CTeamTactics>(scope)
        .method("addFieldCombination", luaAddFieldCombination)
        .method("getFieldCombination", luaGetFieldCombination)
        .method("setBestField", luaSetBestField)
        .method("isValidFieldIndex", luaIsValidFieldIndex)
        .method("getValidFieldSetups", luaGetValidFieldSetups)
        .method("initialiseFields", luaInitialiseFields)
        .method("getFieldPreset", luaGetFieldPreset)
        .method("getCriteria", luaGetCriteria);
}
