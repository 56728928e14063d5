/*
 * Tests the conditions and runs the functions that make up an object's action sequence, and
 * exposes both to Lua. Native loops enter through testSequenceConditionHeld and
 * runSequenceFunctionHeld, which keep the object referenced during a protected call and afterwards
 * check that the objects in the context are still live. Conditions read animation commands, the
 * step's clock or a script's answer, and some also report the moment they became true. Functions
 * call a script closure, drive the body or blend channel of the player animation, or only describe
 * an idle request. The last part ties each kind to its class info, its factory and its Lua
 * registration.
 */
#include "game/movement/sequences/CSequencePoint.h"

#include "engine/animation/commands/CAnimationCommand.h"
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaProtectedCall.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/state/CGameEntityManager.h"

#include <lua.hpp>

#include <cstring>

namespace {

// One animation frame at 30 per second, the same rate the event condition uses to turn clip
// seconds into frames. The wane condition adds it to its lead as tolerance.
constexpr float kSequenceFrameSeconds = 1.0f / 30.0f;

// (id, object, state, objects, dt, now) of a step.
void pushStepArguments(lua_State* L, const CSequenceContext& context, Time now)
{
    // Six values go up in the order the script receives them, and the callers' lua_call counts
    // rely on that number: adding one here means raising the 6 in the closure condition and the 7
    // in the update closure.
    lua_pushinteger(L, context.id);
    luaPushObjectHandle(L, context.object);
    luaPushObjectHandle(L, context.state);
    luaPushObjectHandle(L, context.objects);
    lua_pushnumber(L, context.dt);
    luaPushValue(L, now);
}

// The initialised player animation a command function works on; a script's
// sequence that reaches one without it, or while its network's job runs, is
// the script's error.
CPlayerAnimationInstance& commandTarget(const CSequenceRunContext& context, const char* kind)
{
    // luaL_error does not return, so the code after the test may dereference the animation and its
    // instance. The in-flight check comes last because it needs the instance's network.
    lua_State* L = context.step.L;
    CPlayerAnimation* animation = context.step.animation;
    if (!animation || !animation->getInstance())
        luaL_error(L, "%s: the object's player animation is not initialised", kind);
    CPlayerAnimationInstance& instance = *animation->getInstance();
    luaCheckNotInFlight(L, instance.getNetworkInstance());
    return instance;
}

// Shared frame for both held entry points. The body takes no arguments and returns nothing, so any
// result travels through a variable the caller captured by reference.
template <class Body>
void callHolding(lua_State* L, paLuaRefCountedHandle& held, const CSequenceHeldArguments* arguments, Body& body)
{
    // The hold must precede the protected call, since the script may release the last other
    // reference to the object whose method is running.
    held.hold();
    const int top = lua_gettop(L);
    auto run = [&body](lua_State*) { body(); };
    // The call is protected so that an error comes back here as a status. Otherwise it would jump
    // past the drop below and the reference would stay counted for good.
    const int status = luaProtectedCall(L, run);
    // This may be the last reference, so nothing after this line touches held.
    held.drop();
    // lua_error throws the value on top of the stack, which is why the stack is restored only on
    // the success path, after this test.
    if (status != 0)
        lua_error(L);
    // Whatever the body left is removed before the check, so the arguments sit in the stack as
    // they did before the call.
    lua_settop(L, top);
    if (arguments)
        arguments->check(L);
}

} // namespace

// A null object is skipped, so callers can add optional arguments without testing them first. The
// array has room for four entries, and a call made when it is full changes nothing.
void CSequenceHeldArguments::add(const paLuaClassInfo* info, int index, const void* object)
{
    if (object && count < int32_t(sizeof(held) / sizeof(held[0])))
        held[count++] = Held{info, index, object};
}

