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
    // The largest capacity: its total size still fits a job's input.
    static constexpr int32_t kMaxCapacity = (1 << 30) - 256;

    // (capacity + 143) rounded down to 128, that is capacity + 16 rounded up
    // to 128; capacity is 0 to kMaxCapacity.
    static int32_t totalSize(int32_t capacity) { return (capacity + 143) & ~127; }

    explicit CKnowledgeBuffer(int32_t bufferCapacity) : used(0), capacity(bufferCapacity) {}

    int32_t getTotalSize() const { return totalSize(capacity); }
    int32_t getFetchSize() const { return getTotalSize(); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }

    int32_t used;
    int32_t capacity;
    int32_t reserved[2] = {};
};

static_assert(offsetof(CKnowledgeBuffer, used) == 0 && offsetof(CKnowledgeBuffer, capacity) == 4 &&
                  sizeof(CKnowledgeBuffer) == CKnowledgeBuffer::kHeaderSize,
              "the knowledge buffer's header");
