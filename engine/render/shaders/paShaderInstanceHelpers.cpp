/*
 * Helpers that create shader instances, visit visible render instances and pack per-node data.
 * They keep no state of their own; makeDefaultShaderInstance builds on findShaderInstanceByName,
 * and the other two stand alone.
 */
#include "engine/render/shaders/paShaderInstanceHelpers.h"

#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PDefaultShaderGroups.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

PShaderInstance* findShaderInstanceByName(PDatabase* database, const char* id, PResult* status)
{
    // Gives createAndAdd a status to write to when the caller passed none.
    PResult ignored = kPOk;
    PResult& out = status ? *status : ignored;
    if (!database) {
        out = kPNullPointer;
        return nullptr;
    }
    return asShaderInstance(database->createAndAdd(&PTypes::SHADERINSTANCE, id, &out));
}

PShaderInstance* makeDefaultShaderInstance(PRenderInterface* renderInterface, PDatabase* database, int32_t builtIn,
                                           const char* id)
{
    PShaderGroup* source = defaultShaderGroup(builtIn);
    if (!source || !database || !renderInterface)
        return nullptr;
    PResult result = kPOk;
    // The built-in group is cloned so that cutting it to one pass leaves the shared one alone.
    auto* group = static_cast<PShaderGroup*>(source->clone(database, &result));
    if (!group || result != kPOk || group->setPassCount(1) != kPOk)
        return nullptr;
    PShaderInstance* instance = findShaderInstanceByName(database, id, &result);
    if (!instance || result != kPOk || instance->setShaderGroup(group, plainCloneContext()) != kPOk)
        return nullptr;
    if (group->collectProgramDefinitions() != kPOk || !renderInterface->getPlatformShader(group))
        return nullptr;
    return instance;
}

void traverseNodes(PNode* root, void (*callback)(void* user, void* data, PRenderInstance* instance), void* user,
                   void* data)
{
    // The walk passes on one pointer only, so the callback and its two arguments travel in this
    // local, which must last until the walk returns.
    struct Call {
        void (*callback)(void*, void*, PRenderInstance*);
        void* user;
        void* data;
    } call{callback, user, data};
    forEachRenderInstanceOf(root, &PTypes::VISIBLERENDERNODE, [](PRenderInstance* instance, void* at) {
        const auto* c = static_cast<const Call*>(at);
        c->callback(c->user, c->data, instance);
    }, &call);
}

// Packing starts at the destination's first byte, whatever first is. With 64-byte records and
// nodes 2 and 3 at slots 7 and 3, bytes 448 to 511 go to offset 0 and bytes 192 to 255 to offset
// 64.
void gatherNodeRecords(int32_t first, int32_t end, PNode* const* nodes, const void* records, void* destination,
                       int32_t recordSize)
{
    const auto* from = static_cast<const uint8_t*>(records);
    auto* to = static_cast<uint8_t*>(destination);
    for (int32_t i = first; i < end; ++i, to += recordSize)
        std::memcpy(to, from + size_t(nodes[i]->getTransformSlot()) * size_t(recordSize), size_t(recordSize));
}
