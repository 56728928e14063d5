/*
 * Gives the bundle node its type record and its creation from a block pool; all other behaviour
 * comes from PNode.
 */
#include "engine/scene/skinning/PBundleNode.h"

#include "engine/scene/types/PElementTypes.h"

const PElementType* PBundleNode::staticType() { return &PTypes::BUNDLENODE; }
const PElementType* PBundleNode::getType() const { return &PTypes::BUNDLENODE; }

PObject* PBundleNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PBundleNode>(pool, database, id);
}
