/*
 * Adds and removes stage-mask bits on render instances, singly or across a node tree, turns the
 * gamma setting into shader globals, and makes root nodes and shader instances in a database. The
 * two tree-wide mask functions share one walk, which filters by the shader group's pass flags and
 * calls the single-instance function handed to it. The two makers hand back null whenever a step
 * fails.
 */
#include "engine/sceneasset/stages/paStageHelpers.h"

#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/database/CDatabase.h"

// The accumulated mask is the instance's stage mask joined with its shader
// group's, so setting the stage mask carries the bits into it too.
PResult addRenderMaskBits(PRenderInstance* instance, uint64_t mask)
{
    const uint64_t stageMask = instance->getLayerMask();
    // A partial overlap still counts as a change: stage mask 0x2 with mask 0x6 goes on to become
    // 0x6, while 0x6 or 0xE is refused.
    if ((stageMask & mask) == mask)
        return kPInvalid;
    instance->setLayerMask(stageMask | mask);
    return kPOk;
}

PResult removeRenderMaskBits(PRenderInstance* instance, uint64_t mask)
{
    const uint64_t stageMask = instance->getLayerMask();
    // All bits must be present: stage mask 0x4 with mask 0x6 is refused and keeps its 0x4.
    if ((stageMask & mask) != mask)
        return kPInvalid;
    instance->setLayerMask(stageMask & ~mask);
    return kPOk;
}

namespace {

void changeRenderMaskBitsByPassFlags(PNode* root, const PElementType* nodeType, uint32_t passFlags, uint64_t mask,
                                     PResult (*change)(PRenderInstance*, uint64_t))
{
    struct Walk {
        uint32_t passFlags;
        uint64_t mask;
        PResult (*change)(PRenderInstance*, uint64_t);
    } walk{passFlags, mask, change};
    // The lambda captures nothing, so the filter and the function to call travel through the user
    // pointer.
    forEachRenderInstanceOf(root, nodeType, [](PRenderInstance* instance, void* user) {
        const auto* w = static_cast<const Walk*>(user);
        const PShaderInstance* shader = instance->getShaderInstance();
        const PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
        // Instances without a shader or group are passed over. A union of 0x7 matches passFlags
        // 0x5, a union of 0x4 does not, and passFlags 0 matches any instance that has a group.
        if (group && (group->getPassConfigUnion() & w->passFlags) == w->passFlags)
            w->change(instance, w->mask);
    }, &walk);
}

} // namespace

void addRenderMaskBitsByPassFlags(PNode* root, const PElementType* nodeType, uint32_t passFlags, uint64_t mask)
{
    changeRenderMaskBitsByPassFlags(root, nodeType, passFlags, mask, &addRenderMaskBits);
}

void removeRenderMaskBitsByPassFlags(PNode* root, const PElementType* nodeType, uint32_t passFlags, uint64_t mask)
{
    changeRenderMaskBitsByPassFlags(root, nodeType, passFlags, mask, &removeRenderMaskBits);
}

void setOutputGammaGlobals(float gammaSetting)
{
    // Linear in the setting: 0.25 gives -0.25 * 3.2 + 2.2 = 1.4.
    const float gamma = (gammaSetting - 0.5f) * 3.2f + 2.2f;
    setShaderGlobalFloat("paGammaCorrection", gamma);
    setShaderGlobalFloat("paOutputGamma", gamma);
}

PRootNode* createNamedRootNode(PDatabase* database, const char* id, PResult* status)
{
    PResult ignored = kPOk;
    PResult& out = status ? *status : ignored;
    PObject* object = database->createObject(PRootNode::staticType(), id, &out);
    if (!object)
        return nullptr;
    // The object is not in the id table yet, so it is deleted here directly; the status is set by
    // hand because creation itself reported no failure.
    if (!object->getId()) {
        delete object;
        out = kPOutOfMemory;
        return nullptr;
    }
    out = database->addObject(object);
    if (out != kPOk) {
        delete object;
        return nullptr;
    }
    return asRootNode(object);
}

PShaderInstance* createShaderInstanceForGroup(const char* groupName, CDatabase* asset,
                                              PRenderInterface* renderInterface, PDatabase* target)
{
    PDatabase* source = asset ? asset->getDatabase() : nullptr;
    PDatabase* database = target ? target : source;
    if (!source || !groupName)
        return nullptr;
    PShaderGroup* group = asShaderGroup(source->findObject(groupName));
    if (!group)
        return nullptr;
    // The group is looked up in the source database, but the id has to be unique in the one that
    // receives the instance, which may be another.
    const PUniqueName id(database, groupName);
    if (!id.getText())
        return nullptr;
    PResult result = kPOk;
    PShaderInstance* instance =
        asShaderInstance(database->createAndAdd(PShaderInstance::staticType(), id.getText(), &result));
    if (!instance || result != kPOk)
        return nullptr;
    instance->setShaderGroup(group, plainCloneContext());
    if (renderInterface)
        if (PShader* shader = renderInterface->getPlatformShader(group))
            shader->prepareForInterface(renderInterface);
    return instance;
}
