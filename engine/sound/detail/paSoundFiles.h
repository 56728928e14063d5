#pragma once
// The audio kit's files, read from the blob source: the handle pool the
// kit's open and close take from, and the table of reads in flight that the
// sound manager's update thread completes.
#include "engine/asset/blob/CBlobManager.h"
#include "platform/audio/event_kit.h"

#include <cstdint>

namespace paSoundFiles {

constexpr int32_t kMaxHandles = 32;
constexpr int32_t kMaxPendingReads = 32;
constexpr int32_t kBlockAlign = 4096;

// The record behind a handle the kit holds.
struct Handle {
    char name[128]; // the blob's name, without "streamed:"
    uint32_t baseOffset;
    uint32_t size;
};

// Allocates the handle pool ("FMODBlobHandles") and keeps the blob source
// for the callbacks; release frees the pool. Neither may run while the kit
// has a file open.
void setUp(CBlobManager* blobs);
void release();

// The kit's file callbacks.
plat::audio::Result fileOpen(const char* name, int unicode, uint32_t* fileSize, void** handle, void** userData);
plat::audio::Result fileClose(void* handle, void* userData);
plat::audio::Result fileAsyncRead(plat::audio::AsyncReadInfo* info, void* userData);
plat::audio::Result fileAsyncCancel(void* handle, void* userData);

// One pass of the update thread over the reads in flight: each that the
// blob source has finished is handed back to the kit.
void completePendingReads();
int32_t pendingReadCount();

// The blob source's status of a request; a request that never started
// (token 0) reads as failed.
int32_t requestStatus(const paBlobRequest& request);

} // namespace paSoundFiles
