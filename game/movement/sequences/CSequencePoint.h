#pragma once
// The conditions and functions of an object's action sequence: counted
// objects that the game state's reference map holds under guids, so every
// copy of the state holds its own reference and clearing a sequence in one
// copy leaves the others whole.
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CAnimationCommand;
class CBlendCommand;
class CBodyCommand;
class CGameEntityManager;
class CGameObject;
class CGameObjectManager;
class CPlayerAnimation;
class CRequestList;

// The objects a process's update was handed, by their Lua arguments: the
// script code a sequence runs may dispose one, so a loop checks them again
// after each piece of it (a Lua error rather than a freed object).
struct CSequenceHeldArguments {
    struct Held {
        const paLuaClassInfo* info;
        int index;
        const void* object;
    };
    Held held[4] = {};
    int32_t count = 0;

    // Nothing to check for an absent object.
    void add(const paLuaClassInfo* info, int index, const void* object);
    void check(lua_State* L) const;
};

// What a condition's test sees: one object in one step. The pointers are
// good until the next piece of script code runs: a caller finds them again
// after each.
struct CSequenceContext {
    lua_State* L = nullptr;
    uint8_t id = 0;
    CGameObject* object = nullptr;
    // The object's player animation, or null when its record names none.
    CPlayerAnimation* animation = nullptr;
    // Checked after each condition or function ran script code (may be null).
    const CSequenceHeldArguments* held = nullptr;
    CGameEntityManager* state = nullptr;
    CGameObjectManager* objects = nullptr;
    float dt = 0;
    Time now;
};

// When a condition became true, for conditions that know.
struct CSequenceConditionOut {
    Time time;
    bool valid = false;
};

class CSequenceCondition : public paLuaRefCountedHandle {
public:
    CSequenceCondition() : paLuaRefCountedHandle(this) {}
    virtual bool test(const CSequenceContext& context, CSequenceConditionOut* out) = 0;
    virtual const paLuaClassInfo* getClassInfo() const = 0;
    const paLuaClassInfo* pushClassTable(lua_State* L) override { return luaPushHandleClassTable(L, getClassInfo()); }
};
PA_LUA_CLASS(CSequenceCondition, g_CSequenceConditionClassInfo);

// Holds once now + dt reaches the time.
class CSequenceConditionTime final : public CSequenceCondition {
public:
    explicit CSequenceConditionTime(Time t) : m_time(t) {}
    bool test(const CSequenceContext& context, CSequenceConditionOut* out) override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    Time m_time;
};

// The base of the conditions on a command: it holds the command.
class CSequenceCommandCondition : public CSequenceCondition {
public:
    explicit CSequenceCommandCondition(CAnimationCommand* command);
    ~CSequenceCommandCondition() override;

protected:
    CAnimationCommand* m_command;
};

// Holds when the command is finished, or is playing and reaches the clip
// time within this step.
class CSequenceConditionAnimationEvent final : public CSequenceCommandCondition {
public:
    CSequenceConditionAnimationEvent(CAnimationCommand* command, float clipSeconds)
        : CSequenceCommandCondition(command), m_clipSeconds(clipSeconds)
    {
    }
    bool test(const CSequenceContext& context, CSequenceConditionOut* out) override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    float m_clipSeconds;
};

class CSequenceConditionAnimationEnd final : public CSequenceCommandCondition {
public:
    using CSequenceCommandCondition::CSequenceCommandCondition;
    bool test(const CSequenceContext& context, CSequenceConditionOut* out) override;
    const paLuaClassInfo* getClassInfo() const override;
};

// Holds when at most lead + one frame of the command is left. Without a
// lead a blend command leads by its blend-in time.
class CSequenceConditionAnimationWane final : public CSequenceCommandCondition {
public:
    CSequenceConditionAnimationWane(CAnimationCommand* command, bool hasLead, float lead)
        : CSequenceCommandCondition(command), m_hasLead(hasLead), m_lead(lead)
    {
    }
    bool test(const CSequenceContext& context, CSequenceConditionOut* out) override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    bool m_hasLead;
    float m_lead;
};

// Holds when the body command is the player animation's current command
// and the body channel no longer blends from an older one.
class CSequenceConditionAnimationFullyBlended final : public CSequenceCommandCondition {
public:
    explicit CSequenceConditionAnimationFullyBlended(CBodyCommand* command);
    bool test(const CSequenceContext& context, CSequenceConditionOut* out) override;
    const paLuaClassInfo* getClassInfo() const override;
};

