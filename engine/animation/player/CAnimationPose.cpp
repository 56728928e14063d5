/*
 * Answers where a joint is at a frame by replaying commands on a player animation reserved for
 * queries. A query checks availability, resets the channels and steps to the frame (start),
 * evaluates the network at once, and then reads the joint from the scene nodes (readJoint). The
 * order matters: the step yields the root's place, while the joint's place exists only after the
 * evaluation. The Lua functions at the end turn an unavailable pose into an error before they call
 * the same queries.
 */
#include "engine/animation/player/CAnimationPose.h"

#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PNodeSearch.h"
#include "engine/scene/objects/PTransformCache.h"

#include <tuple>

namespace {

// The microsecond before time 0, as the step's seconds: 1.5 us, so that
// truncation to whole microseconds leaves at least 1 us.
constexpr float kStartSeconds = 1.5e-6f;

// A script's frame number as the blend command's whole frames.
int16_t truncatedFrame(float frame)
{
    // Written as a negated comparison so that NaN, which fails every comparison, lands here too
    // and never reaches the integer cast.
    if (!(frame > -32768.0f))
        return frame < 0.0f ? int16_t(-32768) : int16_t(0); // NaN is frame 0
    // The cast cuts toward zero: 12.9 gives 12 and -3.7 gives -3. From 32767 up the result stays
    // at 32767, because casting a float outside the range of int16_t is undefined.
    return frame < 32767.0f ? int16_t(frame) : int16_t(32767);
}

} // namespace

void CAnimationPose::setPlayerAnimation(CPlayerAnimation* animation)
{
    // Keeps a record and not the pointer, so that each later use can find out whether the
    // animation still lives. Null stores an empty record and so lets the former animation go.
    m_animation = animation ? animation->getRecord() : CPlayerAnimationRecord();
}

const char* CAnimationPose::getUnavailableReason() const
{
    // The tests run from the outside in, and each relies on those before it: the instance is asked
    // for only once the animation resolves, and the network only once there is an instance.
    if (m_animation.generation == 0)
        return "no player animation (initialise the pose first)";
    const CPlayerAnimation* animation = getPlayerAnimation();
    if (!animation)
        return "its player animation was collected or finalised";
    const CPlayerAnimationInstance* instance = animation->getInstance();
    if (!instance)
        return "its player animation is not initialised or was disposed";
    const CAnimationNetworkInstance* network = instance->getNetworkInstance();
    // The query evaluates the network itself: not while a kick may run it.
    if (network && (network->isInFlight() || (network->getGroup() && network->getGroup()->isKicked())))
        return "its player animation's network group has a kick outstanding";
    if (!animation->getNode().resolve())
        return "its player animation's scene node was destroyed";
    return nullptr;
}

CAnimationPose::Root CAnimationPose::start(CPlayerAnimationInstance& instance, CBodyCommand* body,
                                           CBlendCommand* blend) const
{
    // The body restarts at the origin facing (0, 1), so the position and facing that the step
    // returns are the root's movement since the start of the clip.
    instance.getBody().reset(vec2(0.0f, 0.0f), vec2(0.0f, 1.0f));
    instance.getBlend().reset();
    instance.getEmotion().reset();
    body->params.time = 0;
    body->params.poseDirection = vec2(0.0f, 1.0f);
    body->params.animdriveRate = 1.0f;
    instance.getBody().playCommand(body);
    if (blend) {
        blend->params.time = 0;
        instance.getBlend().execute(blend);
    } else {
        // Without a blend command the channel is told to stop, with a time of 0, so that nothing
        // from an earlier query mixes in.
        instance.getBlend().stop(0);
    }
    // The body starts at its beginning and the step carries it to the frame.
    // The step runs from -1 us, so that it is never empty: frame 0 starts
    // the command too (an empty frame starts nothing).
    const float dt = body->params.offset * body->params.frameTime;
    body->params.offset = 0.0f;
    CPlayerAnimationInstance::StepResult step{};
    // For frame 0, dt is 0 and the step lasts 1.5 us, cut to 1 us, which leads from -1 us to time
    // 0.
    instance.step(dt + kStartSeconds, Time{-1}, &step);
    return {step.position, step.facing};
}

