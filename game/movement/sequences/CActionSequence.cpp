#include "game/movement/sequences/CActionSequence.h"

#include "engine/core/base/paLog.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"

#include <lua.hpp>

namespace {

// A slot's guid: kind 0 condition, 1 function, 2 due entry.
CGuid sequenceSlotGuid(uint8_t id, uint32_t kind, uint32_t queue, uint32_t slot)
{
    const uint64_t sequence =
        (uint64_t(1) << 43) | (uint64_t(id) << 10) | (uint64_t(queue) << 8) | (uint64_t(kind) << 6) | slot;
    return CGuid::make(63, 63, 254, sequence);
}

template <class T>
T* findCounted(const CGameEntityManager& state, CGuid guid)
{
    if (guid.isZero())
        return nullptr;
    const CGameEntityReference* reference = state.findReference(guid);
    return reference ? dynamic_cast<T*>(reference->object) : nullptr;
}

} // namespace

CSequenceCondition* findSequenceCondition(const CGameEntityManager& state, CGuid guid)
{
    return findCounted<CSequenceCondition>(state, guid);
}

CSequenceFunction* findSequenceFunction(const CGameEntityManager& state, CGuid guid)
{
    return findCounted<CSequenceFunction>(state, guid);
}

bool CActionSequence::append(CGameEntityManager& state, int32_t queue, CSequenceCondition* condition,
                             CSequenceFunction* function)
{
    if (queue < 0 || queue >= kQueues || !function)
        return false;
    Queue& q = queues[queue];
    if (q.count < 0 || q.count >= kCapacity) {
        paLogLine("CActionSequence: queue %d is full (%d points); a point was refused", int(queue), int(kCapacity));
        return false;
    }
    if (!hasObject) {
        paLogLine("CActionSequence: the sequence names no object; a point was refused");
        return false;
    }
    Point point;
    point.function = sequenceSlotGuid(objectId, 1, uint32_t(queue), uint32_t(q.count));
    if (condition)
        point.condition = sequenceSlotGuid(objectId, 0, uint32_t(queue), uint32_t(q.count));
    state.addReference(point.function, function, nullptr, nullptr);
    if (condition)
        state.addReference(point.condition, condition, nullptr, nullptr);
    q.points[q.count++] = point;
    return true;
}

void CActionSequence::clear(CGameEntityManager& state)
{
    // Copied aside first: a released closure's Lua value may go, not this record.
    CActionSequence released = *this;
    *this = CActionSequence();
    objectId = released.objectId;
    hasObject = released.hasObject;
    for (const Queue& q : released.queues) {
        const int32_t count = q.count < 0 ? 0 : q.count > kCapacity ? kCapacity : q.count;
        for (int32_t i = 0; i < count; ++i) {
            state.releaseReference(q.points[i].condition);
            state.releaseReference(q.points[i].function);
        }
    }
}

CSequenceFunction* CActionSequence::advance(CGameEntityManager& state, CIdPool& sequences, CIdPool& states,
                                            uint8_t id, int32_t queue, const CSequenceContext& context,
                                            CSequenceConditionOut* out)
{
    if (queue < 0 || queue >= kQueues)
        return nullptr;
    CActionSequence* sequence = findPoolRecord<CActionSequence>(&sequences, id);
    CSequenceState* position = findPoolRecord<CSequenceState>(&states, id);
    if (!sequence || !position)
        return nullptr;
    const Queue& q = sequence->queues[queue];
    const int32_t index = position->index[queue];
    if (index >= q.count || index >= kCapacity)
        return nullptr;
    const Point point = q.points[index];
    if (CSequenceCondition* condition = findSequenceCondition(state, point.condition)) {
        const bool holds = testSequenceConditionHeld(*condition, context, out);
        // The test may have run a script that cleared or rebuilt the sequence.
        sequence = findPoolRecord<CActionSequence>(&sequences, id);
        position = findPoolRecord<CSequenceState>(&states, id);
        if (!holds || !sequence || !position || position->index[queue] != index ||
            sequence->queues[queue].count <= index || sequence->queues[queue].points[index].condition != point.condition ||
            sequence->queues[queue].points[index].function != point.function)
            return nullptr;
    }
    CSequenceFunction* function = findSequenceFunction(state, point.function);
    if (!function)
        return nullptr;
    position->index[queue] = uint8_t(index + 1);
    function->hold();
    return function;
}

