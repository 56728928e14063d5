/*
 * Answers questions about one body command and exposes the command, its parameters and its channel
 * record to Lua. The creator and scripts fill in the parameters; progress is then read from the
 * play state in the command's channels. The command's state is tested before those numbers: until
 * it plays, and once it has finished, the time queries do not use the stored fraction. No flag
 * records which parameters were given: one counts as unset while it equals the default record, and
 * the vector properties in Lua turn that same test into nil.
 */
#include "engine/animation/commands/CBodyCommand.h"

#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {

// Compares the bits of both floats, so -0.0 differs from 0.0 and a direction of (-0.0, 0) counts
// as set. The vec3 overload below compares by value and treats the two zeros as equal.
bool differs(const vec2& a, const vec2& b) { return std::memcmp(&a, &b, sizeof(float) * 2) != 0; }
bool differs(const vec3& a, const vec3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

} // namespace

// The has... tests compare with this one record, so changing a field's initial value in the struct
// also changes what counts as unset.
const CBodyCommandParams& defaultBodyCommandParams()
{
    static const CBodyCommandParams defaults(paString::fromCString(""));
    return defaults;
}

// Setting a time equal to the default of -1 is the same as not setting it.
bool CBodyCommandParams::hasStartTime() const { return !(startTime == defaultBodyCommandParams().startTime); }
// The default is FLT_MAX in both parts, so an offset of (0, 0) is a real value and counts as set.
bool CBodyCommandParams::hasPoseOffset() const { return differs(poseOffset, defaultBodyCommandParams().poseOffset); }
// Directions default to (0, 0), so a zero vector here means that none was given.
bool CBodyCommandParams::hasPoseDirection() const
{
    return differs(poseDirection, defaultBodyCommandParams().poseDirection);
}
bool CBodyCommandParams::hasTargetTime() const { return !(targetTime == defaultBodyCommandParams().targetTime); }
bool CBodyCommandParams::hasTargetPos() const { return differs(targetPos, defaultBodyCommandParams().targetPos); }
bool CBodyCommandParams::hasTargetFacing() const { return differs(targetFacing, defaultBodyCommandParams().targetFacing); }
bool CBodyCommandParams::hasTargetPoseDirection() const
{
    return differs(targetPoseDirection, defaultBodyCommandParams().targetPoseDirection);
}
bool CBodyCommandParams::hasLeftHandIKTarget() const
{
    return leftHandIKTargetId != defaultBodyCommandParams().leftHandIKTargetId;
}
bool CBodyCommandParams::hasRightHandIKTarget() const
{
    return rightHandIKTargetId != defaultBodyCommandParams().rightHandIKTargetId;
}
bool CBodyCommandParams::hasLeftHandIKTargetPosition() const
{
    return differs(leftHandIKTargetPosition, defaultBodyCommandParams().leftHandIKTargetPosition);
}
bool CBodyCommandParams::hasRightHandIKTargetPosition() const
{
    return differs(rightHandIKTargetPosition, defaultBodyCommandParams().rightHandIKTargetPosition);
}
// 127 means no time was given, which leaves -128 to 126 for real values. resolveTransition uses
// the same 127 to keep the table's frame count.
bool CBodyCommandParams::hasTime() const { return time != defaultBodyCommandParams().time; }

// ---- CBodyCommand ---------------------------------------------------------------------

CBodyCommand::CBodyCommand(const paString& name, CBodyAnimationController* controller)
    : params(name), m_controller(controller)
{
    // Called without a null test, as is the drop in the destructor, so the caller must pass a real
    // controller. The two calls must stay paired.
    m_controller->hold();
}

CBodyCommand::~CBodyCommand() { m_controller->drop(); }

const paLuaClassInfo* CBodyCommand::getClassInfo() const { return &g_CBodyCommandClassInfo; }

bool CBodyCommand::isPlaying() const { return state == kBodyCommand_Playing || state == kBodyCommand_BlendingOut; }

bool CBodyCommand::isFinished() const { return state == kBodyCommand_Finished; }

float CBodyCommand::getTimeUntilAnimFrame(int32_t frame) const
{
    // Created and Queued come before Playing in the enum, and this comparison depends on that
    // order.
    if (state < kBodyCommand_Playing)
        return FLT_MAX;
    if (state == kBodyCommand_Finished)
        return 0.0f;
    const CBodyCommandPlayState& p = channels.play;
    if (p.playRate == 0.0f)
        return FLT_MAX;
    return (float(frame) * params.frameTime - p.fraction * p.duration) / p.playRate;
}

