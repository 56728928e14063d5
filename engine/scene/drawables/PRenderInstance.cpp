/*
 * Ties vertex streams to a shader instance and draws the result through a render interface. The
 * shader instance's group decides how many stream slots are in use and adds its layers to the
 * effective mask. Loading leaves link requests; once they are resolved, onLinksResolved compares
 * slot count and group, then calls prepare, which a derived kind may override to fill its slots.
 * For drawing, drawWithShaderGroup opens a context, walks the enabled passes and hands each
 * instance to drawPrimitives, which calls the instance's own draw.
 */
#include "engine/scene/drawables/PRenderInstance.h"

#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PLayer.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"

namespace {

// The attribute ids of RENDERINSTANCE (streamCount, shader) and RISTREAM
// (stream, id).
uint32_t renderInstanceAttribute(int32_t index) { return PTypes::RENDERINSTANCE.attributeId(index); }
uint32_t slotAttribute(int32_t index) { return PTypes::RISTREAM.attributeId(index); }

// The id hash of the state key: 1973, then times 33 plus the low five bits
// of each character, in 16 bits.
uint32_t stateKeyHash(const char* id)
{
    // For "a" the low five bits are 1, so the result is 1973 * 33 + 1 = 65110, which still fits 16
    // bits. "A" gives the same value, since the two cases of a letter differ in bit 5, which the
    // mask drops. A null or empty id gives 1973.
    uint32_t hash = 1973;
    for (const char* c = id; c && *c; ++c)
        hash = (hash * 33u + (uint32_t(uint8_t(*c)) & 31u)) & 0xFFFFu;
    return hash;
}

// Expects low not above high. A NaN fails both comparisons and comes back unchanged.
float clampTo(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

} // namespace

const PElementType* PRenderInstance::staticType() { return &PTypes::RENDERINSTANCE; }
const PElementType* PRenderInstance::getType() const { return &PTypes::RENDERINSTANCE; }

PRenderInstance::PRenderInstance(PDatabase* database, const char* id) : PRenderInterfaceBound(database, id) {}

PRenderInstance::~PRenderInstance()
{
    // Scripts may still hold this pointer, so the Lua side has to forget it before the object is
    // gone.
    luaForgetObjectPointer(&g_PRenderInstanceClassInfo, this);
    // The node's list is chained through m_nextInNode inside this object, so the instance must
    // leave the list while its memory is still valid.
    if (m_owningNode)
        m_owningNode->removeRenderInstance(this);
    releaseInstanceLinks();
    // Done here and not left to the base destructor: by then a virtual call would no longer reach
    // this class's releasePlatformDataFor.
    releasePlatformData();
}

void PRenderInstance::releaseInstanceLinks()
{
    PTypedLink<PShaderInstance> shader(&m_shaderInstance);
    cancelLinks(this, shader);
    // Walks all seven slots and not just those below the slot count, because lowering the count
    // leaves links beyond it in place and a file may fill any of the seven.
    for (PRenderStream*& slot : m_streams) {
        PTypedLink<PRenderStream> link(&slot);
        cancelLinks(this, link);
    }
}

void PRenderInstance::releaseUserData()
{
    PObject::releaseUserData();
    releaseInstanceLinks();
}

PPlatformData* PRenderInstance::createPlatformData(PRenderInterface* renderInterface, void* argument)
{
    return renderInterface->createRenderInstanceData(this, argument);
}

PPlatformData* PRenderInstance::updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data,
                                                   void* argument, uint32_t dirty)
{
    return renderInterface->updateRenderInstanceData(this, data, argument, dirty);
}

void PRenderInstance::releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data)
{
    renderInterface->releaseRenderInstanceData(data);
}

PShaderGroup* PRenderInstance::getShaderGroup() const
{
    return m_shaderInstance ? m_shaderInstance->getShaderGroup() : nullptr;
}

void PRenderInstance::updateEffectiveLayerMask()
{
    const PShaderGroup* group = getShaderGroup();
    // A layer is in force if either side names it: an instance mask of 1 and a group mask of 4
    // give 5. The result is stored, so a change of either mask needs another call.
    m_effectiveLayerMask = m_layerMask | (group ? group->getLayerMask() : 0);
}

