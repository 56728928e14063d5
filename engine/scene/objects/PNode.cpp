/*
 * Builds, walks, loads, saves and copies a tree of scene nodes whose matrices and bounds are kept
 * in a transform cache, under the node's slot. The tree is a first-child and next-sibling list
 * plus the base object's owner pointer; setParent changes the owner and the cache's parent slot
 * together. linkChild is the shared way in for added, inserted, loaded and cloned children, while
 * removeChild and unlink take a child out with and without callbacks. Releasing user data and
 * destroying descendants run as visitors through PTraversal::traverse. A locked process-wide index
 * maps handles to nodes.
 */
#include "engine/scene/objects/PNode.h"

#include "engine/core/math/paMatrix.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/sys/lock.h"

#include <cstring>

namespace {

constexpr uint32_t kNodeFloatType = 0; // "float"
constexpr float kNodeIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr int32_t kInlineTraversalFrames = 32;
// Raised atomically by nextTraversalId, so walks started on different threads get different ids.
// The first id handed out is 1.
int32_t s_traversalCounter = 0;

// Gives every node of a subtree its user data back, parents first.
class ReleaseUserDataVisitor final : public PTraversal {
public:
    int32_t enter(PNode* node, void*) override
    {
        node->releaseUserData();
        return kDescend;
    }
};

// Destroys the children of every node it leaves: the subtree goes from the
// leaves up, and the start node stays.
class DestroyChildrenVisitor final : public PTraversal {
public:
    // Deleting a child makes its destructor call removeChild on this node, which moves firstChild
    // on; that is what ends the loop. The children were left before this node, so their own
    // children are already gone and their destructors start no nested walk.
    int32_t leave(PNode* node, void*) override
    {
        while (PNode* child = node->firstChild())
            delete child;
        return 1;
    }
};

// Every live node by its handle. Nodes are made on loading threads while
// scripts look them up on the main thread, hence the lock.
struct NodeHandleIndex {
    plat::CriticalSection lock;
    PIntrusiveTree tree;
    // Raised before use, so the first handle is 1 and 0 stays free to mean no node. It is read and
    // written under the lock.
    uint64_t counter = 0;
};

NodeHandleIndex& nodeHandleIndex()
{
    // Made on first use, and the language guarantees that two threads arriving together still
    // construct it once.
    static NodeHandleIndex index;
    return index;
}

// One level of the walk. When the walk moves on to a sibling the node is replaced but the context
// stays, so all children of one parent share the context made for them.
struct TraversalFrame {
    PNode* node;
    void* context;
    int32_t entered;
};

} // namespace

// ------------------------------------------------------------------ traversal

int32_t PTraversal::nextTraversalId() { return __atomic_add_fetch(&s_traversalCounter, 1, __ATOMIC_RELAXED); }

// Depth-first walk without recursion: enter and visit on the way down, leave on the way up, and
// the start node's siblings are not touched. It answers false when enter aborts, leave returns 0,
// a kStopAfter node has been left, or the frames cannot grow; a null start counts as a finished
// walk. After an abort or a failed growth, the nodes still open get no leave call.
bool PTraversal::traverse(PTraversal* visitor, PNode* start, void* context)
{
    // One frame per level instead of a call: the children's context, the
    // node at that level and what enter answered for it.
    TraversalFrame inlineFrames[kInlineTraversalFrames];
    TraversalFrame* frames = inlineFrames;
    int32_t capacity = kInlineTraversalFrames;
    int32_t level = 0;
    bool result = true;
    if (!start)
        return true;
    frames[0] = {start, context, 0};
    for (;;) {
        TraversalFrame& f = frames[level];
        const int32_t r = visitor->enter(f.node, f.context);
        if (r == kAbort) {
            result = false;
            break;
        }
        f.node->visit(visitor, f.context);
        f.entered = r;
        // The first child is read only after enter and visit have run, so children they add or
        // remove are taken into account.
        if (r != kSkipChildren && f.node->firstChild()) {
            // Level 31 uses the last inline frame, so a child below it needs index 32 and the
            // frames double to 64. Later growth doubles again, and only heap blocks are freed, not
            // the inline array.
            if (level + 1 == capacity) {
                auto* grown = static_cast<TraversalFrame*>(sceneAlloc(int64_t(capacity) * 2 * int64_t(sizeof(TraversalFrame))));
                if (!grown) {
                    result = false;
                    break;
                }
                std::memcpy(grown, frames, size_t(capacity) * sizeof(TraversalFrame));
                if (frames != inlineFrames)
                    sceneFree(frames);
                frames = grown;
                capacity *= 2;
            }
            // Taken again: growing moved the frames.
            TraversalFrame& at = frames[level];
            void* childContext = at.node->getChildContext(at.context, 0);
            frames[level + 1] = {at.node->firstChild(), childContext, 0};
            ++level;
            ++visitor->depth;
            continue;
        }
        // Leave this node, and every level whose last child this was.
        bool next = false;
        while (!next) {
            TraversalFrame& at = frames[level];
            // leave runs before the kStopAfter test, so such a node still has its children walked
            // and its own leave called before the walk ends.
            if (visitor->leave(at.node, at.context) == 0 || at.entered == kStopAfter) {
                result = false;
                break;
            }
            // At the start level the walk is over. Without this test it would run on into the
            // siblings of the start node.
            if (visitor->depth == 0 || level == 0)
                break;
            // The sibling is read after leave, so leave may destroy the node's children but not
            // the node itself.
            if (PNode* sibling = at.node->nextSibling()) {
                at.node = sibling;
                next = true;
            } else {
                --level;
                --visitor->depth;
            }
        }
        if (!next)
            break;
    }
    // An early stop leaves the depth where the walk began.
    visitor->depth -= level;
    if (frames != inlineFrames)
        sceneFree(frames);
    return result;
}

