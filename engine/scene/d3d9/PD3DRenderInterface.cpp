/*
 * Draws a scene library's objects through a Direct3D 9 device. Data blocks, index sources and
 * render instances each get a record from a fixed pool, made and refreshed by the create and
 * update methods, kept in a list for its kind and given back by the release methods. Binding calls
 * mostly write to m_binding and set dirty bits; flushBindings sends them to the device just before
 * a draw. Render targets are bound through bindTarget, which saves the device's own surfaces so
 * they can be put back. A frame runs from beginScene to endScene, which copies the default colour
 * texture to the back buffer. Before a device reset, resetDevice frees what cannot live through
 * it, and forgetCachedState sets the caches back to a fresh device.
 */
#include "engine/scene/d3d9/PD3DRenderInterface.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/scene/d3d9/PD3DIndexStitch.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/types/PDataType.h"
#include "platform/sys/registry.h"
#include "platform/win/window.h"

#include <cstring>
#include <new>

namespace gfx = plat::gfx;

namespace {

// The element-type table by data type id, process-wide as the caps are.
constexpr gfx::DeclType kU = gfx::DeclType::Unused;
// Rows follow the data type ids in fours, by component count from one to four. Where there is no
// one- or three-component form the next wider one is used: id 8, a single short, is fetched as
// Short2N, and id 10, three shorts, as Short4N. Unused marks a type that cannot be a vertex
// element, and buildDeclaration gives up on it.
constexpr gfx::DeclType kStartElementTypes[PDataType::kBuiltInCount] = {
    gfx::DeclType::Float1,   gfx::DeclType::Float2,    gfx::DeclType::Float3,   gfx::DeclType::Float4, // float..
    kU,                      kU,                       kU,                      kU,                    // uint..
    gfx::DeclType::Short2N,  gfx::DeclType::Short2N,   gfx::DeclType::Short4N,  gfx::DeclType::Short4N,
    gfx::DeclType::UShort2N, gfx::DeclType::UShort2N,  gfx::DeclType::UShort4N, gfx::DeclType::UShort4N,
    kU,                      kU,                       kU,                      gfx::DeclType::UByte4N, // uchar..
    kU,                      kU,                       kU,                      kU,                     // int..
    gfx::DeclType::Float16_2, gfx::DeclType::Float16_2, gfx::DeclType::Float16_4, gfx::DeclType::Float16_4,
    kU,                      kU,                       kU,                      kU, // char, float3x4, float4x4, 11_11_10
    gfx::DeclType::Short2,   gfx::DeclType::Short2,    gfx::DeclType::Short4,   gfx::DeclType::Short4, // shortun..
    kU,                                                                                                  // NULL
};
// The working copy that elementType reads. It is shared by every interface in the process, so the
// last adjustElementTypes call decides for all of them.
gfx::DeclType s_elementTypes[PDataType::kBuiltInCount];
bool s_elementTypesSet = false;

// Data type ids, as in the table above: 4 opens the uint row and 12 the ushort row. The immediate
// indexed draws take these two formats and refuse the rest.
constexpr uint32_t kFormatUint = 4;
constexpr uint32_t kFormatUshort = 12;

// Library primitive kinds to device primitives; false for the kinds the
// device has no primitive for.
bool devicePrimitive(int32_t kind, gfx::Primitive* out)
{
    // Kinds 0 and 9 both become points. Kinds 2, 7 and 8 fall to the default with any unknown
    // number, and then *out is left unwritten, so a caller must test the result before using it.
    switch (kind) {
    case 0:
    case 9: *out = gfx::Primitive::PointList; return true;
    case 1: *out = gfx::Primitive::LineList; return true;
    case 3: *out = gfx::Primitive::LineStrip; return true;
    case 4: *out = gfx::Primitive::TriangleList; return true;
    case 5: *out = gfx::Primitive::TriangleStrip; return true;
    case 6: *out = gfx::Primitive::TriangleFan; return true;
    default: return false;
    }
}

// Primitives that n vertices or indices make. Seven give 2 triangles as a list, 5 as a strip or
// fan, and 6 segments as a line strip. The arithmetic is signed and 64 bits wide so that too short
// a strip comes out zero or negative (n = 1 gives -1 triangles) instead of wrapping to a huge
// count; the draw methods refuse anything not above 0.
int64_t primitiveCount(gfx::Primitive primitive, int64_t n)
{
    switch (primitive) {
    case gfx::Primitive::LineList: return n / 2;
    case gfx::Primitive::LineStrip: return n - 1;
    case gfx::Primitive::TriangleList: return n / 3;
    case gfx::Primitive::TriangleStrip:
    case gfx::Primitive::TriangleFan: return n - 2;
    case gfx::Primitive::PointList: return n;
    }
    return 0;
}

// Four vertices of six floats: a four-float position, then a texture coordinate. The order is
// lower left, upper left, lower right, upper right, which a triangle strip needs to cover the
// rectangle with two triangles. This is the master copy; resolveBackbuffer edits m_quadVertices
// and then restores it from here.
const float kQuadStart[24] = {-1, -1, 1, 1, 0, 0, -1, 1, 1, 1, 0, 1, 1, -1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};

// Takes the pointer by reference and nulls it, so a second call on the same pointer does nothing
// and tests such as "if (data->buffer)" stay true to the facts.
template <typename T>
void releaseDeviceObject(T*& object)
{
    if (object)
        object->release();
    object = nullptr;
}

} // namespace

// ------------------------------------------------------------ binding state

void PD3DBindingState::clearSamplerRegister(uint32_t reg)
{
    // One register number clears both the pixel and the vertex sampler of that index, where they
    // exist. A slot that is already empty is not marked, which spares the device a needless call
    // at the next flush.
    if (reg < gfx::kPixelSamplers && reg != 256 && pixelTextures[reg]) {
        pixelTextures[reg] = nullptr;
        pixelTextureDirty |= uint16_t(1u << reg);
    }
    if (reg < gfx::kVertexSamplers && vertexTextures[reg]) {
        vertexTextures[reg] = nullptr;
        vertexTextureDirty |= uint8_t(1u << reg);
    }
}

// Called when a texture is about to become a render target, since Direct3D 9 does not allow a
// texture to be sampled while it is drawn to. Vertex samplers are emptied on the device at once
// and marked as well; pixel samplers are only marked, and the device learns of them at the next
// flushBindings.
void PD3DBindingState::removeTexture(gfx::Device* device, const gfx::Texture* texture)
{
    if (!texture)
        return;
    for (uint32_t i = 0; i < gfx::kVertexSamplers; ++i) {
        if (vertexTextures[i] == texture) {
            vertexTextures[i] = nullptr;
            if (device)
                device->setTexture(gfx::kVertexSamplerBase + i, nullptr);
            vertexTextureDirty |= uint8_t(1u << i);
        }
    }
    for (uint32_t i = 0; i < gfx::kPixelSamplers; ++i) {
        if (pixelTextures[i] == texture) {
            pixelTextures[i] = nullptr;
            pixelTextureDirty |= uint16_t(1u << i);
        }
    }
}

// ------------------------------------------------------------ construction

PD3DRenderInterface::PD3DRenderInterface()
{
    // Threads the records onto the free list by pushing each at the head, so the last record is
    // the first to be handed out.
    for (uint32_t i = 0; i < gfx::kStreamCount; ++i) {
        m_streamBindingRecords[i].next = m_freeStreamBindings;
        m_freeStreamBindings = &m_streamBindingRecords[i];
    }
    // The sampler cache must start from the values a new device holds, because later writes are
    // made against these records.
    for (PD3DSamplerRecord& record : m_samplers)
        record = PD3DSamplerRecord::deviceDefaults();
    // Until a device has reported its caps the table assumes every optional type is there. An
    // interface made later leaves an adjusted table alone.
    if (!s_elementTypesSet)
        adjustElementTypes(gfx::kDeclAll);
}

// Tears down in order of dependence: the records go while the pools and the device still exist,
// the device's slots are emptied before the interface drops its own buffers, and the pools go
// after the lists that live in them. The device itself is not released here, as it came from the
// caller's record.
PD3DRenderInterface::~PD3DRenderInterface()
{
    releasePrograms();
    for (PD3DPlatformData** list : {&m_dataBlockList, &m_indexSourceList, &m_renderInstanceList}) {
        // The loop reads the head again each time and ends only when the list is empty, so it
        // relies on releasePlatformDataFor reaching the matching release method, which unlinks the
        // record. The owner is read first because the record is back in its pool afterwards.
        while (PD3DPlatformData* data = *list) {
            PRenderInterfaceBound* owner = data->owner;
            owner->removeBinding(this);
            owner->releasePlatformDataFor(this, data);
        }
    }
    if (m_device) {
        m_binding = PD3DBindingState{};
        for (uint32_t i = 0; i < gfx::kStreamCount; ++i)
            m_device->setStreamSource(i, nullptr, 0, 0);
        m_device->setIndices(nullptr);
        m_device->setVertexDeclaration(nullptr);
        m_device->setVertexShader(nullptr);
        m_device->setPixelShader(nullptr);
        for (uint32_t i = 0; i < gfx::kPixelSamplers; ++i)
            m_device->setTexture(i, nullptr);
        for (uint32_t i = 0; i < gfx::kVertexSamplers; ++i)
            m_device->setTexture(gfx::kVertexSamplerBase + i, nullptr);
    }
    releaseDeviceObject(m_sequentialIndices);
    for (PD3DTargetRecord& target : m_targets)
        releaseDeviceObject(target.saved);
    releaseDeviceObject(m_dummyColourTarget);
    releaseDeviceObject(m_quadDeclaration);
    if (m_quadVertices)
        sceneFree(m_quadVertices);
    for (PFreeList& pool : m_pools)
        pool.release();
    // The state record is process-wide and may by now belong to another interface's device, in
    // which case it is left alone.
    if (PD3DRenderStates::get().device == m_device)
        PD3DRenderStates::get().device = nullptr;
}

