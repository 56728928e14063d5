/*
 * Runs one player's animation: three command channels feed a layered pose network, and a Lua class
 * drives them. A step evaluates the body channel first, then the blend and emotion channels, whose
 * layer weights depend on what the body reported. The player object owns that instance and adds
 * what surrounds it: command creation from clip metadata, event dispatch to listeners, a registry
 * handle and a counted hold on the controller set. Scripts create the object, initialise it,
 * update it and then read results or play commands. Script calls that change the channels first
 * check that the instance exists and that its network job is not in flight.
 */
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/player/CAnimationLogger.h"
#include "engine/animation/player/CPlayerAnimationNodesDebug.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/animation/props/paLiveRegistry.h"
#include "engine/luabind/strings/CStringTableU16.h"
#include "engine/luabind/paLuaBind.h"

#include <tuple>

// ---------------------------------------------------------------- the instance

CPlayerAnimationInstance::CPlayerAnimationInstance(CAnimationProvider* provider, CJointClassSet* classes)
    : m_body(provider, kRootJoint), m_blend(provider, classes), m_emotion(provider, classes), m_provider(provider)
{
}

CPlayerAnimationInstance::~CPlayerAnimationInstance()
{
    // Before the nodes its job reads: the instance leaves its group and waits.
    m_network.reset();
}

// Wires the pose chain from its sources up: channels into the layer node, that into the root joint
// node when there is one, and that into the top node. A false result can leave members partly
// wired, so the caller has to discard the instance, as initialise does.
bool CPlayerAnimationInstance::build(CJointClassSet* classes, PNode* sceneRoot)
{
    // Three inputs: 0 is the body, 1 the blend channel and 2 the emotion channel. step uses the
    // same numbers for joint classes and weights, so they have to change together.
    if (!m_layer.init(m_provider, classes, 3))
        return false;
    // The base input has no weight: it is the whole pose under the layers.
    m_layer.setInput(0, m_body.getNetworkNode());
    m_layer.setInput(1, m_blend.getOutput());
    // Only a starting value, as is the one for input 2: step sets both weights anew from the
    // channels each time.
    m_layer.setWeight(1, 1.0f);
    m_layer.setInput(2, m_emotion.getOutput());
    m_layer.setWeight(2, 1.0f);
    // Any missing link, whether provider, master set or node names, ends in a root joint of -1
    // rather than a failure.
    const CAnimationSet* master = m_provider ? m_provider->getMasterSet() : nullptr;
    const CStringTableU16* names = master ? master->getNodeNames() : nullptr;
    m_rootJoint = names ? names->find(kRootJoint) : -1;
    CAnimationNode* head = &m_layer;
    // Joint 0 is a valid index, so only a negative one counts as not found. The root node is then
    // left out and the layer node feeds the top directly.
    if (m_rootJoint >= 0) {
        m_root.jointNameIndex = m_rootJoint;
        m_root.input = &m_layer;
        m_hasRoot = true;
        head = &m_root;
    }
    m_top.input = head;
    // Made last because init is handed the top node, whose inputs must be set by then. The network
    // points at nodes that are members of this instance, so the instance must stay where it is.
    m_network = std::make_unique<CAnimationNetworkInstance>();
    return m_network->init(m_provider, &m_top, sceneRoot);
}

void CPlayerAnimationInstance::setName(const paString& name)
{
    // The network gets the name only if it already exists, which is why initialise calls this
    // after build.
    m_name.assign(name);
    m_blend.setName(name);
    if (m_network)
        m_network->setName(name);
}

void CPlayerAnimationInstance::step(float dt, Time now, StepResult* out)
{
    // Both are filled by the body's evaluate and used for the layer weights at the end, so the
    // body has to run before the weights are set.
    float B = 0.0f, E = 0.0f;
    out->startedBody = nullptr;
    out->startedBlend = nullptr;
    // Commands are made before a step, never inside it, so a current command
    // after the step at the same address as before it is the same command.
    const CBodyCommand* before = m_body.getCurrentCommand();
    // Taken before evaluate so that it marks where this step began. With no current command it is
    // 0 and is not used.
    const float fromFraction = before ? before->channels.play.fraction : 0.0f;
    m_body.evaluate(dt, now, &out->position, &out->facing, &out->velocity, &out->velocityValid, &out->startedBody,
                    &B, &E);
    // If the step changed the current command, the span holds null and dispatchAnimationEvents
    // falls back to the new command's own previous fraction. If a command stood at 0.4 and is
    // still current, the span is that command with 0.4.
    m_bodyEvents = {before && m_body.getCurrentCommand() == before ? before : nullptr, fromFraction};

    const CJointClass* blendClass = nullptr;
    float S = 0.0f;
    // S scales how far the body's B lowers this layer. With S 0.5 and B 0.4 the weight set below
    // is 1 - 0.2 = 0.8.
    m_blend.update(dt, now, &blendClass, &out->startedBlend, &S);
    m_layer.setJointClass(1, blendClass);

    const CJointClass* emotionClass = nullptr;
    CBlendCommand* emotionStarted = nullptr;
    float emotionSum = 0.0f;
    // The started emotion command and the sum are received but not passed on: the step result
    // reports only body and blend starts.
    m_emotion.update(dt, now, &emotionClass, &emotionStarted, &emotionSum);
    m_layer.setJointClass(2, emotionClass);

    // Not clamped: the layer operation takes a negative weight as it is.
    m_layer.setWeight(1, m_blend.getActivePrimary() ? 1.0f - S * B : 0.0f);
    // E alone lowers the emotion layer: an E of 0.25 leaves a weight of 0.75. Without an active
    // emotion command the weight is 0 whatever E is.
    m_layer.setWeight(2, m_emotion.getActivePrimary() ? 1.0f - E : 0.0f);

    // The pose time is the end of the step, so now at 2 s with a dt of 0.5 gives 2.5 s. A dt that
    // cannot be converted counts as zero, and the pose time is then now itself.
    Time step{0};
    if (!Time::fromSecondsChecked(double(dt), &step))
        step = Time{0};
    m_poseTime = Time::add(now, step);
}