// ------------------------------------------------------------------ node

const PElementType* PNode::staticType() { return &PTypes::NODE; }
const PElementType* PNode::getType() const { return &PTypes::NODE; }

PObject* PNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PNode>(pool, database, id);
}

// A node refused an id by the base, or left without a cache slot, gets neither matrices nor a
// handle. The destructor therefore tests for the slot and the index entry separately.
PNode::PNode(PDatabase* database, const char* id) : PObject(database, id), m_cache(database->getTransformCache())
{
    if (!getId())
        return;
    // Without a slot the node cannot be: refusing the id makes the
    // database's createObject answer 13.
    if (!m_cache || m_cache->addNode(this) != kPOk) {
        releaseId();
        return;
    }
    // A new node starts with identity matrices and with both corners of its bounds at the origin.
    m_cache->setLocalMatrix(m_slot, kNodeIdentity);
    m_cache->setWorldMatrix(m_slot, kNodeIdentity);
    const float zero[3] = {0, 0, 0};
    m_cache->setBounds(m_slot, zero, zero);
    NodeHandleIndex& index = nodeHandleIndex();
    // One lock covers both taking the number and inserting it. Otherwise two loading threads could
    // take the same handle or change the tree together.
    plat::ScopedLock hold(index.lock);
    m_handle.handle = ++index.counter;
    m_handle.node = this;
    // Handles only grow, so the newest goes last.
    index.tree.insert(&m_handle, [](const ::PTreeNode* a, const ::PTreeNode* b) {
        return static_cast<const HandleEntry*>(a)->handle < static_cast<const HandleEntry*>(b)->handle;
    });
}

// Finds the node for a handle, or null for 0 and for handles no longer in the index. The lock
// covers only the search, so the caller has to see to it that the node is not destroyed while the
// result is in use.
PNode* PNode::fromHandle(uint64_t handle)
{
    if (handle == 0)
        return nullptr;
    NodeHandleIndex& index = nodeHandleIndex();
    plat::ScopedLock hold(index.lock);
    ::PTreeNode* at = index.tree.find([handle](const ::PTreeNode* node) {
        const uint64_t h = static_cast<const HandleEntry*>(node)->handle;
        return handle < h ? -1 : handle > h ? 1 : 0;
    });
    return at ? static_cast<HandleEntry*>(at)->node : nullptr;
}

PNode::~PNode()
{
    // The handle goes first, so a lookup on another thread no longer finds the node while the rest
    // is taken apart.
    if (m_handle.isLinked()) {
        NodeHandleIndex& index = nodeHandleIndex();
        plat::ScopedLock hold(index.lock);
        index.tree.erase(&m_handle);
    }
    // This must come before the slot is released: removeChild ends in setParent, which clears the
    // parent entry of this node's slot.
    if (PNode* parent = getParent())
        parent->removeChild(this);
    if (m_hasSlot) {
        m_cache->updateFilterBits(this, false);
        m_cache->releaseNode(this);
    }
    // User data is released across the whole subtree while it is still linked, and only then are
    // the descendants deleted, leaves first. Walking with a visitor keeps a deep tree from nesting
    // one destructor inside another.
    if (m_firstChild) {
        releaseSubtreeUserData();
        DestroyChildrenVisitor destroy;
        PTraversal::traverse(&destroy, this, nullptr);
    }
    PStringStore::library().free(m_nickname);
    m_nickname = nullptr;
}