// Goes through the entries in the order they were added, handing each one's class info, argument
// index and original pointer to the liveness check. With no entries it does nothing.
void CSequenceHeldArguments::check(lua_State* L) const
{
    for (int32_t i = 0; i < count; ++i)
        luaCheckStillLive(L, held[i].info, held[i].index, held[i].object);
}

bool testSequenceConditionHeld(CSequenceCondition& condition, const CSequenceContext& context,
                               CSequenceConditionOut* out)
{
    // Set by the lambda from inside the protected call. If the test or the later liveness check
    // raises an error, control leaves through Lua and this value is never returned.
    bool holds = false;
    auto body = [&] { holds = condition.test(context, out); };
    callHolding(context.L, condition, context.held, body);
    return holds;
}

void runSequenceFunctionHeld(CSequenceFunction& function, const CSequenceRunContext& context)
{
    // The run context wraps a step context, so the Lua state and the held arguments come from
    // context.step.
    auto body = [&] { function.run(context); };
    callHolding(context.step.L, function, context.step.held, body);
}

bool CSequenceConditionTime::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    // The end of this step in microseconds: with now at 1000000 and dt 0.5 it is 1500000. A time
    // of 1400000 therefore holds already in this step, and one of 1500000 does too, because the
    // comparison below is strict.
    const Time end{context.now.microseconds + int64_t(double(context.dt) * 1000000.0)};
    if (end.microseconds < m_time.microseconds)
        return false;
    // Reports the requested time rather than the end of the step, so the caller learns the exact
    // moment: 1400000 in the example above, not 1500000.
    out->time = m_time;
    out->valid = true;
    return true;
}

// The reference taken here is paired with the drop in the destructor, so the command outlives the
// condition even if the script lets go of it. Both ends skip a null command.
CSequenceCommandCondition::CSequenceCommandCondition(CAnimationCommand* command) : m_command(command)
{
    if (m_command)
        m_command->hold();
}

CSequenceCommandCondition::~CSequenceCommandCondition()
{
    if (m_command)
        m_command->drop();
}

bool CSequenceConditionAnimationEvent::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    // A finished command counts as having passed the clip time, so an event near the end is not
    // missed when the command ends between two tests. While it plays, the clip time becomes a
    // whole frame by truncation: 0.5 seconds is frame 15, and 0.99 seconds (29.7) is frame 29. The
    // comparison is strict, so a frame exactly dt away waits for the next step.
    const bool holds = m_command->isFinished() ||
                       (m_command->isPlaying() &&
                        m_command->getTimeUntilAnimFrame(int32_t(m_clipSeconds * 30.0f)) < context.dt);
    if (holds) {
        // The time reported is the end of the step, not the exact moment the frame is reached.
        out->time = Time{context.now.microseconds + int64_t(double(context.dt) * 1000000.0)};
        out->valid = true;
    }
    return holds;
}

bool CSequenceConditionAnimationEnd::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    // Looks only at the finished state, so the time reported is this step's now and not when the
    // command actually ran out.
    if (!m_command->isFinished())
        return false;
    out->time = context.now;
    out->valid = true;
    return true;
}

bool CSequenceConditionAnimationWane::test(const CSequenceContext& context, CSequenceConditionOut* out)
{
    // A lead the script gave is used as it is, even when it is 0. The flag is what separates a
    // given 0 from no lead at all.
    float lead = m_lead;
    if (!m_hasLead) {
        // A body command leads by its transition from the playing command,
        // which the body channel answers; until it is bound, by nothing.
        lead = 0;
        // The cast is valid only after this test. The product is the blend-in in seconds: a time
        // of 6 with a frameTime of 1/30 gives a lead of 0.2.
        if (m_command->isBlendCommand())
            lead = float(static_cast<CBlendCommand*>(m_command)->params.time) *
                   static_cast<CBlendCommand*>(m_command)->params.frameTime;
    }
    // With a lead of 0.2 the condition starts to hold at about 0.233 seconds remaining, one frame
    // early.
    const float remaining = m_command->getTimeRemaining();
    if (remaining > lead + kSequenceFrameSeconds)
        return false;
    // Places the moment at which exactly the lead was left. With a lead of 0.2 and 0.15 remaining
    // it lies 0.05 seconds before now; with 0.22 remaining, inside the one-frame tolerance, it
    // lies 0.02 seconds after now.
    out->time = Time{context.now.microseconds - int64_t(double(lead - remaining) * 1000000.0)};
    out->valid = true;
    return true;
}

