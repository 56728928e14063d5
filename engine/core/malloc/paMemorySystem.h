#pragma once
// Configuration, out-of-memory handling, statistics and the (switched-off)
// allocation-tracking interface of the memory system.
#include <cstdint>

class paHeap;

// What the memory system asks for when it is created.
struct paMemoryConfig {
    int32_t arenaSize; // bytes to obtain for the arena; holds the platform's suggestion (0) on entry
    bool sizeFixed;    // the arena never grows
};

// Called once, when the memory system is created. The engine's default (a weak
// definition) answers 512 MB; the application or a test program may supply
// its own definition.
void paGetMemoryConfig(paMemoryConfig& config);

// Registered by the application; told about an allocation that cannot be met.
class paOutOfMemoryHandler {
public:
    virtual ~paOutOfMemoryHandler() = default;
    virtual void onOutOfMemory(paHeap* heap, int32_t size) = 0;
};

class paAllocationTrackingSink;

// What collectCheckpointStats gives besides its byte total.
struct paAllocationStats {
    uint32_t allocationCount = 0;
};

class CMemory {
public:
    // Case-sensitive, over the heaps in creation order; null when absent.
    static paHeap* findHeap(const char* name);
    static int32_t getHeapSize();           // arena size
    static int32_t getCommitSize();         // arena bytes handed out (segments and large blocks)
    static int32_t getLargestAllocatable(); // the free block just below the segments, less its header

    // Allocation tracking is switched off: these answer fixed results.
    static uint32_t setCheckpoint();
    static uint32_t getCheckpoint();
    static bool dump(const char* heapName, const char* fileName, uint32_t fromCheckpoint, uint32_t toCheckpoint);
    // The bytes allocated between the checkpoints (last -1: to the end) and
    // not freed, with their count in *out, as the tracking sink answers;
    // without a sink 0 and 0.
    static int32_t collectCheckpointStats(uint32_t fromCheckpoint, uint32_t toCheckpoint, paAllocationStats* out);
    // The tracking sink's leak report, logged; false without a sink.
    static bool dumpLeaks(uint32_t fromCheckpoint, uint32_t toCheckpoint);
    static void setTag(const char* text);
    static const char* getTag();
    // The tracking sink's sum for the tag; the second text goes to the sink
    // unchanged. 0 without a sink.
    static int32_t getTagAllocationSum(const char* tag = nullptr, const char* second = nullptr);
    // The heaps in creation order.
    static int32_t getHeapCount();
    static paHeap* getHeap(int32_t index);
    // Arena bytes held in segments.
    static int32_t getSegmentBytes();
};

void paSetAllocationTracking(bool enable, bool second);
void paApplyAllocationTracking();
// The sink the memory system reports to (null: none); the caller keeps it alive while set.
void paSetAllocationTrackingSink(paAllocationTrackingSink* sink);
paAllocationTrackingSink* paGetAllocationTrackingSink();
void paNotifyAllocationTrackingSink(const char* text);
void paReleaseAllocationTracking();
