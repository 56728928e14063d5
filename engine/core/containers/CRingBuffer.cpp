/*
 * Allocates the buffer at construction, frees it in dispose and registers both operations for
 * scripts.
 */
#include "engine/core/containers/CRingBuffer.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"

// A size of zero or less leaves the buffer null, yet the first three counters still take that
// size.
CRingBuffer::CRingBuffer(int32_t size)
    : m_buffer(size > 0 ? static_cast<uint8_t*>(paAllocAligned(size, 128)) : nullptr),
      m_counters{size, size, size, 0}
{
}

void CRingBuffer::dispose()
{
    paFree(m_buffer);
    // A null pointer lets the destructor call dispose again without freeing the block twice.
    m_buffer = nullptr;
}

// ---------------------------------------------------------------- Lua class "CRingBuffer"

paLuaClassInfo g_CRingBufferClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRingBuffer, g_CRingBufferRegistration);

void luaRegisterCRingBuffer(paLuaTableScope& scope)
{
    luaBeginClass<CRingBuffer>(scope, "CRingBuffer")
        .ownedConstructor<paLuaSize<1>>()
        .method("dispose", &CRingBuffer::dispose);
}
