#include "game/sim/actions/CFlowchart.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

void CFlowchart::reset()
{
    count = 0;
    reserved[1] = 0;
    reserved[2] = 0;
    for (CFlowchartPredicate& predicate : predicates)
        predicate = CFlowchartPredicate{};
}

int32_t CFlowchart::addPredicate(uint32_t name)
{
    if (count < 0 || count >= kMaxPredicates)
        return -1;
    CFlowchartPredicate& predicate = predicates[count];
    predicate = CFlowchartPredicate{};
    predicate.name = name;
    return count++;
}

bool CFlowchart::setCondition(int32_t index, int32_t condition, bool value)
{
    if (index < 0 || index >= count || condition < 1 || condition > kMaxCondition)
        return false;
    CFlowchartPredicate& predicate = predicates[index];
    predicate.conditionMask.set(condition - 1, true);
    // Only sets bits: a condition once true keeps requiring true until a rebuild.
    if (value)
        predicate.conditionValues.set(condition - 1, true);
    return true;
}

bool CFlowchart::setPredicateAction(int32_t index, uint32_t action)
{
    if (index < 0 || index >= count)
        return false;
    predicates[index].action = action;
    return true;
}

uint32_t CFlowchart::evaluate(const CFlowchartMask& flags, uint32_t currentAction) const
{
    const int32_t n = count < kMaxPredicates ? count : kMaxPredicates;
    for (int32_t i = 0; i < n; ++i) {
        const CFlowchartPredicate& p = predicates[i];
        if ((flags.bits[0] & p.conditionMask.bits[0]) == p.conditionValues.bits[0] &&
            (flags.bits[1] & p.conditionMask.bits[1]) == p.conditionValues.bits[1] &&
            (flags.bits[2] & p.conditionMask.bits[2]) == p.conditionValues.bits[2] &&
            (flags.bits[3] & p.conditionMask.bits[3]) == p.conditionValues.bits[3] &&
            (p.action == 0 || p.action == currentAction))
            return p.name;
    }
    return 0;
}

void luaFillConditionIndexMap(lua_State* L, int table, const char* const* names, int32_t count)
{
    for (int32_t bit = 0; bit < count; ++bit) {
        lua_pushstring(L, names[bit]);
        lua_pushinteger(L, bit + 1);
        lua_rawset(L, table);
    }
}

void luaPushConditionTable(lua_State* L, const CFlowchartMask& mask, const char* const* names, int32_t count)
{
    lua_createtable(L, 0, count);
    for (int32_t bit = 0; bit < count; ++bit) {
        lua_pushboolean(L, mask.test(bit));
        lua_setfield(L, -2, names[bit]);
    }
}

// ---------------------------------------------------------------- Lua classes "CFlowchart", "CFlowchartMask"

paLuaClassInfo g_CFlowchartMaskClassInfo;
paLuaClassInfo g_CFlowchartClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFlowchart, g_CFlowchartRegistration);

namespace {

// Names come in as plain texts: a held string would leak its reference
// when the call then raises an error.
uint32_t nameId(lua_State* L, const char* text) { return paPermanentNames::luaIdOf(L, text); }

int32_t checkIndex(lua_State* L, const CFlowchart& flowchart, paLuaInteger index, int argument)
{
    if (index.value < 1 || index.value > flowchart.count)
        luaL_argerror(L, argument, lua_pushfstring(L, "predicate %d is outside 1 to %d", int(index.value),
                                                   int(flowchart.count)));
    return int32_t(index.value - 1);
}

int32_t addPredicate(CFlowchart& flowchart, const char* name, lua_State* L)
{
    if (flowchart.count >= CFlowchart::kMaxPredicates)
        luaL_error(L, "CFlowchart: no room for a predicate beyond %d", int(CFlowchart::kMaxPredicates));
    return flowchart.addPredicate(nameId(L, name)) + 1;
}

void setPredicateAction(CFlowchart& flowchart, paLuaInteger index, paLuaOptional<const char*> action, lua_State* L)
{
    const int32_t at = checkIndex(L, flowchart, index, 2);
    flowchart.setPredicateAction(at, action.present ? nameId(L, action.value) : 0);
}

void setCondition(CFlowchart& flowchart, paLuaInteger index, paLuaInteger condition, bool value, lua_State* L)
{
    const int32_t at = checkIndex(L, flowchart, index, 2);
    if (condition.value < 1 || condition.value > CFlowchart::kMaxCondition)
        luaL_argerror(L, 3, lua_pushfstring(L, "condition %d is outside 1 to %d", int(condition.value),
                                            int(CFlowchart::kMaxCondition)));
    flowchart.setCondition(at, int32_t(condition.value), value);
}

} // namespace

void luaRegisterCFlowchart(paLuaTableScope& scope)
{
    luaBeginValueClass<CFlowchartMask>(scope, "CFlowchartMask");
    luaBeginClass<CFlowchart>(scope, "CFlowchart")
        .method("addPredicate", &addPredicate)
        .method("setPredicateAction", &setPredicateAction)
        .method("setCondition", &setCondition)
        .method("clear", &CFlowchart::clear);
}
