/*
 * Lets a point trail the hair joint of the listed players as if on a spring, and sends its offset
 * from the joint to a shader parameter. kick gathers the players and queues one job, the job feeds
 * each joint's world position to step, and wait finishes the job and uploads the offsets. The job
 * uses the parameters and batch of the process itself, so kick calls wait first, which also
 * delivers the previous batch. The end binds the types to Lua.
 */
#include "game/movement/body/CHairAnimation.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/sceneasset/CGameScene.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cmath>

namespace {

constexpr const char* kHairJobName = "paHairAnimationProcess_job_";

// ORDER: CHairAnimationProcess::Slot.
const paProcessSlot kHairSlots[] = {
    {"hairAnimationStatePool", &g_CHairAnimationStateClassInfo, nullptr},
    {"hairShadersPool", &g_CHairShadersClassInfo, nullptr},
};

// This and the next three helpers write w as 0, whatever w came in, and lengthOf leaves it out.
vec4 point(const vec3& p) { return {p.x, p.y, p.z, 0.0f}; }
vec4 minus(const vec4& a, const vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
vec4 scaled(const vec4& a, float k) { return {a.x * k, a.y * k, a.z * k, 0.0f}; }
vec4 plus(const vec4& a, const vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
float lengthOf(const vec4& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

} // namespace

void CHairAnimationState::step(const Parameters& c, const vec3& p)
{
    const vec4 P = point(p);
    // Tested before dt, so a reset also works in a step of no length. The point is set at rest,
    // restLength above the joint, and the step ends, so a player moved far away does not drag it
    // along.
    if (reset) {
        reset = 0;
        parentPosition = P;
        parentMotion = vec4::Zero();
        jigglePosition = plus(P, {0.0f, c.restLength, 0.0f, 0.0f});
        jiggleVelocity = vec4::Zero();
        return;
    }
    if (c.dt <= 0.0f)
        return;
    // The members are overwritten one by one below, so old values are read from this copy;
    // parentMotion would otherwise be P minus itself.
    const CHairAnimationState s = *this;
    const float damping = 1.0f - paPow(c.dampingBase, c.dt);
    jiggleVelocity = scaled(s.jiggleVelocity, damping > 0.0f ? damping : 0.0f);
    parentPosition = P;
    parentMotion = minus(P, s.parentPosition);
    const vec4 D = minus(P, s.jigglePosition);
    const float d = lengthOf(D);
    // The spring pulls when stretched past its rest length and never pushes. With stiffness 2,
    // restLength 0.1 and a distance of 0.5, D is scaled by 2 * 0.4 / 0.5 = 1.6, which adds a
    // velocity of 0.8 towards the joint. With a restLength of zero or more, d is above zero here.
    if (d - c.restLength > 0.0f) {
        jiggleVelocity = plus(s.jiggleVelocity, scaled(D, c.stiffness * (d - c.restLength) / d));
        jigglePosition = plus(s.jigglePosition, scaled(jiggleVelocity, c.dt));
    }
    // Measured from the joint's new position, even when the spring did nothing. With maximumOffset
    // 0.2 and an offset of 0.5, away is scaled by 0.4, which leaves the point 0.2 from the joint
    // in the same direction.
    const vec4 away = minus(jigglePosition, P);
    const float offset = lengthOf(away);
    if (offset > c.maximumOffset)
        jigglePosition = plus(P, scaled(away, c.maximumOffset / offset));
    // Comes after the move, so it limits the velocity the next step starts from; this step's move
    // is bounded by maximumOffset.
    const float speed = lengthOf(jiggleVelocity);
    if (speed > c.maximumSpeed)
        jiggleVelocity = scaled(jiggleVelocity, c.maximumSpeed / speed);
}

// ---------------------------------------------------------------- the job

namespace {

// Inputs: the parameters, the id list, the transform-cache block, the joint
// slots; output: the state pool.
bool hairJobCheck(const CJob& job, paJobFault* fault)
{
    if (job.inputCount != 4 || job.outputCount != 1)
        return fault->set("%s: 4 inputs and 1 output", kHairJobName);
    // The order is not the eye job's: the id list is second and the joint slots last. kick, this
    // check and hairJob have to agree on it.
    if (job.inputs[0].size != int32_t(sizeof(CHairAnimationState::Parameters)) ||
        job.inputs[1].size != CIdList::kFetchSize || job.inputs[2].size != int32_t(sizeof(paTransformCacheBlock)) ||
        job.inputs[3].size != int32_t(sizeof(paJointSlots)))
        return fault->set("%s: inputs of 32, 144, 24 and 256 bytes", kHairJobName);
    const auto* pool = static_cast<const CIdPool*>(job.outputs[0].data);
    if (job.outputs[0].size < CIdPool::kHeaderSize ||
        !pool->fits(job.outputs[0].size, int32_t(sizeof(CHairAnimationState))))
        return fault->set("%s: output 0 is no pool of hair states that fits its %d bytes", kHairJobName,
                          job.outputs[0].size);
    return true;
}

void hairJob(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    paJobFault fault;
    if (!hairJobCheck(*job, &fault))
        paFatal("%s", fault.text);
    const auto& parameters = *static_cast<const CHairAnimationState::Parameters*>(inputs[0].data);
    const auto& ids = *static_cast<const CIdList*>(inputs[1].data);
    const auto& block = *static_cast<const paTransformCacheBlock*>(inputs[2].data);
    const auto& slots = *static_cast<const paJointSlots*>(inputs[3].data);
    auto* states = static_cast<CIdPool*>(outputs[0].data);
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        auto* state = static_cast<CHairAnimationState*>(states->find(id));
        // Takes the world matrix, where the eyes take the local one, so that the player's own
        // movement swings the point. Without a matrix the state stays as it is, a requested reset
        // included.
        const float* world = id < 128 ? block.world(slots.slots[id]) : nullptr;
        if (state && world)
            state->step(parameters, {world[12], world[13], world[14]});
    }
}

} // namespace

paJobType g_hairAnimationJobType(&hairJob, kHairJobName, &hairJobCheck);

// ---------------------------------------------------------------- the process

CHairAnimationProcess::CHairAnimationProcess(const CIdManager&) : m_values("CHairAnimationProcess", kHairSlots) {}

// There is no lua_State here to fetch the pools with, so the job is finished but its offsets are
// not uploaded.
CHairAnimationProcess::~CHairAnimationProcess() { m_batch.finish(false); }

void CHairAnimationProcess::kick(lua_State* L, const CIdList& given, float dt, CJobManager* jobs, int jobsIndex,
                                 CGameScene* scene)
{
    // Uploads the previous batch before its ids are replaced. If nobody calls wait in between,
    // offsets reach the shader one kick late.
    wait(L);
    const CIdList ids = given;
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CHairAnimationState)));
    CIdPool* shaders = m_values.fetchPool(L, kShadersPool, int32_t(sizeof(CHairShaders)));
    m_batch.begin(scene ? scene->getTransformCache() : nullptr);
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const CHairShaders* shader = findPoolRecord<CHairShaders>(shaders, ids.ids[i]);
        const CHairAnimationState* state = findPoolRecord<CHairAnimationState>(states, ids.ids[i]);
        // The joint comes from the state record itself, so this process has no pool of nodes.
        if (state && shader && shader->jiggleJointOffset.resolve())
            m_batch.keep(ids.ids[i], state->animatedParent);
    }
    parameters.dt = dt;
    CJob* job = m_batch.takeJob(L, jobs, jobsIndex, "CHairAnimationProcess");
    job->setType(&g_hairAnimationJobType);
    job->addInput(&parameters, int32_t(sizeof parameters));
    job->addInput(&m_batch.ids(), CIdList::kFetchSize);
    job->addInput(&m_batch.block(), int32_t(sizeof(paTransformCacheBlock)));
    job->addInput(&m_batch.slots(), int32_t(sizeof(paJointSlots)));
    job->addOutput(states, states->getTotalSize());
    m_batch.push();
}

