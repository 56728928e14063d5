#pragma once
// A synthetic gather library: four units ("Scoop", "Dive", "Slide",
// "Block") of three angle groups each (-30, 45 and 90 degrees), with joint
// heights and facings chosen by hand so that a group's heights are easy to
// read: unit u, group g, animation k gathers at 0.1 + 0.2 k + 0.01 u metres.
// The "Dive" group at 45 degrees has two animations, the others one. And a
// joint sampler whose joint positions are given per animation.
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/gather/CGatherService.h"
#include "tests/game/fielding/name_id.h"

#include <map>
#include <string>
#include <vector>

namespace gathertest {

using fieldingtest::nameId;

struct LibraryAnimation {
    const char* unit;
    std::string name;
    float angle;
    vec3 joint;
    vec3 facing;
    uint8_t eventFrame;
};

inline std::vector<LibraryAnimation> fixtureAnimations()
{
    std::vector<LibraryAnimation> list;
    const char* units[4] = {"Scoop", "Dive", "Slide", "Block"};
    const float angles[3] = {-30.0f, 45.0f, 90.0f};
    for (int u = 0; u < 4; ++u)
        for (int g = 0; g < 3; ++g) {
            const int count = (u == 1 && g == 1) ? 2 : 1;
            for (int k = 0; k < count; ++k)
                list.push_back({units[u], std::string(units[u]) + "_" + std::to_string(int(angles[g])) + "_" + std::to_string(k),
                                angles[g] + 0.4f,
                                vec3(0.3f * float(g - 1), 0.1f + 0.2f * float(k) + 0.01f * float(u), 0.5f + 0.1f * float(u)),
                                vec3(0.0f, 0.0f, 1.0f), uint8_t(6 + 3 * u)});
        }
    return list;
}

// Fills the service with the fixture's units and animations.
inline void fillLibrary(CGatherService* service, const std::vector<LibraryAnimation>& animations)
{
    for (const LibraryAnimation& a : animations) {
        if (!service->findUnit(nameId(a.unit))) {
            CGatherAnimationUnitJobData* unit = service->createAnimationUnit(nameId(a.unit));
            unit->minBallSpeed = 0.5f;
            unit->maximumDistanceToStart = 1.0f;
            unit->rotationMethod = RotateNone;
        }
        CGatherAnimationJobData* d = service->getAnimation(service->createAnimation());
        d->animName = nameId(a.name.c_str());
        d->animUName = nameId(a.unit);
        d->rotationAngle = a.angle;
        d->jointPosition = a.joint;
        d->originFacing = a.facing;
        d->inSpeed = 3.0f;
        d->eventFrame = a.eventFrame;
        d->endFrame = uint8_t(a.eventFrame + 4);
    }
}

// Joint positions per animation name: every frame of the range gives them
// all, in order.
class SyntheticSampler : public CJointSampler {
public:
    std::map<uint32_t, std::vector<vec3>> positions;
    mutable int calls = 0;
    void sampleJoints(CJobManager*, uint32_t animName, int32_t fromFrame, int32_t toFrame, const uint32_t*, int32_t,
                      paJointVisitor visit, void* context) const override
    {
        ++calls;
        const auto it = positions.find(animName);
        if (it == positions.end())
            return;
        for (int32_t frame = fromFrame; frame < toFrame; ++frame)
            for (const vec3& p : it->second)
                visit(context, p);
    }
};

} // namespace gathertest