// ---------------------------------------------------------------- the object

namespace {

paLiveRegistry& playerRegistry()
{
    // A function-local static is built on first use, so a player created during static
    // initialisation still finds the registry ready.
    static paLiveRegistry registry;
    return registry;
}

} // namespace

CPlayerAnimation::CPlayerAnimation()
{
    // The handle is taken at construction, so a record can be made before initialise. dispose
    // leaves it in place and only the destructor gives it up.
    const paLiveRegistry::Handle h = playerRegistry().add(this);
    m_index = h.index;
    m_generation = h.generation;
}

CPlayerAnimation::~CPlayerAnimation()
{
    // The logger is disposed first, while the body channel it listens to still exists. The
    // registry entry goes last, after the instance and the controllers have been released.
    if (m_logger)
        m_logger->dispose();
    dispose();
    playerRegistry().remove({m_index, m_generation});
}

CPlayerAnimationRecord CPlayerAnimation::getRecord() const
{
    // The record carries the two registry numbers and no pointer, so holding one does not keep the
    // player alive. resolve takes the same pair to find the object again.
    CPlayerAnimationRecord record;
    record.index = m_index;
    record.generation = m_generation;
    return record;
}

CPlayerAnimation* CPlayerAnimation::resolve(uint32_t index, uint32_t generation)
{
    // The cast back fits because the constructor is the only place that adds to this registry, and
    // it adds itself.
    return static_cast<CPlayerAnimation*>(playerRegistry().resolve(index, generation));
}

void CPlayerAnimation::dispose()
{
    // Each of these steps does nothing when repeated, so the destructor can call this after a
    // script already has. The instance goes before the controller set's reference is dropped.
    m_listeners.clearListeners();
    m_instance.reset();
    holdControllers(nullptr);
}

// A counted reference rather than the kept Lua value alone: a script that
// calls the set's finaliser by hand ends its value, not the set.
void CPlayerAnimation::holdControllers(CBodyAnimationControllerSet* controllers)
{
    // Setting the same set again must leave its count unchanged, so it returns before any hold or
    // drop.
    if (controllers == m_controllers)
        return;
    // The new set is held and stored before the old one is dropped, so whatever runs inside drop
    // already finds the new pointer in the member.
    if (controllers)
        controllers->hold();
    CBodyAnimationControllerSet* old = m_controllers;
    m_controllers = controllers;
    if (old)
        old->drop();
}

bool CPlayerAnimation::initialise(const paString& name, const CNode& node, const vec2& position,
                                  const vec2& facing, CAnimationProvider* provider, CMotionSetContainer* motionSets,
                                  CAnimUnitsContainer* animUnits, CBodyAnimationControllerSet* controllers,
                                  CJointClassSet* classes, float scale)
{
    // These values are stored before the network is built and stay stored if building fails.
    m_name.assign(name);
    m_scale = scale;
    m_provider = provider;
    m_motionSets = motionSets;
    m_animUnits = animUnits;
    holdControllers(controllers);
    // Built in a local and moved into m_instance only at the end, so a failed build destroys the
    // partial instance and leaves m_instance as it was.
    auto instance = std::make_unique<CPlayerAnimationInstance>(provider, classes);
    if (!instance->build(classes, node.resolve()))
        return false;
    instance->setName(name);
    instance->getBody().reset(position, facing);
    instance->getBlend().reset();
    m_instance = std::move(instance);
    m_node = node;
    // A logger may be set before there is an instance to attach it to, so it is attached here as
    // well as in setAnimationLogger.
    if (m_logger)
        m_instance->getBody().setCommandListener(m_logger);
    return true;
}

