/*
 * Carries the scene library's file requests to the engine file system and builds its events and
 * counting semaphores on the platform's own. Large transfers are cut into steps that fit the
 * engine's 32-bit counts, and file handles travel as untyped pointers that are cast back to
 * paFile. Events and semaphores are constructed in place in scene memory, so their destructor is
 * called by hand before the block is returned. Semaphores are also linked into one shared list,
 * which lets destroy recognise a handle that is already gone.
 */
#include "engine/scene/library/PSceneGlue.h"

#include "engine/core/files/paFileSystem.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/sys/lock.h"

#include <atomic>
#include <new>

namespace {

PEngineFileAdapter s_engineFileAdapter;

struct SemaphoreList {
    // Guards head and the m_next and m_prev links of the listed semaphores; hold it for any walk
    // or change of the list.
    plat::CriticalSection lock;
    PSemaphore* head = nullptr;
};

SemaphoreList& semaphoreList()
{
    // Constructed on first use, so a semaphore made during another file's static initialisation
    // still finds a working list.
    static SemaphoreList list;
    return list;
}

paFile* engineFile(void* file)
{
    return static_cast<paFile*>(file);
}

// Caps one transfer at 2^30 bytes, which fits uint32_t. A request for 2.5 GiB becomes steps of 1
// GiB, 1 GiB and 0.5 GiB.
uint32_t engineStep(int64_t bytes)
{
    return uint32_t(bytes < (int64_t(1) << 30) ? bytes : (int64_t(1) << 30));
}

} // namespace

void* PEngineFileAdapter::open(const char* path, bool write, bool read, int32_t)
{
    if (!m_files || !path)
        return nullptr;
    // Asking for neither reading nor writing falls through to the write mode.
    const int32_t mode = read && write ? paFileSystem::kModeReadWrite : read ? paFileSystem::kModeRead : paFileSystem::kModeWrite;
    return m_files->open(path, write ? 1 : 0, mode);
}

void PEngineFileAdapter::close(void* file)
{
    paFile::close(engineFile(file));
}

