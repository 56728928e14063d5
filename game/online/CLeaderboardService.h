#pragma once
// The leaderboard service, as far as start-up needs it yet: made and
// destroyed with the application. It talks to no server and holds no
// scores; reads and uploads arrive with the online services.
#include "engine/luabind/paLuaClassInfo.h"

class CLeaderboardService {
public:
    CLeaderboardService() = default;
    CLeaderboardService(const CLeaderboardService&) = delete;
    CLeaderboardService& operator=(const CLeaderboardService&) = delete;
};

PA_LUA_CLASS(CLeaderboardService, g_CLeaderboardServiceClassInfo);
extern int32_t g_CLeaderboardServiceRegistration;
// No Lua members yet: scripts can hold the service and pass it on.
void luaRegisterCLeaderboardService(paLuaTableScope& scope);
