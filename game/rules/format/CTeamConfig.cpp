#include "game/rules/format/CTeamConfig.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaSortedKeys.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstring>

namespace {

constexpr int32_t kMaxStates = 30;
constexpr int32_t kMaxSkills = 12;

// ORDER: the nested records' schemas.
constexpr paSchemaField kDescriptorFields[] = {
    PA_SAVED_FIELD(CSupportVisualDescriptor, colourPrimary, Raw),
    PA_SAVED_FIELD(CSupportVisualDescriptor, colourSecondary, Raw),
    PA_SAVED_FIELD(CSupportVisualDescriptor, colourTertiary, Raw),
    PA_SAVED_FIELD(CSupportVisualDescriptor, tier1props, Raw),
    PA_SAVED_FIELD(CSupportVisualDescriptor, tier1flags, Raw),
    PA_SAVED_FIELD(CSupportVisualDescriptor, pattern, Raw),
};
static_assert(paSchemaDataSize(kDescriptorFields) == 43);
constexpr paSchemaField kTeamConfigStateFields[] = {
    PA_SAVED_FIELD(CPlayerState, stamina, Raw),
    PA_SAVED_FIELD(CPlayerState, confidence, Raw),
    PA_SAVED_FIELD(CPlayerState, baseBattingConfidence, Raw),
    PA_SAVED_FIELD(CPlayerState, baseBowlingConfidence, Raw),
    PA_SAVED_FIELD(CPlayerState, injuryLevel, Raw),
};
struct Key {
    int32_t key;
};
constexpr paSchemaField kTeamConfigKeyFields[] = {PA_SAVED_FIELD(Key, key, Raw)};
constexpr paSchemaField kSkillsFields[] = {paSavedField<paFieldCoding::Raw, sizeof(CSkillsSnapshot)>("value", 0)};

constexpr paSavedMapNames kStatesMap{"playerStateMapCount", "playerStateMapKeys", "playerStateMapValues"};
constexpr paSavedMapNames kSkillsMap{"startOfMatchSkillsCount", "startOfMatchSkillsKeys", "startOfMatchSkillsValues"};

template <size_t N>
int32_t teamConfigNestedSize(const paSchemaField (&fields)[N], int32_t capacity)
{
    return nestedArraySize([&](paKeyedBlob* inner) { addSchemaFields(*inner, fields); }, capacity);
}

// A map of ids to records saved with the value fields, keys as "key".
template <class Map, size_t VN>
void writeMap(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const Map& map, const paSavedMapNames& names,
              const paSchemaField (&valueFields)[VN], int32_t capacity)
{
    paKeyedBlob keys, values;
    addSchemaFields(keys, kTeamConfigKeyFields);
    addSchemaFields(values, valueFields);
    writeSavedMap(blob, buffer, base, names, keys, values, map, capacity,
                  [&](const typename Map::Slot& slot, int32_t keyAt, int32_t valueAt) {
                      writeSchemaFields(keys, buffer, keyAt, &slot.key, kTeamConfigKeyFields);
                      writeSchemaFields(values, buffer, valueAt, &slot.value, valueFields);
                  });
}

// Reads a map saved by writeMap; each value starts as `fresh` and takes the
// stored fields found by name.
template <class Map, class Value, size_t VN>
bool readMap(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, Map* map, const paSavedMapNames& names,
             const paSchemaField (&valueFields)[VN], int32_t capacity, const Value& fresh)
{
    return readSavedMap(blob, buffer, base, names, capacity,
                        [&](const paKeyedBlob& keys, int32_t keyAt, const paKeyedBlob& values, int32_t valueAt) {
                            Key key{CPlayerStateMap::kEmptyKey};
                            Value value = fresh;
                            bool entrySound = readSchemaFields(keys, buffer, keyAt, &key, kTeamConfigKeyFields);
                            entrySound &= readSchemaFields(values, buffer, valueAt, &value, valueFields);
                            Value* held = map->tryInsert(key.key);
                            if (!held)
                                return false; // the empty key, or more ids than the map holds
                            *held = value;
                            return entrySound;
                        });
}

} // namespace

bool CTeamConfig::trySetPlayerState(int32_t playerId, const CPlayerState& state)
{
    CPlayerState* held = playerStateMap.tryInsert(playerId);
    if (!held)
        return false;
    *held = state;
    return true;
}

