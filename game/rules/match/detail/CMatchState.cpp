#include "game/rules/match/detail/CMatchState.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/time/UTCTime.h"
#include "engine/panet/transport/UserId.h"
#include "game/characters/CBatStateLink.h"
#include "game/metagame/records/CAssetIdMap.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/rules/scorecard/CPlayerStats.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/players/modifiers/CDifficultyModifier.h"
#include "game/players/stamina/CStaminaFunction.h"

#include <cmath>
#include <cstring>
#include <new>

CMatchState::CMatchState()
{
    // Unused bytes and padding are zero, so that two machines that build
    // the same match hold the same image.
    memset(static_cast<void*>(this), 0, sizeof *this);
    timeOfCreation = UTCTime::now().seconds;
    ::new (&matchType) CMatchType();
    // The first day is 1: the weather reads day d at (d - 1) days into its
    // data, so a first day of 0 would read before it.
    weatherForecast = CWeatherForecast{4, 1, 6};
    difficulty = 1; // easy
    ::new (&groundInfo) CGroundInfo();
    careerPlayerId = -1;
    ::new (&homeTeamConfig) CTeamConfig();
    ::new (&awayTeamConfig) CTeamConfig();
    homeOfflineId = -1;
    awayOfflineId = -1;
    umpires.capacity = kMaxUmpires;
    for (CUmpire& umpire : umpires.items)
        ::new (&umpire) CUmpire();
    ::new (&umpireUniformConfig) CCricketUniformVisualConfig();
    poolData.capacity = kMaxPoolEntries;
    writeFixedText(podiumText, "COMPETITION");
    for (CInnings& record : innings)
        ::new (&record) CInnings();
    ::new (&pitchCrackState) CPitchCracksState();
    ::new (&pitchDecayState) CPitchDecayState();
    for (CBatState& bat : batStates)
        ::new (&bat) CBatState();
    ::new (&ballHistory) CBallHistory();
    keeperAssetId = -1;
    activeBowlerAssetId = -1;
    inactiveBowlerAssetId = -1;
    strikerAssetId = -1;
    nonStrikerAssetId = -1;
    ::new (&matchProgression) CMatchProgressionEntity();
    ::new (&milestoneEntity) CMilestoneEntity();
    ::new (&scoreEntity) CScoreEntity();
    ::new (&playerStartInfoData) CPlayerStartInfoData();
}

// ---- Sides and players ---------------------------------------------------------

CTeamConfig* CMatchState::getTeamConfig(int32_t side)
{
    return side == 1 ? &homeTeamConfig : (side == 2 ? &awayTeamConfig : nullptr);
}

CPlayer* CMatchState::getPlayerFromEitherClub(int32_t playerId)
{
    if (CPlayer* player = home().getPlayer(playerId))
        return player;
    return away().getPlayer(playerId);
}

CTeamConfig* CMatchState::findTeamConfigOfPlayer(int32_t playerId)
{
    if (home().getPlayer(playerId))
        return &homeTeamConfig;
    if (away().getPlayer(playerId))
        return &awayTeamConfig;
    return nullptr;
}

void CMatchState::applyMatchSkillChanges(CPlayer* careerPlayer) const
{
    homeTeamConfig.applyMatchSkillChanges(careerPlayer);
    awayTeamConfig.applyMatchSkillChanges(careerPlayer);
}

int32_t CMatchState::determineMatchGrading() const
{
    return home().grading < away().grading ? home().grading : away().grading;
}

void CMatchState::incNumberOfTimesEarnedAward(int32_t side, int32_t award)
{
    uint8_t* counters = side == 1 ? homeAwards : awayAwards;
    counters[award] = uint8_t(counters[award] + 1);
}

int32_t CMatchState::getNumberOfTimesEarnedAward(int32_t side, int32_t award) const
{
    return side == 1 ? homeAwards[award] : awayAwards[award];
}

// ---- Innings ------------------------------------------------------------------------

int32_t CMatchState::getNumInningsForSide(int32_t side, int32_t lastInnings) const
{
    int32_t count = 0;
    for (int32_t i = 0; i < lastInnings && i < kInnings; ++i)
        count += innings[i].battingSide == side;
    return count;
}

int32_t CMatchState::getScoreForMatch(int32_t side) const
{
    return getScoreToInnings(side, matchProgression.currentInnings);
}