void CHairAnimationProcess::wait(lua_State* L)
{
    // Without this, a second call would upload the same offsets again.
    if (!m_batch.isPending())
        return;
    // Blocks without running other jobs meanwhile.
    m_batch.finish(false);
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CHairAnimationState)));
    CIdPool* shaders = m_values.fetchPool(L, kShadersPool, int32_t(sizeof(CHairShaders)));
    const CIdList& ids = m_batch.ids();
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const CHairAnimationState* state = findPoolRecord<CHairAnimationState>(states, ids.ids[i]);
        const CHairShaders* shader = findPoolRecord<CHairShaders>(shaders, ids.ids[i]);
        CShaderParameterCollection* parameter = shader ? shader->jiggleJointOffset.resolve() : nullptr;
        // Both positions are in world space, so the offset runs along the world axes. Right after
        // a reset with restLength 0.1 it is (0, 0.1, 0).
        if (state && parameter)
            parameter->setVec4({state->jigglePosition.x - state->parentPosition.x,
                                state->jigglePosition.y - state->parentPosition.y,
                                state->jigglePosition.z - state->parentPosition.z, 0.0f});
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CHairAnimationStateClassInfo;
paLuaClassInfo g_CHairShadersClassInfo;
paLuaClassInfo g_CHairAnimationProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHairAnimationProcess, g_CHairAnimationProcessRegistration);

namespace {

// True while a reset is still due; step clears the flag as it carries it out.
bool hairWasReset(const CHairAnimationState& state) { return state.reset != 0; }
// Leaves a request only, because placing the point takes the joint's position, which the job
// supplies.
void hairReset(CHairAnimationState& state) { state.reset = 1; }
// The manager is argument 4.
void hairKick(CHairAnimationProcess& process, lua_State* L, CIdList* ids, float dt, CJobManager* jobs,
              CGameScene* scene)
{
    process.kick(L, *ids, dt, jobs, 4, scene);
}
void hairWait(CHairAnimationProcess& process, lua_State* L) { process.wait(L); }
CShaderParameterCollection* hairParameterOf(CHairShaders& shaders) { return shaders.jiggleJointOffset.resolve(); }
void hairSetParameter(CHairShaders& shaders, CShaderParameterCollection* parameter)
{
    shaders.jiggleJointOffset = paShaderParameterRef::of(parameter);
}

} // namespace

void luaRegisterCHairAnimationProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_CShaderParameterCollectionRegistration);
    luaBeginValueClass<CHairAnimationState>(scope, "CHairAnimationState", 0, luaConstructValue<CHairAnimationState>)
        .fetchSize()
        .field("animatedParent", &CHairAnimationState::animatedParent)
        .property("wasReset", &hairWasReset)
        .method("reset", &hairReset);
    luaBeginValueClass<CHairShaders>(scope, "CHairShaders", 0, luaConstructValue<CHairShaders>)
        .fetchSize()
        .property("jiggleJointOffset", &hairParameterOf, &hairSetParameter);
    using P = CHairAnimationProcess; // the class TV_PROCESS_SLOT binds
    luaBeginClass<P>(scope, "CHairAnimationProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("hairAnimationStatePool", P::kStatePool)
        TV_PROCESS_SLOT("hairShadersPool", P::kShadersPool)
        .method("kick", &hairKick)
        .method("wait", &hairWait);
}
