/*
 * Loads blobs by name and shares one object per name through reference counts. load() adds a
 * reference to a loaded or pending name, or else starts a read and records it as pending. update()
 * moves finished reads into the loaded map, hands the bytes to the object and tells the notifier.
 * unload() drops references, but a buffer still being read into stays allocated until update() or
 * stop() has seen the read end. The pending list and the pending name map point at the same
 * records, so they have to change together.
 */
#include "engine/asset/blob/paBlobLoader.h"

#include "engine/asset/blob/CIBlob.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "platform/sys/clock.h"

#include <climits>
#include <new>

namespace {
constexpr int32_t kLoadedCapacity = 256;
constexpr int32_t kLoadedGrowth = 64;
constexpr int32_t kPendingCapacity = 16;
constexpr int32_t kPendingGrowth = 16;
} // namespace

paBlobLoader::paBlobLoader(const char* managerName, CBlobManager* source, paAssetNotifier* notifier)
    : m_loaded(kLoadedGrowth), m_pendingByName(kPendingGrowth), m_pending(kPendingGrowth, kPendingCapacity),
      m_source(source), m_name(paString::fromCString(managerName)), m_notifier(notifier)
{
    m_loaded.resizeStringKeys(kLoadedCapacity);
    m_pendingByName.resizeStringKeys(kPendingCapacity);
}

// Only the pending records and the maps go here. Waiting for reads and freeing their buffers is
// the work of stop(), which therefore has to run first.
paBlobLoader::~paBlobLoader()
{
    for (Pending* pending : m_pending) {
        pending->~Pending();
        paFree(pending);
    }
    m_pending.clear();
    m_pendingByName.freeStringKeys();
    m_loaded.freeStringKeys();
}

int32_t paBlobLoader::getPendingCount()
{
    return m_pending.getCount();
}

void paBlobLoader::printPending() {}

// From here on load() serves only names already loaded or pending, and getBlobSize() gives -1.
// Reads under way are still polled, through the source kept in their own request.
void paBlobLoader::detach()
{
    m_source = nullptr;
}

void paBlobLoader::freeBuffer(void* buffer, bool callerBuffer)
{
    if (!callerBuffer)
        paFree(buffer);
}

int32_t paBlobLoader::pollStatus(Pending* pending)
{
    // A request's final status is kept: once its slot is freed, later polls
    // of the token could no longer tell a failed read from a done one.
    if (pending->status == kBlobInProgress)
        pending->status = pending->request.source->getStatus(pending->request.token);
    return pending->status;
}

void paBlobLoader::removePending(int32_t index)
{
    Pending* pending = m_pending[index];
    m_pending.removeAt(index);
    bool found;
    const int32_t slot = m_pendingByName.lookup(pending->name, &found);
    // The slot goes only if it still points at this record, so a different record under the same
    // name would keep its entry.
    if (found && m_pendingByName.slotAt(slot).pending == pending)
        m_pendingByName.eraseStringKeySlot(slot);
}

CIBlob* paBlobLoader::load(const char* name, void* buffer, uint32_t size)
{
    const paString key = paString::fromCString(name);
    // For a name already loaded or pending, buffer and size are ignored: the object keeps the
    // buffer of the load that started the read.
    if (LoadedSlot* loaded = m_loaded.find(key)) {
        ++loaded->refCount;
        return loaded->object;
    }
    if (PendingSlot* slot = m_pendingByName.find(key)) {
        Pending* pending = slot->pending;
        // Every user let go while it was reading: the read goes on into the
        // same buffer, for a new object.
        if (!pending->object) {
            pending->object = createObject(key);
            pending->refCount = 0;
        }
        ++pending->refCount;
        return pending->object;
    }
    if (!m_source)
        return nullptr;
    uint32_t sizes[2];
    if (!m_source->getSizes(name, sizes))
        return nullptr;
    // The read fills sizeA bytes: a smaller caller buffer is refused, and a
    // size no allocation can hold fails the load.
    if ((buffer && size < sizes[0]) || (!buffer && sizes[0] > uint32_t(INT32_MAX)))
        return nullptr;

    Pending* pending = new (paAlloc(sizeof(Pending))) Pending();
    pending->name = key;
    pending->object = createObject(key);
    pending->refCount = 1;
    pending->status = kBlobInProgress;
    if (buffer) {
        pending->buffer = buffer;
        pending->size = size;
        pending->callerBuffer = true;
    } else {
        // An empty part still gets 1 byte, so the read has a real destination, while size keeps
        // the true 0. The check above makes the cast to int32_t lossless.
        pending->buffer = paAllocAligned(int32_t(sizes[0] ? sizes[0] : 1), 16);
        pending->size = sizes[0];
        pending->callerBuffer = false;
    }
    // Only part A is loaded: part B gets no destination.
    pending->request = m_source->requestRead(name, pending->buffer, nullptr, false);
    Pending** cell = m_pending.pushBack();
    if (!cell)
        paFatal("blob manager \"%s\" cannot grow its pending list", m_name.c_str());
    *cell = pending;
    bool found;
    m_pendingByName.slotAt(m_pendingByName.insertStringKey(key, &found)).pending = pending;
    return pending->object;
}

