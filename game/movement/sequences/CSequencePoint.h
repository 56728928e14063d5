#pragma once
// The conditions and functions of an object's action sequence: counted
// objects that the game state's reference map holds under guids, so every
// copy of the state holds its own reference and clearing a sequence in one
// copy leaves the others whole.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"

#include <cstdint>

class CAnimationCommand;
class CGameEntityManager;
class CGameObject;
class CGameObjectManager;
class CRequestList;

// What a condition's test sees: one object in one step.
struct CSequenceContext {
    lua_State* L = nullptr;
    uint8_t id = 0;
    CGameObject* object = nullptr;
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
    // The object's player animation, for the animate families.
    paLuaObjectHandle* animation = nullptr;
};

// The queue a function's family belongs to.
enum CSequenceQueue : int32_t { kSequenceQueue_Update = 0, kSequenceQueue_Animate = 1, kSequenceQueue_AnimateArms = 2 };

class CSequenceFunction : public paLuaRefCountedHandle {
public:
    CSequenceFunction() : paLuaRefCountedHandle(this) {}
    virtual void run(const CSequenceRunContext& context) = 0;
    // Whether it hands the object to the movement controller.
    virtual bool movement() const { return false; }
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

PA_LUA_CLASS(CSequenceConditionTime, g_CSequenceConditionTimeClassInfo);
PA_LUA_CLASS(CSequenceConditionAnimationEvent, g_CSequenceConditionAnimationEventClassInfo);
PA_LUA_CLASS(CSequenceConditionAnimationEnd, g_CSequenceConditionAnimationEndClassInfo);
PA_LUA_CLASS(CSequenceConditionAnimationWane, g_CSequenceConditionAnimationWaneClassInfo);
PA_LUA_CLASS(CSequenceConditionLuaClosure, g_CSequenceConditionLuaClosureClassInfo);
PA_LUA_CLASS(CSequenceFunctionUpdateClosure, g_CSequenceFunctionUpdateClosureClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateMovement, g_CSequenceFunctionAnimateMovementClassInfo);
PA_LUA_CLASS(CSequenceFunctionAnimateClosure, g_CSequenceFunctionAnimateClosureClassInfo);

extern int32_t g_CSequenceConditionRegistration;
extern int32_t g_CSequenceFunctionRegistration;
// "CSequenceCondition" and its kinds.
void luaRegisterCSequenceConditions(paLuaTableScope& scope);
// "CSequenceFunction", its families and kinds.
void luaRegisterCSequenceFunctions(paLuaTableScope& scope);