// A null record or device is refused before anything is touched. After that a resource that cannot
// be made does not fail the call: drawSequential tests for its index buffer and resolveBackbuffer
// for its vertices, and each declines to draw without them.
PResult PD3DRenderInterface::initialise(PD3DDeviceRecord* record)
{
    if (!record || !record->device)
        return kPInvalid;
    // The pools.
    const struct {
        Pool which;
        int32_t size;
        const char* name;
    } pools[] = {{kRenderInstancePool, int32_t(sizeof(PD3DRenderInstanceData)), "RenderInstanceData"},
                 {kIndexBufferPool, int32_t(sizeof(PD3DIndexBufferData)), "IndexBufferPool"},
                 {kVertexBufferPool, int32_t(sizeof(PD3DVertexBufferData)), "VertexBufferPool"},
                 {kDeclarationPool, int32_t(sizeof(PD3DVertexDeclaration)), "VertexDeclPool"}};
    // Element sizes come from the record types because the create methods build those types in
    // place in the pool's memory. A new pooled type needs its own entry here, or its pool has no
    // element size.
    for (const auto& pool : pools) {
        m_pools[pool.which].elementSize = pool.size;
        m_pools[pool.which].init(kPoolSize, pool.name);
    }
    // The device record and the display mode.
    m_record = record;
    m_window = record->window;
    m_device = record->device;
    m_multisampleSetting = record->multisampleSetting;
    // Must come before the capability flags below and before any state is set: a reset wipes the
    // state record, alphaToCoverageSupported included, which is why forgetCachedState saves that
    // flag around its own reset.
    PD3DRenderStates::reset(m_device);
    gfx::System* system = m_device->getDirect3D();
    m_device->getDisplayMode(&m_displayMode);
    // What the adapter offers.
    if (system) {
        // Support is asked for as if it were a surface format: the adapter answers Ok to this
        // special code when it offers the feature.
        PD3DRenderStates::get().alphaToCoverageSupported =
            system->checkDeviceFormat(gfx::Format::X8R8G8B8, 0, gfx::ResourceType::Surface,
                                      gfx::Format::FourccAtoc) == gfx::Result::Ok;
        // Real caps replace the constructor's assumption that all optional element types exist. If
        // the query fails, the table stays as it was.
        gfx::Caps caps{};
        if (system->getDeviceCaps(&caps) == gfx::Result::Ok)
            adjustElementTypes(caps.declTypes);
        // Decides the format of the dummy colour target below, and again in resetDevice: the NULL
        // format where the adapter has it, otherwise a plain 32-bit one.
        m_nullRenderTargetSupported =
            system->checkDeviceFormat(m_displayMode.format, gfx::kUsageRenderTarget, gfx::ResourceType::Texture,
                                      gfx::Format::FourccNull) == gfx::Result::Ok;
    }
    // The built-in shader programs.
    createBuiltinPrograms();
    // The clear colour and the states set once.
    setClearColor(1.1f, 0.1f, 0.8f, 0.5f);
    PD3DRenderStates::setCullFace(0);
    m_device->setRenderState(gfx::RenderState::Lighting, 0);
    if (m_multisampleSetting == 0)
        m_device->setRenderState(gfx::RenderState::MultisampleAntialias, 0);
    // The scissor test stays on from here, so the scissor rectangle limits each draw. That is why
    // setViewport has to move the rectangle along with the viewport.
    m_device->setRenderState(gfx::RenderState::ScissorTestEnable, 1);
    // The sequential indices.
    if (m_device->createIndexBuffer(kSequentialIndices * 2, gfx::kUsageWriteOnly, gfx::Format::Index16,
                                    gfx::Pool::Managed, &m_sequentialIndices) == gfx::Result::Ok) {
        // Index i holds the value i, so an indexed draw through this buffer fetches vertices in
        // plain order. The indices are 16 bits wide, so the values repeat if the buffer is ever
        // made longer than 65536 entries.
        void* data = nullptr;
        if (m_sequentialIndices->lock(0, 0, &data, 0) == gfx::Result::Ok) {
            auto* indices = static_cast<uint16_t*>(data);
            for (uint32_t i = 0; i < kSequentialIndices; ++i)
                indices[i] = uint16_t(i);
            m_sequentialIndices->unlock();
        }
    }
    // The debug runtime, and the dummy colour target it needs.
    uint32_t value = 0;
    // A registry value that cannot be read leaves the flag as it was.
    if (plat::sys::registry::readValue("SOFTWARE\\Microsoft\\Direct3D", "LoadDebugRuntime", &value))
        m_debugRuntime = value != 0;
    if (m_debugRuntime)
        m_device->createRenderTarget(1, 1, m_nullRenderTargetSupported ? gfx::Format::FourccNull : gfx::Format::A8R8G8B8,
                                     &m_dummyColourTarget);
    // The screen quad.
    m_quadVertices = static_cast<float*>(sceneAlloc(kQuadBytes));
    if (m_quadVertices)
        memcpy(m_quadVertices, kQuadStart, kQuadBytes);
    // Describes kQuadStart's layout: four floats of position from byte 0 and two of texture
    // coordinate from byte 16, 24 bytes a vertex. The stride given in resolveBackbuffer has to
    // agree with it.
    const gfx::VertexElement quad[2] = {{0, 0, gfx::DeclType::Float4, 0, gfx::DeclUsage::Position, 0},
                                        {0, 16, gfx::DeclType::Float2, 0, gfx::DeclUsage::TexCoord, 0}};
    m_device->createVertexDeclaration(quad, 2, &m_quadDeclaration);
    return kPOk;
}

// ------------------------------------------------------------ pools and lists

void* PD3DRenderInterface::takeFromPool(Pool which)
{
    // Hands out raw memory, in which the caller constructs the object. An empty pool gives null,
    // and the create methods pass that on as "no platform data".
    PFreeList& pool = m_pools[which];
    void* element = pool.take();
    if (!element) {
        if (!m_poolEmptyLogged[which])
            paLogLine("d3d9: pool \"%s\" of %d elements is empty: objects past it are not drawn", pool.name,
                      pool.count);
        // One log line per pool and not one per object, since an object that got no record may ask
        // again each frame.
        m_poolEmptyLogged[which] = true;
    }
    return element;
}

// Runs no destructor; the platform data methods do that themselves before they come here.
void PD3DRenderInterface::giveToPool(Pool which, void* element) { m_pools[which].give(element); }

// Puts the record at the head. It must not be in a list already, since both its links are
// overwritten.
void PD3DRenderInterface::link(PD3DPlatformData*& head, PD3DPlatformData* data)
{
    data->previous = nullptr;
    data->next = head;
    if (head)
        head->previous = data;
    head = data;
}

// Works from the record's own links, without a search. The head is moved only if it really is this
// record, so a record that was never linked, or was unlinked before, changes nothing: its links
// are null.
void PD3DRenderInterface::unlink(PD3DPlatformData*& head, PD3DPlatformData* data)
{
    auto* next = static_cast<PD3DPlatformData*>(data->next);
    if (data->previous)
        data->previous->next = next;
    else if (head == data)
        head = next;
    if (next)
        next->previous = data->previous;
    data->next = nullptr;
    data->previous = nullptr;
}

// Moves a record from the free list to the used list. The line after the paFatal call reads the
// record, so the code counts on paFatal not returning.
PD3DStreamBinding* PD3DRenderInterface::takeStreamBinding(uint32_t deviceStream)
{
    PD3DStreamBinding* binding = m_freeStreamBindings;
    if (!binding)
        paFatal("d3d9: a seventeenth stream binding: the list \"streamBindings\" holds 16");
    m_freeStreamBindings = binding->next;
    binding->next = m_usedStreamBindings;
    binding->deviceStream = deviceStream;
    m_usedStreamBindings = binding;
    return binding;
}

// Walks by the address of each link, so the first record needs no special case. A binding not
// found in the used list is ignored; giving one back twice therefore cannot put it on the free
// list twice.
void PD3DRenderInterface::giveStreamBinding(PD3DStreamBinding* binding)
{
    for (PD3DStreamBinding** at = &m_usedStreamBindings; *at; at = &(*at)->next) {
        if (*at == binding) {
            *at = binding->next;
            binding->next = m_freeStreamBindings;
            m_freeStreamBindings = binding;
            return;
        }
    }
}

// ------------------------------------------------------------ data blocks

PPlatformData* PD3DRenderInterface::createDataBlockData(PDataBlock* block, void* argument)
{
    // Each failure below undoes the steps before it in reverse: the buffer, the object, then the
    // pool's element. The record is linked last, so the list holds finished records alone.
    void* element = takeFromPool(kVertexBufferPool);
    if (!element)
        return nullptr;
    auto* data = new (element) PD3DVertexBufferData();
    data->owner = block;
    const bool dynamic = block->isDynamic();
    // Dynamic blocks go to the default pool, which a device reset requires to be empty;
    // releaseDefaultPoolData looks for exactly these. Managed buffers live through a reset. A
    // block of size 0 is turned away before the device is asked, as Direct3D cannot make an empty
    // buffer.
    if (block->getSize() == 0 ||
        m_device->createVertexBuffer(block->getSize(), dynamic ? gfx::kUsageDynamic | gfx::kUsageWriteOnly : 0,
                                     dynamic ? gfx::Pool::Default : gfx::Pool::Managed,
                                     &data->buffer) != gfx::Result::Ok) {
        data->~PD3DVertexBufferData();
        giveToPool(kVertexBufferPool, element);
        return nullptr;
    }
    if (dynamic) {
        block->getAllocator()->access(block, block->getLocalData());
        if (!block->getLocalData())
            block->setFlags(block->getFlags() | PRenderInterfaceBound::kLocalData);
    }
    if (!updateDataBlockData(block, data, argument, ~0u)) {
        releaseDeviceObject(data->buffer);
        data->~PD3DVertexBufferData();
        giveToPool(kVertexBufferPool, element);
        return nullptr;
    }
    link(m_dataBlockList, data);
    return data;
}

