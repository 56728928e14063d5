#include "game/fielding/ball/detail/paBackupKnowledgeJob.h"

#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paVector.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/plays/CBackupKnowledge.h"
#include "game/players/running/CStump.h"
#include "game/rules/format/CRuleDict.h"

#include <cmath>
#include <cstring>

namespace {

// Half-lengths of the lines the throw is intersected along, and the length
// of the ray out through the stumps, in metres: far beyond any ground.
constexpr float kThrowLineReach = 2048.0f;
constexpr float kStumpRayLength = 1000.0f;
// A path ending closer to the ball than this gives no throw direction.
constexpr float kMinThrowDistance = 5.0f;
// The close-infield radius is tried again at a third when the exit lies
// beyond the other stumps.
constexpr float kRetryScale = 0.33333334f;

// A flag byte of a record copied in from a script or a peer: read as a byte,
// since a bool holding anything but 0 or 1 is no valid bool.
bool flagByte(const bool& flag)
{
    unsigned char byte;
    memcpy(&byte, &flag, 1);
    return byte != 0;
}

// The segment on the throw's line past the point level with stumps a, from
// r1 to r2 beyond it; false when the path gives no direction or the lines do
// not meet.
bool throwLineSegment(const CBallInfo& ball, const CBallKnowledge& path, const vec2& a, float r1, float r2,
                      CBackupSegment* out)
{
    const CBallPathNode* last = path.lastNode();
    if (!last)
        return false;
    const vec2 toEnd = vec2(last->position.x, last->position.z) - ball.position;
    const float length = vec2Length(toEnd);
    if (!(length > kMinThrowDistance)) // NaN too
        return false;
    const vec2 d = toEnd / length;
    const vec2 across(-d.y, d.x);
    vec2 level;
    if (!lineSegmentVsLineSegment(ball.position - d * kThrowLineReach, ball.position + d * kThrowLineReach,
                                  a - across * kThrowLineReach, a + across * kThrowLineReach, &level))
        return false;
    out->start = level + d * r1;
    out->finish = level + d * r2;
    return true;
}

// Where the segment from a (on the capsule's axis) to rayEnd leaves the
// capsule of radius about a-b: the number of crossings, the first in *exit.
// Both stumps at one place make the capsule its circle about a.
int32_t capsuleExit(const vec2& a, const vec2& rayEnd, const vec2& b, float radius, vec2* exit)
{
    vec2 crossings[2];
    const int32_t n = a == b ? lineSegmentVsCircle(a, rayEnd, a, radius, crossings)
                             : lineSegmentVsCapsule(a, rayEnd, a, b, radius, crossings);
    if (n > 0)
        *exit = crossings[0];
    return n;
}

// The segment on the line from p through stumps a, beyond them, between the
// close-infield capsule about a-b and the outer one.
bool stumpLineSegment(const CBoundaryConfig& field, const vec2& a, const vec2& b, const vec2& p,
                      CBackupSegment* out)
{
    const vec2 away = a - p;
    const float length = vec2Length(away);
    if (length == 0.0f)
        return false;
    const vec2 rayEnd = a + (away / length) * kStumpRayLength;
    const float r1 = field.closeInfieldDistance;
    const float pitchLength = field.pitchLength;
    float outer = field.infieldDistance;
    vec2 first;
    int32_t n = capsuleExit(a, rayEnd, b, r1, &first);
    if (n == 0) // NaN input ends here too
        return false;
    if (std::fabs(first.y - a.y) > pitchLength) {
        n = capsuleExit(a, rayEnd, b, r1 * kRetryScale, &first);
        if (n == 0 || std::fabs(first.y - a.y) > pitchLength)
            return false;
        outer = r1;
    }
    const bool onPitch = std::fabs(first.x) < field.pitchWidth && std::fabs(first.y) < pitchLength * 0.5f;
    if (onPitch || n != 1)
        return false;
    vec2 second;
    if (capsuleExit(a, rayEnd, b, outer, &second) != 1)
        return false;
    out->start = first;
    out->finish = second;
    return true;
}

// Every argument is a plain record of its fetch size; the previous record
// is only checked.
bool backupKnowledgeShape(const paKernelArgs& a)
{
    return a.counts(kBackupKnowledgeInputs, kBackupKnowledgeOutputs) &&
           a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the field dimensions") &&
           a.record(a.in(1), CFielderSelectionKnowledge::kFetchSize, "the fielder selection") &&
           a.record(a.in(2), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(3), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(4), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(5), CBackupKnowledge::kFetchSize, "the previous backup knowledge") &&
           a.record(a.out(0), CBackupKnowledge::kFetchSize, "the backup knowledge output");
}

} // namespace

