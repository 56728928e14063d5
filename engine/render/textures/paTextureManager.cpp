/*
 * Keeps texture and pack records by name, counts their references and drives their file reads. A
 * load takes a record and starts a request that holds a reference of its own. A later update lets
 * completeTexture or completePack attach the data, settle that reference and queue a notice, which
 * is delivered once the lock is free. Textures with no references left wait in a queue for their
 * second update, while packs go at once. Methods holding m_lock call others that take it again, so
 * the lock must be recursive.
 */
#include "engine/render/textures/paTextureManager.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/content/paTextureStream.h"
#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/textures/CTexturePack.h"
#include "platform/gfx/device.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread_id.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace gfx = plat::gfx;

namespace {
// generateRenderTexture's names count over the process.
std::atomic<int32_t> s_renderTextureCounter{0};

// Makes room for one more element at index count. The first allocation returns false and later
// growth true, so callers can log only when the expected size was exceeded: with first = 64, the
// 65th element doubles the array to 128 and returns true. Elements are moved with memcpy, so T
// must survive a bytewise move.
template <class T>
bool growArray(T** array, int32_t* capacity, int32_t count, int32_t first)
{
    if (count < *capacity)
        return false;
    const int32_t grown = *capacity == 0 ? first : *capacity * 2;
    T* bigger = static_cast<T*>(paAlloc(int32_t(sizeof(T)) * grown));
    if (*array)
        memcpy(static_cast<void*>(bigger), *array, sizeof(T) * size_t(count));
    paFree(*array);
    *array = bigger;
    *capacity = grown;
    return *capacity > first;
}

// Pool blocks: records in blocks that never move, free records listed
// through their first word.
template <class R>
void* takeRecord(void*** blocks, int32_t* blockCount, void** freeList, int32_t blockSize, bool* grew)
{
    if (!*freeList) {
        auto* storage = static_cast<uint8_t*>(paAlloc(int32_t(sizeof(R)) * blockSize));
        // Walks from the last record to the first, so the list hands out the block's records in
        // address order.
        for (int32_t i = blockSize - 1; i >= 0; --i) {
            void* record = storage + sizeof(R) * size_t(i);
            *static_cast<void**>(record) = *freeList;
            *freeList = record;
        }
        // Only the array of block pointers is reallocated. The blocks stay where they are, so
        // pointers to records remain valid when the pool grows.
        void** bigger = static_cast<void**>(paAlloc(int32_t(sizeof(void*)) * (*blockCount + 1)));
        if (*blocks)
            memcpy(bigger, *blocks, sizeof(void*) * size_t(*blockCount));
        paFree(*blocks);
        *blocks = bigger;
        (*blocks)[(*blockCount)++] = storage;
        *grew = *blockCount > 1;
    }
    void* record = *freeList;
    *freeList = *static_cast<void**>(record);
    return record;
}

// The record's first word becomes the list link, so its destructor must have run before.
void giveRecord(void** freeList, void* record)
{
    *static_cast<void**>(record) = *freeList;
    *freeList = record;
}
} // namespace

paTextureManager::paTextureManager(CBlobManager* blobs, CRenderInterface* renderer, paAssetNotification* notifier,
                                 paFileSystem* files, gfx::Device* device)
    : m_textures(-1), m_packs(-1), m_blobs(blobs), m_renderer(renderer), m_device(device), m_notifier(notifier),
      m_ownerThread(plat::currentThreadId())
{
    m_textures.resizeStringKeys(kTextureBlock);
    m_packs.resizeStringKeys(kPackBlock);
    // Linked backwards, so slot 0 is the first one taken. The number of slots limits how many
    // reads run at once.
    for (int32_t i = kRequests - 1; i >= 0; --i) {
        m_requests[i] = Request{};
        m_requests[i].nextFree = m_freeRequests;
        m_freeRequests = &m_requests[i];
    }
    // Without both files and blobs m_stream stays null, and textures load without looking for
    // replacements.
    if (files && blobs)
        m_stream = new (paAlloc(sizeof(paTextureStream))) paTextureStream(files, blobs);
}

// The pool blocks are freed as raw memory, so the records still in use have to be destroyed before
// that: unloadAll deals with the named ones, and m_outlived holds those callers had not released
// at shutdown.
paTextureManager::~paTextureManager()
{
    if (sceneTextureSource() == this)
        setSceneTextureSource(nullptr);
    if (!m_shutDown)
        unloadAll();
    for (CTexture2* texture : m_outlived)
        destroyTexture(texture);
    if (m_stream) {
        m_stream->~paTextureStream();
        paFree(m_stream);
    }
    // Releases the device textures still queued, which has to happen before m_deferred is freed
    // below.
    flushDeviceReleases();
    for (int32_t i = 0; i < m_textureBlockCount; ++i)
        paFree(m_textureBlocks[i]);
    for (int32_t i = 0; i < m_packBlockCount; ++i)
        paFree(m_packBlocks[i]);
    paFree(m_textureBlocks);
    paFree(m_packBlocks);
    paFree(m_deferred);
    paFree(m_startQueue);
    paFree(m_destroyQueue);
    paFree(m_notices);
    m_textures.freeStringKeys();
    m_packs.freeStringKeys();
}

