/*
 * Steers a body command so that a joint meets a target at the contact frame. initCommand copies
 * the script's table into the command's channel values; updateAnimations reads them back, asks the
 * contact blender for clips and writes these into the play state as layers, from which getMotion
 * and updateVelocity work. Clip names are gathered first with addAnimation and become blender
 * samples in finalize, which has to run before a selection can find them. The Lua functions at the
 * end wrap these steps and turn failures into script errors.
 */
#include "engine/animation/contact/CContactAnimationController.h"

#include "engine/animation/blending/CDelaunayBlender.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"

#include <cstring>
#include <utility>

namespace {

namespace ccl = paControllerLayers;

constexpr int32_t kContactPlayRate = 6;
constexpr int32_t kContactTarget = 7;
constexpr int32_t kContactOffset = 10;
constexpr int32_t kContactHand = 13;

float& contactValue(CBodyCommandChannels& channels, int32_t value) { return *ccl::channelValue(channels, value); }

vec3 contactVec3(CBodyCommandChannels& channels, int32_t first)
{
    return vec3{contactValue(channels, first), contactValue(channels, first + 1), contactValue(channels, first + 2)};
}

void setContactVec3(CBodyCommandChannels& channels, int32_t first, const vec3& v)
{
    contactValue(channels, first) = v.x;
    contactValue(channels, first + 1) = v.y;
    contactValue(channels, first + 2) = v.z;
}

} // namespace

CContactAnimationController::CContactAnimationController(const paString& controllerName,
                                                         CContactBlender* contactBlender)
    : name(controllerName), m_blender(contactBlender)
{
    // Paired with the drop in the destructor. The pointer is used without a null test, so the
    // caller must pass a blender; the Lua construct checks this first.
    m_blender->hold();
}

CContactAnimationController::~CContactAnimationController() { m_blender->drop(); }

bool CContactAnimationController::addAnimation(const char* clip, bool mirrorHands)
{
    if (m_clipCount >= kMaxClips)
        return false;
    m_clips[m_clipCount++] = mirrorHands ? mirroredClipName(clip) : paString::fromCString(clip);
    return true;
}

void CContactAnimationController::finalize()
{
    // The blender can be shared: two controllers given the same one end up with only the samples
    // of whichever was finalized last.
    m_blender->clearSamples();
    // True also samples the twin: set 0 takes the recorded name and set 1 the toggled one, so a
    // clip added with mirrorHands has its toggled name in set 0.
    for (int32_t i = 0; i < m_clipCount; ++i)
        m_blender->addClipSamples(m_clips[i].c_str(), true);
}

void CContactAnimationController::initCommand(CBodyCommandParams& params, CBodyCommandChannels& channels,
                                              lua_State* L, int table)
{
    // Written before the table test, so a command without a table still gets its play rate, while
    // target, offset and hand keep what the channels held.
    contactValue(channels, kContactPlayRate) = params.playrate;
    if (table <= 0)
        return;
    const paLuaTable fields(L, table);
    vec3 target;
    fields.getRequiredField("contactPosition", &g_vec3ClassInfo, &target, "contact position must be provided!");
    setContactVec3(channels, kContactTarget, target);
    lua_getfield(L, table, "jointOffset");
    vec3 offset{0.0f, 0.0f, 0.0f};
    if (!lua_isnil(L, -1))
        g_vec3ClassInfo.check(L, &g_vec3ClassInfo, lua_gettop(L), &offset);
    // Pops the jointOffset value. In the test that follows, v - v is 0 for a finite number but NaN
    // for an infinity or a NaN, and NaN never equals 0, so one subtraction catches both.
    lua_settop(L, -2);
    // The target and offset place the bat: a value that is not finite is the script's error.
    for (const auto& [key, v] : {std::pair<const char*, vec3>{"contactPosition", target}, {"jointOffset", offset}})
        if (!(v.x - v.x == 0.0f && v.y - v.y == 0.0f && v.z - v.z == 0.0f))
            luaL_error(L, "%s: \"%s\" is not a finite vector", name.c_str(), key);
    setContactVec3(channels, kContactOffset, offset);
    paString hand;
    fields.getRequiredField("hand", hand,
                            "A value for hand must be provided, either the hand that the ball is in, or the hand "
                            "that the bat is in.");
    // The number doubles as the blender's sample set index. Any text that does not equal "right"
    // gives 1.
    contactValue(channels, kContactHand) = hand.equals("right") ? 0.0f : 1.0f;
}