void PRenderInstance::updateStateKey()
{
    // XOR makes the key independent of slot order, and two streams with equal hashes cancel out.
    // Slots whose link is still waiting are null and add nothing.
    uint32_t key = 0;
    for (uint32_t i = 0; i < m_streamSlotCount; ++i)
        if (m_streams[i])
            key ^= stateKeyHash(m_streams[i]->getId());
    // The hashes have 16 bits, so the key has 12: a single stream with hash 65110 gives 4069. Ids
    // that differ in the dropped four bits alone share a key.
    m_stateKey = key >> 4;
}

PResult PRenderInstance::setStream(uint32_t slot, PRenderStream* stream, PCloneContext* context)
{
    // The bound is the current slot count, not the array size, so the count has to be set before
    // the streams.
    if (slot >= m_streamSlotCount)
        return kPOutOfRange;
    PTypedLink<PRenderStream> link(&m_streams[slot]);
    const PResult result = linkThrough(this, link, stream, context);
    // Runs even when linking failed, so the key follows whatever pointers the slots hold now.
    updateStateKey();
    return result;
}

PResult PRenderInstance::setStreamSlotCount(uint32_t count)
{
    if (count > kMaxStreamSlots)
        return kPOutOfRange;
    // Streams in slots past a lowered count are not unlinked; getStream merely hides them, and
    // they show again if the count goes back up.
    m_streamSlotCount = count;
    return kPOk;
}

float PRenderInstance::getDepth(const PCameraNode* camera) const
{
    if (!camera || !m_owningNode)
        return 0.0f;
    const float* cameraWorld = camera->getWorldMatrix();
    // Elements 12 to 14 of the world matrix hold its translation, here the camera's position.
    const vec3 eye{cameraWorld[12], cameraWorld[13], cameraWorld[14]};
    // The box is axis-aligned in the node's own space, so the eye is brought there; clamping each
    // axis on its own then gives the nearest point of the box.
    const vec3 local = transformPoint(m_owningNode->getInverseWorldMatrix(), eye);
    const PTransformCache* cache = m_owningNode->getTransformCache();
    const float* box = cache->bounds(m_owningNode->getTransformSlot());
    // The box keeps its minimum at 0 to 2 and its maximum at 4 to 6. With x from -1 to 1, an eye
    // at local x 5 gives 1 and an eye at 0.5 stays 0.5. An eye inside the box is thus its own
    // nearest point.
    const vec3 nearest{clampTo(local.x, box[0], box[4]), clampTo(local.y, box[1], box[5]),
                       clampTo(local.z, box[2], box[6])};
    // The camera measures depth in world space, so the point goes back through the node's matrix.
    const vec3 world = transformPoint(m_owningNode->getWorldMatrix(), nearest);
    const float point[3] = {world.x, world.y, world.z};
    return camera->getDepth(point);
}

PResult PRenderInstance::setShaderInstance(PShaderInstance* shaderInstance, bool rebind)
{
    (void)rebind;
    // The rebind flag has no effect in this class; PRenderStreamInstance overrides the method and
    // uses it to choose its streams anew.
    return shaderInstance != m_shaderInstance ? bindShaderInstance(shaderInstance) : kPOk;
}

PResult PRenderInstance::prepare()
{
    // The base has no slots to fill and just notes the state. Overrides do their work first and
    // set the flag once it has succeeded.
    m_prepared = 1;
    return kPOk;
}

void PRenderInstance::unprepare() { m_prepared = 0; }

PResult PRenderInstance::bindShaderInstance(PShaderInstance* shaderInstance, PCloneContext* context)
{
    if (shaderInstance == m_shaderInstance)
        return kPOk;
    // Marked before the checks, so a refused shader instance also causes an update of the platform
    // copies.
    orDirty(kShaderDirty);
    // Null ends up here without a group and is refused, so this method cannot be used to clear the
    // shader instance.
    PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    if (!group)
        return kPInvalid;
    // Seven slots: a group that reads more streams cannot be drawn here.
    if (group->getStreamDefinitionCount() < 0 || uint32_t(group->getStreamDefinitionCount()) > kMaxStreamSlots)
        return kPOutOfRange;
    // Has to be read before linking, since getShaderGroup goes through m_shaderInstance, which the
    // link replaces.
    const PShaderGroup* old = getShaderGroup();
    PTypedLink<PShaderInstance> link(&m_shaderInstance);
    if (const PResult result = linkThrough(this, link, shaderInstance, context))
        return result;
    // Another instance of the same group reads the same streams, so slot count and mask can stay.
    // For a new group both come from the group passed in, not from the link, which a clone context
    // may not have set yet.
    if (group != old) {
        m_effectiveLayerMask = m_layerMask | group->getLayerMask();
        setStreamSlotCount(uint32_t(group->getStreamDefinitionCount()));
    }
    return kPOk;
}

