/*
 * Turns links stored as text into object pointers, opens the data files they may name, and copies
 * objects with their links. requestLink sets a link at once when its target is already in the
 * holder's database; otherwise it queues a request, which resolveAllLinks takes from pending
 * through in progress to deletion or the failed list. A semaphore and each database count waiting
 * requests, so both must change with the lists. Cloning sends links through a PCloneContext, which
 * sets them directly or holds them until finish. startLinkPools must run before links can be
 * queued, and stream handlers must be registered before files open.
 */
#include "engine/scene/objects/PLink.h"

#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PObject.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/sys/lock.h"
#include "platform/sys/semaphore.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

// One link waiting for its target. A copy of the PLink object is built in holderStorage, so its
// destructor has to be called by hand before the bytes are reused or returned to the pool.
struct PLinkRequest {
    PLinkRequest* next;
    PObject* holder;
    PObject* resolved;
    char* text;
    alignas(8) unsigned char holderStorage[PLink::kHolderBytes];

    PLink& link() { return *std::launder(reinterpret_cast<PLink*>(holderStorage)); }
};

// A link of a copied object, waiting for finish to find out which copy it should point at.
// sourceTarget is the object the original pointed to, not the final target.
struct PCloneLinkRequest {
    PCloneLinkRequest* next;
    PObject* sourceTarget;
    PObject* holder;
    alignas(8) unsigned char holderStorage[PLink::kHolderBytes];

    PLink& link() { return *std::launder(reinterpret_cast<PLink*>(holderStorage)); }
};

namespace {

constexpr int32_t kLinkRequestsPerBlock = 3500;
constexpr int32_t kCloneRequestsPerBlock = 1000;
constexpr size_t kDataPathBytes = 1024;
constexpr int32_t kClonedRecordsPerBlock = 100;

// A singly linked list of requests with its own lock. Locks are taken in
// the order pending, in progress, failed.
struct RequestList {
    // The methods below do not lock; the caller holds this lock around them and around direct
    // walks of the list.
    plat::CriticalSection lock;
    PLinkRequest* head = nullptr;
    PLinkRequest* tail = nullptr;

