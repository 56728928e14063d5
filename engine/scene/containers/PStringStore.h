#pragma once
// The scene library's allocator for texts (ids, names, file names). Texts up
// to 1,020 bytes take a run of 4-byte units from chunks of a fixed size,
// with one header byte before the text holding the run's length in units
// less one; longer texts come from the library heap with a header byte of 0.
// Free runs sit in a tree by address: allocation takes the first run, by
// address, that is large enough, cutting from its end; freeing merges a run
// with its free neighbours. The platform lock guards the store.
//
// A free run holds its tree node and length, so a run is at least 28 bytes
// on 64-bit (the node's three words), not 16.
#include "engine/scene/containers/PIntrusiveTree.h"
#include "platform/sys/lock.h"

#include <cstdint>

class PStringStore {
public:
    static constexpr int32_t kDefaultChunkBytes = 10240;
    static constexpr int32_t kLongestRunText = 1020;

    explicit PStringStore(int32_t chunkBytes = kDefaultChunkBytes);
    // Frees every chunk, wholly free or not.
    ~PStringStore();
    PStringStore(const PStringStore&) = delete;
    PStringStore& operator=(const PStringStore&) = delete;

    // The library's store.
    static PStringStore& library();

    // Room for `bytes` bytes (the caller's text and its terminator); null
    // when no memory can be had.
    char* allocate(int32_t bytes);
    // A copy of the text; null for a null text or without memory.
    char* copy(const char* text);
    void free(const char* text); // null is allowed
    void freeMany(const char* const* texts, int32_t count);
    // Gives the chunks that are wholly free back to the heap.
    void releaseEmptyChunks();
    // Takes effect for chunks made after it; the library's start-up sets it.
    void setChunkBytes(int32_t bytes);

    struct Stats {
        int32_t chunks;
        int32_t freeRuns;
        int64_t freeBytes;
        int64_t chunkBytes; // of every chunk's run area
        bool neighboursMerged; // no free run touches the next one
    };
    Stats stats();

private:
    struct Chunk;

    void freeLocked(const char* text);

    plat::CriticalSection m_lock;
    PIntrusiveTree m_freeRuns;
    Chunk* m_chunks = nullptr;
    int32_t m_chunkBytes;
};