// Holds when the script's function answers a first result other than nil
// or false.
class CSequenceConditionLuaClosure final : public CSequenceCondition {
public:
    CSequenceConditionLuaClosure(lua_State* L, int index) : m_function(L, index) {}
    ~CSequenceConditionLuaClosure() override { m_function.release(); }
    bool test(const CSequenceContext& context, CSequenceConditionOut* out) override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    paLuaRef m_function;
};

// What an update function is run with.
struct CSequenceRunContext {
    CSequenceContext step;
    Time time;
    CRequestList* requests = nullptr;
};

// What an animate function asks of the idle selection for its object; each
// optional value comes with its present flag.
struct CSequenceIdleRequest {
    paString idleGroupName;
    bool shouldIdle = false;
    vec2 firstPair{0, 0};
    bool hasFirstPair = false;
    vec2 secondPair{0, 0};
    bool hasSecondPair = false;
    vec3 firstVector{0, 0, 0};
    bool hasFirstVector = false;
    vec3 secondVector{0, 0, 0};
    bool hasSecondVector = false;
    paString extraName;
    bool hasExtraName = false;
};

// The queue a function's family belongs to.
enum CSequenceQueue : int32_t { kSequenceQueue_Update = 0, kSequenceQueue_Animate = 1, kSequenceQueue_AnimateArms = 2 };

class CSequenceFunction : public paLuaRefCountedHandle {
public:
    CSequenceFunction() : paLuaRefCountedHandle(this) {}
    virtual void run(const CSequenceRunContext& context) = 0;
    // Whether it hands the object to the movement controller.
    virtual bool movement() const { return false; }
    // Writes what it asks of the idle selection; most kinds ask nothing.
    virtual void writeIdleRequest(CSequenceIdleRequest*) const {}
    virtual const paLuaClassInfo* getClassInfo() const = 0;
    const paLuaClassInfo* pushClassTable(lua_State* L) override { return luaPushHandleClassTable(L, getClassInfo()); }
};
PA_LUA_CLASS(CSequenceFunction, g_CSequenceFunctionClassInfo);

// The families: the queue each kind is made for.
class CSequenceFunctionUpdate : public CSequenceFunction {};
PA_LUA_CLASS(CSequenceFunctionUpdate, g_CSequenceFunctionUpdateClassInfo);
class CSequenceFunctionAnimate : public CSequenceFunction {};
PA_LUA_CLASS(CSequenceFunctionAnimate, g_CSequenceFunctionAnimateClassInfo);

// Calls the script's function with (id, object, state, objects, dt, time,
// requests).
class CSequenceFunctionUpdateClosure final : public CSequenceFunctionUpdate {
public:
    CSequenceFunctionUpdateClosure(lua_State* L, int index) : m_function(L, index) {}
    ~CSequenceFunctionUpdateClosure() override { m_function.release(); }
    void run(const CSequenceRunContext& context) override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    paLuaRef m_function;
};

class CSequenceFunctionAnimateArms : public CSequenceFunction {};
PA_LUA_CLASS(CSequenceFunctionAnimateArms, g_CSequenceFunctionAnimateArmsClassInfo);

// Calls the script's function with the player animation, and for the arms
// family the time as well.
class CSequenceFunctionAnimateClosure final : public CSequenceFunctionAnimate {
public:
    CSequenceFunctionAnimateClosure(lua_State* L, int index, bool withTime) : m_function(L, index), m_withTime(withTime) {}
    ~CSequenceFunctionAnimateClosure() override { m_function.release(); }
    void run(const CSequenceRunContext& context) override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    paLuaRef m_function;
    bool m_withTime;
};

// Runs nothing; hands the object to the movement controller.
class CSequenceFunctionAnimateMovement final : public CSequenceFunctionAnimate {
public:
    void run(const CSequenceRunContext&) override {}
    bool movement() const override { return true; }
    const paLuaClassInfo* getClassInfo() const override;
};

// Plays or queues a body command on the player animation.
class CSequenceFunctionBodyCommand : public CSequenceFunctionAnimate {
public:
    CSequenceFunctionBodyCommand(CBodyCommand* command, bool queue);
    ~CSequenceFunctionBodyCommand() override;
    void run(const CSequenceRunContext& context) override;

private:
    CBodyCommand* m_command; // lifetime: a counted reference, held from construction to destruction
    bool m_queue;
};

class CSequenceFunctionAnimateCommand final : public CSequenceFunctionBodyCommand {
public:
    explicit CSequenceFunctionAnimateCommand(CBodyCommand* command) : CSequenceFunctionBodyCommand(command, false) {}
    const paLuaClassInfo* getClassInfo() const override;
};

