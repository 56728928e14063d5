#pragma once
// A scene database (the element PSSGDATABASE): it owns every object loaded
// from one scene file or made for one purpose, keeps them in per-type pools
// chained in pooled-type order and in an id index, and lists its root
// nodes. The rest of the program holds databases by a 32-bit handle (0 is
// none) and finds them through the process-wide registry.
#include "engine/scene/containers/PIntrusiveTree.h"
#include "engine/scene/objects/PObject.h"
#include "engine/scene/types/PResult.h"
#include "engine/scene/types/PTypedBase.h"
#include "platform/sys/event.h"

#include <cstdint>
#include <ctime>

class PBinaryFile;
class PBlockPool;
class PCameraNode;
class PDataBlock;
class PDatabase;
class PFileFormat;
class PRenderStream;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderStreamInstance;
class PSegmentSet;
class PStream;
class PTransformCache;

// Told of objects joining and leaving a database's id index.
class PDatabaseListener {
public:
    virtual void objectAdded(PObject* object) = 0;
    virtual void objectRemoved(PObject* object) = 0;

protected:
    ~PDatabaseListener() = default;

private:
    friend class PDatabase;
    PDatabaseListener* m_next = nullptr;
    PDatabase* m_database = nullptr;
};

class PDatabase : public PTypedBase, private PTreeNode {
public:
    static constexpr int32_t kTextCapacity = 256;
    static constexpr const char* kInternalName = "ZADAInternalDatabase";

    const PElementType* getType() const override;

    // A new registered database (result 0), or the handle of the one
    // already registered under the name (result 18); 0 with 13 when it
    // cannot be made. result may be null.
    static uint32_t create(const char* name, PResult* result);
    static PDatabase* find(uint32_t handle);
    // The registered database of that name; nothing is loaded.
    static PDatabase* findByName(const char* name);
    // 19 when no database has the handle; 7 while objects of other
    // databases link into it; otherwise its link requests go, the database
    // is deleted, and 0.
    static PResult destroy(uint32_t handle);
    // The handle of "ZADAInternalDatabase", made (and marked loaded) on
    // first use.
    static uint32_t getInternal();
    // The internal database's handle, 0 while it does not exist.
    static uint32_t internalHandle();
    // Every database: those other than the internal one first, then links,
    // then the rest.
    static void destroyAll();
    static int32_t registeredCount();
    // The registered database named by the text's base name (after the last
    // slash, before any "#"): 0 and its handle; else 19 without loading, or
    // with loading the result of loading the data file the text names.
    static PResult findByName(const char* text, bool loading, uint32_t* handle);
    // A new database named after the stream's file, loaded and marked loaded;
    // on failure it is destroyed and the code returned.
    static PResult loadFromStream(PStream& stream, uint32_t* handle);
    // Settles at most one pending link request: 0 resolved, 1 none pending,
    // 2 failed (the request stays in the failed list). With wait, blocks
    // until a request is pending.
    static PResult resolveAllLinks(bool wait);
    // notifyLinksResolved once the database has no pending links.
    static PResult finishLinks(PDatabase* database);

    // Replaces the clock that stamps new databases (null: the system's).
    static void setClock(time_t (*now)());

    PResult setName(const char* name);

    // Loads a scene file in either encoding: 6 for a stream in neither, 11
    // for an empty one, 7 for an XML stream that names "COLLADA" first (no
    // importer is registered); a binary file cut short gives 17, a corrupt
    // one 6.
    PResult load(PStream& stream);
    // Both passes of a save: PSSGDATABASE, then every object that nothing
    // owns and that is not transient, in pool-chain order.
    PResult save(PFileFormat& file);

    // A new object of the type, not yet registered (see addObject).
    PObject* createObject(const PElementType* type, const char* id, PResult* result);
    // createAndAdd of RENDERSTREAM or DATABLOCK; result may be null.
    PRenderStream* createRenderStream(const char* id, PResult* result = nullptr);
    PDataBlock* createDataBlock(const char* id, PResult* result = nullptr);
    // createAndAdd of RENDERSTREAMINSTANCE; result may be null.
    PRenderStreamInstance* createRenderStreamInstance(const char* id, PResult* result = nullptr);
    // createAndAdd of RENDERINDEXSOURCE, RENDERDATASOURCE, SEGMENTSET or
    // CAMERANODE; result may be null.
    PRenderIndexSource* createRenderIndexSource(const char* id, PResult* result = nullptr);
    PRenderDataSource* createRenderDataSource(const char* id, PResult* result = nullptr);
    PSegmentSet* createSegmentSet(const char* id, PResult* result = nullptr);
    PCameraNode* createCameraNode(const char* id, PResult* result = nullptr);
    // createAndAdd under a unique id made from base (PUniqueName).
    PObject* createUnique(const PElementType* type, const char* base, PResult* result);
    PResult addObject(PObject* object);
    // The object of the reader's current element, created, loaded and
    // added (deleted when any of that fails); the reader stays where the
    // object's load left it.
    PResult readElement(PFileFormat& reader, PObject** object);
    // createObject and addObject; the object is deleted when either fails.
    PObject* createAndAdd(const PElementType* type, const char* id, PResult* result);
    PResult removeObject(PObject* object);
    PObject* findObject(const char* id) const;
    bool hasObject(const char* id) const;
    // The object whose id hashes to `hash` (PElementType::hashName) and
    // reads `id`.
    PObject* findObjectHashed(uint32_t hash, const char* id) const;
    int32_t objectCount() const { return m_objectCount; }

