#pragma once
// The scene library's start, memory and file access, as far as start-up
// needs them yet. There is no scene library: these record what the
// application hands it, so that the library finds it when it arrives.
#include <cstdint>

class CTextureManager;
class paFileSystem;
class paHeap;

// Told about the scene library's allocations; nothing calls it yet.
class paSceneMemoryListener {
public:
    void setHeap(paHeap* heap) { m_heap = heap; }
    paHeap* getHeap() const { return m_heap; }

private:
    paHeap* m_heap = nullptr;
};

struct paSceneLibraryState {
    bool started;
    int32_t capacity;       // the value the library was started with
    int32_t memoryBlocks;   // blocks added to the library's list
    int64_t memoryBytes;    // their bytes
    paHeap* heap;           // the library's heap
    paFileSystem* files;    // where the library and the XML reader read files
    CTextureManager* textures;
};

// Starts the library; false when it refuses (this one never does).
bool startSceneLibrary(int32_t capacity);
// count blocks of `bytes` each for the library's list.
void addSceneMemoryBlock(int32_t bytes, int32_t count);
void setSceneHeap(paHeap* heap);
void setSceneFileAccess(paFileSystem* files);
void setSceneTextureManager(CTextureManager* textures);
// Forgets everything handed over.
void shutdownSceneLibrary();
const paSceneLibraryState& getSceneLibraryState();
