#pragma once
// A small motion set for the locomotion tests: a looping run, a start with a
// late exit frame and a plain step, each one second long and moving straight
// ahead; candidates naming them; a context at the origin facing +z.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/core/text/paHash.h"
#include "game/characters/locomotion/CLocomotionSequence.h"
#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvtest {

struct LocomotionFixture {
    enum Motion { kRun, kStart, kStep, kMotionCount };

    std::vector<uint8_t> bytes;
    const CMotionSet* motions = nullptr;
    CAnimUnitEntry entries[kMotionCount] = {};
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
            candidates[i].motion = motions ? motions->getMotion(i) : nullptr;
        }
    }

    static CMotionStateContext start()
    {
        CMotionStateContext k;
        k.facing = vec2(0, 1);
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
        r.mode = CLocomotionMotionRequest::kGivenFraction;
        r.startFraction = 0.0f;
        r.direction = vec2(0, 1);
        r.startPlayRate = startRate;
        r.endPlayRate = endRate;
        r.state = state;
        return r;
    }
};

inline int64_t microsecondsOf(double seconds) { return Time::fromSeconds(seconds).microseconds; }

} // namespace tvtest
