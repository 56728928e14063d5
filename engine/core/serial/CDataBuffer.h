#pragma once
// A plain byte buffer into which records are written and from which they are
// read, at offsets the caller computes. Keyed blobs are its main users.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class CDataBuffer {
public:
    // n zero bytes from the global heap; size = capacity = n.
    explicit CDataBuffer(int32_t n);
    ~CDataBuffer();
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;
    // Buffers native code makes with new live in the global heap.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Copy n bytes to or from data + offset and return n. A range outside the
    // allocation is a programming error and stops the program.
    int32_t writeAt(int32_t offset, const void* source, int32_t n);
    int32_t readAt(int32_t offset, void* destination, int32_t n) const;
    // size = n, no reallocation; n must lie within the capacity, since readers
    // of outside data trust size as the end of what they may read.
    void setSize(int32_t n);

    uint8_t* data;
    int32_t size;     // bytes in use: what readers may read
    int32_t capacity; // bytes allocated
};

PA_LUA_CLASS(CDataBuffer, g_CDataBufferClassInfo);

// Binds "CDataBuffer": CDataBuffer(size) makes a buffer owned by its Lua
// value, with the read-only property size. The registration list runs it
// (index g_CDataBufferRegistration).
void luaRegisterCDataBuffer(paLuaTableScope& scope);
extern int32_t g_CDataBufferRegistration;
