// Temporary system-allocator stand-in until the arena lands; replaced whole.
#include "engine/core/malloc/paMemory.h"

#include <cstdlib>
#include <cstring>

namespace {
// Stored directly below each address handed out: base is what malloc returned, and the only
// pointer free may be given.
struct Prefix { void* base; int64_t size; };
// The alignment must be a power of two, since rounding is done with a mask. Sizes under 4 are
// raised to 4, and that raised size is what paBlockSize reports.
void* allocAligned(int32_t size, int32_t alignment)
{
    if (size < 4) size = 4;
    if (alignment < 16) alignment = 16;
    char* raw = static_cast<char*>(malloc(size_t(size) + alignment + sizeof(Prefix)));
    // Skipping the prefix before rounding up keeps room for it: raw 0x1008 with alignment 16 gives
    // 0x1027, masked to 0x1020, and the 16-byte prefix sits at 0x1010.
    uintptr_t p = (uintptr_t(raw) + sizeof(Prefix) + alignment - 1) & ~uintptr_t(alignment - 1);
    Prefix* pre = reinterpret_cast<Prefix*>(p) - 1;
    pre->base = raw;
    pre->size = size;
    return reinterpret_cast<void*>(p);
}
}

void* paAlloc(int32_t size) { return allocAligned(size, 16); }
void* paAllocAligned(int32_t size, int32_t alignment) { return allocAligned(size, alignment); }
void* paAllocZeroed(int32_t count, int32_t size) { void* p = allocAligned(count * size, 16); memset(p, 0, size_t(count) * size); return p; }
// Zero gives null here, whereas paAlloc(0) hands out a real block of 4 bytes.
void* paAllocOrReport(int32_t size, int32_t alignment) { return size == 0 ? nullptr : allocAligned(size, alignment); }
void paFree(void* block) { if (block) free((reinterpret_cast<Prefix*>(block) - 1)->base); }
void paFreeUnchecked(void* block) { paFree(block); }
int32_t paBlockSize(const void* block) { return block ? int32_t((reinterpret_cast<const Prefix*>(block) - 1)->size) : 0; }
void* paHeapAlloc(paHeap*, int32_t size) { return allocAligned(size, 16); }
void* paAllocFromHeap(int32_t size, paHeap*) { return allocAligned(size, 16); }
void* paHeapAllocAligned(paHeap*, int32_t size, int32_t alignment) { return allocAligned(size, alignment); }
// Always moves: the old block is freed even when newSize is zero or less, which returns null. The
// copy stops at the smaller size, so grown bytes are uninitialised.
void* paHeapRealloc(paHeap*, void* block, int32_t newSize, int32_t oldSize, int32_t alignment)
{
    void* n = newSize > 0 ? allocAligned(newSize, alignment) : nullptr;
    if (n && block) memcpy(n, block, size_t(newSize < oldSize ? newSize : oldSize));
    paFree(block);
    return n;
}
// A null block reports size 0, so this becomes a plain allocation; alignment 0 is raised to 16.
void* paRealloc(void* block, int32_t size) { return paHeapRealloc(nullptr, block, size, paBlockSize(block), 0); }
// Every heap is this one static buffer, usable only as a non-null handle.
paHeap* paCreateHeap(const char*, uint32_t) { static char dummy[16]; return reinterpret_cast<paHeap*>(dummy); }
paHeap* paGetGlobalHeap() { return paCreateHeap("Global", 0); }
paHeap* paGetHeap(int32_t) { return paGetGlobalHeap(); }
int32_t paGetHeapCount() { return 1; }
void paMemoryEndFrame() {}
