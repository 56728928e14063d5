// The motion-query planner over data built from the input: a motion set and
// anim units written by the blob writer and accepted by their checks, the
// movement units naming them (or not), a configuration, attributes and a
// query. Checked: at most 49 steps and 48 records, every output finite, each
// record starting no later than it ends and never before the query's start,
// and no heap allocation while planning.
#include "game/characters/locomotion/CLocomotionSequence.h"
#include "game/sim/locomotion/CMotionQuery.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "tools/blobpack/animblob.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The hooks see allocations from the whole process; thread-local state limits the count to the
// thread that runs the planner.
thread_local bool t_counting = false;
thread_local int64_t t_allocations = 0;

// The condition's own text is passed along, so the message printed before the abort names the
// check that failed.
#define require(condition) requireAt(condition, #condition)
void requireAt(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "locomotion_query_fuzz: %s fails\n", what);
        abort();
    }
}

// Every heap allocation (malloc and new alike) while planning.
void countAllocation(const volatile void*, size_t)
{
    // This runs inside the allocator, so it must not allocate itself; it touches nothing but the
    // two thread-locals.
    if (t_counting)
        ++t_allocations;
}
// Hooks are installed as a pair, so the free side needs a function even though frees are not
// counted.
void ignoreFree(const volatile void*) {}

bool finite(float x) { return std::isfinite(x); }
bool finite(const vec2& v) { return finite(v.x) && finite(v.y); }

// Gives a finite value within the bounds, and lo once the input is used up. The floats drawn here
// are therefore never NaN or infinite, which is what makes a non-finite result a failure of the
// planner.
float in(FuzzedDataProvider& d, float lo, float hi) { return d.ConsumeFloatingPointInRange<float>(lo, hi); }
// A unit vector up to rounding, with angle 0 giving (0, 1). The range goes slightly past pi on
// both sides, so headings around the wrap are covered from either end.
vec2 direction(FuzzedDataProvider& d)
{
    const float a = in(d, -3.2f, 3.2f);
    return vec2(std::sin(a), std::cos(a));
}

