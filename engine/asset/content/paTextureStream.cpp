/*
 * Loads a whitelist of name hashes when constructed, then reads replacement texture files on a
 * thread of its own. A request reduces the texture path, checks its hash, builds the file's path
 * under the home folder and queues a heap block; the thread takes the front block, fills the
 * caller's buffer and publishes the outcome in the block's state. The lock guards the queue and is
 * held for a whole read, so calls that take it can wait for a file to finish. The block belongs to
 * the caller, who polls it and then releases it.
 */
#include "engine/asset/content/paTextureStream.h"

#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/files/paHomeFolders.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/threads/paThread.h"
#include "platform/sys/clock.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Removes every occurrence of `part` from the text, in place.
void removeAll(char* text, const char* part)
{
    const size_t length = strlen(part);
    // The extra byte in the move carries the terminator along with the rest of the text.
    for (char* found = strstr(text, part); found; found = strstr(found, part))
        memmove(found, found + length, strlen(found + length) + 1);
}

} // namespace

paTextureStream::paTextureStream(paFileSystem* fileSystem, CBlobManager* blobSource)
    : m_whitelist(-1), m_fileSystem(fileSystem), m_queue(-1)
{
    uint32_t sizes[2] = {0, 0};
    if (!blobSource || !fileSystem || !blobSource->getSizes(kWhitelistBlob, sizes) || sizes[0] < 4)
        return;
    void* buffer = paAlloc(int32_t(sizes[0]));
    const paBlobRequest read = blobSource->requestRead(kWhitelistBlob, buffer, nullptr, true);
    int32_t status = kBlobInProgress;
    while ((status = blobSource->getStatus(read.token)) == kBlobInProgress)
        plat::sleepMilliseconds(1);
    if (status == kBlobDone) {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        // Bytes that make no full word at the end are ignored: with 10 bytes, the words at 0 and 4
        // are read, and 8 + 4 exceeds 10.
        for (uint32_t i = 0; i + 4 <= sizes[0]; i += 4) {
            const uint32_t hash = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                                  uint32_t(bytes[i + 3]) << 24;
            if (hash == kAllOnes) {
                m_allOnesListed = true;
                continue;
            }
            bool found;
            const int32_t index = m_whitelist.insertIntKey(int32_t(hash), &found);
            m_whitelist.slotAt(index).flag = 1;
        }
    }
    paFree(buffer);
    if (getWhitelistCount() == 0)
        return;
    // Set before the thread starts, since run ends as soon as it sees 0. The event must exist by
    // then too, because the thread waits on it when the queue is empty.
    m_running = 1;
    m_wake.create();
    m_thread = new (paAlloc(sizeof(paThread))) paThread(&paTextureStream::threadEntry, "Texture Stream", kStackSize);
    m_thread->setUserData(this);
    m_thread->start();
}

paTextureStream::~paTextureStream() { shutdown(); }

// "data/blobs/Chars/Hero.texture" becomes "chars/hero". The parts are removed before lower-casing,
// so they match only in lower case. The whole path must fit in out, not just the shorter result,
// because it is copied there first.
bool paTextureStream::reduceName(const char* texturePath, char* out, int32_t size)
{
    if (!texturePath || size <= 0 || strlen(texturePath) >= size_t(size))
        return false;
    strcpy(out, texturePath);
    removeAll(out, "data/blobs/");
    removeAll(out, ".texture");
    for (char* c = out; *c; ++c)
        *c = char(tolower(static_cast<unsigned char>(*c)));
    return true;
}

// Answers 0 for a path that is null or too long to reduce.
uint32_t paTextureStream::reducedNameHash(const char* texturePath)
{
    char reduced[paFileSystem::kMaxPath + 1];
    if (!reduceName(texturePath, reduced, sizeof reduced))
        return 0;
    return paString::fromCString(reduced).hash();
}

bool paTextureStream::isWhitelisted(uint32_t hash) const
{
    if (hash == kAllOnes)
        return m_allOnesListed;
    const WhitelistSlot* slot = m_whitelist.find(int32_t(hash));
    return slot && slot->flag == 1;
}