void CPlayerAnimation::setAnimationLogger(CAnimationLogger* logger)
{
    // Remembered even without an instance, so that initialise can attach it later. With an
    // instance the listener changes at once.
    m_logger = logger;
    if (m_instance)
        m_instance->getBody().setCommandListener(logger);
}

void CPlayerAnimation::updateInstance(float dt, Time now, vec2* position, vec2* facing, vec2* velocity,
                                      bool* velocityValid, CBodyCommand** startedBody,
                                      CBlendCommand** startedBlend)
{
    // The instance is used without a check, so callers must make sure it exists, as playerUpdate
    // does through playerIdle.
    CPlayerAnimationInstance::StepResult r{};
    m_instance->step(dt, now, &r);
    *position = r.position;
    *facing = r.facing;
    *velocityValid = r.velocityValid;
    // Without a valid velocity the caller's variable keeps its old value, so the caller must test
    // the flag or preset the variable.
    if (r.velocityValid)
        *velocity = r.velocity;
    // A command returned here carries a reference that the caller has to drop. Passing null takes
    // no reference, and a step that started nothing yields null.
    if (startedBody) {
        if (r.startedBody)
            r.startedBody->hold();
        *startedBody = r.startedBody;
    }
    if (startedBlend) {
        if (r.startedBlend)
            r.startedBlend->hold();
        *startedBlend = r.startedBlend;
    }
}

void CPlayerAnimation::dispatchAnimationEvents(lua_State* L, int self, int owner, Time baseTime)
{
    const int top = lua_gettop(L);
    // Negative indices count from the top and would shift once the command is pushed, so they are
    // made absolute first. With five values on the stack, -1 becomes 5.
    self = self < 0 ? top + self + 1 : self;
    owner = owner < 0 ? top + owner + 1 : owner;
    // Listeners run Lua, which may dispose this object: each command is held
    // on the stack, and the instance is looked at again after the first fire.
    CBodyCommand* body = m_instance ? m_instance->getBody().getCurrentCommand() : nullptr;
    // A negative handle, or no command, means there is no clip to take events from, and the body
    // part is skipped.
    const int32_t bodyHandle = body ? body->channels.play.contextHandles[0] : -1;
    if (body && bodyHandle >= 0 && m_provider) {
        const CAnimation* clip = m_provider->getAnimationByHandle(bodyHandle);
        luaPushObjectHandle(L, body);
        const int command = lua_gettop(L);
        const CBodyCommandPlayState& play = body->channels.play;
        const CPlayerAnimationInstance::BodyEventSpan& span = m_instance->getBodyEventSpan();
        // A command that was current through the whole step starts from its fraction before the
        // step, any other from its own previous fraction. Fractions become clip times by
        // multiplying with the duration: 0.25 to 0.5 of a duration of 2 covers 0.5 to 1.0.
        const float from = span.command == body ? span.fromFraction : play.previousFraction;
        m_listeners.dispatchListeners(L, command, self, owner, baseTime, clip, from * play.duration,
                                      play.fraction * play.duration, body->getPlayRate(), false);
        // Cuts the stack to just below the command, which removes it together with anything left
        // above it.
        lua_settop(L, command - 1);
    }
    if (!m_instance)
        return;
    CBlendCommand* blend = m_instance->getBlend().getActivePrimary();
    if (blend && blend->handle >= 0 && m_provider) {
        const CAnimation* clip = m_provider->getAnimationByHandle(blend->handle);
        luaPushObjectHandle(L, blend);
        const int command = lua_gettop(L);
        // The blend command already stores times, so unlike the body's fractions they are not
        // multiplied by a duration. Emotion commands are not dispatched here.
        m_listeners.dispatchListeners(L, command, self, owner, baseTime, clip, blend->previousTime, blend->time,
                                      blend->params.playrate, false);
        lua_settop(L, command - 1);
    }
}

bool CPlayerAnimation::playOrQueueBodyCommand(CBodyCommand* command, bool forceQueue)
{
    CBodyAnimationChannel& body = m_instance->getBody();
    const CBodyCommand* current = body.getCurrentCommand();
    // A locked current command cannot be replaced, so a request to play becomes a queued one. The
    // channel's answer is returned either way, and false means it refused the command.
    if (forceQueue || (current && current->isLocked()))
        return body.queueCommand(command);
    return body.playCommand(command);
}

void CPlayerAnimation::reset()
{
    if (!m_instance)
        return;
    // The body is reset without a new position or facing, unlike resetTo, which supplies both. The
    // emotion channel is left alone in both cases.
    m_instance->getBody().resetInPlace();
    m_instance->getBlend().reset();
}

