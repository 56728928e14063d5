#pragma once
// A placed scene object (the element NODE and every type derived from it).
// Its parent is the object's owner; children form a list, newest first; its
// matrices and box live in the database's transform cache at its slot.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

class PNode;
class PTransformCache;

// A depth-first walk over a subtree (PTraversal::traverse). enter answers
// kAbort, kDescend, kSkipChildren or kStopAfter; leave answers 0 to abort.
class PTraversal {
public:
    static constexpr int32_t kAbort = 0;
    static constexpr int32_t kDescend = 1;
    static constexpr int32_t kSkipChildren = 2;
    static constexpr int32_t kStopAfter = 3;

    virtual ~PTraversal() = default;
    virtual int32_t enter(PNode* node, void* context)
    {
        (void)node;
        (void)context;
        return kDescend;
    }
    virtual int32_t leave(PNode* node, void* context)
    {
        (void)node;
        (void)context;
        return 1;
    }
    // Visits the start node and its subtree (not its siblings), parents
    // before children and children in list order; false when aborted or
    // stopped. Iterative, so the depth of the tree does not matter.
    static bool traverse(PTraversal* visitor, PNode* start, void* context);
    // The next id of the process-wide traversal counter.
    static int32_t nextTraversalId();

    int32_t depth = 0;
};

class PNode : public PObject {
public:
    static constexpr uint8_t kStopTraversal = 1;
    static constexpr uint8_t kDisabled = 2;
    static constexpr uint8_t kHidden = 4;

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PNode() override;
    PResult load(PFileFormat& file) override;
    // True for an element among the node's children that a derived load
    // reads after the children (render instances, skin joints): the child
    // loop stops there instead of passing over it.
    virtual bool readsOwnElement(const PElementType* type) const;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    void setElementType(const PElementType* type) override;
    PObject* clone(PDatabase* target, PResult* result) override;

    virtual PResult setParent(PNode* parent);
    virtual void* getTraversalContext(void* context, void* traversal)
    {
        (void)traversal;
        return context;
    }
    virtual void* getChildContext(void* context, int32_t flag)
    {
        (void)flag;
        return context;
    }
    virtual void visit(PTraversal* visitor, void* context)
    {
        (void)visitor;
        (void)context;
    }
    virtual void onVisible(void* traversal, void* context)
    {
        (void)traversal;
        (void)context;
    }
    virtual void onChildAdded(PNode* node, PNode* child)
    {
        (void)node;
        (void)child;
    }
    virtual void onChildRemoved(PNode* node, PNode* child)
    {
        (void)node;
        (void)child;
    }

    // 5 for an object of another database, one that is not a node, this
    // node or one of its ancestors (a cycle); else the child goes to the
    // front and this node and its ancestors hear onChildAdded.
    PResult addChild(PObject* object);
    // As addChild, linked right after the sibling (5 when it is not a child).
    PResult insertChildAfter(PNode* sibling, PObject* object);
    // As addChild without notifications, for loading.
    PResult addLoadedChild(PObject* object);
    bool removeChild(PNode* child);
    PResult moveToFront();
    PResult moveToBack();
    PNode* lastChild() const;
    PResult setEnabled(bool enabled);
    PResult setHidden(bool hidden);
    // A copy of the text (null clears); 13 without memory, the old one kept.
    PResult setNickname(const char* nickname);
    void setWorldMatrix(const float m[16]);
    void setWorldMatrixRelative(const float world[16], const float parentWorld[16]);
    void* refreshWorldChain(int32_t traversalId, void* context, int32_t flag);
    // The world matrix as local x parent world (the local matrix alone
    // without a parent), stored whatever the change flags say.
    void computeWorldFromParent();
    void releaseSubtreeUserData();

    PNode* getParent() const;
    PNode* firstChild() const { return m_firstChild; }
    PNode* nextSibling() const { return m_nextSibling; }
    PTransformCache* getTransformCache() const { return m_cache; }
    uint16_t getTransformSlot() const { return m_slot; }
    const char* getNickname() const { return m_nickname; }
    uint32_t getNodeMask() const { return m_nodeMask; }
    void setNodeMask(uint32_t mask) { m_nodeMask = mask; }
    int32_t getTraversalStamp() const { return m_traversalStamp; }
    void setTraversalStamp(int32_t stamp) { m_traversalStamp = stamp; }
    bool wasVisible() const { return m_visited != 0; }
    void setVisible(bool visible) { m_visited = visible ? 1 : 0; }
    uint8_t getStateFlags() const { return m_stateFlags; }
    bool stopsTraversal() const { return (m_stateFlags & kStopTraversal) != 0; }
    bool isEffectivelyEnabled() const { return (m_stateFlags & (kDisabled | kHidden)) == 0; }
    bool isEnabled() const { return (m_stateFlags & kDisabled) == 0; }
    bool isHidden() const { return (m_stateFlags & kHidden) != 0; }
    bool hasSlot() const { return m_hasSlot; }

    const float* getLocalMatrix() const;
    const float* getWorldMatrix() const;
    void setLocalMatrix(const float m[16]);
    void setBounds(const float minimum[3], const float maximum[3]);

    // The node's handle: a process-wide number, never reused, that finds
    // the node until it is destroyed (0 for a node that was refused). Code
    // that keeps a node across calls it does not control, such as a script's
    // value, keeps this and fromHandle instead of the address.
    uint64_t getHandle() const { return m_handle.handle; }
    // The live node of the handle, or null once it was destroyed.
    static PNode* fromHandle(uint64_t handle);

    // Takes a slot of the database's cache; without one the id is refused
    // (createObject then answers 13).
    PNode(PDatabase* database, const char* id);

private:
    friend class PTransformCache;

    // The node's entry in the process-wide index of handles.
    struct HandleEntry : ::PTreeNode {
        uint64_t handle = 0;
        PNode* node = nullptr;
    };

    PResult linkChild(PObject* object, PNode* after, bool front, bool notify);
    void unlink(PNode* child);
    // The link in the parent's child list that points at this node; null
    // when it is not in the list.
    PNode** linkToThis(PNode* parent);
    bool isSelfOrAncestor(const PNode* node) const;
    void setStateBit(uint8_t bit, bool on);

    char* m_nickname = nullptr;
    PNode* m_firstChild = nullptr;
    PNode* m_nextSibling = nullptr;
    PTransformCache* m_cache = nullptr;
    uint32_t m_nodeMask = 0;
    int32_t m_traversalStamp = -1;
    uint16_t m_slot = 0;
    uint8_t m_visited = 0;
    uint8_t m_stateFlags = 0;
    bool m_hasSlot = false;
    HandleEntry m_handle;
};

// The object when it is a kind of NODE, else null.
PNode* asNode(PObject* object);