void CContactAnimationController::updateAnimations(CAnimationProvider& clips, CBodyCommandParams& params,
                                                   CBodyCommandParams&, CBodyCommandChannels& channels,
                                                   CBodyCommandPlayState& play)
{
    // While the blender has an override, the channels' target, and so a change to xTarget, yTarget
    // or zTarget, has no effect on the selection.
    const vec3 target = m_blender->hasTargetOverride ? m_blender->targetOverride : contactVec3(channels, kContactTarget);
    // Past the contact moment the chosen layers stay.
    const bool contactPassed =
        play.contextHandles[0] != -1 && play.fraction >= float(m_blender->contactFrame) / (30.0f * play.duration);
    // The contact moment is a fraction of the duration at 30 frames a second: frame 15 of a 1
    // second duration gives 15 / 30 = 0.5. A command whose first layer is still -1 selects even
    // past that point, so it does not go without clips.
    if (!contactPassed) {
        CContactSelection chosen;
        // Has to run while play still holds the previous layers, because the blender measures from
        // them how far the command has travelled. The loop below then overwrites them.
        m_blender->selectSamples(clips, chosen, channels.posePosition, channels.poseDirection, target,
                                 int32_t(contactValue(channels, kContactHand)), params, play,
                                 contactVec3(channels, kContactOffset));
        // The chosen clips are packed from the front, so the first -1 ends them. With none chosen
        // n is 0 and the layers are all emptied.
        int32_t n = 0;
        while (n < ccl::kLayerCount && chosen.clips[n] != -1)
            ++n;
        // The first clip is the deepest layer, the last the newest.
        for (int32_t i = 0; i < ccl::kLayerCount; ++i) {
            // Reverses the order: with two clips, layer 0 gets j = 1 (the second clip), layer 1
            // gets j = 0 (the first), and a further layer gets a negative j and is emptied.
            const int32_t j = n - 1 - i;
            play.contextHandles[i] = j >= 0 ? chosen.clips[j] : -1;
            play.contextWeights[i] =
                j >= 0 ? contextBlendWeight(j, chosen.weights[0], chosen.weights[1], chosen.weights[2]) : 0.0f;
        }
        play.contextCount = n;
        // The selection scaled the sampled joint positions and the travelled drive by this same
        // rate, so the two have to stay equal for the joint to arrive at the target.
        play.motionScale = params.animdriveRate;
        play.duration = ccl::layerDuration(clips, play);
    }
    // Applied on each update, also after the contact moment, so a play rate changed through
    // getValue still takes effect then.
    play.playRate = contactValue(channels, kContactPlayRate);
    if (durationOverride > 0.0f)
        play.duration = durationOverride;
}

vec2 CContactAnimationController::getMotion(CAnimationProvider& clips, const char* rootJoint, float from, float to,
                                            const CBodyCommandParams&, const CBodyCommandChannels& channels,
                                            const CBodyCommandPlayState& play)
{
    return getBodyMotion(clips, rootJoint, from, to, channels, play);
}

void CContactAnimationController::updateVelocity(CBodyCommandParams&, CBodyCommandChannels&,
                                                 CBodyCommandPlayState& play)
{
    play.velocity = play.rootVelocity;
}

// The pointer leads into the channels, so a caller can move the target while the command plays and
// the next selection uses it. The joint offset and the hand have no name here and give null, as an
// unknown name does.
float* CContactAnimationController::getValue(CBodyCommandChannels& channels, const paString& valueName)
{
    static const paString kNames[] = {paString::makePermanent("playrate"), paString::makePermanent("xTarget"),
                                      paString::makePermanent("yTarget"), paString::makePermanent("zTarget")};
    static constexpr int32_t kValues[] = {kContactPlayRate, kContactTarget, kContactTarget + 1, kContactTarget + 2};
    for (int32_t i = 0; i < 4; ++i)
        if (valueName == kNames[i])
            return &contactValue(channels, kValues[i]);
    return nullptr;
}