void checkAnimation(const CLocomotionAnimation& a, const Time& start)
{
    // Equal times pass: a record may have no length.
    require(a.startTime <= a.endTime);
    require(start <= a.startTime);
    require(finite(a.startPos) && finite(a.endPos) && finite(a.startFacing) && finite(a.endFacing) &&
            finite(a.effectiveStartFacing) && finite(a.endVelocity));
    // These are checked for being finite, not for a range.
    require(finite(a.startFraction) && finite(a.startPlayRate) && finite(a.endPlayRate) && finite(a.blendTime));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the hooks are installed once per process and not again for each input, which
    // would count an allocation several times.
    static const int hooked = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
    (void)hooked;
    FuzzedDataProvider d(data, size);
    const int32_t motionCount = d.ConsumeIntegralInRange<int32_t>(1, 12);
    std::vector<animblob::Motion> motions;
    for (int32_t i = 0; i < motionCount; ++i) {
        animblob::Motion m;
        m.clip = "m" + std::to_string(i);
        m.endMovementX = in(d, -3, 3);
        m.endMovementZ = in(d, -2, 8);
        m.entrySpeed = d.ConsumeIntegral<uint16_t>();
        m.exitFrame = d.ConsumeIntegral<uint8_t>();
        m.outVelocityX = in(d, -3, 3);
        m.outVelocityZ = in(d, -3, 9);
        m.endFacing = d.ConsumeIntegral<uint16_t>();
        m.frames = d.ConsumeIntegral<uint8_t>();
        // Keeps bits 0, 1 and 7: 0xFF becomes 0x83 and 0x7C becomes 0.
        m.flags = d.ConsumeIntegral<uint8_t>() & 0x83;
        motions.push_back(m);
    }
    const int32_t unitCount = d.ConsumeIntegralInRange<int32_t>(1, 9);
    std::vector<animblob::Unit> units;
    for (int32_t u = 0; u < unitCount; ++u) {
        animblob::Unit unit;
        unit.name = "u" + std::to_string(u);
        const int32_t entries = d.ConsumeIntegralInRange<int32_t>(1, 6);
        for (int32_t e = 0; e < entries; ++e) {
            animblob::UnitEntry entry;
            // One index past the set: an entry naming a motion the set lacks.
            entry.motionIndex = int16_t(d.ConsumeIntegralInRange<int32_t>(-1, motionCount));
            // Index -1 still gets a clip name, "m0". With 3 motions, index 3 gives "m3", a clip
            // the set does not have.
            entry.clip = "m" + std::to_string(entry.motionIndex < 0 ? 0 : entry.motionIndex);
            entry.keyValue = int16_t(d.ConsumeIntegralInRange<int32_t>(-180, 180));
            entry.tagA = int8_t(d.ConsumeIntegralInRange<int32_t>(-1, 1));
            entry.tagB = int8_t(d.ConsumeIntegralInRange<int32_t>(-1, 1));
            entry.speed = d.ConsumeIntegral<uint8_t>();
            entry.value = in(d, -1, 10);
            unit.entries.push_back(entry);
        }
        units.push_back(unit);
    }
    const std::vector<uint8_t> motionBytes = animblob::writeMotionSet(motions);
    const std::vector<uint8_t> unitBytes = animblob::writeUnits(units);
    const CMotionSet* motionSet = CMotionSet::fromBlob(motionBytes.data(), uint32_t(motionBytes.size()));
    const CAnimUnits* animUnits = CAnimUnits::fromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
    // A blob its loader refuses ends the run without a failure, so the planner sees just data that
    // passed those checks.
    if (!motionSet || !animUnits)
        return 0;

    CMovementAnimationUnits moveUnits;
    // A reference missing from this list would keep its default index and go unfuzzed. With 4
    // units the draw runs from -1 to 4, where 0 to 3 name a unit.
    CAnimUnitRef* refs[] = {&moveUnits.Move, &moveUnits.AdjustMove, &moveUnits.Strafe, &moveUnits.Turn,
                            &moveUnits.AdjustStrafe, &moveUnits.StartFace_L, &moveUnits.StartFace_R,
                            &moveUnits.StopFace_L, &moveUnits.StopFace_R, &moveUnits.WalkStop_L,
                            &moveUnits.WalkStop_R, &moveUnits.IdleTurn_L, &moveUnits.IdleTurn_R,
                            &moveUnits.StrafeTurn_BackToForward_L, &moveUnits.StrafeTurn_BackToForward_R,
                            &moveUnits.StrafeTurn_ForwardToBack_L, &moveUnits.StrafeTurn_ForwardToBack_R,
                            &moveUnits.StrafeStart};
    for (CAnimUnitRef* ref : refs)
        ref->animUnitIndex = d.ConsumeIntegralInRange<int32_t>(-1, unitCount); // one past: none the set has

    CMovementConfig config;
    // The four components are drawn independently, so the brackets need not be in ascending order.
    config.turnrate_speed_bracket = vec4(in(d, 0, 10), in(d, 0, 10), in(d, 0, 10), in(d, 0, 10));
    config.turnrange_speed_bracket = vec4(in(d, 0, 10), in(d, 0, 10), in(d, 0, 10), in(d, 0, 10));
    config.strafeFacingCosa = in(d, -1, 1);
    config.strafeMovedirCosa = in(d, -1, 1);
    config.strafeMinSpeed = in(d, 0, 5);
    // Settings not drawn in this block keep the defaults of CMovementConfig.
    for (float* v : {&config.acceleration_lowspeed_lowurgency, &config.deceleration_lowspeed_lowurgency,
                     &config.strafe_acceleration_lowspeed_lowurgency, &config.strafe_deceleration_lowspeed_lowurgency})
        *v = in(d, 0, 10);
    for (float* v : {&config.idle_turnrate_lowurgency, &config.walk_turnrate_lowurgency, &config.jog_turnrate_lowurgency,
                     &config.run_turnrate_lowurgency, &config.sprint_turnrate_lowurgency,
                     &config.idle_turnrange_lowurgency, &config.walk_turnrange_lowurgency,
                     &config.jog_turnrange_lowurgency, &config.run_turnrange_lowurgency,
                     &config.sprint_turnrange_lowurgency, &config.strafe_turnrate_lowurgency})
        *v = in(d, 0, 720);
    for (float* v : {&config.turn_playrate_lowurgency, &config.start_face_playrate_lowurgency,
                     &config.strafe_start_playrate_lowurgency})
        *v = in(d, 0, 2);
    CMovementAttributes attributes{};
    for (float& v : attributes.values)
        v = in(d, 0, 400);
    attributes.maxSpeed = in(d, 0, 10);

    CMotionStateContext start;
    start.position = vec2(in(d, -60, 60), in(d, -60, 60));
    start.facing = direction(d);
    start.velocity = vec2(in(d, -9, 9), in(d, -9, 9));
    // Stopping at 2^62 either way, half the range of int64_t, leaves room to subtract up to
    // 2000000 below and for the planner to add its durations without overflow.
    start.time = Time{d.ConsumeIntegralInRange<int64_t>(-(int64_t(1) << 62), int64_t(1) << 62)};
    start.state = d.ConsumeIntegralInRange<int32_t>(0, 7);
    start.animation.state = uint8_t(d.ConsumeIntegralInRange<int32_t>(0, 7));
    start.animation.motionIndex = int16_t(d.ConsumeIntegralInRange<int32_t>(-1, motionCount));
    // The running animation began up to two seconds before the query and ends exactly at its
    // start: with a start time of 5000000 and a draw of 1500000 it spans 3500000 to 5000000.
    start.animation.startTime = Time{start.time.microseconds - d.ConsumeIntegralInRange<int64_t>(0, 2000000)};
    start.animation.endTime = start.time;
    start.animation.effectiveStartFacing = direction(d);
    start.animation.startPlayRate = in(d, 0, 2);
    start.animation.endPlayRate = in(d, 0, 2);

    CMotionStateContext out;
    CMotionQueryTrace trace;
    CMotionQueryArgs args;
    args.out = &out;
    args.start = &start;
    args.targetPosition = vec2(in(d, -60, 60), in(d, -60, 60));
    args.targetFacing = direction(d);
    args.facingDistance = in(d, 0, 10);
    args.targetVelocity = vec2(in(d, -5, 5), in(d, -5, 5));
    // When the bool is false the field keeps its default, so the planner also runs with this
    // argument left unset; queryTime and hand below work the same way.
    if (d.ConsumeBool())
        args.maxSpeed = in(d, 0, 10);
    if (d.ConsumeBool())
        args.queryTime = in(d, -1, 10);
    args.attributes = &attributes;
    args.config = &config;
    args.units = &moveUnits;
    args.motionSet = motionSet;
    args.animUnits = animUnits;
    args.urgency = in(d, 0, 1);
    if (d.ConsumeBool())
        args.hand = CHand(d.ConsumeIntegralInRange<int32_t>(0, 2));
    // The lower bound keeps the scale above zero.
    args.playerScale = in(d, 0.1f, 3);
    args.defaultBlendTime = in(d, 0, 1);
    args.trace = &trace;
    const bool accurate = d.ConsumeBool();
    // Allocated before counting starts, so it does not break the no-allocation check. Both
    // sequences exist in each run, but the planner is given one of them.
    auto sequence = std::make_unique<CLocomotionSequenceAccurate>();
    CLocomotionSequenceCheap cheap;
    args.sequence = accurate ? static_cast<CLocomotionSequence*>(sequence.get()) : &cheap;

    // The counting window holds the planner call alone; it closes before the checks, whose failure
    // message could allocate.
    t_allocations = 0;
    t_counting = true;
    runMotionQuery(args);
    t_counting = false;
    require(t_allocations == 0);

    require(trace.steps <= CMotionQueryTrace::kMaxSteps);
    require(sequence->getCount() <= CLocomotionSequenceAccurate::kCapacity);
    require(finite(out.position) && finite(out.facing) && finite(out.velocity));
    require(finite(out.distanceBudget) && finite(out.timeBudget));
    require(start.time <= out.time);
    // When the cheap sequence was used, this one was not given to the planner, so the records to
    // check are those of an accurate run.
    for (int32_t i = 0; i < sequence->getCount(); ++i)
        checkAnimation(sequence->getAnimation(i), start.time);
    // A cheap run is checked through the final state's animation. If its start time is unchanged
    // it is taken for the one the query began with, which may have started before the query and
    // would wrongly fail, as 3500000 against 5000000 would.
    if (!accurate && out.animation.startTime.microseconds != start.animation.startTime.microseconds)
        checkAnimation(out.animation, start.time);
    return 0;
}