bool paTextureManager::onOwnerThread() const { return plat::currentThreadId() == m_ownerThread; }

gfx::Device* paTextureManager::getDevice() const
{
    if (m_device)
        return m_device;
    return m_renderer ? m_renderer->getDevice() : nullptr;
}

// ---- records ----------------------------------------------------------------------

CTexture2* paTextureManager::newTexture()
{
    void* storage = takeRecord<CTexture2>(&m_textureBlocks, &m_textureBlockCount, &m_freeTextureSlots, kTextureBlock,
                                          &m_grewTextures);
    // Tested before the count goes up: it matches when the earlier blocks are all in use and this
    // texture is the first to need the new block.
    if (m_grewTextures && m_liveTextures == kTextureBlock * (m_textureBlockCount - 1)) {
        paLogLine("paTextureManager: more than %d textures; the pool grows", kTextureBlock * (m_textureBlockCount - 1));
    }
    ++m_liveTextures;
    return new (storage) CTexture2(this, ++m_textureGeneration);
}

// The record is compared as well as the name: once a texture has lost its name in unloadAll,
// another record may be listed under it, and that one must stay.
void paTextureManager::eraseName(CTexture2* texture)
{
    bool found = false;
    const int32_t slot = m_textures.lookup(texture->name(), &found);
    if (found && m_textures.slotAt(slot).texture == texture)
        m_textures.eraseStringKeySlot(slot);
}

void paTextureManager::destroyTexture(CTexture2* texture)
{
    // The lookup reads the texture's own name, so it has to come before the destructor.
    eraseName(texture);
    texture->~CTexture2();
    giveRecord(&m_freeTextureSlots, texture);
    --m_liveTextures;
}

// Finds or makes the record and adds a reference for the caller. No read is started here, so a new
// texture is pending until something supplies its image. The type counts for a new record only; an
// existing one keeps its own.
CTexture2* paTextureManager::get(const paString& name, int32_t type)
{
    plat::ScopedLock hold(m_lock);
    if (TextureSlot* slot = m_textures.find(name)) {
        CTexture2* texture = slot->texture;
        // A texture with no references may still wait for destruction. It must leave that queue
        // before the count goes up, as revive does nothing for a nonzero count.
        revive(texture);
        ++texture->m_refCount;
        return texture;
    }
    CTexture2* texture = newTexture();
    texture->initPending(name, type);
    bool found = false;
    m_textures.slotAt(m_textures.insertStringKey(name, &found)).texture = texture;
    texture->m_refCount = 1;
    return texture;
}

bool paTextureManager::exists(const paString& name)
{
    plat::ScopedLock hold(m_lock);
    return m_textures.find(name) != nullptr;
}

// A name already taken wins: the caller gets the existing texture with one more reference, and the
// sizes and texels in params are ignored.
CTexture2* paTextureManager::create(const CTextureParams& params)
{
    plat::ScopedLock hold(m_lock);
    if (m_textures.find(params.name))
        return get(params.name, kTexTypeByName);
    CTexture2* texture = newTexture();
    texture->initFromParams(params);
    bool found = false;
    m_textures.slotAt(m_textures.insertStringKey(params.name, &found)).texture = texture;
    texture->m_refCount = 1;
    return texture;
}

void paTextureManager::addRef(CTexture2* texture)
{
    plat::ScopedLock hold(m_lock);
    revive(texture);
    ++texture->m_refCount;
}

// Marks one reference the caller already took as owned by scripts; m_refCount does not change.
// Null passes through.
CTexture2* paTextureManager::handToScripts(CTexture2* texture)
{
    plat::ScopedLock hold(m_lock);
    if (texture)
        ++texture->m_scriptRefCount;
    return texture;
}

// Scripts can give back no more references than they were handed. With 3 references, 1 of them a
// script's, the first call leaves 2 and returns true; a second call returns false, still reports 2
// and changes nothing.
bool paTextureManager::releaseFromScripts(CTexture2* texture, int32_t* left)
{
    plat::ScopedLock hold(m_lock);
    if (texture->m_scriptRefCount <= 0) {
        *left = texture->m_refCount;
        return false;
    }
    --texture->m_scriptRefCount;
    *left = release(texture);
    return true;
}

// Returns the references left. A texture that reaches zero keeps its record and name for now, so a
// get before its destruction can bring it back.
int32_t paTextureManager::release(CTexture2* texture)
{
    plat::ScopedLock hold(m_lock);
    if (texture->m_refCount <= 0)
        return 0;
    const int32_t left = --texture->m_refCount;
    // The record leaves m_outlived before it is destroyed, or the manager's destructor would
    // destroy it again.
    if (left == 0 && m_shutDown) {
        // No update runs after shutdown to empty the queue.
        m_outlived.erase(std::remove(m_outlived.begin(), m_outlived.end(), texture), m_outlived.end());
        destroyTexture(texture);
    } else if (left == 0) {
        // Each update takes one off: the next brings it to 1, the one after to 0 and destroys the
        // texture.
        texture->m_releaseCountdown = 2;
        if (growArray(&m_destroyQueue, &m_destroyCapacity, m_destroyCount, kDestroyQueue) && !m_grewDestroy) {
            m_grewDestroy = true;
            paLogLine("paTextureManager: more than %d textures wait for destruction; the queue grows", kDestroyQueue);
        }
        m_destroyQueue[m_destroyCount++] = texture;
    }
    return left;
}