void CTeamConfig::setPlayerState(int32_t playerId, const CPlayerState& state)
{
    if (!trySetPlayerState(playerId, state))
        paFatal("CTeamConfig: the player state of %d cannot be stored (the id -1, or a 31st player)", playerId);
}

void CTeamConfig::setMatchClub(const CMatchClub& club)
{
    matchClub = club;
    startOfMatchSkills.clear();
    for (int32_t slot = 0; slot < CClubLineup::LINEUP_SIZE; ++slot) {
        const int32_t id = matchClub.lineup.players[slot];
        const CPlayer* player = matchClub.getPlayer(id);
        if (!player)
            continue;
        // Twelve lineup slots never outgrow the twelve entries.
        CSkillsSnapshot* skills = startOfMatchSkills.tryInsert(id);
        if (skills)
            memcpy(skills->skills, player->skills.skills, sizeof skills->skills);
    }
}

void CTeamConfig::applyMatchSkillChanges(CPlayer* careerPlayer) const
{
    const int32_t id = careerPlayer->id;
    if (!matchClub.lineup.containsPlayer(id))
        return;
    const CPlayer* matchPlayer = matchClub.getPlayer(id);
    const CSkillsSnapshot* start = startOfMatchSkills.get(id);
    if (!matchPlayer || !start) {
        paLogLine("applyMatchSkillChanges: player %d has no %s; his career skills stay as they were", id,
                  matchPlayer ? "start-of-match skills" : "record in the match club");
        return;
    }
    for (int32_t i = 0; i < CPlayerSkills::kCount; ++i) {
        const int32_t value = int32_t(careerPlayer->skills.skills[i]) + int32_t(matchPlayer->skills.skills[i]) -
                              int32_t(start->skills[i]);
        careerPlayer->skills.skills[i] =
            uint16_t(value < 0 ? 0 : (value > CPlayerSkills::SINGLE_SKILL_MAX_VALUE ? CPlayerSkills::SINGLE_SKILL_MAX_VALUE : value));
    }
}

void CTeamConfig::addKeyedFields(paKeyedBlob* blob)
{
    blob->addField("matchClub", uint32_t(nestedArraySize(CMatchClub::addKeyedLayout, 1)));
    blob->addField("supportVisualDescriptor", uint32_t(teamConfigNestedSize(kDescriptorFields, 1)));
    blob->addField("teamTactics", uint32_t(nestedArraySize(CTeamTactics::addKeyedLayout, 1)));
    blob->addField("fieldingManager", uint32_t(nestedArraySize(CFieldingManager::addKeyedLayout, 1)));
    blob->addField(kStatesMap.count, 2);
    blob->addField(kStatesMap.keys, uint32_t(teamConfigNestedSize(kTeamConfigKeyFields, kMaxStates)));
    blob->addField(kStatesMap.values, uint32_t(teamConfigNestedSize(kTeamConfigStateFields, kMaxStates)));
    blob->addField(kSkillsMap.count, 2);
    blob->addField(kSkillsMap.keys, uint32_t(teamConfigNestedSize(kTeamConfigKeyFields, kMaxSkills)));
    blob->addField(kSkillsMap.values, uint32_t(teamConfigNestedSize(kSkillsFields, kMaxSkills)));
}

void CTeamConfig::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeArray(blob, buffer, base, "matchClub", 1, CMatchClub::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { matchClub.writeKeyed(inner, buffer, at); });
    writeArray(blob, buffer, base, "supportVisualDescriptor", 1, kDescriptorFields,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                   writeSchemaFields(inner, buffer, at, &supportVisualDescriptor, kDescriptorFields);
               });
    writeArray(blob, buffer, base, "teamTactics", 1, CTeamTactics::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { teamTactics.writeKeyed(inner, buffer, at); });
    writeArray(blob, buffer, base, "fieldingManager", 1, CFieldingManager::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { fieldingManager.writeKeyed(inner, buffer, at); });
    writeMap(blob, buffer, base, playerStateMap, kStatesMap, kTeamConfigStateFields, kMaxStates);
    writeMap(blob, buffer, base, startOfMatchSkills, kSkillsMap, kSkillsFields, kMaxSkills);
}

