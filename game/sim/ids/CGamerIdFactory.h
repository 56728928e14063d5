#pragma once
// The process's one table of GamerIds: participants x local gamers (2 x 7),
// one object per pair, made by the init thread and destroyed at shutdown.
// Scripts reach it through makeGamerId(participant, local gamer), both 1-based.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class GamerId;

class CGamerIdFactory {
public:
    static constexpr int32_t kParticipants = 2;
    static constexpr int32_t kLocalGamers = 7;

    // Makes the factory unless one exists (then nothing happens).
    static void create(int32_t participants, int32_t localGamers);
    // Frees every GamerId, then the table.
    static void destroy();
    static CGamerIdFactory* instance();

    // The pair's object; null outside the table.
    GamerId* get(int32_t participantId, int32_t localGamerIndex) const;
    int32_t getParticipantCount() const { return m_participants; }
    int32_t getLocalGamerCount() const { return m_localGamers; }

private:
    CGamerIdFactory(int32_t participants, int32_t localGamers);
    ~CGamerIdFactory();

    paGrowArray<GamerId*> m_ids;
    int32_t m_participants;
    int32_t m_localGamers;
};

PA_LUA_CLASS(CGamerIdFactory, g_CGamerIdFactoryClassInfo);
extern int32_t g_CGamerIdFactoryRegistration;
// Registers "GamerId", "CGamerIdFactory" and the function makeGamerId.
void luaRegisterCGamerIdFactory(paLuaTableScope& scope);
