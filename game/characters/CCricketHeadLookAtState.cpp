/*
 * Keeps one character's look-at input for the body-shape job: joint table entries, job flags, eye
 * depth, target and easing settings. registerJoints fills the joint indices and, like resetLook,
 * raises needsReset. While that flag stands, updateLookAt takes the configuration whole; once it
 * is cleared, each update eases the head weight on from its previous value. copyFrom carries the
 * same data from one record to another.
 */
#include "game/characters/CCricketHeadLookAtState.h"

#include "engine/core/base/paLog.h"
#include "game/characters/CJointTable.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include <cstring>
#include <type_traits>

static_assert(std::is_standard_layout_v<CCricketHeadLookAtState>, "the job copies the record's head as bytes");

const char* const CCricketHeadLookAtState::kJointNames[kJointCount] = {
    "Neck",           "Head",           "Spine2",           "LeftArm",        "RightArm",         "FJ_EyeBalls_L_",
    "FJ_EyeLidUpper_L_", "FJ_EyeLidLower_L_", "FJ_EyeBalls_R_", "FJ_EyeLidUpper_R_", "FJ_EyeLidLower_R_"};

CCricketHeadLookAtState::CCricketHeadLookAtState(CCharacterSkeleton* owner) : skeleton(owner) {}

void CCricketHeadLookAtState::resetLook()
{
    lookState = 0.0f;
    needsReset = 1;
}

void CCricketHeadLookAtState::registerJoints(CJointTable& joints)
{
    // Going first with its children, Neck brings its branch into the table; the loop then just
    // gets the existing index for a joint already there.
    joints.addJoint("Neck", true);
    for (int32_t i = 0; i < kJointCount; ++i)
        jointIndices[i] = joints.addJoint(kJointNames[i], false);
    needsReset = 1;
}

void CCricketHeadLookAtState::setJobFlags(bool a, bool b)
{
    jobFlagA = a ? 1 : 0;
    jobFlagB = b ? 1 : 0;
}

bool CCricketHeadLookAtState::setEyeDepth(const CCricketCharacterVisualConfig& config,
                                          const CBlendShapeRuleTable& rules)
{
    const int32_t count = rules.getCount() < CCCHeadBlendShapes::kCount ? rules.getCount() : CCCHeadBlendShapes::kCount;
    for (int32_t i = 0; i < count; ++i) {
        const paString& name = rules.getRule(i).name;
        if (!name.isNull() && name.equals("eye_depth")) {
            // Rule i and weight i share one index; a byte of 51 gives 0.2 and 255 gives 1.
            eyeDepth = float(config.headBlendShapes.weights[i]) / 255.0f;
            return true;
        }
    }
    // The rules are the game's data: a table without the rule leaves the
    // eyes where they were rather than stopping the program.
    paLogLine("CCricketHeadLookAtState: no blend-shape rule \"eye_depth\" among the first %d",
              int(CCCHeadBlendShapes::kCount));
    return false;
}

void CCricketHeadLookAtState::updateLookAt(float x, float y, float z, bool hasTarget, float turnRateScale,
                                           const CCricketHeadLookAtConfig& config)
{
    lookAtTarget = vec3{x, y, z};
    hasLookAtTarget = hasTarget ? 1 : 0;
    lookAtTurnRateScale = turnRateScale;
    if (needsReset) {
        headLookAtConfig = config;
        return;
    }
    // The old weight must be read before the next line overwrites it with the new target.
    const float h = headLookAtConfig.headWeight;
    headLookAtConfig = config;
    // With h 0.2, a new weight of 1, lookToLerp 0.1 and scale 0.5, the step is 0.2 and the result
    // 0.36.
    headLookAtConfig.headWeight = h + (config.headWeight - h) * (config.lookToLerp / turnRateScale);
}

void CCricketHeadLookAtState::copyFrom(const CCricketHeadLookAtState& other)
{
    if (&other == this)
        return;
    // The byte copy covers this field too, so the record's own w is set aside and put back.
    const float w = smoothedLookPoint.w;
    std::memcpy(static_cast<void*>(this), &other, jobInputBytes());
    smoothedLookPoint.w = w;
}