// Copies the whole block whatever the dirty bits say. Null means that the lock failed, and
// createDataBlockData then drops the record; a record without a buffer, or a block without local
// data, is returned unchanged.
PPlatformData* PD3DRenderInterface::updateDataBlockData(PDataBlock* block, PPlatformData* platformData, void*,
                                                        uint32_t)
{
    auto* data = static_cast<PD3DVertexBufferData*>(platformData);
    if (!data->buffer)
        return data;
    // The local pointer is read again after this call and not before, because the allocator may
    // supply the data during it.
    block->getAllocator()->access(block, block->getLocalData());
    if (const void* local = block->getLocalData()) {
        void* bytes = nullptr;
        if (data->buffer->lock(0, 0, &bytes, 0) != gfx::Result::Ok)
            return nullptr;
        memcpy(bytes, local, block->getSize());
        data->buffer->unlock();
    }
    return data;
}

// Shared end of vertex and index buffer records. The order matters: unlink reads and writes links
// inside the record, so it comes before the destructor, and the pool gets the memory last because
// it may hand it straight out again.
template <typename Data>
void PD3DRenderInterface::releaseBufferData(Data* data, PD3DPlatformData*& list, Pool pool)
{
    if (data->buffer) {
        gfx::BufferDesc desc; // as the device is asked before a release
        data->buffer->getDesc(&desc);
        releaseDeviceObject(data->buffer);
    }
    unlink(list, data);
    data->~Data();
    giveToPool(pool, data);
}

// Leaves the owner's binding alone. Whoever calls this directly, as releaseDefaultPoolData does,
// must first take the binding off the owner, or the owner keeps a pointer into the pool.
void PD3DRenderInterface::releaseDataBlockData(PPlatformData* platformData)
{
    releaseBufferData(static_cast<PD3DVertexBufferData*>(platformData), m_dataBlockList, kVertexBufferPool);
}

void* PD3DRenderInterface::lockDataBlock(PDataBlock* block)
{
    auto* data = static_cast<PD3DVertexBufferData*>(getBoundData(block, nullptr));
    if (!data || !data->buffer)
        return nullptr;
    void* bytes = nullptr;
    // No-overwrite is a promise to the device that vertices still in use by earlier draws are not
    // touched, so it need not wait for them. The matching discard comes once a frame from
    // endScene, through unlockDataBlock. A managed buffer takes a plain lock.
    if (data->buffer->lock(0, 0, &bytes, block->isDynamic() ? gfx::kLockNoOverwrite : 0) != gfx::Result::Ok)
        return nullptr;
    return bytes;
}

// Looks up an existing binding instead of calling getBoundData as the lock does, as there is
// nothing to unlock where no data was made. Bit 0 of the flags forbids the discard; endScene
// passes 4, which leaves that bit clear.
void PD3DRenderInterface::unlockDataBlock(PDataBlock* block, uint32_t flags)
{
    const PRenderInterfaceBound::Binding* binding = static_cast<const PDataBlock*>(block)->findBinding(getId());
    auto* data = binding ? static_cast<PD3DVertexBufferData*>(binding->data) : nullptr;
    if (!data || !data->buffer)
        return;
    bool locked = data->buffer->isLocked();
    // A client's lock is simply let go: discarding on top of it would be a
    // second lock of a locked buffer. Only a buffer nobody holds is
    // discarded (the frame's end does this for dynamic blocks).
    if (!locked && (flags & 1) == 0 && block->isDynamic()) {
        // The pointer is not used. The lock is taken for its discard flag alone, which lets the
        // device give the buffer new memory while draws under way keep the old.
        void* bytes = nullptr;
        locked = data->buffer->lock(0, 0, &bytes, gfx::kLockDiscard | gfx::kLockNoDirtyUpdate) == gfx::Result::Ok;
    }
    if (locked)
        data->buffer->unlock();
}

// Frees the vertex buffers a Direct3D 9 reset would trip over; managed ones stay. The next pointer
// is read before the release because unlinking clears it, and the owner loses its binding first so
// that it does not point at a freed record.
void PD3DRenderInterface::releaseDefaultPoolData()
{
    PD3DPlatformData* at = m_dataBlockList;
    while (at) {
        auto* next = static_cast<PD3DPlatformData*>(at->next);
        auto* data = static_cast<PD3DVertexBufferData*>(at);
        if (data->buffer && data->buffer->desc().pool == gfx::Pool::Default) {
            PRenderInterfaceBound* owner = data->owner;
            owner->removeBinding(this);
            releaseDataBlockData(data);
        }
        at = next;
    }
}

// A Direct3D 9 reset fails while default-pool resources are alive, so the dummy target, the
// dynamic vertex buffers and the saved surfaces are all dropped before it. The cached bindings and
// states are not touched here: that is forgetCachedState's part, and the caller has to see to it.
gfx::Result PD3DRenderInterface::resetDevice(const gfx::PresentParameters& params)
{
    if (!m_device)
        return gfx::Result::InvalidCall;
    const bool hadDummy = m_dummyColourTarget != nullptr;
    releaseDeviceObject(m_dummyColourTarget);
    releaseDefaultPoolData();
    // The surfaces saved from the device's target slots are the device's
    // own, and a reset makes them anew.
    for (PD3DTargetRecord& target : m_targets)
        releaseDeviceObject(target.saved);
    const gfx::Result result = m_device->reset(params);
    if (result != gfx::Result::Ok)
        return result;
    m_device->getDisplayMode(&m_displayMode);
    if (hadDummy)
        m_device->createRenderTarget(1, 1, m_nullRenderTargetSupported ? gfx::Format::FourccNull : gfx::Format::A8R8G8B8,
                                     &m_dummyColourTarget);
    return result;
}

void PD3DRenderInterface::forgetCachedState()
{
    // The stream bindings in use go back to the free list with the rest.
    while (m_usedStreamBindings) {
        PD3DStreamBinding* binding = m_usedStreamBindings;
        m_usedStreamBindings = binding->next;
        binding->next = m_freeStreamBindings;
        m_freeStreamBindings = binding;
    }
    // Forgets pending bindings along with their dirty bits. That is right only when the device's
    // own slots are empty too, as after a reset; otherwise the cache and the device would
    // disagree.
    m_binding = PD3DBindingState{};
    for (PD3DSamplerRecord& record : m_samplers)
        record = PD3DSamplerRecord::deviceDefaults();
    // What the device's states were goes; what the program chose stays.
    const PD3DRenderStates kept = PD3DRenderStates::get();
    PD3DRenderStates::reset(m_device);
    PD3DRenderStates& states = PD3DRenderStates::get();
    states.alphaToCoverageSupported = kept.alphaToCoverageSupported;
    states.cullSwapped = kept.cullSwapped;
    states.forcedLodBiasOn = kept.forcedLodBiasOn;
    states.forcedLodBias = kept.forcedLodBias;
    // Overwrites the records without releasing anything, so the saved surfaces must be gone
    // already, as resetDevice leaves them. Otherwise their references would be lost.
    for (PD3DTargetRecord& target : m_targets)
        target = PD3DTargetRecord{};
    m_boundTargetMask = 0;
}

// ------------------------------------------------------------ index sources

namespace {

// Bytes of one source index: 1, 2 or 4; 0 for a format that is no index format.
uint32_t sourceIndexBytes(const PRenderIndexSource* source)
{
    const PDataType* format = source->getFormat();
    if (!format || !PRenderIndexSource::isIndexFormat(format))
        return 0;
    return format->elementSize;
}

} // namespace

PPlatformData* PD3DRenderInterface::createIndexSourceData(PRenderIndexSource* source, void* argument)
{
    void* element = takeFromPool(kIndexBufferPool);
    if (!element)
        return nullptr;
    auto* data = new (element) PD3DIndexBufferData();
    data->owner = source;
    // All dirty bits are set, the size bit among them, so the update makes the buffer. A source
    // whose buffer could not be made still gets its record, and drawIndexSource then refuses to
    // draw it.
    if (!updateIndexSourceData(source, data, argument, ~0u)) {
        releaseDeviceObject(data->buffer);
        data->~PD3DIndexBufferData();
        giveToPool(kIndexBufferPool, element);
        return nullptr;
    }
    link(m_indexSourceList, data);
    return data;
}

