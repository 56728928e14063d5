/*
 * Forwards the application's start, stop and hand-over calls to the scene library and keeps a
 * record of what was handed over. The same file also supplies the allocator that serves scene
 * memory from an engine heap.
 */
#include "engine/scene/library/paSceneLibrary.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/scene/library/PSceneGlue.h"
#include "engine/scene/library/PSceneLibrary.h"

namespace {
paSceneLibraryState s_state{};
}

bool startSceneLibrary(int32_t capacity)
{
    PSceneLibrarySettings settings;
    settings.shaderParameterValueCount = capacity;
    s_state.capacity = capacity;
    s_state.started = PSceneLibrary::startUp(settings);
    return s_state.started;
}

void addSceneMemoryBlock(int32_t bytes, int32_t count)
{
    // Adds to running totals and allocates nothing. Widening before the multiplication keeps large
    // products exact: 65536 bytes times 40000 is 2621440000, beyond int32_t.
    s_state.memoryBlocks += count;
    s_state.memoryBytes += int64_t(bytes) * count;
}

void setSceneFileAccess(paFileSystem* files)
{
    s_state.files = files;
    PSceneLibrary::fileAdapter().setFileSystem(files);
    PSceneLibrary::installFileAdapter();
}

void setSceneTextureManager(PTextureSource* textures)
{
    s_state.textures = textures;
    setSceneTextureSource(textures);
}

void shutdownSceneLibrary()
{
    // The library stops first, while its file access, texture source and heap are still in place
    // for the teardown.
    PSceneLibrary::shutDown();
    setFileAccess(nullptr);
    PSceneLibrary::fileAdapter().setFileSystem(nullptr);
    setSceneTextureSource(nullptr);
    setSceneHeap(nullptr);
    s_state = paSceneLibraryState{};
}

const paSceneLibraryState& getSceneLibraryState()
{
    return s_state;
}

paSceneMemoryListener::~paSceneMemoryListener()
{
    // An allocator installed later by someone else is left alone.
    if (sceneAllocator() == this)
        setSceneAllocator(nullptr);
}

void* paSceneMemoryListener::allocate(int64_t bytes, int32_t alignment)
{
    if (!m_heap || bytes < 0 || bytes > INT32_MAX)
        return nullptr;
    // Small alignments are raised: 8 becomes 16, while 64 stays 64.
    return paHeapAllocAligned(m_heap, int32_t(bytes), alignment > 16 ? alignment : 16);
}

void paSceneMemoryListener::free(void* block)
{
    paFree(block);
}
