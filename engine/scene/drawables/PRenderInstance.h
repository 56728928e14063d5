#pragma once
// One drawable thing (the element RENDERINSTANCE and its kinds): vertex
// streams tied to a shader instance, held in the render-instance list of one
// render node. The render traversal sorts instances by state key and depth
// and asks them to prepare, to report readiness and to draw.
//
// An instance has seven stream slots; a slot count above seven (from a file
// or a shader group) is refused, so nothing is written past them. Links
// are set through a context: null sets them at once, a clone context as it
// decides; loads leave requests that resolution fills.
//
// The drawables folder: primitive kinds (PPrimitive.h); index sources
// (PRenderIndexSource, PDynamicIndexSource); render data sources with their
// streams and packets (PRenderDataSource); segment sets (PSegmentSet,
// findSegmentSetForRenderType); render instances (PRenderInstance,
// PRenderStreamInstance, PRenderStreamMultiInstance).
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/scene/render/PRenderInterfaceBound.h"

#include <cstdint>

class PCameraNode;
class PRenderStream;
class PRenderTraversal;
class PShaderGroup;
class PShaderInstance;
class PVisibleRenderNode;

class PRenderInstance : public PRenderInterfaceBound {
public:
    static constexpr uint32_t kMaxStreamSlots = 7;
    // Every dirty bit but 1 to 3: what a new shader instance marks.
    static constexpr uint32_t kShaderDirty = ~uint32_t(0x0E);

    static const PElementType* staticType();

    const PElementType* getType() const override;
    // Leaves its node's list, releases its links and platform copies.
    ~PRenderInstance() override;
    // The user data and every link.
    void releaseUserData() override;
    // 22 when the shader group's stream definitions do not match the slot
    // count; else prepare, and the effective layer mask again.
    PResult onLinksResolved() override;

    PPlatformData* createPlatformData(PRenderInterface* renderInterface, void* argument) override;
    PPlatformData* updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data, void* argument,
                                      uint32_t dirty) override;
    void releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data) override;

    // The XOR of the id hashes of the linked streams, shifted right by 4.
    virtual void updateStateKey();
    // 3 for a slot not below the slot count; else links the stream (null
    // clears) and updates the state key.
    virtual PResult setStream(uint32_t slot, PRenderStream* stream, PCloneContext* context = nullptr);
    // 3 above seven slots.
    virtual PResult setStreamSlotCount(uint32_t count);
    // The camera depth of the point of the owning node's box nearest to the
    // camera; 0 without an owning node.
    virtual float getDepth(const PCameraNode* camera) const;
    virtual bool isReady(PRenderInterface* renderInterface) = 0;
    // The back end's answer; true when nothing was to be drawn.
    virtual bool draw(PRenderInterface* renderInterface) = 0;
    // bindShaderInstance when it differs from the current one.
    virtual PResult setShaderInstance(PShaderInstance* shaderInstance, bool rebind);
    virtual PResult prepare();
    virtual void unprepare();

    // 0 when it is the current one. Marks the platform copies (kShaderDirty);
    // 5 without a group, 3 for a group of more than seven stream
    // definitions (the old shader instance stays); links it; with a new
    // group the effective layer mask and the slot count follow the group.
    PResult bindShaderInstance(PShaderInstance* shaderInstance, PCloneContext* context = nullptr);
    // With a shader instance that has a group: the traversal's addRenderable
    // (transparent when the group's instances require sorting).
    bool addToTraversal(PRenderTraversal* traversal);
    // The layer mask OR the group's.
    void updateEffectiveLayerMask();

    PShaderInstance* getShaderInstance() const { return m_shaderInstance; }
    PShaderGroup* getShaderGroup() const;
    uint32_t getStreamSlotCount() const { return m_streamSlotCount; }
    // Null for a slot not below the slot count.
    PRenderStream* getStream(uint32_t slot) const { return slot < m_streamSlotCount ? m_streams[slot] : nullptr; }
    PVisibleRenderNode* getOwningNode() const { return m_owningNode; }
    void setOwningNode(PVisibleRenderNode* node) { m_owningNode = node; }
    PRenderInstance* getNextInNode() const { return m_nextInNode; }
    void setNextInNode(PRenderInstance* next) { m_nextInNode = next; }
    bool isPrepared() const { return m_prepared != 0; }
    uint32_t getStateKey() const { return m_stateKey; }
    uint64_t getLayerMask() const { return m_layerMask; }
    void setLayerMask(uint64_t mask)
    {
        m_layerMask = mask;
        updateEffectiveLayerMask();
    }
    uint64_t getEffectiveLayerMask() const { return m_effectiveLayerMask; }
    uint32_t getFirstJobCount() const { return m_firstJobCount; }
    int32_t getSecondJobCount() const { return m_secondJobCount; }

protected:
    PRenderInstance(PDatabase* database, const char* id);

    // "streamCount", "shader", the binding flags, RISTREAM and LAYER
    // elements: 6 for a missing one or a slot id of seven or more.
    PResult loadInstancePart(PFileFormat& file);
    PResult saveInstancePart(PFileFormat& file);
    // The base and binding parts, the shader instance (when the copy has
    // none) and the layer masks.
    PResult copyInstancePart(PRenderInstance& copy, PCloneContext* context);
    void setPrepared(bool prepared) { m_prepared = prepared ? 1 : 0; }
    void releaseInstanceLinks();

private:
    uint64_t m_layerMask = 0;
    uint32_t m_streamSlotCount = 0;
    PRenderStream* m_streams[kMaxStreamSlots] = {};
    PVisibleRenderNode* m_owningNode = nullptr;
    PShaderInstance* m_shaderInstance = nullptr;
    PRenderInstance* m_nextInNode = nullptr;
    uint8_t m_prepared = 0;
    uint32_t m_stateKey = 0;
    uint32_t m_firstJobCount = 0;
    int32_t m_secondJobCount = 0;
    uint64_t m_effectiveLayerMask = 0;
};

// The object when it is a kind of RENDERINSTANCE, else null.
PRenderInstance* asRenderInstance(PObject* object);

// Scripts hold and pass render instances (no members); the userdata dies with
// the instance.
PA_LUA_CLASS(PRenderInstance, g_PRenderInstanceClassInfo);
extern int32_t g_PRenderInstanceRegistration;
void luaRegisterPRenderInstance(paLuaTableScope& scope);