    void append(PLinkRequest* request)
    {
        request->next = nullptr;
        // tail is null exactly when the list is empty, which takeHead and unlinkAfter both
        // preserve.
        if (tail)
            tail->next = request;
        else
            head = request;
        tail = request;
    }
    PLinkRequest* takeHead()
    {
        PLinkRequest* request = head;
        if (request) {
            head = request->next;
            if (!head)
                tail = nullptr;
        }
        return request;
    }
    // Unlinks the request after prev (null: the head).
    void unlinkAfter(PLinkRequest* prev, PLinkRequest* request)
    {
        (prev ? prev->next : head) = request->next;
        if (tail == request)
            tail = prev;
    }
    bool remove(PLinkRequest* request)
    {
        PLinkRequest* prev = nullptr;
        for (PLinkRequest* at = head; at; prev = at, at = at->next) {
            if (at == request) {
                unlinkAfter(prev, at);
                return true;
            }
        }
        return false;
    }
};

struct LinkMachinery {
    PLockedBlockPool* requests = nullptr;
    PLockedBlockPool* cloneRequests = nullptr;
    RequestList pending;
    RequestList inProgress;
    RequestList failed;
    plat::CriticalSection semaphoreLock;
    plat::Semaphore semaphore; // one count per pending request
};

LinkMachinery& links()
{
    static LinkMachinery machinery;
    return machinery;
}

plat::Semaphore& linkSemaphore()
{
    LinkMachinery& m = links();
    // The lock stops two threads from both creating the semaphore. It starts at zero, and after
    // releaseAllLinkRequests destroys it the next call here makes a new one.
    plat::ScopedLock hold(m.semaphoreLock);
    if (!m.semaphore.isCreated())
        m.semaphore.create(0);
    return m.semaphore;
}

// The request must be off its list by now. Its link is destroyed and its text freed before the
// memory returns to the pool, where it can be taken again at once.
void deleteLinkRequest(PLinkRequest* request)
{
    request->link().~PLink();
    PStringStore::library().free(request->text);
    links().requests->give(request);
}

PLockedBlockPool* makeLinkPool(int32_t elementBytes, int32_t perBlock, const char* name)
{
    void* storage = sceneAlloc(sizeof(PLockedBlockPool));
    return storage ? new (storage) PLockedBlockPool(elementBytes, perBlock, name) : nullptr;
}

void freeLinkPool(PLockedBlockPool*& pool)
{
    if (pool) {
        pool->~PLockedBlockPool();
        sceneFree(pool);
        // Cleared through the reference so that a second stop does nothing and
        // releaseAllLinkRequests can tell that the pool is gone.
        pool = nullptr;
    }
}

// Takes one count from the semaphore and one from the request's database;
// the database completes when that was its last.
PResult settleRequestCounts(PDatabase* database, bool takeSemaphoreCount)
{
    // resolveAllLinks passes false because it has already taken the semaphore's count; cancelLinks
    // passes true because its request never reached a resolver.
    if (takeSemaphoreCount)
        linkSemaphore().wait(0);
    if (!database)
        return kPOk;
    // Refusing here keeps the count from going below zero, and keeps a stray call from completing
    // the database again.
    if (database->pendingLinkCount() <= 0)
        return kPInsufficientData;
    database->addPendingLinks(-1);
    return database->pendingLinkCount() == 0 ? PDatabase::finishLinks(database) : kPOk;
}

// The part of a text that names a database: up to "#", after the last
// slash or backslash.
void linkBaseName(const char* text, char* out, size_t capacity)
{
    // "file:maps/town.db#door" gives "town.db". Slashes after the "#" are not looked at, and a
    // name too long for out is cut to capacity - 1 characters.
    const char* end = std::strchr(text, '#');
    if (!end)
        end = text + std::strlen(text);
    const char* start = text;
    for (const char* c = text; c < end; ++c)
        if (*c == '/' || *c == '\\')
            start = c + 1;
    const size_t n = size_t(end - start) < capacity - 1 ? size_t(end - start) : capacity - 1;
    std::memcpy(out, start, n);
    out[n] = 0;
}

// A path below the data root: not absolute, no "..", no colon (drive
// letters and other sources).
bool isBelowRoot(const char* path)
{
    if (path[0] == '/' || path[0] == '\\' || path[0] == 0 || std::strchr(path, ':'))
        return false;
    for (const char* at = path; *at; ++at) {
        // Only whole ".." segments are refused: "maps/../x" fails while "maps/a..b" passes. Both
        // kinds of slash start a segment.
        const bool segmentStart = at == path || at[-1] == '/' || at[-1] == '\\';
        if (segmentStart && at[0] == '.' && at[1] == '.' && (at[2] == 0 || at[2] == '/' || at[2] == '\\'))
            return false;
    }
    return true;
}

// A data path must stay below the data root: a "file:" or "game:" prefix,
// then a path below the root.
bool isDataPath(const char* text)
{
    if (std::strncmp(text, "file:", 5) != 0 && std::strncmp(text, "game:", 5) != 0)
        return false;
    const char* path = text + 5;
    while (path[0] == '/' && path[1] == '/')
        path += 2;
    return isBelowRoot(path);
}

// The directories searched for a data file named without its source. An
// entry is a data path kept whole; lists are appended to and searched in
// the order entries came.
struct SearchEntry {
    SearchEntry* next;
    // The text runs on past the struct. The one byte declared here makes room for the terminator,
    // so an entry is allocated as the struct's size plus the text's length.
    char directory[1];
};

struct SearchLists {
    plat::CriticalSection lock;
    SearchEntry* heads[PDataSearch::kListCount] = {};
};

SearchLists& searchLists()
{
    static SearchLists lists;
    return lists;
}

// Newest first, linked through the handlers themselves, so a registered handler must stay alive
// until it is unregistered.
PStreamHandler* s_streamHandlers = nullptr;

PStream* openFileStreamHandler(const char* name, const char* directory, uint32_t flags)
{
    void* storage = sceneAlloc(sizeof(PFileStream));
    if (!storage)
        return nullptr;
    auto* stream = new (storage) PFileStream();
    // A failed open still returns the stream object; the caller has to check isOpen and delete it.
    stream->open(name, directory, (flags & 1) != 0);
    return stream;
}

PStreamHandler s_fileHandler = {"file", nullptr, &openFileStreamHandler, nullptr};
PStreamHandler s_gameHandler = {"game", nullptr, &openFileStreamHandler, nullptr};

// The process-wide plain clone context.
class PlainCloneContext final : public PCloneContext {
public:
    PResult cloneLink(PLink& copyLink, PObject* copy, PObject* sourceTarget) override
    {
        return setLink(copyLink, copy, sourceTarget);
    }
    PResult recordClone(PObject*, PObject*) override { return kPOk; }
    PObject* findClone(PObject* source, PDatabase* target, PResult* result) override
    {
        return source->clone(target, result);
    }
};

PlainCloneContext s_plainCloneContext;

} // namespace

