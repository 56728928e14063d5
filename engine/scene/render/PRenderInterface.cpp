/*
 * Holds the parts every back end shares: the list of live interfaces, the frame and draw counters,
 * and the binding of scene objects to platform copies. getBoundData is the centre: it looks up an
 * object's binding by interface id, has the object create the copy on a miss, and has it update
 * the copy when dirty bits are set. The remaining virtual methods are defaults that a back end may
 * override. PTexture's handling of its device texture is here too.
 */
#include "engine/scene/render/PRenderInterface.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/render/PRenderInterfaceBound.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/gfx/resources.h"

namespace {

// Main thread only, as every render-interface operation.
PRenderInterface* s_renderInterfaces = nullptr;
uint32_t s_nextRenderInterfaceId = 1;
uint32_t s_frameCounter = 0;
int32_t s_nextDrawId = 1;

} // namespace

// Setting null drops the reference still held.
PTexture::~PTexture() { setDeviceTexture(nullptr); }

void PTexture::setDeviceTexture(plat::gfx::Texture* texture)
{
    // Setting the same texture again leaves its reference count alone.
    if (texture == m_deviceTexture)
        return;
    if (texture)
        texture->addRef();
    if (m_deviceTexture)
        m_deviceTexture->release();
    m_deviceTexture = texture;
    // After null, the type, size and render-target flag keep their last values.
    if (!texture)
        return;
    m_type = texture->type() == plat::gfx::ResourceType::CubeTexture ? kTypeCube : kType2D;
    m_width = int32_t(texture->width());
    m_height = int32_t(texture->height());
    m_renderTarget = (texture->usage() & (plat::gfx::kUsageRenderTarget | plat::gfx::kUsageDepthStencil)) != 0;
}

PRenderInterface::PRenderInterface() : m_id(s_nextRenderInterfaceId++)
{
    m_next = s_renderInterfaces;
    s_renderInterfaces = this;
}

// Since ids are not reused, a binding left under this id cannot be mistaken for one of a later
// interface.
PRenderInterface::~PRenderInterface()
{
    for (PRenderInterface** at = &s_renderInterfaces; *at; at = &(*at)->m_next) {
        if (*at == this) {
            *at = m_next;
            break;
        }
    }
}

const PElementType* PRenderInterface::getType() const { return &PTypes::RENDER_INTERFACE; }

PRenderInterface* PRenderInterface::findById(uint32_t id)
{
    for (PRenderInterface* at = s_renderInterfaces; at; at = at->m_next)
        if (at->m_id == id)
            return at;
    return nullptr;
}

PRenderInterface* PRenderInterface::first() { return s_renderInterfaces; }
uint32_t PRenderInterface::frameCounter() { return s_frameCounter; }

int32_t PRenderInterface::nextDrawId() { return s_nextDrawId++; }

void PRenderInterface::setDefaultTargets(PTexture* colour, PTexture* depth)
{
    m_defaultColourTarget = colour;
    m_defaultDepthTarget = depth;
    // The role follows the interface's kind, not the parameter: with kKindDepthTargets both
    // textures get 4, and with kKindNone both get 0.
    const uint32_t role = m_kind == kKindColourTargets  ? kColourTargetRole
                          : m_kind == kKindDepthTargets ? kDepthTargetRole
                                                        : 0;
    if (colour)
        colour->setRenderTargetRole(role);
    if (depth)
        depth->setRenderTargetRole(role);
}

PPlatformData* PRenderInterface::getBoundData(PRenderInterfaceBound* object, void* argument)
{
    using Binding = PRenderInterfaceBound::Binding;
    Binding* binding = object->findBinding(m_id);
    if (!binding) {
        PPlatformData* data = object->createPlatformData(this, argument);
        if (!data)
            return nullptr;
        binding = &object->m_binding;
        // Id 0 marks the in-place slot as empty. If interface 1 is bound and interface 2 comes
        // next, the record for 1 moves to the heap and the slot then holds 2, with next pointing
        // at the moved record. The copy carries its own next along, so older bindings stay
        // chained.
        if (binding->interfaceId != 0) {
            // The newest binding is the one in place: the older one moves out.
            auto* moved = static_cast<Binding*>(sceneAlloc(sizeof(Binding)));
            if (!moved) {
                // Nothing is recorded, so the copy just made goes back.
                object->releasePlatformDataFor(this, data);
                return nullptr;
            }
            *moved = *binding;
            binding->next = moved;
        }
        binding->data = data;
        binding->interfaceId = m_id;
        // The copy was just made from the current contents, so no update is due and the block
        // below is skipped.
        binding->dirty = 0;
        object->discardLocalAfterBind();
    }
    if (binding->dirty != 0) {
        // The update may answer a different object, so its result replaces the stored pointer. It
        // gets a null argument: the caller's argument reaches creation only.
        if (binding->data)
            binding->data = object->updatePlatformData(this, binding->data, nullptr, binding->dirty);
        binding->dirty = 0;
        object->discardLocalAfterBind();
    }
    return binding->data;
}

// By default render instances have no platform copy, so update answers null and release has
// nothing to free.
PPlatformData* PRenderInterface::createRenderInstanceData(PRenderInstance*, void*) { return nullptr; }

PPlatformData* PRenderInterface::updateRenderInstanceData(PRenderInstance*, PPlatformData*, void*, uint32_t)
{
    return nullptr;
}

void PRenderInterface::releaseRenderInstanceData(PPlatformData*) {}

// The base ignores the clear flags and only records that a scene is open.
bool PRenderInterface::beginScene(uint32_t)
{
    m_inScene = true;
    return true;
}

bool PRenderInterface::endScene()
{
    m_inScene = false;
    // The counter is shared by all interfaces: two that each end one scene raise it by 2.
    ++s_frameCounter;
    return true;
}

void PRenderInterface::resetRenderTargets()
{
    for (int32_t i = 3; i >= 0; --i)
        setRenderTarget(i, nullptr, 0, 0);
    setDepthTarget(nullptr, 0, 0);
}

void PRenderInterface::setStencil(bool enable, const StencilSide& both) { setStencilSeparate(enable, both, both); }

