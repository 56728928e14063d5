/*
 * Builds inputs for locomotion tests entirely in memory: motions are described as plain structs,
 * packed into a blob by the animblob writer and read back through the engine's own fromBlob. One
 * fixture yields single append requests and a fresh context for them; the other ties motions to
 * units and units to named references, then hands everything over as the arguments of a query.
 * Each step uses the one before, so motions come first, then units, then references and
 * configuration. Requests and queries carry pointers into the fixture, which therefore has to
 * outlive them.
 */
#pragma once
// A small motion set for the locomotion tests: a looping run, a start with a
// late exit frame and a plain step, each one second long and moving straight
// ahead; candidates naming them; a context at the origin facing +z.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/core/text/paHash.h"
#include "game/characters/locomotion/CLocomotionSequence.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/locomotion/CMotionQuery.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "tools/blobpack/animblob.h"

#include <iterator>
#include <string>
#include <vector>

namespace tvtest {

struct LocomotionFixture {
    // The values double as indices into entries, candidates and the motion set, so their order has
    // to match both the list given to writeMotionSet and the names array in the constructor.
    enum Motion { kRun, kStart, kStep, kMotionCount };

    // Holds the blob that motions is read from, so leave it untouched for as long as motions is in
    // use.
    std::vector<uint8_t> bytes;
    const CMotionSet* motions = nullptr;
    CAnimUnitEntry entries[kMotionCount] = {};
    // Each candidate points at the element of entries with the same index, so a copied fixture
    // would still refer to the entries of the original.
    CMotionQueryEntry candidates[kMotionCount] = {};

    LocomotionFixture()
    {
        auto motion = [](const char* clip, float metres, float out, uint8_t exitFrame, uint8_t flags) {
            animblob::Motion m;
            m.clip = clip;
            m.endMovementZ = metres;
            m.outVelocityZ = out;
            m.endFacing = 32768; // straight on, within 0.0001 rad
            m.frames = 30;
            // Counted in 30 frames over one second, so the start's exit frame 24 falls at 0.8 s.
            m.exitFrame = exitFrame;
            m.flags = flags;
            return m;
        };
        bytes = animblob::writeMotionSet(
            {motion("run", 3.0f, 3.0f, 0, 0x80), motion("start", 1.0f, 2.0f, 24, 0), motion("step", 1.0f, 1.0f, 0, 0)});
        motions = CMotionSet::fromBlob(bytes.data(), uint32_t(bytes.size()));
        const char* const names[kMotionCount] = {"run", "start", "step"};
        for (int32_t i = 0; i < kMotionCount; ++i) {
            entries[i].clipHash = fnv1aHashLower(names[i]);
            entries[i].motionIndex = int16_t(i);
            candidates[i].entry = &entries[i];
            // If the blob fails to load, the candidates get a null motion and construction still
            // completes; a test can then assert on motions.
            candidates[i].motion = motions ? motions->getMotion(i) : nullptr;
        }
    }

    static CMotionStateContext start()
    {
        CMotionStateContext k;
        k.facing = vec2(0, 1);
        // Far more than the few metres and seconds these motions use, so no budget cut happens
        // unless a test lowers a budget itself.
        k.distanceBudget = 100.0f;
        k.timeBudget = 100.0f;
        return k;
    }

    // A motion along +z of the given length (absent: the motion's own) and rates.
    CLocomotionMotionRequest request(Motion m, std::optional<float> duration = {},
                                     CMotionStateEnum state = kMotionState_Moving, float startRate = 1.0f,
                                     float endRate = 1.0f) const
    {
        CLocomotionMotionRequest r;
        r.candidate = &candidates[m];
        r.duration = duration;
        // A given fraction of 0 plays the motion from its beginning whatever came before it.
        // blendTime is left at the request's own default, which the sequence tests observe as 0.2
        // s.
        r.mode = CLocomotionMotionRequest::kGivenFraction;
        r.startFraction = 0.0f;
        r.direction = vec2(0, 1);
        r.startPlayRate = startRate;
        r.endPlayRate = endRate;
        r.state = state;
        return r;
    }
};

// A whole locomotion for the planner: runs at four speeds, starts, stops,
// a turn, strafes, a strafe start and strafe turns, with their units, the
// movement units naming them, a configuration and attributes. Every motion
// moves along +z of its own frame.
struct LocomotionPlannerFixture {
    std::vector<uint8_t> motionBytes, unitBytes;
    const CMotionSet* motions = nullptr;
    const CAnimUnits* animUnits = nullptr;
    CMovementAnimationUnits units;
    CMovementConfig config;
    CMovementAttributes attributes{};

    struct MotionSpec {
        const char* clip;
        float metres;    // along +z
        float out;       // exit speed along +z
        float inSpeed;   // entry speed
        uint8_t frames;
        bool looped;
    };

