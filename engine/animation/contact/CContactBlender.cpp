/*
 * Picks which clips to play, and with what weights, so that a joint sampled at the contact frame
 * lands on a target. addClipSamples fills two sample sets, one for each hand. selectSamples lets
 * prepareSelection work out where the command started and bring the target into that frame, then
 * passes samples and target to the virtual lookUp, which interpolates along one axis or over a
 * plane of two. A selection rewrites the samples' contact positions, and the one-axis lookUp also
 * reorders the samples, so neither stays fixed between calls. The Lua part builds the blenders and
 * iterates their samples.
 */
#include "engine/animation/contact/CContactBlender.h"

#include "engine/animation/blending/CDelaunayBlender.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/base/paLog.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

// Degrees in a radian, 180 / pi: multiplying stores an angle in degrees, dividing gives the
// radians back.
constexpr float kContactDegrees = 57.29578f;

float contactAxisOf(const vec3& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

} // namespace

// Toggles the ending, so the twin of a twin is the clip again: "swing" gives "swing_m" and
// "swing_m" gives "swing". A capital M is recognised but not restored: "swing_M" gives "swing",
// which then gives "swing_m".
paString mirroredClipName(const char* clip)
{
    const size_t length = std::strlen(clip);
    if (length >= 2 && clip[length - 2] == '_' && (clip[length - 1] == 'm' || clip[length - 1] == 'M'))
        return paString::fromChars(clip, int32_t(length - 2));
    return paString::concat(paString::fromCString(clip), paString::fromCString("_m"));
}

void lookupOneAxis(const float* values, const int32_t* clips, int32_t n, float x, CContactSelection& out)
{
    out = CContactSelection{};
    if (n <= 0)
        return;
    // A NaN (a pose gone bad) is below the first value: the search below
    // would otherwise find no value above it and read past the last.
    if (!(x >= values[0])) {
        out.clips[0] = clips[0];
        out.weights[0] = 1.0f;
        return;
    }
    if (x >= values[n - 1]) {
        out.clips[0] = clips[n - 1];
        out.weights[0] = 1.0f;
        return;
    }
    int32_t i = 1;
    while (i < n - 1 && !(values[i] > x))
        ++i;
    // Above 0 even with duplicate values: values[i] is greater than x and values[i - 1] is not.
    // The test against the last value has already made sure that a greater one exists.
    const float span = values[i] - values[i - 1];
    out.clips[0] = clips[i - 1];
    out.clips[1] = clips[i];
    out.weights[0] = 1.0f - (x - values[i - 1]) / span;
    out.weights[1] = 1.0f - (values[i] - x) / span;
}

CContactBlender::CContactBlender(uint32_t frame, const paString& joint, const paString& mirrorJoint, int32_t first,
                                 int32_t second)
    : paLuaRefCountedHandle(this), contactFrame(frame), jointName(joint), mirrorJointName(mirrorJoint), axis1(first),
      axis2(second)
{
}

bool CContactBlender::appendSample(int32_t set, const CBlendSample& sample)
{
    if (set < 0 || set >= kSetCount || m_counts[set] >= kMaxSamples)
        return false;
    m_samples[set][m_counts[set]++] = sample;
    return true;
}

// Only the counts are reset; the old entries stay in the arrays until they are overwritten.
void CContactBlender::clearSamples() { m_counts[0] = m_counts[1] = 0; }

// Returns the size of set 0 after the call, not the number of samples added. A clip that cannot be
// sampled is logged and skipped while its twin is still tried, so the same index in the two sets
// need not mean the same clip.
int32_t CContactBlender::addClipSamples(const char* clip, bool mirror)
{
    // Without a current Lua state the three held objects stay null, and each sample ends in the
    // log line below.
    lua_State* L = currentLuaState;
    CAnimationProvider* clips = L ? provider.find(L) : nullptr;
    CAnimationPose* sampler = L ? pose.find(L) : nullptr;
    CJobManager* manager = L ? jobs.find(L) : nullptr;
    const auto sample = [&](const char* name, const paString& joint, int32_t set) {
        const int32_t handle = clips ? clips->getAnimationHandle(name) : -1;
        CJointPose at;
        if (handle == -1 || !sampler || !manager ||
            !sampler->getJointPosAt(manager, joint.c_str(), name, float(contactFrame), "", 0.0f, true, 1.0f, &at)) {
            paLogLine("contact blender: no sample of \"%s\" (an unknown clip, or no provider, pose or job manager)",
                      name);
            return;
        }
        // The contact position starts as zero because it depends on the command's rate and joint
        // offset; prepareSelection fills it in.
        if (!appendSample(set, CBlendSample{handle, at.rotation, at.position, vec3{0.0f, 0.0f, 0.0f}}))
            paLogLine("contact blender: \"%s\" left out, set %d holds %d samples", name, int(set), int(kMaxSamples));
    };
    sample(clip, jointName, 0);
    if (mirror)
        sample(mirroredClipName(clip).c_str(), mirrorJointName, 1);
    return m_counts[0];
}

