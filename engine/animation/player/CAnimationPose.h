#pragma once
// Where a joint will be at a given frame of an animation, for the fielding
// and batting code: the pose replays commands from the start on a player
// animation set aside for queries, evaluates its network at once (with the
// pose queries' own scratch area) and reads the joint back from the scene.
// Every query resets that player animation's channels, so it must never be
// one that is shown.
//
// The pose holds its player animation through its own Lua value
// (luaKeepWith) and finds it again by its registry record at each use, so
// one a script finalised by hand, or let go, is seen as gone; once that
// player animation is gone or disposed, or while its network group has a
// kick outstanding, the pose's calls are Lua errors (getUnavailableReason).
#include "engine/animation/player/CJointSampler.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBlendCommand;
class CBodyCommand;
class CJobManager;
class CPlayerAnimation;
class CPlayerAnimationInstance;

struct CJointPose {
    vec3 position;
    quat rotation;
};

// Called per joint per frame with the joint's pose.
using paJointPoseVisitor = void (*)(void* user, const CJointPose& pose);

class CAnimationPose final : public CJointSampler {
public:
    // One frame of every command the pose plays.
    static constexpr float kFrameSeconds = 1.0f / 30.0f;

    void setPlayerAnimation(CPlayerAnimation* animation);
    // The player animation while it lives, else null.
    CPlayerAnimation* getPlayerAnimation() const { return m_animation.resolve(); }
    bool isLoaded() const { return getPlayerAnimation() != nullptr; }

    const char* getUnavailableReason() const override;

    // The joint pose of a body command and an optional blend command (both
    // changed: blend-in time 0, the body's offset spent). False, with
    // nothing touched, while unavailable or without a body command.
    bool getJointPosAtCommand(CJobManager* jobs, const char* joint, CBodyCommand* body, CBlendCommand* blend,
                              bool local, float scale, CJointPose* out) const;
    // As above with commands made for the clips; no blend for an empty
    // blend name. The blend frame is truncated to whole frames.
    bool getJointPosAt(CJobManager* jobs, const char* joint, const char* bodyAnim, float bodyFrame,
                       const char* blendAnim, float blendFrame, bool local, float scale, CJointPose* out) const;
    // For each frame from first up to but not including end, each joint in
    // the order given: visit(user, its pose). False while unavailable.
    bool sampleJointsOverFrames(CJobManager* jobs, const char* const* joints, int32_t jointCount, const char* clip,
                                int32_t firstFrame, int32_t endFrame, bool local, float scale,
                                paJointPoseVisitor visit, void* user) const;

    void sampleJoints(CJobManager* jobs, uint32_t animName, int32_t fromFrame, int32_t toFrame,
                      const uint32_t* joints, int32_t jointCount, paJointVisitor visit,
                      void* context) const override;

private:
    struct Root {
        vec2 position;
        vec2 facing;
    };

    // Resets the channels, starts the commands and steps to the body's
    // offset; the network is not evaluated yet.
    Root start(CPlayerAnimationInstance& instance, CBodyCommand* body, CBlendCommand* blend) const;
    // The joint as the last evaluation left it, carried by the root unless
    // local, and scaled.
    CJointPose readJoint(CPlayerAnimation& animation, const char* joint, const Root& root, bool local,
                         float scale) const;

    CPlayerAnimationRecord m_animation; // its value is kept with the pose's Lua value
};

PA_LUA_CLASS(CAnimationPose, g_CAnimationPoseClassInfo);
extern int32_t g_CAnimationPoseRegistration;
// "CAnimationPose" (constructible, a CJointSampler).
void luaRegisterCAnimationPose(paLuaTableScope& scope);
