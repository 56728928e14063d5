/*
 * Forwards the application's start-up choices to the scene library and mirrors them in one
 * process-wide state record. Shutting down clears that record, so a later start begins from zeros.
 */
#include "engine/scene/paSceneLibrary.h"

#include "engine/scene/PSceneGlue.h"
#include "engine/scene/PSceneLibrary.h"

namespace {
paSceneLibraryState s_state{};
}

bool startSceneLibrary(int32_t capacity)
{
    PSceneLibrarySettings settings;
    settings.shaderParameterValueCount = capacity;
    // Recorded before the outcome is known, so a failed start still shows the capacity it asked
    // for.
    s_state.capacity = capacity;
    s_state.started = PSceneLibrary::startUp(settings);
    return s_state.started;
}

void addSceneMemoryBlock(int32_t bytes, int32_t count)
{
    s_state.memoryBlocks += count;
    // Widened before multiplying: 65536 blocks of 65536 bytes make 4294967296, too much for 32
    // bits.
    s_state.memoryBytes += int64_t(bytes) * count;
}

void setSceneHeap(paHeap* heap)
{
    s_state.heap = heap;
}

void setSceneFileAccess(paFileSystem* files)
{
    s_state.files = files;
    PSceneLibrary::fileAdapter().setFileSystem(files);
    PSceneLibrary::installFileAdapter();
}

void setSceneTextureManager(CTextureManager* textures)
{
    s_state.textures = textures;
}

void shutdownSceneLibrary()
{
    // The library stops while its file system is still set; file access is cut only afterwards.
    PSceneLibrary::shutDown();
    setFileAccess(nullptr);
    PSceneLibrary::fileAdapter().setFileSystem(nullptr);
    s_state = paSceneLibraryState{};
}

const paSceneLibraryState& getSceneLibraryState()
{
    return s_state;
}
