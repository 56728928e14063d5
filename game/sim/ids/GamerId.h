#pragma once
// A gamer's name across both machines: {participantId, localGamerIndex},
// both 0-based, shown "[p:l]" with both plus 1. Every GamerId comes from the
// one CGamerIdFactory, which keeps one object per pair, so the same pair is
// always the same object; scripts cannot construct one.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

struct paMarshalContext;

class GamerId {
public:
    GamerId(int32_t participantId, int32_t localGamerIndex)
        : m_participantId(participantId), m_localGamerIndex(localGamerIndex)
    {
    }

    int32_t getParticipantId() const { return m_participantId; }
    int32_t getLocalGamerIndex() const { return m_localGamerIndex; }
    bool operator==(const GamerId& other) const
    {
        return m_participantId == other.m_participantId && m_localGamerIndex == other.m_localGamerIndex;
    }
    // "[%d:%d]" with both numbers plus 1; returns its length.
    int32_t writeText(char* out, int32_t capacity) const;

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    int32_t m_participantId;
    int32_t m_localGamerIndex;
};

// The value coder of "GamerId": the participant in range 2, then the local
// gamer index in range 7; reading pushes the factory's own object. Without a
// factory, or for a value that is no GamerId, the block fails.
bool codeGamerIdValue(paMarshalContext& context);

PA_LUA_CLASS(GamerId, g_GamerIdClassInfo);
extern int32_t g_GamerIdRegistration;
void luaRegisterGamerId(paLuaTableScope& scope);
