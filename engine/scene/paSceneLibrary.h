#pragma once
// The application's start-up records of the scene library: starting and
// stopping it (PSceneLibrary::startUp and shutDown), its heap, the engine
// file system behind its file adapter, and the texture manager, each kept
// here as handed over.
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

// Starts the library; false when its start-up fails.
bool startSceneLibrary(int32_t capacity);
// count blocks of `bytes` each for the library's list.
void addSceneMemoryBlock(int32_t bytes, int32_t count);
void setSceneHeap(paHeap* heap);
// Puts the library's file operations onto the engine file system.
void setSceneFileAccess(paFileSystem* files);
void setSceneTextureManager(CTextureManager* textures);
// Stops the library and forgets everything handed over.
void shutdownSceneLibrary();
const paSceneLibraryState& getSceneLibraryState();
