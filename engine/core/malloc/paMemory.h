#pragma once
// Allocation from the process-wide memory system. Every allocation of the
// engine and the game goes through these; the system is created by the first
// call. An alignment of 0 means 16; alignments are powers of two.
//
// An allocation that cannot be met calls the out-of-memory handler and then
// returns null; with no handler registered the program stops (paFatal).
#include <cstddef>
#include <cstdint>

class paHeap;
class paOutOfMemoryHandler;

void* paAlloc(int32_t size);
void* paAllocAligned(int32_t size, int32_t alignment);
void* paAllocZeroed(int32_t count, int32_t size);
// Null for a size of 0, without allocating; otherwise as paAllocAligned.
void* paAllocOrReport(int32_t size, int32_t alignment);
void* paRealloc(void* block, int32_t size);
void paFree(void* block);
void paFreeUnchecked(void* block); // the block must not be null
// Usable bytes of a live block (0 for null).
int32_t paBlockSize(const void* block);

void* paHeapAlloc(paHeap* heap, int32_t size);
// For a class's operator new: a block of `size` bytes from the heap (null:
// the global heap). A size beyond int32 or no block is a fatal error that
// names `what` ("a Lua state").
void* paAllocObject(size_t size, paHeap* heap, const char* what);
void* paAllocFromHeap(int32_t size, paHeap* heap);
void* paHeapAllocAligned(paHeap* heap, int32_t size, int32_t alignment);
// Keeps the block for small shrinks, otherwise moves it; a new size of 0 frees
// it and returns null. When the new block cannot be had, the old one is kept.
void* paHeapRealloc(paHeap* heap, void* block, int32_t newSize, int32_t oldSize, int32_t alignment);
// The same for a caller with its own answer to running out (the Lua
// allocator's memory error): no block is a null result, without the handler
// or the fatal stop. It never takes the arena's last bytes (1/64 of it, at
// least two segments), so that a script filling its heap meets its memory
// error while the native side still has room.
void* paHeapTryRealloc(paHeap* heap, void* block, int32_t newSize, int32_t oldSize, int32_t alignment);

paHeap* paCreateHeap(const char* name, uint32_t flags);
paHeap* paGetGlobalHeap();
paHeap* paGetHeap(int32_t index); // creation order; null out of range
int32_t paGetHeapCount();

void paSetOutOfMemoryHandler(paOutOfMemoryHandler* handler);
paOutOfMemoryHandler* paGetOutOfMemoryHandler();

// Arena bytes currently handed out as 128 KB segments.
int32_t paGetArenaSegmentBytes();

void paMemoryEndFrame();