    // The units by name; `without` leaves those out of the movement units.
    explicit LocomotionPlannerFixture(std::vector<std::string> without = {})
    {
        const MotionSpec specs[] = {
            {"walk", 1.0f, 1.0f, 1.0f, 30, true},       {"jog", 2.5f, 2.5f, 2.5f, 30, true},
            {"run", 4.0f, 4.0f, 4.0f, 30, true},        {"sprint", 6.0f, 6.0f, 6.0f, 30, true},
            {"start_l", 1.0f, 2.0f, 0.0f, 24, false},   {"start_r", 1.0f, 2.0f, 0.0f, 24, false},
            {"walkstop", 0.6f, 0.0f, 2.0f, 18, false},  {"stopface", 0.9f, 0.0f, 2.0f, 24, false},
            {"turn", 0.5f, 1.0f, 0.0f, 15, false},      {"strafe", 2.0f, 2.0f, 2.0f, 30, true},
            {"strafe_fast", 3.0f, 3.0f, 3.0f, 30, true}, {"strafe_start", 1.0f, 3.0f, 0.0f, 15, false},
            {"strafe_turn", 0.5f, 2.0f, 2.0f, 15, false},
        };
        std::vector<animblob::Motion> list;
        for (const MotionSpec& m : specs) {
            animblob::Motion a;
            a.clip = m.clip;
            a.endMovementZ = m.metres;
            a.outVelocityZ = m.out;
            // Stored as a 16-bit fraction of 16 and rounded down, so an entry speed of 2 becomes
            // 8191. A speed above 16 would not fit.
            a.entrySpeed = uint16_t(m.inSpeed / 16.0f * 65535.0f);
            a.endFacing = 32768; // straight on
            a.frames = m.frames;
            // Motions that do not loop can be left half way through: frame 12 of 24 or, by integer
            // division, frame 7 of 15.
            a.exitFrame = m.looped ? 0 : uint8_t(m.frames / 2);
            a.flags = m.looped ? 0x80 : 0;
            list.push_back(a);
        }
        motionBytes = animblob::writeMotionSet(list);
        motions = CMotionSet::fromBlob(motionBytes.data(), uint32_t(motionBytes.size()));
        auto entry = [&](const char* clip, float speed, int16_t key = 0) {
            int16_t index = 0;
            // The motion list was filled in the order of specs, so a clip's position there is also
            // its motion index. A name missing from specs would run to the end and give 13, one
            // past the last motion.
            for (; index < int16_t(std::size(specs)); ++index)
                if (std::string(specs[index].clip) == clip)
                    break;
            animblob::UnitEntry e;
            e.clip = clip;
            e.keyValue = key;
            // Packed into a byte with 12 as full scale and rounded down, so 6 becomes 127 and 2.5
            // becomes 53; value keeps the speed unrounded.
            e.speed = uint8_t(speed * 255.0f / 12.0f);
            e.motionIndex = index;
            e.value = speed;
            return e;
        };
        // An entry's speed is its motion's exit speed, except for the two stops, which exit at 0
        // and are listed at their entry speed of 2. Change these together with specs.
        const std::vector<animblob::Unit> unitList = {
            {"move", {entry("walk", 1), entry("jog", 2.5f), entry("run", 4), entry("sprint", 6)}},
            {"strafe", {entry("strafe", 2), entry("strafe_fast", 3)}},
            {"turn", {entry("turn", 1)}},
            {"startface_l", {entry("start_l", 2)}},
            {"startface_r", {entry("start_r", 2)}},
            {"stopface_r", {entry("stopface", 2)}},
            {"walkstop_l", {entry("walkstop", 2)}},
            {"strafe_start", {entry("strafe_start", 3)}},
            {"strafe_turn", {entry("strafe_turn", 2)}},
        };
        unitBytes = animblob::writeUnits(unitList);
        animUnits = CAnimUnits::fromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
        auto name = [&](CAnimUnitRef* ref, const char* unit, const char* field) {
            // Compares with the field's name, not the unit's: leaving out AdjustMove still keeps
            // Move, though both use the unit "move". A reference skipped here stays as it was
            // constructed.
            for (const std::string& w : without)
                if (w == field)
                    return;
            ref->set(animUnits, -1, unit);
        };
        name(&units.Move, "move", "Move");
        name(&units.AdjustMove, "move", "AdjustMove");
        name(&units.Strafe, "strafe", "Strafe");
        name(&units.Turn, "turn", "Turn");
        name(&units.StartFace_L, "startface_l", "StartFace_L");
        name(&units.StartFace_R, "startface_r", "StartFace_R");
        name(&units.StopFace_R, "stopface_r", "StopFace_R");
        name(&units.WalkStop_L, "walkstop_l", "WalkStop_L");
        name(&units.StrafeStart, "strafe_start", "StrafeStart");
        name(&units.StrafeTurn_BackToForward_L, "strafe_turn", "StrafeTurn_BackToForward_L");
        name(&units.StrafeTurn_BackToForward_R, "strafe_turn", "StrafeTurn_BackToForward_R");
        name(&units.StrafeTurn_ForwardToBack_L, "strafe_turn", "StrafeTurn_ForwardToBack_L");
        name(&units.StrafeTurn_ForwardToBack_R, "strafe_turn", "StrafeTurn_ForwardToBack_R");

        // The first three values are the speeds of walk, jog and run; the last, 7, lies above the
        // sprint's 6.
        config.turnrate_speed_bracket = vec4(1.0f, 2.5f, 4.0f, 7.0f);
        config.turnrange_speed_bracket = vec4(1.0f, 2.5f, 4.0f, 7.0f);
        config.strafeFacingCosa = 0.0f;
        config.strafeMovedirCosa = 0.7f;
        config.strafeMinSpeed = 1.0f;
        config.acceleration_lowspeed_lowurgency = 2.0f;
        config.deceleration_lowspeed_lowurgency = 3.0f;
        config.strafe_acceleration_lowspeed_lowurgency = 2.0f;
        config.strafe_deceleration_lowspeed_lowurgency = 3.0f;
        // These turn rates and ranges are lower than those in the attributes below (180 against
        // 360, 30 against 60 to 90), so a result can show which of the two was used.
        config.idle_turnrate_lowurgency = config.walk_turnrate_lowurgency = 180.0f;
        config.jog_turnrate_lowurgency = config.run_turnrate_lowurgency = config.sprint_turnrate_lowurgency = 180.0f;
        config.idle_turnrange_lowurgency = config.walk_turnrange_lowurgency = 30.0f;
        config.jog_turnrange_lowurgency = config.run_turnrange_lowurgency = config.sprint_turnrange_lowurgency = 30.0f;
        config.turn_playrate_lowurgency = 1.0f;
        config.start_face_playrate_lowurgency = 0.8f;
        config.strafe_start_playrate_lowurgency = 0.8f;
        config.adjustDistance = 1.0f;
        // Assigned after the references are set, so that the configuration and the units pointer
        // given out by query name the same units.
        config.animUnits = units;

        namespace Q = paMovementQuantities;
        float* v = attributes.values;
        v[Q::kAcceleration] = 4.0f;
        v[Q::kAccelerationLowspeed] = 3.0f;
        v[Q::kDeceleration] = 6.0f;
        v[Q::kDecelerationLowspeed] = 5.0f;
        v[Q::kStartFacePlayrate] = 1.0f;
        v[Q::kStopPlayrate] = 1.0f;
        v[Q::kStrafeAcceleration] = 3.0f;
        v[Q::kStrafeAccelerationLowspeed] = 2.0f;
        v[Q::kStrafeDeceleration] = 4.0f;
        v[Q::kStrafeDecelerationLowspeed] = 3.0f;
        v[Q::kStrafeSpeed] = 3.0f;
        v[Q::kStrafeStartPlayrate] = 1.0f;
        v[Q::kStrafeTurnrate] = 180.0f;
        // Writes every index between the two ends, so it relies on the turn rates from idle to
        // sprint being consecutive; the play rate loop below does the same.
        for (int32_t i = Q::kIdleTurnrate; i <= Q::kSprintTurnrate; ++i)
            v[i] = 360.0f;
        for (int32_t i = Q::kIdleTurnPlayrate; i <= Q::kSprintTurnPlayrate; ++i)
            v[i] = 1.0f;
        v[Q::kIdleTurnrange] = 60.0f;
        v[Q::kWalkTurnrange] = 60.0f;
        v[Q::kJogTurnrange] = 75.0f;
        v[Q::kRunTurnrange] = 90.0f;
        v[Q::kSprintTurnrange] = 90.0f;
        v[Q::kMaxTurnOutspeed] = 4.0f;
        v[Q::kLowspeedAccelerationThreshold] = 2.0f;
        v[Q::kStrafeLowspeedAccelerationThreshold] = 2.0f;
        // Equal to the sprint, the fastest entry of the move unit.
        attributes.maxSpeed = 6.0f;
    }

    // A query of this locomotion from start to a standing target.
    CMotionQueryArgs query(CMotionStateContext* out, const CMotionStateContext* start, vec2 target,
                           CLocomotionSequence* sequence) const
    {
        // out, start and sequence belong to the caller, while the remaining pointers lead into
        // this fixture.
        CMotionQueryArgs a;
        a.out = out;
        a.start = start;
        a.targetPosition = target;
        a.targetFacing = vec2(0, 1);
        a.attributes = &attributes;
        a.config = &config;
        a.units = &units;
        a.motionSet = motions;
        a.animUnits = animUnits;
        a.sequence = sequence;
        return a;
    }

    // Standing at the origin facing +z at time 10 s, or moving along +z.
    static CMotionStateContext standing(float speed = 0.0f)
    {
        CMotionStateContext k;
        k.facing = vec2(0, 1);
        k.velocity = vec2(0, speed);
        // The clock does not start at zero, so expected times have to be counted from 10 s.
        k.time = Time::fromSeconds(10.0);
        return k;
    }
};

inline int64_t microsecondsOf(double seconds) { return Time::fromSeconds(seconds).microseconds; }

} // namespace tvtest
