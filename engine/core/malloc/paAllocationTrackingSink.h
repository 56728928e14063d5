#pragma once
// Where the memory system's tracking goes: every allocation and free (in
// batches), checkpoint statistics, tag sums, dumps and leak reports. The
// developer sync client is the one sink; the memory system calls it under
// its tracker's lock, so its operations never overlap.
#include <cstdint>

// One allocation or free as the tracker records it. Stack entries are
// return addresses; the sink makes them relative to the module base.
struct paAllocationEvent {
    static constexpr int32_t kMaxStack = 20;
    enum : uint8_t { kAllocation = 0, kFree = 1 };
    enum : uint8_t { kOrdinary = 0, kPage = 1, kSegment = 2 };

    uint8_t kind = kAllocation;
    uint32_t frame = 0;
    const char* heapName = nullptr; // allocations only
    uint32_t sequence = 0;          // allocations only
    uint64_t address = 0;
    uint32_t size = 0;         // allocations only
    uint16_t checkpoint = 0;   // 14 bits used
    uint8_t blockClass = 0;    // allocations only
    uint16_t line = 0;         // allocations only
    const char* file = nullptr; // allocations only
    const char* tag = nullptr;  // allocations only
    uint16_t stackDepth = 0;
    uint64_t stack[kMaxStack] = {};
};

class paAllocationTrackingSink {
public:
    virtual ~paAllocationTrackingSink() = default;
    // At most 128 events; scratch (may be null) is where the messages are built.
    virtual void flushEvents(int32_t count, const paAllocationEvent* events, uint8_t* scratch, int32_t scratchSize,
                             bool final) = 0;
    // The bytes allocated between the checkpoints and not freed; the count in *count.
    virtual uint32_t checkpointStats(uint16_t first, uint16_t last, uint32_t* count) = 0;
    virtual uint32_t tagAllocationSum(const char* tag, const char* second, uint32_t* secondResult) = 0;
    virtual void enumerateNames() = 0;
    virtual uint32_t queryValue44(uint32_t value) = 0;
    virtual void dumpHeap(const char* heapName, uint64_t arenaBase, uint32_t arenaSize, const char* fileName,
                          uint16_t first, uint16_t last) = 0;
    virtual uint32_t queryValue46(uint32_t value) = 0;
    virtual void addRegion(const char* name, uint64_t base, uint32_t size) = 0;
    virtual void setLabel(const char* text) = 0;
    // The report text into out (capacity bytes, terminated).
    virtual void leakReport(const char* heapName, uint16_t first, uint16_t last, uint64_t arenaBase,
                            uint32_t arenaSize, char* out, int32_t capacity) = 0;
    virtual void setModuleBase(uint64_t base) = 0;
    virtual void setTrackFreed(bool on) = 0;
};
