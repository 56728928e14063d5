#pragma once
// The runs of the ball in play, kept apart from the settled runs of the
// innings: while the ball is live each scoring event (runs run, a boundary,
// a no-ball or wide, leg byes, byes) is added as a tentative score of its
// type; at the end of the ball the tentative scores become solid and move
// to the previous-ball view. Part of the match state's raw image.
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class CMatchResult;
class paKeyedBlob;

enum EScoreType : int32_t {
    EScoreType_Run = 0,
    EScoreType_BoundaryFour = 1,
    EScoreType_BoundarySix = 2,
    EScoreType_NoBall = 3,
    EScoreType_Wide = 4,
    EScoreType_LegBye = 5,
    EScoreType_Bye = 6,
    EScoreType_Count = 7,
};

// One kind of score of one ball; slot t of a ball holds type t once used.
struct CScoreInfo {
    int32_t scoreType = -1;     // EScoreType, -1 while unused
    int32_t side = 0;           // ESide credited
    int32_t scorerObjectId = -1;
    int32_t scorerAssetId = -1;
    uint8_t numberScores = 0;   // wraps at 256
    uint8_t totalScore = 0;     // wraps at 256
    uint8_t isOverthrows = 0;   // the last score of this kind came from overthrows
    uint8_t reserved = 0;
};
static_assert(sizeof(CScoreInfo) == 20, "a score slot is 20 bytes of the saved record");

class CScoreEntity : public paKeyedRecord<CScoreEntity> {
public:
    static constexpr int32_t kSlots = EScoreType_Count;

    CScoreEntity() { reset(); }

    void reset();
    // Slot t (0-6): the type, side and overthrows flag become the given
    // ones, count and runs are added (8-bit), the scorer ids change when
    // given (hasObjectId, hasAssetId).
    void addTentativeScore(int32_t type, int32_t side, int32_t count, int32_t runs, bool hasObjectId, int32_t objectId,
                           bool hasAssetId, int32_t assetId, bool overthrows);
    void addSimulatedScore(int32_t runs) { inningsRunsSolid = int32_t(uint32_t(inningsRunsSolid) + uint32_t(runs)); }
    void blockLegalScoring() { legalScoringBlocked = 1; }
    // The ball's runs become solid, its slots the previous ball's.
    void endBall();

    int32_t getCurrentBallScoreOfType(int32_t type) const { return currentBallScores[type].totalScore; }
    int32_t getCurrentBallScoreForObject(int32_t objectId) const;
    int32_t getCurrentBallScoreForAsset(int32_t assetId) const;
    int32_t getCurrentBallScoreForSide(int32_t side) const;
    int32_t getCurrentBallScore() const;
    int32_t getPreviousBallScore() const;
    int32_t getCurrentInningsSolidScore() const { return inningsRunsSolid; }
    int32_t getCurrentInningsTentativeScore() const
    {
        return int32_t(uint32_t(inningsRunsSolid) + uint32_t(getCurrentBallScore()));
    }
    bool isLegalScoringBlocked() const { return legalScoringBlocked != 0; }

    // Credits the ball's runs to the batters of innings k (0-3) of the
    // result: each slot's runs go to the lineup slot (homeIds when side is
    // 1, else awayIds) whose id is the slot's scorer asset id.
    void addTentativeScoreToMatchResult(CMatchResult* result, int32_t innings, int32_t side) const;

    // Keyed save: "legalScoringBlocked" 1, "inningsRunsSolid" 4,
    // "previousBallScores" 140, "currentBallScores" 140, raw.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // False when a stored field lies outside the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    uint8_t legalScoringBlocked;
    uint8_t reserved[3];
    int32_t inningsRunsSolid;
    CScoreInfo previousBallScores[kSlots];
    CScoreInfo currentBallScores[kSlots];
};
static_assert(sizeof(CScoreEntity) == 288, "the score entity is 288 bytes of the match state's image");

PA_LUA_VALUE_CLASS(EScoreType, g_EScoreTypeClassInfo);
PA_LUA_CLASS(CScoreInfo, g_CScoreInfoClassInfo);
PA_LUA_CLASS(CScoreEntity, g_CScoreEntityClassInfo);
extern int32_t g_CScoreEntityRegistration;
// "EScoreType", "CScoreInfo" (a view of one slot) and "CScoreEntity"
// (constructible). A score type outside 0-6 or an innings outside 1-4 is a
// Lua error.
void luaRegisterCScoreEntity(paLuaTableScope& scope);