// Seconds to the end of the current pass: a 3 second clip at fraction 0.5 and rate 1.5 has 1.5 /
// 1.5 = 1 second left. Loops are judged by the loopCount parameter, not by the play state's
// loopsToPlay.
float CBodyCommand::getTimeRemaining() const
{
    if (state < kBodyCommand_Playing)
        return FLT_MAX;
    if (!isPlaying())
        return 0.0f;
    // With two or more loops asked for, even the last pass reports FLT_MAX. Counts of 0 and 1 go
    // on to the calculation.
    if (params.loopCount >= 2)
        return FLT_MAX;
    const CBodyCommandPlayState& p = channels.play;
    // A rate of 0 never ends.
    return p.playRate == 0.0f ? FLT_MAX : (p.duration - p.duration * p.fraction) / p.playRate;
}

float CBodyCommand::getAnimationTime() const
{
    if (state < kBodyCommand_Playing)
        return 0.0f;
    // Gives the whole duration whatever fraction was stored last, in step with getTimeFraction,
    // which returns 1 here.
    if (state == kBodyCommand_Finished)
        return channels.play.duration;
    return channels.play.fraction * channels.play.duration;
}

float CBodyCommand::getTimeFraction() const
{
    if (state < kBodyCommand_Playing)
        return 0.0f;
    return state == kBodyCommand_Finished ? 1.0f : channels.play.fraction;
}

const char* getCommandTransitionName(CAnimationProvider* provider, const CBodyCommand* command)
{
    if (!command)
        return "default";
    if (const CAnimation* clip = provider ? provider->getAnimationByName(command->getAnim()) : nullptr) {
        const char* alias = clip->getMetadata()->getTransitionAlias();
        // A known clip without an alias does not fall back to the controller. The transition table
        // rejects empty names, so such a command can only match pairs with "default" on its side.
        return alias ? alias : "";
    }
    // Points into the controller's own string, so the result is good only while the controller
    // lives and its alias is unchanged.
    return command->getController()->transitionAlias.c_str();
}

// ---------------------------------------------------------------- Lua classes "CBodyCommand", "CBodyCommandParams", "CBodyCommandChannels"

paLuaClassInfo g_CBodyCommandClassInfo;
paLuaClassInfo g_CBodyCommandParamsClassInfo;
paLuaClassInfo g_CBodyCommandChannelsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBodyCommand, g_CBodyCommandRegistration);

