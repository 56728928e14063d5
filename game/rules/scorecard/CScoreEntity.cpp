#include "game/rules/scorecard/CScoreEntity.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstring>

namespace {

// ORDER: the save schema.
constexpr paSchemaField kScoreEntityFields[] = {
    PA_SAVED_FIELD(CScoreEntity, legalScoringBlocked, Raw),
    PA_SAVED_FIELD(CScoreEntity, inningsRunsSolid, Raw),
    PA_SAVED_FIELD(CScoreEntity, previousBallScores, Raw),
    PA_SAVED_FIELD(CScoreEntity, currentBallScores, Raw),
};
static_assert(paSchemaDataSize(kScoreEntityFields) == 285, "4 fields and 285 data bytes");

void clearCurrentSlots(CScoreInfo (&slots)[CScoreEntity::kSlots])
{
    for (CScoreInfo& slot : slots)
        slot = CScoreInfo();
}

template <class Match>
int32_t sumOfCurrent(const CScoreInfo (&slots)[CScoreEntity::kSlots], Match match)
{
    int32_t sum = 0;
    for (const CScoreInfo& slot : slots)
        if (match(slot))
            sum += slot.totalScore;
    return sum;
}

} // namespace

void CScoreEntity::reset()
{
    memset(static_cast<void*>(this), 0, sizeof *this);
    clearCurrentSlots(currentBallScores);
}

void CScoreEntity::addTentativeScore(int32_t type, int32_t side, int32_t count, int32_t runs, bool hasObjectId,
                                     int32_t objectId, bool hasAssetId, int32_t assetId, bool overthrows)
{
    CScoreInfo& slot = currentBallScores[type];
    slot.scoreType = type;
    slot.numberScores = uint8_t(slot.numberScores + count);
    slot.side = side;
    slot.totalScore = uint8_t(slot.totalScore + runs);
    if (hasObjectId)
        slot.scorerObjectId = objectId;
    if (hasAssetId)
        slot.scorerAssetId = assetId;
    slot.isOverthrows = overthrows ? 1 : 0;
}

void CScoreEntity::endBall()
{
    legalScoringBlocked = 0;
    addSimulatedScore(getCurrentBallScore());
    memcpy(previousBallScores, currentBallScores, sizeof previousBallScores);
    clearCurrentSlots(currentBallScores);
}

int32_t CScoreEntity::getCurrentBallScoreForObject(int32_t objectId) const
{
    return sumOfCurrent(currentBallScores, [&](const CScoreInfo& s) { return s.scorerObjectId == objectId; });
}

int32_t CScoreEntity::getCurrentBallScoreForAsset(int32_t assetId) const
{
    return sumOfCurrent(currentBallScores, [&](const CScoreInfo& s) { return s.scorerAssetId == assetId; });
}

int32_t CScoreEntity::getCurrentBallScoreForSide(int32_t side) const
{
    return sumOfCurrent(currentBallScores, [&](const CScoreInfo& s) { return s.side == side; });
}

int32_t CScoreEntity::getCurrentBallScore() const
{
    return sumOfCurrent(currentBallScores, [](const CScoreInfo&) { return true; });
}

int32_t CScoreEntity::getPreviousBallScore() const
{
    return sumOfCurrent(previousBallScores, [](const CScoreInfo&) { return true; });
}

void CScoreEntity::addTentativeScoreToMatchResult(CMatchResult* result, int32_t innings, int32_t side) const
{
    const int32_t* ids = side == 1 ? result->homeIds : result->awayIds;
    CInningsResult& line = result->innings[innings];
    for (const CScoreInfo& slot : currentBallScores)
        for (int32_t i = 0; i < CInningsResult::kLineup; ++i)
            if (ids[i] == slot.scorerAssetId)
                line.batsmen[i].runs = uint16_t(line.batsmen[i].runs + slot.totalScore);
}

void CScoreEntity::addKeyedFields(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kScoreEntityFields);
}

void CScoreEntity::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kScoreEntityFields);
}

bool CScoreEntity::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    return readSchemaFields(blob, buffer, base, this, kScoreEntityFields);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_EScoreTypeClassInfo;
paLuaClassInfo g_CScoreInfoClassInfo;
paLuaClassInfo g_CScoreEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCScoreEntity, g_CScoreEntityRegistration);

namespace {

// A score type a script gives: an EScoreType enumerator or a number.
struct ScriptScoreType {
    int32_t value;
};

} // namespace

