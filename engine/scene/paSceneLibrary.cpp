#include "engine/scene/paSceneLibrary.h"

namespace {
paSceneLibraryState s_state{};
}

bool startSceneLibrary(int32_t capacity)
{
    s_state.started = true;
    s_state.capacity = capacity;
    return true;
}

void addSceneMemoryBlock(int32_t bytes, int32_t count)
{
    s_state.memoryBlocks += count;
    s_state.memoryBytes += int64_t(bytes) * count;
}

void setSceneHeap(paHeap* heap)
{
    s_state.heap = heap;
}

void setSceneFileAccess(paFileSystem* files)
{
    s_state.files = files;
}

void setSceneTextureManager(CTextureManager* textures)
{
    s_state.textures = textures;
}

void shutdownSceneLibrary()
{
    s_state = paSceneLibraryState{};
}

const paSceneLibraryState& getSceneLibraryState()
{
    return s_state;
}