PPlatformData* PD3DRenderInterface::updateIndexSourceData(PRenderIndexSource* source, PPlatformData* platformData,
                                                          void*, uint32_t dirty)
{
    auto* data = static_cast<PD3DIndexBufferData*>(platformData);
    const uint32_t width = sourceIndexBytes(source);
    const uint32_t deviceWidth = width == 4 ? 4 : 2; // 8-bit indices are written as 16-bit
    const void* local = source->getLocalBuffer();
    const bool restart = source->hasRestart();
    // With restarts the room needed depends on the index values themselves, so the buffer is made
    // anew at each update. Without them the old one serves until the size changes.
    if (restart || (dirty & PRenderInterfaceBound::kDirtySize) != 0) {
        if (data->buffer) {
            gfx::BufferDesc desc;
            data->buffer->getDesc(&desc);
            releaseDeviceObject(data->buffer);
        }
        // Worked through: a capacity of 100 with 60 live indices that need 75 once their restarts
        // are stitched gives 100 + 75 - 60 = 115 indices, or 230 bytes at 16 bits. The unused part
        // of the capacity is kept for later growth.
        uint64_t indices = source->getCapacity();
        if (restart && local && width != 0) {
            // Only the restarts among the live indices need room.
            indices += PD3DIndexStitch::capacityFor(local, source->getCount(), width, source->getRestartIndex()) -
                       source->getCount();
        }
        const uint64_t bytes = indices * deviceWidth;
        // The byte count is computed in 64 bits because the device takes 32. An empty, oversized
        // or non-index source ends up with no buffer, since the old one was released above.
        if (width != 0 && bytes != 0 && bytes <= 0xFFFFFFFFull)
            m_device->createIndexBuffer(uint32_t(bytes), gfx::kUsageWriteOnly,
                                        deviceWidth == 4 ? gfx::Format::Index32 : gfx::Format::Index16,
                                        gfx::Pool::Managed, &data->buffer);
    }
    // A source without local data keeps its buffer unfilled; a client can write the indices
    // through lockIndexSource.
    if (!data->buffer || !local)
        return data;
    void* out = nullptr;
    if (data->buffer->lock(0, 0, &out, 0) != gfx::Result::Ok)
        return data;
    // The room is taken from the buffer and not from the source, so what is written stays inside
    // the buffer that really exists, even if the source has grown since it was made.
    const uint32_t room = data->buffer->length() / deviceWidth;
    if (restart) {
        // Stitching changes the number of indices, so the count to draw is what stitch returns and
        // not the source's own count.
        data->indexCount = PD3DIndexStitch::stitch(local, source->getCount(), width, source->getRestartIndex(), out,
                                                   deviceWidth, room);
    } else {
        const uint32_t count = source->getCount() < room ? source->getCount() : room;
        PD3DIndexStitch::copyIndices(local, count, width, out, deviceWidth);
        data->indexCount = count;
    }
    data->buffer->unlock();
    return data;
}

void PD3DRenderInterface::releaseIndexSourceData(PPlatformData* platformData)
{
    releaseBufferData(static_cast<PD3DIndexBufferData*>(platformData), m_indexSourceList, kIndexBufferPool);
}

void* PD3DRenderInterface::lockIndexSource(PRenderIndexSource* source)
{
    auto* data = static_cast<PD3DIndexBufferData*>(getBoundData(source, nullptr));
    const uint32_t width = sourceIndexBytes(source);
    if (!data || width == 0)
        return nullptr;
    // The device's width: 8-bit indices live in a 16-bit buffer.
    const uint32_t deviceWidth = width == 4 ? 4 : 2;
    const uint64_t bytes = uint64_t(source->getCapacity()) * deviceWidth;
    if (bytes == 0 || bytes > 0xFFFFFFFFull)
        return nullptr;
    // The buffer is replaced only when it is missing or too short: 100 8-bit indices need 200
    // bytes here. The old contents are not carried over, so the client has to write the indices it
    // wants drawn.
    if (!data->buffer || data->buffer->length() < bytes) {
        const gfx::Format format = data->buffer ? data->buffer->desc().format
                                                : (deviceWidth == 4 ? gfx::Format::Index32 : gfx::Format::Index16);
        releaseDeviceObject(data->buffer);
        if (m_device->createIndexBuffer(uint32_t(bytes), 0, format, gfx::Pool::Managed, &data->buffer) !=
            gfx::Result::Ok)
            return nullptr;
    }
    void* out = nullptr;
    if (data->buffer->lock(0, uint32_t(bytes), &out, 0) != gfx::Result::Ok)
        return nullptr;
    return out;
}

void PD3DRenderInterface::unlockIndexSource(PRenderIndexSource* source)
{
    const PRenderInterfaceBound::Binding* binding =
        static_cast<const PRenderIndexSource*>(source)->findBinding(getId());
    auto* data = binding ? static_cast<PD3DIndexBufferData*>(binding->data) : nullptr;
    // The lock test makes a stray unlock harmless, for example after lockIndexSource returned
    // null.
    if (data && data->buffer && data->buffer->isLocked())
        data->buffer->unlock();
}

bool PD3DRenderInterface::drawIndexSource(PRenderIndexSource* source, bool draw)
{
    // The primitive is checked before getBoundData, so a kind the device cannot draw costs no pool
    // record or buffer. The count drawn is the record's, which allows for stitched restarts. False
    // means nothing was drawn.
    gfx::Primitive primitive;
    if (!draw || !source || !devicePrimitive(source->getPrimitive(), &primitive))
        return false;
    auto* data = static_cast<PD3DIndexBufferData*>(getBoundData(source, nullptr));
    if (!data || !data->buffer)
        return false;
    return drawIndexedWith(source->getPrimitive(), data->buffer, 1000000, 0, data->indexCount);
}

bool PD3DRenderInterface::drawIndexSourceAlways(PRenderIndexSource* source) { return drawIndexSource(source, true); }

// ------------------------------------------------------------ render instances and declarations

void PD3DRenderInterface::adjustElementTypes(uint32_t declTypes)
{
    // Starts from the constant table each time, so a second call with other caps does not build on
    // the first one's removals.
    memcpy(s_elementTypes, kStartElementTypes, sizeof s_elementTypes);
    s_elementTypesSet = true;
    const struct {
        uint32_t bit;
        gfx::DeclType type;
    } optional[] = {{gfx::kDeclUByte4, gfx::DeclType::UByte4},       {gfx::kDeclUByte4N, gfx::DeclType::UByte4N},
                    {gfx::kDeclShort2N, gfx::DeclType::Short2N},     {gfx::kDeclShort4N, gfx::DeclType::Short4N},
                    {gfx::kDeclUShort2N, gfx::DeclType::UShort2N},   {gfx::kDeclUShort4N, gfx::DeclType::UShort4N},
                    {gfx::kDeclUDec3, gfx::DeclType::UDec3},         {gfx::kDeclDec3N, gfx::DeclType::Dec3N},
                    {gfx::kDeclFloat16_2, gfx::DeclType::Float16_2}, {gfx::kDeclFloat16_4, gfx::DeclType::Float16_4}};
    // Strikes out each type whose caps bit is missing. Entries for types that the start table does
    // not hold, such as UDec3, change nothing. The float and plain short types have no entry
    // because Direct3D 9 has no caps bit for them.
    for (const auto& entry : optional)
        if ((declTypes & entry.bit) == 0)
            for (gfx::DeclType& type : s_elementTypes)
                if (type == entry.type)
                    type = gfx::DeclType::Unused;
    // "ushort" ids 12-15: the signed normalised forms stand in.
    if ((declTypes & gfx::kDeclUShort2N) == 0 && (declTypes & gfx::kDeclShort2N) != 0)
        s_elementTypes[12] = s_elementTypes[13] = gfx::DeclType::Short2N;
    if ((declTypes & gfx::kDeclUShort4N) == 0 && (declTypes & gfx::kDeclShort4N) != 0)
        s_elementTypes[14] = s_elementTypes[15] = gfx::DeclType::Short4N;
}

// An id past the table gives Unused, so buildDeclaration rejects it like a type the device lacks.
gfx::DeclType PD3DRenderInterface::elementType(uint32_t dataTypeId)
{
    if (!s_elementTypesSet)
        adjustElementTypes(gfx::kDeclAll);
    return dataTypeId < PDataType::kBuiltInCount ? s_elementTypes[dataTypeId] : gfx::DeclType::Unused;
}

PD3DVertexDeclaration* PD3DRenderInterface::findVertexDeclaration(uint32_t elementCount, uint32_t streamCount,
                                                                  const gfx::VertexElement* elements,
                                                                  const PD3DDeclStream* streams,
                                                                  const char** errorText)
{
    // Equal layouts share one device object. Each holder adds one device reference and one to
    // uses, so the two move together and releaseVertexDeclaration can drop one of each. The
    // comparison is by bytes and depends on element order, so the same elements in another order
    // make another record.
    for (PD3DVertexDeclaration* at = m_declarations; at; at = at->next) {
        if (at->elementCount == elementCount && at->streamCount == streamCount &&
            memcmp(at->elements, elements, elementCount * sizeof(gfx::VertexElement)) == 0 &&
            (streamCount == 0 || memcmp(at->streams, streams, streamCount * sizeof(PD3DDeclStream)) == 0)) {
            at->declaration->addRef();
            ++at->uses;
            return at;
        }
    }
    void* element = takeFromPool(kDeclarationPool);
    if (!element)
        return nullptr;
    auto* record = new (element) PD3DVertexDeclaration{};
    if (m_device->createVertexDeclaration(elements, elementCount, &record->declaration) != gfx::Result::Ok) {
        // The text tells a refusal by the device from an empty pool, which returns null without
        // one. updateRenderInstanceData fails on the first and merely leaves the pass undrawn on
        // the second.
        if (errorText)
            *errorText = "Could not create vertex declaration";
        giveToPool(kDeclarationPool, element);
        return nullptr;
    }
    record->uses = 1;
    record->elementCount = elementCount;
    record->streamCount = streamCount;
    memcpy(record->elements, elements, elementCount * sizeof(gfx::VertexElement));
    if (streamCount != 0)
        memcpy(record->streams, streams, streamCount * sizeof(PD3DDeclStream));
    record->next = m_declarations;
    m_declarations = record;
    return record;
}

