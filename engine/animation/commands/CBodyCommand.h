#pragma once
// A body command: one request to a player's body channel, to play a clip or
// let a controller drive the body, from a time, towards a target. It carries
// its parameters (set by its creator and scripts before it starts), its
// channel record (the run-time state the channel and controller update) and
// a counted reference to its controller. Commands are counted references
// themselves, shared by the channel, poses, scripts and listeners.
#include "engine/animation/commands/CAnimationBitMask.h"
#include "engine/animation/commands/CAnimationCommand.h"
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"

class CAnimationProvider;

#include <cfloat>
#include <cstdint>

// The parameters; a field counts as set when it differs from a
// default-constructed record's (defaultBodyCommandParams).
struct CBodyCommandParams {
    static constexpr uint8_t kNoIKTarget = 128;
    static constexpr int8_t kNoTime = 127;

    paString anim;
    Time startTime{-1};
    vec2 poseOffset{FLT_MAX, FLT_MAX};
    vec2 poseDirection{0, 0};
    Time targetTime{-1};
    vec2 targetPos{FLT_MAX, FLT_MAX};
    uint8_t moveThroughTargetPos = 1;
    vec2 targetFacing{0, 0};
    vec2 targetPoseDirection{0, 0};
    uint8_t leftHandIKTargetId = kNoIKTarget;
    paString leftHandIKTargetJointName;
    vec3 leftHandIKTargetPosition{FLT_MAX, FLT_MAX, FLT_MAX};
    paString leftHandIKReferenceAJointName;
    paString leftHandIKReferenceBJointName;
    uint8_t rightHandIKTargetId = kNoIKTarget;
    paString rightHandIKTargetJointName;
    vec3 rightHandIKTargetPosition{FLT_MAX, FLT_MAX, FLT_MAX};
    paString rightHandIKReferenceAJointName;
    paString rightHandIKReferenceBJointName;
    float timeFraction = 0.0f;
    float frameTime = 1.0f / 30.0f;
    float animdriveRate = -1.0f;
    float offset = 0.0f;
    CAnimationBitMask tags;
    int8_t time = kNoTime;
    uint8_t loopCount = 0;
    uint8_t preference = 0;
    CMotionStateEnum locomotionState = kMotionState_None;
    uint8_t looping = 1;
    uint8_t disableFootFallMatching = 0;
    uint8_t animDriveRotation = 0;
    uint8_t strictMotionFromPosePosition = 0;
    uint8_t footFallMatching = 0;
    float playrate = 1.0f;
    float targetPlayRate = -1.0f;

    CBodyCommandParams() = default;
    explicit CBodyCommandParams(const paString& name) : anim(name) {}

    bool hasStartTime() const;
    bool hasPoseOffset() const;
    bool hasPoseDirection() const;
    bool hasTargetTime() const;
    bool hasTargetPos() const;
    bool hasTargetFacing() const;
    bool hasTargetPoseDirection() const;
    bool hasLeftHandIKTarget() const;
    bool hasRightHandIKTarget() const;
    bool hasLeftHandIKTargetPosition() const;
    bool hasRightHandIKTargetPosition() const;
    bool hasTime() const;
};

// The default-constructed record the is-set tests compare with.
const CBodyCommandParams& defaultBodyCommandParams();

struct CBodyCommandPlayState {
    static constexpr int32_t kContextCount = 3;
    static constexpr int32_t kEndless = 2147483647;

    int32_t contextHandles[kContextCount] = {-1, -1, -1};
    float contextWeights[kContextCount] = {};
    int32_t contextCount = 0;
    float motionScale = 0.0f;
    float duration = 0.0f;
    uint8_t footFallsMatched = 0;
    Time lastUpdate{};
    float fraction = 0.0f;
    float previousFraction = 0.0f;
    int32_t loopsToPlay = 0;
    uint16_t loopsPlayed = 0;
    uint8_t locked = 0;
    vec2 facing{0, 0};
    vec2 heading{0, 0};
    vec2 velocity{0, 0};
    vec2 rootVelocity{0, 0};
    Time startTime{};
    float startFraction = 0.0f;
    vec2 startBaseDirection{0, 0};
    vec2 targetBaseDirection{0, 0};
    uint8_t driftCorrection = 0;
    float startDuration = 0.0f;
    vec3 contactTarget{0, 0, 0};
    vec2 contactStartPosePosition{0, 0};
    vec2 contactStartPoseDirection{0, 0};
    vec3 blendAnimDrive{0, 0, 0};
    float playRate = 0.0f;
    vec2 controllerVector{0, 0};
};

struct CBodyCommandChannels {
    static constexpr int32_t kControllerDataSize = 48;

    vec2 posePosition{0, 0};
    vec2 poseDirection{0, 0};
    alignas(8) uint8_t controllerData[kControllerDataSize] = {};
    CBodyCommandPlayState play;
};

enum CBodyCommandState : int32_t {
    kBodyCommand_Created = 0,
    kBodyCommand_Queued = 1,
    kBodyCommand_Playing = 2,
    kBodyCommand_BlendingOut = 3,
    kBodyCommand_Finished = 4,
};

class CBodyCommand final : public CAnimationCommand {
public:
    // The controller is never null: it is held while the command lives.
    CBodyCommand(const paString& name, CBodyAnimationController* controller);
    ~CBodyCommand() override;

    const paLuaClassInfo* getClassInfo() const override;
    bool isPlaying() const override;
    bool isFinished() const override;
    float getTimeUntilAnimFrame(int32_t frame) const override;
    float getTimeRemaining() const override;
    const char* getAnim() const override { return params.anim.c_str(); }
    float getAnimationTime() const override;
    bool isBlendCommand() const override { return false; }

    bool isCurrent() const { return state == kBodyCommand_Playing; }
    bool isEnding() const { return state == kBodyCommand_BlendingOut || state == kBodyCommand_Finished; }
    bool hasBeenQueued() const { return state > kBodyCommand_Created; }
    float getTimeFraction() const;
    float getAnimDuration() const { return channels.play.duration; }
    float getPlayRate() const { return channels.play.playRate; }
    bool wasFootFallMatched() const { return channels.play.footFallsMatched != 0; }
    bool isLocked() const { return channels.play.locked != 0; }
    void lock() { channels.play.locked = 1; }
    CBodyAnimationController* getController() const { return m_controller; }

    CBodyCommandParams params;
    CBodyCommandChannels channels;
    CBodyCommandState state = kBodyCommand_Created;

private:
    CBodyAnimationController* m_controller; // lifetime: a counted reference (hold/drop)
};

// The name a command's transitions are found under: its clip's transition
// alias when its name is a clip of the provider, else its controller's;
// "default" with no command. An absent alias reads "".
const char* getCommandTransitionName(CAnimationProvider* provider, const CBodyCommand* command);

PA_LUA_CLASS(CBodyCommand, g_CBodyCommandClassInfo);
PA_LUA_CLASS(CBodyCommandParams, g_CBodyCommandParamsClassInfo);
PA_LUA_CLASS(CBodyCommandChannels, g_CBodyCommandChannelsClassInfo);
extern int32_t g_CBodyCommandRegistration;
// "CBodyCommand", "CBodyCommandParams", "CBodyCommandChannels".
void luaRegisterCBodyCommand(paLuaTableScope& scope);