PCloneContext& plainCloneContext()
{
    return s_plainCloneContext;
}

PLinkRequest* PLink::createRequest(PObject* holder, const char* text) const
{
    PLockedBlockPool* pool = links().requests;
    // There is no pool before startLinkPools or after stopLinkPools, which the callers report as
    // out of memory.
    auto* request = pool ? static_cast<PLinkRequest*>(pool->take()) : nullptr;
    if (!request)
        return nullptr;
    request->text = PStringStore::library().copy(text);
    if (!request->text) {
        pool->give(request);
        return nullptr;
    }
    request->next = nullptr;
    request->holder = holder;
    request->resolved = nullptr;
    copyInto(request->holderStorage);
    return request;
}

PCloneLinkRequest* PLink::createCloneRequest(PObject* holder, PObject* target) const
{
    PLockedBlockPool* pool = links().cloneRequests;
    auto* request = pool ? static_cast<PCloneLinkRequest*>(pool->take()) : nullptr;
    if (!request)
        return nullptr;
    request->next = nullptr;
    request->holder = holder;
    request->sourceTarget = target;
    copyInto(request->holderStorage);
    return request;
}

PResult startLinkPools()
{
    LinkMachinery& m = links();
    m.requests = makeLinkPool(int32_t(sizeof(PLinkRequest)), kLinkRequestsPerBlock, "PLinkRequests");
    m.cloneRequests = makeLinkPool(int32_t(sizeof(PCloneLinkRequest)), kCloneRequestsPerBlock, "PCloneLinkRequests");
    if (!m.requests || !m.cloneRequests) {
        stopLinkPools();
        return kPOutOfMemory;
    }
    return kPOk;
}

void stopLinkPools()
{
    // The requests go first, because deleteLinkRequest gives them back to the pool freed below.
    releaseAllLinkRequests();
    PDataSearch::clear();
    freeLinkPool(links().requests);
    freeLinkPool(links().cloneRequests);
}

PResult startStreamHandlers()
{
    registerStreamHandler(&s_fileHandler);
    registerStreamHandler(&s_gameHandler);
    return kPOk;
}

void stopStreamHandlers()
{
    unregisterStreamHandler(&s_gameHandler);
    unregisterStreamHandler(&s_fileHandler);
}

PResult setLink(PLink& link, PObject* holder, PObject* target)
{
    if (!holder)
        return kPNullPointer;
    PObject* old = link.getTarget();
    if (old == target)
        return kPOk;
    PDatabase* home = holder->getDatabase();
    // Only links across databases are counted. If a holder in town is moved from a target in
    // forest to one in cave, forest loses one and cave gains one; targets in town itself change no
    // count.
    if (old && old->getDatabase() && old->getDatabase() != home)
        old->getDatabase()->addInboundLinks(-1);
    link.setTarget(target);
    if (target && target->getDatabase() && target->getDatabase() != home)
        target->getDatabase()->addInboundLinks(1);
    return kPOk;
}

PResult linkThrough(PObject* holder, PLink& link, PObject* target, PCloneContext* context)
{
    return context ? context->cloneLink(link, holder, target) : setLink(link, holder, target);
}

PResult copyLinkTarget(const PLink& from, PLink& to)
{
    // No holder is given, so the inbound counts kept by setLink cannot be updated and stay as they
    // are.
    to.setTarget(from.getTarget());
    return kPOk;
}

PResult requestLink(PObject* holder, const char* text, PLink& link)
{
    if (!holder || !text)
        return kPNullPointer;
    // Empty text leaves the link untouched, whereas resolveLink clears it.
    if (!text[0])
        return kPOk;
    PDatabase* database = holder->getDatabase();
    if (text[0] == '#' && database) {
        // A target of the wrong kind waits as a request, as it would had it
        // loaded later: resolving fails it with 20 and keeps its text, so a
        // load's result does not depend on the order of the objects.
        PObject* target = database->findObject(text + 1);
        if (target && target->isKindOf(link.targetType()))
            return setLink(link, holder, target);
    }
    PLinkRequest* request = link.createRequest(holder, text);
    if (!request)
        return kPOutOfMemory;
    LinkMachinery& m = links();
    {
        plat::ScopedLock hold(m.pending.lock);
        m.pending.append(request);
    }
    if (database)
        database->addPendingLinks(1);
    // Released last, so that a thread woken by it finds the request already listed and counted in
    // its database.
    linkSemaphore().release(1);
    return kPOk;
}

