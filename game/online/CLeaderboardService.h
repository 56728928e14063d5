#pragma once
// The leaderboard service: one flag byte, clear from creation to
// destruction. The application makes it before the network service, which
// hands it to the leaderboards; on this platform nothing reads the flag.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CLeaderboardService {
public:
    CLeaderboardService() = default;
    CLeaderboardService(const CLeaderboardService&) = delete;
    CLeaderboardService& operator=(const CLeaderboardService&) = delete;
    ~CLeaderboardService() { m_flag = 0; }

    uint8_t flag() const { return m_flag; }

private:
    uint8_t m_flag = 0;
};

PA_LUA_CLASS(CLeaderboardService, g_CLeaderboardServiceClassInfo);
extern int32_t g_CLeaderboardServiceRegistration;
// No Lua members: scripts can hold the service and pass it on.
void luaRegisterCLeaderboardService(paLuaTableScope& scope);
