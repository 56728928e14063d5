#include "game/metagame/CPlayerManager.h"

#include "engine/luabind/paLuaBind.h"

bool CPlayerManager::addPlayer(const CPlayer& player)
{
    if (player.id == CPlayer::INVALID_PLAYER_ID)
        return false;
    CPlayer* added = m_players.pushBack();
    if (!added)
        return false;
    *added = player;
    return true;
}

CPlayer* CPlayerManager::nextMatchingPlayer(const CPlayer& matchPlayer, int32_t* counter)
{
    for (int32_t i = *counter < 0 ? 0 : *counter; i < m_players.getCount(); ++i)
        if (m_players[i].id == matchPlayer.id) {
            *counter = i + 1;
            return &m_players[i];
        }
    *counter = m_players.getCount();
    return nullptr;
}

paLuaClassInfo g_CPlayerManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerManager, g_CPlayerManagerRegistration);

void luaRegisterCPlayerManager(paLuaTableScope& scope)
{
    luaBeginClass<CPlayerManager>(scope, "CPlayerManager");
}
