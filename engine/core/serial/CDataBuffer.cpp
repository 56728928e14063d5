/*
 * Provides a zero-filled byte block of fixed capacity, with range-checked copies in and out. The
 * constructor sets size and capacity alike; setSize later moves only size, without reallocating or
 * clearing anything. Reads and writes are checked against capacity, so bytes past size stay
 * reachable. Scripts can create a buffer and read its size.
 */
#include "engine/core/serial/CDataBuffer.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

namespace {

void checkRange(const CDataBuffer* buffer, int32_t offset, int32_t n, const char* what)
{
    // The sum is formed in 64 bits because offset 2147483647 plus 1 would overflow 32.
    if (offset < 0 || n < 0 || int64_t(offset) + n > buffer->capacity)
        paFatal("data buffer: %s of %d bytes at %d outside %d bytes", what, n, offset, buffer->capacity);
}

} // namespace

CDataBuffer::CDataBuffer(int32_t n)
{
    if (n < 0)
        paFatal("data buffer: negative size %d", n);
    // A buffer of 0 bytes has null data, which is why the copies skip a count of 0.
    data = n > 0 ? static_cast<uint8_t*>(paAlloc(n)) : nullptr;
    if (n > 0 && !data)
        paFatal("data buffer: cannot allocate %d bytes", n);
    if (n > 0)
        memset(data, 0, size_t(n));
    size = n;
    capacity = n;
}

CDataBuffer::~CDataBuffer()
{
    paFree(data);
}

void* CDataBuffer::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "a data buffer");
}

void CDataBuffer::operator delete(void* block)
{
    paFree(block);
}

int32_t CDataBuffer::writeAt(int32_t offset, const void* source, int32_t n)
{
    checkRange(this, offset, n, "write");
    if (n > 0)
        memcpy(data + offset, source, size_t(n));
    return n;
}

int32_t CDataBuffer::readAt(int32_t offset, void* destination, int32_t n) const
{
    checkRange(this, offset, n, "read");
    if (n > 0)
        memcpy(destination, data + offset, size_t(n));
    return n;
}

void CDataBuffer::setSize(int32_t n)
{
    // Any size up to the capacity is accepted, so a shrunken buffer can grow back with its bytes
    // intact.
    if (n < 0 || n > capacity)
        paFatal("data buffer: size %d outside the capacity %d", n, capacity);
    size = n;
}

// ------------------------------------------------------------------ script interface

paLuaClassInfo g_CDataBufferClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDataBuffer, g_CDataBufferRegistration);

void luaRegisterCDataBuffer(paLuaTableScope& scope)
{
    luaBeginClass<CDataBuffer>(scope, "CDataBuffer")
        .ownedConstructor<paLuaSize<1>>()
        .readOnlyField("size", &CDataBuffer::size);
}
