#pragma once
// The program's one table of head blend shapes: rule i names the morph the
// configuration's head byte i drives and the weights at its two ends. The
// catalogue fills it from its data; records and conversions find a shape's
// byte by its name here.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct lua_State;

struct CBlendShapeRule {
    paString name;
    float startWeight; // at slider byte 0
    float endWeight;   // at slider byte 255
};
static_assert(sizeof(CBlendShapeRule) == 16, "rules are 16-byte records of a fixed array");

class CBlendShapeRuleTable
{
public:
    // Storage reserved once; the array never grows past it.
    static constexpr int32_t kCapacity = 256;

    static CBlendShapeRuleTable& instance();

    CBlendShapeRuleTable(const CBlendShapeRuleTable&) = delete;
    CBlendShapeRuleTable& operator=(const CBlendShapeRuleTable&) = delete;
    ~CBlendShapeRuleTable() { clear(); }

    int32_t getCount() const { return m_rules.getCount(); }
    // The first rule with this interned name; 0 when none has it.
    int32_t indexOf(const paString& name) const;
    // Callers keep 0 <= i < count.
    const CBlendShapeRule& getRule(int32_t i) const { return m_rules[i]; }
    float getStartWeight(int32_t i) const { return m_rules[i].startWeight; }
    float getEndWeight(int32_t i) const { return m_rules[i].endWeight; }

    // Releases every name; the storage stays.
    void clear();
    // Replaces the rules by the array at `index` (absolute) of {name, {start,
    // end}} entries. A malformed array, or one past the capacity, is a Lua
    // error raised before the table changes.
    void loadFromLua(lua_State* L, int index);

private:
    CBlendShapeRuleTable() = default;
    paGrowArray<CBlendShapeRule> m_rules{0, kCapacity};
};

PA_LUA_CLASS(CBlendShapeRuleTable, g_CBlendShapeRuleTableClassInfo);
extern int32_t g_CBlendShapeRuleTableRegistration;
// "CBlendShapeRuleTable" without a constructor (the catalogue hands out the
// one table): the read-only count.
void luaRegisterCBlendShapeRuleTable(paLuaTableScope& scope);
