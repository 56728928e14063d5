#pragma once
// User replacements for packaged textures. A texture whose reduced name (its
// path without "data/blobs/" and ".texture", lower-cased) is on the whitelist
// blob "textures/whitelist.bin" may be replaced by "<name>.dds" in the
// "textures" folder of the user's home folder. The texture manager asks for
// a replacement when it starts loading a texture; the thread "Texture
// Stream" reads such files whole, one at a time, into buffers the manager
// provides.
//
// Replacement files are outside input: a file larger than its buffer, or one
// that cannot be read whole, ends its request failed, so the caller keeps the
// packaged texture. Checking the file's contents is the texture manager's job.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/threads/paEvent.h"
#include "platform/sys/lock.h"

#include <cstdint>

class CBlobManager;
class paThread;

class paTextureStream {
public:
    // Request states. The caller uses the destination only at kDone; it
    // releases a request once it is kDone or kFailed.
    enum : int32_t {
        kQueued = 0,
        kReading = 1,
        kDone = 2,
        kFailed = 3, // too large, unreadable, or cancelled: the destination holds nothing usable
    };

    struct Request {
        int32_t state; // written by the reader thread, polled through getState
        uint32_t capacity;
        uint32_t bytesRead; // the file's size once kDone
        void* destination;
        char path[paFileSystem::kMaxPath + 1];
    };

    static constexpr const char* kWhitelistBlob = "textures/whitelist.bin";
    static constexpr int32_t kStackSize = 64 * 1024;

    // Reads the whitelist (waiting for the blob source) and starts the
    // thread. Without the blob, or with an empty whitelist, no texture is
    // ever replaced and no thread runs.
    paTextureStream(paFileSystem* fileSystem, CBlobManager* blobSource);
    // Shuts down when that was not done.
    ~paTextureStream();
    paTextureStream(const paTextureStream&) = delete;
    paTextureStream& operator=(const paTextureStream&) = delete;

    // A queued request for the replacement of the texture at `texturePath`,
    // or null when it is not whitelisted, its file does not exist, or the
    // reader has no thread.
    Request* request(const char* texturePath, void* destination, uint32_t capacity);
    static int32_t getState(const Request* request) { return __atomic_load_n(&request->state, __ATOMIC_ACQUIRE); }
    // Frees a request that is done, failed, or still queued (it leaves the
    // queue). Releasing a request while it is being read is a fatal error.
    void release(Request* request);
    // Every queued request becomes kFailed and leaves the queue (its owner
    // still releases it); returns once no request is being read.
    void cancelAll();
    // Ends the thread; queued requests are cancelled as by cancelAll.
    void shutdown();

    bool hasThread() const { return m_thread != nullptr; }
    int32_t getWhitelistCount() const { return m_whitelist.getCount() + (m_allOnesListed ? 1 : 0); }
    // Requests queued or being read.
    int32_t getQueuedCount();

    // The whitelist key of a texture path: the interned hash of its reduced name.
    static uint32_t reducedNameHash(const char* texturePath);
    // Writes the reduced name; false when it does not fit.
    static bool reduceName(const char* texturePath, char* out, int32_t size);

private:
    struct WhitelistSlot {
        int32_t hash;
        uint8_t flag;
    };

    static void threadEntry(void* self);
    void run();
    void readOne(Request* request);
    bool isWhitelisted(uint32_t hash) const;
    void cancelQueuedLocked();

    // The map's empty key is the all-ones word, so that hash is kept aside.
    paHashMap<WhitelistSlot> m_whitelist;
    bool m_allOnesListed = false;
    paFileSystem* m_fileSystem;
    int32_t m_running = 0;
    paEvent m_wake;
    plat::CriticalSection m_lock{8000};
    paThread* m_thread = nullptr;
    paGrowArray<Request*> m_queue;
};