// Taking a CBodyCommand here, while the base stores the general command type, keeps other kinds of
// command out; the test compares against the body channel alone.
CSequenceConditionAnimationFullyBlended::CSequenceConditionAnimationFullyBlended(CBodyCommand* command)
    : CSequenceCommandCondition(command)
{
}

bool CSequenceConditionAnimationFullyBlended::test(const CSequenceContext& context, CSequenceConditionOut*)
{
    // A missing or uninitialised animation just means the condition does not hold yet, whereas the
    // command functions raise an error for it.
    const CPlayerAnimationInstance* instance = context.animation ? context.animation->getInstance() : nullptr;
    if (!instance)
        return false;
    const CBodyAnimationChannel& body = instance->getBody();
    // A previous command is still present while the channel blends, so both parts are needed:
    // being current alone would hold from the start of the blend. The out argument is left
    // untouched, so no time is reported.
    return body.getCurrentCommand() == m_command && body.getPreviousCommand() == nullptr;
}

bool CSequenceConditionLuaClosure::test(const CSequenceContext& context, CSequenceConditionOut*)
{
    lua_State* L = context.L;
    const int top = lua_gettop(L);
    // Lua expects the function below its arguments, so it is pushed first.
    m_function.push(L);
    pushStepArguments(L, context, context.now);
    // All results are kept so that a function returning nothing can be told from one returning a
    // value. If top was 3, the first result is at index 4, and further results are ignored. By
    // Lua's rules 0 and the empty string count as true.
    lua_call(L, 6, LUA_MULTRET);
    // No result counts as false.
    const bool holds = lua_gettop(L) > top && lua_toboolean(L, top + 1) != 0;
    lua_settop(L, top);
    return holds;
}

// The script gets the run's own time here, not the step's now, which the closure condition passes.
// The request list follows as the seventh argument, and results are discarded.
void CSequenceFunctionUpdateClosure::run(const CSequenceRunContext& context)
{
    lua_State* L = context.step.L;
    const int top = lua_gettop(L);
    m_function.push(L);
    pushStepArguments(L, context.step, context.time);
    luaPushObjectHandle(L, context.requests);
    lua_call(L, 7, 0);
    lua_settop(L, top);
}

// The argument count must follow the flag: the animation alone makes one, the animation and the
// time make two.
void CSequenceFunctionAnimateClosure::run(const CSequenceRunContext& context)
{
    lua_State* L = context.step.L;
    const int top = lua_gettop(L);
    m_function.push(L);
    luaPushObjectPointer(L, &g_CPlayerAnimationClassInfo, context.step.animation);
    if (m_withTime)
        luaPushValue(L, context.time);
    lua_call(L, m_withTime ? 2 : 1, 0);
    lua_settop(L, top);
}

// Holds without a null test, so the command must exist. The script factories take it by reference,
// which fits that.
CSequenceFunctionBodyCommand::CSequenceFunctionBodyCommand(CBodyCommand* command, bool queue)
    : m_command(command), m_queue(queue)
{
    m_command->hold();
}

CSequenceFunctionBodyCommand::~CSequenceFunctionBodyCommand() { m_command->drop(); }