namespace {

// A body command of the clip with the player's values and the clip's
// metadata, before its controller's init; runs no script code.
CBodyCommand* newBodyCommand(const CPlayerAnimation& a, const char* anim)
{
    CAnimationProvider* provider = a.getProvider();
    // Without a provider or a known clip the handle is negative, and both clip and metadata stay
    // null. The controller's own defaults are then used below.
    const int32_t handle = provider ? provider->getAnimationHandle(anim) : -1;
    const CAnimation* clip = handle >= 0 ? provider->getAnimationByHandle(handle) : nullptr;
    const CAnimationMetadata* metadata = clip ? clip->getMetadata() : nullptr;
    const paString name = paString::fromCString(anim);
    // Looked up by the requested name and not by the handle, so a clip the provider does not know
    // still gets its controller from the set.
    CBodyAnimationController* controller = a.getControllers()->getBodyAnimationController(name);
    CBodyCommand* command = new CBodyCommand(name, controller);
    // This reference belongs to the caller: createBodyCommand passes it on, while
    // luaPushNewBodyCommand drops it once the Lua value holds the command.
    command->hold();
    CBodyCommandParams& p = command->params;
    // The values from here down are defaults. A script's params table is applied after this
    // function returns, so its entries win over them.
    p.animdriveRate = a.getScale();
    p.preference = uint8_t(a.getPreference());
    // Metadata replaces the controller's loop count, looping and rotation values as a group, even
    // where it says no.
    if (metadata) {
        // Only the low 8 bits are kept, so a count of 300 would be stored as 44.
        p.loopCount = uint8_t(metadata->getLoopCount());
        p.looping = metadata->isLooping() ? 1 : 0;
        p.animDriveRotation = metadata->drivesRotation() ? 1 : 0;
        // The exception to that rule: metadata can switch foot fall matching on but not off. If it
        // says no and the controller has 1, the result is 1.
        p.footFallMatching = metadata->matchesFootFalls() ? 1 : controller->footFallMatching;
    } else {
        p.loopCount = uint8_t(controller->loopCount);
        p.looping = controller->looping;
        p.animDriveRotation = controller->animDriveRotation;
        p.footFallMatching = controller->footFallMatching;
    }
    return command;
}

} // namespace

CBodyCommand* CPlayerAnimation::createBodyCommand(const char* anim)
{
    // For callers without Lua: the controller's init gets a null state and no table, and the
    // params are the defaults. The returned command carries a reference the caller must drop.
    CBodyCommand* command = newBodyCommand(*this, anim);
    command->getController()->initCommand(command->params, command->channels, nullptr, 0);
    return command;
}

CBodyCommand* CPlayerAnimation::createBodyCommandFromAnimUnit(int32_t unit)
{
    const CAnimUnits* units = m_animUnits ? m_animUnits->getUnits() : nullptr;
    // With 10 units, 0 to 9 are accepted, while -1 and 10 give no entry. No entry, like an entry
    // without a name, leads to a command for the empty name rather than to null.
    const CAnimUnit* entry = units && unit >= 0 && unit < units->getUnitCount() ? units->getUnit(unit) : nullptr;
    const char* name = entry ? entry->getName() : nullptr;
    return createBodyCommand(name ? name : "");
}

CBlendCommand* CPlayerAnimation::createBlendCommand(const char* anim)
{
    const int32_t handle = m_provider ? m_provider->getAnimationHandle(anim) : -1;
    // A known clip is named as the provider names it, so the command may carry a different string
    // from the one passed in.
    const char* clipName = handle >= 0 ? m_provider->getAnimationName(handle) : nullptr;
    // An unknown clip keeps the asked name and the defaults; started, it
    // finishes at once.
    CBlendCommand* command = new CBlendCommand(paString::fromCString(clipName ? clipName : anim));
    // The reference is handed to the caller, and luaPushNewBlendCommand drops it after pushing the
    // command.
    command->hold();
    const CAnimation* clip = handle >= 0 ? m_provider->getAnimationByHandle(handle) : nullptr;
    if (const CAnimationMetadata* metadata = clip ? clip->getMetadata() : nullptr) {
        const char* jointClass = metadata->getJointClassName();
        // A clip without a joint class name gets an empty string, since the params hold a string
        // and not a pointer that may be null.
        command->params.jointClass = paString::fromCString(jointClass ? jointClass : "");
        command->params.blendoutTime = uint8_t(metadata->getBlendoutFrameCount());
        command->params.looping = metadata->isLooping() ? 1 : 0;
    }
    return command;
}