bool PRenderInstance::addToTraversal(PRenderTraversal* traversal)
{
    const PShaderGroup* group = getShaderGroup();
    if (!traversal || !group)
        return false;
    return traversal->addRenderable(this, group->getInstancesRequireSorting() != 0);
}

PResult PRenderInstance::onLinksResolved()
{
    // A file stores its own slot count, and the group may have gained or lost streams since. On a
    // mismatch the instance stays unprepared. Without a group there is nothing to compare, and
    // preparation goes ahead.
    if (const PShaderGroup* group = getShaderGroup())
        if (group->getStreamDefinitionCount() < 0 || uint32_t(group->getStreamDefinitionCount()) != m_streamSlotCount)
            return kPStaleLink;
    if (const PResult result = prepare())
        return result;
    // Loading could not merge the group's layers, as the shader instance was then just a request.
    updateEffectiveLayerMask();
    return kPOk;
}

// ------------------------------------------------------------------ files

PResult PRenderInstance::loadInstancePart(PFileFormat& file)
{
    int32_t slots = 0;
    const char* text = nullptr;
    // The count is checked as a signed number first; a negative one turned unsigned would
    // otherwise look like a huge count.
    if (!file.getAttribute(renderInstanceAttribute(0), &slots) || slots < 0 || uint32_t(slots) > kMaxStreamSlots)
        return kPCorrupt;
    if (!file.getStringAttribute(renderInstanceAttribute(1), &text))
        return kPCorrupt;
    // PRenderStreamInstance reads one origin element for each slot after this part, so the count
    // must be in place before its loop.
    setStreamSlotCount(uint32_t(slots));
    PTypedLink<PShaderInstance> shader(&m_shaderInstance);
    if (const PResult result = requestLink(this, text, shader))
        return result;
    if (const PResult result = loadBoundFlags(file))
        return result;
    if (const PResult result = PObject::load(file))
        return result;
    // The loop ends at the first element of another type, so the stream elements must stand
    // together, ahead of the layers.
    while (file.currentType() == &PTypes::RISTREAM) {
        int32_t slot = -1;
        // The limit is the size of the array, which is what keeps the link below inside m_streams.
        if (!file.getAttribute(slotAttribute(1), &slot) || slot < 0 || uint32_t(slot) >= kMaxStreamSlots)
            return kPCorrupt;
        if (!file.getStringAttribute(slotAttribute(0), &text))
            return kPCorrupt;
        PTypedLink<PRenderStream> link(&m_streams[slot]);
        if (const PResult result = requestLink(this, text, link))
            return result;
        file.nextElement(true);
        file.nextElement(true);
    }
    return readLayers(m_layerMask, file);
}

PResult PRenderInstance::saveInstancePart(PFileFormat& file)
{
    PTypedLink<PShaderInstance> shader(&m_shaderInstance);
    // The order of writing must match loadInstancePart: attributes, binding flags, base part,
    // stream elements, layers. The first failure stops the rest and is returned.
    PResult result = file.writeAttribute(renderInstanceAttribute(0), kPValueInt, &m_streamSlotCount);
    if (result == kPOk)
        result = file.writeLinkAttribute(renderInstanceAttribute(1), kPValueLink, shader);
    if (result == kPOk)
        result = saveBoundFlags(file);
    if (result == kPOk)
        result = PObject::save(file);
    for (uint32_t i = 0; i < m_streamSlotCount && result == kPOk; ++i) {
        PTypedLink<PRenderStream> link(&m_streams[i]);
        // Empty slots leave no element, which is why each element carries its slot number. A
        // transient stream is left out as well.
        if (!linkIsSet(link) || (m_streams[i] && m_streams[i]->isTransient()))
            continue;
        // writeAttribute takes an address, so the unsigned loop index is first copied into a
        // signed int.
        const int32_t slot = int32_t(i);
        result = file.beginElement(&PTypes::RISTREAM);
        if (result == kPOk)
            result = file.writeAttribute(slotAttribute(1), kPValueInt, &slot);
        if (result == kPOk)
            result = file.writeLinkAttribute(slotAttribute(0), kPValueLink, link);
        if (result == kPOk)
            result = file.closeElement();
    }
    if (result == kPOk)
        result = writeLayers(m_layerMask, file);
    return result;
}