void CSequenceFunctionBodyCommand::run(const CSequenceRunContext& context)
{
    // The two script kinds share this method, so the name is chosen by the flag and an error
    // message points at the class the script actually made.
    const char* kind = m_queue ? "CSequenceFunctionQueueCommand" : "CSequenceFunctionAnimateCommand";
    CPlayerAnimationInstance& instance = commandTarget(context, kind);
    // The channel's lists hold 32; more is the script's error, not a drop.
    if (instance.getBody().getPendingCount() >= CBodyAnimationChannel::kListCapacity)
        luaL_error(context.step.L, "%s: more than %d body commands pending", kind,
                   int(CBodyAnimationChannel::kListCapacity));
    // commandTarget has already proved that the animation is there, so it is used without another
    // test. A refusal becomes a script error instead of passing silently.
    if (!context.step.animation->playOrQueueBodyCommand(m_command, m_queue))
        luaL_error(context.step.L, "%s: the command was refused", kind);
}

// Merges into a request the caller owns. The group, the idle flag and the first pair are
// overwritten each time, so a missing first pair clears an earlier one. The other values are
// written only when given, so whatever out already held for them stays.
void CSequenceFunctionAnimateIdle::writeIdleRequest(CSequenceIdleRequest* out) const
{
    out->idleGroupName = m_request.idleGroupName;
    out->shouldIdle = true;
    // The first pair goes with its flag, present or not; the rest only when given.
    out->firstPair = m_request.firstPair;
    out->hasFirstPair = m_request.hasFirstPair;
    if (m_request.hasSecondPair) {
        out->secondPair = m_request.secondPair;
        out->hasSecondPair = true;
    }
    if (m_request.hasFirstVector) {
        out->firstVector = m_request.firstVector;
        out->hasFirstVector = true;
    }
    if (m_request.hasSecondVector) {
        out->secondVector = m_request.secondVector;
        out->hasSecondVector = true;
    }
    if (m_request.hasExtraName) {
        out->extraName = m_request.extraName;
        out->hasExtraName = true;
    }
}

// Same ownership as the body command function: a non-null command, held here and dropped in the
// destructor.
CSequenceFunctionBlendCommand::CSequenceFunctionBlendCommand(CBlendCommand* command, bool queue)
    : m_command(command), m_queue(queue)
{
    m_command->hold();
}

CSequenceFunctionBlendCommand::~CSequenceFunctionBlendCommand() { m_command->drop(); }

void CSequenceFunctionBlendCommand::run(const CSequenceRunContext& context)
{
    CPlayerAnimationInstance& instance =
        commandTarget(context, m_queue ? "CSequenceFunctionQueueArmsCommand" : "CSequenceFunctionAnimateArmsCommand");
    // Unlike the body version, this checks no pending count and no result; both calls go straight
    // to the blend channel.
    if (m_queue)
        instance.getBlend().queue(m_command);
    else
        instance.getBlend().execute(m_command);
}

// Needs an initialised animation like the other command functions, even when there is nothing to
// stop.
void CSequenceFunctionAnimateArmsStop::run(const CSequenceRunContext& context)
{
    commandTarget(context, "CSequenceFunctionAnimateArmsStop").getBlend().stop(m_blendFrames);
}


// ---------------------------------------------------------------- Lua classes "CSequenceCondition", "CSequenceFunction", their families and kinds

