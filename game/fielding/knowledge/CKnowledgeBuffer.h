#pragma once
// A buffer in which scripts place knowledge records side by side: a 16-byte
// header (bytes handed out, bytes of the data area) and the data area, in
// which each record starts at a 16-byte aligned offset. Records are never
// freed one by one: a buffer is refilled by copying another of the same
// capacity over it, or dropped whole. The whole buffer is a fetch record of
// totalSize(capacity) bytes that knowledge jobs read in place.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class alignas(16) CKnowledgeBuffer {
public:
    static constexpr int32_t kHeaderSize = 16;
    // The largest capacity a script may give: its total size is the largest
    // block the bridge makes.
    static constexpr int32_t kMaxCapacity = (64 << 20) - 128;

    // (capacity + 143) rounded down to 128, that is capacity + 16 rounded up
    // to 128; capacity is 0 to kMaxCapacity.
    static constexpr int32_t totalSize(int32_t capacity) { return (capacity + 143) & ~127; }

    explicit CKnowledgeBuffer(int32_t bufferCapacity) : used(0), capacity(bufferCapacity) {}

    int32_t getTotalSize() const { return totalSize(capacity); }
    int32_t getFetchSize() const { return getTotalSize(); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }

    int32_t used;
    int32_t capacity;
    int32_t reserved[2] = {};
};

PA_LUA_CLASS(CKnowledgeBuffer, g_CKnowledgeBufferClassInfo);
extern int32_t g_CKnowledgeBufferRegistration;
// "CKnowledgeBuffer"(capacity): used and capacity (read-only), getFetchSize,
// copy(source) between buffers of equal capacity, and the two proxies:
// CKnowledgeBuffer.createSizeFnProxy(class) gives a function of the class's
// constructor arguments that answers the room its record takes (its size
// rounded up to 16); buffer:createConstructorFnProxy(class) one that places
// a new record of the class in the buffer and answers it, a view that keeps
// the buffer alive. The class must build plain value records. A record that
// does not fit, and a copy between capacities that differ, are Lua errors.
void luaRegisterCKnowledgeBuffer(paLuaTableScope& scope);

static_assert(offsetof(CKnowledgeBuffer, used) == 0 && offsetof(CKnowledgeBuffer, capacity) == 4 &&
                  sizeof(CKnowledgeBuffer) == CKnowledgeBuffer::kHeaderSize,
              "the knowledge buffer's header");