PResult cancelLinks(PObject* holder, PLink& link)
{
    if (!holder)
        return kPNullPointer;
    setLink(link, holder, nullptr);
    LinkMachinery& m = links();
    PLinkRequest* found = nullptr;
    {
        plat::ScopedLock hold(m.pending.lock);
        PLinkRequest* prev = nullptr;
        for (PLinkRequest* at = m.pending.head; at; prev = at, at = at->next) {
            // matches compares the request's stored link copy with the given link. The first
            // pending match is taken; requests in progress or failed are not searched.
            if (at->link().matches(link)) {
                m.pending.unlinkAfter(prev, at);
                found = at;
                break;
            }
        }
    }
    if (!found)
        return kPOk;
    // Read before the request is deleted, since the holder is reached through it.
    PDatabase* database = found->holder->getDatabase();
    deleteLinkRequest(found);
    settleRequestCounts(database, true);
    return kPOk;
}

PResult moveLink(PObject* holder, PLink& from, PLink& to)
{
    if (!holder)
        return kPNullPointer;
    // The same holder keeps the link, so no database's count changes.
    to.setTarget(from.getTarget());
    from.setTarget(nullptr);
    LinkMachinery& m = links();
    for (RequestList* list : {&m.pending, &m.failed, &m.inProgress}) {
        plat::ScopedLock hold(list->lock);
        for (PLinkRequest* at = list->head; at; at = at->next) {
            // The stored copy still stands for the old link, so it is destroyed and rebuilt from
            // the new one in the same bytes. The request keeps its text, its place in the list and
            // its counts.
            if (at->holder == holder && at->link().matches(from)) {
                at->link().~PLink();
                to.copyInto(at->holderStorage);
            }
        }
    }
    return kPOk;
}

PResult linkText(const PLink& link, const char** text)
{
    LinkMachinery& m = links();
    for (RequestList* list : {&m.pending, &m.failed, &m.inProgress}) {
        plat::ScopedLock hold(list->lock);
        for (PLinkRequest* at = list->head; at; at = at->next) {
            // The text stays the request's property and is valid only until that request is
            // deleted.
            if (at->link().matches(link)) {
                *text = at->text;
                return kPOk;
            }
        }
    }
    return kPNotFound;
}

bool linkIsSet(const PLink& link)
{
    const char* text = nullptr;
    return link.getTarget() || linkText(link, &text) == kPOk;
}

PResult resolveLink(PObject* holder, const char* text, PLink& link)
{
    if (!holder || !text)
        return kPNullPointer;
    if (!text[0])
        return setLink(link, holder, nullptr);
    const char* hash = std::strchr(text, '#');
    PDatabase* database = holder->getDatabase();
    // Text starting with "#" names an object of the holder's own database. Otherwise the part
    // before "#" names a database, loaded from its file if it is not in memory: "town.db#door"
    // copies 7 characters, and "town.db" alone asks for the object called "object".
    if (hash != text) {
        uint32_t handle = 0;
        char name[kDataPathBytes];
        const size_t length = hash ? size_t(hash - text) : std::strlen(text);
        if (length >= sizeof name)
            return kPFileNotFound;
        std::memcpy(name, text, length);
        name[length] = 0;
        if (const PResult result = PDatabase::findByName(name, true, &handle))
            return result;
        database = PDatabase::find(handle);
    }
    if (!database)
        return kPNotFound;
    PObject* target = database->findObject(hash ? hash + 1 : "object");
    if (!target)
        return kPInvalid;
    if (!target->isKindOf(link.targetType()))
        return kPWrongType;
    return setLink(link, holder, target);
}

// Handles one request per call. Returns 0 when it was resolved, 1 when none was pending and 2 when
// resolving or settling the counts failed, so a caller repeats the call to drain the list.
PResult PDatabase::resolveAllLinks(bool wait)
{
    LinkMachinery& m = links();
    if (wait)
        linkSemaphore().wait(plat::kWaitInfinite);
    PLinkRequest* request;
    {
        plat::ScopedLock holdPending(m.pending.lock);
        // Holding both locks makes the move a single step for other threads. They are taken in the
        // order given at RequestList, as on the failure path below, so that two threads cannot
        // block each other.
        plat::ScopedLock holdProgress(m.inProgress.lock);
        request = m.pending.takeHead();
        if (request) {
            // With wait set, the count was taken above. Here it is taken only once a request is in
            // hand, so an empty list costs no count.
            if (!wait)
                linkSemaphore().wait(0);
            m.inProgress.append(request);
        }
    }
    if (!request)
        return 1;
    // No lock is held here, as resolving may load a whole database from its file.
    const PResult resolved = resolveLink(request->holder, request->text, request->link());
    if (resolved != kPOk) {
        plat::ScopedLock holdProgress(m.inProgress.lock);
        plat::ScopedLock holdFailed(m.failed.lock);
        m.inProgress.remove(request);
        // A failed request keeps its text, where linkText can still find it, and its database's
        // pending count is not lowered.
        m.failed.append(request);
        return 2;
    }
    request->resolved = request->link().getTarget();
    PDatabase* database = request->holder->getDatabase();
    {
        plat::ScopedLock holdProgress(m.inProgress.lock);
        m.inProgress.remove(request);
    }
    deleteLinkRequest(request);
    return settleRequestCounts(database, false) != kPOk ? 2 : 0;
}