paLuaClassInfo g_CSequenceConditionClassInfo;
// The header's PA_LUA_CLASS lines tie these objects to their C++ types, and the getClassInfo
// overrides return their addresses, so a new kind needs an entry in each place.
paLuaClassInfo g_CSequenceFunctionClassInfo;
paLuaClassInfo g_CSequenceFunctionUpdateClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateClassInfo;
paLuaClassInfo g_CSequenceConditionTimeClassInfo;
paLuaClassInfo g_CSequenceConditionAnimationEventClassInfo;
paLuaClassInfo g_CSequenceConditionAnimationEndClassInfo;
paLuaClassInfo g_CSequenceConditionAnimationWaneClassInfo;
paLuaClassInfo g_CSequenceConditionLuaClosureClassInfo;
paLuaClassInfo g_CSequenceFunctionUpdateClosureClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateMovementClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateArmsClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateClosureClassInfo;
paLuaClassInfo g_CSequenceConditionAnimationFullyBlendedClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateCommandClassInfo;
paLuaClassInfo g_CSequenceFunctionQueueCommandClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateIdleClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateArmsCommandClassInfo;
paLuaClassInfo g_CSequenceFunctionQueueArmsCommandClassInfo;
paLuaClassInfo g_CSequenceFunctionAnimateArmsStopClassInfo;
// These names are declared extern in the header, so other registrations can name them as
// prerequisites, the way the two functions at the end name those of the commands.
PA_LUA_REGISTRATION(luaRegisterCSequenceConditions, g_CSequenceConditionRegistration);
PA_LUA_REGISTRATION(luaRegisterCSequenceFunctions, g_CSequenceFunctionRegistration);

// The base's pushClassTable asks this virtual for the class, so each concrete kind must return its
// own info: a wrong one would give its handles another kind's class table.
const paLuaClassInfo* CSequenceConditionTime::getClassInfo() const { return &g_CSequenceConditionTimeClassInfo; }
const paLuaClassInfo* CSequenceConditionAnimationEvent::getClassInfo() const
{
    return &g_CSequenceConditionAnimationEventClassInfo;
}
const paLuaClassInfo* CSequenceConditionAnimationEnd::getClassInfo() const
{
    return &g_CSequenceConditionAnimationEndClassInfo;
}
const paLuaClassInfo* CSequenceConditionAnimationWane::getClassInfo() const
{
    return &g_CSequenceConditionAnimationWaneClassInfo;
}
const paLuaClassInfo* CSequenceConditionLuaClosure::getClassInfo() const
{
    return &g_CSequenceConditionLuaClosureClassInfo;
}
const paLuaClassInfo* CSequenceFunctionUpdateClosure::getClassInfo() const
{
    return &g_CSequenceFunctionUpdateClosureClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateMovement::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateMovementClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateClosure::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateClosureClassInfo;
}

const paLuaClassInfo* CSequenceConditionAnimationFullyBlended::getClassInfo() const
{
    return &g_CSequenceConditionAnimationFullyBlendedClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateCommand::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateCommandClassInfo;
}
const paLuaClassInfo* CSequenceFunctionQueueCommand::getClassInfo() const
{
    return &g_CSequenceFunctionQueueCommandClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateIdle::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateIdleClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateArmsCommand::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateArmsCommandClassInfo;
}
const paLuaClassInfo* CSequenceFunctionQueueArmsCommand::getClassInfo() const
{
    return &g_CSequenceFunctionQueueArmsCommandClassInfo;
}
const paLuaClassInfo* CSequenceFunctionAnimateArmsStop::getClassInfo() const
{
    return &g_CSequenceFunctionAnimateArmsStopClassInfo;
}