CJointPose CAnimationPose::readJoint(CPlayerAnimation& animation, const char* joint, const Root& root, bool local,
                                     float scale) const
{
    CJointPose pose{vec3(0.0f, 0.0f, 0.0f), quat::identity()};
    // A name that matches no node keeps the origin and the identity rotation. Unless local, that
    // is then carried by the root, so an unknown joint reads as the root itself and not as a
    // failure.
    if (PNode* node = findNodeByName(animation.getNode().resolve(), joint)) {
        PTransformCache* cache = node->getTransformCache();
        // The slot is brought up to date before the world matrix is read, since the evaluation has
        // just moved the joints.
        cache->update(node->getTransformSlot());
        float rotation[16];
        vec3 jointScale;
        decomposeAffineMatrix(node->getWorldMatrix(), &pose.position, rotation, &jointScale);
        pose.rotation = quatFromMatrix33(rotation);
    }
    if (!local) {
        // The turn that carries +z to the facing, then the root's walk.
        const quat turn = quat::fromDir2(root.facing);
        pose.position = turn.rotate(pose.position) + vec3(root.position.x, 0.0f, root.position.y);
        pose.rotation = turn * pose.rotation;
    }
    // The scale covers the root's walk as well as the joint's offset, and leaves the rotation
    // alone: a scale of 100 makes (3.2, 1, 4.5) into (320, 100, 450).
    pose.position = pose.position * scale;
    return pose;
}

bool CAnimationPose::getJointPosAtCommand(CJobManager* jobs, const char* joint, CBodyCommand* body,
                                          CBlendCommand* blend, bool local, float scale, CJointPose* out) const
{
    // Tested before anything is reset, so on false the channels, the commands and the out pose are
    // as they were.
    if (!body || getUnavailableReason())
        return false;
    CPlayerAnimation& animation = *getPlayerAnimation();
    CPlayerAnimationInstance& instance = *animation.getInstance();
    const Root root = start(instance, body, blend);
    CAnimationNetworkInstanceGroup::evaluateInstanceNow(instance.getNetworkInstance(), jobs);
    *out = readJoint(animation, joint, root, local, scale);
    return true;
}

bool CAnimationPose::getJointPosAt(CJobManager* jobs, const char* joint, const char* bodyAnim, float bodyFrame,
                                   const char* blendAnim, float blendFrame, bool local, float scale,
                                   CJointPose* out) const
{
    if (getUnavailableReason())
        return false;
    CPlayerAnimation& animation = *getPlayerAnimation();
    // The command comes with a reference that this function owns; it is dropped at the end, after
    // the query has played it.
    CBodyCommand* body = animation.createBodyCommand(bodyAnim);
    body->params.offset = bodyFrame;
    CBlendCommand* blend = nullptr;
    // Both a null and an empty name mean no blend, and the blend frame is then ignored.
    if (blendAnim && blendAnim[0]) {
        blend = animation.createBlendCommand(blendAnim);
        blend->params.offset = truncatedFrame(blendFrame);
    }
    // The result is kept, not returned at once, because both commands have to be dropped whether
    // the query worked or not.
    const bool done = getJointPosAtCommand(jobs, joint, body, blend, local, scale, out);
    if (blend)
        blend->drop();
    body->drop();
    return done;
}

bool CAnimationPose::sampleJointsOverFrames(CJobManager* jobs, const char* const* joints, int32_t jointCount,
                                            const char* clip, int32_t firstFrame, int32_t endFrame, bool local,
                                            float scale, paJointPoseVisitor visit, void* user) const
{
    if (getUnavailableReason())
        return false;
    CPlayerAnimation& animation = *getPlayerAnimation();
    CPlayerAnimationInstance& instance = *animation.getInstance();
    CBodyCommand* body = animation.createBodyCommand(clip);
    body->params.animdriveRate = 1.0f;
    body->params.offset = float(firstFrame);
    // start already carries the clip to firstFrame. It runs even when endFrame is not above
    // firstFrame; the channels are then reset, nothing is visited and the answer is still true.
    Root root = start(instance, body, nullptr);
    for (int32_t frame = firstFrame; frame < endFrame; ++frame) {
        // Later frames go on from the instance's own pose time, 1/30 s at a time, without a new
        // replay. Frames 10 to 13 take one start and two steps, and visit frames 10, 11 and 12.
        if (frame > firstFrame) {
            CPlayerAnimationInstance::StepResult step{};
            instance.step(kFrameSeconds, instance.getPoseTime(), &step);
            root = {step.position, step.facing};
        }
        CAnimationNetworkInstanceGroup::evaluateInstanceNow(instance.getNetworkInstance(), jobs);
        // One evaluation serves all the joints of a frame, so further joints cost only a read of
        // the scene.
        for (int32_t j = 0; j < jointCount; ++j)
            visit(user, readJoint(animation, joints[j], root, local, scale));
    }
    body->drop();
    return true;
}

namespace {

// Carries the caller's position visitor and its context through the single user pointer of the
// pose visitor.
struct PositionVisit {
    paJointVisitor visit;
    void* context;
};

void visitPosition(void* user, const CJointPose& pose)
{
    const PositionVisit* v = static_cast<const PositionVisit*>(user);
    v->visit(v->context, pose.position);
}

} // namespace

