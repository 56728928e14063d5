#pragma once
// Where joints of an animation are, frame by frame: what the ground-ball
// gathering asks of a pose to build a pick-up's grounded footprint. The
// animation pose is the implementation; tests give their own.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CJobManager;

// Called once per joint position per frame.
using paJointVisitor = void (*)(void* context, const vec3& position);

class CJointSampler {
public:
    virtual ~CJointSampler() = default;
    // Why the sampler cannot sample now (a script's mistake it can name), or
    // null when it can. sampleJoints visits nothing while there is a reason.
    virtual const char* getUnavailableReason() const { return nullptr; }
    // Frames from fromFrame up to but not including toFrame; in each, the
    // joints (permanent-name ids) in the order given, placed in the
    // animation's own space (starting at the origin facing +z) at scale 1.
    // The jobs evaluate the poses.
    virtual void sampleJoints(CJobManager* jobs, uint32_t animName, int32_t fromFrame, int32_t toFrame,
                              const uint32_t* joints, int32_t jointCount, paJointVisitor visit,
                              void* context) const = 0;
};

PA_LUA_CLASS(CJointSampler, g_CJointSamplerClassInfo);
extern int32_t g_CJointSamplerRegistration;
// "CJointSampler": the base class of samplers, not constructible.
void luaRegisterCJointSampler(paLuaTableScope& scope);