void computeBackupKnowledge(const CBoundaryConfig& field, const CFielderSelectionKnowledge& selection,
                            const CBallInfo& ball, const CBallKnowledge& path, const CRuleDict& rules,
                            CBackupKnowledge* out)
{
    out->reset();

    // The ball's position is the reference while a disposal carries it
    // outside the close infield, or while someone holds it.
    vec2 reference;
    bool haveReference = false;
    if ((!ball.disposalId.isZero() && !field.isInCloseInfield(ball.position)) || ball.ownerId != 128) {
        reference = ball.position;
        haveReference = true;
        out->referencePosition = reference;
        out->referencePositionPresent = 1;
    }

    const float strikerEnd = knowledgeRuleNumber(rules, "strikerEnd", 0.0f);
    const float h = field.pitchLength * 0.5f;
    const vec2 strikerStumps(0.0f, strikerEnd >= 0.0f ? h : -h);
    const vec2 nonStrikerStumps(0.0f, strikerEnd > 0.0f ? -h : h);

    if (!knowledgeRuleFlag(rules, "fieldingActive"))
        return;
    if (!haveReference) {
        if (!flagByte(selection.ballFieldedValid))
            return;
        reference = vec2(selection.ballFieldedX, selection.ballFieldedZ);
    }

    const bool targeted = ball.stumpTarget.present != 0;
    const float r1 = field.closeInfieldDistance;
    const float r2 = field.infieldDistance;
    struct End {
        CStump stump;
        vec2 stumps, other;
        CBackupSegment* segment;
        uint8_t* present;
    };
    const End ends[2] = {
        {kStump_StrikerEnd, strikerStumps, nonStrikerStumps, &out->strikerEndBackup, &out->strikerEndBackupPresent},
        {kStump_NonStrikerEnd, nonStrikerStumps, strikerStumps, &out->nonStrikerEndBackup,
         &out->nonStrikerEndBackupPresent},
    };
    for (const End& end : ends) {
        bool present = targeted && ball.stumpTarget.value == end.stump &&
                       throwLineSegment(ball, path, end.stumps, r1, r2, end.segment);
        if (!present)
            present = stumpLineSegment(field, end.stumps, end.other, reference, end.segment);
        if (!present)
            *end.segment = CBackupSegment();
        *end.present = present ? 1 : 0;
    }
}

bool checkBackupKnowledgeBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                                 int32_t outputCount, paJobFault* fault)
{
    return backupKnowledgeShape(paKernelArgs(kBackupKnowledgeJobName, inputs, inputCount, outputs, outputCount, fault));
}

void backupKnowledgeKernel(CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount)
{
    const paKernelArgs a(kBackupKnowledgeJobName, inputs, inputCount, outputs, outputCount);
    a.begin(&backupKnowledgeShape);

    // The output may share its buffer with an input (the previous record
    // usually): the result is built aside and stored last.
    CBackupKnowledge result;
    computeBackupKnowledge(*static_cast<const CBoundaryConfig*>(inputs[0].data),
                           *static_cast<const CFielderSelectionKnowledge*>(inputs[1].data),
                           *static_cast<const CBallInfo*>(inputs[2].data),
                           *static_cast<const CBallKnowledge*>(inputs[3].data),
                           *static_cast<const CRuleDict*>(inputs[4].data), &result);
    memcpy(outputs[0].data, &result, sizeof result);
}

paJobType g_backupKnowledgeJobType(&paBufferJobEntry<backupKnowledgeKernel>, kBackupKnowledgeJobName,
                                   &paBufferJobCheck<checkBackupKnowledgeBuffers>);