PResult PRenderInstance::copyInstancePart(PRenderInstance& copy, PCloneContext* context)
{
    // Streams, owning node and state key are not copied: the copy starts outside any node, and its
    // slots are filled by other means, such as its own prepare.
    if (const PResult result = PObject::copyInto(&copy, context))
        return result;
    if (const PResult result = copy.copyBoundFlags(*this))
        return result;
    // A shader instance already set on the copy is kept. Binding also gives the copy its slot
    // count, which copyStreamInstance depends on for the origins.
    if (!copy.m_shaderInstance && m_shaderInstance)
        if (const PResult result = copy.bindShaderInstance(m_shaderInstance, context))
            return result;
    copy.m_layerMask = m_layerMask;
    // Written after the binding, because that step computes an effective mask from the copy's own,
    // not yet copied, layer mask.
    copy.m_effectiveLayerMask = m_effectiveLayerMask;
    return kPOk;
}

PRenderInstance* asRenderInstance(PObject* object)
{
    return object && object->isKindOf(&PTypes::RENDERINSTANCE) ? static_cast<PRenderInstance*>(object) : nullptr;
}

// ------------------------------------------------------------------ drawing through a render interface

PResult PRenderInterface::drawPrimitives(PRenderInstance* instance, PRenderContext* context, PShader* shader)
{
    // A source that does not bind means there is nothing to draw here, which is not an error;
    // nothing was bound, so nothing is unbound.
    if (!shader->bindSource(context, instance))
        return kPOk;
    PResult result = kPOk;
    if (shader->prepareDraw(context, instance)) {
        // A failed draw is remembered and not returned at once, so that finishDraw and
        // unbindSource still run and the calls stay paired.
        if (!instance->draw(context->renderer))
            result = kPUnknownError;
        shader->finishDraw(context, instance);
    }
    shader->unbindSource(context, instance);
    return result;
}

PResult PRenderInterface::drawWithShaderInstance(PRenderInstance* instance, PRenderInterface* renderInterface,
                                                 PCameraNode* camera, uint32_t passMask,
                                                 PShaderInstance* shaderInstance)
{
    if (!instance || !renderInterface)
        return kPNullPointer;
    if (!shaderInstance)
        shaderInstance = instance->getShaderInstance();
    PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
    // The single instance is passed as an array of one. A missing group is left to the callee,
    // which answers kPInsufficientInformation.
    return drawWithShaderGroup(group, &instance, 1, renderInterface, camera, passMask, shaderInstance);
}

PResult PRenderInterface::drawWithShaderGroup(PShaderGroup* group, PRenderInstance* const* instances, int32_t count,
                                              PRenderInterface* renderInterface, PCameraNode* camera,
                                              uint32_t passMask, PShaderInstance* shaderInstance)
{
    if (!renderInterface)
        return kPNullPointer;
    if (!group)
        return kPInsufficientInformation;
    PShader* shader = renderInterface->getPlatformShader(group);
    if (!shader)
        return kPInvalid;
    // The context belongs to this call and has to go back through destroyRenderContext on every
    // way out below.
    PRenderContext* context = renderInterface->createRenderContext(camera, passMask);
    if (!context)
        return kPOutOfMemory;
    const int32_t drawId = nextDrawId();
    // The shader says how many passes it has. With none the loop is skipped, and end still closes
    // the begin.
    const int32_t passes = shader->begin(context, drawId);
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (!shader->isPassEnabled(context, pass))
            continue;
        shader->beginPass(context, pass);
        for (int32_t i = 0; i < count; ++i) {
            PRenderInstance* instance = instances[i];
            // A shader instance given by the caller overrides that of each instance in the array;
            // otherwise each is drawn with its own.
            PShaderInstance* bound = shaderInstance ? shaderInstance : instance->getShaderInstance();
            shader->bindInstance(context, bound);
            if (drawPrimitives(instance, context, shader) != kPOk) {
                renderInterface->destroyRenderContext(context);
                return kPUnknownError;
            }
            shader->unbindInstance(context, bound);
        }
        shader->endPass(context, pass);
    }
    shader->end(context);
    renderInterface->destroyRenderContext(context);
    return kPOk;
}

// ---- Lua class "PRenderInstance" -------------------------------------------------------

paLuaClassInfo g_PRenderInstanceClassInfo;
PA_LUA_REGISTRATION(luaRegisterPRenderInstance, g_PRenderInstanceRegistration);

void luaRegisterPRenderInstance(paLuaTableScope& scope) { luaBeginClass<PRenderInstance>(scope, "PRenderInstance"); }
