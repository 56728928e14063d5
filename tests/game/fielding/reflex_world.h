#pragma once
// The reflex tests' small world: a reflex library filled natively, plane
// data built by hand, and straight ball paths whose samples sit at binary
// fractions, so that plane crossings fall exactly half way between two
// samples (and their times on whole microseconds).
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"
#include "game/fielding/reflex/CReflexService.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/sim/ids/CGuid.h"
#include "tests/game/physics/trajectory_ring.h"

#include <cstdint>

namespace reflextest {

inline uint32_t nameId(const char* text) { return paPermanentNames::idOf(text); }

constexpr int64_t kSampleMicroseconds = 10000;
constexpr float kStep = 0.125f; // metres per sample: 12.5 m/s
const CGuid kHitDisposal(0x00C0FFEE00000007ull);

// A ball from `from` moving by `step` per 10 ms sample, `samples` samples
// from `start`.
inline Ring straightRing(Time start, const vec3& from, const vec3& step, int32_t samples = 200)
{
    Ring ring(CBallTrajectory::create(256));
    ring->reset(-9.81f);
    for (int32_t k = 0; k < samples; ++k) {
        const vec3 p(from.x + step.x * float(k), from.y + step.y * float(k), from.z + step.z * float(k));
        ring->appendSample(Time{start.microseconds + kSampleMicroseconds * k}, p, quat::identity(), kHitDisposal, 0);
    }
    ring->publishPendingSample();
    return ring;
}

// A plane placed by hand: +z its front, x its left, y up, a wide disc, its
// earliest event 0.3 s after its start.
inline CReflexPlane& addPlane(CReflexPlaneJobData* data, const char* name, const vec3& origin)
{
    bool found = false;
    CReflexPlaneSlot& slot = data->planes.slotAt(data->planes.insert(nameId(name), &found));
    slot.plane = CReflexPlane();
    CReflexPlane& p = slot.plane;
    p.origin = origin;
    p.normal = vec3(0.0f, 0.0f, 1.0f);
    p.left = vec3(1.0f, 0.0f, 0.0f);
    p.up = vec3(0.0f, 1.0f, 0.0f);
    p.radius = 10.0f;
    p.priority = 3;
    p.earliestEventTime = 0.3f;
    return p;
}

// An animation of the library: the joint at `joint`, the animation starting
// at the origin facing +z.
inline void addAnimation(CReflexService* service, const char* plane, const char* name, const vec3& joint,
                         uint8_t eventFrame = 9)
{
    CReflexAnimationJobData* a = service->getReflexAnimation(service->createReflexAnimation());
    a->jointPosition = joint;
    a->originFacing = vec3(0.0f, 0.0f, 1.0f);
    a->animName = nameId(name);
    a->animUName = nameId(plane);
    a->eventFrame = eventFrame;
    a->throwBranchFrame = uint8_t(eventFrame + 4);
    a->turnBranchFrame = uint8_t(eventFrame + 6);
}

} // namespace reflextest