PResult PDatabase::finishLinks(PDatabase* database)
{
    return database && database->pendingLinkCount() == 0 ? database->notifyLinksResolved() : kPOk;
}

PResult PDatabase::findByName(const char* text, bool loading, uint32_t* handle)
{
    if (handle)
        *handle = 0;
    if (!text)
        return kPNullPointer;
    char base[kDataPathBytes];
    // Loaded databases are looked up by base name alone, so "file:maps/town.db" and "town.db#door"
    // both find a loaded "town.db", whichever directory it came from.
    linkBaseName(text, base, sizeof base);
    if (PDatabase* found = findByName(base)) {
        if (handle)
            *handle = found->m_handle;
        return kPOk;
    }
    if (!loading)
        return kPNotFound;
    char path[kDataPathBytes];
    const char* hash = std::strchr(text, '#');
    const size_t length = hash ? size_t(hash - text) : std::strlen(text);
    if (length >= sizeof path)
        return kPFileNotFound;
    std::memcpy(path, text, length);
    path[length] = 0;
    PResult result;
    PStream* stream = openDataFile(path, 1, nullptr, &result);
    if (!stream)
        return result;
    uint32_t loaded = 0;
    result = loadFromStream(*stream, &loaded);
    deleteStream(stream);
    if (handle)
        *handle = loaded;
    return result;
}

PResult PDatabase::loadFromStream(PStream& stream, uint32_t* handle)
{
    if (handle)
        *handle = 0;
    char base[kDataPathBytes];
    linkBaseName(stream.getName() ? stream.getName() : "", base, sizeof base);
    PResult result;
    const uint32_t created = create(base, &result);
    if (result != kPOk)
        return result;
    PDatabase* database = find(created);
    result = database->load(stream);
    if (result != kPOk) {
        // Undoes create, so a half-loaded database is not left to be found by name.
        destroy(created);
        return result;
    }
    database->signalLoaded();
    if (handle)
        *handle = created;
    return kPOk;
}

void forEachObject(PDatabase* database, bool (*visitor)(PObject* object, void* user), void* user)
{
    PDatabase::ObjectIterator it;
    for (PObject* object = it.begin(database, PObject::staticType()); object; object = it.next())
        if (object->isRegistered() && !visitor(object, user))
            return;
}

namespace {

// Opens a data path (checked already): the directory is up to the last
// slash, the prefix staying on it so the handler of that prefix opens it.
PStream* openDataPath(const char* path, uint32_t flags)
{
    char directory[kDataPathBytes];
    const char* slash = std::strrchr(path, '/');
    // "file:maps/town.db" splits into "file:maps" and "town.db". With no slash, "file:town.db"
    // splits after the fifth character, the length of both prefixes.
    const char* name = slash ? slash + 1 : path + 5;
    const size_t length = slash ? size_t(slash - path) : 5;
    if (length >= sizeof directory)
        return nullptr;
    std::memcpy(directory, path, length);
    directory[length] = 0;
    PStream* stream = (flags & 2) ? openStream(name, directory, flags) : openStreamWrapped(name, directory, flags);
    if (stream && !stream->isOpen()) {
        deleteStream(stream);
        return nullptr;
    }
    return stream;
}

// The first entry of the third list, then the second, under which the
// relative path exists and opens; the first list is not searched.
PStream* openFromSearchLists(const char* relative, uint32_t flags)
{
    SearchLists& lists = searchLists();
    // Held while files are opened, so clear cannot free an entry during the walk.
    plat::ScopedLock hold(lists.lock);
    for (int32_t list : {2, 1}) {
        for (SearchEntry* entry = lists.heads[list]; entry; entry = entry->next) {
            char path[kDataPathBytes];
            const size_t length = std::strlen(entry->directory);
            // PDataSearch::add refuses empty text, so the last character exists. "file:" and
            // "town.db" join as "file:town.db", while "file:maps" needs a slash between.
            const bool joined = entry->directory[length - 1] == ':' || entry->directory[length - 1] == '/';
            const int written = std::snprintf(path, sizeof path, "%s%s%s", entry->directory, joined ? "" : "/", relative);
            // The joined path is checked again as a whole, and path + 5 skips the prefix for the
            // existence test. A path that exists but does not open moves the search on to the next
            // entry.
            if (written < 0 || size_t(written) >= sizeof path || !isDataPath(path) || !fileAccess().exists(path + 5))
                continue;
            if (PStream* stream = openDataPath(path, flags))
                return stream;
        }
    }
    return nullptr;
}

} // namespace

