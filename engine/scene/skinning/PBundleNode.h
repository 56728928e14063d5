#pragma once
// A bundle (the element BUNDLENODE): a node kind of its own that behaves
// exactly as NODE.
#include "engine/scene/objects/PNode.h"

class PBundleNode : public PNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;

    PBundleNode(PDatabase* database, const char* id) : PNode(database, id) {}
};