void paTextureManager::revive(CTexture2* texture)
{
    if (texture->m_refCount != 0)
        return;
    texture->m_releaseCountdown = 0;
    // Runs backwards, so the entry moved in from the end has already been compared.
    for (int32_t i = m_destroyCount - 1; i >= 0; --i)
        if (m_destroyQueue[i] == texture)
            m_destroyQueue[i] = m_destroyQueue[--m_destroyCount];
}

void paTextureManager::destroyReleased()
{
    // Runs backwards because the last entry fills the gap. That entry has had its countdown
    // lowered in this pass; going forwards it would be lowered twice.
    for (int32_t i = m_destroyCount - 1; i >= 0; --i) {
        CTexture2* texture = m_destroyQueue[i];
        if (--texture->m_releaseCountdown > 0)
            continue;
        m_destroyQueue[i] = m_destroyQueue[--m_destroyCount];
        destroyTexture(texture);
    }
}

// The record is named by key while the bytes come from path. The caller gets a reference in every
// case, also when the file is not found and no read starts.
CTexture2* paTextureManager::loadAs(const paString& key, const paString& path)
{
    plat::ScopedLock hold(m_lock);
    CTexture2* texture = get(key, kTexTypeByName);
    // A read starts only for a texture with no supplier and file state 0. State 1 marks a read
    // under way and 2 a finished one, so repeated calls share one read.
    if (texture->getSupplier() || texture->getFileState() != 0)
        return texture;
    uint32_t sizes[2];
    if (!m_blobs || !m_blobs->getSizes(path.c_str(), sizes))
        return texture;
    texture->setFileState(1);
    startRequest(texture, nullptr, path, sizes);
    ++texture->m_refCount; // the read's
    return texture;
}

// The first get keeps the record referenced while its data is dropped. loadAs then adds the
// caller's reference and the first one is given back, so the call adds one for the caller in
// total.
CTexture2* paTextureManager::replace(const paString& key, const paString& path)
{
    plat::ScopedLock hold(m_lock);
    CTexture2* texture = get(key, kTexTypeByName);
    texture->dropDataFrom(nullptr);
    CTexture2* loaded = loadAs(key, path);
    release(texture);
    return loaded;
}

// Nothing is dropped here: completeTexture removes the old data once the new file has passed its
// checks. The added reference belongs to the read, so the caller may release its own meanwhile.
void paTextureManager::reload(CTexture2* texture)
{
    plat::ScopedLock hold(m_lock);
    uint32_t sizes[2];
    if (!texture->isReloadable() || !m_blobs || !m_blobs->getSizes(texture->getName(), sizes))
        return;
    texture->setFileState(1);
    startRequest(texture, nullptr, texture->name(), sizes);
    ++texture->m_refCount;
}

CTexture2* paTextureManager::generateTexture(int32_t width, int32_t height, int32_t r, int32_t g, int32_t b)
{
    const auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    r = clamp(r);
    g = clamp(g);
    b = clamp(b);
    char text[96];
    // The name is built from the clamped colour, so equal results share one texture: a 4x4 request
    // with 300, -5, 10 becomes "genTexture(4x4)255 0 10".
    snprintf(text, sizeof text, "genTexture(%ix%i)%i %i %i", width, height, r, g, b);
    const paString name = paString::fromCString(text);
    plat::ScopedLock hold(m_lock);
    if (m_textures.find(name))
        return get(name, kTexTypeByName);
    CTextureParams params;
    params.name = name;
    params.width = width;
    params.height = height;
    // Sizes in 64 bits; a block the engine cannot hold leaves the texture
    // without texels (the device refuses such sizes anyway).
    const uint64_t count = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    uint32_t* texels = nullptr;
    if (count > 0 && count <= uint64_t(gfx::kMaxTextureSide) * gfx::kMaxTextureSide) {
        texels = static_cast<uint32_t*>(paAlloc(int32_t(count * 4 > 0x7FFFFFFF ? 0 : count * 4)));
        // Opaque alpha on top, then red, green and blue: 255, 0, 10 gives 0xFFFF000A.
        const uint32_t colour = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        for (uint64_t i = 0; texels && i < count; ++i)
            texels[i] = colour;
    }
    params.initialData = texels;
    CTexture2* texture = create(params);
    // The texels are freed as soon as create returns, so a texture must not keep the initialData
    // pointer.
    paFree(texels);
    return texture;
}

