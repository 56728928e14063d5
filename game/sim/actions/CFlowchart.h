#pragma once
// Flowcharts choose an object's next behaviour from its 128 condition flags
// and its current action: an ordered list of predicates, each a name with
// conditions on flag bits and optionally the action it applies to; the
// first that matches wins. Flowcharts are items of a CFlowchartPool in game
// state, so names are held as permanent name ids (paPermanentNames), which
// keeps a predicate at 40 bytes and an item at 5,136 and makes comparing
// names comparing ids.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// 128 condition flags: bit n is condition n + 1 in Lua numbering.
struct CFlowchartMask {
    uint32_t bits[4] = {};

    bool test(int32_t bit) const { return (bits[bit >> 5] >> (bit & 31)) & 1u; }
    void set(int32_t bit, bool value)
    {
        if (value)
            bits[bit >> 5] |= 1u << (bit & 31);
        else
            bits[bit >> 5] &= ~(1u << (bit & 31));
    }
};
static_assert(sizeof(CFlowchartMask) == 16, "CFlowchartMask is 16 bytes");

struct CFlowchartPredicate {
    // What evaluation returns (a permanent name id).
    uint32_t name;
    // When not 0, the predicate applies only while the current action has
    // this name.
    uint32_t action;
    CFlowchartMask conditionMask;
    CFlowchartMask conditionValues;
};
static_assert(sizeof(CFlowchartPredicate) == 40, "a flowchart predicate is 40 bytes");

struct CFlowchart {
    static constexpr int32_t kMaxPredicates = 128;
    static constexpr int32_t kMaxCondition = 128;
    static constexpr int32_t kItemSize = 5136;

    int32_t count;
    // reserved[0]: the item's index in its pool plus one (0: none), which a
    // behaviour table keeps to refer to it.
    int32_t reserved[3];
    CFlowchartPredicate predicates[kMaxPredicates];

    // count 0 and every predicate zeroed; the pool index stays.
    void reset();
    void setPoolIndex(int32_t index) { reserved[0] = index + 1; }
    uint32_t poolIndex() const { return uint32_t(reserved[0]); }
    // Appends {name, no action, no conditions}; its 0-based index, or -1 when
    // all 128 are in use.
    int32_t addPredicate(uint32_t name);
    // Condition 1 to 128 of predicate index (0-based): its bit joins the mask,
    // and the values when value is true. False for an index or a condition
    // out of range.
    bool setCondition(int32_t index, int32_t condition, bool value);
    bool setPredicateAction(int32_t index, uint32_t action);
    void clear() { count = 0; }
    // The name of the first predicate (in the order added) whose tested bits
    // of flags equal its values and whose action is 0 or currentAction; 0
    // when none matches.
    uint32_t evaluate(const CFlowchartMask& flags, uint32_t currentAction) const;
};
static_assert(sizeof(CFlowchart) == CFlowchart::kItemSize, "a flowchart item is 5,136 bytes");

// The script side of a named set of conditions (a flowchart kind's
// conditions by bit number): table[name] = the condition's 1-based number,
// which setCondition takes, set raw (no metamethod runs); and a new table
// of each name to whether the mask holds its bit.
void luaFillConditionIndexMap(lua_State* L, int table, const char* const* names, int32_t count);
void luaPushConditionTable(lua_State* L, const CFlowchartMask& mask, const char* const* names, int32_t count);

PA_LUA_VALUE_CLASS(CFlowchartMask, g_CFlowchartMaskClassInfo);
PA_LUA_CLASS(CFlowchart, g_CFlowchartClassInfo);
// Binds "CFlowchart" and "CFlowchartMask".
extern int32_t g_CFlowchartRegistration;
void luaRegisterCFlowchart(paLuaTableScope& scope);