void CAnimationPose::sampleJoints(CJobManager* jobs, uint32_t animName, int32_t fromFrame, int32_t toFrame,
                                  const uint32_t* joints, int32_t jointCount, paJointVisitor visit,
                                  void* context) const
{
    // The capacity is at least 1 even for an empty joint list.
    paGrowArray<const char*> names(-1, jointCount > 0 ? jointCount : 1);
    for (int32_t i = 0; i < jointCount; ++i)
        *names.pushBack() = paPermanentNames::textOf(joints[i]);
    // Lives on this stack frame, which is enough because the visits happen inside the call below.
    // Positions come with the root's movement and unscaled; an unavailable pose shows itself as no
    // visits, as this function returns nothing.
    PositionVisit v{visit, context};
    sampleJointsOverFrames(jobs, names.getData(), jointCount, paPermanentNames::textOf(animName), fromFrame,
                           toFrame, false, 1.0f, &visitPosition, &v);
}

// ---------------------------------------------------------------- Lua class "CAnimationPose"

paLuaClassInfo g_CAnimationPoseClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationPose, g_CAnimationPoseRegistration);

namespace {

// The key under which the pose's Lua value keeps its player animation: poseInitialise stores with
// it, and the create functions fetch with it.
constexpr int kKeptAnimation = 1;

// The player animation a query may use, else the Lua error naming why not.
CPlayerAnimation& poseReady(const CAnimationPose& pose, lua_State* L)
{
    // luaL_error does not return, so the dereference below is reached only when the animation
    // resolves.
    if (const char* reason = pose.getUnavailableReason())
        luaL_error(L, "CAnimationPose: %s", reason);
    return *pose.getPlayerAnimation();
}

// The player animation is kept with the pose's value (argument 2 here).
void poseInitialise(CAnimationPose& pose, lua_State* L, CPlayerAnimation* animation)
{
    pose.setPlayerAnimation(animation);
    luaKeepWith(L, 1, kKeptAnimation, 2);
}

bool poseIsLoaded(const CAnimationPose& pose) { return pose.isLoaded(); }

std::tuple<vec3, quat> poseJointAt(CAnimationPose& pose, lua_State* L, CJobManager* jobs, const char* joint,
                                   const char* bodyAnim, float bodyFrame, const char* blendAnim, float blendFrame,
                                   bool local, float scale)
{
    // Raises the error here because the query itself would just answer false, and the script would
    // get the default pose as if it were a result.
    poseReady(pose, L);
    CJointPose out{};
    pose.getJointPosAt(jobs, joint, bodyAnim, bodyFrame, blendAnim, blendFrame, local, scale, &out);
    return {out.position, out.rotation};
}

std::tuple<vec3, quat> poseJointAtCommand(CAnimationPose& pose, lua_State* L, CJobManager* jobs, const char* joint,
                                          paLuaOptional<CBodyCommand*> body, paLuaOptional<CBlendCommand*> blend,
                                          bool local, float scale)
{
    poseReady(pose, L);
    // An absent argument and a nil one are refused alike; a missing blend is allowed and goes on
    // as null.
    if (!body.present || !body.value)
        luaL_error(L, "CAnimationPose.getJointPosAtCommand: bodyCommand (argument 3) is nil; a CBodyCommand is "
                      "required");
    CJointPose out{};
    pose.getJointPosAtCommand(jobs, joint, body.value, blend.present ? blend.value : nullptr, local, scale, &out);
    return {out.position, out.rotation};
}

// The table (argument 3) goes through the params' setters. The player
// animation's value is pushed first: it pins the animation for the call,
// whatever the setters do to the pose.
paLuaPushed poseCreateBody(CAnimationPose& pose, lua_State* L, const char* anim)
{
    poseReady(pose, L);
    luaPushKept(L, 1, kKeptAnimation);
    // The -1 names the animation value just pushed. Argument 3 is used only when it is a table;
    // anything else passes 0, for no params.
    luaPushNewBodyCommand(L, -1, anim, lua_istable(L, 3) ? 3 : 0);
    return paLuaPushed{1};
}

paLuaPushed poseCreateBlend(CAnimationPose& pose, lua_State* L, const char* anim)
{
    // Same order as in poseCreateBody: check first, then push the kept animation, then make the
    // command from it.
    poseReady(pose, L);
    luaPushKept(L, 1, kKeptAnimation);
    luaPushNewBlendCommand(L, -1, anim, lua_istable(L, 3) ? 3 : 0);
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCAnimationPose(paLuaTableScope& scope)
{
    // The base class and the player animation's class are registered first, because the class
    // below derives from the one and takes the other as an argument.
    luaRunClassRegistration(scope, g_CJointSamplerRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRegistration);
    luaBeginClass<CAnimationPose, CJointSampler>(scope, "CAnimationPose")
        .ownedConstructor<>()
        .method("initialise", &poseInitialise)
        .method("isLoaded", &poseIsLoaded)
        .method("getJointPosAt", &poseJointAt)
        .method("getJointPosAtCommand", &poseJointAtCommand)
        .method("createBodyCommand", &poseCreateBody)
        .method("createBlendCommand", &poseCreateBlend);
}
