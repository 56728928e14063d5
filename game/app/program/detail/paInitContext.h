#pragma once
// What init hands to the init thread: the services it may use while the main
// thread draws the legal screens. The thread frees it when it ends; shutdown
// frees it when the thread never ran.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"

#include <cstdint>

class CAssetLoadMonitor;
class CBlobManager;
class CFontRenderer;
class CJobManager;
class CMemPack;
class CTextureManager;
class paAssetManager;
class paAssetNotifier;
class paCommandLine;
class paFileSystem;
class paHeap;
class paMemFileSystem;
struct CSystemEventManager;

struct paInitContext {
    paAssetManager* assetManager;
    paAssetNotifier* notifier;
    CJobManager* jobManager;
    CTextureManager* textureManager;
    CBlobManager* blobManager;
    paMemFileSystem* memFileSystem;
    paFileSystem* mainFileSystem;
    paFileSystem* baseFileSystem;
    CAssetLoadMonitor* loadMonitor;
    CSystemEventManager* events;
    paHeap* luaHeap;
    CMemPack** luaPackSlot;
    CMemPack* furtherPacks[2]; // never filled by this program
    paMemFileSystem* packManager;
    paString workingFolder;
    uint32_t storageFlags;
    paString mode;
    paCommandLine* options;
    CFontRenderer* fontRenderer;
    paGrowArray<CMemPack*>* memPacks;
    uint32_t creatingThread;
    uint32_t reserved;
};
