/*
 * Keeps a root's light list in step with its tree. Child notifications and a finished load send a
 * visitor through the affected subtree, and it adds or removes each light it meets. The list is a
 * ring through the head m_lights, which holds no light and points to itself when empty. The root
 * owns the entries but not the lights, so a light has to be taken out before it is destroyed.
 */
#include "engine/scene/views/PRootNode.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PLightNode.h"

namespace {

// Calls the root's operation with every light of the subtree, the start
// included, parents first.
class LightVisitor final : public PTraversal {
public:
    LightVisitor(PRootNode* root, bool adding) : m_root(root), m_adding(adding) {}
    int32_t enter(PNode* node, void*) override
    {
        // Results are dropped on purpose: a light already listed, or one not listed, gives
        // kPInvalid, so visiting a subtree twice does no harm.
        if (PLightNode* light = asLightNode(node))
            (void)(m_adding ? m_root->addLight(light) : m_root->removeLight(light));
        // Descends through nested roots too, so their lights are listed by the outer root as well.
        return kDescend;
    }

private:
    PRootNode* m_root;
    bool m_adding;
};

} // namespace

const PElementType* PRootNode::staticType() { return &PTypes::ROOTNODE; }
const PElementType* PRootNode::getType() const { return &PTypes::ROOTNODE; }

PObject* PRootNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PRootNode>(pool, database, id);
}

PRootNode::PRootNode(PDatabase* database, const char* id) : PNode(database, id) {}

PRootNode::~PRootNode()
{
    // A root with a parent belongs to that tree and is not taken from the database's root list.
    if (!getParent() && getDatabase())
        getDatabase()->removeRootNode(this);
    while (m_lights.next != &m_lights) {
        LightEntry* entry = m_lights.next;
        m_lights.next = entry->next;
        sceneFree(entry);
    }
    // The loop ends with next back at the head; resetting prev as well leaves a valid empty ring.
    m_lights.prev = &m_lights;
}

PResult PRootNode::load(PFileFormat& file)
{
    if (const PResult result = PNode::load(file))
        return result;
    // Passing the root as its own child makes the visitor cover the whole tree.
    onChildAdded(this, this);
    return kPOk;
}

void PRootNode::onChildAdded(PNode* node, PNode* child)
{
    PNode::onChildAdded(node, child);
    LightVisitor visitor(this, true);
    PTraversal::traverse(&visitor, child, nullptr);
}

void PRootNode::onChildRemoved(PNode* node, PNode* child)
{
    PNode::onChildRemoved(node, child);
    LightVisitor visitor(this, false);
    PTraversal::traverse(&visitor, child, nullptr);
}

PRootNode::LightEntry* PRootNode::findEntry(const PLightNode* light) const
{
    // Compares addresses without reading the light. Since addLight refuses null, a null light is
    // never found.
    for (LightEntry* at = m_lights.next; at != &m_lights; at = at->next)
        if (at->light == light)
            return at;
    return nullptr;
}

bool PRootNode::hasLight(const PLightNode* light) const { return findEntry(light) != nullptr; }

int32_t PRootNode::lightCount() const
{
    int32_t count = 0;
    for (const LightEntry* at = m_lights.next; at != &m_lights; at = at->next)
        ++count;
    return count;
}

PResult PRootNode::addLight(PLightNode* light)
{
    if (!light)
        return kPNullPointer;
    if (findEntry(light))
        return kPInvalid;
    auto* entry = static_cast<LightEntry*>(sceneAlloc(sizeof(LightEntry)));
    if (!entry)
        return kPOutOfMemory;
    *entry = LightEntry{&m_lights, m_lights.prev, light};
    // The old tail must be linked before prev is overwritten. In an empty ring the tail is the
    // head itself, so this also sets the first entry.
    m_lights.prev->next = entry;
    m_lights.prev = entry;
    return kPOk;
}

PResult PRootNode::removeLight(PLightNode* light)
{
    LightEntry* entry = findEntry(light);
    if (!entry)
        return kPInvalid;
    // The head closes the ring, so the first and last entries need no special case.
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    sceneFree(entry);
    return kPOk;
}

PRootNode* asRootNode(PObject* object)
{
    return object && object->isKindOf(&PTypes::ROOTNODE) ? static_cast<PRootNode*>(object) : nullptr;
}
