/*
 * Recomputes three kinds of per-umpire record: his knowledge of the ball, his position and
 * velocity, and his flowchart mask. Each job is a shape check, a contents check and a kernel,
 * joined by paKernelJobType at the end. The kernels cast the raw buffers without testing them, so
 * they count on both checks having passed. Each kernel starts from a copy of an input pool and
 * then replaces records only for the listed umpires.
 */
#include "game/fielding/behaviour/paUmpireKnowledgeJobs.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/behaviour/CUmpireBallKnowledge.h"
#include "game/fielding/behaviour/CUmpireFlowchart.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cstring>

namespace {

// These sizes serve twice: updateContents demands records at least this long, and the update
// kernel copies exactly this many bytes. Raising one widens the copy and the check together, so
// the memcpy stays inside the source record.
constexpr int32_t kPositionFacingBytes = 16;
constexpr int32_t kVelocityBytes = 8;

// A pool whose records begin with at least `bytes` bytes of a known layout.
bool poolOfRecordsFrom(const paKernelArgs& a, const CJobBuffer& b, int32_t bytes, const char* what)
{
    // The pool has to pass this check before elementSize can be read from it. The -1 leaves the
    // record size open, which the next statement then judges.
    if (!a.pool(b, -1, what))
        return false;
    // The exact check names the size the job needs at least.
    return static_cast<const CIdPool*>(b.data)->elementSize >= bytes || a.pool(b, bytes, what);
}

bool ballShape(const paKernelArgs& a)
{
    // The counts come first because && stops at the first failure, so no input or output is looked
    // up by a number that does not exist. The copyStep pair, input 3 to output 0, must stay the
    // pair the kernel copies.
    return a.counts(4, 1) && a.record(a.in(0), CIdList::kFetchSize, "the umpire list") &&
           a.record(a.in(1), CBallInfo::kFetchSize, "the ball information") &&
           a.poolRoom(a.in(2), "the position pool") && a.poolRoom(a.in(3), "the previous umpire ball knowledge") &&
           a.copyStep(a.in(3), a.out(0), "the umpire ball knowledge");
}

bool ballContents(const paKernelArgs& a)
{
    // Record sizes must match exactly here, since the kernel treats the records as these two
    // types.
    return a.pool(a.in(2), int32_t(sizeof(CPositionInfo)), "the position pool") &&
           a.pool(a.in(3), int32_t(sizeof(CUmpireBallKnowledge)), "the previous umpire ball knowledge");
}

void umpireBallKnowledgeKernel(const paKernelArgs& a)
{
    // This has to come before the loop, or it would wipe out the new records. Umpires passed over
    // below keep the values copied here.
    paKernelArgs::copyOver(a.in(3), a.out(0));
    const CIdList& umpires = *static_cast<const CIdList*>(a.in(0).data);
    CBallInfo ball;
    memcpy(&ball, a.in(1).data, sizeof ball);
    const CIdPool* positions = static_cast<const CIdPool*>(a.in(2).data);
    CIdPool* out = static_cast<CIdPool*>(a.out(0).data);
    // The count is input data, so it is clamped to kIdCount before it is used to index ids.
    for (int32_t i = 0; i < paClampCount(umpires.count, kIdCount); ++i) {
        const uint8_t id = umpires.ids[i];
        const CPositionInfo* position = paFindPoolRecord<CPositionInfo>(positions, id);
        CUmpireBallKnowledge* record = paFindPoolRecord<CUmpireBallKnowledge>(out, id);
        if (position && record)
            *record = computeUmpireBallKnowledge(id, ball.ownerId, ball.position, position->position);
    }
}

bool updateShape(const paKernelArgs& a)
{
    // The two copyStep pairs, 3 to 0 and 4 to 1, mirror the two copyOver calls in the kernel and
    // have to change with them.
    return a.counts(5, 2) && a.record(a.in(0), CIdList::kFetchSize, "the umpire list") &&
           a.poolRoom(a.in(1), "the umpire position pool") && a.poolRoom(a.in(2), "the umpire velocity pool") &&
           a.poolRoom(a.in(3), "the previous position pool") && a.poolRoom(a.in(4), "the previous velocity pool") &&
           a.copyStep(a.in(3), a.out(0), "the position pool") && a.copyStep(a.in(4), a.out(1), "the velocity pool");
}

bool updateContents(const paKernelArgs& a)
{
    // The first two pools may hold longer records of another type, as only their leading bytes are
    // read. The previous pools need the exact size because their copies are written as
    // CPositionInfo and CVelocityInfo.
    return poolOfRecordsFrom(a, a.in(1), kPositionFacingBytes, "the umpire position pool") &&
           poolOfRecordsFrom(a, a.in(2), kVelocityBytes, "the umpire velocity pool") &&
           a.pool(a.in(3), int32_t(sizeof(CPositionInfo)), "the previous position pool") &&
           a.pool(a.in(4), int32_t(sizeof(CVelocityInfo)), "the previous velocity pool");
}

void umpirePositionVelocityUpdateKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(3), a.out(0));
    paKernelArgs::copyOver(a.in(4), a.out(1));
    const CIdList& umpires = *static_cast<const CIdList*>(a.in(0).data);
    const CIdPool* sources = static_cast<const CIdPool*>(a.in(1).data);
    const CIdPool* velocities = static_cast<const CIdPool*>(a.in(2).data);
    CIdPool* positionsOut = static_cast<CIdPool*>(a.out(0).data);
    CIdPool* velocitiesOut = static_cast<CIdPool*>(a.out(1).data);
    for (int32_t i = 0; i < paClampCount(umpires.count, kIdCount); ++i) {
        const uint8_t id = umpires.ids[i];
        const void* source = paFindPoolRecord<uint8_t>(sources, id);
        // Position and velocity are handled apart, so an umpire with only one of the two sources
        // still gets that one updated. Only the first 16 bytes change; anything later in
        // CPositionInfo keeps the previous step's value.
        if (CPositionInfo* position = paFindPoolRecord<CPositionInfo>(positionsOut, id); position && source)
            memcpy(position, source, kPositionFacingBytes);
        const void* velocitySource = paFindPoolRecord<uint8_t>(velocities, id);
        if (CVelocityInfo* velocity = paFindPoolRecord<CVelocityInfo>(velocitiesOut, id); velocity && velocitySource)
            memcpy(velocity, velocitySource, kVelocityBytes);
    }
}

