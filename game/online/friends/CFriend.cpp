/*
 * Gives scripts read-only access to friends and friend lists. What a script receives are copies,
 * so a friend taken from a list does not depend on that list afterwards. Positions count from 1 in
 * Lua and from 0 in CFriendsList, and the functions here convert between the two.
 */
#include "game/online/friends/CFriend.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CFriendClassInfo;
paLuaClassInfo g_CFriendsListClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFriend, g_CFriendRegistration);

namespace {

UserId friendUserId(const CFriend& f) { return f.userId; }
paString friendGamerTag(const CFriend& f) { return f.gamerTag; }
bool friendIsOnline(const CFriend& f) { return f.isOnline; }
bool friendIsInSameGame(const CFriend& f) { return f.isInSameGame; }
paString friendTitle(const CFriend& f) { return f.title; }
paString friendPresence(const CFriend& f) { return f.presenceString; }

int32_t listCount(const CFriendsList& l) { return l.count(); }
// Outside 1 to count there is no friend: nil.
paLuaOptional<paLuaOwned<CFriend>> listGet(const CFriendsList& l, paLuaInteger index)
{
    // The range is tested before the cast to 32 bits, so a huge index cannot wrap into a valid
    // one. With three friends, 1 to 3 become 0 to 2.
    const CFriend* f = index.value >= 1 && index.value <= l.count() ? l.at(int32_t(index.value - 1)) : nullptr;
    if (!f)
        return {};
    return {paLuaOwned<CFriend>{*f}, true};
}
int32_t listNext(const CFriendsList& l, int32_t previous)
{
    // A negative previous starts the walk. Two friends give 1, 2, then -1 for the end; an empty
    // list gives -1 at once.
    const int32_t next = previous < 0 ? 1 : previous + 1;
    return next <= l.count() ? next : -1;
}
// The pointer is not tested, so position has to be one that listNext returned for this list.
paLuaOwned<CFriend> listAt(const CFriendsList& l, int32_t position) { return paLuaOwned<CFriend>{*l.at(position - 1)}; }

} // namespace

void luaRegisterCFriend(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginClass<CFriend>(scope, "CFriend")
        .ownedCopies()
        .property("userId", &friendUserId)
        .property("gamerTag", &friendGamerTag)
        .property("isOnline", &friendIsOnline)
        .property("isInSameGame", &friendIsInSameGame)
        .property("title", &friendTitle)
        .property("presenceString", &friendPresence);
    luaBeginClass<CFriendsList>(scope, "CFriendsList")
        .ownedCopies()
        .property("count", &listCount)
        .method("get", &listGet)
        .iterator("iter", listNext, listAt);
}