namespace {

// The initialised player animation at stack index `index`, else the Lua error.
CPlayerAnimation& commandMaker(lua_State* L, int index)
{
    auto* a = static_cast<CPlayerAnimation*>(luaCheckClassArgument(L, &g_CPlayerAnimationClassInfo, index));
    // luaL_error does not return, so the reference below is reached only with an initialised
    // player.
    if (!a->isInitialised())
        luaL_error(L, "CPlayerAnimation: not initialised");
    return *a;
}

// Pushes the command made (its creator's reference becomes the value's) and,
// with a table, runs the params' setters over it on a view of its params
// that keeps the command alive (a setter a script put in the class may keep
// its argument). Then the player animation at `animation` must still be the
// live, initialised `a`: those setters are script code.
void pushCommandWithParams(lua_State* L, int animation, CPlayerAnimation& a, paLuaObjectHandle* command,
                           const paLuaClassInfo* paramsClass, void* params, int table)
{
    luaPushObjectHandle(L, command);
    // Without a table no setters run, so the player needs no second check.
    if (table <= 0)
        return;
    // The position of the command's value is noted before the view is pushed above it, since the
    // view has to be tied to that value.
    const int value = lua_gettop(L);
    newPointerUserdata(L, params, paramsClass, 0);
    luaKeepOwnerAlive(L, value);
    luaPushClassMetatable(paramsClass, L);
    paLuaTable(L, table).applyProperties();
    luaCheckStillLive(L, &g_CPlayerAnimationClassInfo, animation, &a);
    if (!a.isInitialised())
        luaL_error(L, "CPlayerAnimation used after it was collected or disposed (by script code it ran)");
}

} // namespace

void luaPushNewBodyCommand(lua_State* L, int animation, const char* anim, int table)
{
    // The index must be absolute because the player is looked up again after values have been
    // pushed. The order below matters as well: defaults first, then the table's setters, and the
    // controller's init last so that it sees the final params.
    animation = animation < 0 ? lua_gettop(L) + animation + 1 : animation;
    CPlayerAnimation& a = commandMaker(L, animation);
    CBodyCommand* command = newBodyCommand(a, anim);
    pushCommandWithParams(L, animation, a, command, &g_CBodyCommandParamsClassInfo, &command->params, table);
    // Gives back the reference newBodyCommand took, after the push, so that the command is never
    // left without a holder.
    command->drop();
    // The command's value (on top) holds it, and it holds its controller.
    command->getController()->initCommand(command->params, command->channels, L, table);
}

void luaPushNewBlendCommand(lua_State* L, int animation, const char* anim, int table)
{
    animation = animation < 0 ? lua_gettop(L) + animation + 1 : animation;
    CPlayerAnimation& a = commandMaker(L, animation);
    CBlendCommand* command = a.createBlendCommand(anim);
    // A blend command has no controller init to follow, so the table's setters make the last
    // change to its params.
    pushCommandWithParams(L, animation, a, command, &g_CBlendCommandParamsClassInfo, &command->params, table);
    command->drop();
}

// ---------------------------------------------------------------- Lua class "CPlayerAnimation"

paLuaClassInfo g_CPlayerAnimationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimation, g_CPlayerAnimationRegistration);