namespace {

using Params = CBodyCommandParams;
using Command = CBodyCommand;

// Vectors with an unset value read nil when unset and return to it on nil.
template <class V, V Params::*M>
paLuaOptional<V> optionalVector(const Params& p)
{
    return {p.*M, differs(p.*M, defaultBodyCommandParams().*M)};
}
template <class V, V Params::*M>
void setOptionalVector(Params& p, paLuaOptional<V> value)
{
    // Nil writes back the default, such as FLT_MAX for a position, rather than zero, so that the
    // matching has... test is false again.
    p.*M = value.present ? value.value : defaultBodyCommandParams().*M;
}

template <paString Params::*M>
paString nameField(const Params& p)
{
    return p.*M;
}
template <paString Params::*M>
void setNameField(Params& p, paLuaOptional<paString> value)
{
    (p.*M).assign(value.present ? value.value : paString::fromCString(""));
}

template <uint8_t Params::*M>
bool flagField(const Params& p)
{
    return p.*M != 0;
}
template <uint8_t Params::*M>
void setFlagField(Params& p, bool value)
{
    p.*M = value ? 1 : 0;
}

template <float Params::*M>
float floatField(const Params& p)
{
    return p.*M;
}
template <float Params::*M>
void setFloatField(Params& p, float value)
{
    p.*M = value;
}

// An unset time reads as its default value, not as nil, and writing that default unsets it.
template <Time Params::*M>
Time timeField(const Params& p)
{
    return p.*M;
}
template <Time Params::*M>
void setTimeField(Params& p, Time value)
{
    p.*M = value;
}

// IK ids: nil for none (128); nil or a negative value stores none.
template <uint8_t Params::*M>
paLuaOptional<int32_t> ikId(const Params& p)
{
    return {int32_t(p.*M), p.*M != Params::kNoIKTarget};
}
template <uint8_t Params::*M>
void setIkId(Params& p, paLuaOptional<paLuaInteger> value)
{
    p.*M = (!value.present || value.value.value < 0) ? Params::kNoIKTarget : uint8_t(value.value.value);
}

int32_t getLoopCount(const Params& p) { return p.loopCount; }
// Limited from above because the field is one byte: 300 stores 255, where a plain cast would give
// 44.
void setLoopCount(Params& p, paLuaInteger v) { p.loopCount = uint8_t(v.value > 255 ? 255 : v.value); }
int32_t getTime(const Params& p) { return p.time; }
// Keeps the low eight bits and reads them as signed, so -6 passes through as byte 250 and comes
// back as -6. Writing 127 leaves the time unset.
void setTime(Params& p, paLuaInteger v) { p.time = int8_t(uint8_t(uint64_t(v.value))); }
int32_t getPreference(const Params& p) { return p.preference; }
void setPreference(Params& p, paLuaInteger v) { p.preference = uint8_t(uint64_t(v.value)); }
CAnimationBitMask getTags(const Params& p) { return p.tags; }
void setTags(Params& p, CAnimationBitMask tags) { p.tags = tags; }
CMotionStateEnum getLocomotionState(const Params& p) { return p.locomotionState; }
void setLocomotionState(Params& p, CMotionStateEnum state) { p.locomotionState = state; }
const char* paramsWatch(const Params& p) { return p.anim.c_str(); }

// The command's own parameters: the view keeps the command alive.
paLuaView<Params> commandParams(Command& c) { return {&c.params}; }
// Assigning only checks the value's class.
void setCommandParams(Command&, Params&) {}
paLuaView<CBodyCommandChannels> commandChannels(Command& c) { return {&c.channels}; }
const char* commandAnim(const Command& c) { return c.getAnim(); }
vec2 commandPosePosition(const Command& c) { return c.channels.posePosition; }
vec2 commandPoseDirection(const Command& c) { return c.channels.poseDirection; }
paLuaOptional<vec2> commandTargetFacing(const Command& c) { return {c.params.targetFacing, c.params.hasTargetFacing()}; }
bool commandFootFallMatched(const Command& c) { return c.wasFootFallMatched(); }

// Slots holding -1 are skipped and the results close up: slots {7, -1, 9} give two names. The
// weights and rates below skip the same slots, which keeps the three lists in step.
paLuaResults<const char*, 3> playingNames(const Command& c, CAnimationProvider& provider)
{
    paLuaResults<const char*, 3> names;
    for (int32_t handle : c.channels.play.contextHandles)
        if (handle != -1) {
            // A used slot without a name still adds an entry, as leaving it out would shift the
            // names against the weights and rates.
            const char* name = provider.getAnimationName(handle);
            names.add(name ? name : "");
        }
    return names;
}

paLuaResults<float, 3> playingWeights(const Command& c)
{
    paLuaResults<float, 3> weights;
    for (int32_t i = 0; i < CBodyCommandPlayState::kContextCount; ++i)
        if (c.channels.play.contextHandles[i] != -1)
            weights.add(c.channels.play.contextWeights[i]);
    return weights;
}

// The clips of a command share one play rate, repeated here once per used slot to match the names
// and weights.
paLuaResults<float, 3> playingRates(const Command& c)
{
    paLuaResults<float, 3> rates;
    for (int32_t handle : c.channels.play.contextHandles)
        if (handle != -1)
            rates.add(c.channels.play.playRate);
    return rates;
}

int32_t loopsPlayed(const Command& c) { return c.channels.play.loopsPlayed; }
int32_t loopsToPlay(const Command& c) { return c.channels.play.loopsToPlay; }
vec3 contactTarget(const Command& c) { return c.channels.play.contactTarget; }
Time startTime(const Command& c) { return c.channels.play.startTime; }
float startFraction(const Command& c) { return c.channels.play.startFraction; }
int32_t context0(const Command& c) { return c.channels.play.contextHandles[0]; }
bool testBit(const Command& c, const char* name) { return c.params.tags.test(name); }
vec2 contactStartPosition(const Command& c) { return c.channels.play.contactStartPosePosition; }
vec2 contactStartDirection(const Command& c) { return c.channels.play.contactStartPoseDirection; }
vec3 blendAnimDrive(const Command& c) { return c.channels.play.blendAnimDrive; }
float animationTime(const Command& c) { return c.getAnimationTime(); }
float timeFraction(const Command& c) { return c.getTimeFraction(); }
float animDuration(const Command& c) { return c.getAnimDuration(); }
float timeUntilFrame(const Command& c, int32_t frame) { return c.getTimeUntilAnimFrame(frame); }
bool playing(const Command& c) { return c.isPlaying(); }
bool finished(const Command& c) { return c.isFinished(); }
bool locked(const Command& c) { return c.isLocked(); }
// The class has no matching unlock call.
void lockCommand(Command& c) { c.lock(); }
CBodyAnimationController* controllerOf(const Command& c) { return c.getController(); }

// Indices 1 to 3 only: another is the script's error.
void setContextWeight(Command& c, lua_State* L, int32_t index, float weight)
{
    if (index < 1 || index > CBodyCommandPlayState::kContextCount)
        luaL_error(L, "setContextAnimationBlendTime: index %d is outside 1 to 3", index);
    // The index names the slot itself, counted from 1, not a place in the list from
    // getPlayingAnimationBlendTimes: with slots {-1, 7, -1} the only weight listed belongs to
    // index 2.
    c.channels.play.contextWeights[index - 1] = weight;
}

// Through the controller's value "playrate", which it must have.
void setPlayRate(Command& c, lua_State* L, float rate)
{
    static const paString playrate = paString::fromCString("playrate");
    // The controller decides where its rate is kept and returns a pointer to it, or null when it
    // has none. The channels passed in are this command's own.
    float* value = c.getController()->getValue(c.channels, playrate);
    if (!value)
        luaL_error(L, "setAnimationPlayRate: the controller has no value \"playrate\"");
    *value = rate;
}

} // namespace

