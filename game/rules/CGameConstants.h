#pragma once
// The game's constants: made at start-up with the option registry, given the
// game id (from the version text or the option "gameid") and published as
// the service "gameConstants".
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paCommandLine;

class CGameConstants {
public:
    explicit CGameConstants(const paCommandLine* options) : m_options(options) {}
    CGameConstants(const CGameConstants&) = delete;
    CGameConstants& operator=(const CGameConstants&) = delete;

    void setGameId(uint32_t id)
    {
        m_gameId = id;
        m_hasGameId = true;
    }
    uint32_t getGameId() const { return m_gameId; }
    // False until the id is set (a version without digits leaves it unset).
    bool hasGameId() const { return m_hasGameId; }
    const paCommandLine* getOptions() const { return m_options; }

private:
    const paCommandLine* m_options;
    uint32_t m_gameId = 0;
    bool m_hasGameId = false;
};

PA_LUA_CLASS(CGameConstants, g_CGameConstantsClassInfo);
extern int32_t g_CGameConstantsRegistration;
// "CGameConstants" with the read-only property gameId.
void luaRegisterCGameConstants(paLuaTableScope& scope);