// Gives up one holder's share; null is accepted, so empty pass links need no test. At the last
// share the record leaves the cache before it goes to the pool, so findVertexDeclaration cannot
// return a dead one. The declaration pointer is only compared after the release, not followed.
void PD3DRenderInterface::releaseVertexDeclaration(PD3DVertexDeclaration* record)
{
    if (!record || !record->declaration)
        return;
    record->declaration->release();
    if (--record->uses != 0)
        return;
    // A pending binding never names a declaration nobody holds.
    if (m_binding.vertexDeclaration == record->declaration)
        m_binding.vertexDeclaration = nullptr;
    for (PD3DVertexDeclaration** at = &m_declarations; *at; at = &(*at)->next) {
        if (*at == record) {
            *at = record->next;
            break;
        }
    }
    giveToPool(kDeclarationPool, record);
}

// While the pass count stays the same the links are kept, and the update replaces them one at a
// time. Callers that are finished with a record pass ~0u, which no non-negative pass count can
// equal.
void PD3DRenderInterface::releaseDeclarations(PD3DRenderInstanceData* data, uint32_t key)
{
    if (data->passCountKey == key)
        return;
    for (PD3DVertexDeclaration*& link : data->declarations) {
        releaseVertexDeclaration(link);
        link = nullptr;
    }
    data->passCountKey = key;
}

// Sorts the elements into streams. Position at 0, normal at 12 and texture coordinate at 24 of one
// block with stride 32 make one stream with base 0. If the normal comes first its base is 12: the
// position then opens a second stream, while the texture coordinate joins the first at offset 12.
// Null without an error text means the pass cannot be described, and it is then not drawn.
PD3DVertexDeclaration* PD3DRenderInterface::buildDeclaration(const PD3DElementSource* sources, uint32_t count,
                                                             const char** errorText)
{
    if (count == 0 || count > PD3DVertexDeclaration::kMaxElements)
        return nullptr;
    gfx::VertexElement elements[PD3DVertexDeclaration::kMaxElements];
    PD3DDeclStream groups[PD3DVertexDeclaration::kMaxStreams];
    const void* groupSources[PD3DVertexDeclaration::kMaxStreams];
    uint32_t groupCount = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const PD3DElementSource& s = sources[k];
        const gfx::DeclType type = s.source ? elementType(s.dataTypeId) : gfx::DeclType::Unused;
        if (type == gfx::DeclType::Unused)
            return nullptr;
        // An element joins a group of the same block and stride that it lies
        // inside; one before the group's base starts a group of its own, so
        // no offset goes below 0.
        uint32_t group = groupCount;
        for (uint32_t g = 0; g < groupCount; ++g) {
            if (groupSources[g] == s.source && groups[g].stride == s.stride && s.offset >= groups[g].baseOffset &&
                s.offset - groups[g].baseOffset < s.stride) {
                group = g;
                break;
            }
        }
        if (group == groupCount) {
            if (groupCount == PD3DVertexDeclaration::kMaxStreams)
                return nullptr;
            // The group keeps the index k of the element that opened it, counted in the caller's
            // order and not in the sorted order made below.
            groups[groupCount] = PD3DDeclStream{s.stride, s.offset, k};
            groupSources[groupCount++] = s.source;
        }
        // Offsets are relative to the group's base, so the base has to be added when the stream is
        // bound. Declaration offsets are 16 bits wide, hence the limit.
        const uint32_t offset = s.offset - groups[group].baseOffset;
        if (offset > 0xFFFF)
            return nullptr;
        elements[k] = gfx::VertexElement{uint16_t(group), uint16_t(offset), type, 0, s.usage, s.usageIndex};
    }
    // When no two elements share a group, stream i is simply element i. A stream count of 0 stands
    // for that case, and findVertexDeclaration then neither compares nor stores the groups.
    uint32_t streamCount = groupCount;
    gfx::VertexElement ordered[PD3DVertexDeclaration::kMaxElements];
    if (groupCount == count) {
        streamCount = 0;
        memcpy(ordered, elements, count * sizeof(gfx::VertexElement));
    } else {
        // Gathers the elements stream by stream and keeps their order within each: streams 0, 1, 0
        // become elements 0, 2, 1.
        uint32_t at = 0;
        for (uint32_t g = 0; g < groupCount; ++g)
            for (uint32_t k = 0; k < count; ++k)
                if (elements[k].stream == g)
                    ordered[at++] = elements[k];
    }
    return findVertexDeclaration(count, streamCount, ordered, groups, errorText);
}

PPlatformData* PD3DRenderInterface::createRenderInstanceData(PRenderInstance* instance, void* argument)
{
    if (!instance->getShaderInstance() || !instance->getShaderGroup())
        return nullptr;
    void* element = takeFromPool(kRenderInstancePool);
    if (!element)
        return nullptr;
    auto* data = new (element) PD3DRenderInstanceData();
    data->owner = instance;
    // An update can fail at a later pass after earlier ones got their declarations, so those are
    // released before the record is destroyed.
    if (!updateRenderInstanceData(instance, data, argument, ~0u)) {
        releaseDeclarations(data, ~0u);
        data->~PD3DRenderInstanceData();
        giveToPool(kRenderInstancePool, element);
        return nullptr;
    }
    link(m_renderInstanceList, data);
    return data;
}

PPlatformData* PD3DRenderInterface::updateRenderInstanceData(PRenderInstance* instance, PPlatformData* platformData,
                                                             void* argument, uint32_t)
{
    auto* data = static_cast<PD3DRenderInstanceData*>(platformData);
    constexpr uint32_t kMaxPasses = 16;
    // Static because it is large: 16 passes of 64 elements. It is shared by all interfaces, so two
    // updates must not run at the same time or inside one another.
    static PD3DElementSource passes[kMaxPasses][64];
    uint32_t counts[kMaxPasses] = {};
    const int32_t passCount = describePasses(instance, passes, counts, kMaxPasses);
    // A negative count means the passes could not be described; the declarations from the last
    // good update stay in place.
    if (passCount < 0)
        return data;
    releaseDeclarations(data, uint32_t(passCount));
    auto** errorText = static_cast<const char**>(argument);
    // Passes past the record's five links have no declaration: not drawn.
    const uint32_t linked = uint32_t(passCount) < PD3DRenderInstanceData::kPassLinks ? uint32_t(passCount)
                                                                                      : PD3DRenderInstanceData::kPassLinks;
    for (uint32_t p = 0; p < linked; ++p) {
        if (counts[p] == 0)
            continue;
        const char* error = nullptr;
        PD3DVertexDeclaration* built = buildDeclaration(passes[p], counts[p], &error);
        if (!built && error) {
            if (errorText)
                *errorText = error;
            return nullptr;
        }
        // The new declaration is taken before the old one is let go. If the layout is unchanged
        // both are the same record, whose uses go from 1 to 2 and back to 1; the other order would
        // destroy it and make it again.
        releaseVertexDeclaration(data->declarations[p]);
        data->declarations[p] = built;
    }
    return data;
}

void PD3DRenderInterface::releaseRenderInstanceData(PPlatformData* platformData)
{
    auto* data = static_cast<PD3DRenderInstanceData*>(platformData);
    releaseDeclarations(data, ~0u);
    unlink(m_renderInstanceList, data);
    data->~PD3DRenderInstanceData();
    giveToPool(kRenderInstancePool, data);
}

// ------------------------------------------------------------ bindings and draws

void PD3DRenderInterface::flushBindings()
{
    if (!m_device)
        return;
    PD3DBindingState& b = m_binding;
    // Bit i stands for stream i, so a mask of binary 101 sends streams 0 and 2. An empty mask ends
    // the loop at once. The applied fields record what the device was last given.
    for (uint32_t i = 0; b.streamDirty && i < gfx::kStreamCount; ++i) {
        if ((b.streamDirty & (1u << i)) == 0)
            continue;
        PD3DBindingState::Stream& s = b.streams[i];
        m_device->setStreamSource(i, s.pendingBuffer, s.pendingOffset, s.pendingStride);
        s.appliedBuffer = s.pendingBuffer;
        s.appliedOffset = s.pendingOffset;
        s.appliedStride = s.pendingStride;
    }
    b.streamDirty = 0;
    for (uint32_t i = 0; b.pixelTextureDirty && i < gfx::kPixelSamplers; ++i)
        if (b.pixelTextureDirty & (1u << i))
            m_device->setTexture(i, b.pixelTextures[i]);
    b.pixelTextureDirty = 0;
    for (uint32_t i = 0; b.vertexTextureDirty && i < gfx::kVertexSamplers; ++i)
        if (b.vertexTextureDirty & (1u << i))
            m_device->setTexture(gfx::kVertexSamplerBase + i, b.vertexTextures[i]);
    b.vertexTextureDirty = 0;
    // The declaration, indices and shaders have no dirty bits and are sent at each flush. Code
    // that draws with its own declaration therefore sets it in m_binding; a direct device call
    // would be overwritten here.
    m_device->setVertexDeclaration(b.vertexDeclaration);
    m_device->setIndices(b.indexBuffer);
    m_device->setVertexShader(b.vertexShader);
    m_device->setPixelShader(b.pixelShader);
}

// Empties the pending stream and marks it, so the device lets go of the buffer at the next flush
// and not at this call.
void PD3DRenderInterface::resetStream(uint32_t stream)
{
    if (stream >= gfx::kStreamCount)
        return;
    m_binding.streams[stream] = PD3DBindingState::Stream{};
    m_binding.streamDirty |= uint16_t(1u << stream);
}