CTexture2* paTextureManager::generateRenderTexture(int32_t width, int32_t height)
{
    char text[48];
    // Counts from 1, so the first name is "genRenderTexture1". The counter is atomic because it is
    // raised without the manager's lock and shared by all managers.
    snprintf(text, sizeof text, "genRenderTexture%i", s_renderTextureCounter.fetch_add(1) + 1);
    CTextureParams params;
    params.name = paString::fromCString(text);
    params.width = width;
    params.height = height;
    params.isRenderTarget = true;
    return create(params);
}

void paTextureManager::setPlaceholder(int32_t type, const char* name)
{
    if (type < 0 || type >= kPlaceholderTypes)
        return;
    plat::ScopedLock hold(m_lock);
    CTexture2* previous = m_placeholders[type];
    // The new reference is taken before the old one is released, so setting the same name again
    // never brings its count to zero.
    m_placeholders[type] = getByCString(name, kTexTypeByName);
    if (previous)
        release(previous);
}

// Adds no reference. A texture whose type is not known yet gets the 2D placeholder; types outside
// the table give null.
CTexture2* paTextureManager::getPlaceholder(int32_t type) const
{
    if (type == kTexTypeByName)
        type = kTexType2D;
    return type >= 0 && type < kPlaceholderTypes ? m_placeholders[type] : nullptr;
}

gfx::Texture* paTextureManager::getPlaceholderDeviceTexture(int32_t type)
{
    const CTexture2* placeholder = getPlaceholder(type);
    // The qualified call reads the placeholder's own slot in the base class, whatever CTexture2
    // itself answers, and gives null when the slot is empty.
    return placeholder ? placeholder->PTexture::getDeviceTexture() : nullptr;
}

void paTextureManager::releaseDeviceTexture(CTexture2* texture)
{
    gfx::Texture* device = texture->PTexture::getDeviceTexture();
    if (!device)
        return;
    // The slot lets go of its own reference only: the device's bindings
    // hold theirs (a texture still bound is the renderer's to take off).
    if (onOwnerThread()) {
        texture->setDeviceTexture(nullptr);
        return;
    }
    plat::ScopedLock hold(m_lock);
    // The extra reference comes before the slot is cleared. Otherwise clearing it could drop the
    // last reference on this thread instead of leaving that to flushDeviceReleases.
    device->addRef();
    texture->setDeviceTexture(nullptr);
    growArray(&m_deferred, &m_deferredCapacity, m_deferredCount, 256);
    m_deferred[m_deferredCount++] = device;
}

// Gives up the references releaseDeviceTexture took on other threads. The thread is not checked
// here, so the caller has to be on the owner thread.
void paTextureManager::flushDeviceReleases()
{
    plat::ScopedLock hold(m_lock);
    for (int32_t i = 0; i < m_deferredCount; ++i)
        m_deferred[i]->release();
    m_deferredCount = 0;
}

// Null means no replacement is read and the caller goes on with the file's own bytes. The buffer
// has to outlive the request, since the stream writes into it.
paTextureStream::Request* paTextureManager::requestOverride(const char* name, void* buffer, uint32_t capacity)
{
    return m_stream ? m_stream->request(name, buffer, capacity) : nullptr;
}

// ---- requests ---------------------------------------------------------------------

paTextureManager::Request* paTextureManager::startRequest(CTexture2* texture, CTexturePack* pack, const paString& path,
                                                        uint32_t sizes[2])
{
    // Exactly one of texture and pack is set, and update chooses the completion by it. The caller
    // adds the read's reference itself, under the same lock, so no update can finish the request
    // in between.
    auto* request = static_cast<Request*>(paAllocZeroed(1, int32_t(sizeof(Request))));
    new (request) Request{};
    request->texture = texture;
    request->pack = pack;
    request->path = path;
    request->headerSize = sizes[0];
    request->bodySize = sizes[1];
    if (m_freeRequests) {
        beginRead(request);
    } else {
        // More than kRequests reads in flight: the request waits its turn.
        growArray(&m_startQueue, &m_startCapacity, m_startCount, 64);
        m_startQueue[m_startCount++] = request;
    }
    return request;
}

// Needs a free slot. The waiting request is copied into it and then destroyed and freed, so its
// old address is dead afterwards.
void paTextureManager::beginRead(Request* request)
{
    Request* slot = m_freeRequests;
    m_freeRequests = slot->nextFree;
    *slot = *request;
    request->~Request();
    paFree(request);
    slot->nextFree = nullptr;
    // A pack header of 8 bytes or less means an empty pack: nothing is allocated or read, and
    // started stays false so that completePack can tell.
    if (!slot->pack || slot->headerSize > 8) {
        slot->header = static_cast<uint8_t*>(paAlloc(int32_t(slot->headerSize ? slot->headerSize : 1)));
        slot->body = static_cast<uint8_t*>(paAlloc(int32_t(slot->bodySize ? slot->bodySize : 1)));
        slot->read = m_blobs->requestRead(slot->path.c_str(), slot->header, slot->body, false);
        slot->started = true;
    }
    m_pending[m_pendingCount++] = slot;
}

