#pragma once
// Where a character looks and how its neck, head, eyes and lids may turn:
// the record the character visual fills each frame and hands to the
// body-shape job, which turns the joints and clears needsReset. Everything
// before `skeleton` is the job's input buffer, copied as bytes (jobInputBytes),
// so the record holds no pointer before it.
#include "engine/core/math/paVector.h"
#include "game/characters/CCricketHeadLookAtConfig.h"

#include <cstddef>
#include <cstdint>

class CBlendShapeRuleTable;
class CCharacterSkeleton;
class CJointTable;
struct CCricketCharacterVisualConfig;

class alignas(16) CCricketHeadLookAtState {
public:
    enum Joint : int32_t {
        kNeck,
        kHead,
        kSpine2,
        kLeftArm,
        kRightArm,
        kLeftEye,
        kLeftUpperLid,
        kLeftLowerLid,
        kRightEye,
        kRightUpperLid,
        kRightLowerLid,
        kJointCount
    };
    static const char* const kJointNames[kJointCount];

    explicit CCricketHeadLookAtState(CCharacterSkeleton* skeleton);

    void resetLook();
    // "Neck" with everything below it, then each of the eleven joints, into
    // the table; their entry indices (-1 for a joint the skeleton lacks).
    void registerJoints(CJointTable& joints);
    void setJobFlags(bool a, bool b);
    // The configuration's head byte of the rule "eye_depth" over 255; false
    // (logged, the depth kept) for a table without that rule among its first 64.
    bool setEyeDepth(const CCricketCharacterVisualConfig& config, const CBlendShapeRuleTable& rules);
    // Target and scale as given; the config copied whole after a reset,
    // otherwise with headWeight eased towards the new one by lookToLerp over
    // the scale.
    void updateLookAt(float x, float y, float z, bool hasTarget, float turnRateScale,
                      const CCricketHeadLookAtConfig& config);
    // Every field but the smoothed point's w and the skeleton.
    void copyFrom(const CCricketHeadLookAtState& other);

    // Bytes of the job's input buffer: the record up to the skeleton.
    static constexpr size_t jobInputBytes();

    vec4 smoothedLookPoint{0, 0, 0, 0};
    int32_t jointIndices[kJointCount] = {};
    float lookState = 0.0f;
    float eyeDepth = 0.0f;
    float lookAtTurnRateScale = 0.0f;
    vec3 lookAtTarget{0, 0, 0};
    uint8_t hasLookAtTarget = 0;
    CCricketHeadLookAtConfig headLookAtConfig;
    uint8_t jobFlagA = 0;
    uint8_t jobFlagB = 0;
    uint8_t needsReset = 1;
    uint32_t extra[2] = {};
    CCharacterSkeleton* skeleton = nullptr;
};

constexpr size_t CCricketHeadLookAtState::jobInputBytes() { return offsetof(CCricketHeadLookAtState, skeleton); }
