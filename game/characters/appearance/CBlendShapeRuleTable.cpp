/*
 * Keeps the program's list of blend shape rules and refills it from a Lua array. Loading walks the
 * array twice through the same checking helper: the first walk only validates, so bad data raises
 * its error while the old rules still stand, and the second stores. Names are constructed and
 * destroyed by hand in the array's slots, so rules must be removed through clear().
 */
#include "game/characters/appearance/CBlendShapeRuleTable.h"

#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/paAppearanceTableRead.h"

#include <new>

namespace
{

constexpr const char* kRulesWhat = "blend shapes";

// Pushes entry j's name and its start and end numbers, checked.
void pushRule(lua_State* L, int list, int32_t j)
{
    lua_rawgeti(L, list, j);
    const int entry = lua_gettop(L);
    if (!lua_istable(L, entry))
        luaL_error(L, "%s: entry %d must be a table {name, {start, end}}, not a %s", kRulesWhat, int(j),
                   luaL_typename(L, entry));
    lua_rawgeti(L, entry, 1);
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "%s: entry %d's name must be a string, not a %s", kRulesWhat, int(j), luaL_typename(L, -1));
    lua_rawgeti(L, entry, 2);
    const int range = lua_gettop(L);
    if (!lua_istable(L, range))
        luaL_error(L, "%s: entry %d's weights must be a table {start, end}, not a %s", kRulesWhat, int(j),
                   luaL_typename(L, range));
    lua_rawgeti(L, range, 1);
    lua_rawgeti(L, range, 2);
    if (lua_type(L, -2) != LUA_TNUMBER || lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "%s: entry %d's start and end weights must be numbers", kRulesWhat, int(j));
    // Leaves name, start and end at -3, -2 and -1. The range lies above the entry, so removing it
    // first keeps the entry's index valid.
    lua_remove(L, range);
    lua_remove(L, entry);
}

} // namespace

CBlendShapeRuleTable& CBlendShapeRuleTable::instance()
{
    // Built on first use, so it goes after the heaps it allocates from.
    static CBlendShapeRuleTable s_table;
    return s_table;
}

int32_t CBlendShapeRuleTable::indexOf(const paString& name) const
{
    for (int32_t i = 0; i < m_rules.getCount(); ++i)
        if (m_rules[i].name == name)
            return i;
    return 0;
}

void CBlendShapeRuleTable::clear()
{
    // Matches the placement new in loadFromLua; the names must be released while the array still
    // counts them.
    for (CBlendShapeRule& rule : m_rules)
        rule.name.~paString();
    m_rules.clear();
}

void CBlendShapeRuleTable::loadFromLua(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const int32_t n = paAppearanceRead::arrayLength(L, index, kCapacity, kRulesWhat);
    // Trial walk that stores nothing.
    for (int32_t j = 1; j <= n; ++j) {
        pushRule(L, index, j);
        lua_pop(L, 3);
    }
    clear();
    for (int32_t j = 1; j <= n; ++j) {
        pushRule(L, index, j);
        size_t length = 0;
        const char* text = lua_tolstring(L, -3, &length);
        CBlendShapeRule* rule = m_rules.pushBack();
        if (!rule)
            luaL_error(L, "%s: no storage for rule %d", kRulesWhat, int(j));
        // Constructed in place, since the new slot holds no string yet that could be assigned to.
        // The text is copied before the pop below, while Lua still holds it on the stack.
        new (&rule->name) paString(paString::fromChars(text, int32_t(length)));
        rule->startWeight = float(lua_tonumber(L, -2));
        rule->endWeight = float(lua_tonumber(L, -1));
        lua_pop(L, 3);
    }
}

paLuaClassInfo g_CBlendShapeRuleTableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBlendShapeRuleTable, g_CBlendShapeRuleTableRegistration);

void luaRegisterCBlendShapeRuleTable(paLuaTableScope& scope)
{
    luaBeginClass<CBlendShapeRuleTable>(scope, "CBlendShapeRuleTable")
        .property("count", &CBlendShapeRuleTable::getCount);
}