// By now the completion has freed the buffers or handed them on, so clearing the slot loses
// nothing. The freed slot goes to the request that has waited longest.
void paTextureManager::finishRequest(int32_t index)
{
    Request* request = m_pending[index];
    memmove(&m_pending[index], &m_pending[index + 1], sizeof(Request*) * size_t(m_pendingCount - index - 1));
    --m_pendingCount;
    *request = Request{};
    request->nextFree = m_freeRequests;
    m_freeRequests = request;
    if (m_startCount > 0) {
        Request* waiting = m_startQueue[0];
        memmove(&m_startQueue[0], &m_startQueue[1], sizeof(Request*) * size_t(--m_startCount));
        // The new read is appended behind the index update is at, and update walks down, so it is
        // first polled in the next update.
        beginRead(waiting);
    }
}

void paTextureManager::notify(CIAsset* asset, bool loaded, CTexturePack* releaseAfter)
{
    if (!m_notifier) {
        // With nobody to tell, the pack's reference is given up at once. The pack may be destroyed
        // by that, so callers must be done with it before they call notify.
        if (releaseAfter)
            releasePack(releaseAfter);
        return;
    }
    growArray(&m_notices, &m_noticeCapacity, m_noticeCount, 16);
    // The pack is released after its callback, so it still exists while the callback runs.
    m_notices[m_noticeCount++] = Notice{asset, loaded, releaseAfter};
}

void paTextureManager::deliverNotices()
{
    // Outside the lock: callbacks may call back into the manager. A notice
    // names a record that the callbacks of an earlier one may destroy; the
    // notifier only looks its callbacks up by the address.
    while (true) {
        Notice notice;
        {
            plat::ScopedLock hold(m_lock);
            if (m_noticeCount == 0)
                return;
            // Copied and removed under the lock before the callback, so a callback that queues
            // more notices or calls update again finds a consistent list.
            notice = m_notices[0];
            memmove(&m_notices[0], &m_notices[1], sizeof(Notice) * size_t(--m_noticeCount));
        }
        if (notice.loaded)
            m_notifier->loaded(notice.asset);
        else
            m_notifier->cancelled(notice.asset);
        if (notice.releaseAfter)
            releasePack(notice.releaseAfter);
    }
}

// Returns false to stay pending and be called again on a later update. Once the file is read, a
// replacement may be asked for by the texture's name, not by the path; it is read into the same
// body buffer, so that buffer must stay until the request ends.
bool paTextureManager::completeTexture(Request* request, int32_t status)
{
    CTexture2* texture = request->texture;
    if (status == kBlobDone) {
        if (request->override) {
            const int32_t state = paTextureStream::getState(request->override);
            if (state != paTextureStream::kDone && state != paTextureStream::kFailed)
                return false;
        } else if (m_stream) {
            request->override = requestOverride(texture->getName(), request->body, request->bodySize);
            if (request->override)
                return false;
        }
    }
    // The image bytes to decode: a replacement's own count, else the header's.
    uint32_t imageLimit = request->bodySize;
    if (request->override) {
        if (paTextureStream::getState(request->override) == paTextureStream::kDone)
            imageLimit = request->override->bytesRead;
        m_stream->release(request->override);
        request->override = nullptr;
    }
    // The read's reference ends here. If it was the last one, it is put back and given up through
    // release, which is what queues a record for destruction.
    const bool kept = --texture->m_refCount > 0;
    if (!kept) {
        ++texture->m_refCount;
        release(texture); // queues it
    }
    const bool good = status == kBlobDone && textureHeaderRecordOk(request->header, request->headerSize, imageLimit);
    if (!kept || !good) {
        paFree(request->header);
        paFree(request->body);
        // Back to 0, so a later loadAs may try the file again.
        if (texture->getFileState() == 1)
            texture->setFileState(0);
        notify(texture, false);
        return true;
    }
    if (imageLimit != request->bodySize) {
        memcpy(request->header + 16, &imageLimit, 4);
    }
    // Old data goes only after the checks, right before the new image is attached.
    texture->dropDataFrom(nullptr);
    texture->setFileState(2);
    const bool described =
        texture->createFromFileImage(int32_t(request->bodySize), request->header, request->body, true, nullptr);
    // An image that cannot be described is dropped: the placeholder shows.
    if (!described) {
        paFree(request->header);
        texture->setFileState(0);
    }
    notify(texture, described);
    // The body is freed whether or not the image was taken. The header is freed above on failure
    // only; on success it stays with the texture.
    paFree(request->body);
    return true;
}