namespace sequencePointLua {

// The factories below are what a script's constructor call reaches. Each returns a newly allocated
// object.
CSequenceConditionTime* makeTime(Time t) { return new CSequenceConditionTime(t); }
CSequenceConditionAnimationEvent* makeEvent(CAnimationCommand& command, float clipSeconds)
{
    return new CSequenceConditionAnimationEvent(&command, clipSeconds);
}
CSequenceConditionAnimationEnd* makeEnd(CAnimationCommand& command) { return new CSequenceConditionAnimationEnd(&command); }
// Keeps the presence of the lead apart from its value, because leaving it out makes a blend
// command use its own blend-in time, while giving 0 does not.
CSequenceConditionAnimationWane* makeWane(CAnimationCommand& command, paLuaOptional<float> lead)
{
    return new CSequenceConditionAnimationWane(&command, lead.present, lead.present ? lead.value : 0.0f);
}
CSequenceConditionAnimationFullyBlended* makeFullyBlended(CBodyCommand& command)
{
    return new CSequenceConditionAnimationFullyBlended(&command);
}
CSequenceFunctionAnimateMovement* makeMovement() { return new CSequenceFunctionAnimateMovement(); }
// The command arrives as a reference, so the constructor's unconditional hold has an object to
// work on. The same goes for the queue and arms factories.
CSequenceFunctionAnimateCommand* makeAnimateCommand(CBodyCommand& command)
{
    return new CSequenceFunctionAnimateCommand(&command);
}
CSequenceFunctionQueueCommand* makeQueueCommand(CBodyCommand& command) { return new CSequenceFunctionQueueCommand(&command); }
CSequenceFunctionAnimateArmsCommand* makeArmsCommand(CBlendCommand& command)
{
    return new CSequenceFunctionAnimateArmsCommand(&command);
}
CSequenceFunctionQueueArmsCommand* makeQueueArms(CBlendCommand& command)
{
    return new CSequenceFunctionQueueArmsCommand(&command);
}
CSequenceFunctionAnimateArmsStop* makeArmsStop(int32_t blendFrames) { return new CSequenceFunctionAnimateArmsStop(blendFrames); }
// The Lua state is taken only to raise the length error, which happens before any string is built.
// A name of exactly the maximum length is accepted.
CSequenceFunctionAnimateIdle* makeIdle(lua_State* L, const char* group, paLuaOptional<vec2> firstPair,
                                       paLuaOptional<vec2> secondPair, paLuaOptional<vec3> firstVector,
                                       paLuaOptional<vec3> secondVector, paLuaOptional<const char*> extraName)
{
    // The selection context keeps 47 bytes of the group name: a longer one
    // would never name a group, so it is refused where it is given.
    if (std::strlen(group) > size_t(CMovementAnimationUnits::kIdleNameMax))
        luaL_error(L, "CSequenceFunctionAnimateIdle: group \"%s\" is longer than %d bytes", group,
                   int(CMovementAnimationUnits::kIdleNameMax));
    CSequenceIdleRequest request;
    request.idleGroupName = paString::fromCString(group);
    request.shouldIdle = true;
    // An absent optional is stored as zeros with a false flag, so readers must go by the flag: a
    // given (0, 0) looks the same in the value alone.
    request.firstPair = firstPair.present ? firstPair.value : vec2{0, 0};
    request.hasFirstPair = firstPair.present;
    request.secondPair = secondPair.present ? secondPair.value : vec2{0, 0};
    request.hasSecondPair = secondPair.present;
    request.firstVector = firstVector.present ? firstVector.value : vec3{0, 0, 0};
    request.hasFirstVector = firstVector.present;
    request.secondVector = secondVector.present ? secondVector.value : vec3{0, 0, 0};
    request.hasSecondVector = secondVector.present;
    // The C string is read only when present; otherwise the name keeps its default.
    if (extraName.present)
        request.extraName = paString::fromCString(extraName.value);
    request.hasExtraName = extraName.present;
    // The function stores its own copy of the request, so this local may go out of scope.
    return new CSequenceFunctionAnimateIdle(request);
}

} // namespace sequencePointLua