// Nothing to draw counts as success, but too few vertices for one primitive does not: 2 vertices
// as a triangle list give 0 triangles and false. Both are settled before the flush, so the dirty
// bits wait for a draw that goes ahead.
bool PD3DRenderInterface::drawArrays(int32_t primitive, uint32_t first, uint32_t count)
{
    if (count == 0)
        return true;
    gfx::Primitive device;
    if (!m_device || !devicePrimitive(primitive, &device))
        return false;
    const int64_t primitives = primitiveCount(device, count);
    if (primitives <= 0)
        return false;
    flushBindings();
    return m_device->drawPrimitive(device, first, uint32_t(primitives)) == gfx::Result::Ok;
}

// The common end of the indexed draws. Point lists are refused because Direct3D 9 has no indexed
// form of them. The start is counted in indices, not bytes, and vertexHint goes in place of a
// vertex count, so the indices need not be scanned. The buffer stays in m_binding afterwards, so
// it must outlive that binding.
bool PD3DRenderInterface::drawIndexedWith(int32_t primitive, gfx::IndexBuffer* buffer, uint32_t vertexHint,
                                          uint32_t start, uint32_t count)
{
    gfx::Primitive device;
    if (!m_device || !buffer || !devicePrimitive(primitive, &device) || device == gfx::Primitive::PointList)
        return false;
    const int64_t primitives = primitiveCount(device, count);
    if (primitives <= 0)
        return false;
    m_binding.indexBuffer = buffer;
    flushBindings();
    return m_device->drawIndexedPrimitive(device, 0, 0, vertexHint, start, uint32_t(primitives)) == gfx::Result::Ok;
}

bool PD3DRenderInterface::drawIndexed(int32_t primitive, uint32_t count, uint32_t indexFormat, const void* indices)
{
    if (indexFormat != kFormatUint && indexFormat != kFormatUshort)
        return false;
    return drawIndexedImmediate(primitive, count, indexFormat, indices);
}

bool PD3DRenderInterface::drawIndexedImmediate(int32_t primitive, uint32_t count, uint32_t indexFormat,
                                               const void* indices)
{
    gfx::Primitive device;
    if (!m_device || !indices || count == 0 || !devicePrimitive(primitive, &device) ||
        device == gfx::Primitive::PointList || (indexFormat != kFormatUint && indexFormat != kFormatUshort))
        return false;
    // Computed in 64 bits so that a large count is caught and does not wrap: 1,500,000,000 uint
    // indices would be 6,000,000,000 bytes, which is past the 32-bit limit.
    const uint64_t bytes = uint64_t(count) * (indexFormat == kFormatUint ? 4u : 2u);
    if (bytes > 0xFFFFFFFFull)
        return false;
    gfx::IndexBuffer* buffer = nullptr;
    if (m_device->createIndexBuffer(uint32_t(bytes), gfx::kUsageWriteOnly,
                                    indexFormat == kFormatUint ? gfx::Format::Index32 : gfx::Format::Index16,
                                    gfx::Pool::Managed, &buffer) != gfx::Result::Ok)
        return false;
    void* data = nullptr;
    bool drawn = false;
    if (buffer->lock(0, 0, &data, 0) == gfx::Result::Ok) {
        memcpy(data, indices, size_t(bytes));
        buffer->unlock();
        // Kept because drawIndexedWith puts its own buffer into the binding. The old one goes back
        // to the device directly, not at the next flush, since the temporary buffer is released
        // straight after.
        gfx::IndexBuffer* previous = m_binding.indexBuffer;
        drawn = drawIndexedWith(primitive, buffer, 1000000, 0, count);
        // The temporary buffer goes; nothing may keep pointing at it.
        m_binding.indexBuffer = previous;
        m_device->setIndices(previous);
    }
    buffer->release();
    return drawn;
}

bool PD3DRenderInterface::drawSequential(int32_t primitive, uint32_t first, uint32_t count)
{
    if (count > 65535 || !m_sequentialIndices)
        return false;
    // Index n of the buffer names vertex n, so starting at first picks the same vertices
    // drawArrays would: first 30 and count 6 as a triangle list draws two triangles from vertices
    // 30 to 35.
    return drawIndexedWith(primitive, m_sequentialIndices, count, first, count);
}

// ------------------------------------------------------------ frame

bool PD3DRenderInterface::beginScene(uint32_t clearFlags)
{
    // The targets come first so that the clear below falls on this frame's targets and not on one
    // left bound by the frame before. Direct3D 9 allows a clear outside its scene, so that can
    // come before the device's beginScene.
    resetRenderTargets();
    PRenderInterface::beginScene(clearFlags);
    if (clearFlags != 0)
        clear(clearFlags);
    return m_device && m_device->beginScene() == gfx::Result::Ok;
}

bool PD3DRenderInterface::endScene()
{
    // Dynamic blocks that nobody has locked are discarded here, which makes the next frame's
    // no-overwrite locks start on memory that no earlier draw is reading.
    for (PD3DPlatformData* at = m_dataBlockList; at; at = static_cast<PD3DPlatformData*>(at->next)) {
        auto* block = static_cast<PDataBlock*>(at->owner);
        if (block->allocationStrategy() == PRenderInterfaceBound::kStrategyDynamic)
            unlockDataBlock(block, 4);
    }
    PRenderInterface::endScene();
    // The resolve draws a quad, so it has to come before the device's endScene. The call after it
    // binds the default targets again, because the resolve leaves the back buffer in slot 0.
    if (defaultColourTarget())
        resolveBackbuffer(defaultColourTarget());
    setRenderTarget(0, nullptr, 0, 0);
    return m_device && m_device->endScene() == gfx::Result::Ok;
}

void PD3DRenderInterface::clear(uint32_t flags)
{
    if (!m_device)
        return;
    uint32_t deviceFlags = ((flags & kClearColour) ? gfx::kClearTarget : 0) |
                           ((flags & kClearDepth) ? gfx::kClearDepth : 0) |
                           ((flags & kClearStencil) ? gfx::kClearStencil : 0);
    // A pass from a file may ask to clear a depth surface there is none of:
    // only what exists is cleared.
    if (deviceFlags & (gfx::kClearDepth | gfx::kClearStencil)) {
        // Direct3D 9 fails the whole clear, colour included, when depth or stencil is asked for
        // without a depth surface. The query adds a reference, which is given back at once.
        gfx::Surface* depth = nullptr;
        if (m_device->getDepthStencilSurface(&depth) == gfx::Result::Ok && depth)
            depth->release();
        else
            deviceFlags &= ~(gfx::kClearDepth | gfx::kClearStencil);
    }
    if (deviceFlags)
        m_device->clear(deviceFlags, m_clearColour, m_clearDepth, m_clearStencil);
}

void PD3DRenderInterface::setClearColor(float red, float green, float blue, float alpha)
{
    m_clearColour = PD3DTables::packColour(red, green, blue, alpha);
}


// ------------------------------------------------------------ viewport and targets

void PD3DRenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // With no texture target bound, the rectangle is in window client pixels and is scaled to the
    // target: for a target 1280 wide in a client area 640 wide, x = 100 becomes 200 and a width of
    // 320 becomes 640. With one bound it is taken as target pixels.
    if (m_boundTargetMask == 0) {
        // If no target has set a size yet, the first viewport's size stands for it.
        if (m_targetWidth == 0)
            m_targetWidth = width;
        if (m_targetHeight == 0)
            m_targetHeight = height;
        int clientWidth = 0, clientHeight = 0;
        if (m_window)
            plat::win::getClientSize(m_window, &clientWidth, &clientHeight);
        // A minimised window has no client area: the rectangle stays as given.
        if (clientWidth > 0 && clientHeight > 0) {
            x = int32_t(float(int64_t(x) * m_targetWidth) / float(clientWidth));
            width = int32_t(float(int64_t(width) * m_targetWidth) / float(clientWidth));
            y = int32_t(float(int64_t(y) * m_targetHeight) / float(clientHeight));
            height = int32_t(float(int64_t(height) * m_targetHeight) / float(clientHeight));
        }
    }
    // Callers measure y from the bottom, the device from the top. In a target 720 high, y = 0 with
    // height 100 becomes 620.
    if (m_targetHeight != 0)
        y = m_targetHeight - y - height;
    // Stored after scaling and turning, in device terms, so that bindTarget can put it back
    // unchanged once the last texture target is gone. It is stored before the check below, which
    // is why bindTarget tests the values again.
    if (m_boundTargetMask == 0) {
        m_viewportX = x;
        m_viewportY = y;
        m_viewportWidth = width;
        m_viewportHeight = height;
    }
    if (width <= 0 || height <= 0 || !m_device || x < 0 || y < 0)
        return;
    m_device->setViewport(gfx::Viewport{uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height), 0.0f, 1.0f});
    // Replaces any rectangle set before, so setScissor has to be called after setViewport to have
    // an effect.
    m_device->setScissorRect(gfx::Rect{x, y, x + width, y + height});
}

void PD3DRenderInterface::setScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (m_targetHeight != 0)
        y = m_targetHeight - y - height;
    if (m_device)
        m_device->setScissorRect(gfx::Rect{x, y, x + width, y + height});
}

PResult PD3DRenderInterface::getTargetSize(int32_t* width, int32_t* height, int32_t* third)
{
    // Without a texture target the size given is that of the last viewport after scaling, so it is
    // in target pixels and not window pixels.
    if (m_boundTargetMask != 0) {
        *width = m_targetWidth;
        *height = m_targetHeight;
    } else {
        *width = m_viewportWidth;
        *height = m_viewportHeight;
    }
    *third = *width * 3;
    return kPOk;
}

