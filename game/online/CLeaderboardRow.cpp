#include "game/online/CLeaderboardRow.h"

#include "engine/luabind/paLuaBind.h"

bool CLeaderboardRow::addValue(int32_t size, int64_t value)
{
    if ((size != 4 && size != 8) || m_propertyCount >= kMaxProperties)
        return false;
    m_sizes[m_propertyCount] = size;
    m_values[m_propertyCount] = size == 4 ? int64_t(int32_t(uint32_t(uint64_t(value)))) : value;
    ++m_propertyCount;
    return true;
}

int32_t CLeaderboardRow::getPropertySize(int32_t index) const
{
    return index >= 0 && index < m_propertyCount ? m_sizes[index] : 0;
}

int64_t CLeaderboardRow::getValue(int32_t index) const
{
    return index >= 0 && index < m_propertyCount ? m_values[index] : 0;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLeaderboardRowClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLeaderboardRow, g_CLeaderboardRowRegistration);

namespace {

// 1-based; nil outside the row.
paLuaOptional<int64_t> leaderboardRowGetValue(const CLeaderboardRow& row, paLuaInteger index)
{
    if (index.value < 1 || index.value > row.getPropertyCount())
        return {};
    return {row.getValue(int32_t(index.value) - 1), true};
}

// Scripts give values as numbers.
bool leaderboardRowAddValue(CLeaderboardRow& row, int32_t size, paLuaInteger value)
{
    return row.addValue(size, int64_t(value.value));
}

} // namespace

void luaRegisterCLeaderboardRow(paLuaTableScope& scope)
{
    using R = CLeaderboardRow;
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaBeginClass<R>(scope, "CLeaderboardRow")
        .ownedConstructor<>()
        .method("addValue", &leaderboardRowAddValue)
        .method("getValue", &leaderboardRowGetValue)
        .field("userId", &R::userId)
        .field("name", &R::name)
        .field("rank", &R::rank)
        .property("propertyCount", &R::getPropertyCount);
}
