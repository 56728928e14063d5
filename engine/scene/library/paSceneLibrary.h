#pragma once
// The application's start-up records of the scene library: starting and
// stopping it (PSceneLibrary::startUp and shutDown), its heap, the engine
// file system behind its file adapter, the texture manager and the
// allocator adapter, each kept here as handed over.
#include "engine/scene/host/PSceneMemory.h"

#include <cstdint>

class PTextureSource;
class paFileSystem;
class paHeap;

// The allocator adapter the application makes for the scene library: its
// blocks come from the heap it is given ("Zivar"), 16-byte aligned at
// least, and go back through paFree. Installed with setSceneAllocator; it
// uninstalls itself when it goes. Allocation tracking is switched off, so
// there is nothing to tell the memory tracker.
class paSceneMemoryListener final : public PAllocator {
public:
    paSceneMemoryListener() = default;
    ~paSceneMemoryListener() override;
    paSceneMemoryListener(const paSceneMemoryListener&) = delete;
    paSceneMemoryListener& operator=(const paSceneMemoryListener&) = delete;

    void setHeap(paHeap* heap) { m_heap = heap; }
    paHeap* getHeap() const { return m_heap; }

    // Null without a heap.
    void* allocate(int64_t bytes, int32_t alignment) override;
    void free(void* block) override;

private:
    paHeap* m_heap = nullptr;
};

struct paSceneLibraryState {
    bool started;
    int32_t capacity;       // the value the library was started with
    int32_t memoryBlocks;   // blocks added to the library's list
    int64_t memoryBytes;    // their bytes
    paFileSystem* files;    // where the library and the XML reader read files
    PTextureSource* textures; // how the library finds textures
};

// Starts the library; false when its start-up fails.
bool startSceneLibrary(int32_t capacity);
// count blocks of `bytes` each for the library's list.
void addSceneMemoryBlock(int32_t bytes, int32_t count);
// Puts the library's file operations onto the engine file system.
void setSceneFileAccess(paFileSystem* files);
// The renderer's texture manager, through its texture-source side.
void setSceneTextureManager(PTextureSource* textures);
// Stops the library and forgets everything handed over.
void shutdownSceneLibrary();
const paSceneLibraryState& getSceneLibraryState();
