#include "game/sim/ids/GamerId.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/sim/ids/CGamerIdFactory.h"

#include <cstdio>

int32_t GamerId::writeText(char* out, int32_t capacity) const
{
    const int n = snprintf(out, size_t(capacity), "[%d:%d]", int(m_participantId) + 1, int(m_localGamerIndex) + 1);
    return n < 0 ? 0 : (n < capacity ? n : capacity - 1);
}

void* GamerId::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "a GamerId");
}

void GamerId::operator delete(void* block)
{
    paFree(block);
}

bool codeGamerIdValue(paMarshalContext& context)
{
    lua_State* L = context.L;
    const CGamerIdFactory* factory = CGamerIdFactory::instance();
    if (!factory) {
        context.serialiser->setFailed();
        return paMarshalFail(context, "GamerId: there is no GamerId factory");
    }
    uint64_t participant = 0, local = 0;
    if (context.serialiser->isWriting()) {
        const GamerId* id = static_cast<const GamerId*>(luaToClassInstance(L, &g_GamerIdClassInfo, -1));
        if (!id) {
            context.serialiser->setFailed();
            return paMarshalFail(context, "a GamerId expected, got %s", luaL_typename(L, -1));
        }
        participant = uint64_t(id->getParticipantId());
        local = uint64_t(id->getLocalGamerIndex());
    }
    serialiseRangedUInt64(*context.serialiser, &participant, uint64_t(factory->getParticipantCount()));
    serialiseRangedUInt64(*context.serialiser, &local, uint64_t(factory->getLocalGamerCount()));
    if (!context.serialiser->isOk())
        return paMarshalFail(context, "GamerId: the block ends inside it or holds a pair outside the table");
    if (context.serialiser->isReading())
        luaPushObjectPointer(L, &g_GamerIdClassInfo, factory->get(int32_t(participant), int32_t(local)));
    return true;
}

// ---------------------------------------------------------------- Lua class "GamerId"

paLuaClassInfo g_GamerIdClassInfo;
PA_LUA_REGISTRATION(luaRegisterGamerId, g_GamerIdRegistration);

namespace {

int32_t writeGamerId(char* out, int32_t capacity, const GamerId& id) { return id.writeText(out, capacity); }
int32_t participantId(const GamerId& id) { return id.getParticipantId() + 1; }
int32_t gamerIdLocalGamerIndex(const GamerId& id) { return id.getLocalGamerIndex() + 1; }

} // namespace

void luaRegisterGamerId(paLuaTableScope& scope)
{
    luaBeginClass<GamerId>(scope, "GamerId")
        .equality()
        .text<32>(&writeGamerId)
        .property("participantId", &participantId)
        .property("localGamerIndex", &gamerIdLocalGamerIndex);
}