bool CSequenceFunctionHandle::append(CGameEntityManager& state, uint8_t id, int32_t queue,
                                     CSequenceFunction* function, CSequenceConditionOut out)
{
    if (!function || count < 0 || count >= kCapacity || queue < 0 || queue >= CActionSequence::kQueues)
        return false;
    Entry entry;
    entry.function = sequenceSlotGuid(id, 2, uint32_t(queue), uint32_t(count));
    state.addReference(entry.function, function, nullptr, nullptr);
    entry.time = out.time;
    entry.timeValid = out.valid ? 1 : 0;
    entries[count++] = entry;
    return true;
}

void CSequenceFunctionHandle::clear(CGameEntityManager& state)
{
    CSequenceFunctionHandle released = *this;
    *this = CSequenceFunctionHandle();
    const int32_t n = released.count < 0 ? 0 : released.count > kCapacity ? kCapacity : released.count;
    for (int32_t i = 0; i < n; ++i)
        state.releaseReference(released.entries[i].function);
}

CSequenceFunction* CSequenceFunctionHandle::functionAt(const CGameEntityManager& state, int32_t index) const
{
    if (index < 0 || index >= count || index >= kCapacity)
        return nullptr;
    return findSequenceFunction(state, entries[index].function);
}


// ---------------------------------------------------------------- Lua classes "CActionSequence", "CSequenceState", "CSequenceFunctionHandle"

paLuaClassInfo g_CActionSequenceClassInfo;
paLuaClassInfo g_CSequenceStateClassInfo;
paLuaClassInfo g_CSequenceFunctionHandleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActionSequence, g_CActionSequenceRegistration);