void PNode::setElementType(const PElementType* type)
{
    // The base stores the new type first, then the cache refreshes the filter bits. A node that is
    // not effectively enabled is skipped here; setStateBit updates its bits when that changes.
    PObject::setElementType(type);
    if (m_hasSlot && isEffectivelyEnabled())
        m_cache->updateFilterBits(this, true);
}

PNode* PNode::getParent() const { return asNode(getOwner()); }

// Sets the owner and the cache's parent slot but not the sibling list, which the caller has to
// edit itself. The parent's slot number is used in this node's cache, so both nodes must share
// one; linkChild ensures this by refusing nodes of another database.
PResult PNode::setParent(PNode* parent)
{
    setOwner(parent);
    if (parent)
        m_cache->setParentSlot(m_slot, parent->m_slot);
    else
        m_cache->clearParentSlot(m_slot);
    return kPOk;
}

bool PNode::isSelfOrAncestor(const PNode* node) const
{
    for (const PNode* at = this; at; at = at->getParent())
        if (at == node)
            return true;
    return false;
}

// Puts a child at the front or behind a given sibling, first taking it from any parent it has. All
// checks come before the first change, so a refused call leaves both trees as they were. Linking
// an existing child again moves it: with children A, B, C, putting A after C gives B, C, A.
PResult PNode::linkChild(PObject* object, PNode* after, bool front, bool notify)
{
    PNode* child = asNode(object);
    // A node of this chain as its own descendant would make a cycle, which
    // reorder and update would never leave.
    if (!child || child->getDatabase() != getDatabase() || !child->m_hasSlot || isSelfOrAncestor(child))
        return kPInvalid;
    if (after && after->getParent() != this)
        return kPInvalid;
    // The child is already in place. Going on would unlink it and then link it behind itself,
    // making a sibling loop.
    if (after == child)
        return kPOk;
    // With notify, the old parent and its ancestors hear of the removal even when old and new
    // parent are the same node.
    if (PNode* old = child->getParent()) {
        if (notify)
            old->removeChild(child);
        else
            old->unlink(child);
    }
    // Reads the sibling pointers only after the unlinking above, which may have changed them.
    if (front || !after) {
        child->m_nextSibling = m_firstChild;
        m_firstChild = child;
    } else {
        child->m_nextSibling = after->m_nextSibling;
        after->m_nextSibling = child;
    }
    child->setParent(this);
    if (notify)
        for (PNode* at = this; at; at = at->getParent())
            at->onChildAdded(this, child);
    return kPOk;
}

PResult PNode::addChild(PObject* object) { return linkChild(object, nullptr, true, true); }

PResult PNode::insertChildAfter(PNode* sibling, PObject* object)
{
    if (!sibling)
        return kPInvalid;
    return linkChild(object, sibling, false, true);
}

// Links at the front like addChild but calls neither the added nor the removed callbacks. Children
// read in the order A, B, C are therefore listed as C, B, A.
PResult PNode::addLoadedChild(PObject* object) { return linkChild(object, nullptr, true, false); }

// The same list edit as removeChild without the callbacks. A child that is not in the list is left
// untouched.
void PNode::unlink(PNode* child)
{
    for (PNode** at = &m_firstChild; *at; at = &(*at)->m_nextSibling) {
        if (*at == child) {
            *at = child->m_nextSibling;
            child->m_nextSibling = nullptr;
            child->setParent(nullptr);
            return;
        }
    }
}

// Takes the child out of the list and then tells this node and each ancestor. The callbacks see a
// child that already has no parent and no sibling. False, with nothing changed, for null or for a
// node that is not a child here.
bool PNode::removeChild(PNode* child)
{
    PNode** at = &m_firstChild;
    while (*at && *at != child)
        at = &(*at)->m_nextSibling;
    if (!child || !*at)
        return false;
    *at = child->m_nextSibling;
    child->setParent(nullptr);
    child->m_nextSibling = nullptr;
    for (PNode* up = this; up; up = up->getParent())
        up->onChildRemoved(this, child);
    return true;
}

