#include "game/sim/ids/CGamerIdFactory.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "game/sim/ids/GamerId.h"

#include <new>

namespace {
CGamerIdFactory* s_factory = nullptr;
}

CGamerIdFactory::CGamerIdFactory(int32_t participants, int32_t localGamers)
    : m_ids(-1, participants * localGamers), m_participants(participants), m_localGamers(localGamers)
{
    // Row by row: index = participant * local gamers + local gamer.
    for (int32_t p = 0; p < participants; ++p)
        for (int32_t l = 0; l < localGamers; ++l) {
            GamerId** slot = m_ids.pushBack();
            if (!slot)
                paFatal("no room for GamerId [%d:%d]", int(p) + 1, int(l) + 1);
            *slot = new GamerId(p, l);
        }
}

CGamerIdFactory::~CGamerIdFactory()
{
    for (GamerId* id : m_ids) {
        // A script's value of the id dies with it.
        if (currentLuaState && g_luaBridgeState)
            luaForgetObjectPointer(&g_GamerIdClassInfo, id);
        delete id;
    }
    m_ids.clear();
}

void CGamerIdFactory::create(int32_t participants, int32_t localGamers)
{
    if (s_factory || participants <= 0 || localGamers <= 0)
        return;
    s_factory = ::new (paAllocObject(sizeof(CGamerIdFactory), nullptr, "the GamerId factory"))
        CGamerIdFactory(participants, localGamers);
}

void CGamerIdFactory::destroy()
{
    if (!s_factory)
        return;
    s_factory->~CGamerIdFactory();
    paFree(s_factory);
    s_factory = nullptr;
}

CGamerIdFactory* CGamerIdFactory::instance() { return s_factory; }

GamerId* CGamerIdFactory::get(int32_t participantId, int32_t localGamerIndex) const
{
    if (participantId < 0 || participantId >= m_participants || localGamerIndex < 0 ||
        localGamerIndex >= m_localGamers)
        return nullptr;
    return m_ids[participantId * m_localGamers + localGamerIndex];
}

// ---------------------------------------------------------------- Lua class "CGamerIdFactory"

paLuaClassInfo g_CGamerIdFactoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamerIdFactory, g_CGamerIdFactoryRegistration);

namespace {

// Both 1-based. Numbers outside the table are the script's error.
GamerId* makeGamerId(lua_State* L, paLuaInteger participant, paLuaInteger local)
{
    const CGamerIdFactory* factory = CGamerIdFactory::instance();
    if (!factory)
        luaL_error(L, "makeGamerId: the GamerId factory does not exist yet");
    if (participant.value < 1 || participant.value > factory->getParticipantCount())
        luaL_argerror(L, 1, lua_pushfstring(L, "participant %d is outside 1 to %d", int(participant.value),
                                            int(factory->getParticipantCount())));
    if (local.value < 1 || local.value > factory->getLocalGamerCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "local gamer %d is outside 1 to %d", int(local.value),
                                            int(factory->getLocalGamerCount())));
    return factory->get(int32_t(participant.value - 1), int32_t(local.value - 1));
}

} // namespace

void luaRegisterCGamerIdFactory(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_GamerIdRegistration);
    luaBeginClass<CGamerIdFactory>(scope, "CGamerIdFactory");
    luaAddFunction(scope, "makeGamerId", &makeGamerId);
}
