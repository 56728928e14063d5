#pragma once
// A 128-byte aligned byte buffer for scripts, with four counters for the
// native code that reads and writes it (three start at the size, one at 0).
// The buffer lives until dispose or destruction.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CRingBuffer {
public:
    explicit CRingBuffer(int32_t size);
    ~CRingBuffer() { dispose(); }
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Frees the buffer now; later calls do nothing.
    void dispose();

    uint8_t* getBuffer() const { return m_buffer; }
    int32_t* getCounters() { return m_counters; }

private:
    uint8_t* m_buffer;
    int32_t m_counters[4];
};

// Lua class "CRingBuffer": constructed with the size in bytes, owned by its
// userdata. Registers through the registration list.
PA_LUA_CLASS(CRingBuffer, g_CRingBufferClassInfo);
extern int32_t g_CRingBufferRegistration;
void luaRegisterCRingBuffer(paLuaTableScope& scope);