int64_t PEngineFileAdapter::read(void* file, void* destination, int64_t bytes)
{
    int64_t done = 0;
    while (done < bytes) {
        const uint32_t got = engineFile(file)->read(static_cast<char*>(destination) + done, engineStep(bytes - done));
        // A step of zero bytes ends the loop, so end of file or a failure shows up as a total
        // smaller than requested. A short but non-zero step is continued from where it stopped.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

int64_t PEngineFileAdapter::write(void* file, const void* source, int64_t bytes)
{
    int64_t done = 0;
    while (done < bytes) {
        const uint32_t put = engineFile(file)->write(static_cast<const char*>(source) + done, engineStep(bytes - done));
        if (put == 0)
            break;
        done += put;
    }
    return done;
}

int64_t PEngineFileAdapter::size(void* file)
{
    return engineFile(file)->size();
}

bool PEngineFileAdapter::exists(const char* path)
{
    return m_files && path && m_files->exists(path);
}

bool PEngineFileAdapter::seek(void* file, int32_t origin, int64_t offset)
{
    const int32_t kept = origin == paFileSystem::kSeekCurrent || origin == paFileSystem::kSeekEnd ? origin : paFileSystem::kSeekBegin;
    return engineFile(file)->seek(offset, kept);
}

int64_t PEngineFileAdapter::tell(void* file)
{
    return engineFile(file)->tell();
}

bool PEngineFileAdapter::isEOF(void* file)
{
    return engineFile(file)->isEOF();
}

bool PSceneLibrary::startUp(const PSceneLibrarySettings& settings)
{
    if (initialise(settings) != kPOk)
        return false;
    // Character rendering's instances are larger than their class here;
    // sized after start-up, they keep a pool of their own.
    PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.setInstanceSize(PTypes::kSkinnedRenderInstanceBytes);
    return true;
}

void PSceneLibrary::shutDown()
{
    shutdown();
}

PEngineFileAdapter& PSceneLibrary::fileAdapter()
{
    return s_engineFileAdapter;
}

void PSceneLibrary::installFileAdapter()
{
    setFileAccess(&s_engineFileAdapter);
}

PResult PEvent::create(PEvent** event)
{
    if (!event)
        return kPNullPointer;
    *event = nullptr;
    void* storage = sceneAlloc(sizeof(PEvent));
    if (!storage)
        return kPOutOfMemory;
    auto* made = new (storage) PEvent();
    // With manual reset one signal lets every later wait through as well, and this class offers no
    // way to clear it.
    if (!made->m_event.create(plat::Event::Reset::Manual)) {
        made->~PEvent();
        sceneFree(made);
        return kPUnknownError;
    }
    *event = made;
    return kPOk;
}

PResult PEvent::set(PEvent* event)
{
    if (!event)
        return kPNullPointer;
    event->m_event.signal();
    return kPOk;
}

PResult PEvent::wait(PEvent* event, uint32_t milliseconds)
{
    if (!event)
        return kPNullPointer;
    switch (event->m_event.wait(milliseconds)) {
    case plat::WaitResult::Signalled:
        return kPOk;
    case plat::WaitResult::Timeout:
        // A time-out is an expected outcome with its own code, so callers can tell it from a
        // failed wait.
        return kPNotFound;
    default:
        return kPUnknownError;
    }
}

PResult PEvent::close(PEvent** event)
{
    if (!event || !*event)
        return kPNullPointer;
    (*event)->~PEvent();
    sceneFree(*event);
    *event = nullptr;
    return kPOk;
}

PResult PSemaphore::create(int32_t initial, int32_t maximum, PSemaphore** semaphore)
{
    if (!semaphore)
        return kPNullPointer;
    *semaphore = nullptr;
    void* storage = sceneAlloc(sizeof(PSemaphore));
    if (!storage)
        return kPOutOfMemory;
    auto* made = new (storage) PSemaphore();
    if (!made->m_semaphore.create(initial, maximum > plat::Semaphore::kMaxCount ? plat::Semaphore::kMaxCount : maximum)) {
        made->~PSemaphore();
        sceneFree(made);
        return kPUnknownError;
    }
    // The new semaphore goes in front: with A at the head, adding B gives B, A, and A's m_prev
    // points to B. The head's own m_prev stays null, which destroy relies on.
    SemaphoreList& list = semaphoreList();
    plat::ScopedLock hold(list.lock);
    made->m_next = list.head;
    if (list.head)
        list.head->m_prev = made;
    list.head = made;
    *semaphore = made;
    return kPOk;
}

PResult PSemaphore::release(PSemaphore* semaphore, int32_t* previous)
{
    if (!semaphore)
        return kPNullPointer;
    return semaphore->m_semaphore.release(1, previous) ? kPOk : kPUnknownError;
}

PResult PSemaphore::wait(PSemaphore* semaphore)
{
    if (!semaphore)
        return kPNullPointer;
    return semaphore->m_semaphore.wait(plat::kWaitInfinite) == plat::WaitResult::Signalled ? kPOk : kPUnknownError;
}

// Looks the address up in the list, unlinks it under the lock, then destroys it. Release and wait
// do not consult the list, so the caller must have finished with the handle on all threads first.
PResult PSemaphore::destroy(PSemaphore* semaphore)
{
    if (!semaphore)
        return kPNullPointer;
    SemaphoreList& list = semaphoreList();
    {
        plat::ScopedLock hold(list.lock);
        PSemaphore* at = list.head;
        while (at && at != semaphore)
            at = at->m_next;
        if (!at)
            return kPNotFound; // only the address is compared: it may be gone
        (semaphore->m_prev ? semaphore->m_prev->m_next : list.head) = semaphore->m_next;
        if (semaphore->m_next)
            semaphore->m_next->m_prev = semaphore->m_prev;
    }
    // The lock is no longer needed here: once unlinked, the semaphore cannot be found by a second
    // destroy.
    semaphore->~PSemaphore();
    sceneFree(semaphore);
    return kPOk;
}