// Returns false while replacement reads are pending. A count of 1 means that just the read's
// reference is left and everyone else has unloaded the pack; it is then reported as cancelled and
// released after the notice.
bool paTextureManager::completePack(Request* request, int32_t status)
{
    CTexturePack* pack = request->pack;
    if (!request->started) {
        pack->setEmpty();
        if (pack->m_refCount == 1) {
            // Unloaded before its first update: it goes with the read's reference.
            notify(pack, false, pack);
            return true;
        }
        --pack->m_refCount;
        notify(pack, true);
        return true;
    }
    const bool good = status == kBlobDone && request->headerSize > 8 &&
                      texturePackTableOk(request->header, request->headerSize, request->bodySize);
    // The read holds one reference until its pack is complete, replacement
    // reads included: a pack unloaded meanwhile stays until they end (one
    // being read cannot be released).
    if (!pack->hasPendingOverrides() && (pack->m_refCount == 1 || !good)) {
        paFree(request->header);
        paFree(request->body);
        // Set before notify, which may destroy the pack. A pack still held then reports Failed, or
        // Loaded if this was a reload, since its old table was not touched.
        pack->setLoading(false);
        notify(pack, false, pack);
        return true;
    }
    // On success the pack owns both buffers, so they are not freed here. On false they stay with
    // the request and are passed in again.
    if (!pack->loadContents(request->header, request->body, request->bodySize, true))
        return false;
    pack->setLoading(false);
    if (pack->m_refCount == 1) {
        // Unloaded while its replacements were read: it goes with the read's reference.
        notify(pack, false, pack);
        return true;
    }
    --pack->m_refCount;
    notify(pack, true);
    return true;
}

void paTextureManager::update()
{
    {
        plat::ScopedLock hold(m_lock);
        // The lock lets the same thread in again, so a nested call, such as isLoaded during a
        // completion, is turned away here. Otherwise it would change m_pending under the loop
        // below.
        if (m_updating)
            return;
        m_updating = true;
        // Comes before the reads are looked at, so a texture queued by completeTexture is not
        // counted down in the same update and still exists when its notice is delivered.
        destroyReleased();
        // Backwards, because finishRequest closes the gap and may append a request at the end.
        for (int32_t i = m_pendingCount - 1; i >= 0; --i) {
            Request* request = m_pending[i];
            // A request that was never started is an empty pack, which counts as done at once.
            int32_t status = kBlobDone;
            if (request->started) {
                status = m_blobs->getStatus(request->read.token);
                if (status == kBlobInProgress)
                    continue;
            }
            const bool done = request->pack ? completePack(request, status) : completeTexture(request, status);
            if (done)
                finishRequest(i);
        }
        m_updating = false;
    }
    deliverNotices();
}

// Textures waiting for destruction count too, so this stays true for up to two updates after a
// last release even with no read running.
bool paTextureManager::isBusy()
{
    plat::ScopedLock hold(m_lock);
    return m_pendingCount > 0 || m_startCount > 0 || m_destroyCount > 0;
}

// Counts reads in flight and requests waiting for a slot; a texture is still included while its
// replacement is read.
int32_t paTextureManager::pendingLoadCount()
{
    plat::ScopedLock hold(m_lock);
    return m_pendingCount + m_startCount;
}

int32_t paTextureManager::textureCount()
{
    plat::ScopedLock hold(m_lock);
    return m_textures.getCount();
}

int32_t paTextureManager::packCount()
{
    plat::ScopedLock hold(m_lock);
    return m_packs.getCount();
}

int32_t paTextureManager::destroyQueueCount()
{
    plat::ScopedLock hold(m_lock);
    return m_destroyCount;
}

// Waits for reads in flight before freeing their buffers, since the reader would otherwise write
// into freed memory. It sleeps with the lock held, so other threads calling the manager wait too.
void paTextureManager::cancelReads()
{
    if (m_stream)
        m_stream->cancelAll();
    plat::ScopedLock hold(m_lock);
    for (int32_t i = 0; i < m_pendingCount; ++i) {
        Request* request = m_pending[i];
        // Only a read in flight is waited for: a finished one keeps its status.
        while (request->started && m_blobs->getStatus(request->read.token) == kBlobInProgress)
            plat::sleepMilliseconds(1);
        // The override writes into the request's body, so it is released before that is freed.
        if (request->override && m_stream)
            m_stream->release(request->override);
        paFree(request->header);
        paFree(request->body);
        if (request->pack) {
            request->pack->setLoading(false);
            request->pack->dropOverrides();
        } else if (request->texture->getFileState() == 1) {
            // Without this the state would go on claiming a read that no longer exists.
            request->texture->setFileState(0);
        }
    }
    m_pendingCount = 0;
    for (int32_t i = 0; i < m_startCount; ++i) {
        m_startQueue[i]->~Request();
        paFree(m_startQueue[i]);
    }
    m_startCount = 0;
}

