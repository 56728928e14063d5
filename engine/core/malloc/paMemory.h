#pragma once
// Allocation from the process-wide memory system. Every allocation of the
// engine and the game goes through these; the system is created by the first
// call. An alignment of 0 means 16.
#include <cstdint>

class paHeap;

void* paAlloc(int32_t size);
void* paAllocAligned(int32_t size, int32_t alignment);
void* paAllocZeroed(int32_t count, int32_t size);
void* paAllocOrReport(int32_t size, int32_t alignment);
void* paRealloc(void* block, int32_t size);
void paFree(void* block);
void paFreeUnchecked(void* block);
int32_t paBlockSize(const void* block);

void* paHeapAlloc(paHeap* heap, int32_t size);
void* paAllocFromHeap(int32_t size, paHeap* heap);
void* paHeapAllocAligned(paHeap* heap, int32_t size, int32_t alignment);
void* paHeapRealloc(paHeap* heap, void* block, int32_t newSize, int32_t oldSize, int32_t alignment);

paHeap* paCreateHeap(const char* name, uint32_t flags);
paHeap* paGetGlobalHeap();
paHeap* paGetHeap(int32_t index);
int32_t paGetHeapCount();

void paMemoryEndFrame();
