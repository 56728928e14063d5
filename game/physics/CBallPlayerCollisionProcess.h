#pragma once
// Rebuilds the ball-versus-player collision bodies. Its least form records
// its calls: the players and flags of the last update and how many there were.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBallPlayerCollisionProcess {
public:
    void setCollidable(uint8_t id) { m_collidable = id; }
    uint8_t collidable() const { return m_collidable; }
    void update(uint8_t playerA, uint8_t playerB, int32_t flag0, int32_t flag1, int32_t flag2)
    {
        ++updateCount;
        lastPlayers[0] = playerA;
        lastPlayers[1] = playerB;
        lastFlags[0] = flag0;
        lastFlags[1] = flag1;
        lastFlags[2] = flag2;
    }

    int32_t updateCount = 0;
    uint8_t lastPlayers[2] = {128, 128};
    int32_t lastFlags[3] = {};

private:
    uint8_t m_collidable = 128;
};

PA_LUA_CLASS(CBallPlayerCollisionProcess, g_CBallPlayerCollisionProcessClassInfo);
extern int32_t g_CBallPlayerCollisionProcessRegistration;
void luaRegisterCBallPlayerCollisionProcess(paLuaTableScope& scope);