// The order matters: reads stop first, then placeholders go, then packs, and textures last,
// because packs hold references to textures and lend them their images.
void paTextureManager::unloadAll()
{
    if (m_stream)
        m_stream->shutdown();
    if (m_pendingCount > 0 || m_startCount > 0)
        cancelReads();
    plat::ScopedLock hold(m_lock);
    for (CTexture2*& placeholder : m_placeholders) {
        if (placeholder)
            release(placeholder);
        placeholder = nullptr;
    }
    destroyReleased();
    // Twice, because a released texture has a countdown of 2 and no update will follow.
    destroyReleased();
    for (auto it = m_packs.begin(); it != m_packs.end(); it = m_packs.begin()) {
        CTexturePack* pack = it->pack;
        // Forced to 1, so the release destroys the pack however many references callers hold; pack
        // pointers are dead afterwards. Destroying it removes the slot, which is why the loop
        // starts again from begin.
        pack->m_refCount = 1;
        releasePack(pack);
    }
    // What callers still hold loses its data and device texture but keeps
    // its record until their last unload (or the manager's end): a stage a
    // script frees after shutdown gives back a live record.
    while (m_textures.getCount() > 0) {
        CTexture2* texture = m_textures.begin()->texture;
        if (texture->m_refCount > 0) {
            texture->dropDataFrom(nullptr);
            eraseName(texture);
            m_outlived.push_back(texture);
        } else {
            destroyTexture(texture);
        }
    }
    // Destroying the packs may have queued textures again. Those were destroyed in the loop above,
    // so their entries are dropped without being looked at.
    m_destroyCount = 0;
    m_blobs = nullptr;
    // Set last: until here release still queues, and from now on it destroys at once.
    m_shutDown = true;
}

// ---- packs --------------------------------------------------------------------------

CTexturePack* paTextureManager::getPack(const paString& name)
{
    plat::ScopedLock hold(m_lock);
    if (PackSlot* slot = m_packs.find(name)) {
        ++slot->pack->m_refCount;
        return slot->pack;
    }
    void* storage = takeRecord<CTexturePack>(&m_packBlocks, &m_packBlockCount, &m_freePackSlots, kPackBlock,
                                             &m_grewPacks);
    if (m_grewPacks && m_livePacks == kPackBlock * (m_packBlockCount - 1))
        paLogLine("paTextureManager: more than %d texture packs; the pool grows", kPackBlock * (m_packBlockCount - 1));
    ++m_livePacks;
    auto* pack = new (storage) CTexturePack(this, name, ++m_packGeneration);
    bool found = false;
    m_packs.slotAt(m_packs.insertStringKey(name, &found)).pack = pack;
    pack->m_refCount = 1;
    return pack;
}

CTexturePack* paTextureManager::loadPack(const char* name)
{
    plat::ScopedLock hold(m_lock);
    const paString key = paString::fromCString(name);
    CTexturePack* pack = getPack(key);
    uint32_t sizes[2];
    // A count of 1 means this call is the sole holder, so it starts the read; a second loadPack
    // during the read sees 3 and just shares the record. A pack whose file is unknown is returned
    // neither loading nor loaded.
    if (pack->m_refCount != 1 || !m_blobs || !m_blobs->getSizes(name, sizes))
        return pack;
    pack->setLoading(true);
    startRequest(nullptr, pack, key, sizes);
    ++pack->m_refCount; // the read's, an empty pack's too: it stays until its update
    return pack;
}

// The current contents stay in use until loadContents swaps them. Nothing happens for a pack that
// is not loaded or is already reloading, or when the new header has 8 bytes or less.
void paTextureManager::reloadPack(CTexturePack* pack)
{
    plat::ScopedLock hold(m_lock);
    uint32_t sizes[2];
    // A reload while loading would share the replacements of the read in flight.
    if (!pack || pack->getState() != CTexturePack::State::Loaded || pack->isLoading() || !m_blobs ||
        !m_blobs->getSizes(pack->getName(), sizes) || sizes[0] <= 8)
        return;
    pack->setLoading(true);
    startRequest(nullptr, pack, pack->name(), sizes);
    ++pack->m_refCount;
}

// Unlike a texture, a pack is destroyed as soon as its count reaches zero. A pack being read
// cannot get there through its users, because the read holds a reference too.
int32_t paTextureManager::releasePack(CTexturePack* pack)
{
    plat::ScopedLock hold(m_lock);
    if (pack->m_refCount <= 0)
        return 0;
    const int32_t left = --pack->m_refCount;
    if (left == 0)
        destroyPack(pack);
    return left;
}

void paTextureManager::destroyPack(CTexturePack* pack)
{
    bool found = false;
    // Done before the destructor, because the lookup needs the pack's name.
    const int32_t slot = m_packs.lookup(pack->name(), &found);
    if (found && m_packs.slotAt(slot).pack == pack)
        m_packs.eraseStringKeySlot(slot);
    pack->~CTexturePack();
    giveRecord(&m_freePackSlots, pack);
    --m_livePacks;
}

// ---- device reset and the scene library's source --------------------------------------

namespace {
bool lostAtReset(const CTexture2* texture)
{
    return texture->isRenderTarget() || texture->getFormat() == kTexDepth24 || texture->isCPUWritable();
}
} // namespace

// Render targets, depth textures and CPU-writable ones give up their device texture here; the
// records and names stay, so pointers held elsewhere remain valid for onDeviceReset.
void paTextureManager::onDeviceLost()
{
    plat::ScopedLock hold(m_lock);
    for (auto it = m_textures.begin(); it != m_textures.end(); ++it)
        if (lostAtReset(it->texture))
            it->texture->setDeviceTexture(nullptr);
}