// Returns the sample set to search, or -1 for a hand out of range, in which case play and
// localTarget are left untouched.
int32_t CContactBlender::prepareSelection(CAnimationProvider& clips, const vec2& posePosition,
                                          const vec2& poseDirection, const vec3& target, int32_t hand,
                                          const CBodyCommandParams& params, CBodyCommandPlayState& play,
                                          const vec3& jointOffset, bool clipSpaceDrive, vec3& localTarget)
{
    if (hand < 0 || hand >= kSetCount)
        return -1;
    const float k = params.animdriveRate;
    // Recomputed from the sampled joint for each selection. Rate and offset can differ between
    // commands, and the one-axis lookUp turns these positions in place, so reusing them would add
    // one turn to another. The offset follows the joint's orientation but is not scaled by the
    // rate.
    for (int32_t i = 0; i < m_counts[hand]; ++i) {
        CBlendSample& s = m_samples[hand][i];
        s.contactPosition = s.jointPosition * k + s.jointOrientation.rotate(jointOffset);
    }
    // The anim drive travelled so far, in the clips' space.
    vec3 drives[paControllerLayers::kLayerCount];
    // Each layer's travel is its root translation now minus that at time 0. An empty layer, or a
    // clip without the channel, counts as no travel.
    for (int32_t i = 0; i < paControllerLayers::kLayerCount; ++i) {
        drives[i] = vec3{0.0f, 0.0f, 0.0f};
        const CAnimation* clip =
            play.contextHandles[i] >= 0 ? clips.getAnimationByHandle(play.contextHandles[i]) : nullptr;
        const int32_t id = clip ? clip->findTranslationChannelId("worldroot") : -1;
        if (id >= 0)
            drives[i] = clip->evaluateTranslation(id, play.fraction * clip->getDuration()) -
                        clip->evaluateTranslation(id, 0.0f);
    }
    const vec3 drive = paControllerLayers::blendLayers(play, drives, vec3{0.0f, 0.0f, 0.0f}) * k;
    // Takes the travel back from the present position to find where the command began; the y of
    // these vec2 values holds world z. With 2 units travelled straight towards a target now 3
    // ahead, the target is 5 ahead of the start, and it stays 5 as the body moves on.
    const vec2 world = rotateByHeading(vec2{drive.x, drive.z}, poseDirection);
    const vec2 start{posePosition.x - world.x, posePosition.y - world.y};
    play.contactTarget = target;
    play.contactStartPosePosition = start;
    play.contactStartPoseDirection = poseDirection;
    play.blendAnimDrive = clipSpaceDrive ? drive : vec3{world.x, 0.0f, world.y};
    // Expresses the way from start to target in the heading's frame, with z ahead. For heading (1,
    // 0) and a target 3 units along world x, vx = 3 and vz = 0 give a local x of 0 and z of 3. The
    // height passes through unchanged, and the heading must have length 1 or distances would be
    // scaled.
    const float dx = poseDirection.x, dz = poseDirection.y;
    const float vx = target.x - start.x, vz = target.z - start.y;
    localTarget = vec3{vx * dz - vz * dx, target.y, vx * dx + vz * dz};
    return hand;
}