void luaRegisterCSequenceConditions(paLuaTableScope& scope)
{
    // The factories take these commands as arguments, so their classes are registered before the
    // conditions.
    luaRunClassRegistration(scope, g_CAnimationCommandRegistration);
    luaRunClassRegistration(scope, g_CBodyCommandRegistration);
    luaRunClassRegistration(scope, g_CBlendCommandRegistration);
    // Has no factory, since the class is abstract. It comes first because every condition below
    // names it as its base.
    luaBeginClass<CSequenceCondition>(scope, "CSequenceCondition");
    luaBeginClass<CSequenceConditionTime, CSequenceCondition>(scope, "CSequenceConditionTime")
        .handleFactory<&sequencePointLua::makeTime>();
    // The C++ base that holds the command is not registered, so scripts see this kind directly
    // under CSequenceCondition.
    luaBeginClass<CSequenceConditionAnimationEvent, CSequenceCondition>(scope, "CSequenceConditionAnimationEvent")
        .handleFactory<&sequencePointLua::makeEvent>();
    luaBeginClass<CSequenceConditionAnimationEnd, CSequenceCondition>(scope, "CSequenceConditionAnimationEnd")
        .handleFactory<&sequencePointLua::makeEnd>();
    luaBeginClass<CSequenceConditionAnimationWane, CSequenceCondition>(scope, "CSequenceConditionAnimationWane")
        .handleFactory<&sequencePointLua::makeWane>();
    // (A condition a sequence makes of a script's function is never handed
    // to scripts: not registered.)
    luaBeginClass<CSequenceConditionAnimationFullyBlended, CSequenceCondition>(scope, "CSequenceConditionAnimationFullyBlended")
        .handleFactory<&sequencePointLua::makeFullyBlended>();
}

void luaRegisterCSequenceFunctions(paLuaTableScope& scope)
{
    // Lists its own prerequisites, some of them the same as for the conditions, so neither
    // function depends on the other having run first.
    luaRunClassRegistration(scope, g_CBodyCommandRegistration);
    luaRunClassRegistration(scope, g_CBlendCommandRegistration);
    luaRunClassRegistration(scope, g_CPlayerAnimationRegistration);
    // The closures a sequence makes of a script's functions (and the update
    // function, whose only kind is one) are never handed to scripts, so
    // they are not registered.
    luaBeginClass<CSequenceFunction>(scope, "CSequenceFunction");
    // This family and the arms family have no factory: they exist as bases, and scripts make only
    // the concrete kinds.
    luaBeginClass<CSequenceFunctionAnimate, CSequenceFunction>(scope, "CSequenceFunctionAnimate");
    luaBeginClass<CSequenceFunctionAnimateArms, CSequenceFunction>(scope, "CSequenceFunctionAnimateArms");
    luaBeginClass<CSequenceFunctionAnimateMovement, CSequenceFunctionAnimate>(scope, "CSequenceFunctionAnimateMovement")
        .handleFactory<&sequencePointLua::makeMovement>();
    // The shared body command class is left out of the Lua hierarchy, so this and the queue kind
    // sit directly under the animate family.
    luaBeginClass<CSequenceFunctionAnimateCommand, CSequenceFunctionAnimate>(scope, "CSequenceFunctionAnimateCommand")
        .handleFactory<&sequencePointLua::makeAnimateCommand>();
    luaBeginClass<CSequenceFunctionQueueCommand, CSequenceFunctionAnimate>(scope, "CSequenceFunctionQueueCommand")
        .handleFactory<&sequencePointLua::makeQueueCommand>();
    luaBeginClass<CSequenceFunctionAnimateIdle, CSequenceFunctionAnimate>(scope, "CSequenceFunctionAnimateIdle")
        .handleFactory<&sequencePointLua::makeIdle>();
    // The arms kinds go under their own family, so a class check can tell them from body
    // functions, which belong to a different queue.
    luaBeginClass<CSequenceFunctionAnimateArmsCommand, CSequenceFunctionAnimateArms>(scope, "CSequenceFunctionAnimateArmsCommand")
        .handleFactory<&sequencePointLua::makeArmsCommand>();
    luaBeginClass<CSequenceFunctionQueueArmsCommand, CSequenceFunctionAnimateArms>(scope, "CSequenceFunctionQueueArmsCommand")
        .handleFactory<&sequencePointLua::makeQueueArms>();
    luaBeginClass<CSequenceFunctionAnimateArmsStop, CSequenceFunctionAnimateArms>(scope, "CSequenceFunctionAnimateArmsStop")
        .handleFactory<&sequencePointLua::makeArmsStop>();
}