// Returns the address of the pointer that leads to this node, which is either the parent's
// first-child field or a sibling's next field. Callers can then unlink the node by one assignment
// without treating the head apart.
PNode** PNode::linkToThis(PNode* parent)
{
    PNode** at = &parent->m_firstChild;
    while (*at && *at != this)
        at = &(*at)->m_nextSibling;
    return *at ? at : nullptr;
}

// Reorders within the same parent, so neither the cache nor the callbacks are involved. A node
// without a parent, or already first, is a success with nothing to do.
PResult PNode::moveToFront()
{
    PNode* parent = getParent();
    if (!parent || parent->m_firstChild == this)
        return kPOk;
    PNode** at = linkToThis(parent);
    if (!at)
        return kPInsufficientData;
    *at = m_nextSibling;
    m_nextSibling = parent->m_firstChild;
    parent->m_firstChild = this;
    return kPOk;
}

PResult PNode::moveToBack()
{
    PNode* parent = getParent();
    if (!parent)
        return kPOk;
    PNode** at = linkToThis(parent);
    if (!at)
        return kPInsufficientData;
    if (!m_nextSibling)
        return kPOk;
    *at = m_nextSibling;
    // Starts from the old next sibling, known not to be null by now. Moving A in A, B, C first
    // leaves B, C, then the walk ends at C and A is hung behind it.
    PNode* last = m_nextSibling;
    while (last->m_nextSibling)
        last = last->m_nextSibling;
    last->m_nextSibling = this;
    m_nextSibling = nullptr;
    return kPOk;
}

PNode* PNode::lastChild() const
{
    PNode* at = m_firstChild;
    while (at && at->m_nextSibling)
        at = at->m_nextSibling;
    return at;
}

// Compares the effective state before and after the change, and calls the cache only when it
// flips. Setting a bit to the value it already has does nothing.
void PNode::setStateBit(uint8_t bit, bool on)
{
    if (((m_stateFlags & bit) != 0) == on)
        return;
    const bool was = isEffectivelyEnabled();
    m_stateFlags = on ? uint8_t(m_stateFlags | bit) : uint8_t(m_stateFlags & ~bit);
    if (m_hasSlot && was != isEffectivelyEnabled())
        m_cache->updateFilterBits(this, isEffectivelyEnabled());
}

PResult PNode::setEnabled(bool enabled)
{
    setStateBit(kDisabled, !enabled);
    return kPOk;
}

PResult PNode::setHidden(bool hidden)
{
    setStateBit(kHidden, hidden);
    return kPOk;
}

PResult PNode::setNickname(const char* nickname)
{
    // The copy is made before the old name is freed, so running out of memory keeps the old name,
    // and passing the node's own nickname works. Null clears the name.
    char* copy = nullptr;
    if (nickname && !(copy = PStringStore::library().copy(nickname)))
        return kPOutOfMemory;
    PStringStore::library().free(m_nickname);
    m_nickname = copy;
    return kPOk;
}

const float* PNode::getLocalMatrix() const { return m_cache->localMatrix(m_slot); }
const float* PNode::getWorldMatrix() const { return m_cache->worldMatrix(m_slot); }
void PNode::setLocalMatrix(const float m[16]) { m_cache->setLocalMatrix(m_slot, m); }
void PNode::setBounds(const float minimum[3], const float maximum[3]) { m_cache->setBounds(m_slot, minimum, maximum); }

// Stores only a local matrix that yields the wanted world matrix; the cached world matrix is not
// written here. The parent is updated first because a stale parent matrix would give a wrong local
// one.
void PNode::setWorldMatrix(const float m[16])
{
    if (PNode* parent = getParent()) {
        m_cache->update(parent->m_slot);
        setWorldMatrixRelative(m, m_cache->worldMatrix(parent->m_slot));
    } else {
        setWorldMatrixRelative(m, kNodeIdentity);
    }
}

// The local matrix is the inverse of the parent's world matrix times the wanted world matrix. With
// a parent moved 10 along x and a wanted position of 12, the local offset is 2. The parent matrix
// has to be affine and invertible.
void PNode::setWorldMatrixRelative(const float world[16], const float parentWorld[16])
{
    float inverse[16];
    copyAffineInverse(inverse, parentWorld);
    float local[16];
    multiplyAffineMatrix(inverse, local, world);
    m_cache->setLocalMatrix(m_slot, local);
}

