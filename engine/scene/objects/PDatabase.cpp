/*
 * Keeps the process-wide registry of scene databases and the object storage inside each one. A
 * handle or a name leads through the registry, under its lock, to a PDatabase, which builds
 * objects through their type's factory and block pool and then registers them. Registered objects
 * sit in two structures at once: a single chain, divided by one fixed entry per pooled type, which
 * serves iteration, and a hash-split set of trees, which serves lookup by id. createObject only
 * builds an object; addObject puts it into both structures and tells the listeners. Tear-down
 * releases links first, then objects, then the pools and tables they relied on.
 */
#include "engine/scene/objects/PDatabase.h"

#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/sys/lock.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The lock covers the tree, both numbers and the names of registered databases. It is taken again
// by the same thread in nested calls, such as create calling findByName, so it has to be
// re-entrant.
struct DatabaseRegistry {
    plat::CriticalSection lock;
    PIntrusiveTree tree; // by handle
    // The last handle given out. It is raised before use, so the first database gets 1 and 0 stays
    // free to mean none.
    uint32_t counter = 0;
    // Handle of the internal database, 0 while there is none. destroyHandle and destroyAll clear
    // it, so that getInternal makes a new one instead of returning a dead handle.
    uint32_t internal = 0;
};

DatabaseRegistry& databaseRegistry()
{
    // Built on the first call, which lets static initialisers elsewhere use the registry whatever
    // order they run in.
    static DatabaseRegistry r;
    return r;
}

// Guards every database's count of pending links.
plat::CriticalSection& pendingLinksLock()
{
    static plat::CriticalSection lock;
    return lock;
}

// Null means the system's time() is used; see make.
time_t (*s_databaseClock)() = nullptr;

constexpr int32_t kDatabaseIdFreeBatch = 16;
// Must agree with the initial m_bucketShift of 28: 32 - 28 leaves 4 bits, which address 16
// buckets. A smaller array would let bucketFor index past its end.
constexpr int32_t kDatabaseFirstIdBuckets = 16;

// Orders by hash first and compares the text only when the hashes are equal, so most steps of a
// lookup cost one integer comparison. Insertion and lookup must both use this order, or a search
// would turn into the wrong branch.
int compareObjectId(uint32_t hash, const char* id, const PObject* object)
{
    const uint32_t other = object->getIdHash();
    if (hash != other)
        return hash < other ? -1 : 1;
    return std::strcmp(id, object->getId());
}

} // namespace

const PElementType* PDatabase::getType() const
{
    return &PTypes::PSSGDATABASE;
}

void PDatabase::setClock(time_t (*now)())
{
    s_databaseClock = now;
}

