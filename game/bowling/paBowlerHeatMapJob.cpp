#include "game/bowling/paBowlerHeatMapJob.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdPool.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/bowling/CGridShotDirection.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/fielding/coverage/paShotCoverage.h"
#include "game/metagame/players/CPlayerIdentity.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"

#include <cstring>

namespace {

bool checkSize(const CJobBuffer& buffer, int32_t expected, const char* what, paJobFault* fault)
{
    if (buffer.size != expected || !buffer.data)
        return fault->set("%s: %s has %d bytes where its fetch size is %d", kBowlerHeatMapJobName, what,
                          buffer.size, expected);
    return true;
}

// What the job record fixes: counts, sizes, buffers present, room for the
// headers of the pool and the pair.
bool checkShape(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs, int32_t outputCount,
                paJobFault* fault)
{
    if (inputCount != kBowlerHeatMapInputs || outputCount != kBowlerHeatMapOutputs)
        return fault->set("%s: %d inputs and %d outputs, where it takes %d and %d", kBowlerHeatMapJobName,
                          inputCount, outputCount, kBowlerHeatMapInputs, kBowlerHeatMapOutputs);
    if (!checkSize(inputs[0], CBoundaryConfig::kFetchSize, "the boundary configuration", fault))
        return false;
    if (inputs[1].size < CIdPool::kHeaderSize || !inputs[1].data)
        return fault->set("%s: the identity pool is not a pool (%d bytes)", kBowlerHeatMapJobName, inputs[1].size);
    if (inputs[2].size < CSidePairBase::kHeaderSize || !inputs[2].data)
        return fault->set("%s: the influence maps are not a side pair (%d bytes)", kBowlerHeatMapJobName,
                          inputs[2].size);
    return checkSize(inputs[3], CRuleDict::kFetchSize, "the rule entity", fault) &&
           checkSize(inputs[4], int32_t(sizeof(CGridShotDirection)), "the grid shot directions", fault) &&
           checkSize(inputs[5], int32_t(sizeof(CBowlingKnowledge)), "the previous knowledge", fault) &&
           checkSize(outputs[0], int32_t(sizeof(CBowlingKnowledge)), "the knowledge output", fault);
}

bool checkIdentityPool(const CJobBuffer& buffer, paJobFault* fault)
{
    const auto* pool = static_cast<const CIdPool*>(buffer.data);
    if (pool->elementSize != int32_t(sizeof(CPlayerIdentity)) || pool->capacity < 0 || pool->capacity > 128 ||
        pool->count < 0 || pool->count > pool->capacity)
        return fault->set("%s: the identity pool has a bad header (record %d bytes, count %d, capacity %d)",
                          kBowlerHeatMapJobName, pool->elementSize, pool->count, pool->capacity);
    return checkSize(buffer, CIdPool::totalSize(pool->capacity, pool->elementSize), "the identity pool", fault);
}

bool checkInfluencePair(const CJobBuffer& buffer, paJobFault* fault)
{
    const auto* pair = static_cast<const CSidePairBase*>(buffer.data);
    const uint32_t element = pair->elementSize;
    if (element > uint32_t(INT32_MAX / 4))
        return fault->set("%s: the influence pair names %u-byte maps", kBowlerHeatMapJobName, element);
    if (!checkSize(buffer, int32_t(CSidePairBase::recordSize(element)), "the influence pair", fault))
        return false;
    const uint8_t* maps = static_cast<const uint8_t*>(buffer.data) + CSidePairBase::kHeaderSize;
    for (int32_t side = 0; side < 2; ++side)
        if (!CHeatMap::isValid(maps + side * element, int32_t(element)))
            return fault->set("%s: influence map %d does not fill its %u bytes", kBowlerHeatMapJobName, side + 1,
                              element);
    return true;
}

// What the buffers hold, which may change between a push and the run: the
// headers of the pool, the pair and its maps. Needs checkShape first.
bool checkContents(const CJobBuffer* inputs, paJobFault* fault)
{
    return checkIdentityPool(inputs[1], fault) && checkInfluencePair(inputs[2], fault);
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
    paJobFault fault;
    if (!checkShape(inputs, inputCount, outputs, outputCount, &fault))
        paFatal("%s", fault.text);
    // A script can change what the buffers hold after its push was checked:
    // then nothing is written.
    if (g < 0 || !checkContents(inputs, &fault))
        return;
    const auto* identities = static_cast<const CIdPool*>(inputs[1].data);
    const auto* influence = static_cast<const CSidePairBase*>(inputs[2].data);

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

bool checkBowlerHeatMapBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                               int32_t outputCount, paJobFault* fault)
{
    return checkShape(inputs, inputCount, outputs, outputCount, fault) && checkContents(inputs, fault);
}

paJobType g_bowlerHeatMapJobType(&bowlerHeatMapJob, kBowlerHeatMapJobName,
                                 &paBufferJobCheck<checkBowlerHeatMapBuffers>);