int32_t CMatchState::getScoreToInnings(int32_t side, int32_t lastInnings) const
{
    int32_t runs = 0;
    for (int32_t i = 0; i < lastInnings && i < kInnings; ++i)
        if (innings[i].battingSide == side)
            runs += innings[i].getTotalRuns();
    return runs;
}

int32_t CMatchState::getMaxOversForInnings(int32_t index) const
{
    int32_t before = 0;
    for (int32_t i = 0; i < index && i < kInnings; ++i)
        before += innings[i].oversBowled;
    return matchType.getMaxOversForInnings(index, before);
}

int32_t CMatchState::getMaxOversPerBowler(int32_t index) const
{
    if (!matchType.bowlersHaveOverCap)
        return 9999;
    const int32_t overs = getMaxOversForInnings(index);
    // An integer fifth of the innings, as the laws of one-day cricket have it.
    return overs <= 5 ? 1 : overs / 5;
}

int32_t CMatchState::getOversLostToStoppageForInnings(int32_t index) const
{
    if (index < 0 || index >= matchType.inningsPerSide * 2 || index >= kInnings)
        return 0;
    return innings[index].oversLostToStoppage;
}

int32_t CMatchState::getOversLostToDelayForInnings(int32_t index) const
{
    if (index < 0 || index >= matchType.inningsPerSide * 2 || index >= kInnings)
        return 0;
    return innings[index].oversLostToDelay;
}

// ---- Umpires ------------------------------------------------------------------------

CUmpire* CMatchState::registerUmpire(int32_t index)
{
    const int32_t count = umpires.size();
    if (index >= 0 && index < count)
        return &umpires.items[index];
    if (count >= kMaxUmpires)
        return nullptr;
    CUmpire* umpire = ::new (&umpires.items[count]) CUmpire();
    umpires.count = count + 1;
    return umpire;
}

CUmpire* CMatchState::getUmpire(int32_t index)
{
    return index >= 0 && index < umpires.size() ? &umpires.items[index] : nullptr;
}

// ---- Ball and bat wear, pool data -----------------------------------------------

void CMatchState::storeBallState(const CBallEntity& entity)
{
    int32_t active = 0;
    entity.readBallStates(&active, ballStates);
    ballIndex = uint8_t(active);
}

void CMatchState::loadBallState(CBallEntity* entity) const { entity->writeBallStates(ballIndex, ballStates); }

int32_t CMatchState::assignBatState(int32_t assetId, CBatStateLink* link)
{
    int32_t slot = -1;
    for (int32_t i = 0; i < kBatStates && slot < 0; ++i)
        if (batStates[i].assetId == assetId)
            slot = i;
    for (int32_t i = 0; i < kBatStates && slot < 0; ++i)
        if (batStates[i].assetId < 0) {
            batStates[i].assetId = assetId;
            slot = i;
        }
    if (link)
        link->setBatStateSlot(slot);
    return slot;
}

bool CMatchState::storePoolData(const CIdPool* injury, const CIdPool* blocked, const CIdPool* stamina,
                                const CIdPool* confidence, const CAssetIdMap& assetIds)
{
    poolData.count = 0;
    poolData.capacity = kMaxPoolEntries;
    poolData.reserved[0] = poolData.reserved[1] = 0;
    for (int32_t slot = assetIds.nextReverse(-1); slot >= 0; slot = assetIds.nextReverse(slot)) {
        if (poolData.count >= kMaxPoolEntries)
            return false;
        const CAssetIdMap::ReverseSlot& mapped = assetIds.reverseAt(slot);
        CMatchStatePoolEntry entry;
        entry.id = mapped.matchPlayerId;
        if (const int32_t* level = findPoolRecord<int32_t>(injury, mapped.objectId))
            entry.injuryLevel = uint8_t(*level);
        if (const int32_t* until = findPoolRecord<int32_t>(blocked, mapped.objectId))
            entry.bowlerBlockedUntil = uint16_t(*until);
        if (const CStaminaFunction* function = findPoolRecord<CStaminaFunction>(stamina, mapped.objectId))
            entry.staminaLevel = function->base;
        if (const CConfidenceInfo* info = findPoolRecord<CConfidenceInfo>(confidence, mapped.objectId)) {
            entry.confidence = info->confidence;
            entry.baseBattingConfidence = info->baseBattingConfidence;
            entry.baseBowlingConfidence = info->baseBowlingConfidence;
        }
        poolData.items[poolData.count++] = entry;
    }
    return true;
}