namespace actionSequenceLua {

// The point at `index` (a table {condition, function} or a bare function)
// appended to the queue; a 65th point is the script's error.
void appendPoint(lua_State* L, CActionSequence& sequence, CGameEntityManager& state, int32_t queue, int index)
{
    if (index < 0)
        index = lua_gettop(L) + 1 + index;
    const int top = lua_gettop(L);
    int conditionIndex = 0;
    int functionIndex = index;
    if (lua_istable(L, index) && !luaToClassInstance(L, &g_CSequenceFunctionClassInfo, index)) {
        lua_rawgeti(L, index, 1);
        lua_rawgeti(L, index, 2);
        conditionIndex = top + 1;
        functionIndex = top + 2;
    }
    // Every check before anything is made, so an error leaks nothing.
    if (sequence.queues[queue].count >= CActionSequence::kCapacity)
        luaL_error(L, "CActionSequence: a queue holds at most %d points", int(CActionSequence::kCapacity));
    CSequenceFunction* given = nullptr;
    if (!lua_isfunction(L, functionIndex))
        given = static_cast<CSequenceFunction*>(luaCheckClassArgument(L, &g_CSequenceFunctionClassInfo, functionIndex));
    if (!sequence.hasObject)
        luaL_error(L, "CActionSequence: the sequence names no object (set objectId)");
    CSequenceFunction* function = given;
    if (!function && queue == kSequenceQueue_Update)
        function = new CSequenceFunctionUpdateClosure(L, functionIndex);
    else if (!function)
        function = new CSequenceFunctionAnimateClosure(L, functionIndex, queue == kSequenceQueue_AnimateArms);
    CSequenceCondition* condition = nullptr;
    if (conditionIndex && lua_isfunction(L, conditionIndex))
        condition = new CSequenceConditionLuaClosure(L, conditionIndex);
    else if (conditionIndex)
        condition = static_cast<CSequenceCondition*>(luaToClassInstance(L, &g_CSequenceConditionClassInfo, conditionIndex));
    // Held across the append: the state's map takes its own reference.
    function->hold();
    if (condition)
        condition->hold();
    sequence.append(state, queue, condition, function);
    if (condition)
        condition->drop();
    function->drop();
    lua_settop(L, top);
}

// A list of points of any length, read in order up to its first nil.
template <int32_t Queue>
void appendList(CActionSequence& sequence, lua_State* L, CGameEntityManager& state, paLuaTable list)
{
    for (lua_Integer i = 1;; ++i) {
        lua_rawgeti(L, list.index(), int(i));
        if (lua_isnil(L, -1))
            break;
        appendPoint(L, sequence, state, Queue, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// One point: a table {condition, function} or a bare function.
template <int32_t Queue>
void appendOne(CActionSequence& sequence, lua_State* L, CGameEntityManager& state, paLuaAny point)
{
    luaL_checkany(L, point.index);
    appendPoint(L, sequence, state, Queue, point.index);
}

void clearSequence(CActionSequence& sequence, CGameEntityManager& state) { sequence.clear(state); }
int32_t queueCount(const CActionSequence& sequence, int32_t queue)
{
    return queue >= 0 && queue < CActionSequence::kQueues ? sequence.queues[queue].count : 0;
}
int32_t updateIndex(const CActionSequence&) { return kSequenceQueue_Update; }
int32_t animateIndex(const CActionSequence&) { return kSequenceQueue_Animate; }
int32_t animateArmsIndex(const CActionSequence&) { return kSequenceQueue_AnimateArms; }
void clearState(CSequenceState& state) { state.clear(); }
int32_t stateIndex(const CSequenceState& state, int32_t queue)
{
    return queue >= 0 && queue < CActionSequence::kQueues ? state.index[queue] : 0;
}
int32_t handleCount(const CSequenceFunctionHandle& handle) { return handle.count; }
paLuaOptional<int32_t> objectId(const CActionSequence& sequence)
{
    paLuaOptional<int32_t> id;
    id.present = sequence.hasObject != 0;
    id.value = sequence.objectId;
    return id;
}
void setObjectId(CActionSequence& sequence, paLuaId id)
{
    sequence.objectId = id.value;
    sequence.hasObject = 1;
}

} // namespace actionSequenceLua

void luaRegisterCActionSequence(paLuaTableScope& scope)
{
    namespace S = actionSequenceLua;
    luaRunClassRegistration(scope, g_CSequenceConditionRegistration);
    luaRunClassRegistration(scope, g_CSequenceFunctionRegistration);
    luaBeginValueClass<CActionSequence>(scope, "CActionSequence", 0, nullptr, false)
        .method("update", &S::appendList<kSequenceQueue_Update>)
        .method("animate", &S::appendList<kSequenceQueue_Animate>)
        .method("animateArms", &S::appendList<kSequenceQueue_AnimateArms>)
        .method("addUpdate", &S::appendOne<kSequenceQueue_Update>)
        .method("addAnimate", &S::appendOne<kSequenceQueue_Animate>)
        .method("addAnimateArms", &S::appendOne<kSequenceQueue_AnimateArms>)
        .property("objectId", &S::objectId, &S::setObjectId)
        .method("clear", &S::clearSequence)
        .method("queueCount", &S::queueCount)
        .method("getUpdateQueueIndex", &S::updateIndex)
        .method("getAnimateQueueIndex", &S::animateIndex)
        .method("getAnimateArmsQueueIndex", &S::animateArmsIndex);
    luaBeginValueClass<CSequenceState>(scope, "CSequenceState", 0, nullptr, false)
        .method("clear", &S::clearState)
        .method("index", &S::stateIndex);
    luaBeginValueClass<CSequenceFunctionHandle>(scope, "CSequenceFunctionHandle", 0, nullptr, false)
        .property("count", &S::handleCount);
}