void CContactBlender::selectSamples(CAnimationProvider& clips, CContactSelection& out, const vec2& posePosition,
                                    const vec2& poseDirection, const vec3& target, int32_t hand,
                                    const CBodyCommandParams& params, CBodyCommandPlayState& play,
                                    const vec3& jointOffset)
{
    out = CContactSelection{};
    vec3 local;
    const int32_t set = prepareSelection(clips, posePosition, poseDirection, target, hand, params, play, jointOffset,
                                         usesClipSpaceDrive(), local);
    // The one-axis lookUp divides by the count, so an empty set must not reach it. The play
    // state's contact fields are updated even then, and out keeps its defaults.
    if (set >= 0 && m_counts[set] > 0)
        lookUp(m_samples[set], m_counts[set], local, out);
}

void COneAxisContactBlender::lookUp(CBlendSample* samples, int32_t n, vec3& local, CContactSelection& out)
{
    float mx = 0.0f, mz = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        mx += samples[i].contactPosition.x;
        mz += samples[i].contactPosition.z;
    }
    mx /= float(n);
    mz /= float(n);
    // For a mean at x = 1, z = 1 the angle is -45 degrees, and turn then gives x = 0.707 - 0.707 =
    // 0 and z = 0.707 + 0.707 = 1.414.
    meanAngle = paAtan2(-mx, mz) * kContactDegrees;
    float sine, cosine;
    paSinCos(meanAngle / kContactDegrees, &sine, &cosine);
    // Turned by -meanAngle, so that the samples' mean lies straight ahead.
    const auto turn = [sine, cosine](vec3& v) {
        const float x = v.x, z = v.z;
        v.x = x * cosine + z * sine;
        v.z = z * cosine - x * sine;
    };
    for (int32_t i = 0; i < n; ++i)
        turn(samples[i].contactPosition);
    // The target needs the same turn as the samples, since the two are compared along axis 1
    // below.
    turn(local);
    // Sorted in place along axis 1 (insertion sort: stable, and n is small).
    for (int32_t i = 1; i < n; ++i) {
        // Whole samples move, so each keeps its own handle, but the blender's stored order
        // changes: an index into the set is good only until the next selection.
        const CBlendSample moving = samples[i];
        const float key = contactAxisOf(moving.contactPosition, axis1);
        int32_t j = i;
        while (j > 0 && contactAxisOf(samples[j - 1].contactPosition, axis1) > key) {
            samples[j] = samples[j - 1];
            --j;
        }
        samples[j] = moving;
    }
    float values[kMaxSamples];
    int32_t handles[kMaxSamples];
    for (int32_t i = 0; i < n; ++i) {
        values[i] = contactAxisOf(samples[i].contactPosition, axis1);
        handles[i] = samples[i].animationIndex;
    }
    lookupOneAxis(values, handles, n, contactAxisOf(local, axis1), out);
}