bool CTeamConfig::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    // Each nested record: absent keeps it, one that does not fit is unsound.
    bool sound = readArray(blob, buffer, base, "matchClub", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                     return matchClub.readKeyed(inner, buffer, at);
                 }) != paArrayRead::Corrupt;
    sound &= readArray(blob, buffer, base, "supportVisualDescriptor", 1,
                       [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                           const bool inside =
                               readSchemaFields(inner, buffer, at, &supportVisualDescriptor, kDescriptorFields);
                           supportVisualDescriptor.pattern[CSupportVisualDescriptor::kPatternBytes - 1] = 0;
                           return inside;
                       }) != paArrayRead::Corrupt;
    sound &= readArray(blob, buffer, base, "teamTactics", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return teamTactics.readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    sound &= readArray(blob, buffer, base, "fieldingManager", 1, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 return fieldingManager.readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;
    sound &= readMap(blob, buffer, base, &playerStateMap, kStatesMap, kTeamConfigStateFields, kMaxStates, CPlayerState());
    sound &= readMap(blob, buffer, base, &startOfMatchSkills, kSkillsMap, kSkillsFields, kMaxSkills, CSkillsSnapshot{});
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPlayerStateClassInfo;
paLuaClassInfo g_CSupportVisualDescriptorClassInfo;
paLuaClassInfo g_CPlayerStateMapClassInfo;
paLuaClassInfo g_CTeamConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTeamConfig, g_CTeamConfigRegistration);

namespace {

// A colour that crosses to scripts as a new CRGB of their own.
struct ColourCopy {
    CRGB value;
};

} // namespace

// CRGB is an object class: a copy is a new owned instance.
template <>
struct paLuaDetail::Arg<ColourCopy> : paLuaDetail::ArgBase<ColourCopy> {
    static int push(lua_State* L, const ColourCopy& c)
    {
        ::new (newOwnedInstanceUserdata(L, &g_CRGBClassInfo, int(sizeof(CRGB)))) CRGB(c.value);
        return 1;
    }
};

namespace {

// Stores a state for a script: the id -1 and a 31st player are its errors.
void storeState(lua_State* L, const char* what, CPlayerStateMap& map, lua_Integer playerId, const CPlayerState& state)
{
    if (playerId < INT32_MIN || playerId > INT32_MAX)
        luaL_error(L, "%s: player id %f is not a 32-bit integer", what, double(playerId));
    const int32_t id = int32_t(playerId);
    if (id == CPlayerStateMap::kEmptyKey)
        luaL_error(L, "%s: the player id -1 cannot be stored", what);
    CPlayerState* held = map.tryInsert(id);
    if (!held)
        luaL_error(L, "%s: player %d would be the 31st; a team holds %d player states", what, id, kMaxStates);
    *held = state;
}

CPlayerState* luaStateAt(CPlayerStateMap& map, paLuaInteger playerId)
{
    if (playerId.value < INT32_MIN || playerId.value > INT32_MAX)
        return nullptr;
    return map.get(int32_t(playerId.value));
}
void luaSetStateAt(CPlayerStateMap& map, lua_State* L, paLuaInteger playerId, const CPlayerState& state)
{
    storeState(L, "CPlayerStateMap", map, playerId.value, state);
}

template <auto F>
ColourCopy colourOf(const CSupportVisualDescriptor& d)
{
    return ColourCopy{d.*F};
}
template <auto F>
void setColour(CSupportVisualDescriptor& d, const CRGB& colour)
{
    d.*F = colour;
}

void luaSetMatchClub(CTeamConfig& config, const CMatchClub& club)
{
    config.setMatchClub(club);
}
// A player of the club, or nil for an id the club does not hold.
CPlayer* playerOf(CTeamConfig& config, paLuaInteger playerId)
{
    if (playerId.value < INT32_MIN || playerId.value > INT32_MAX)
        return nullptr;
    return config.matchClub.getPlayer(int32_t(playerId.value));
}
// Records inside the configuration cross as views whose userdata keep it
// alive (a script may let the configuration go and keep the record).
paLuaOptional<paLuaView<CPlayerAttributes>> luaAttributes(CTeamConfig& config, paLuaInteger playerId)
{
    CPlayer* player = playerOf(config, playerId);
    return {{player ? &player->attributes : nullptr}, player != nullptr};
}
paLuaOptional<paLuaView<CPlayerIdentity>> luaIdentity(CTeamConfig& config, paLuaInteger playerId)
{
    CPlayer* player = playerOf(config, playerId);
    return {{player ? &player->identity : nullptr}, player != nullptr};
}
paLuaOptional<paLuaView<CPlayerSkills>> luaSkills(CTeamConfig& config, paLuaInteger playerId)
{
    CPlayer* player = playerOf(config, playerId);
    return {{player ? &player->skills : nullptr}, player != nullptr};
}
// initialiseStateMap(table): each key a player id, each value a state. Every
// pair is checked before any is stored, so a bad table changes nothing.
void luaInitialiseStateMap(CTeamConfig& config, lua_State* L, paLuaTable states)
{
    const int table = states.index();
    CPlayerStateMap trial = config.playerStateMap;
    // In id order: where an id lands in the map's slots depends on what went
    // in before it, and the slots are state.
    const int top = lua_gettop(L);
    const int32_t count = luaPushSortedKeys(L, table);
    if (count == kLuaKeysBadType)
        luaL_error(L, "initialiseStateMap: a key is not a player id");
    for (int32_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, top + 1, i);
        if (!lua_isnumber(L, -1))
            luaL_error(L, "initialiseStateMap: a key is not a player id");
        lua_pushvalue(L, -1);
        lua_rawget(L, table);
        const CPlayerState* state = luaCheckArgument<CPlayerState*>(L, -1);
        storeState(L, "initialiseStateMap", trial, lua_tointeger(L, -2), *state);
        lua_settop(L, top + 1);
    }
    lua_settop(L, top);
    config.playerStateMap = trial;
}
paLuaView<CCricketUniformVisualConfig> luaGuernsey(CTeamConfig& config)
{
    return {&config.matchClub.uniform.config};
}

} // namespace