void CMatchState::retrievePoolData(CIdPool* injury, CIdPool* blocked, CIdPool* stamina, CIdPool* confidence,
                                   const CAssetIdMap& assetIds) const
{
    for (int32_t i = 0; i < poolData.size(); ++i) {
        const CMatchStatePoolEntry& entry = poolData.items[i];
        const uint8_t objectId = assetIds.getObjectId(entry.id);
        if (objectId == CAssetIdMap::kNoObject)
            continue;
        if (int32_t* level = findPoolRecord<int32_t>(injury, objectId))
            *level = entry.injuryLevel;
        if (int32_t* until = findPoolRecord<int32_t>(blocked, objectId))
            *until = entry.bowlerBlockedUntil;
        if (CStaminaFunction* function = findPoolRecord<CStaminaFunction>(stamina, objectId))
            function->base = entry.staminaLevel;
        if (CConfidenceInfo* info = findPoolRecord<CConfidenceInfo>(confidence, objectId)) {
            info->confidence = entry.confidence;
            info->baseBattingConfidence = entry.baseBattingConfidence;
            info->baseBowlingConfidence = entry.baseBowlingConfidence;
        }
    }
}

float CMatchState::getStoredStamina(int32_t side, int32_t index) const
{
    for (int32_t i = 0; i < poolData.size(); ++i)
        if (CMatchPlayerId::fromWord(poolData.items[i].id).isPlayer(side, index))
            return poolData.items[i].staminaLevel;
    return 0.0f;
}

// ---- Users ----------------------------------------------------------------------------

namespace {

UserId unpack(const CPackedUserId& packed)
{
    UserId id = UserId::fromRawBytes(packed.id);
    id.valid = packed.valid != 0;
    return id;
}

void pack(CPackedUserId* packed, const UserId& id)
{
    memcpy(packed->id, id.id, sizeof packed->id);
    packed->valid = id.valid ? 1 : 0;
}

} // namespace

UserId CMatchState::getHomeUserId() const { return unpack(homeUserId); }
UserId CMatchState::getAwayUserId() const { return unpack(awayUserId); }
void CMatchState::setHomeUserId(const UserId& id) { pack(&homeUserId, id); }
void CMatchState::setAwayUserId(const UserId& id) { pack(&awayUserId, id); }

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchState, g_CMatchStateRegistration);