void CTwoAxisContactBlender::lookUp(CBlendSample* samples, int32_t n, vec3& local, CContactSelection& out)
{
    // The triangulation is kept while the set's points are the same bits
    // (same samples, pose and joint offset); each selection then queries a
    // copy of it as it was built, so the answer is a fresh build's.
    float points[CDelaunayBlender::kMaxPoints][2];
    // A set too large for the buffer copies no points. Its count is cached as -1 below, so it
    // never matches and is built again at each selection.
    const int32_t kept = n <= CDelaunayBlender::kMaxPoints ? n : 0;
    for (int32_t i = 0; i < kept; ++i) {
        points[i][0] = contactAxisOf(samples[i].contactPosition, axis1);
        points[i][1] = contactAxisOf(samples[i].contactPosition, axis2);
    }
    // The count is compared first, so memcmp reads only points that were stored. It compares bits,
    // so 0 and -0 differ, which costs a rebuild but does not change the answer.
    const bool same = n <= CDelaunayBlender::kMaxPoints && n == m_cachedCount &&
                      std::memcmp(points, m_cachedPoints, sizeof(float) * 2 * size_t(n)) == 0;
    if (!same) {
        m_cachedSpace = CDelaunayBlender();
        for (int32_t i = 0; i < n; ++i)
            m_cachedSpace.addPoint(contactAxisOf(samples[i].contactPosition, axis1),
                                   contactAxisOf(samples[i].contactPosition, axis2));
        // A failed build is remembered too, so an unchanged set without triangles goes straight to
        // the nearest-sample search.
        m_cachedBuilt = m_cachedSpace.build();
        m_cachedCount = n <= CDelaunayBlender::kMaxPoints ? n : -1;
        std::memcpy(m_cachedPoints, points, sizeof(float) * 2 * size_t(kept));
    }
    CDelaunayBlender space = m_cachedSpace;
    int32_t corners[3];
    float weights[3];
    const vec2 point{contactAxisOf(local, axis1), contactAxisOf(local, axis2)};
    if (!m_cachedBuilt || space.interpolateWeights(point, corners, weights) < 0) {
        // No triangle (fewer than three points, all on one line, or more
        // than the triangulation holds): the sample nearest in the plane.
        int32_t nearest = -1;
        float best = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float dx = contactAxisOf(samples[i].contactPosition, axis1) - point.x;
            const float dy = contactAxisOf(samples[i].contactPosition, axis2) - point.y;
            const float d = dx * dx + dy * dy;
            // Of equally near samples the first wins. If the point is NaN no distance compares as
            // less, and sample 0 is kept.
            if (nearest < 0 || d < best) {
                nearest = i;
                best = d;
            }
        }
        if (nearest >= 0) {
            out.clips[0] = samples[nearest].animationIndex;
            out.weights[0] = 1.0f;
        }
        return;
    }
    for (int32_t k = 0; k < 3; ++k) {
        // Corners number the points in the order they were added, which is the samples' order, so
        // the samples must not be sorted here as the one-axis lookUp does. The handle comes from
        // the current samples, not from the cache.
        out.clips[k] = samples[corners[k]].animationIndex;
        out.weights[k] = clamp1(weights[k], 0.0f, 1.0f);
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CContactBlenderClassInfo;
paLuaClassInfo g_COneAxisContactBlenderClassInfo;
paLuaClassInfo g_CTwoAxisContactBlenderClassInfo;
paLuaClassInfo g_CBlendSampleClassInfo;
paLuaClassInfo g_CSampleLookupDataStructClassInfo;
PA_LUA_REGISTRATION(luaRegisterCContactBlender, g_CContactBlenderRegistration);

namespace contactBlenderLua {

// The axes table's entry (1-based) as 0, 1 or 2; anything else is a Lua error.
int32_t axisEntry(lua_State* L, const paLuaTable& axes, int32_t entry)
{
    lua_rawgeti(L, axes.index(), entry);
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    // Case is ignored: "Y" gives 'y' - 'x' = 1 and "w" gives -1. A longer or empty text and an
    // entry that is not a string also end as -1. The character is read before the pop, while the
    // stack still keeps the string alive.
    const int32_t axis = std::strlen(text) == 1 ? std::tolower(static_cast<unsigned char>(text[0])) - 'x' : -1;
    lua_settop(L, -2);
    if (axis < 0 || axis > 2)
        luaL_error(L, "contact blender: axis %d must be \"x\", \"y\" or \"z\"", int(entry));
    return axis;
}

// The references the blender keeps: provider (2), job manager (5), pose (6).
template <class B>
B* holdInputs(lua_State* L, B* blender)
{
    // These are fixed stack positions, so both construct functions have to keep the same argument
    // order.
    blender->provider.hold(L, 2);
    blender->jobs.hold(L, 5);
    blender->pose.hold(L, 6);
    return blender;
}

// construct(contact frame, provider, joint, mirror joint, job manager, pose, axes)
COneAxisContactBlender* oneAxisConstruct(lua_State* L, int32_t frame, CAnimationProvider*, const paString& joint,
                                         const paString& mirrorJoint, CJobManager*, CAnimationPose*, paLuaTable axes)
{
    // Read before new, because a bad axis raises an error that does not return and would leave a
    // blender without an owner.
    const int32_t axis = axisEntry(L, axes, 1);
    return holdInputs(L, new COneAxisContactBlender(uint32_t(frame), joint, mirrorJoint, axis));
}
CTwoAxisContactBlender* twoAxisConstruct(lua_State* L, int32_t frame, CAnimationProvider*, const paString& joint,
                                         const paString& mirrorJoint, CJobManager*, CAnimationPose*, paLuaTable axes)
{
    // Both axes are read before the blender is allocated, for the same reason as in the one-axis
    // construct.
    const int32_t first = axisEntry(L, axes, 1);
    const int32_t second = axisEntry(L, axes, 2);
    return holdInputs(L, new CTwoAxisContactBlender(uint32_t(frame), joint, mirrorJoint, first, second));
}

// A call without a target removes the override, and the controller goes back to the target in the
// command's channels.
void setTarget(CContactBlender& b, paLuaOptional<vec3> target)
{
    b.hasTargetOverride = target.present;
    if (target.present)
        b.targetOverride = target.value;
}

// The generic for's step (blender, state): the state and the set's next
// sample, a view that keeps the blender alive; nil after the last.
// Hand-written: the loop's control value is a CSampleLookupDataStruct object,
// where the builder's iterator entry hands back integer or id positions.
int iterationStep(lua_State* L)
{
    auto* blender = static_cast<CContactBlender*>(luaToClassInstance(L, &g_CContactBlenderClassInfo, 1));
    auto* state =
        static_cast<CSampleLookupDataStruct*>(luaToClassInstance(L, &g_CSampleLookupDataStructClassInfo, 2));
    if (!blender || !state)
        return luaL_error(L, "iterAnimationSamples: the loop's blender or state is gone");
    const int32_t set = state->setIndex;
    if (set < 0 || set >= CContactBlender::kSetCount || state->sampleIndex >= blender->getSampleCount(set)) {
        lua_pushnil(L);
        return 1;
    }
    // The position advances inside the state object, which is handed back as the loop's control
    // value, so the next step carries on from it.
    CBlendSample& sample = blender->getSample(set, state->sampleIndex++);
    lua_pushvalue(L, 2);
    // Points at the blender's own slot and is no copy: a later selection or finalize can change
    // what the script sees through it.
    newPointerUserdata(L, &sample, &g_CBlendSampleClassInfo, 0);
    luaKeepOwnerAlive(L, 1);
    return 2;
}

// iterAnimationSamples(set): the step, the blender and a new state.
// Hand-written: it takes the set as an argument and starts from a new state
// object, neither of which the builder's iterator entry (no arguments, a
// position) can give.
int iterate(lua_State* L)
{
    // A set that is not a number is an error here. One out of range is not: the first step returns
    // nil and the loop body does not run.
    luaL_checkinteger(L, 2);
    const int32_t set = int32_t(lua_tointeger(L, 2));
    lua_pushcfunction(L, iterationStep);
    lua_pushvalue(L, 1);
    auto* state = ::new (newOwnedInstanceUserdata(L, &g_CSampleLookupDataStructClassInfo,
                                                  int(sizeof(CSampleLookupDataStruct)))) CSampleLookupDataStruct{};
    state->setIndex = set;
    return 3;
}

} // namespace contactBlenderLua

// CContactBlender is registered before the two classes that name it as their base, and scripts can
// read a sample's fields but not assign them.
void luaRegisterCContactBlender(paLuaTableScope& scope)
{
    namespace c = contactBlenderLua;
    luaRunClassRegistration(scope, g_CAnimationPoseRegistration);
    luaBeginClass<CBlendSample>(scope, "CBlendSample")
        .readOnlyField("animationIndex", &CBlendSample::animationIndex)
        .readOnlyField("jointOrientation", &CBlendSample::jointOrientation)
        .readOnlyField("jointPosition", &CBlendSample::jointPosition)
        .readOnlyField("contactPosition", &CBlendSample::contactPosition);
    luaBeginClass<CSampleLookupDataStruct>(scope, "CSampleLookupDataStruct").ownedConstructor<>();
    luaBeginClass<CContactBlender>(scope, "CContactBlender")
        .rawFunction("iterAnimationSamples", &c::iterate)
        .method("setContactTargetPosition", &c::setTarget);
    luaBeginClass<COneAxisContactBlender, CContactBlender>(scope, "COneAxisContactBlender")
        .function("construct", &c::oneAxisConstruct)
        .function("fromBase", &luaFromBase<COneAxisContactBlender, CContactBlender>);
    luaBeginClass<CTwoAxisContactBlender, CContactBlender>(scope, "CTwoAxisContactBlender")
        .function("construct", &c::twoAxisConstruct)
        .function("fromBase", &luaFromBase<CTwoAxisContactBlender, CContactBlender>);
}
