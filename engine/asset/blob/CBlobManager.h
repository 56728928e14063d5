#pragma once
// The blob source: every reader of named binary game data (textures, fonts,
// sound banks, typed blob managers, memory packs, assets) asks it whether a
// blob exists and how large its two parts are, queues an asynchronous read
// into memory the caller owns and polls the read's status.
//
// Status of a request: 0 in progress, 1 done, 2 cancelled, failed or no
// request. The first poll that finds a request finished frees its slot; later
// polls of the same token report it finished. The caller's buffers must stay
// valid until a poll has returned 1 or 2.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CBlobManager;

// A request handle; token 0 means there is no request.
struct paBlobRequest {
    CBlobManager* source;
    uint32_t token;
};

enum paBlobStatus : int32_t {
    kBlobInProgress = 0,
    kBlobDone = 1,
    kBlobCancelled = 2,
};

class CBlobManager {
public:
    virtual ~CBlobManager() = default;

    virtual bool exists(const char* name) = 0;
    // sizeA + sizeB; 0 for a name the source does not know.
    virtual uint32_t getSize(const char* name) = 0;
    // sizes = {sizeA, sizeB}; {0, 0} and false when unknown.
    virtual bool getSizes(const char* name, uint32_t sizes[2]) = 0;
    // destA and destB hold at least sizeA and sizeB bytes (destB is not used
    // when sizeB is 0). A priority request is read before every normal one
    // and is not held back by synchronisation markers.
    paBlobRequest requestRead(const char* name, void* destA, void* destB, bool priority)
    {
        return requestRange(name, destA, destB, priority, 0, 0);
    }
    // As requestRead, but rangeSize != 0 reads rangeSize bytes of a raw part
    // from rangeOffset bytes into it instead of the whole part; packed parts
    // are always read whole.
    virtual paBlobRequest requestRange(const char* name, void* destA, void* destB, bool priority,
                                       uint32_t rangeSize, int64_t rangeOffset) = 0;
    // A marker: its status turns 1 once every normal request queued before it
    // has been read.
    virtual paBlobRequest requestSync() = 0;
    // A marker for a caller that never polls it (a script): it gives its slot
    // back once the reader has passed it. False, with nothing queued, when
    // the source has no request slot to spare for it.
    virtual bool requestUnpolledSync() { return requestSync(), true; }
    virtual int32_t getStatus(uint32_t token) = 0;
    // Stops the reader for good: every queued and later request ends as cancelled.
    virtual void cancelAll() = 0;
};
PA_LUA_CLASS(CBlobManager, g_CBlobManagerClassInfo);

extern int32_t g_CBlobManagerRegistration;
// Registers CBlobManager and CIBlob, the Lua base class of blob objects.
void luaRegisterCBlobManager(paLuaTableScope& scope);
