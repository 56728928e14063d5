/*
 * Supplies the joint's type, creation and checked cast, and changes how it is attached to a
 * parent.
 */
#include "engine/scene/skinning/PJointNode.h"

#include "engine/scene/types/PElementTypes.h"

const PElementType* PJointNode::staticType() { return &PTypes::JOINTNODE; }
const PElementType* PJointNode::getType() const { return &PTypes::JOINTNODE; }

PObject* PJointNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PJointNode>(pool, database, id);
}

PResult PJointNode::setParent(PNode* parent)
{
    // The attach comes first, since the move works among the new parent's children.
    PNode::setParent(parent);
    return moveToFront();
}

PJointNode* asJointNode(PObject* object)
{
    return object && object->isKindOf(&PTypes::JOINTNODE) ? static_cast<PJointNode*>(object) : nullptr;
}