template <>
struct paLuaDetail::Arg<ScriptScoreType> : paLuaDetail::ArgBase<ScriptScoreType> {
    static ScriptScoreType get(lua_State* L, int i)
    {
        const lua_Integer type =
            lua_type(L, i) == LUA_TNUMBER ? luaL_checkinteger(L, i) : lua_Integer(Arg<EScoreType>::get(L, i));
        if (type < 0 || type >= EScoreType_Count)
            luaL_argerror(L, i, "a score type is 0 to 6 (Run to Bye)");
        return ScriptScoreType{int32_t(type)};
    }
};

namespace {


void luaAddTentativeScore(CScoreEntity& entity, ScriptScoreType type, int32_t side, int32_t count, int32_t runs,
                          paLuaOptional<int32_t> objectId, paLuaOptional<int32_t> assetId, bool overthrows)
{
    entity.addTentativeScore(type.value, side, count, runs, objectId.present, objectId.value, assetId.present,
                             assetId.value, overthrows);
}
int32_t luaScoreOfType(const CScoreEntity& entity, ScriptScoreType type)
{
    return entity.getCurrentBallScoreOfType(type.value);
}
using InningsNumber = paLuaRange<1, 4, "an innings is 1 to 4">;
void luaAddToMatchResult(const CScoreEntity& entity, CMatchResult& result, InningsNumber innings, int32_t side)
{
    entity.addTentativeScoreToMatchResult(&result, int32_t(innings.value) - 1, side);
}
// Iteration over the seven slots by their 1-based positions (-1 before the
// first and after the last).
int32_t nextSlot(const CScoreEntity&, int32_t position)
{
    if (position < 1)
        return 1;
    return position < CScoreEntity::kSlots ? position + 1 : -1;
}
// A slot is a record inside the entity: its userdata keeps the entity alive.
paLuaView<CScoreInfo> currentAt(CScoreEntity& entity, int32_t position)
{
    return {&entity.currentBallScores[position - 1]};
}
paLuaView<CScoreInfo> previousAt(CScoreEntity& entity, int32_t position)
{
    return {&entity.previousBallScores[position - 1]};
}

} // namespace

void luaRegisterCScoreEntity(paLuaTableScope& scope)
{
    paLuaEnumBuilder types;
    luaBeginEnum(scope.state(), types, &g_EScoreTypeClassInfo, "EScoreType");
    types.addValue(EScoreType_Run, "Run").addValue(EScoreType_BoundaryFour, "BoundaryFour");
    types.addValue(EScoreType_BoundarySix, "BoundarySix").addValue(EScoreType_NoBall, "NoBall");
    types.addValue(EScoreType_Wide, "Wide").addValue(EScoreType_LegBye, "LegBye").addValue(EScoreType_Bye, "Bye");
    types.setCount(EScoreType_Count);
    types.close();

    luaBeginClass<CScoreInfo>(scope, "CScoreInfo")
        .enumField<EScoreType, &CScoreInfo::scoreType>("scoreType")
        .field("numberScores", &CScoreInfo::numberScores)
        .field("totalScore", &CScoreInfo::totalScore)
        .field("scorerObjectId", &CScoreInfo::scorerObjectId)
        .field("scorerAssetId", &CScoreInfo::scorerAssetId)
        .field("side", &CScoreInfo::side)
        .byteFlag<&CScoreInfo::isOverthrows>("isOverthrows");

    luaBeginClass<CScoreEntity>(scope, "CScoreEntity")
        .ownedConstructor<>()
        .assignment("set")
        .method("reset", &CScoreEntity::reset)
        .method("addTentativeScore", luaAddTentativeScore)
        .method("addSimulatedScore", &CScoreEntity::addSimulatedScore)
        .method("blockLegalScoring", &CScoreEntity::blockLegalScoring)
        .method("endBall", &CScoreEntity::endBall)
        .method("getCurrentBallScoreOfType", luaScoreOfType)
        .method("getCurrentBallScoreForObject", &CScoreEntity::getCurrentBallScoreForObject)
        .method("getCurrentBallScoreForAsset", &CScoreEntity::getCurrentBallScoreForAsset)
        .method("getCurrentBallScoreForSide", &CScoreEntity::getCurrentBallScoreForSide)
        .method("addTentativeScoreToMatchResult", luaAddToMatchResult)
        .iterator("iterCurrentBall", nextSlot, currentAt)
        .iterator("iterPreviousBall", nextSlot, previousAt)
        .property("legalScoringBlocked", &CScoreEntity::isLegalScoringBlocked)
        .property("currentBallScore", &CScoreEntity::getCurrentBallScore)
        .property("previousBallScore", &CScoreEntity::getPreviousBallScore)
        .property("currentInningsSolidScore", &CScoreEntity::getCurrentInningsSolidScore)
        .property("currentInningsTentativeScore", &CScoreEntity::getCurrentInningsTentativeScore);
}
