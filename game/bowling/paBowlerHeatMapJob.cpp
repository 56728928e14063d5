/*
 * Computes the heat value of one bowling grid space per job and stores it in a knowledge record
 * shared by the jobs. Checking is split in two: the shape test covers buffer counts and sizes, the
 * contents test covers headers inside those buffers, and the push check and the kernel run the
 * same pair. The kernel then takes one of two paths: a space already determined in the previous
 * record is copied, otherwise the rules select the players and the influence map that
 * gridSpaceShotCoverage measures. Each early return leaves the output space as it was.
 */
#include "game/bowling/paBowlerHeatMapJob.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/bowling/CGridShotDirection.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/fielding/coverage/paShotCoverage.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/metagame/players/CPlayerIdentity.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"


namespace {

// What the job record fixes: counts, sizes, buffers present, room for the
// headers of the pool and the pair.
bool bowlerHeatMapShape(const paKernelArgs& a)
{
    // The count test comes first because the operands after it index the inputs and outputs; &&
    // stops at the first failure, so a short buffer list is never indexed here.
    return a.counts(kBowlerHeatMapInputs, kBowlerHeatMapOutputs) &&
           a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary configuration") &&
           a.poolRoom(a.in(1), "the identity pool") && a.sidePairRoom(a.in(2), "the influence maps") &&
           a.record(a.in(3), CRuleDict::kFetchSize, "the rule entity") &&
           a.record(a.in(4), int32_t(sizeof(CGridShotDirection)), "the grid shot directions") &&
           a.record(a.in(5), int32_t(sizeof(CBowlingKnowledge)), "the previous knowledge") &&
           a.record(a.out(0), int32_t(sizeof(CBowlingKnowledge)), "the knowledge output");
}

// What the buffers hold, which may change between a push and the run: the
// headers of the pool, the pair and its maps.
bool bowlerHeatMapContents(const paKernelArgs& a)
{
    // Both headers must pass before the loop below, which relies on the pair's elementSize and
    // element addresses.
    if (!a.pool(a.in(1), int32_t(sizeof(CPlayerIdentity)), "the identity pool") ||
        !a.sidePair(a.in(2), -1, "the influence pair"))
        return false;
    const auto* pair = static_cast<const CSidePairBase*>(a.in(2).data);
    // Each map is tested against the pair's own element size, because the kernel later casts an
    // element straight to CHeatMap. The message counts sides from 1, so index 0 is reported as map
    // 1.
    for (int32_t side = 0; side < 2; ++side)
        if (!CHeatMap::isValid(pair->element(side), int32_t(pair->elementSize)))
            return a.fault()->set("%s: influence map %d does not fill its %u bytes", a.jobName(), side + 1,
                                  pair->elementSize);
    return true;
}

void bowlerHeatMapJob(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    // The range is tested on the job word itself, before the cast to int32_t, so a large value
    // cannot be narrowed into a valid index. For example 36 becomes -1, and the kernel then writes
    // nothing.
    const paJobWord g = job->getParam(0);
    bowlerHeatMapKernel(g < 0 || g >= CBowlingKnowledge::kGridSpaces ? -1 : int32_t(g), inputs, inputCount, outputs,
                        outputCount);
}

} // namespace

void bowlerHeatMapKernel(int32_t g, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    // A script can change what the buffers hold after its push was checked:
    // then nothing is written.
    const paKernelArgs a(kBowlerHeatMapJobName, inputs, inputCount, outputs, outputCount);
    // begin stands before the test of g, so the buffers are checked even for a job whose parameter
    // is out of range. The casts below depend on it having succeeded.
    if (!a.begin(&bowlerHeatMapShape, &bowlerHeatMapContents) || g < 0)
        return;
    const auto* identities = static_cast<const CIdPool*>(inputs[1].data);
    const auto* influence = static_cast<const CSidePairBase*>(inputs[2].data);

    const auto* previous = static_cast<const CBowlingKnowledge*>(inputs[5].data);
    auto* out = static_cast<CBowlingKnowledge*>(outputs[0].data);
    // A determined space is carried over whole, before any rule or player is looked up, so it
    // survives even when the rules are incomplete.
    if (previous->gridSpaces[g].heatDetermined) {
        out->gridSpaces[g] = previous->gridSpaces[g];
        return;
    }
    const auto* rules = static_cast<const CRuleDict*>(inputs[3].data);
    // The value acts as a sign along the pitch: it places the origin and, negated, gives the
    // facing direction. When the rule is missing, 0 puts the origin at the centre with a zero
    // direction.
    const float strikerEnd = knowledgeRuleNumber(*rules, "strikerEnd", 0.0f);
    // This job's own rule for the side: the second map for side 1, the first
    // for any other number; no number, no heat.
    int32_t fieldingSide = 0;
    if (!rules->getInt("fieldingSide", &fieldingSide))
        return;
    const auto* striker = paFindPoolRecord<CPlayerIdentity>(identities, knowledgeRuleId(*rules, "strikerId"));
    const auto* bowler = paFindPoolRecord<CPlayerIdentity>(identities, knowledgeRuleId(*rules, "bowlerId"));
    if (!striker || !bowler)
        return;

    const auto* field = static_cast<const CBoundaryConfig*>(inputs[0].data);
    const auto* shots = static_cast<const CGridShotDirection*>(inputs[4].data);
    const auto* map = reinterpret_cast<const CHeatMap*>(influence->element(fieldingSide == 1 ? 1 : 0));
    // Mirroring follows from the right-handed flag being clear, so a record with no flags set
    // counts as left-handed.
    const bool mirror = (striker->flags & CPlayerIdentity::kBatRightHanded) == 0;
    // The count comes from the buffer's data and is bounded by the table's capacity before it
    // sizes the sectors.
    const int32_t shotCount = paClampCount(shots->shotCount, CGridShotDirection::kMaxShots);
    // A mentality beyond the table weighs nothing.
    static const float kNoWeights[CGridShotDirection::kCells] = {};
    const float* weights =
        bowler->mentality < CGridShotDirection::kMaxMentalities ? shots->mentality[bowler->mentality] : kNoWeights;
    // The sectors view the timing table through a pointer to its first field and do not copy it,
    // so the input buffer must stay in place until the coverage call returns.
    const paShotSectors sectors{&shots->timing[0][0].earlyStart, shotCount, weights};
    // With a pitch length of 20 and strikerEnd 1, the origin is (0, 10) and the direction (0, -1),
    // looking back down the pitch; strikerEnd -1 reverses both.
    const vec2 origin(0.0f, field->pitchLength * 0.5f * strikerEnd);
    const int32_t heat = gridSpaceShotCoverage(*map, origin, vec2(0.0f, -strikerEnd), mirror, g, sectors);
    CGridSpace space;
    space.heatValue = heat;
    space.heatDetermined = 1;
    // Only element g is assigned, which lets jobs with different parameters share the output
    // record.
    out->gridSpaces[g] = space;
}

bool checkBowlerHeatMapBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                               int32_t outputCount, paJobFault* fault)
{
    const paKernelArgs a(kBowlerHeatMapJobName, inputs, inputCount, outputs, outputCount, fault);
    // The contents are read only once the shape has passed, since reading a header needs a buffer
    // large enough to hold it.
    return bowlerHeatMapShape(a) && bowlerHeatMapContents(a);
}

paJobType g_bowlerHeatMapJobType(&bowlerHeatMapJob, kBowlerHeatMapJobName,
                                 &paBufferJobCheck<checkBowlerHeatMapBuffers>);