// ---------------------------------------------------------------- Lua class "CContactAnimationController"

paLuaClassInfo g_CContactAnimationControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCContactAnimationController, g_CContactAnimationControllerRegistration);

namespace contactControllerLua {

// construct(name, provider, controller set, blender, params): the set and
// the table are not read.
CContactAnimationController* construct(lua_State* L, const paString& name, CAnimationProvider*,
                                       CBodyAnimationControllerSet*, CContactBlender* blender, paLuaTable)
{
    // Tested before new: the constructor uses the pointer at once, and luaL_error does not return,
    // so nothing may be allocated yet.
    if (!blender)
        luaL_error(L, "CContactAnimationController.construct: a contact blender is required");
    auto* controller = new CContactAnimationController(name, blender);
    controller->provider.hold(L, 2);
    return controller;
}
paString getName(const CContactAnimationController& c) { return c.name; }
// addAnimation(clip, table, options, boolean): only options.mirrorHands is read.
void addAnimation(CContactAnimationController& c, lua_State* L, const char* clip, paLuaOptional<paLuaTable>,
                  paLuaOptional<paLuaTable> options)
{
    bool mirrorHands = false;
    if (options.present)
        options.value.getBoolOr("mirrorHands", mirrorHands, false);
    if (!c.addAnimation(clip, mirrorHands))
        luaL_error(L, "%s: more than %d clips", c.name.c_str(), int(CContactAnimationController::kMaxClips));
}
void setDurationAnimation(CContactAnimationController& c, lua_State* L, const char* clip)
{
    // The duration is read once, here, and kept as a number. A clip of duration 0 amounts to no
    // override, since updateAnimations applies only values above 0.
    CAnimationProvider* clips = c.provider.check(L, c.name.c_str());
    const CAnimation* animation = clips ? clips->getAnimationByName(clip) : nullptr;
    if (!animation)
        luaL_error(L, "%s: setDurationAnimation: no clip \"%s\"", c.name.c_str(), clip);
    c.durationOverride = animation->getDuration();
}
CContactBlender* getContactBlender(const CContactAnimationController& c) { return c.getContactBlender(); }
// finalize(): samples every clip; a two-axis blender's triangulation takes
// at most CDelaunayBlender::kMaxPoints of a set, so a script's larger set
// is its error (a native finalize selects the nearest sample instead).
void finalize(CContactAnimationController& c, lua_State* L)
{
    // The counts are known only after sampling, so the samples are already in the blender when the
    // error below is raised.
    c.finalize();
    const CContactBlender* blender = c.getContactBlender();
    if (blender->getClassInfo() != &g_CTwoAxisContactBlenderClassInfo)
        return;
    for (int32_t set = 0; set < CContactBlender::kSetCount; ++set)
        if (blender->getSampleCount(set) > CDelaunayBlender::kMaxPoints)
            luaL_error(L, "%s: %d samples in set %d, more than the two-axis blender's %d", c.name.c_str(),
                       int(blender->getSampleCount(set)), int(set), int(CDelaunayBlender::kMaxPoints));
}

} // namespace contactControllerLua

// Scripts get the finalize wrapper rather than the virtual method, which is how the two-axis
// sample limit is checked for them.
void luaRegisterCContactAnimationController(paLuaTableScope& scope)
{
    namespace c = contactControllerLua;
    luaRunClassRegistration(scope, g_CBodyAnimationControllerRegistration);
    luaRunClassRegistration(scope, g_CContactBlenderRegistration);
    luaBeginClass<CContactAnimationController, CBodyAnimationController>(scope, "CContactAnimationController")
        .function("construct", &c::construct)
        .function("fromBase", &luaFromBase<CContactAnimationController, CBodyAnimationController>)
        .method("getName", &c::getName)
        .method("addAnimation", &c::addAnimation)
        .method("setDurationAnimation", &c::setDurationAnimation)
        .method("getContactBlender", &c::getContactBlender)
        .method("finalize", &c::finalize);
}