// Recomputes world matrices from the nearest stamped ancestor down to this node, and returns the
// context for this node's children. The stamped ancestor's world matrix is used as it is. With R
// stamped and A, B and this node below it, the depth is 2 and the order is A, B, this node.
void* PNode::refreshWorldChain(int32_t traversalId, void* context, int32_t flag)
{
    // The topmost ancestor not yet stamped with the id is refreshed first,
    // then each node below it down to this one, as a recursive walk up
    // would; the walk finds each next node down from the top again, so it
    // needs no stack.
    int32_t depth = 0;
    for (const PNode* at = getParent(); at && at->m_traversalStamp != traversalId; at = at->getParent())
        ++depth;
    // Zero is included, so this node is refreshed whatever its own stamp says.
    for (int32_t d = depth; d >= 0; --d) {
        PNode* node = this;
        for (int32_t k = 0; k < d; ++k)
            node = node->getParent();
        const PNode* parent = node->getParent();
        float world[16];
        if (parent)
            multiplyAffineMatrix(m_cache->worldMatrix(parent->m_slot), world, m_cache->localMatrix(node->m_slot));
        else
            std::memcpy(world, m_cache->localMatrix(node->m_slot), sizeof world);
        m_cache->setWorldMatrix(node->m_slot, world);
        // The context is threaded from node to node, so the top-down order matters for it as well
        // as for the matrices.
        context = node->getChildContext(context, flag);
    }
    return context;
}

// Takes the parent's cached world matrix as it stands, so over a subtree parents must be done
// before their children.
void PNode::computeWorldFromParent()
{
    if (const PNode* parent = getParent()) {
        float world[16];
        multiplyAffineMatrix(m_cache->worldMatrix(parent->m_slot), world, m_cache->localMatrix(m_slot));
        m_cache->setWorldMatrix(m_slot, world);
    } else {
        m_cache->setWorldMatrix(m_slot, m_cache->localMatrix(m_slot));
    }
}

void PNode::releaseSubtreeUserData()
{
    ReleaseUserDataVisitor release;
    PTraversal::traverse(&release, this, nullptr);
}

// ------------------------------------------------------------------ files

bool PNode::readsOwnElement(const PElementType*) const { return false; }

// Reads attributes, the base object, the transform, the bounding box and then the children, in the
// order save writes them. An absent stop flag, mask or nickname leaves the node's present value. A
// failure returns at once and keeps what was already set.
PResult PNode::load(PFileFormat& file)
{
    const PElementType& node = PTypes::NODE;
    int32_t value = 0;
    if (file.getAttribute(node.attributeId(0), &value))
        m_stateFlags = value != 0 ? uint8_t(m_stateFlags | kStopTraversal) : uint8_t(m_stateFlags & ~kStopTraversal);
    if (file.getAttribute(node.attributeId(1), &value))
        m_nodeMask = uint32_t(value);
    const char* nickname = nullptr;
    if (file.getStringAttribute(node.attributeId(2), &nickname))
        if (const PResult result = setNickname(nickname))
            return result;
    // Defaults to enabled because save writes this attribute only for a disabled node.
    int32_t enabled = 1;
    file.getAttribute(node.attributeId(3), &enabled);
    setEnabled(enabled != 0);
    if (const PResult result = PObject::load(file))
        return result;
    if (file.currentType() != &PTypes::TRANSFORM)
        return kPCorrupt;
    float local[16];
    if (const PResult result = file.readData(kNodeFloatType, local, 16))
        return result;
    m_cache->setLocalMatrix(m_slot, local);
    // Two steps take the reader from the transform to the element that must be the bounding box.
    file.nextElement(true);
    file.nextElement(true);
    if (file.currentType() != &PTypes::BOUNDINGBOX)
        return kPCorrupt;
    float box[6];
    if (const PResult result = file.readData(kNodeFloatType, box, 6))
        return result;
    // The file holds six packed floats, minimum then maximum, so the maximum starts at index 3.
    m_cache->setBounds(m_slot, box, box + 3);
    file.nextElement(true);
    file.nextElement(true);
    for (const PElementType* type = file.currentType(); type && type != &PTypes::END_MARKER;
         type = file.currentType()) {
        if (!type->isKindOf(&node)) {
            // Leaves the loop with the reader still on the claimed element, so whatever loads next
            // can read it. Node kinds are tested first and are read as children without asking.
            if (readsOwnElement(type))
                break;
            // Not a child: passed over with everything inside it, as readers
            // pass over unknown elements. Stopping here would leave the rest
            // of the node to whatever reads on, which takes its children for
            // siblings of the node or for top-level objects.
            if (const PResult result = file.skipContent())
                return result;
            file.nextElement(true);
            continue;
        }
        PObject* child = nullptr;
        if (const PResult result = getDatabase()->readElement(file, &child))
            return result;
        if (asNode(child))
            addLoadedChild(child);
        file.nextElement(true);
    }
    return kPOk;
}