// Builds a database without registering it; create assigns the handle and inserts it in the tree.
// The memory comes from sceneAlloc with placement new, so it has to be given back by an explicit
// destructor call and sceneFree, as deleteRegistered does.
PDatabase* PDatabase::make(const char* name)
{
    void* storage = sceneAlloc(sizeof(PDatabase));
    if (!storage)
        return nullptr;
    PDatabase* db = new (storage) PDatabase();
    const PTypeRegistry& types = PTypeRegistry::global();
    // One entry more than there are pooled types: the last is the end entry. Index checks
    // elsewhere therefore compare with m_entryCount - 1, which keeps the end entry from being used
    // as a type's.
    db->m_entryCount = types.poolOrderCount() + 1;
    db->m_entries = static_cast<PoolEntry*>(sceneAlloc(int64_t(db->m_entryCount) * int64_t(sizeof(PoolEntry))));
    db->m_name = PStringStore::library().copy(name);
    db->m_idBuckets = static_cast<PIntrusiveTree*>(sceneAlloc(int64_t(kDatabaseFirstIdBuckets) * int64_t(sizeof(PIntrusiveTree))));
    if (db->m_idBuckets)
        for (int32_t b = 0; b < kDatabaseFirstIdBuckets; ++b)
            new (&db->m_idBuckets[b]) PIntrusiveTree();
    if (void* cache = sceneAlloc(sizeof(PTransformCache))) {
        db->m_transformCache = new (cache) PTransformCache();
        if (!db->m_transformCache->isValid()) {
            db->m_transformCache->~PTransformCache();
            sceneFree(cache);
            db->m_transformCache = nullptr;
        }
    }
    if (!db->m_entries || !db->m_name || !db->m_idBuckets || !db->m_transformCache ||
        !db->m_loadedEvent.create(plat::Event::Reset::Manual)) {
        db->~PDatabase();
        sceneFree(db);
        return nullptr;
    }
    for (int32_t k = 0; k < db->m_entryCount; ++k) {
        PoolEntry* e = new (&db->m_entries[k]) PoolEntry();
        const bool end = k == db->m_entryCount - 1;
        // Real depths are shifted up by one so that the end entry's 0 is below them. A type at
        // depth 0 gets 1, and the end entry then stops an iteration started at any type.
        e->depth = end ? 0 : types.poolOrder()[k].depth + 1;
        e->type = end ? nullptr : types.poolOrder()[k].type;
        e->pool = nullptr;
        e->prev = k > 0 ? &db->m_entries[k - 1] : nullptr;
        // The entries are joined into one chain from the start; objects are later spliced in
        // between them, so a walk from entry 0 meets each type's entry followed by its objects.
        if (k > 0)
            db->m_entries[k - 1].next = e;
    }
    const time_t now = s_databaseClock ? s_databaseClock() : time(nullptr);
    struct tm local;
    // tm_mon counts from 0 and tm_year from 1900, so month 0 prints as 01 and year 100 as 2000. If
    // the conversion fails, the date stays the empty string.
    if (localtime_r(&now, &local))
        std::snprintf(db->m_creationDate, kTextCapacity, "%02d:%02d:%02d on %02d/%02d/%02d", local.tm_hour,
                      local.tm_min, local.tm_sec, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    return db;
}

// Lookup and insertion happen under one hold of the lock, so two threads asking for the same name
// cannot both make it. A taken name still yields a usable handle, with kPDuplicate as the result;
// only a return of 0 means there is no database.
uint32_t PDatabase::create(const char* name, PResult* result)
{
    PResult ignored;
    PResult& out = result ? *result : ignored;
    if (!name) {
        out = kPNullPointer;
        return 0;
    }
    DatabaseRegistry& r = databaseRegistry();
    plat::ScopedLock hold(r.lock);
    if (PDatabase* existing = findByName(name)) {
        out = kPDuplicate;
        return existing->m_handle;
    }
    PDatabase* db = make(name);
    if (!db) {
        out = kPOutOfMemory;
        return 0;
    }
    db->m_handle = ++r.counter;
    r.tree.insert(db, [](const PTreeNode* a, const PTreeNode* b) {
        return static_cast<const PDatabase*>(a)->m_handle < static_cast<const PDatabase*>(b)->m_handle;
    });
    out = kPOk;
    return db->m_handle;
}

// The lock covers the lookup only. The returned pointer is good until the database is destroyed,
// and the caller has to see to that.
PDatabase* PDatabase::find(uint32_t handle)
{
    DatabaseRegistry& r = databaseRegistry();
    plat::ScopedLock hold(r.lock);
    PTreeNode* node = r.tree.find([handle](const PTreeNode* at) {
        const uint32_t h = static_cast<const PDatabase*>(at)->m_handle;
        return handle < h ? -1 : handle > h ? 1 : 0;
    });
    return node ? fromNode(node) : nullptr;
}

PDatabase* PDatabase::findByName(const char* name)
{
    if (!name)
        return nullptr;
    DatabaseRegistry& r = databaseRegistry();
    plat::ScopedLock hold(r.lock);
    for (PTreeNode* node = r.tree.first(); node; node = PIntrusiveTree::next(node))
        if (std::strcmp(fromNode(node)->m_name, name) == 0)
            return fromNode(node);
    return nullptr;
}

int32_t PDatabase::registeredCount()
{
    DatabaseRegistry& r = databaseRegistry();
    plat::ScopedLock hold(r.lock);
    return r.tree.count();
}

PResult PDatabase::destroy(uint32_t handle)
{
    return destroyHandle(handle, false);
}

// Checks and unregisters under the lock, then deletes outside it. Since the erase happens under
// the lock, only one caller can obtain a given database for deletion; a second call with the same
// handle gets kPNotFound, as does handle 0. evenIfLinked skips the inbound link test, which
// destroyAll needs because databases may link to one another.
PResult PDatabase::destroyHandle(uint32_t handle, bool evenIfLinked)
{
    PDatabase* db;
    {
        DatabaseRegistry& r = databaseRegistry();
        plat::ScopedLock hold(r.lock);
        db = handle ? find(handle) : nullptr;
        if (!db)
            return kPNotFound;
        if (!evenIfLinked && db->inboundLinkCount() > 0)
            return kPInsufficientInformation; // still linked from elsewhere
        r.tree.erase(db);
        if (r.internal == handle)
            r.internal = 0;
    }
    releaseLinkRequestsOf(db);
    deleteRegistered(db);
    return kPOk;
}

void PDatabase::deleteRegistered(PDatabase* database)
{
    database->~PDatabase();
    sceneFree(database);
}

uint32_t PDatabase::getInternal()
{
    DatabaseRegistry& r = databaseRegistry();
    plat::ScopedLock hold(r.lock);
    if (r.internal == 0) {
        PResult result;
        // A database already registered under this name is accepted too, since create returns its
        // handle along with kPDuplicate.
        const uint32_t handle = create(kInternalName, &result);
        if (handle == 0)
            return 0;
        r.internal = handle;
        // Nothing is going to be loaded into it, so it is marked at once; otherwise waitLoaded on
        // it would block.
        find(handle)->signalLoaded();
    }
    return r.internal;
}

uint32_t PDatabase::internalHandle()
{
    DatabaseRegistry& r = databaseRegistry();
    plat::ScopedLock hold(r.lock);
    return r.internal;
}

void PDatabase::destroyAll()
{
    DatabaseRegistry& r = databaseRegistry();
    // Links first, so that no database is held by another's.
    {
        plat::ScopedLock hold(r.lock);
        for (PTreeNode* node = r.tree.first(); node; node = PIntrusiveTree::next(node))
            fromNode(node)->releaseAllLinks();
    }
    // Each round searches again from the first node, because destroyHandle takes the lock itself
    // and erases from the tree. No node pointer is kept across the unlocked gap.
    for (;;) {
        uint32_t handle = 0;
        {
            plat::ScopedLock hold(r.lock);
            for (PTreeNode* node = r.tree.first(); node && handle == 0; node = PIntrusiveTree::next(node))
                if (fromNode(node)->m_handle != r.internal)
                    handle = fromNode(node)->m_handle;
        }
        if (handle == 0)
            break;
        destroyHandle(handle, true);
    }
    {
        // What remains is normally just the internal database. It goes last, after the databases
        // that may have used its objects.
        plat::ScopedLock hold(r.lock);
        for (PTreeNode* node = r.tree.first(); node; node = PIntrusiveTree::next(node))
            fromNode(node)->releaseAllLinks();
        while (PTreeNode* node = r.tree.first()) {
            r.tree.erase(node);
            deleteRegistered(fromNode(node));
        }
        r.internal = 0;
    }
    releaseAllLinkRequests();
}

// The order of the steps matters: the id strings and objects go while the chain is intact, the
// pools after the objects stored in them, and the entries after the pools they point to.
PDatabase::~PDatabase()
{
    releaseAllLinks();
    // From here objects leave only the pool chain; the index goes whole.
    m_dying = true;
    // Ids go in batches under one lock of the string store, walked in the
    // chain's (address) order.
    PStringStore& strings = PStringStore::library();
    // Holds id pointers until there are 16 to free in one call. With 40 ids, two full batches go
    // inside the loop and the last 8 in the call after it.
    const char* batch[kDatabaseIdFreeBatch];
    int32_t pending = 0;
    int32_t ownerless = 0;
    for (PPoolLink* link = m_entries ? &m_entries[0] : nullptr; link; link = link->next) {
        if (isEntry(link))
            continue;
        PObject* object = PObject::fromPoolLink(link);
        if (object->m_id && object->m_id != PObject::kBeingLoaded) {
            batch[pending++] = object->m_id;
            if (pending == kDatabaseIdFreeBatch) {
                strings.freeMany(batch, pending);
                pending = 0;
            }
        }
        // The string is freed with its batch, so the object must not go on pointing at it.
        // kBeingLoaded is the marker that the test above takes to mean there is no string to free.
        object->m_id = PObject::kBeingLoaded;
        ownerless += object->m_owner ? 0 : 1;
    }
    strings.freeMany(batch, pending);
    // Objects with an owner are left to it.
    auto** objects = static_cast<PObject**>(sceneAlloc(int64_t(ownerless) * int64_t(sizeof(PObject*))));
    // The ownerless objects are collected before the first delete, because deleting while walking
    // would pull links out from under the walk. If the array cannot be had, the loop below does
    // the whole job.
    if (objects) {
        int32_t n = 0;
        for (PPoolLink* link = m_entries ? &m_entries[0] : nullptr; link; link = link->next)
            if (!isEntry(link) && !PObject::fromPoolLink(link)->m_owner)
                objects[n++] = PObject::fromPoolLink(link);
        for (int32_t i = 0; i < n; ++i)
            delete objects[i];
        sceneFree(objects);
    }
    // Takes what the array pass left, rescanning from the head after each delete, which is slower
    // but needs no memory. It ends only because a deleted object leaves the pool chain.
    while (PObject* object = firstOwnerless())
        delete object;
    for (int32_t k = 0; m_entries && k < m_entryCount; ++k) {
        if (PBlockPool* pool = m_entries[k].pool) {
            pool->~PBlockPool();
            sceneFree(pool);
        }
    }
    sceneFree(m_entries);
    m_entries = nullptr;
    PStringStore::library().free(m_name);
    m_name = nullptr;
    m_loadedEvent.destroy();
    PStringStore::library().releaseEmptyChunks();
    // Listeners are not owned here and may outlive the database, so their back pointer is cleared.
    for (PDatabaseListener* l = m_listeners; l; l = l->m_next)
        l->m_database = nullptr;
    sceneFree(m_idBuckets);
    m_idBuckets = nullptr;
    // Frees the records only, not the nodes they name. The back links are not repaired, since the
    // list is never walked backwards here.
    while (m_rootNodes.next != &m_rootNodes) {
        RootNodeRecord* record = m_rootNodes.next;
        m_rootNodes.next = record->next;
        sceneFree(record);
    }
    // Last: every node's destructor gives its slot back to it.
    if (m_transformCache) {
        m_transformCache->~PTransformCache();
        sceneFree(m_transformCache);
        m_transformCache = nullptr;
    }
}

PObject* PDatabase::firstOwnerless() const
{
    for (PPoolLink* link = m_entries ? &m_entries[0] : nullptr; link; link = link->next)
        if (!isEntry(link) && !PObject::fromPoolLink(link)->m_owner)
            return PObject::fromPoolLink(link);
    return nullptr;
}

// The multiplication wraps at 32 bits and spreads the hash into the top bits, which the shift
// keeps. With 16 buckets, hash 1 gives 0x9E3779B1 >> 28 = 9 and hash 2 gives 0x3C6EF362 >> 28 = 3.
PIntrusiveTree& PDatabase::bucketFor(uint32_t hash) const
{
    return m_idBuckets[(hash * 0x9E3779B1u) >> m_bucketShift];
}

// Four times the buckets once there are more objects than buckets; when the
// memory cannot be had the index stays as it is, only slower. Registered
// objects are all in the pool chain, which is walked in address order.
void PDatabase::growIndex()
{
    // Recovers the bucket count from the shift. At 28 it is 16, so the 17th object brings 64
    // buckets and a shift of 26. Growth stops at a shift of 10, which is 4194304 buckets.
    const uint32_t count = 1u << (32 - m_bucketShift);
    if (uint32_t(m_objectCount) <= count || m_bucketShift <= 10)
        return;
    const uint32_t grown = count * 4;
    auto* buckets = static_cast<PIntrusiveTree*>(sceneAlloc(int64_t(grown) * int64_t(sizeof(PIntrusiveTree))));
    if (!buckets)
        return;
    for (uint32_t b = 0; b < grown; ++b)
        new (&buckets[b]) PIntrusiveTree();
    // The old trees can be dropped without erasing from them: their nodes are part of the objects
    // and are linked afresh below. The shift has to change together with the array, before
    // bucketFor is called again.
    sceneFree(m_idBuckets);
    m_idBuckets = buckets;
    m_bucketShift -= 2;
    for (PPoolLink* link = &m_entries[0]; link; link = link->next) {
        if (isEntry(link) || !PObject::fromPoolLink(link)->isRegistered())
            continue;
        PObject* object = PObject::fromPoolLink(link);
        bucketFor(object->getIdHash()).insert(object->idNode(), [](const PTreeNode* a, const PTreeNode* b) {
            const PObject* oa = PObject::fromIdNode(a);
            return compareObjectId(oa->getIdHash(), oa->getId(), PObject::fromIdNode(b)) < 0;
        });
    }
}

PResult PDatabase::setName(const char* name)
{
    if (!name)
        return kPNullPointer;
    // Held across the check and the change, so that no other thread can register the name in
    // between.
    DatabaseRegistry& r = databaseRegistry();
    plat::ScopedLock hold(r.lock);
    // Has to come before findByName, which would find this very database and report a duplicate.
    if (m_name && std::strcmp(m_name, name) == 0)
        return kPOk;
    if (findByName(name))
        return kPDuplicate;
    // The copy is made before the old name is freed, so a failed allocation leaves the database
    // with its old name.
    char* copy = PStringStore::library().copy(name);
    if (!copy)
        return kPOutOfMemory;
    PStringStore::library().free(m_name);
    m_name = copy;
    return kPOk;
}

// Makes the pool on first demand and returns null for an index out of range or when memory runs
// out. poolFor, by contrast, only looks and never makes one.
PBlockPool* PDatabase::entryPool(int32_t index)
{
    if (index < 0 || index >= m_entryCount - 1)
        return nullptr;
    PoolEntry& entry = m_entries[index];
    if (!entry.pool) {
        void* storage = sceneAlloc(sizeof(PBlockPool));
        if (!storage)
            return nullptr;
        // Element size, block size and name come from the entry's own type, not from the type that
        // led here by its pool-share index. Each element also has room for the object header.
        entry.pool = new (storage) PBlockPool(entry.type->getInstanceSize() + int32_t(PObject::kHeaderBytes),
                                              entry.type->getElementsPerBlock(), entry.type->getName());
    }
    return entry.pool;
}

PBlockPool* PDatabase::poolFor(const PElementType* type) const
{
    const int32_t index = type->getPoolShareIndex();
    return index >= 0 && index < m_entryCount - 1 ? m_entries[index].pool : nullptr;
}

// The result is not in the id index until addObject is called. A type without a factory gives
// kPInsufficientInformation.
PObject* PDatabase::createObject(const PElementType* type, const char* id, PResult* result)
{
    PResult ignored;
    PResult& out = result ? *result : ignored;
    if (!id || !type) {
        out = kPNullPointer;
        return nullptr;
    }
    if (!type->getFactory()) {
        out = kPInsufficientInformation;
        return nullptr;
    }
    PBlockPool* pool = nullptr;
    // Types of instance size 0, or without a valid pool-share index, leave pool null, and the
    // factory is called with that.
    if (type->getInstanceSize() != 0 && type->getPoolShareIndex() >= 0 && type->getPoolShareIndex() < m_entryCount - 1) {
        pool = entryPool(type->getPoolShareIndex());
        if (!pool) {
            out = kPOutOfMemory;
            return nullptr;
        }
    }
    PObject* object = type->getFactory()(pool, this, id);
    if (!object) {
        out = kPOutOfMemory;
        return nullptr;
    }
    if (!object->m_id) {
        // The constructor refused the id: taken, or its copy failed.
        delete object;
        out = hasObject(id) ? kPDuplicate : kPOutOfMemory;
        return nullptr;
    }
    // Records the requested element type, which may be more specific than the class the factory
    // built.
    object->setElementType(type);
    out = kPOk;
    return object;
}

PObject* PDatabase::createAndAdd(const PElementType* type, const char* id, PResult* result)
{
    PResult ignored;
    PResult& out = result ? *result : ignored;
    PObject* object = createObject(type, id, &out);
    // addObject's code goes straight into out, so the caller learns why the object was dropped,
    // for example kPDuplicate.
    if (object && (out = addObject(object)) != kPOk) {
        delete object;
        return nullptr;
    }
    return object;
}

// Climbs from the object's class type to the nearest ancestor with a pool index, so an object of
// an unpooled subtype is chained under its pooled parent.
PDatabase::PoolEntry* PDatabase::classEntry(const PObject* object) const
{
    for (const PElementType* t = object->getType(); t; t = t->getParent())
        if (t->getPoolIndex() >= 0 && t->getPoolIndex() < m_entryCount - 1)
            return &m_entries[t->getPoolIndex()];
    return nullptr;
}

void PDatabase::linkIntoPool(PObject* object)
{
    // An object of no pooled type (made before start-up sized the chain)
    // goes after the end entry, where no iteration reaches it.
    PoolEntry* entry = classEntry(object);
    if (!entry)
        entry = &m_entries[m_entryCount - 1];
    // Inserts directly behind the entry: adding A and then B gives entry, B, A. A linked object
    // thus has a non-null prev at all times, which is what addObject, removeObject and
    // unlinkFromPool test for membership.
    PPoolLink* link = object->poolLink();
    link->prev = entry;
    link->next = entry->next;
    if (entry->next)
        entry->next->prev = link;
    entry->next = link;
}

void PDatabase::unlinkFromPool(PObject* object)
{
    PPoolLink* link = object->poolLink();
    if (!link->prev)
        return;
    link->prev->next = link->next;
    if (link->next)
        link->next->prev = link->prev;
    link->next = nullptr;
    link->prev = nullptr;
}

PObject* PDatabase::findObjectHashed(uint32_t hash, const char* id) const
{
    PTreeNode* node =
        bucketFor(hash).find([hash, id](const PTreeNode* at) { return compareObjectId(hash, id, PObject::fromIdNode(at)); });
    return node ? PObject::fromIdNode(node) : nullptr;
}

PObject* PDatabase::findObject(const char* id) const
{
    return id ? findObjectHashed(PElementType::hashName(id), id) : nullptr;
}

bool PDatabase::hasObject(const char* id) const
{
    return findObject(id) != nullptr;
}

// Adding an object twice is harmless: the second call returns kPOk and tells no listener. On a
// duplicate id the count and the listeners are left alone, but the object is already in the pool
// chain; createAndAdd then deletes it.
PResult PDatabase::addObject(PObject* object)
{
    if (!object)
        return kPNullPointer;
    if (!object->m_id)
        return kPInvalid;
    if (object->isRegistered())
        return kPOk;
    if (!object->poolLink()->prev)
        linkIntoPool(object);
    const uint32_t hash = PElementType::hashName(object->m_id);
    const char* id = object->m_id;
    // Stored before the insertion, because later comparisons and growIndex read the hash from the
    // object rather than compute it again.
    object->idHash = hash;
    if (bucketFor(hash).insertUnique(object->idNode(), [hash, id](const PTreeNode* at) {
            return compareObjectId(hash, id, PObject::fromIdNode(at));
        }))
        return kPDuplicate;
    ++m_objectCount;
    growIndex();
    // Listeners are told after the index is up to date, so they can already find the object by id.
    // The most recently added listener hears first.
    for (PDatabaseListener* l = m_listeners; l; l = l->m_next)
        l->objectAdded(object);
    return kPOk;
}

PResult PDatabase::removeObject(PObject* object)
{
    if (!object)
        return kPNullPointer;
    // Has to be read before unlinkFromPool, which clears prev. An object that was in neither
    // structure is accepted silently and no listener is told.
    const bool wasIn = object->isRegistered() || object->poolLink()->prev;
    unlinkFromPool(object);
    if (object->isRegistered()) {
        // During destruction the index is discarded whole, so the cost of erasing node by node is
        // saved; only the count is kept up.
        if (!m_dying)
            bucketFor(object->getIdHash()).erase(object->idNode());
        --m_objectCount;
    }
    if (wasIn)
        for (PDatabaseListener* l = m_listeners; l; l = l->m_next)
            l->objectRemoved(object);
    return kPOk;
}

PResult PDatabase::addRootNode(PObject* node)
{
    if (!node || !node->isKindOf(&PTypes::ROOTNODE))
        return kPInvalid;
    // The list is a ring closed by m_rootNodes itself, so appending at the tail needs no empty
    // case and the order of adding is kept. A node added twice gets two records, and
    // removeRootNode takes out the first only.
    auto* record = static_cast<RootNodeRecord*>(sceneAlloc(sizeof(RootNodeRecord)));
    if (!record)
        return kPOutOfMemory;
    record->node = node;
    record->next = &m_rootNodes;
    record->prev = m_rootNodes.prev;
    m_rootNodes.prev->next = record;
    m_rootNodes.prev = record;
    ++m_rootNodeCount;
    return kPOk;
}

PObject* PDatabase::firstRootNode() const
{
    for (const RootNodeRecord* record = m_rootNodes.next; record != &m_rootNodes; record = record->next)
        if (record->node)
            return record->node;
    return nullptr;
}

PResult PDatabase::removeRootNode(PObject* node)
{
    if (!node || !node->isKindOf(&PTypes::ROOTNODE))
        return kPInvalid;
    for (RootNodeRecord* record = m_rootNodes.next; record != &m_rootNodes; record = record->next) {
        if (record->node == node) {
            record->prev->next = record->next;
            record->next->prev = record->prev;
            sceneFree(record);
            --m_rootNodeCount;
            return kPOk;
        }
    }
    return kPInvalid;
}

// A type that uses no pool has nothing to reserve, which counts as success. With a count of 0 or
// less the pool is made but not grown.
PResult PDatabase::reserve(const PElementType* type, int32_t count)
{
    if (!type || type->getInstanceSize() == 0 || type->getPoolShareIndex() < 0 ||
        type->getPoolShareIndex() >= m_entryCount - 1)
        return kPOk;
    PBlockPool* pool = entryPool(type->getPoolShareIndex());
    if (!pool || (count > 0 && !pool->grow(count)))
        return kPOutOfMemory;
    return kPOk;
}

void PDatabase::signalLoaded()
{
    // Set before the event is signalled, with release order matching the acquire in isLoaded, so a
    // thread that sees true also sees what was written before it. Later calls to waitLoaded then
    // skip the event altogether.
    __atomic_store_n(&m_loaded, true, __ATOMIC_RELEASE);
    // The event stays open until the database goes: a thread may still be
    // waiting on it.
    m_loadedEvent.signal();
}

void PDatabase::waitLoaded()
{
    if (!isLoaded())
        m_loadedEvent.wait(plat::kWaitInfinite);
}

int32_t PDatabase::pendingLinkCount() const
{
    plat::ScopedLock hold(pendingLinksLock());
    return m_pendingLinks;
}

// delta may be negative when links are settled. The one lock is shared by the link counts of all
// databases, apart from the registry lock.
void PDatabase::addPendingLinks(int32_t delta)
{
    plat::ScopedLock hold(pendingLinksLock());
    m_pendingLinks += delta;
}

int32_t PDatabase::inboundLinkCount() const
{
    plat::ScopedLock hold(pendingLinksLock());
    return m_inboundLinks;
}

void PDatabase::addInboundLinks(int32_t delta)
{
    plat::ScopedLock hold(pendingLinksLock());
    m_inboundLinks += delta;
}

// Stops at the first object that reports something other than kPOk and returns that code; the
// objects after it are not called.
PResult PDatabase::notifyLinksResolved()
{
    ObjectIterator it;
    for (PObject* object = it.begin(this, &PTypes::XXX); object; object = it.next())
        if (const PResult result = object->onLinksResolved())
            return result;
    return kPOk;
}

// The iterator reads the current object's next link after the call, so releaseUserData must not
// take that object out of the chain.
void PDatabase::releaseAllLinks()
{
    ObjectIterator it;
    for (PObject* object = it.begin(this, &PTypes::XXX); object; object = it.next())
        object->releaseUserData();
}

// The listener carries its own list link, so it can be on one database's list only and has to stay
// alive until it is removed or the database goes.
void PDatabase::addListener(PDatabaseListener* listener)
{
    listener->m_database = this;
    listener->m_next = m_listeners;
    m_listeners = listener;
}

void PDatabase::removeListener(PDatabaseListener* listener)
{
    // Walks the address of each link rather than the listener, so removing the first one needs no
    // special case. A listener that is not in the list is left untouched.
    for (PDatabaseListener** at = &m_listeners; *at; at = &(*at)->m_next) {
        if (*at == listener) {
            *at = listener->m_next;
            listener->m_next = nullptr;
            listener->m_database = nullptr;
            return;
        }
    }
}

// An unpooled or null type yields null at once. Otherwise the walk starts behind the type's entry
// and remembers its depth, which tells advance where the subtypes end.
PObject* PDatabase::ObjectIterator::begin(const PDatabase* database, const PElementType* type)
{
    m_database = database;
    m_at = nullptr;
    const int32_t index = type ? type->getPoolIndex() : -1;
    if (index < 0 || index >= database->m_entryCount - 1)
        return nullptr;
    m_depth = database->m_entries[index].depth;
    return advance(database->m_entries[index].next);
}

PObject* PDatabase::ObjectIterator::next()
{
    return m_at ? advance(m_at->next) : nullptr;
}

// Subtypes follow their parent in the chain with a greater depth. Given entries A 1, B 2, C 3, D 2
// and end 0, a walk from B returns B's objects, passes C's entry because 3 > 2, returns C's
// objects, and stops at D because 2 <= 2.
PObject* PDatabase::ObjectIterator::advance(PPoolLink* link)
{
    for (; link; link = link->next) {
        if (m_database->isEntry(link)) {
            if (static_cast<PoolEntry*>(link)->depth <= m_depth)
                break;
            continue;
        }
        m_at = link;
        return PObject::fromPoolLink(link);
    }
    // Makes further calls to next return null instead of starting again from the last object.
    m_at = nullptr;
    return nullptr;
}