PStream* openDataFile(const char* text, uint32_t flags, PDatabase*, PResult* result)
{
    PResult ignored;
    PResult& out = result ? *result : ignored;
    out = kPFileNotFound;
    if (!text)
        return nullptr;
    // A source names the file itself; anything else is looked for under the
    // search directories. Either way the path stays below the data root.
    PStream* stream = nullptr;
    if (std::strchr(text, ':'))
        stream = isDataPath(text) ? openDataPath(text, flags) : nullptr;
    else if (isBelowRoot(text))
        stream = openFromSearchLists(text, flags);
    if (stream)
        out = kPOk;
    return stream;
}

PResult PDataSearch::add(int32_t list, const char* directory)
{
    if (!directory)
        return kPNullPointer;
    if (list < 0 || list >= kListCount)
        return kPOutOfRange;
    const size_t length = std::strlen(directory);
    // A bare prefix is the root itself; isDataPath refuses it because nothing follows the colon.
    const bool root = std::strcmp(directory, "file:") == 0 || std::strcmp(directory, "game:") == 0;
    if (length >= kDataPathBytes || !(root || isDataPath(directory)))
        return kPFileNotFound;
    void* storage = sceneAlloc(int64_t(sizeof(SearchEntry) + length));
    if (!storage)
        return kPOutOfMemory;
    auto* entry = new (storage) SearchEntry{nullptr, {0}};
    std::memcpy(entry->directory, directory, length + 1);
    SearchLists& lists = searchLists();
    plat::ScopedLock hold(lists.lock);
    // Walks to the end so that entries are searched in the order they were added. A directory
    // added twice is kept twice.
    SearchEntry** at = &lists.heads[list];
    while (*at)
        at = &(*at)->next;
    *at = entry;
    return kPOk;
}

int32_t PDataSearch::count(int32_t list)
{
    if (list < 0 || list >= kListCount)
        return 0;
    SearchLists& lists = searchLists();
    plat::ScopedLock hold(lists.lock);
    int32_t entries = 0;
    for (SearchEntry* entry = lists.heads[list]; entry; entry = entry->next)
        ++entries;
    return entries;
}

void PDataSearch::clear()
{
    SearchLists& lists = searchLists();
    plat::ScopedLock hold(lists.lock);
    for (SearchEntry*& head : lists.heads) {
        while (SearchEntry* entry = head) {
            head = entry->next;
            sceneFree(entry);
        }
    }
}

void deleteStream(PStream* stream)
{
    if (!stream)
        return;
    stream->close();
    // Streams are built in memory from sceneAlloc, so delete would not fit: the destructor runs by
    // hand and sceneFree takes the memory.
    stream->~PStream();
    sceneFree(stream);
}

void registerStreamHandler(PStreamHandler* handler)
{
    // A handler already on the list must not be added again, as this overwrites its next pointer
    // and would break the chain.
    handler->next = s_streamHandlers;
    s_streamHandlers = handler;
}

void unregisterStreamHandler(PStreamHandler* handler)
{
    for (PStreamHandler** at = &s_streamHandlers; *at; at = &(*at)->next) {
        if (*at == handler) {
            *at = handler->next;
            return;
        }
    }
}

PStream* openStream(const char* name, const char* directory, uint32_t flags)
{
    // The first handler whose prefix starts the directory decides, even if it returns null: "file"
    // takes "file:maps". Handlers without a prefix are passed over here and serve
    // openStreamWrapped.
    for (PStreamHandler* h = s_streamHandlers; h; h = h->next)
        if (h->prefix && directory && std::strncmp(directory, h->prefix, std::strlen(h->prefix)) == 0)
            return h->open(name, directory, flags);
    return nullptr;
}

