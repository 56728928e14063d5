#pragma once
// A platform friend as the front end shows it, and a list of them handed to
// scripts. Copies hold their own references to the texts.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CFriend {
    UserId userId;
    paString gamerTag;
    bool isOnline = false;
    bool isInSameGame = false;
    paString presenceString;
    paString title;
};

class CFriendsList {
public:
    CFriendsList() = default;
    explicit CFriendsList(std::vector<CFriend> friends) : m_friends(std::move(friends)) {}

    int32_t count() const { return int32_t(m_friends.size()); }
    // Null outside 0..count-1.
    const CFriend* at(int32_t index) const
    {
        return index >= 0 && index < count() ? &m_friends[size_t(index)] : nullptr;
    }

private:
    std::vector<CFriend> m_friends;
};

PA_LUA_CLASS(CFriend, g_CFriendClassInfo);
PA_LUA_CLASS(CFriendsList, g_CFriendsListClassInfo);
extern int32_t g_CFriendRegistration;
// "CFriend": read-only userId, gamerTag, isOnline, isInSameGame, title,
// presenceString. "CFriendsList": count, get (1-based; nil outside 1 to
// count), iter (index, friend).
void luaRegisterCFriend(paLuaTableScope& scope);