namespace {

// Taken from the channel so that the limit in checkBodyRoom follows the size of its lists.
constexpr int32_t kMaxPendingBodyCommands = CBodyAnimationChannel::kListCapacity;

// The instance, or the Lua error a script gets before initialise.
CPlayerAnimationInstance& playerInstance(CPlayerAnimation& a, lua_State* L)
{
    CPlayerAnimationInstance* instance = a.getInstance();
    if (!instance)
        luaL_error(L, "CPlayerAnimation: not initialised");
    return *instance;
}

// As playerInstance, and nothing may change while its group's job runs.
CPlayerAnimationInstance& playerIdle(CPlayerAnimation& a, lua_State* L)
{
    // Bindings that change the channels come through here, while those that only read, such as
    // getPrimaryCommand, need just playerInstance.
    CPlayerAnimationInstance& instance = playerInstance(a, L);
    luaCheckNotInFlight(L, instance.getNetworkInstance());
    return instance;
}

void playerDispose(CPlayerAnimation& a, lua_State* L)
{
    // Having no instance is not an error here, so a script may dispose a player twice or before
    // initialise.
    if (a.getInstance())
        luaCheckNotInFlight(L, a.getInstance()->getNetworkInstance());
    a.dispose();
    // The kept values are let go only after the instance that used them is gone. The loop relies
    // on the slots being consecutive from the node to the transition table, so a new slot belongs
    // between those two.
    for (int slot = CPlayerAnimation::kKeptNode; slot <= CPlayerAnimation::kKeptTransitions; ++slot)
        luaKeepWith(L, 1, slot, 0);
}

// Stack: self 1, name 2, node 3, position 4, facing 5, provider 6, motion
// sets 7, anim units 8, controller set 9, joint class set 10, scale 11.
void playerInitialise(CPlayerAnimation& a, lua_State* L, const char* name, CNode node, vec2 position, vec2 facing,
                      CAnimationProvider* provider, paLuaOptional<CMotionSetContainer*> motionSets,
                      paLuaOptional<CAnimUnitsContainer*> animUnits, CBodyAnimationControllerSet* controllers,
                      CJointClassSet* classes, float scale)
{
    if (a.isInitialised())
        luaL_error(L, "CPlayerAnimation.initialise: already initialised");
    // Called for its check on the script's node. The result is not needed, as the object resolves
    // the node again itself.
    PNode* root = node.check(L);
    (void)root;
    // build looks for the root joint in these names and would quietly leave the root node out
    // without them, so the script gets an error instead.
    if (!provider->getMasterSet() || !provider->getMasterSet()->getNodeNames())
        luaL_error(L, "CPlayerAnimation.initialise: the provider's master set has not loaded");
    if (!a.initialise(paString::fromCString(name), node, position, facing, provider,
                      motionSets.present ? motionSets.value : nullptr, animUnits.present ? animUnits.value : nullptr,
                      controllers, classes, scale))
        luaL_error(L, "CPlayerAnimation.initialise: the network could not be built");
    // The object stores plain pointers, so the Lua values behind them are kept with self, at the
    // stack positions listed above. This happens only after success, and an absent optional
    // argument passes 0.
    luaKeepWith(L, 1, CPlayerAnimation::kKeptNode, 3);
    luaKeepWith(L, 1, CPlayerAnimation::kKeptProvider, 6);
    luaKeepWith(L, 1, CPlayerAnimation::kKeptMotionSets, motionSets.present ? 7 : 0);
    luaKeepWith(L, 1, CPlayerAnimation::kKeptAnimUnits, animUnits.present ? 8 : 0);
    luaKeepWith(L, 1, CPlayerAnimation::kKeptControllers, 9);
    luaKeepWith(L, 1, CPlayerAnimation::kKeptClasses, 10);
}

bool playerIsInitialised(const CPlayerAnimation& a) { return a.isInitialised(); }

void playerResetTo(CPlayerAnimation& a, lua_State* L, vec2 position, vec2 facing)
{
    CPlayerAnimationInstance& instance = playerIdle(a, L);
    instance.getBody().reset(position, facing);
    instance.getBlend().reset();
}

// Results: position, velocity (nil unless dt > 0.001), facing.
std::tuple<vec2, paLuaOptional<vec2>, vec2> playerUpdate(CPlayerAnimation& a, lua_State* L, float dt, Time now)
{
    // Called only for its checks; the returned reference is not needed.
    playerIdle(a, L);
    vec2 position{0, 0}, facing{0, 1}, velocity{0, 0};
    bool valid = false;
    // Commands started by this step are not handed to the script, so null is passed and there are
    // no references to drop.
    a.updateInstance(dt, now, &position, &facing, &velocity, &valid, nullptr, nullptr);
    paLuaOptional<vec2> v;
    v.present = valid;
    v.value = velocity;
    return {position, v, facing};
}

void playerImpulse(CPlayerAnimation& a, lua_State* L, vec2 delta) { playerIdle(a, L).getBody().moveBy(delta); }

CAnimationProvider* playerProvider(CPlayerAnimation& a, lua_State* L)
{
    // The instance is asked for first because dispose leaves the provider pointer set. A disposed
    // player thus raises the error instead of returning a provider it no longer keeps alive.
    playerInstance(a, L);
    return a.getProvider();
}

void playerSetTransitionTable(CPlayerAnimation& a, lua_State* L, CTransitionTable* table)
{
    playerIdle(a, L).getBody().setTransitionTable(table);
    // The new table is kept only after the channel has switched to it, so the previous one is not
    // released while the channel still points at it.
    luaKeepWith(L, 1, CPlayerAnimation::kKeptTransitions, 2);
}

CTransitionTable* playerGetTransitionTable(CPlayerAnimation& a, lua_State* L)
{
    return playerInstance(a, L).getBody().getTransitionTable();
}

vec2 playerPredicted(CPlayerAnimation& a, lua_State* L, float seconds)
{
    vec2 out{0, 0};
    playerInstance(a, L).getBody().predictPosition(&out, seconds);
    return out;
}

// The table (argument 3) goes through the params' setters.
paLuaPushed playerCreateBody(CPlayerAnimation& a, lua_State* L, const char* anim)
{
    playerInstance(a, L);
    // A third argument that is not a table counts as none, and the command then has its default
    // params.
    luaPushNewBodyCommand(L, 1, anim, lua_istable(L, 3) ? 3 : 0);
    return paLuaPushed{1};
}

paLuaPushed playerCreateBlend(CPlayerAnimation& a, lua_State* L, const char* anim)
{
    playerInstance(a, L);
    luaPushNewBlendCommand(L, 1, anim, lua_istable(L, 3) ? 3 : 0);
    return paLuaPushed{1};
}

void playerAddToGroup(CPlayerAnimation& a, lua_State* L, CAnimationNetworkInstanceGroup* group)
{
    group->addInstance(playerInstance(a, L).getNetworkInstance());
}

void playerRemoveFromGroup(CPlayerAnimation& a, CAnimationNetworkInstanceGroup* group)
{
    // A player without an instance has nothing to remove, since its network left the group when it
    // was destroyed. Adding, in contrast, requires an instance.
    if (a.getInstance())
        group->removeInstance(a.getInstance()->getNetworkInstance());
}

// The channel's lists hold 32; more is the script's error, not a drop.
void checkBodyRoom(CPlayerAnimationInstance& instance, lua_State* L)
{
    // With the limit at 32, the call is refused once 32 are pending, before a 33rd is added.
    // Playing is checked as well as queueing because a locked command turns a play into a queue.
    if (instance.getBody().getPendingCount() >= kMaxPendingBodyCommands)
        luaL_error(L, "CPlayerAnimation: more than %d body commands pending", int(kMaxPendingBodyCommands));
}

void playerPlayBody(CPlayerAnimation& a, lua_State* L, CBodyCommand* command)
{
    checkBodyRoom(playerIdle(a, L), L);
    if (!a.playOrQueueBodyCommand(command, false))
        luaL_error(L, "CPlayerAnimation.playBodyCommand: the command was refused");
}

void playerQueueBody(CPlayerAnimation& a, lua_State* L, CBodyCommand* command)
{
    checkBodyRoom(playerIdle(a, L), L);
    if (!a.playOrQueueBodyCommand(command, true))
        luaL_error(L, "CPlayerAnimation.queueBodyCommand: the command was refused");
}

CBodyCommand* playerPrimary(CPlayerAnimation& a, lua_State* L)
{
    return playerInstance(a, L).getBody().getCurrentCommand();
}

CBodyCommand* playerBlendFrom(CPlayerAnimation& a, lua_State* L)
{
    // Scripts know this as getBlendCommand, but it is the body channel's previous command. The
    // blend channel's command comes from getPrimaryBlendCommand.
    return playerInstance(a, L).getBody().getPreviousCommand();
}

float playerTransitionLerp(CPlayerAnimation& a, lua_State* L)
{
    CPlayerAnimationInstance& instance = playerInstance(a, L);
    const CBodyBlendIn* blend = instance.getBody().getCurrentBlend();
    // No blend-in means that the current command has the whole weight, hence 1. Otherwise the
    // weight is taken at the pose time, which is the end of the last step.
    return blend ? CBodyAnimationChannel::getBlendWeight(blend, instance.getPoseTime()) : 1.0f;
}

CBlendCommand* playerPrimaryBlend(CPlayerAnimation& a, lua_State* L)
{
    return playerInstance(a, L).getBlend().getActivePrimary();
}

void playerForcePosition(CPlayerAnimation& a, lua_State* L, vec2 p) { playerIdle(a, L).getBody().setPosition(p); }
void playerForceFacing(CPlayerAnimation& a, lua_State* L, vec2 d) { playerIdle(a, L).getBody().setDirection(d); }

const char* playerBodyAnimName(CPlayerAnimation& a, lua_State* L)
{
    const CBodyCommand* c = playerInstance(a, L).getBody().getCurrentCommand();
    // Scripts get an empty string, not nil, when no command is current.
    return c ? c->getAnim() : "";
}

const char* playerBlendAnimName(CPlayerAnimation& a, lua_State* L)
{
    const CBlendCommand* c = playerInstance(a, L).getBlend().getActivePrimary();
    return c ? c->getAnim() : "";
}

paString playerDebugInfo(CPlayerAnimation& a, lua_State* L)
{
    char text[512];
    // Ends the text up front, so the result is an empty string if the dump writes nothing.
    text[0] = 0;
    playerInstance(a, L).getBody().dumpDebug(text, int32_t(sizeof(text)));
    return paString::fromCString(text);
}

void playerExecuteBlend(CPlayerAnimation& a, lua_State* L, CBlendCommand* c) { playerIdle(a, L).getBlend().execute(c); }
void playerQueueBlend(CPlayerAnimation& a, lua_State* L, CBlendCommand* c) { playerIdle(a, L).getBlend().queue(c); }
void playerStopBlend(CPlayerAnimation& a, lua_State* L, int32_t frames) { playerIdle(a, L).getBlend().stop(frames); }
void playerExecuteEmotion(CPlayerAnimation& a, lua_State* L, CBlendCommand* c)
{
    playerIdle(a, L).getEmotion().execute(c);
}
void playerQueueEmotion(CPlayerAnimation& a, lua_State* L, CBlendCommand* c)
{
    playerIdle(a, L).getEmotion().queue(c);
}

void playerSetBindPose(CPlayerAnimation& a, lua_State* L, const char* anim)
{
    CPlayerAnimationInstance& instance = playerIdle(a, L);
    instance.getBody().setBindPose(a.getProvider()->getAnimationHandle(anim));
}

void playerOnEvent(CPlayerAnimation& a, lua_State* L, paLuaFunction, const char* name)
{
    // The 2 is the stack position of the script's function; the unnamed parameter only checks its
    // type. No instance is needed, so listeners can be added before initialise, and dispose clears
    // them.
    a.getListeners().addEventListener(L, 2, name);
}
void playerOnceEvent(CPlayerAnimation& a, lua_State* L, paLuaFunction, const char* name)
{
    a.getListeners().addOnceOffEventListener(L, 2, name);
}
void playerOnceTime(CPlayerAnimation& a, lua_State* L, paLuaFunction, float time)
{
    a.getListeners().addOnceOffTimeListener(L, 2, time);
}

void playerNodesDebug(CPlayerAnimation& a, lua_State* L, CPlayerAnimationNodesDebug* out)
{
    gatherAnimationNodesDebug(playerInstance(a, L), out);
}

paString playerName(const CPlayerAnimation& a) { return a.getName(); }
int32_t playerPreference(const CPlayerAnimation& a) { return int32_t(a.getPreference()); }
// Stored as its low 8 bits, so 256 is 0.
void setPlayerPreference(CPlayerAnimation& a, paLuaInteger value) { a.setPreference(value.value); }
// Gives -1 instead of an error while there is no instance, so a script can read it at any time.
Time playerPoseTime(const CPlayerAnimation& a) { return a.getInstance() ? a.getInstance()->getPoseTime() : Time{-1}; }
float playerScale(const CPlayerAnimation& a) { return a.getScale(); }
// newBodyCommand reads the scale when it creates a command, so it should be set before the
// commands it is meant for.
void setPlayerScale(CPlayerAnimation& a, float value) { a.setScale(value); }
CPlayerAnimationRecord playerRecord(const CPlayerAnimation& a) { return a.getRecord(); }

} // namespace