paTextureStream::Request* paTextureStream::request(const char* texturePath, void* destination, uint32_t capacity)
{
    if (!m_thread)
        return nullptr;
    char reduced[paFileSystem::kMaxPath + 1];
    if (!reduceName(texturePath, reduced, sizeof reduced))
        return nullptr;
    // Checked before the file system is asked, so a texture that is not listed costs no file
    // lookup.
    if (!isWhitelisted(paString::fromCString(reduced).hash()))
        return nullptr;

    paFixedString260 path;
    if (!getHomeFolderPath(path, true))
        return nullptr;
    // The full length is worked out beforehand to show whether an append was cut. A folder of 20
    // characters and the name "chars/hero" give 20 + 1 + 10 + 4 = 35.
    const int32_t expected = path.length + 1 + int32_t(strlen(reduced)) + 4;
    path.appendChar('/');
    path.append(reduced);
    path.append(".dds");
    // A cut path would name some other file.
    if (path.length != expected || !m_fileSystem->getRootFileSystem()->platformExists(path.c_str()))
        return nullptr;

    // Filled in completely before it is queued, because the thread may take it as soon as the lock
    // is left.
    Request* request = new (paAlloc(sizeof(Request))) Request{kQueued, capacity, 0, destination, {}};
    memcpy(request->path, path.c_str(), size_t(path.length) + 1);
    m_lock.enter();
    Request** slot = m_queue.pushBack();
    if (slot)
        *slot = request;
    m_lock.leave();
    if (!slot) {
        paFree(request);
        return nullptr;
    }
    m_wake.signal();
    return request;
}

void paTextureStream::release(Request* request)
{
    if (!request)
        return;
    // A read in progress is waited out here, as the thread holds the lock throughout it. A request
    // still queued is taken out before it is freed, so the thread cannot reach a dead block.
    if (m_thread) {
        plat::ScopedLock hold(m_lock);
        // Reads happen under the lock, so no request is being read here.
        for (int32_t i = 0; i < m_queue.getCount(); ++i) {
            if (m_queue[i] == request) {
                m_queue.removeAt(i);
                break;
            }
        }
    }
    if (getState(request) == kReading)
        paFatal("paTextureStream::release of the request for %s while it is being read", request->path);
    paFree(request);
}

// The caller holds the lock, or has already joined the thread as shutdown does.
void paTextureStream::cancelQueuedLocked()
{
    for (int32_t i = 0; i < m_queue.getCount(); ++i)
        __atomic_store_n(&m_queue[i]->state, kFailed, __ATOMIC_RELEASE);
    m_queue.clear();
}

void paTextureStream::cancelAll()
{
    if (!m_thread)
        return;
    // The thread reads only while it holds the lock, so once we hold it
    // nothing is being read.
    plat::ScopedLock hold(m_lock);
    cancelQueuedLocked();
}

int32_t paTextureStream::getQueuedCount()
{
    if (!m_thread)
        return 0;
    plat::ScopedLock hold(m_lock);
    return m_queue.getCount();
}

void paTextureStream::shutdown()
{
    if (m_thread) {
        // The flag is cleared before the signal, so the woken thread sees 0 instead of waiting
        // again. The event and the queue are touched only after the join, since the thread uses
        // both until then. A later call finds no thread and skips all this.
        __atomic_store_n(&m_running, 0, __ATOMIC_RELEASE);
        m_wake.signal();
        m_thread->join();
        m_thread->~paThread();
        paFree(m_thread);
        m_thread = nullptr;
        m_wake.destroy();
        cancelQueuedLocked();
    }
    m_whitelist.freeStorage();
    m_allOnesListed = false;
}

void paTextureStream::threadEntry(void* self) { static_cast<paTextureStream*>(self)->run(); }

void paTextureStream::run()
{
    while (__atomic_load_n(&m_running, __ATOMIC_ACQUIRE)) {
        m_lock.enter();
        if (m_queue.getCount() == 0) {
            m_lock.leave();
            // A signal given since the check is kept by the event.
            m_wake.wait();
            continue;
        }
        // The request stays in the queue while it is read, so getQueuedCount includes it. The lock
        // is not left in between, so index 0 is still this request when it is removed.
        Request* request = m_queue[0];
        readOne(request);
        m_queue.removeAt(0);
        m_lock.leave();
    }
}

void paTextureStream::readOne(Request* request)
{
    __atomic_store_n(&request->state, kReading, __ATOMIC_RELEASE);
    int32_t outcome = kFailed;
    paFileSystem* files = m_fileSystem->getRootFileSystem();
    if (paFile* file = files->platformOpen(request->path, 0, paFileSystem::kModeRead)) {
        file->setOwner(files);
        const int64_t size = file->size();
        // A larger file is not read at all; a short read is no texture.
        if (size >= 0 && size <= int64_t(request->capacity) &&
            file->read(request->destination, uint32_t(size)) == uint32_t(size)) {
            request->bytesRead = uint32_t(size);
            outcome = kDone;
        }
        paFile::close(file);
    }
    // The release store comes after the data and bytesRead are written. It pairs with the acquire
    // load in getState, so a caller that sees kDone also sees both.
    __atomic_store_n(&request->state, outcome, __ATOMIC_RELEASE);
}