PResult PD3DRenderInterface::setRenderTarget(int32_t index, PTexture* texture, int32_t face, int32_t level)
{
    if (index < 0 || index > 3)
        return kPInvalid;
    // Going back to the default colour target brings back the default depth target too. Depth is
    // bound first because each bind sets the viewport and target size, and the colour target's
    // should be the ones that remain.
    if (index == 0 && (!texture || texture == defaultColourTarget())) {
        setDepthTarget(nullptr, 0, 0);
        return bindTarget(0, defaultColourTarget(), 0, 0, false);
    }
    return bindTarget(index, texture, face, level, true);
}

PResult PD3DRenderInterface::getRenderTarget(int32_t index, PBoundTarget* out)
{
    if (index < 0 || index > 3)
        return kPInvalid;
    *out = PBoundTarget{m_targets[index].texture, m_targets[index].face, m_targets[index].level};
    return kPOk;
}

// Null means the default depth target here, not "no depth"; releaseDepthTarget is the call that
// leaves none bound.
PResult PD3DRenderInterface::setDepthTarget(PTexture* texture, int32_t face, int32_t level)
{
    if (!texture || texture == defaultDepthTarget())
        return bindTarget(4, defaultDepthTarget(), 0, 0, false);
    return bindTarget(4, texture, face, level, false);
}

PResult PD3DRenderInterface::getDepthTarget(PBoundTarget* out)
{
    *out = PBoundTarget{m_targets[4].texture, m_targets[4].face, m_targets[4].level};
    return kPOk;
}

PResult PD3DRenderInterface::releaseDepthTarget() { return bindTarget(4, nullptr, 0, 0, false); }

void PD3DRenderInterface::restoreColourTarget0()
{
    // The dummy stood in as colour target 0 while only a depth texture was
    // bound: the saved surface goes back.
    PD3DTargetRecord& t0 = m_targets[0];
    if ((m_boundTargetMask & 1) != 0 || !t0.saved || !m_dummyColourTarget)
        return;
    // The device is asked what it holds, because slot 0 may have been given another surface since.
    // The pointer is compared before the reference from the query is dropped.
    gfx::Surface* current = nullptr;
    m_device->getRenderTarget(0, &current);
    const bool dummyBound = current == m_dummyColourTarget;
    releaseDeviceObject(current);
    if (!dummyBound)
        return;
    m_device->setRenderTarget(0, t0.saved);
    releaseDeviceObject(t0.saved);
}

// Slots 0 to 3 are colour targets and slot 4 is depth; m_boundTargetMask has one bit for each slot
// that holds a texture, so colour 0 with depth is 1 + 16 = 17. Binding null undoes the slot. A
// texture that is not a render target is refused before any state changes.
PResult PD3DRenderInterface::bindTarget(int32_t index, PTexture* texture, int32_t face, int32_t level, bool flip)
{
    if (index < 0 || index > 4 || !m_device)
        return kPInvalid;
    PD3DTargetRecord& record = m_targets[index];
    const uint32_t bit = 1u << index;
    if (texture) {
        gfx::Texture* deviceTexture = texture->getDeviceTexture();
        if (!texture->isRenderTarget() || !deviceTexture)
            return kPInvalid;
        m_binding.removeTexture(m_device, deviceTexture);
        gfx::Surface* surface = nullptr;
        if (texture->getTextureType() == PTexture::kType2D)
            deviceTexture->getSurfaceLevel(uint32_t(level), &surface);
        else if (texture->getTextureType() == PTexture::kTypeCube)
            deviceTexture->getCubeMapSurface(uint32_t(face), uint32_t(level), &surface);
        // Still null if the level could not be had or the texture is neither 2D nor a cube map.
        if (!surface)
            return kPInvalid;
        if (index < 4) {
            // Saved only the first time. When texture B replaces texture A in the slot, the record
            // still holds the surface from before A, and unbinding goes back to that one.
            if (!record.saved)
                m_device->getRenderTarget(uint32_t(index), &record.saved);
            m_device->setRenderTarget(uint32_t(index), surface);
        } else {
            if (!record.saved)
                m_device->getDepthStencilSurface(&record.saved);
            m_device->setDepthStencilSurface(surface);
            // Without a real colour target the dummy goes into slot 0, where Direct3D 9 expects
            // one even for a depth-only pass. The surface it pushes out is saved in slot 0's own
            // record, where restoreColourTarget0 looks for it.
            if ((m_boundTargetMask & 1) == 0 && m_dummyColourTarget) {
                if (!m_targets[0].saved)
                    m_device->getRenderTarget(0, &m_targets[0].saved);
                m_device->setRenderTarget(0, m_dummyColourTarget);
            }
        }
        const gfx::SurfaceDesc desc = surface->desc();
        surface->release();
        // While the 1 x 1 dummy stands in as colour target 0 no viewport of
        // the depth texture's size fits it; the device keeps its own.
        gfx::Surface* colour0 = nullptr;
        m_device->getRenderTarget(0, &colour0);
        const bool dummyIsTarget0 = colour0 && colour0 == m_dummyColourTarget;
        releaseDeviceObject(colour0);
        if (desc.width != 0 && desc.height != 0 && !dummyIsTarget0)
            m_device->setViewport(gfx::Viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f});
        m_targetWidth = texture->getWidth();
        m_targetHeight = texture->getHeight();
        m_boundTargetMask |= bit;
    } else {
        m_boundTargetMask &= ~bit;
        if (record.saved) {
            if (index < 4)
                m_device->setRenderTarget(uint32_t(index), record.saved);
            else
                m_device->setDepthStencilSurface(nullptr);
            // With the last texture target gone, the target size is that of the surface put back,
            // which setViewport needs for its scaling and for turning y. It is read before the
            // release below.
            if (m_boundTargetMask == 0) {
                m_targetWidth = int32_t(record.saved->desc().width);
                m_targetHeight = int32_t(record.saved->desc().height);
            }
            releaseDeviceObject(record.saved);
        } else if (index == 4) {
            m_device->setDepthStencilSurface(nullptr);
        } else if (index > 0 && record.texture) {
            // The slot was empty before the texture: it is emptied again, so
            // the texture is not left bound as a target.
            m_device->setRenderTarget(uint32_t(index), nullptr);
        }
        // The dummy goes when the depth texture that needed it does, whether
        // or not the device had a depth surface of its own before.
        if (index == 4)
            restoreColourTarget0();
        // Setting a render target makes Direct3D 9 reset the viewport to the whole surface, so the
        // one last set through setViewport is put back.
        if (m_boundTargetMask == 0 && m_viewportWidth > 0 && m_viewportHeight > 0 && m_viewportX >= 0 &&
            m_viewportY >= 0)
            m_device->setViewport(gfx::Viewport{uint32_t(m_viewportX), uint32_t(m_viewportY),
                                                uint32_t(m_viewportWidth), uint32_t(m_viewportHeight), 0.0f, 1.0f});
    }
    record.texture = texture;
    record.face = face;
    record.level = level;
    // Colour slot 0 alone decides the flip. The default target is bound with flip false and so
    // stays upright; another texture turns it on while any target is bound.
    if (index == 0)
        setFlipped(flip ? m_boundTargetMask != 0 : false);
    return kPOk;
}

// Turning the picture upside down reverses the winding of its triangles, so the cull sides have to
// be swapped together with it.
void PD3DRenderInterface::setFlipped(bool on)
{
    m_flipped = on;
    PD3DRenderStates::setCullSwapped(on);
}

// ------------------------------------------------------------ textures

PResult PD3DRenderInterface::bindPixelTexture(uint32_t reg, PTexture* texture, const PSamplerState* settings)
{
    if (reg >= gfx::kPixelSamplers)
        return kPInvalid;
    // The texture waits in m_binding for the next flush, while the sampler settings are handed to
    // their record at once. Null settings leave the sampler as it is; a null texture empties the
    // slot.
    gfx::Texture* deviceTexture = texture ? texture->getDeviceTexture() : nullptr;
    if (m_binding.pixelTextures[reg] != deviceTexture) {
        m_binding.pixelTextures[reg] = deviceTexture;
        m_binding.pixelTextureDirty |= uint16_t(1u << reg);
    }
    return settings ? m_samplers[reg].write(reg, *settings) : kPOk;
}

PResult PD3DRenderInterface::bindVertexTexture(uint32_t reg, PTexture* texture, const PSamplerState* settings)
{
    if (reg >= gfx::kVertexSamplers)
        return kPInvalid;
    gfx::Texture* deviceTexture = texture ? texture->getDeviceTexture() : nullptr;
    if (m_binding.vertexTextures[reg] != deviceTexture) {
        m_binding.vertexTextures[reg] = deviceTexture;
        m_binding.vertexTextureDirty |= uint8_t(1u << reg);
    }
    // Two different offsets: vertex register 1 uses record kPixelSamplers + 1 in m_samplers, after
    // the pixel samplers, but is sampler kVertexSamplerBase + 1 to the device.
    return settings ? m_samplers[gfx::kPixelSamplers + reg].write(gfx::kVertexSamplerBase + reg, *settings) : kPOk;
}

void PD3DRenderInterface::setTexture(PTexture* texture, const PSamplerState* sampler)
{
    if (texture) {
        bindPixelTexture(0, texture, sampler);
        return;
    }
    // Without a texture, register 0 is emptied for the pixel and the vertex side alike, and the
    // sampler argument is not read.
    m_binding.clearSamplerRegister(0);
}

// ------------------------------------------------------------ back-buffer resolve

