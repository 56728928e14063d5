/*
 * Gives access to a leaderboard row's values by position, going through the definition held by the
 * row's data. Without a definition the row counts as having no properties, and the C++ getters
 * answer 0. The Lua wrapper checks the index itself, so scripts see nil instead.
 */
#include "game/online/CLeaderboardRow.h"

#include "engine/luabind/paLuaBind.h"

int32_t CLeaderboardRow::getPropertyCount() const
{
    const paLeaderboardDefinition* d = data.definition();
    return d ? d->propertyCount() : 0;
}

int32_t CLeaderboardRow::getPropertySize(int32_t index) const
{
    const paLeaderboardDefinition* d = data.definition();
    const paLeaderboardProperty* p = d ? d->propertyAt(index) : nullptr;
    return p ? p->width() : 0;
}

int64_t CLeaderboardRow::getValue(int32_t index) const
{
    const paLeaderboardDefinition* d = data.definition();
    const paLeaderboardProperty* p = d ? d->propertyAt(index) : nullptr;
    // A 0 can mean a stored zero or no such property; compare the index with getPropertyCount to
    // tell which.
    return p ? data.getProperty(*p) : 0;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLeaderboardRowClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLeaderboardRow, g_CLeaderboardRowRegistration);

namespace {

// 1-based; nil outside the row.
paLuaOptional<int64_t> leaderboardRowGetValue(const CLeaderboardRow& row, paLuaInteger index)
{
    // The range is tested on the script's number before it is cut to 32 bits. In a row of three
    // properties, 1 to 3 become 0 to 2, and 0 or 4 gives nil.
    if (index.value < 1 || index.value > row.getPropertyCount())
        return {};
    return {row.getValue(int32_t(index.value) - 1), true};
}

} // namespace

void luaRegisterCLeaderboardRow(paLuaTableScope& scope)
{
    using R = CLeaderboardRow;
    // The types of the fields and of getValue's result are registered before the class that uses
    // them.
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaRunClassRegistration(scope, g_CLeaderboardDataRegistration);
    // The retrieval number, sequence, is not registered, so scripts cannot see or change it.
    luaBeginClass<R>(scope, "CLeaderboardRow")
        .ownedConstructor<>()
        .method("getValue", &leaderboardRowGetValue)
        .field("userId", &R::userId)
        .field("name", &R::name)
        .field("rank", &R::rank)
        .readOnlyView<&R::data>("data");
}