    PResult addRootNode(PObject* node);
    PResult removeRootNode(PObject* node);
    int32_t rootNodeCount() const { return m_rootNodeCount; }
    // The first root of the root list; null when there is none.
    PObject* firstRootNode() const;
    // The matrices of every node of the database.
    PTransformCache* getTransformCache() const { return m_transformCache; }

    // Grows the pool of the type's pool-share entry by count elements.
    PResult reserve(const PElementType* type, int32_t count);
    // The block pool that holds objects of the type; null until its first.
    PBlockPool* poolFor(const PElementType* type) const;

    void signalLoaded();
    void waitLoaded();
    bool isLoaded() const { return __atomic_load_n(&m_loaded, __ATOMIC_ACQUIRE); }

    int32_t pendingLinkCount() const;
    void addPendingLinks(int32_t delta);
    // Links from objects of other databases to objects of this one.
    int32_t inboundLinkCount() const;
    void addInboundLinks(int32_t delta);
    PResult notifyLinksResolved();
    void releaseAllLinks();

    void addListener(PDatabaseListener* listener);
    void removeListener(PDatabaseListener* listener);

    uint32_t getHandle() const { return m_handle; }
    const char* getName() const { return m_name; }
    const char* getCreator() const { return m_creator; }
    const char* getCreationMachine() const { return m_creationMachine; }
    const char* getCreationDate() const { return m_creationDate; }
    const float* getScale() const { return m_scale; }
    const float* getUp() const { return m_up; }

    // Every object whose class type is the type or one of its subtypes:
    // the type's own newest first, then each subtype's in pooled-type order.
    class ObjectIterator {
    public:
        PObject* begin(const PDatabase* database, const PElementType* type);
        PObject* next();

    private:
        PObject* advance(PPoolLink* from);

        const PDatabase* m_database = nullptr;
        PPoolLink* m_at = nullptr;
        int32_t m_depth = 0;
    };

private:
    struct PoolEntry : PPoolLink {
        int32_t depth; // pooled depth + 1; 0 for the end entry
        const PElementType* type;
        PBlockPool* pool;
    };
    struct RootNodeRecord {
        RootNodeRecord* next;
        RootNodeRecord* prev;
        PObject* node;
    };

    PDatabase() = default;
    ~PDatabase() override;
    static PDatabase* make(const char* name);
    PResult loadFrom(PFileFormat& reader);
    static PDatabase* fromNode(PTreeNode* node) { return static_cast<PDatabase*>(node); }
    static void deleteRegistered(PDatabase* database);
    static PResult destroyHandle(uint32_t handle, bool evenIfLinked);

    bool isEntry(const PPoolLink* link) const { return link >= m_entries && link < m_entries + m_entryCount; }
    PoolEntry* classEntry(const PObject* object) const;
    PBlockPool* entryPool(int32_t index);
    void linkIntoPool(PObject* object);
    static void unlinkFromPool(PObject* object);
    PIntrusiveTree& bucketFor(uint32_t hash) const;
    void growIndex();
    PObject* firstOwnerless() const;

    uint32_t m_handle = 0;
    PTransformCache* m_transformCache = nullptr;
    int32_t m_pendingLinks = 0;
    int32_t m_inboundLinks = 0;
    PDatabaseListener* m_listeners = nullptr;
    RootNodeRecord m_rootNodes{&m_rootNodes, &m_rootNodes, nullptr};
    int32_t m_rootNodeCount = 0;
    PoolEntry* m_entries = nullptr;
    int32_t m_entryCount = 0; // pooled types plus the end entry
    // The id index: the ordered tree, split by the id hash's top bits
    // (after mixing) into a power-of-two number of trees that doubles as
    // objects come, so that a lookup walks a few nodes, not the whole tree.
    PIntrusiveTree* m_idBuckets = nullptr;
    uint32_t m_bucketShift = 28; // 32 - log2(bucket count)
    int32_t m_objectCount = 0;
    bool m_dying = false; // in the destructor: the index is not kept
    char m_creator[kTextCapacity] = "USER";
    char m_creationMachine[kTextCapacity] = "MACHINE";
    char m_creationDate[kTextCapacity] = "";
    char* m_name = nullptr;
    float m_scale[4] = {1, 1, 1, 0};
    float m_up[4] = {0, 1, 0, 0};
    plat::Event m_loadedEvent;
    bool m_loaded = false;
};
