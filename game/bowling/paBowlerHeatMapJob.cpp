#include "game/bowling/paBowlerHeatMapJob.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdPool.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/bowling/CGridShotDirection.h"
#include "game/fielding/CHeatMap.h"
#include "game/fielding/paShotCoverage.h"
#include "game/metagame/CPlayerIdentity.h"
#include "game/players/CBoundaryConfig.h"
#include "game/rules/CRuleDict.h"
#include "game/sim/CSide.h"

#include <cstring>

namespace {

void checkSize(const CJobBuffer& buffer, int32_t expected, const char* what)
{
    if (buffer.size != expected || !buffer.data)
        paFatal("%s: %s has %d bytes where its fetch size is %d", kBowlerHeatMapJobName, what, buffer.size, expected);
}

const CIdPool* checkIdentityPool(const CJobBuffer& buffer)
{
    if (buffer.size < CIdPool::kHeaderSize || !buffer.data)
        paFatal("%s: the identity pool is not a pool (%d bytes)", kBowlerHeatMapJobName, buffer.size);
    const auto* pool = static_cast<const CIdPool*>(buffer.data);
    if (pool->elementSize != int32_t(sizeof(CPlayerIdentity)) || pool->capacity < 0 || pool->capacity > 128 ||
        pool->count < 0 || pool->count > pool->capacity)
        paFatal("%s: the identity pool has a bad header (record %d bytes, count %d, capacity %d)",
                kBowlerHeatMapJobName, pool->elementSize, pool->count, pool->capacity);
    checkSize(buffer, CIdPool::totalSize(pool->capacity, pool->elementSize), "the identity pool");
    return pool;
}

const CSidePairBase* checkInfluencePair(const CJobBuffer& buffer)
{
    if (buffer.size < CSidePairBase::kHeaderSize || !buffer.data)
        paFatal("%s: the influence maps are not a side pair (%d bytes)", kBowlerHeatMapJobName, buffer.size);
    const auto* pair = static_cast<const CSidePairBase*>(buffer.data);
    const uint32_t element = pair->elementSize;
    if (element > uint32_t(INT32_MAX / 4))
        paFatal("%s: the influence pair names %u-byte maps", kBowlerHeatMapJobName, element);
    checkSize(buffer, int32_t(CSidePairBase::recordSize(element)), "the influence pair");
    const uint8_t* maps = static_cast<const uint8_t*>(buffer.data) + CSidePairBase::kHeaderSize;
    for (int32_t side = 0; side < 2; ++side)
        if (!CHeatMap::isValid(maps + side * element, int32_t(element)))
            paFatal("%s: influence map %d does not fill its %u bytes", kBowlerHeatMapJobName, side + 1, element);
    return pair;
}

const CPlayerIdentity* identityOf(const CIdPool* pool, uint8_t id)
{
    const int32_t position = pool->positionOf(id);
    if (position >= pool->count)
        return nullptr;
    return static_cast<const CPlayerIdentity*>(pool->elementAt(position));
}

void bowlerHeatMapJob(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    const paJobWord g = job->getParam(0);
    bowlerHeatMapKernel(g < 0 || g >= CBowlingKnowledge::kGridSpaces ? -1 : int32_t(g), inputs, inputCount, outputs,
                        outputCount);
}

} // namespace

void bowlerHeatMapKernel(int32_t g, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    if (inputCount != kBowlerHeatMapInputs || outputCount != kBowlerHeatMapOutputs)
        paFatal("%s: %d inputs and %d outputs, where it takes %d and %d", kBowlerHeatMapJobName, inputCount,
                outputCount, kBowlerHeatMapInputs, kBowlerHeatMapOutputs);
    checkSize(inputs[0], CBoundaryConfig::kFetchSize, "the boundary configuration");
    const CIdPool* identities = checkIdentityPool(inputs[1]);
    const CSidePairBase* influence = checkInfluencePair(inputs[2]);
    checkSize(inputs[3], CRuleDict::kFetchSize, "the rule entity");
    checkSize(inputs[4], int32_t(sizeof(CGridShotDirection)), "the grid shot directions");
    checkSize(inputs[5], int32_t(sizeof(CBowlingKnowledge)), "the previous knowledge");
    checkSize(outputs[0], int32_t(sizeof(CBowlingKnowledge)), "the knowledge output");
    if (g < 0)
        return;

    const auto* previous = static_cast<const CBowlingKnowledge*>(inputs[5].data);
    auto* out = static_cast<CBowlingKnowledge*>(outputs[0].data);
    if (previous->gridSpaces[g].heatDetermined) {
        out->gridSpaces[g] = previous->gridSpaces[g];
        return;
    }
    const auto* rules = static_cast<const CRuleDict*>(inputs[3].data);
    float strikerEnd = 0.0f;
    rules->getFloat("strikerEnd", &strikerEnd);
    uint8_t strikerId = 128, bowlerId = 128;
    int32_t fieldingSide = 0;
    if (!rules->getId("strikerId", &strikerId) || !rules->getId("bowlerId", &bowlerId) ||
        !rules->getInt("fieldingSide", &fieldingSide))
        return;
    const CPlayerIdentity* striker = identityOf(identities, strikerId);
    const CPlayerIdentity* bowler = identityOf(identities, bowlerId);
    if (!striker || !bowler)
        return;

    const auto* field = static_cast<const CBoundaryConfig*>(inputs[0].data);
    const auto* shots = static_cast<const CGridShotDirection*>(inputs[4].data);
    const uint8_t* maps = static_cast<const uint8_t*>(inputs[2].data) + CSidePairBase::kHeaderSize;
    const auto* map = reinterpret_cast<const CHeatMap*>(maps + (fieldingSide == 1 ? influence->elementSize : 0));
    const bool mirror = (striker->flags & CPlayerIdentity::kBatRightHanded) == 0;
    const int32_t shotCount = shots->shotCount < 0                               ? 0
                              : shots->shotCount > CGridShotDirection::kMaxShots ? CGridShotDirection::kMaxShots
                                                                                 : shots->shotCount;
    // A mentality beyond the table weighs nothing.
    static const float kNoWeights[CGridShotDirection::kCells] = {};
    const float* weights =
        bowler->mentality < CGridShotDirection::kMaxMentalities ? shots->mentality[bowler->mentality] : kNoWeights;
    const paShotSectors sectors{&shots->timing[0][0].earlyStart, shotCount, weights};
    const vec2 origin(0.0f, field->pitchLength * 0.5f * strikerEnd);
    const int32_t heat = gridSpaceShotCoverage(*map, origin, vec2(0.0f, -strikerEnd), mirror, g, sectors);
    CGridSpace space;
    space.heatValue = heat;
    space.heatDetermined = 1;
    out->gridSpaces[g] = space;
}

paJobType g_bowlerHeatMapJobType(&bowlerHeatMapJob, kBowlerHeatMapJobName);