PStream* openStreamWrapped(const char* name, const char* directory, uint32_t flags)
{
    PStream* stream = openStream(name, directory, flags);
    if (!stream || !(flags & 1) || !stream->isOpen())
        return stream;
    for (PStreamHandler* h = s_streamHandlers; h && stream; h = h->next) {
        if (h->prefix || !h->wrap)
            continue;
        PStream* wrapped = h->wrap(stream);
        // A wrapper returns the stream to use from now on, and the next one wraps that. On null
        // the inner stream is still held here and is deleted.
        if (!wrapped) {
            deleteStream(stream);
            return nullptr;
        }
        stream = wrapped;
    }
    return stream;
}

void releaseLinkRequestsOf(PDatabase* database)
{
    LinkMachinery& m = links();
    for (RequestList* list : {&m.pending, &m.failed}) {
        plat::ScopedLock hold(list->lock);
        PLinkRequest* prev = nullptr;
        for (PLinkRequest* at = list->head; at;) {
            PLinkRequest* next = at->next;
            if (at->holder->getDatabase() == database) {
                list->unlinkAfter(prev, at);
                // Failed requests had their count taken when a resolver picked them up, so only
                // pending ones give one up.
                if (list == &m.pending)
                    linkSemaphore().wait(0);
                deleteLinkRequest(at);
            } else {
                prev = at;
            }
            at = next;
        }
    }
}

void releaseAllLinkRequests()
{
    LinkMachinery& m = links();
    // No pool means that no requests are held, and that there is no place to give them back to.
    if (!m.requests)
        return;
    for (RequestList* list : {&m.pending, &m.inProgress, &m.failed}) {
        plat::ScopedLock hold(list->lock);
        while (PLinkRequest* request = list->takeHead())
            deleteLinkRequest(request);
    }
    plat::ScopedLock hold(m.semaphoreLock);
    // Its count would no longer match the emptied list; linkSemaphore makes a new one at zero when
    // next needed.
    m.semaphore.destroy();
}

PObject* PObject::clone(PDatabase* target, PResult* result)
{
    return cloneWith(target, plainCloneContext(), result);
}

