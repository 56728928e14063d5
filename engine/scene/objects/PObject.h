#pragma once
// The base of every scene object (the element XXX): a text id unique within
// its database, a place in the database's pool chain and id index, a list
// of user data links, an optional owner and the element type it was made
// as. Objects live in elements of their type's block pool (or on the heap)
// behind a 16-byte header that names the pool; deleting one gives its
// storage back there.
#include "engine/scene/containers/PIntrusiveTree.h"
#include "engine/scene/types/PResult.h"
#include "engine/scene/types/PTypedBase.h"

#include <cstddef>
#include <cstdint>
#include <new>

class PBlockPool;
class PCloneContext;
class PDatabase;
class PFileFormat;
class PObject;

// A link from an object to any object, one per user data entry.
struct PUserDataListElement {
    PUserDataListElement* next;
    PObject* target;
};

// An object's node in its database's id index, with the key's hash beside
// it so that a step down the tree reads one place.
struct PIdIndexNode : PTreeNode {
    uint32_t idHash = 0;
};

// A link of a database's pool chain: chain entries and objects alike.
struct PPoolLink {
    PPoolLink* next = nullptr;
    PPoolLink* prev = nullptr;
};

class PObject : public PTypedBase, private PIdIndexNode, private PPoolLink {
public:
    static constexpr size_t kHeaderBytes = 16;
    // The shared id of objects that are being loaded, kept by address.
    static const char kBeingLoaded[];

    static const PElementType* staticType();
    const PElementType* getType() const override;
    ~PObject() override;

    // Reads the current element's id and its USERDATA children; leaves the
    // reader on the first other child or on the element's end.
    virtual PResult load(PFileFormat& file);
    // The id attribute and one USERDATA element per user data link.
    virtual PResult save(PFileFormat& file);
    // Copies the user data links (through the clone context) and transient.
    virtual PResult copyInto(PObject* target, PCloneContext* context);
    virtual void setElementType(const PElementType* type) { m_elementType = type; }
    virtual void releaseUserData();
    // The plain clone into the target (null: this object's database).
    virtual PObject* clone(PDatabase* target, PResult* result);
    // The plain clone's steps through a given context.
    PObject* cloneWith(PDatabase* target, PCloneContext& context, PResult* result);
    virtual PResult onLinksResolved() { return kPOk; }

    PResult setId(const char* id);
    const char* getId() const { return m_id; }
    uint32_t getIdHash() const { return idHash; }
    PDatabase* getDatabase() const { return m_database; }
    PObject* getOwner() const { return m_owner; }
    void setOwner(PObject* owner) { m_owner = owner; }
    // setOwner, refused with 5 when the owner is this object or has it
    // among its owners (a cycle) or lies in another database; null clears.
    PResult takeOwner(PObject* owner);
    const PElementType* getElementType() const { return m_elementType; }
    bool isTransient() const { return m_transient; }
    void setTransient(bool transient) { m_transient = transient; }
    PUserDataListElement* getUserData() const { return m_userData; }
    // Appends an empty user data link; null when the pool has none.
    PUserDataListElement* appendUserData();
    bool isRegistered() const { return PTreeNode::isLinked(); }

    // Storage for an object of `bytes` from the pool, or the heap when the
    // pool is null; the header names the pool. Null without memory.
    static void* allocateStorage(PBlockPool* pool, size_t bytes);
    static void operator delete(void* object);
    static void* operator new(size_t, void* where) { return where; }

    // The factory of a class T constructed as T(database, id).
    template <class T>
    static PObject* make(PBlockPool* pool, PDatabase* database, const char* id)
    {
        void* storage = allocateStorage(pool, sizeof(T));
        return storage ? new (storage) T(database, id) : nullptr;
    }

protected:
    PObject(PDatabase* database, const char* id);
    // Frees the id: a constructor that cannot finish refuses the object so.
    void releaseId();

private:
    friend class PDatabase;

    static PObject* fromIdNode(PTreeNode* node) { return static_cast<PObject*>(static_cast<PIdIndexNode*>(node)); }
    static const PObject* fromIdNode(const PTreeNode* node)
    {
        return static_cast<const PObject*>(static_cast<const PIdIndexNode*>(node));
    }
    static PObject* fromPoolLink(PPoolLink* link) { return static_cast<PObject*>(link); }
    PTreeNode* idNode() { return this; }
    PPoolLink* poolLink() { return this; }

    const char* m_id = nullptr;
    PDatabase* m_database;
    PUserDataListElement* m_userData = nullptr;
    PObject* m_owner = nullptr;
    const PElementType* m_elementType;
    bool m_transient = false;
};
