/*
 * Lets a Lua for loop walk the conditions of one map in a commentary bank. next steps from one
 * condition number to the following one, and nameOf turns that number into a name. Both fetch the
 * bank through the watched pointer first and ask it for the count on each call, so this object
 * keeps no copy of the bank's data.
 */
#include "engine/sound/commentary/CCommentaryConditionIndexMap.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/sound/commentary/CCommentaryLines.h"

CCommentaryConditionIndexMap::CCommentaryConditionIndexMap(CCommentaryLines* bank, int32_t mapOffset)
    : m_bank(bank), m_mapOffset(mapOffset)
{
}

// Builds a new watch from the other's bank pointer instead of copying the watch itself; assignment
// does the same through reset.
CCommentaryConditionIndexMap::CCommentaryConditionIndexMap(const CCommentaryConditionIndexMap& other)
    : m_bank(other.m_bank.get()), m_mapOffset(other.m_mapOffset)
{
}

CCommentaryConditionIndexMap& CCommentaryConditionIndexMap::operator=(const CCommentaryConditionIndexMap& other)
{
    m_bank.reset(other.m_bank.get());
    m_mapOffset = other.m_mapOffset;
    return *this;
}

int32_t CCommentaryConditionIndexMap::next(int32_t number) const
{
    // Called from the iteration's thunk, which made its state current.
    CCommentaryLines& bank = m_bank.check(currentLuaState, "CCommentaryConditionIndexMap", "bank");
    // With three conditions the walk goes from -1 to 1, 2, 3 and back to -1; an empty map gives -1
    // at once.
    const int32_t following = number < 0 ? 1 : number + 1;
    return following <= bank.conditionCount(m_mapOffset) ? following : -1;
}

const char* CCommentaryConditionIndexMap::nameOf(int32_t number) const
{
    CCommentaryLines& bank = m_bank.check(currentLuaState, "CCommentaryConditionIndexMap", "bank");
    if (number < 1 || number > bank.conditionCount(m_mapOffset))
        return nullptr;
    // Scripts count from 1 and the bank from 0, so number 1 reads name 0.
    return bank.conditionName(m_mapOffset, number - 1);
}

// ---------------------------------------------------------------- Lua class "CCommentaryConditionIndexMap"

paLuaClassInfo g_CCommentaryConditionIndexMapClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCommentaryConditionIndexMap, g_CCommentaryConditionIndexMapRegistration);

void luaRegisterCCommentaryConditionIndexMap(paLuaTableScope& scope)
{
    luaBeginClass<CCommentaryConditionIndexMap>(scope, "CCommentaryConditionIndexMap")
        .ownedCopies()
        .iterator("iter", &CCommentaryConditionIndexMap::next, &CCommentaryConditionIndexMap::nameOf);
}