void luaRegisterCPlayerAnimation(paLuaTableScope& scope)
{
    // The classes registered ahead of this one all appear in its method or property signatures.
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_CAnimationNetworkInstanceGroupRegistration);
    luaRunClassRegistration(scope, g_CBodyCommandRegistration);
    luaRunClassRegistration(scope, g_CBlendCommandRegistration);
    luaRunClassRegistration(scope, g_CBodyAnimationControllerSetRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRecordRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationNodesDebugRegistration);
    luaBeginClass<CPlayerAnimation>(scope, "CPlayerAnimation")
        .ownedConstructor<>()
        .method("dispose", &playerDispose)
        .method("initialise", &playerInitialise)
        .method("isInitialised", &playerIsInitialised)
        .method("resetTo", &playerResetTo)
        .method("update", &playerUpdate)
        .method("impulse", &playerImpulse)
        .method("getAnimationProvider", &playerProvider)
        .method("setTransitionTable", &playerSetTransitionTable)
        .method("getTransitionTable", &playerGetTransitionTable)
        .method("getDebugPredictedPos", &playerPredicted)
        .method("createBodyCommand", &playerCreateBody)
        .method("createBlendCommand", &playerCreateBlend)
        .method("addToAnimationNetworkInstanceGroup", &playerAddToGroup)
        .method("removeFromAnimationNetworkInstanceGroup", &playerRemoveFromGroup)
        .method("playBodyCommand", &playerPlayBody)
        .method("queueBodyCommand", &playerQueueBody)
        .method("getPrimaryCommand", &playerPrimary)
        .method("getBlendCommand", &playerBlendFrom)
        .method("getTransitionLerp", &playerTransitionLerp)
        .method("getPrimaryBlendCommand", &playerPrimaryBlend)
        .method("forcePosition", &playerForcePosition)
        .method("forceFacing", &playerForceFacing)
        .method("getBodyAnimName", &playerBodyAnimName)
        .method("getBlendAnimName", &playerBlendAnimName)
        .method("getAnimationDebugInfo", &playerDebugInfo)
        .method("executeBlendCommand", &playerExecuteBlend)
        .method("queueBlendCommand", &playerQueueBlend)
        .method("stopBlendCommand", &playerStopBlend)
        .method("executeEmotionCommand", &playerExecuteEmotion)
        .method("queueEmotionCommand", &playerQueueEmotion)
        .method("setBindPoseAnim", &playerSetBindPose)
        .method("registerAnimationEventListener", &playerOnEvent)
        .method("registerOnceOffAnimationEventListener", &playerOnceEvent)
        .method("registerOnceOffAnimationTimeListener", &playerOnceTime)
        .method("gatherAnimationNodesDebug", &playerNodesDebug)
        .property("name", &playerName)
        .property("preference", &playerPreference, &setPlayerPreference)
        .property("poseTime", &playerPoseTime)
        .property("scale", &playerScale, &setPlayerScale)
        .property("record", &playerRecord);
}