void paTextureManager::onDeviceReset()
{
    plat::ScopedLock hold(m_lock);
    // A texture that already has a device texture again is skipped, so calling this twice does not
    // make a second one.
    for (auto it = m_textures.begin(); it != m_textures.end(); ++it)
        if (lostAtReset(it->texture) && !it->texture->PTexture::getDeviceTexture())
            it->texture->createDeviceTexture(nullptr);
}

paReleasable* paTextureManager::findTexture(const char* name, uint32_t options)
{
    // Options 0 to 4 are taken as the texture type itself, larger values mean the type is not
    // given: 2 asks for type 2, 7 for kTexTypeByName. The answer carries a reference the caller
    // must release.
    const int32_t type = options <= 4 ? int32_t(options) : kTexTypeByName;
    return getByCString(name, type);
}

const char* paTextureManager::textureName(const paReleasable* texture)
{
    // The cast is unchecked, so the pointer must be a CTexture2, as findTexture returns. The name
    // lives as long as the texture.
    return static_cast<const CTexture2*>(texture)->name().c_str();
}

// ---- Lua --------------------------------------------------------------------------------

namespace {
// Sizes a script gives: the device's limits, checked before any record is made.
void checkScriptSize(lua_State* L, int32_t width, int32_t height, int32_t depth)
{
    // luaL_error does not return, so callers go on only with sizes in range.
    if (width < 1 || width > paTextureManager::kMaxScriptSide || height < 1 ||
        height > paTextureManager::kMaxScriptSide)
        luaL_error(L, "texture size %dx%d outside 1-%d", width, height, paTextureManager::kMaxScriptSide);
    if (depth < 1 || depth > paTextureManager::kMaxScriptDepth)
        luaL_error(L, "texture depth %d outside 1-%d", depth, paTextureManager::kMaxScriptDepth);
}

// Every texture these calls answer carries a reference the scripts own.
CTexture2* luaLoad(paTextureManager& m, const char* path) { return m.handToScripts(m.load(path)); }
CTexture2* luaLoadAs(paTextureManager& m, const char* key, const char* path)
{
    return m.handToScripts(m.loadAs(paString::fromCString(key), paString::fromCString(path)));
}
CTexture2* luaCreate(paTextureManager& m, lua_State* L, CTextureParams& params)
{
    // Checked before the copy is made, as an error leaves the function here. Depth counts for
    // volume textures only; other types are checked as depth 1.
    checkScriptSize(L, params.width, params.height, params.type == kTexTypeVolume ? params.depth : 1);
    CTextureParams copy = params;
    copy.initialData = nullptr; // scripts never hand texels
    return m.handToScripts(m.create(copy));
}
// Packs have no separate script count: a script's unload goes straight to releasePack.
CTexturePack* luaLoadPack(paTextureManager& m, const char* name) { return m.loadPack(name); }
void luaReloadPack(paTextureManager& m, CTexturePack* pack) { m.reloadPack(pack); }
CTexture2* luaReplace(paTextureManager& m, const char* key, const char* path)
{
    return m.handToScripts(m.replace(paString::fromCString(key), paString::fromCString(path)));
}
// Stands behind both debug print methods, so scripts can call them without effect.
void luaNothing(paTextureManager&) {}
void luaReload(paTextureManager& m, const char* name)
{
    // The lookup's reference covers this call only and is given back below; a read that reload
    // starts holds its own.
    CTexture2* texture = m.getByCString(name, kTexTypeByName);
    m.reload(texture);
    texture->unload();
}
CTexture2* luaGet(paTextureManager& m, const char* name)
{
    return m.handToScripts(m.getByCString(name, kTexTypeByName));
}
CTexture2* luaGenerate(paTextureManager& m, lua_State* L, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b)
{
    // Only the size is checked; colours outside 0-255 are clamped by generateTexture.
    checkScriptSize(L, w, h, 1);
    return m.handToScripts(m.generateTexture(w, h, r, g, b));
}
CTexture2* luaGenerateRender(paTextureManager& m, lua_State* L, int32_t w, int32_t h)
{
    checkScriptSize(L, w, h, 1);
    return m.handToScripts(m.generateRenderTexture(w, h));
}

} // namespace

void luaRegisterCTextureParams(paLuaTableScope& scope);

paLuaClassInfo g_CTextureManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextureManager, g_CTextureManagerRegistration);

void luaRegisterCTextureManager(paLuaTableScope& scope)
{
    // Textures and packs are registered first, since the methods below hand them to scripts.
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CTexturePackRegistration);
    luaBeginClass<paTextureManager>(scope, "CTextureManager")
        .method("load", luaLoad)
        .method("loadAs", luaLoadAs)
        .method("create", luaCreate)
        .method("loadPack", luaLoadPack)
        .method("reloadPack", luaReloadPack)
        .method("replace", luaReplace)
        .method("printTextureDebugInfo", luaNothing)
        .method("printTexturePackDebugInfo", luaNothing)
        .method("reload", luaReload)
        .method("get", luaGet)
        .method("generateTexture", luaGenerate)
        .method("generateRenderTexture", luaGenerateRender);
    luaRegisterCTextureParams(scope);
}