namespace {

using M = CMatchState;

// A 1-based index a script gives, as 0-based, within [0, count).
int32_t checkedIndex(lua_State* L, const char* what, paLuaInteger index, int32_t count)
{
    if (index.value < 1 || index.value > count)
        luaL_error(L, "%s: %d is outside 1-%d", what, int(index.value < INT32_MIN ? INT32_MIN : index.value > INT32_MAX ? INT32_MAX : index.value), count);
    return int32_t(index.value) - 1;
}



void matchStateLuaSet(M& m, const M& other)
{
    if (&m != &other)
        memcpy(static_cast<void*>(&m), &other, sizeof m);
}
CMatchType luaMatchType(const M& m) { return m.matchType; }
void luaSetMatchType(M& m, const CMatchType& type) { m.matchType = type; }
paLuaView<CMatchClub> matchStateLuaHome(M& m, lua_State*) { return paLuaView<CMatchClub>{&m.home()}; }
paLuaView<CMatchClub> matchStateLuaAway(M& m, lua_State*) { return paLuaView<CMatchClub>{&m.away()}; }
void luaSetDifficulty(M& m, lua_State* L, CDifficultyLevel level)
{
    if (int32_t(level) < 0 || int32_t(level) >= kDifficultyLevelCount)
        luaL_error(L, "difficulty: %d is not a CDifficultyLevel (0-%d)", int(level), kDifficultyLevelCount - 1);
    m.difficulty = int32_t(level);
}
CDifficultyLevel luaDifficulty(const M& m) { return CDifficultyLevel(m.difficulty); }
// battingSide and quittingSide index by side: none, home or away.
int32_t luaBattingSide(const M& m) { return m.battingSide; }
void luaSetBattingSide(M& m, lua_State* L, paLuaInteger side)
{
    if (side.value < 0 || side.value > 2)
        luaL_error(L, "battingSide: a side is 0 (none), 1 (home) or 2 (away)");
    m.battingSide = uint8_t(side.value);
}
int32_t luaQuittingSide(const M& m) { return m.quittingSide; }
void luaSetQuittingSide(M& m, lua_State* L, paLuaInteger side)
{
    if (side.value < 0 || side.value > 2)
        luaL_error(L, "quittingSide: a side is 0 (none), 1 (home) or 2 (away)");
    m.quittingSide = uint8_t(side.value);
}
UserId luaHomeUserId(const M& m) { return m.getHomeUserId(); }
UserId luaAwayUserId(const M& m) { return m.getAwayUserId(); }
void luaSetHomeUserId(M& m, const UserId& id) { m.setHomeUserId(id); }
void luaSetAwayUserId(M& m, const UserId& id) { m.setAwayUserId(id); }
int32_t luaFieldingSide(const M& m) { return m.getFieldingSide(); }
int32_t luaNonStrikerEnd(const M& m) { return m.getNonStrikerEnd(); }
int32_t luaActiveNewBallEnd(const M& m) { return m.getActiveNewBallEnd(); }

paLuaOptional<paLuaView<CTeamConfig>> luaGetTeamConfig(M& m, lua_State*, paLuaInteger side)
{
    paLuaOptional<paLuaView<CTeamConfig>> config;
    CTeamConfig* found = side.value == 1 || side.value == 2 ? m.getTeamConfig(int32_t(side.value)) : nullptr;
    config.present = found != nullptr;
    config.value.record = found;
    return config;
}
paLuaView<CMatchClub> luaGetClub(M& m, lua_State*, paLuaInteger side)
{
    return paLuaView<CMatchClub>{&m.getClub(side.value == 1 ? 1 : 2)};
}
paLuaOptional<paLuaView<CPlayer>> luaGetPlayer(M& m, lua_State*, int32_t playerId)
{
    paLuaOptional<paLuaView<CPlayer>> player;
    player.value.record = m.getPlayerFromEitherClub(playerId);
    player.present = player.value.record != nullptr;
    return player;
}

int32_t checkedAward(lua_State* L, paLuaInteger award)
{
    if (award.value < 0 || award.value >= kCricketAwardCount)
        luaL_error(L, "an award is a CricketAwards value (0-%d)", kCricketAwardCount - 1);
    return int32_t(award.value);
}
void luaIncHome(M& m, lua_State* L, paLuaInteger award) { m.incNumberOfTimesEarnedAward(1, checkedAward(L, award)); }
void luaIncAway(M& m, lua_State* L, paLuaInteger award) { m.incNumberOfTimesEarnedAward(2, checkedAward(L, award)); }
int32_t luaGetHome(const M& m, lua_State* L, paLuaInteger award) { return m.getNumberOfTimesEarnedAward(1, checkedAward(L, award)); }
int32_t luaGetAway(const M& m, lua_State* L, paLuaInteger award) { return m.getNumberOfTimesEarnedAward(2, checkedAward(L, award)); }

paLuaView<CInnings> luaGetInnings(M& m, lua_State* L, paLuaInteger index)
{
    return paLuaView<CInnings>{&m.innings[checkedIndex(L, "getInnings", index, M::kInnings)]};
}
int32_t luaGetNumInningsForSide(const M& m, int32_t side, int32_t last) { return m.getNumInningsForSide(side, last); }
paLuaView<CUmpire> luaRegisterUmpire(M& m, lua_State* L, paLuaInteger index)
{
    CUmpire* umpire = m.registerUmpire(index.value >= 1 && index.value <= M::kMaxUmpires ? int32_t(index.value) - 1 : -1);
    if (!umpire)
        luaL_error(L, "registerUmpire: a match has at most %d umpires", M::kMaxUmpires);
    return paLuaView<CUmpire>{umpire};
}
paLuaView<CUmpire> luaGetUmpire(M& m, lua_State* L, paLuaInteger index)
{
    return paLuaView<CUmpire>{&m.umpires.items[checkedIndex(L, "getUmpire", index, m.umpires.size())]};
}
void luaFillMatchResult(const M& m, CMatchResult& result) { m.fillMatchResult(&result); }
void luaRegisterAllPlayers(M& m, lua_State* L)
{
    if (!m.registerAllPlayers())
        luaL_error(L, "registerAllPlayers: an innings holds the statistics of at most %d players",
                   CInningsPlayerTable::kMaxPlayers);
}
// The innings methods take a 1-based index that the record's rules check.
int32_t luaMaxOvers(const M& m, paLuaInteger index)
{
    return index.value >= 1 && index.value <= M::kInnings ? m.getMaxOversForInnings(int32_t(index.value) - 1)
                                                          : m.matchType.getMaxOversForInnings(-1, 0);
}
int32_t luaMaxOversPerBowler(const M& m, paLuaInteger index)
{
    return index.value >= 1 && index.value <= M::kInnings ? m.getMaxOversPerBowler(int32_t(index.value) - 1) : 0;
}
int32_t luaOversLostToStoppage(const M& m, paLuaInteger index)
{
    return m.getOversLostToStoppageForInnings(int32_t(index.value < 0 ? -1 : index.value > 8 ? 8 : index.value) - 1);
}
int32_t luaOversLostToDelay(const M& m, paLuaInteger index)
{
    return m.getOversLostToDelayForInnings(int32_t(index.value < 0 ? -1 : index.value > 8 ? 8 : index.value) - 1);
}
int64_t luaGetGuidSequence(const M& m, lua_State* L, paLuaInteger index)
{
    return int64_t(m.guidSequences[checkedIndex(L, "getGuidSequence", index, 2)]);
}
void luaSetGuidSequence(M& m, lua_State* L, paLuaInteger index, int64_t value)
{
    m.guidSequences[checkedIndex(L, "setGuidSequence", index, 2)] = uint64_t(value);
}
int64_t luaGetRuleStateGuid(const M& m) { return int64_t(m.ruleStateGuidSequence); }
void luaSetRuleStateGuid(M& m, int64_t value) { m.ruleStateGuidSequence = uint64_t(value); }
void luaSetActiveBowler(M& m, int32_t id) { m.activeBowlerAssetId = int16_t(id); }
void luaSetInactiveBowler(M& m, int32_t id) { m.inactiveBowlerAssetId = int16_t(id); }
// Start infos by the scripts' keys: the player's asset id and side, the
// umpire's end. A full table is the script's error, never a lost placement.
paLuaOptional<CPlayerStartInfo> luaGetPlayerStartInfo(const M& m, paLuaInteger assetId, paLuaInteger side)
{
    paLuaOptional<CPlayerStartInfo> info;
    if (const CPlayerStartInfo* found = m.playerStartInfoData.getPlayer(assetId.value, side.value)) {
        info.value = *found;
        info.present = true;
    }
    return info;
}
void luaSetPlayerStartInfo(M& m, lua_State* L, const CPlayerStartInfo& info, paLuaInteger side)
{
    int32_t key = 0;
    if (!CPlayerStartInfoData::playerKey(info.assetId, side.value, &key))
        luaL_error(L, "setPlayerStartInfo: asset %d and side %d make no start-info key", int(info.assetId),
                   int(side.value));
    if (!m.playerStartInfoData.setPlayer(info, side.value))
        luaL_error(L, "setPlayerStartInfo: the start infos hold at most %d players", CPlayerStartInfoData::kMaxPlayers);
}
bool luaRemovePlayerStartInfo(M& m, paLuaInteger assetId, paLuaInteger side)
{
    return m.playerStartInfoData.removePlayer(assetId.value, side.value);
}
void luaClearPlayerStartInfo(M& m) { m.playerStartInfoData.clearPlayers(); }
paLuaOptional<CUmpireStartInfo> luaGetUmpireStartInfo(const M& m, paLuaInteger end)
{
    paLuaOptional<CUmpireStartInfo> info;
    if (const CUmpireStartInfo* found = m.playerStartInfoData.getUmpire(end.value)) {
        info.value = *found;
        info.present = true;
    }
    return info;
}
void luaSetUmpireStartInfo(M& m, lua_State* L, const CUmpireStartInfo& info, paLuaInteger end)
{
    if (!m.playerStartInfoData.setUmpire(info, end.value))
        luaL_error(L, "setUmpireStartInfo: the start infos hold at most %d umpires", CPlayerStartInfoData::kMaxUmpires);
}
bool luaRemoveUmpireStartInfo(M& m, paLuaInteger end) { return m.playerStartInfoData.removeUmpire(end.value); }
void luaClearUmpireStartInfo(M& m) { m.playerStartInfoData.clearUmpires(); }
// Whether each of the other data's placements is also this match's: players
// first, then umpires.
std::tuple<bool, bool> luaComparePlayerStartInfoDatas(const M& m, const CPlayerStartInfoData& other)
{
    const CPlayerStartInfoData::Comparison result = CPlayerStartInfoData::compare(other, m.playerStartInfoData);
    return {result.players, result.umpires};
}
void luaStoreBallState(M& m, const CBallEntity& entity) { m.storeBallState(entity); }
void luaLoadBallState(const M& m, CBallEntity& entity) { m.loadBallState(&entity); }
// The 1-based slot, or nil when every slot belongs to another player.
paLuaOptional<int32_t> luaAssignBatState(M& m, int32_t assetId, CBatStateLink* link)
{
    paLuaOptional<int32_t> slot;
    slot.value = m.assignBatState(assetId, link) + 1;
    slot.present = slot.value > 0;
    return slot;
}
// A pool a script passes (argument `index`) holds elements of the size the
// match reads, under a header that fits its bytes.
CIdPool* checkedPool(lua_State* L, int index, CIdPoolBase* base, int32_t elementSize, const char* what)
{
    CIdPool* pool = static_cast<CIdPool*>(base);
    if (pool->elementSize != elementSize)
        luaL_error(L, "%s: the pool's elements are %d bytes, not %d", what, pool->elementSize, elementSize);
    luaCheckIdPoolRoom(L, index, pool, elementSize);
    return pool;
}
void luaStorePoolData(M& m, lua_State* L, CIdPoolBase* injury, CIdPoolBase* blocked, CIdPoolBase* stamina,
                      CIdPoolBase* confidence, const CAssetIdMap& ids)
{
    if (!m.storePoolData(checkedPool(L, 2, injury, 4, "injury"), checkedPool(L, 3, blocked, 4, "blocked"),
                         checkedPool(L, 4, stamina, int32_t(sizeof(CStaminaFunction)), "stamina"),
                         checkedPool(L, 5, confidence, int32_t(sizeof(CConfidenceInfo)), "confidence"), ids))
        luaL_error(L, "storePoolData: a match keeps the condition of at most %d players", M::kMaxPoolEntries);
}
void luaRetrievePoolData(const M& m, lua_State* L, CIdPoolBase* injury, CIdPoolBase* blocked, CIdPoolBase* stamina,
                         CIdPoolBase* confidence, const CAssetIdMap& ids)
{
    m.retrievePoolData(checkedPool(L, 2, injury, 4, "injury"), checkedPool(L, 3, blocked, 4, "blocked"),
                       checkedPool(L, 4, stamina, int32_t(sizeof(CStaminaFunction)), "stamina"),
                       checkedPool(L, 5, confidence, int32_t(sizeof(CConfidenceInfo)), "confidence"), ids);
}
float luaGetStoredStamina(const M& m, int32_t side, int32_t index) { return m.getStoredStamina(side, index); }
void luaTransfer(const M& m, CPlayerManager& manager, int32_t side) { m.transferStatisticsFromMatchToPlayerManager(&manager, side); }
// Two texts built in the record's buffers: pushed here, since a result
// type would have to own them past the call.
paLuaPushed luaGetSaveTitleInfo(const M& m, lua_State* L)
{
    char title[260], description[260];
    m.getSaveTitleInfo(title, description);
    lua_pushstring(L, title);
    lua_pushstring(L, description);
    return paLuaPushed{2};
}

} // namespace

