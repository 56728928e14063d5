#pragma once
// A joint of a skin (the element JOINTNODE): a node that always becomes the
// first child of the node it is attached to, so that a depth-first walk of
// a parent reaches its joints before the skin nodes beside them.
#include "engine/scene/objects/PNode.h"

class PJointNode : public PNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    // The node's parent change, then the front of the parent's children.
    PResult setParent(PNode* parent) override;

    PJointNode(PDatabase* database, const char* id) : PNode(database, id) {}
};

// The object when it is a kind of JOINTNODE, else null.
PJointNode* asJointNode(PObject* object);