// The plain clone: a copy under a unique name made literally from the
// source's id, with its fields copied through the context. With the plain
// context the copy hears that its links resolved at once; a tree clone
// tells every copy once its links are settled.
PObject* PObject::cloneWith(PDatabase* target, PCloneContext& context, PResult* result)
{
    PResult ignored;
    PResult& out = result ? *result : ignored;
    PDatabase* database = target ? target : m_database;
    const PElementType* type = m_elementType;
    if (!type || !type->getFactory()) {
        out = kPInvalid;
        return nullptr;
    }
    PUniqueName name(database, m_id);
    if (!name.getText()) {
        out = name.getResult();
        return nullptr;
    }
    PObject* copy = database->createObject(type, name.getText(), &out);
    if (!copy)
        return nullptr;
    out = database->addObject(copy);
    // Recorded before the fields are copied, so a lookup of this source during the copying finds
    // this copy instead of making another.
    if (out == kPOk)
        out = context.recordClone(this, copy);
    if (out == kPOk)
        out = copyInto(copy, &context);
    // Compares addresses, so only the one shared plain context counts as plain.
    if (out == kPOk && &context == &plainCloneContext())
        out = copy->onLinksResolved();
    if (out != kPOk) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Each record is part of two structures: the tree, keyed by source for lookup, and the nextMade
// chain, which keeps the order the copies were made in.
struct PTreeCloneContext::Record : PTreeNode {
    PObject* source;
    PObject* copy;
    Record* nextMade;
};

PTreeCloneContext::PTreeCloneContext(PDatabase* source, PDatabase* target)
    : m_records(int32_t(sizeof(Record)), kClonedRecordsPerBlock, "PClonedObjectRecord"), m_source(source),
      m_target(target)
{
}

PTreeCloneContext::PTreeCloneContext(PDatabase* source, PDatabase* target, Filter filter, void* user)
    : PTreeCloneContext(source, target)
{
    m_filter = filter;
    m_filterUser = user;
}

bool PTreeCloneContext::waitsForCopy(const PObject* sourceTarget) const
{
    // Links to nothing, to other databases, or met after finish has begun are set at once. The
    // filter, when given, replaces the default test for nodes.
    if (!m_active || !sourceTarget || sourceTarget->getDatabase() != m_source)
        return false;
    return m_filter ? m_filter(sourceTarget->getType(), m_filterUser) : sourceTarget->isKindOf(&PTypes::NODE);
}

void PTreeCloneContext::forEachRecord(void (*visit)(PObject* source, PObject* copy, void* user), void* user) const
{
    for (const Record* record = m_first; record; record = record->nextMade)
        visit(record->source, record->copy, user);
}

PTreeCloneContext::~PTreeCloneContext()
{
    // Requests remain here only if finish did not run; they are dropped and their links stay as
    // they were.
    while (PCloneLinkRequest* request = m_requests) {
        m_requests = request->next;
        request->link().~PLink();
        links().cloneRequests->give(request);
    }
    // The tree is cleared before the pool is released because its nodes live in the pool's blocks.
    m_tree.clear();
    m_records.release();
}

PResult PTreeCloneContext::cloneLink(PLink& copyLink, PObject* copy, PObject* sourceTarget)
{
    if (!waitsForCopy(sourceTarget))
        return setLink(copyLink, copy, sourceTarget);
    PCloneLinkRequest* request = copyLink.createCloneRequest(copy, sourceTarget);
    if (!request)
        return kPOutOfMemory;
    request->next = m_requests;
    m_requests = request;
    return kPOk;
}

PResult PTreeCloneContext::recordClone(PObject* source, PObject* copy)
{
    auto* record = static_cast<Record*>(m_records.take());
    if (!record)
        return kPOutOfMemory;
    new (record) Record();
    record->source = source;
    record->copy = copy;
    record->nextMade = nullptr;
    (m_last ? m_last->nextMade : m_first) = record;
    m_last = record;
    // Ordered by source address; recorded must search with the same order.
    m_tree.insert(record, [](const PTreeNode* a, const PTreeNode* b) {
        return static_cast<const Record*>(a)->source < static_cast<const Record*>(b)->source;
    });
    return kPOk;
}

PObject* PTreeCloneContext::recorded(const PObject* source) const
{
    PTreeNode* node = m_tree.find([source](const PTreeNode* at) {
        const PObject* key = static_cast<const Record*>(at)->source;
        return source < key ? -1 : source > key ? 1 : 0;
    });
    return node ? static_cast<Record*>(node)->copy : nullptr;
}

PObject* PTreeCloneContext::findClone(PObject* source, PDatabase* target, PResult* result)
{
    // A source already copied in this context gives the same copy again, so objects that share a
    // reference go on sharing it.
    if (PObject* copy = recorded(source)) {
        if (result)
            *result = kPOk;
        return copy;
    }
    return source->cloneWith(target ? target : m_target, *this, result);
}

bool PTreeCloneContext::shouldClone(const PElementType* type) const
{
    // A filter is asked at any time, while the default for nodes answers true only until finish
    // starts.
    if (m_filter)
        return type && m_filter(type, m_filterUser);
    return m_active && type && type->isKindOf(&PTypes::NODE);
}

PResult PTreeCloneContext::finish()
{
    // Turned off first, so links of copies made inside the loop are set directly rather than added
    // to m_requests.
    m_active = false;
    PResult result = kPOk;
    while (PCloneLinkRequest* request = m_requests) {
        m_requests = request->next;
        PObject* copy = recorded(request->sourceTarget);
        // Per-copy objects not met in the subtree are copied now, once.
        if (!copy && m_filter) {
            PResult made = kPOk;
            copy = findClone(request->sourceTarget, m_target, &made);
            if (!copy && result == kPOk)
                result = made;
        }
        // With no copy, the link falls back to the original object. The first error is kept, but
        // the loop goes on so that every request is destroyed and returned to the pool.
        const PResult set = setLink(request->link(), request->holder, copy ? copy : request->sourceTarget);
        if (result == kPOk)
            result = set;
        request->link().~PLink();
        links().cloneRequests->give(request);
    }
    // Runs after the waiting links are set, so a copy may follow its links to other copies. The
    // order is by source address, not by creation, and it stops at the first error.
    for (PTreeNode* node = m_tree.first(); node && result == kPOk; node = PIntrusiveTree::next(node))
        result = static_cast<Record*>(node)->copy->onLinksResolved();
    return result;
}

PObject* cloneTree(PObject* source, PDatabase* target, PResult* result)
{
    PResult ignored;
    PResult& out = result ? *result : ignored;
    if (!source) {
        out = kPNullPointer;
        return nullptr;
    }
    PTreeCloneContext context(source->getDatabase(), target ? target : source->getDatabase());
    PObject* copy = source->cloneWith(target, context, &out);
    if (!copy)
        return nullptr;
    // If this fails the copy is still returned, so the caller has to look at the result as well as
    // the pointer.
    out = context.finish();
    return copy;
}
