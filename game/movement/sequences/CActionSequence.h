#pragma once
// One object's action sequence (game-state pool "actionSequencePool"): three
// queues of points, each {condition guid, function guid}. The conditions and
// functions are counted objects in the state's reference map, so the record
// stays plain bytes that a state copy may duplicate: every copy of the state
// holds its own reference on every point. Beside it the sequence's state
// (pool "sequenceStatePool": the next point of each queue) and the functions
// due for an object in one step (pool "sequenceFunctionPool").
//
// The guids of a record's points name its object's id, the queue and the
// slot (machine and predictor 63, the sequence's top bit set): a slot holds
// one point at a time and clearing releases every one, so they never meet,
// nor a guid a machine hands out. Scripts see the record as a copy (a value
// class): the map is what holds the points, and a copy stored back with the
// pool's `set`, or handed back by the process that lent it, is the index.
//
// The sequences folder: CActionSequence (three queues of {condition,
// function} guids whose counted objects the state's reference map holds);
// CSequenceState; CSequenceFunctionHandle (due entries named by object, queue
// and slot); the condition and function kinds (CSequencePoint.h: the command
// kinds play on the player animation, CSequenceIdleRequest is what an animate
// function asks of the idle selection, CSequenceHeldArguments the update's
// objects checked again after script code); in detail/ the six sequence
// processes (CSequenceProcesses.h), which resolve the player animation pool's
// records to the objects.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/movement/sequences/CSequencePoint.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CIdPool;

struct CSequenceState {
    uint8_t index[3] = {};
    uint8_t reserved = 0;

    void clear() { index[0] = index[1] = index[2] = 0; }
};

struct CActionSequence {
    static constexpr int32_t kQueues = 3;
    static constexpr int32_t kCapacity = 64;
    static constexpr const char* kPoolName = "actionSequencePool";

    struct Point {
        CGuid condition;
        CGuid function;
    };
    struct Queue {
        int32_t count = 0;
        uint32_t reserved = 0;
        Point points[kCapacity] = {};
    };
    // The object the sequence is for (the process stamps it; 0 = none yet).
    uint8_t objectId = 0;
    uint8_t hasObject = 0;
    uint8_t reserved[14] = {};
    Queue queues[kQueues];

    // Appends a point (no condition: null) whose objects the state's
    // reference map takes. False, with a log line, when the queue is full,
    // the queue index is out of range or the record names no object;
    // nothing changes then.
    bool append(CGameEntityManager& state, int32_t queue, CSequenceCondition* condition, CSequenceFunction* function);
    // Releases every point's objects and empties the queues.
    void clear(CGameEntityManager& state);

    // The function due next in the queue, or null: null when every point was
    // passed or the next point's condition does not hold; otherwise the
    // index moves on and out holds what the condition wrote. The function
    // comes with one hold for the caller to drop. A Lua condition may clear
    // or move the sequence: the records are found again by id after it, and
    // a point that changed meanwhile is not passed.
    static CSequenceFunction* advance(CGameEntityManager& state, CIdPool& sequences, CIdPool& states, uint8_t id,
                                      int32_t queue, const CSequenceContext& context, CSequenceConditionOut* out);
};

// The functions due for an object in this step.
struct CSequenceFunctionHandle {
    static constexpr int32_t kCapacity = 4;

    struct Entry {
        CGuid function;
        Time time;
        uint8_t timeValid = 0;
        uint8_t reserved[7] = {};
    };
    int32_t count = 0;
    uint32_t reserved = 0;
    Entry entries[kCapacity] = {};

    // Takes a reference on the function in the state under the entry's own
    // guid (of the object id and the queue, so the queues' records may live
    // in pools of their own); false when full.
    bool append(CGameEntityManager& state, uint8_t id, int32_t queue, CSequenceFunction* function,
                CSequenceConditionOut out);
    void clear(CGameEntityManager& state);
    CSequenceFunction* functionAt(const CGameEntityManager& state, int32_t index) const;
};

// The counted object a guid names in the state, when it is of that class.
CSequenceCondition* findSequenceCondition(const CGameEntityManager& state, CGuid guid);
CSequenceFunction* findSequenceFunction(const CGameEntityManager& state, CGuid guid);

static_assert(sizeof(CSequenceState) == 4 && sizeof(CActionSequence) == 16 + 3 * (8 + 64 * 16) &&
                  sizeof(CSequenceFunctionHandle) == 8 + 4 * 24,
              "sequence record layouts");

PA_LUA_VALUE_CLASS(CActionSequence, g_CActionSequenceClassInfo);
PA_LUA_VALUE_CLASS(CSequenceState, g_CSequenceStateClassInfo);
PA_LUA_VALUE_CLASS(CSequenceFunctionHandle, g_CSequenceFunctionHandleClassInfo);
extern int32_t g_CActionSequenceRegistration;
// "CActionSequence", "CSequenceState", "CSequenceFunctionHandle".
void luaRegisterCActionSequence(paLuaTableScope& scope);