constexpr int32_t kUmpireEndBytes = 4;
bool populateShape(const paKernelArgs& a)
{
    // Inputs 1 and 3 are checked although the kernel uses neither, so a caller must still supply
    // them in valid form.
    return a.counts(6, 1) && a.record(a.in(0), CIdList::kFetchSize, "the umpire list") &&
           a.record(a.in(1), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rules") && a.poolRoom(a.in(3), "the umpire pool") &&
           a.poolRoom(a.in(4), "the umpire end pool") && a.poolRoom(a.in(5), "the umpire mask pool") &&
           a.copyStep(a.in(5), a.out(0), "the umpire masks");
}

bool populateContents(const paKernelArgs& a)
{
    // Both pools are checked with the size left open first, because the next statement reads
    // elementSize from the end pool.
    if (!a.pool(a.in(3), -1, "the umpire pool") || !a.pool(a.in(4), -1, "the umpire end pool"))
        return false;
    // The end pool's records must hold at least the end.
    return (static_cast<const CIdPool*>(a.in(4).data)->elementSize >= kUmpireEndBytes ||
            a.pool(a.in(4), kUmpireEndBytes, "the umpire end pool")) &&
           a.pool(a.in(5), int32_t(sizeof(CFlowchartMask)), "the umpire mask pool");
}

void umpirePopulateFlowchartKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(5), a.out(0));
    const CIdList& umpires = *static_cast<const CIdList*>(a.in(0).data);
    const CRuleDict& rules = *static_cast<const CRuleDict*>(a.in(2).data);
    const CIdPool* ends = static_cast<const CIdPool*>(a.in(4).data);
    CIdPool* masks = static_cast<CIdPool*>(a.out(0).data);
    for (int32_t i = 0; i < paClampCount(umpires.count, kIdCount); ++i) {
        const uint8_t id = umpires.ids[i];
        const uint8_t* endRecord = paFindPoolRecord<uint8_t>(ends, id);
        CFlowchartMask* mask = paFindPoolRecord<CFlowchartMask>(masks, id);
        // Without an end there is nothing to compute from, so the mask stays as copied from input
        // 5.
        if (!endRecord || !mask)
            continue;
        int32_t end;
        // The record is known only as bytes, so its leading number is copied out instead of being
        // read through a cast pointer.
        memcpy(&end, endRecord, sizeof end);
        *mask = CUmpireFlowchart::umpireMask(rules, end);
    }
}

} // namespace

CUmpireBallKnowledge computeUmpireBallKnowledge(uint8_t umpireId, uint8_t ballOwnerId, vec2 ballPosition,
                                                vec2 umpirePosition)
{
    CUmpireBallKnowledge k;
    k.hasBall = umpireId == ballOwnerId;
    // The holder returns early, so his direction and distance stay as a newly made record has
    // them.
    if (k.hasBall)
        return k;
    float distance = 0.0f;
    // The vector runs from the umpire to the ball. With the umpire at (0, 0) and the ball at (3,
    // 4), the distance is 5 and the direction (0.6, 0.8).
    k.directionToBall = normlen2(ballPosition - umpirePosition, &distance);
    k.distanceFromBall = distance;
    return k;
}

paJobType g_umpireBallKnowledgeJobType =
    paKernelJobType<ballShape, ballContents, umpireBallKnowledgeKernel>(kUmpireBallKnowledgeJobName);
paJobType g_umpirePositionVelocityUpdateJobType =
    paKernelJobType<updateShape, updateContents, umpirePositionVelocityUpdateKernel>(
        kUmpirePositionVelocityUpdateJobName);
paJobType g_umpirePopulateFlowchartJobType =
    paKernelJobType<populateShape, populateContents, umpirePopulateFlowchartKernel>(kUmpirePopulateFlowchartJobName);