void luaRegisterCTeamConfig(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMatchClubRegistration);
    luaRunClassRegistration(scope, g_CTeamTacticsRegistration);
    luaRunClassRegistration(scope, g_CFieldingManagerRegistration);
    luaRunClassRegistration(scope, g_CRGBRegistration);
    luaBeginClass<CPlayerState>(scope, "CPlayerState")
        .ownedConstructor<>()
        .schemaFields(kTeamConfigStateFields);
    luaBeginClass<CSupportVisualDescriptor>(scope, "CSupportVisualDescriptor")
        .property("colourPrimary", &colourOf<&CSupportVisualDescriptor::colourPrimary>,
                  &setColour<&CSupportVisualDescriptor::colourPrimary>)
        .property("colourSecondary", &colourOf<&CSupportVisualDescriptor::colourSecondary>,
                  &setColour<&CSupportVisualDescriptor::colourSecondary>)
        .property("colourTertiary", &colourOf<&CSupportVisualDescriptor::colourTertiary>,
                  &setColour<&CSupportVisualDescriptor::colourTertiary>)
        .byteFlag<&CSupportVisualDescriptor::tier1props>("tier1props")
        .byteFlag<&CSupportVisualDescriptor::tier1flags>("tier1flags")
        .fixedText<&CSupportVisualDescriptor::pattern>("pattern");
    luaBeginClass<CPlayerStateMap>(scope, "CPlayerStateMap").arrayGet(luaStateAt).arraySet(luaSetStateAt);
    luaBeginClass<CTeamConfig>(scope, "CTeamConfig")
        .ownedConstructor<>()
        .method("setMatchClub", luaSetMatchClub)
        .method("getAttributes", luaAttributes)
        .method("getIdentity", luaIdentity)
        .method("getSkills", luaSkills)
        .method("initialiseStateMap", luaInitialiseStateMap)
        .readOnlyView<&CTeamConfig::matchClub>("matchClub")
        .property("guernseyVisualDescriptor", luaGuernsey)
        .view<&CTeamConfig::supportVisualDescriptor>("supportVisualDescriptor")
        .view<&CTeamConfig::fieldingManager>("fieldingManager")
        .view<&CTeamConfig::teamTactics>("teamTactics")
        .view<&CTeamConfig::playerStateMap>("playerStateMap");
}