class CSequenceFunctionQueueCommand final : public CSequenceFunctionBodyCommand {
public:
    explicit CSequenceFunctionQueueCommand(CBodyCommand* command) : CSequenceFunctionBodyCommand(command, true) {}
    const paLuaClassInfo* getClassInfo() const override;
};

// Runs nothing; asks the idle selection for an idle of the group.
class CSequenceFunctionAnimateIdle final : public CSequenceFunctionAnimate {
public:
    explicit CSequenceFunctionAnimateIdle(const CSequenceIdleRequest& request) : m_request(request) {}
    void run(const CSequenceRunContext&) override {}
    void writeIdleRequest(CSequenceIdleRequest* out) const override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    CSequenceIdleRequest m_request;
};

// Executes or queues a blend command on the player animation's blend channel.
class CSequenceFunctionBlendCommand : public CSequenceFunctionAnimateArms {
public:
    CSequenceFunctionBlendCommand(CBlendCommand* command, bool queue);
    ~CSequenceFunctionBlendCommand() override;
    void run(const CSequenceRunContext& context) override;

private:
    CBlendCommand* m_command; // lifetime: a counted reference, held from construction to destruction
    bool m_queue;
};

class CSequenceFunctionAnimateArmsCommand final : public CSequenceFunctionBlendCommand {
public:
    explicit CSequenceFunctionAnimateArmsCommand(CBlendCommand* command) : CSequenceFunctionBlendCommand(command, false)
    {
    }
    const paLuaClassInfo* getClassInfo() const override;
};

class CSequenceFunctionQueueArmsCommand final : public CSequenceFunctionBlendCommand {
public:
    explicit CSequenceFunctionQueueArmsCommand(CBlendCommand* command) : CSequenceFunctionBlendCommand(command, true) {}
    const paLuaClassInfo* getClassInfo() const override;
};

// Stops the blend channel's commands over the frames (-1: each one's own).
class CSequenceFunctionAnimateArmsStop final : public CSequenceFunctionAnimateArms {
public:
    explicit CSequenceFunctionAnimateArmsStop(int32_t blendFrames) : m_blendFrames(blendFrames) {}
    void run(const CSequenceRunContext& context) override;
    const paLuaClassInfo* getClassInfo() const override;

private:
    int32_t m_blendFrames;
};

PA_LUA_CLASS(CSequenceConditionTime, g_CSequenceConditionTimeClassInfo);
PA_LUA_CLASS(CSequenceConditionAnimationEvent, g_CSequenceConditionAnimationEventClassInfo);
PA_LUA_CLASS(CSequenceConditionAnimationEnd, g_CSequenceConditionAnimationEndClassInfo);
PA_LUA_CLASS(CSequenceConditionAnimationWane, g_CSequenceConditionAnimationWaneClassInfo);
PA_LUA_CLASS(CSequenceConditionLuaClosure, g_CSequenceConditionLuaClosureClassInfo);
PA_LUA_CLASS(CSequenceConditionAnimationFullyBlended, g_CSequenceConditionAnimationFullyBlendedClassInfo);
PA_LUA_CLASS(CSequenceFunctionUpdateClosure, g_CSequenceFunctionUpdateClosureClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateMovement, g_CSequenceFunctionAnimateMovementClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateClosure, g_CSequenceFunctionAnimateClosureClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateCommand, g_CSequenceFunctionAnimateCommandClassInfo);
PA_LUA_CLASS(CSequenceFunctionQueueCommand, g_CSequenceFunctionQueueCommandClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateIdle, g_CSequenceFunctionAnimateIdleClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateArmsCommand, g_CSequenceFunctionAnimateArmsCommandClassInfo);
PA_LUA_CLASS(CSequenceFunctionQueueArmsCommand, g_CSequenceFunctionQueueArmsCommandClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateArmsStop, g_CSequenceFunctionAnimateArmsStopClassInfo);

// The test and the run as native loops make them: the object is held across
// a protected call, so a script that releases it meanwhile leaves it whole
// and a script error lets the hold go before it reaches the caller.
bool testSequenceConditionHeld(CSequenceCondition& condition, const CSequenceContext& context,
                               CSequenceConditionOut* out);
void runSequenceFunctionHeld(CSequenceFunction& function, const CSequenceRunContext& context);

extern int32_t g_CSequenceConditionRegistration;
extern int32_t g_CSequenceFunctionRegistration;
// "CSequenceCondition" and its kinds.
void luaRegisterCSequenceConditions(paLuaTableScope& scope);
// "CSequenceFunction", its families and kinds.
void luaRegisterCSequenceFunctions(paLuaTableScope& scope);
