#pragma once
// What init hands to the init thread: the services it may use while the main
// thread draws the legal screens. The thread frees it when it ends.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class CBlobManager;
class CFontRenderer;
class CMemPack;
class paTextureManager;
class paCommandLine;
class paFileSystem;
class paHeap;
class paMemFileSystem;

struct paInitContext {
    paTextureManager* textureManager;
    CBlobManager* blobManager;
    paMemFileSystem* memFileSystem;
    paFileSystem* mainFileSystem;
    paHeap* luaHeap;
    CMemPack** luaPackSlot;
    paMemFileSystem* packManager;
    paString workingFolder;
    uint32_t storageFlags;
    paCommandLine* options;
    CFontRenderer* fontRenderer;
    paGrowArray<CMemPack*>* memPacks;
};