// Writes what load expects, in the same order, and stops at the first failure. The stop flag is
// written in any case; the mask, nickname and enabled attribute only when they differ from 0, null
// and true. The hidden state is not written.
PResult PNode::save(PFileFormat& file)
{
    const PElementType& node = PTypes::NODE;
    const int32_t stop = (m_stateFlags & kStopTraversal) ? 1 : 0;
    PResult result = file.writeAttribute(node.attributeId(0), kPValueInt, &stop);
    if (result == kPOk && m_nodeMask != 0)
        result = file.writeAttribute(node.attributeId(1), kPValueInt, &m_nodeMask);
    if (result == kPOk && m_nickname)
        result = file.writeAttribute(node.attributeId(2), kPValueString, m_nickname);
    // The attribute stores whether the node is enabled, so 0 is the value that marks it disabled.
    const int32_t disabled = 0;
    if (result == kPOk && !isEnabled())
        result = file.writeAttribute(node.attributeId(3), kPValueInt, &disabled);
    if (result == kPOk)
        result = PObject::save(file);
    if (result == kPOk)
        result = file.beginElement(&PTypes::TRANSFORM);
    if (result == kPOk)
        result = file.writeData(kNodeFloatType, m_cache->localMatrix(m_slot), 16);
    if (result == kPOk)
        result = file.endElement(&PTypes::TRANSFORM);
    const float* bounds = m_cache->bounds(m_slot);
    // The cache keeps each corner in a group of four floats, so the maximum starts at index 4 and
    // index 3 is left out of the file.
    const float box[6] = {bounds[0], bounds[1], bounds[2], bounds[4], bounds[5], bounds[6]};
    if (result == kPOk)
        result = file.beginElement(&PTypes::BOUNDINGBOX);
    if (result == kPOk)
        result = file.writeData(kNodeFloatType, box, 6);
    if (result == kPOk)
        result = file.endElement(&PTypes::BOUNDINGBOX);
    for (PNode* child = m_firstChild; child && result == kPOk; child = child->m_nextSibling) {
        // A transient child is left out together with everything below it.
        if (child->isTransient())
            continue;
        result = file.beginElement(child->getElementType());
        if (result == kPOk)
            result = child->save(file);
        if (result == kPOk)
            result = file.endElement(child->getElementType());
    }
    return result;
}

// ------------------------------------------------------------------ clones

PResult PNode::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PObject::copyInto(target, context))
        return result;
    PNode* clone = asNode(target);
    if (!clone)
        return kPWrongType;
    clone->m_cache->setLocalMatrix(clone->m_slot, m_cache->localMatrix(m_slot));
    const float* bounds = m_cache->bounds(m_slot);
    clone->m_cache->setBounds(clone->m_slot, bounds, bounds + 4);
    clone->m_traversalStamp = m_traversalStamp;
    // Only the stop flag is copied directly. The disabled and hidden bits go through their setters
    // below, so the clone's filter bits in the cache follow them.
    clone->m_stateFlags = uint8_t((clone->m_stateFlags & ~kStopTraversal) | (m_stateFlags & kStopTraversal));
    clone->m_nodeMask = m_nodeMask;
    if (const PResult result = clone->setNickname(m_nickname))
        return result;
    clone->setEnabled(isEnabled());
    clone->setHidden(isHidden());
    for (PNode* child = m_firstChild; child; child = child->m_nextSibling) {
        PResult result = kPOk;
        PObject* copy = context->findClone(child, clone->getDatabase(), &result);
        // A null copy with a good result still has to be reported as an error, or the caller would
        // take a partial subtree for a full one.
        if (!copy)
            return result != kPOk ? result : kPUnknownError;
        PNode* last = clone->lastChild();
        // Appending behind the last child keeps the source's order. Using addChild for each would
        // reverse it, since that links at the front.
        result = last ? clone->insertChildAfter(last, copy) : clone->addChild(copy);
        if (result != kPOk)
            return result;
    }
    return kPOk;
}

PObject* PNode::clone(PDatabase* target, PResult* result) { return cloneTree(this, target, result); }

// Null for a null object as well as for one that is not a node, so callers can pass an owner or a
// freshly read object unchecked and test only the result.
PNode* asNode(PObject* object)
{
    return object && object->isKindOf(&PTypes::NODE) ? static_cast<PNode*>(object) : nullptr;
}