void PD3DRenderInterface::resolveBackbuffer(PTexture* texture)
{
    if (!m_device || !texture || !m_quadVertices)
        return;
    // Unbinding the texture puts the saved surface back in slot 0, so the query below returns the
    // back buffer.
    bindTarget(0, nullptr, 0, 0, false);
    beginMarker("Backbuffer");
    gfx::Surface* backBuffer = nullptr;
    m_device->getRenderTarget(0, &backBuffer);
    const float width = float(texture->getWidth());
    const float height = float(texture->getHeight());
    m_pointer = PointerMapping{0.0f, 0.0f, 1.0f, 1.0f};
    float bbW = 0.0f, bbH = 0.0f;
    if (backBuffer) {
        bbW = float(backBuffer->desc().width);
        bbH = float(backBuffer->desc().height);
        backBuffer->release();
    }
    // Without a size on either side the picture cannot be placed: the
    // pointer keeps the identity mapping.
    const bool placed = width > 0.0f && height > 0.0f && bbW > 0.0f && bbH > 0.0f;
    if (placed) {
        // Fits the picture's shape into the back buffer's. For a 1280 x 720 picture on a 1280 x
        // 1024 buffer, s is 1.25 / 1.778 = 0.703 and m, the share of the height left free at each
        // end, is 0.148. The quad then runs from -0.703 to 0.703 in y, offsetY is 152, and scaleY
        // is 720 / (1024 - 304) = 1.
        const float a = width / height;
        const float b = bbW / bbH;
        const float s = a > b ? b / a : a / b;
        setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        clear(kClearColour);
        // The colour in force before the resolve is not brought back, so a caller has to set its
        // own clear colour before the next clear.
        setClearColor(1.0f, 0.0f, 1.0f, 0.0f);
        const float m = (1.0f - s) * 0.5f;
        m_quadVertices[0 * 6 + 1] = m_quadVertices[2 * 6 + 1] = 2.0f * m - 1.0f;
        m_quadVertices[1 * 6 + 1] = m_quadVertices[3 * 6 + 1] = 2.0f * (1.0f - m) - 1.0f;
        m_pointer.offsetY = m * bbH;
        m_pointer.scaleY = 720.0f / (bbH - 2.0f * m * bbH);
        m_pointer.scaleX = 1280.0f / bbW;
        for (int v = 0; v < 4; ++v) {
            // Clip space is 2 units wide, so 1 / bbW is half a pixel. Direct3D 9 puts pixel
            // centres at whole coordinates and texel centres at halves, which calls for such a
            // shift.
            m_quadVertices[v * 6 + 0] -= 1.0f / bbW;
            m_quadVertices[v * 6 + 1] -= 1.0f / bbH;
        }
    }
    m_binding.vertexDeclaration = m_quadDeclaration;
    PD3DRenderStates& states = PD3DRenderStates::get();
    // Copies, taken before the four calls below change the live record through the same object.
    const PD3DStateBlock savedDevice = states.deviceState;
    const PD3DStateBlock savedBase = states.baseState;
    PD3DRenderStates::setDepthTest(false, 2);
    PD3DRenderStates::setDepthMask(false);
    PD3DRenderStates::setCullFace(0);
    PD3DRenderStates::setBlendFunc(false, 6, 7);
    PSamplerState settings;
    settings.wrapS = settings.wrapT = settings.wrapR = 2;
    settings.minFilter = 5;
    settings.magFilter = 1;
    settings.maxAnisotropy = 0;
    settings.lodBias = 0.0f;
    settings.borderColor = 0;
    setTexture(texture, &settings);
    if (bindBuiltinTexturedShader()) {
        // The draw below goes straight to the device, so the pending texture, shaders and quad
        // declaration have to be sent first.
        flushBindings();
        // Two triangles from four vertices in the interface's own memory, 24 bytes apart. Direct3D
        // 9 leaves stream 0 empty after such a draw, so the pending binding is emptied below as
        // well; otherwise the cache would claim a buffer the device no longer has.
        m_device->drawPrimitiveUP(gfx::Primitive::TriangleStrip, 2, m_quadVertices, 24);
    }
    m_binding.vertexDeclaration = nullptr;
    if (m_binding.streams[0].pendingBuffer) {
        m_binding.streams[0].pendingBuffer = nullptr;
        m_binding.streams[0].pendingOffset = m_binding.streams[0].pendingStride = 0;
        m_binding.streamDirty |= 1;
    }
    PSamplerState defaults;
    setTexture(nullptr, &defaults);
    // Cull, depth writes and depth test as they were.
    savedDevice.apply(PD3DStateBlock::kCull | PD3DStateBlock::kDepthWrite | PD3DStateBlock::kDepthTest);
    states.baseState.cullMode = savedBase.cullMode;
    states.baseState.depthWriteEnable = savedBase.depthWriteEnable;
    states.baseState.depthTestEnable = savedBase.depthTestEnable;
    states.baseState.blendEnable = savedBase.blendEnable;
    // The placement was written into the vertices and the half-pixel shift subtracted from them,
    // so without this copy the shift would add up from frame to frame.
    memcpy(m_quadVertices, kQuadStart, kQuadBytes);
    endMarker();
}

// Turns a window position into 1280 x 720 coordinates with the mapping the last resolve worked
// out. With offsetY 152 and scaleY 1, window y 512 becomes 360, half way down the picture. A
// position in the bar above the picture comes out negative; nothing is clamped.
void PD3DRenderInterface::mapWindowToVirtualScreen(float* x, float* y) const
{
    *x = (*x - m_pointer.offsetX) * m_pointer.scaleX;
    *y = (*y - m_pointer.offsetY) * m_pointer.scaleY;
}

// ------------------------------------------------------------ states

void PD3DRenderInterface::setBlendFunc(bool enable, int32_t source, int32_t destination)
{
    // Like the setters that follow, this passes straight on to PD3DRenderStates. The interface
    // keeps no copy, and the state is process-wide, so two interfaces would write to the same one.
    PD3DRenderStates::setBlendFunc(enable, source, destination);
}
void PD3DRenderInterface::setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour,
                                               int32_t sourceAlpha, int32_t destinationAlpha)
{
    PD3DRenderStates::setBlendFuncSeparate(enable, sourceColour, destinationColour, sourceAlpha, destinationAlpha);
}
void PD3DRenderInterface::setBlendColor(float red, float green, float blue, float alpha)
{
    PD3DRenderStates::setBlendColor(red, green, blue, alpha);
}
void PD3DRenderInterface::setAlphaTest(bool enable, int32_t function, float reference)
{
    PD3DRenderStates::setAlphaTest(enable, function, reference);
}
void PD3DRenderInterface::setAlphaToCoverage(bool enable) { PD3DRenderStates::setAlphaToCoverage(enable); }
void PD3DRenderInterface::setBlendEquation(int32_t colour, int32_t alpha)
{
    PD3DRenderStates::setBlendEquation(colour, alpha);
}
void PD3DRenderInterface::setDepthTest(bool enable, int32_t function) { PD3DRenderStates::setDepthTest(enable, function); }
void PD3DRenderInterface::setDepthMask(bool enable) { PD3DRenderStates::setDepthMask(enable); }
void PD3DRenderInterface::setCullFace(int32_t mode) { PD3DRenderStates::setCullFace(mode); }
void PD3DRenderInterface::setFillMode(int32_t mode) { PD3DRenderStates::setFillMode(mode); }
void PD3DRenderInterface::setPolygonOffset(bool enable, float factor, float units)
{
    PD3DRenderStates::setPolygonOffset(enable, factor, units);
}
void PD3DRenderInterface::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    PD3DRenderStates::setColorMask(red, green, blue, alpha);
}
void PD3DRenderInterface::setPointSize(float size) { PD3DRenderStates::setPointSize(size); }
void PD3DRenderInterface::setPointSprite(bool enable) { PD3DRenderStates::setPointSprite(enable); }
void PD3DRenderInterface::setStencilSeparate(bool enable, const StencilSide& front, const StencilSide& back)
{
    // The interface and the state record each have a StencilSide type of their own. The values are
    // passed by position, so the order here must follow the field order of the target type.
    const auto side = [](const StencilSide& s) {
        return PD3DRenderStates::StencilSide{s.function, s.reference, s.mask, s.writeMask, s.fail, s.depthFail, s.pass};
    };
    PD3DRenderStates::setStencilSeparate(enable, side(front), side(back));
}

// ------------------------------------------------------------ markers

PResult PD3DRenderInterface::widenMarker(const char* text, bool begin)
{
    // Common to beginMarker and setMarker. The text is widened to 16 bits for the device, in a
    // copy that lives only for the call. Without a device the text is still converted and the
    // result is kPOk.
    if (!text)
        return kPNullPointer;
    const size_t length = strlen(text);
    // One extra character for the terminator, two bytes each: "Backbuffer" takes 11 x 2 = 22
    // bytes. The loop below runs to length inclusive so that the terminator is copied too.
    auto* wide = static_cast<char16_t*>(sceneAlloc(int64_t(length + 1) * 2));
    if (!wide)
        return kPOutOfMemory;
    // Each byte becomes one character. The cast through uint8_t stops sign extension: byte 0xE9
    // becomes 0x00E9 and not 0xFFE9.
    for (size_t i = 0; i <= length; ++i)
        wide[i] = char16_t(uint8_t(text[i]));
    if (m_device) {
        if (begin)
            m_device->beginEvent(kMarkerColour, wide);
        else
            m_device->setMarker(kMarkerColour, wide);
    }
    sceneFree(wide);
    return kPOk;
}

PResult PD3DRenderInterface::setMarker(const char* text) { return widenMarker(text, false); }
PResult PD3DRenderInterface::beginMarker(const char* text) { return widenMarker(text, true); }

PResult PD3DRenderInterface::endMarker()
{
    // A negative result is the device's sign of failure; other values count as success. Unlike
    // beginMarker, this reports an error when there is no device.
    if (!m_device || m_device->endEvent() < 0)
        return kPUnknownError;
    return kPOk;
}