void luaRegisterCMatchState(paLuaTableScope& scope)
{
    for (int32_t registration :
         {g_CMatchTypeRegistration, g_CGroundInfoRegistration, g_CTeamConfigRegistration, g_CUmpireRegistration,
          g_CInningsOverRegistration, g_CPlayerStatsRegistration, g_CDismissalRegistration, g_CInningsRegistration,
          g_CBallHistoryRegistration, g_CMatchResultRegistration,
          g_CMatchProgressionEntityRegistration, g_CScoreEntityRegistration, g_CWeatherRegistration,
          g_CPitchCracksRegistration, g_CPitchDecayStateRegistration, g_CMilestoneEntityRegistration,
          g_CPlayerStartInfoDataRegistration, g_CBallEntityRegistration, g_CBatStateLinkRegistration,
          g_CAssetIdMapRegistration, g_CPlayerManagerRegistration, g_CCricketUniformVisualConfigRegistration,
          g_UserIdRegistration, g_CIdPoolRegistration, g_LargeIntRegistration,
          g_CDifficultyModifierRegistration})
        luaRunClassRegistration(scope, registration);

    luaBeginClass<M>(scope, "CMatchState")
        .ownedConstructor<>()
        .byteFlag<&M::hideEntities>("hideEntities")
        .byteFlag<&M::onlineMultiplayer>("onlineMultiplayer")
        .byteFlag<&M::onlineTournament>("onlineTournament")
        .byteFlag<&M::localMultiplayer>("localMultiplayer")
        .byteFlag<&M::loadedFromSave>("loadedFromSave")
        .byteFlag<&M::matchStarted>("matchStarted")
        .byteFlag<&M::matchCompleted>("matchCompleted")
        .byteFlag<&M::trainingMode>("trainingMode")
        .byteFlag<&M::forciblyShowCareerPlayerStrikerIntro>("forciblyShowCareerPlayerStrikerIntro")
        .property("matchType", luaMatchType, luaSetMatchType)
        .field("timeOfDay", &M::timeOfDay)
        .readOnlyView<&M::weatherForecast>("weatherForecast")
        .property("difficulty", luaDifficulty, luaSetDifficulty)
        .view<&M::groundInfo>("groundInfo")
        .fixedText<&M::matchGuid>("matchGuid")
        .byteFlag<&M::loserIsKnockedOutOfCompetition>("loserIsKnockedOutOfCompetition")
        .byteFlag<&M::disconnectionResult>("disconnectionResult")
        .field("disconnectionWinner", &M::disconnectionWinner)
        .fixedText<&M::additionalMatchDescription>("additionalMatchDescription")
        .fixedText<&M::additionalMatchLogo>("additionalMatchLogo")
        .field("careerPlayerId", &M::careerPlayerId)
        .view<&M::homeTeamConfig>("homeTeamConfig")
        .view<&M::awayTeamConfig>("awayTeamConfig")
        .property("homeUserId", luaHomeUserId, luaSetHomeUserId)
        .property("awayUserId", luaAwayUserId, luaSetAwayUserId)
        .field("homeOfflineId", &M::homeOfflineId)
        .field("awayOfflineId", &M::awayOfflineId)
        .view<&M::umpireUniformConfig>("umpireUniformConfig")
        .fixedText<&M::trophyModel>("trophyModel")
        .fixedText<&M::podiumText>("podiumText")
        .field("ifHomeWinsShowTrophyCutsceneForThisSide", &M::ifHomeWinsShowTrophyCutsceneForThisSide)
        .field("ifAwayWinsShowTrophyCutsceneForThisSide", &M::ifAwayWinsShowTrophyCutsceneForThisSide)
        .field("ifDrawShowTrophyCutsceneForThisSide", &M::ifDrawShowTrophyCutsceneForThisSide)
        .field("matchSeed", &M::matchSeed)
        .property("quittingSide", luaQuittingSide, luaSetQuittingSide)
        .readOnlyView<&M::pitchCrackState>("pitchCrackState")
        .readOnlyView<&M::pitchDecayState>("pitchDecayState")
        .byteFlag<&M::simulating>("simulating")
        .byteFlag<&M::simulatedSinceLastBall>("simulatedSinceLastBall")
        .property("battingSide", luaBattingSide, luaSetBattingSide)
        .field("keeperAssetId", &M::keeperAssetId)
        .readOnlyField("activeBowlerAssetId", &M::activeBowlerAssetId)
        .readOnlyField("inactiveBowlerAssetId", &M::inactiveBowlerAssetId)
        .field("strikerAssetId", &M::strikerAssetId)
        .field("nonStrikerAssetId", &M::nonStrikerAssetId)
        .field("strikerEnd", &M::strikerEnd)
        .field("crowdModifier", &M::crowdModifier)
        .readOnlyView<&M::playerStartInfoData>("playerStartInfoData")
        .property("home", matchStateLuaHome)
        .property("away", matchStateLuaAway)
        .property("fieldingSide", luaFieldingSide)
        .property("nonStrikerEnd", luaNonStrikerEnd)
        .property("activeNewBallEnd", luaActiveNewBallEnd)
        .method("set", matchStateLuaSet)
        .method("getTeamConfig", luaGetTeamConfig)
        .method("getClub", luaGetClub)
        .method("getPlayerFromEitherClub", luaGetPlayer)
        .method("determineMatchGrading", &M::determineMatchGrading)
        .method("incNumberOfTimesHomeHasEarnedAward", luaIncHome)
        .method("incNumberOfTimesAwayHasEarnedAward", luaIncAway)
        .method("getNumberOfTimesHomeHasEarnedAward", luaGetHome)
        .method("getNumberOfTimesAwayHasEarnedAward", luaGetAway)
        .method("getCrowdInterestInMatch", &M::getCrowdInterestInMatch)
        .method("isCareerMatch", &M::isCareerMatch)
        .method({"registerInnings", "getInnings"}, luaGetInnings)
        .method("getNumInningsForSide", luaGetNumInningsForSide)
        .method("registerUmpire", luaRegisterUmpire)
        .method("getUmpire", luaGetUmpire)
        .method("getBallHistory", &luaMemberViewOf<M, &M::ballHistory>)
        .method("fillMatchResult", luaFillMatchResult)
        .method("getScoreForMatch", &M::getScoreForMatch)
        .method("getScoreToInnings", &M::getScoreToInnings)
        .method("registerAllPlayers", luaRegisterAllPlayers)
        .method("getMaxOversForInnings", luaMaxOvers)
        .method("getMaxOversPerBowler", luaMaxOversPerBowler)
        .method("getOversLostToStoppageForInnings", luaOversLostToStoppage)
        .method("getOversLostToDelayForInnings", luaOversLostToDelay)
        .method("getGuidSequence", luaGetGuidSequence)
        .method("setGuidSequence", luaSetGuidSequence)
        .method("getRuleStateGuidSequence", luaGetRuleStateGuid)
        .method("setRuleStateGuidSequence", luaSetRuleStateGuid)
        .method("setActiveBowlerAssetId", luaSetActiveBowler)
        .method("setInactiveBowlerAssetId", luaSetInactiveBowler)
        .method("getMatchProgressionEntity", &luaMemberViewOf<M, &M::matchProgression>)
        .method("setMatchProgressionEntity", &luaSetMemberCopy<M, &M::matchProgression>)
        .method("getMilestoneEntity", &luaMemberViewOf<M, &M::milestoneEntity>)
        .method("setMilestoneEntity", &luaSetMemberCopy<M, &M::milestoneEntity>)
        .method("getScoreEntity", &luaMemberViewOf<M, &M::scoreEntity>)
        .method("setScoreEntity", &luaSetMemberCopy<M, &M::scoreEntity>)
        .method("getPlayerStartInfoData", &luaMemberViewOf<M, &M::playerStartInfoData>)
        .method("getPlayerStartInfo", luaGetPlayerStartInfo)
        .method("setPlayerStartInfo", luaSetPlayerStartInfo)
        .method("removePlayerStartInfo", luaRemovePlayerStartInfo)
        .method("clearPlayerStartInfo", luaClearPlayerStartInfo)
        .method("getUmpireStartInfo", luaGetUmpireStartInfo)
        .method("setUmpireStartInfo", luaSetUmpireStartInfo)
        .method("removeUmpireStartInfo", luaRemoveUmpireStartInfo)
        .method("clearUmpireStartInfo", luaClearUmpireStartInfo)
        .method("comparePlayerStartInfoDatas", luaComparePlayerStartInfoDatas)
        .method("storeBallState", luaStoreBallState)
        .method("loadBallState", luaLoadBallState)
        .method("assignBatState", luaAssignBatState)
        .method("storePoolData", luaStorePoolData)
        .method("retrievePoolData", luaRetrievePoolData)
        .method("getStoredStamina", luaGetStoredStamina)
        .method("transferStatisticsFromMatchToPlayerManager", luaTransfer)
        .method("initWeatherForecast", &M::initWeatherForecast)
        .method("normailisePlayerSkillsForOnlinePlay", &M::normailisePlayerSkillsForOnlinePlay)
        .method("getSaveTitleInfo", luaGetSaveTitleInfo);
}