void luaRegisterCBodyCommand(paLuaTableScope& scope)
{
    // These come first because the classes below use them: CAnimationCommand is the base of
    // CBodyCommand, the bit mask is the type of tags, and getBodyAnimationController returns a
    // controller.
    luaRunClassRegistration(scope, g_CAnimationCommandRegistration);
    luaRunClassRegistration(scope, g_CAnimationBitMaskRegistration);
    luaRunClassRegistration(scope, g_CBodyAnimationControllerRegistration);
    // Registered without members: a script can get the record from getChannels but finds no
    // properties on it.
    luaBeginClass<CBodyCommandChannels>(scope, "CBodyCommandChannels");
    // footFallMatching has a getter only, so scripts cannot assign it, and frameTime is not
    // offered at all. Vectors and hand target ids read nil when unset, while times, numbers and
    // names come back as stored.
    luaBeginClass<Params>(scope, "CBodyCommandParams")
        .property("anim", &nameField<&Params::anim>, &setNameField<&Params::anim>)
        .property("startTime", &timeField<&Params::startTime>, &setTimeField<&Params::startTime>)
        .property("poseOffset", &optionalVector<vec2, &Params::poseOffset>,
                  &setOptionalVector<vec2, &Params::poseOffset>)
        .property("poseDirection", &optionalVector<vec2, &Params::poseDirection>,
                  &setOptionalVector<vec2, &Params::poseDirection>)
        .property("targetTime", &timeField<&Params::targetTime>, &setTimeField<&Params::targetTime>)
        .property("targetPos", &optionalVector<vec2, &Params::targetPos>, &setOptionalVector<vec2, &Params::targetPos>)
        .property("moveThroughTargetPos", &flagField<&Params::moveThroughTargetPos>,
                  &setFlagField<&Params::moveThroughTargetPos>)
        .property("targetFacing", &optionalVector<vec2, &Params::targetFacing>,
                  &setOptionalVector<vec2, &Params::targetFacing>)
        .property("targetPoseDirection", &optionalVector<vec2, &Params::targetPoseDirection>,
                  &setOptionalVector<vec2, &Params::targetPoseDirection>)
        .property("leftHandIKTargetId", &ikId<&Params::leftHandIKTargetId>, &setIkId<&Params::leftHandIKTargetId>)
        .property("leftHandIKTargetJointName", &nameField<&Params::leftHandIKTargetJointName>,
                  &setNameField<&Params::leftHandIKTargetJointName>)
        .property("leftHandIKTargetPosition", &optionalVector<vec3, &Params::leftHandIKTargetPosition>,
                  &setOptionalVector<vec3, &Params::leftHandIKTargetPosition>)
        .property("leftHandIKReferenceAJointName", &nameField<&Params::leftHandIKReferenceAJointName>,
                  &setNameField<&Params::leftHandIKReferenceAJointName>)
        .property("leftHandIKReferenceBJointName", &nameField<&Params::leftHandIKReferenceBJointName>,
                  &setNameField<&Params::leftHandIKReferenceBJointName>)
        .property("rightHandIKTargetId", &ikId<&Params::rightHandIKTargetId>, &setIkId<&Params::rightHandIKTargetId>)
        .property("rightHandIKTargetJointName", &nameField<&Params::rightHandIKTargetJointName>,
                  &setNameField<&Params::rightHandIKTargetJointName>)
        .property("rightHandIKTargetPosition", &optionalVector<vec3, &Params::rightHandIKTargetPosition>,
                  &setOptionalVector<vec3, &Params::rightHandIKTargetPosition>)
        .property("rightHandIKReferenceAJointName", &nameField<&Params::rightHandIKReferenceAJointName>,
                  &setNameField<&Params::rightHandIKReferenceAJointName>)
        .property("rightHandIKReferenceBJointName", &nameField<&Params::rightHandIKReferenceBJointName>,
                  &setNameField<&Params::rightHandIKReferenceBJointName>)
        .property("timeFraction", &floatField<&Params::timeFraction>, &setFloatField<&Params::timeFraction>)
        .property("animdriveRate", &floatField<&Params::animdriveRate>, &setFloatField<&Params::animdriveRate>)
        .property("offset", &floatField<&Params::offset>, &setFloatField<&Params::offset>)
        .property("tags", &getTags, &setTags)
        .property("time", &getTime, &setTime)
        .property("loopCount", &getLoopCount, &setLoopCount)
        .property("preference", &getPreference, &setPreference)
        .property("locomotionState", &getLocomotionState, &setLocomotionState)
        .property("looping", &flagField<&Params::looping>, &setFlagField<&Params::looping>)
        .property("disableFootFallMatching", &flagField<&Params::disableFootFallMatching>,
                  &setFlagField<&Params::disableFootFallMatching>)
        .property("animDriveRotation", &flagField<&Params::animDriveRotation>,
                  &setFlagField<&Params::animDriveRotation>)
        .property("strictMotionFromPosePosition", &flagField<&Params::strictMotionFromPosePosition>,
                  &setFlagField<&Params::strictMotionFromPosePosition>)
        .property("footFallMatching", &flagField<&Params::footFallMatching>)
        .property("playrate", &floatField<&Params::playrate>, &setFloatField<&Params::playrate>)
        .property("targetPlayRate", &floatField<&Params::targetPlayRate>, &setFloatField<&Params::targetPlayRate>)
        .toWatch(&paramsWatch);
    // Scripts change parameters through the view that params returns; assigning params itself
    // leaves the command as it is. Paired names such as isPlaying and isPlayingPrimary run the
    // same function, as do getContactTarget and getContactTargetPosition.
    luaBeginClass<Command, CAnimationCommand>(scope, "CBodyCommand")
        .property("anim", &commandAnim)
        .property("posePosition", &commandPosePosition)
        .property("poseDirection", &commandPoseDirection)
        .property("targetFacing", &commandTargetFacing)
        .property("params", &commandParams, &setCommandParams)
        .property("wasFootFallMatched", &commandFootFallMatched)
        .method("getPlayingAnimationNames", &playingNames)
        .method("getPlayingAnimationBlendTimes", &playingWeights)
        .method("getPlayingAnimationPlayRates", &playingRates)
        .method("getLoopsPlayed", &loopsPlayed)
        .method("getLoopsToPlay", &loopsToPlay)
        .method("getContactTarget", &contactTarget)
        .method("getStartTime", &startTime)
        .method("getStartTimeFraction", &startFraction)
        .method("setContextAnimationBlendTime", &setContextWeight)
        .method("setAnimationPlayRate", &setPlayRate)
        .method("getContextAnimation0Index", &context0)
        .method("testBit", &testBit)
        .method("getAnimationTime", &animationTime)
        .method("getTimeFraction", &timeFraction)
        .method("getAnimDuration", &animDuration)
        .method("getTimeUntilAnimFrame", &timeUntilFrame)
        .method({"isPlaying", "isPlayingPrimary"}, &playing)
        .method({"isFinished", "isFinishedPrimary"}, &finished)
        .method("isLocked", &locked)
        .method("lock", &lockCommand)
        .method("getBodyAnimationController", &controllerOf)
        .method("getContactStartPosePosition", &contactStartPosition)
        .method("getContactStartPoseDirection", &contactStartDirection)
        .method("getContactTargetPosition", &contactTarget)
        .method("getBlendAnimDrive", &blendAnimDrive)
        .method("getChannels", &commandChannels);
}