bool paBlobLoader::unload(CIBlob* object)
{
    if (!object)
        return false;
    const paString key = paString::fromCString(object->getName());
    bool found;
    const int32_t index = m_loaded.lookup(key, &found);
    // The name alone does not decide: the slot must hold this very object, or the count of another
    // object with the same name would drop.
    if (found && m_loaded.slotAt(index).object == object) {
        LoadedSlot& slot = m_loaded.slotAt(index);
        if (--slot.refCount == 0) {
            freeBuffer(slot.buffer, slot.callerBuffer);
            object->destroy();
            m_loaded.eraseStringKeySlot(index);
            return true;
        }
        return false;
    }
    PendingSlot* slot = m_pendingByName.find(key);
    if (!slot || slot->pending->object != object)
        return false; // neither loaded nor pending here
    Pending* pending = slot->pending;
    // At 0 the record stays listed with a null object, because the read still writes into its
    // buffer. update() frees both when the read is done, unless load() asks for the name before
    // that and gives the record a new object.
    if (--pending->refCount == 0) {
        if (m_notifier)
            m_notifier->cancelled(object);
        object->destroy();
        pending->object = nullptr;
        return true;
    }
    return false;
}

void paBlobLoader::update()
{
    // Runs backwards so that taking out element i does not make the loop skip a record it has not
    // polled yet.
    for (int32_t i = m_pending.getCount() - 1; i >= 0; --i) {
        Pending* pending = m_pending[i];
        if (pollStatus(pending) != kBlobDone)
            continue;
        // Taken out before the object and the notifier are called: a load() of this name from a
        // callback then finds the loaded slot and adds a reference to it.
        removePending(i);
        if (pending->refCount > 0) {
            bool found;
            LoadedSlot& slot = m_loaded.slotAt(m_loaded.insertStringKey(pending->name, &found));
            slot.object = pending->object;
            slot.refCount = pending->refCount;
            slot.buffer = pending->buffer;
            slot.size = pending->size;
            slot.callerBuffer = pending->callerBuffer;
            // Copied out because the record is freed before the notifier is called.
            CIBlob* object = pending->object;
            const bool accepted = object->acceptBlob(pending->buffer, pending->size);
            if (accepted) {
                object->initialiseFromBlob(pending->buffer, pending->size);
            } else {
                // The object stays, unloaded, until its holders unload it.
                freeBuffer(slot.buffer, slot.callerBuffer);
                // Cleared so that the last unload() does not free the same buffer again.
                slot.buffer = nullptr;
                slot.callerBuffer = false;
            }
            pending->~Pending();
            paFree(pending);
            // Callbacks may load and unload; the list only grows past i meanwhile.
            if (m_notifier) {
                if (accepted)
                    m_notifier->loaded(object);
                else
                    m_notifier->cancelled(object);
            }
        } else {
            freeBuffer(pending->buffer, pending->callerBuffer);
            pending->~Pending();
            paFree(pending);
        }
        // If i is 4 and the callbacks leave 2 records, i becomes 2 and the loop goes on with index
        // 1.
        if (i > m_pending.getCount())
            i = m_pending.getCount();
    }
}

void paBlobLoader::stop()
{
    while (m_pending.getCount() > 0) {
        Pending* pending = m_pending[0];
        removePending(0);
        // Blocks until the read has ended, with whatever status, since the reader's thread may
        // write into the buffer until then.
        while (pollStatus(pending) == kBlobInProgress)
            plat::sleepMilliseconds(1);
        // A null object means unload() already announced the cancellation and destroyed it.
        if (pending->object && m_notifier)
            m_notifier->cancelled(pending->object);
        freeBuffer(pending->buffer, pending->callerBuffer);
        pending->~Pending();
        paFree(pending);
    }
}

int64_t paBlobLoader::getBlobSize(const char* name)
{
    uint32_t sizes[2];
    if (!m_source || !m_source->getSizes(name, sizes))
        return -1;
    return sizes[0];
}

int32_t paBlobLoader::getLoadedRefCount(const char* name)
{
    const LoadedSlot* slot = m_loaded.find(paString::fromCString(name));
    return slot ? slot->refCount : 0;
}
