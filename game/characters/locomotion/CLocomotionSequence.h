#pragma once
// Planned locomotion: sequences of locomotion animations and the rules that
// turn one motion candidate into an animation and advance the planner's
// context. The accurate sequence keeps every animation it is given (with
// blending and overlap); the cheap one keeps none and only advances the
// context, for estimates that need where and when a plan ends.
#include "game/characters/locomotion/CLocomotionAnimation.h"

#include "engine/animation/commands/CBodyAnimationController.h"

#include <cstdint>
#include <optional>

class CMotionSet;
struct CMotionQueryEntry;

// The planner's working record: the last animation planned, which ends at
// `time`, and where the player is then. Budgets cut what is appended: a
// motion covers at most distanceBudget along its travel direction and lasts
// at most timeBudget.
struct CMotionStateContext {
    CLocomotionAnimation animation;
    int32_t state = kMotionState_None;
    vec2 position{0, 0};
    vec2 facing{0, 0};
    vec2 velocity{0, 0};
    Time time{0};
    float distanceBudget = 0;
    float timeBudget = 0;
};

// What to append: the candidate (its anim-unit entry names the clip and the
// motion) and how to play it. Absent optionals take the rules' defaults.
struct CLocomotionMotionRequest {
    // 0: start at the phase following the previous motion's feet; 1: go on at
    // the previous animation's phase; 2: start at startFraction.
    enum Mode : int32_t { kFollowPhase = 0, kContinue = 1, kGivenFraction = 2 };

    const CMotionQueryEntry* candidate = nullptr;
    std::optional<float> duration;
    int32_t mode = kFollowPhase;
    std::optional<float> blendTime; // negative: no overlap with the previous one
    std::optional<float> startFraction;
    std::optional<vec2> facing; // the facing to end with
    vec2 direction{0, 1};       // the way to travel
    std::optional<float> endSpeed;
    float startPlayRate = 1;
    float endPlayRate = 1;
    CMotionStateEnum state = kMotionState_None;
};

class CLocomotionSequence {
public:
    virtual ~CLocomotionSequence() = default;
    // Appends the motion and advances the context; the new animation, or
    // null when nothing was appended (the context then stays as it was,
    // except when a looping motion lengthens the last one).
    virtual const CLocomotionAnimation* appendMotion(CMotionStateContext& context, const CMotionSet* motions,
                                                     float playerScale, const CLocomotionMotionRequest& request) = 0;
};

// Where a sequence has its player at a time: the position, the animation it
// is in and how far into its motion.
struct CLocomotionPosition {
    vec2 position{0, 0};
    const CLocomotionAnimation* animation = nullptr;
    float fraction = 0;
};

class CLocomotionSequenceAccurate final : public CLocomotionSequence {
public:
    static constexpr int32_t kCapacity = 48;

    const CLocomotionAnimation* appendMotion(CMotionStateContext& context, const CMotionSet* motions,
                                             float playerScale, const CLocomotionMotionRequest& request) override;

    // The last animation whose span holds t (so the later one at a shared
    // boundary); past the end, the last one carried on at its exit velocity.
    // False before the end of an animation no span holds, for an empty list
    // or a last animation without a motion.
    bool getPositionAtTime(Time t, const CMotionSet* motions, float playerScale, CLocomotionPosition* out) const;
    // A new empty animation at the end; null when the list is full.
    CLocomotionAnimation* addAnimationRecord();

    int32_t getCount() const { return m_count; }
    const CLocomotionAnimation& getAnimation(int32_t index) const { return m_animations[index]; }
    CLocomotionAnimation& getAnimation(int32_t index) { return m_animations[index]; }
    Time getLastExitTime() const { return m_lastExitTime; }

private:
    int32_t m_count = 0;
    CLocomotionAnimation m_animations[kCapacity];
    // The latest time a non-looping motion appended may be left (-1: none).
    Time m_lastExitTime{-1};
};

class CLocomotionSequenceCheap final : public CLocomotionSequence {
public:
    // Writes the animation into the context's own and returns that.
    const CLocomotionAnimation* appendMotion(CMotionStateContext& context, const CMotionSet* motions,
                                             float playerScale, const CLocomotionMotionRequest& request) override;
};

PA_LUA_VALUE_CLASS(CMotionStateContext, g_CMotionStateContextClassInfo);
PA_LUA_CLASS(CLocomotionSequence, g_CLocomotionSequenceClassInfo);
PA_LUA_CLASS(CLocomotionSequenceAccurate, g_CLocomotionSequenceAccurateClassInfo);
PA_LUA_CLASS(CLocomotionSequenceCheap, g_CLocomotionSequenceCheapClassInfo);
// "CMotionStateContext" (a constructor only), "CLocomotionSequence",
// "CLocomotionSequenceAccurate", "CLocomotionSequenceCheap".
extern int32_t g_CLocomotionSequenceRegistration;
void luaRegisterCLocomotionSequence(paLuaTableScope& scope);
