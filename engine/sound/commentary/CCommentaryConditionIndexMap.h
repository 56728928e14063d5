#pragma once
// One condition map of a loaded bank: its conditions' numbers (from 1) and
// names. It watches the bank: once the bank is freed, its use is a Lua error.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>

class CCommentaryLines;

class CCommentaryConditionIndexMap {
public:
    CCommentaryConditionIndexMap() = default;
    CCommentaryConditionIndexMap(CCommentaryLines* bank, int32_t mapOffset);
    CCommentaryConditionIndexMap(const CCommentaryConditionIndexMap& other);
    CCommentaryConditionIndexMap& operator=(const CCommentaryConditionIndexMap& other);

    // Iteration for scripts: positions are condition numbers from 1, -1
    // before the first and after the last.
    int32_t next(int32_t number) const;
    const char* nameOf(int32_t number) const;

private:
    paLuaWatched<CCommentaryLines> m_bank;
    int32_t m_mapOffset = -1;
};
PA_LUA_CLASS(CCommentaryConditionIndexMap, g_CCommentaryConditionIndexMapClassInfo);

extern int32_t g_CCommentaryConditionIndexMapRegistration;
// CCommentaryConditionIndexMap (from CCommentaryLines.getConditionIndexMap):
// iter() for `for number, name in map:iter()`.
void luaRegisterCCommentaryConditionIndexMap(paLuaTableScope& scope);
