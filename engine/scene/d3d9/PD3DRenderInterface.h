#pragma once
// The scene library's Direct3D 9 back end over the graphics layer's device
// (platform/gfx). It turns data blocks, index sources and render instances
// into device buffers and declarations, keeps the bindings a draw needs as
// pending values written just before each draw (flushBindings), manages
// render targets and the final copy of the engine's back-buffer texture to
// the window, and draws. Render and sampler states go through the
// process-wide caches of PD3DStates.h. Main thread only; one at a time.
//
// Platform data and declarations come from four fixed pools; an empty pool
// makes that object's platform data fail (null: it is not drawn) with one
// log line per pool, never a fatal stop, since a large scene file can
// reach it.
//
// The d3d9 folder: this interface (pools, platform data, declarations,
// bindings, draws, targets, the back-buffer resolve, markers); render and
// sampler states (PD3DStates.h: PD3DStateBlock, the process-wide caches, the
// translation tables); restart stitching (PD3DIndexStitch.h); programs
// (PD3DProgram: register and input maps, compileHlsl with its fall-backs,
// name resolution); HLSL reflection and the "CoreD3D" extension
// (PD3DCodeHandler); the platform shader PD3DShader with its passes, the one
// render context and draw protocol (PD3DRenderContext.cpp); the built-in
// programs (PD3DBuiltins, blobs made at build time from shaders/*.hlsl by
// tools/shaderblobs).
#include "engine/core/containers/PFreeList.h"
#include "engine/scene/d3d9/PD3DStates.h"
#include "engine/scene/render/PRenderInterface.h"
#include "platform/gfx/device.h"

#include <cstdint>

namespace plat::win {
struct Window;
}

// What the renderer services hand over at initialisation: the window, the
// device and the multisample setting word (0: none).
class PD3DProgram;

struct PD3DDeviceRecord {
    plat::win::Window* window;
    plat::gfx::Device* device;
    uint32_t multisampleSetting;
};

// One interleave group of a declaration.
struct PD3DDeclStream {
    uint32_t stride;
    uint32_t baseOffset;
    uint32_t programStream; // the program stream of the group's first element
};

struct PD3DVertexDeclaration {
    static constexpr uint32_t kMaxElements = 7;
    static constexpr uint32_t kMaxStreams = 6;
    PD3DVertexDeclaration* next;
    // The links that share the record. The device's own count cannot stand
    // in: while the declaration is bound the device holds it too, and the
    // record would stay listed after the device let it go.
    uint32_t uses;
    uint32_t elementCount;
    uint32_t streamCount; // 0 when every element has its own stream
    plat::gfx::VertexDeclaration* declaration;
    plat::gfx::VertexElement elements[kMaxElements];
    PD3DDeclStream streams[kMaxStreams];
};

// The head of the back end's platform data: the list is doubly linked so
// a release unlinks without a walk.
struct PD3DPlatformData : PPlatformData {
    PD3DPlatformData* previous = nullptr;
};
struct PD3DVertexBufferData : PD3DPlatformData {
    plat::gfx::VertexBuffer* buffer = nullptr;
};
struct PD3DIndexBufferData : PD3DPlatformData {
    plat::gfx::IndexBuffer* buffer = nullptr;
    uint32_t indexCount = 0; // after restart stitching
};
struct PD3DRenderInstanceData : PD3DPlatformData {
    static constexpr uint32_t kPassLinks = 5;
    uint32_t passCountKey = 0;
    PD3DVertexDeclaration* declarations[kPassLinks] = {};
};

struct PD3DStreamBinding {
    PD3DStreamBinding* next;
    uint32_t deviceStream;
};

// The values the next draw needs.
struct PD3DBindingState {
    struct Stream {
        plat::gfx::VertexBuffer* appliedBuffer;
        uint32_t appliedOffset, appliedStride;
        plat::gfx::VertexBuffer* pendingBuffer;
        uint32_t pendingOffset, pendingStride;
    };
    uint16_t streamDirty = 0;
    uint8_t vertexTextureDirty = 0;
    uint16_t pixelTextureDirty = 0;
    Stream streams[plat::gfx::kStreamCount] = {};
    plat::gfx::Texture* pixelTextures[plat::gfx::kPixelSamplers] = {};
    plat::gfx::Texture* vertexTextures[plat::gfx::kVertexSamplers] = {};
    plat::gfx::IndexBuffer* indexBuffer = nullptr;
    plat::gfx::VertexDeclaration* vertexDeclaration = nullptr;
    plat::gfx::Shader* vertexShader = nullptr;
    plat::gfx::Shader* pixelShader = nullptr;

    // The register's pending pixel texture (unless 256) and, for 0-3, its
    // vertex texture become null.
    void clearSamplerRegister(uint32_t reg);
    // Every pending use of the texture goes (vertex samplers on the device
    // at once).
    void removeTexture(plat::gfx::Device* device, const plat::gfx::Texture* texture);
};

struct PD3DTargetRecord {
    PTexture* texture;
    int32_t face;
    int32_t level;
    plat::gfx::Surface* saved; // the device's surface before the texture took the slot
};

// One vertex element to build: what a program stream reads and where it
// comes from. `source` tells interleave groups apart (the data block).
struct PD3DElementSource {
    const void* source;       // null: the stream is missing
    uint32_t dataTypeId;      // the stream's data type
    uint32_t stride;
    uint32_t offset;
    plat::gfx::DeclUsage usage;
    uint8_t usageIndex;
};

class PD3DRenderInterface : public PRenderInterface {
public:
    static constexpr int32_t kPoolSize = 40000;
    static constexpr uint32_t kSequentialIndices = 65536;
    static constexpr uint32_t kQuadBytes = 96;
    static constexpr uint32_t kMarkerColour = 0xff0000;

    PD3DRenderInterface();
    // Releases every platform copy still held, the interface's own device
    // objects and the pools.
    ~PD3DRenderInterface() override;

    // The steps of start-up in order; 0, or 5 without a device.
    PResult initialise(PD3DDeviceRecord* record);
    // The null pixel program becomes the pending pixel shader; false
    // without it.
    virtual bool bindNullPixelProgram();

    // Platform data.
    PPlatformData* createRenderInstanceData(PRenderInstance* instance, void* argument) override;
    PPlatformData* createIndexSourceData(PRenderIndexSource* source, void* argument) override;
    PPlatformData* createDataBlockData(PDataBlock* block, void* argument) override;
    PPlatformData* updateRenderInstanceData(PRenderInstance* instance, PPlatformData* data, void* argument,
                                            uint32_t dirty) override;
    PPlatformData* updateIndexSourceData(PRenderIndexSource* source, PPlatformData* data, void* argument,
                                         uint32_t dirty) override;
    PPlatformData* updateDataBlockData(PDataBlock* block, PPlatformData* data, void* argument,
                                       uint32_t dirty) override;
    void releaseDataBlockData(PPlatformData* data) override;
    void releaseIndexSourceData(PPlatformData* data) override;
    void releaseRenderInstanceData(PPlatformData* data) override;

    PShaderProgramCode* getTexturedVertexProgram() override { return m_builtinPrograms[0]; }
    PShaderProgramCode* getTexturedFragmentProgram() override { return m_builtinPrograms[1]; }
    PShaderProgramCode* getPrelitTexturedVertexProgram() override { return m_builtinPrograms[2]; }
    PShaderProgramCode* getPrelitTexturedFragmentProgram() override { return m_builtinPrograms[3]; }
    PShaderProgramCode* getPrelitUntexturedVertexProgram() override { return m_builtinPrograms[4]; }
    PShaderProgramCode* getPrelitUntexturedFragmentProgram() override { return m_builtinPrograms[5]; }

    bool beginScene(uint32_t clearFlags) override;
    bool endScene() override;
    void clear(uint32_t flags) override;
    PShader* getPlatformShader(PShaderGroup* group) override;
    void setTexture(PTexture* texture, const PSamplerState* sampler) override;
    void* lockIndexSource(PRenderIndexSource* source) override;
    void* lockDataBlock(PDataBlock* block) override;
    void unlockIndexSource(PRenderIndexSource* source) override;
    void unlockDataBlock(PDataBlock* block, uint32_t flags) override;
    bool drawArrays(int32_t primitive, uint32_t first, uint32_t count) override;
    bool drawIndexed(int32_t primitive, uint32_t count, uint32_t indexFormat, const void* indices) override;
    bool drawIndexSource(PRenderIndexSource* source, bool draw) override;
    bool drawIndexedImmediate(int32_t primitive, uint32_t count, uint32_t indexFormat, const void* indices) override;
    bool drawSequential(int32_t primitive, uint32_t first, uint32_t count) override;
    bool drawIndexSourceAlways(PRenderIndexSource* source) override;
    PRenderContext* createRenderContext(PCameraNode* camera, uint32_t passMask) override;
    bool destroyRenderContext(PRenderContext* context) override;
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    // The viewport's width and height in pixels.
    void getViewportSize(int32_t* width, int32_t* height) const
    {
        *width = m_viewportWidth;
        *height = m_viewportHeight;
    }
    void setScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setClearColor(float red, float green, float blue, float alpha) override;
    void setClearStencil(uint32_t value) override { m_clearStencil = value; }
    void setClearDepth(float depth) override { m_clearDepth = depth; }
    PResult setRenderTarget(int32_t index, PTexture* texture, int32_t face, int32_t level) override;
    PResult getRenderTarget(int32_t index, PBoundTarget* out) override;
    PResult setDepthTarget(PTexture* texture, int32_t face, int32_t level) override;
    PResult getDepthTarget(PBoundTarget* out) override;
    PResult releaseDepthTarget() override;
    PResult getTargetSize(int32_t* width, int32_t* height, int32_t* third) override;

    void setBlendFunc(bool enable, int32_t source, int32_t destination) override;
    void setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour, int32_t sourceAlpha,
                              int32_t destinationAlpha) override;
    void setBlendColor(float red, float green, float blue, float alpha) override;
    void setAlphaTest(bool enable, int32_t function, float reference) override;
    void setAlphaToCoverage(bool enable) override;
    void setBlendEquation(int32_t colour, int32_t alpha) override;
    void setDepthTest(bool enable, int32_t function) override;
    void setDepthMask(bool enable) override;
    void setCullFace(int32_t mode) override;
    void setFillMode(int32_t mode) override;
    void setPolygonOffset(bool enable, float factor, float units) override;
    void setColorMask(bool red, bool green, bool blue, bool alpha) override;
    void setPointSize(float size) override;
    void setPointSprite(bool enable) override;
    void setStencilSeparate(bool enable, const StencilSide& front, const StencilSide& back) override;

    PResult setMarker(const char* text) override;
    PResult beginMarker(const char* text) override;
    PResult endMarker() override;

    // Writes the pending bindings to the device.
    void flushBindings();
    // Colour targets 0-3, the depth target 4.
    PResult bindTarget(int32_t index, PTexture* texture, int32_t face, int32_t level, bool flip);
    // Copies the texture to the window's back buffer, letterboxed, and keeps
    // the pointer mapping that goes with it.
    void resolveBackbuffer(PTexture* texture);
    // Window pixels to the 1280 x 720 virtual screen, as the last resolve left it.
    void mapWindowToVirtualScreen(float* x, float* y) const;
    void setFlipped(bool on);
    // 5 for a register outside its range or a sampler code outside its table.
    PResult bindPixelTexture(uint32_t reg, PTexture* texture, const PSamplerState* settings);
    PResult bindVertexTexture(uint32_t reg, PTexture* texture, const PSamplerState* settings);
    void resetStream(uint32_t stream);

    // The declaration with these contents, shared (a new reference), or a
    // new one; null with the error text when the device refuses it.
    PD3DVertexDeclaration* findVertexDeclaration(uint32_t elementCount, uint32_t streamCount,
                                                 const plat::gfx::VertexElement* elements,
                                                 const PD3DDeclStream* streams, const char** errorText);
    void releaseVertexDeclaration(PD3DVertexDeclaration* record);
    // Nothing when the key is the data's; otherwise every pass link goes.
    void releaseDeclarations(PD3DRenderInstanceData* data, uint32_t key);
    // One pass's declaration from what its program streams read: element
    // types through the table, interleave groups, the stable reorder. Null
    // when a stream has no element type, there are more than 7 elements or
    // 6 groups, or the device refuses it (with the error text).
    PD3DVertexDeclaration* buildDeclaration(const PD3DElementSource* sources, uint32_t count,
                                            const char** errorText);

    // The device's element type of a data type id (Unused: none), as the
    // device's caps left the table.
    static plat::gfx::DeclType elementType(uint32_t dataTypeId);
    // Puts the table back as it starts, then applies the caps' bits.
    static void adjustElementTypes(uint32_t declTypes);

    // Before a device reset: the platform data of every default-pool block
    // (the dynamic ones) is released; getBoundData makes it again lazily.
    void releaseDefaultPoolData();
    // The device's reset: the dummy colour target and the default-pool
    // platform data go first (the device refuses a reset while they live),
    // then the device resets; on success the display mode is read again
    // and the dummy target made again. The device's result.
    plat::gfx::Result resetDevice(const plat::gfx::PresentParameters& params);
    // After a reset the device holds nothing and every state is its
    // default: the cached texture bindings, sampler states, render states,
    // shaders and streams are forgotten so that the next draw sets them all.
    void forgetCachedState();

    // A stream binding from the free list; a seventeenth is a fatal stop.
    PD3DStreamBinding* takeStreamBinding(uint32_t deviceStream);
    void giveStreamBinding(PD3DStreamBinding* binding);

    // A stream binding for the device stream, whose pending record becomes
    // the block's vertex buffer, offset and stride: 0, 9 when the block gets
    // no device data, 5 for a stream past the device's.
    PResult bindVertexStream(uint32_t deviceStream, PDataBlock* block, uint32_t stride, uint32_t offset);
    // Gives back every stream binding of the device stream and clears its
    // pending record.
    void releaseVertexStream(uint32_t deviceStream);
    // Every program object made for this interface leaves its code block
    // (and releases its device shader). (PD3DProgram.cpp)
    void releasePrograms();
    // The head of the interface's program objects (PD3DProgram links them).
    PD3DProgram*& programList() { return m_programs; }
    // The code block of "D3DNullPixelShader", or null. Found by name in the
    // built-in database at each call: that database may be destroyed and
    // made again while the interface lives. (PD3DBuiltins.cpp)
    PShaderProgramCode* nullPixelProgram() const;

    PD3DBindingState& binding() { return m_binding; }
    plat::gfx::Device* device() const { return m_device; }
    bool isFlipped() const { return m_flipped; }
    bool debugRuntime() const { return m_debugRuntime; }
    uint32_t clearColour() const { return m_clearColour; }
    const PD3DTargetRecord& target(int32_t index) const { return m_targets[index]; }
    plat::gfx::Surface* dummyColourTarget() const { return m_dummyColourTarget; }
    plat::gfx::IndexBuffer* sequentialIndices() const { return m_sequentialIndices; }
    const PFreeList& pool(int32_t which) const { return m_pools[which]; }
    PD3DSamplerRecord& samplerRecord(uint32_t index) { return m_samplers[index]; }
    const float* quadVertices() const { return m_quadVertices; }
    struct PointerMapping {
        float offsetX, offsetY, scaleX, scaleY;
    };
    const PointerMapping& pointerMapping() const { return m_pointer; }
    PD3DVertexDeclaration* declarationList() const { return m_declarations; }
    enum Pool : int32_t { kRenderInstancePool, kIndexBufferPool, kVertexBufferPool, kDeclarationPool, kPoolCount };

protected:
    // The built-in textured program's device shaders become the pending
    // shaders; false (and the resolve draws nothing) without them.
    // (PD3DBuiltins.cpp)
    virtual bool bindBuiltinTexturedShader();
    // At start-up: the default shader groups' platform shaders, the null
    // pixel program in the built-in database, the device programs of the
    // back-buffer copy and the immediate draws (kept in m_builtinPrograms),
    // and the null pixel program's device program.
    virtual void createBuiltinPrograms();
    // The vertex layouts of the render instance's passes, up to `max`
    // passes; -1 without a platform shader (the data is kept as it is).
    // (PD3DRenderContext.cpp)
    virtual int32_t describePasses(PRenderInstance* instance, PD3DElementSource (*passes)[64], uint32_t* counts,
                                   uint32_t max);

    PShaderProgramCode* m_builtinPrograms[6] = {};
    PD3DProgram* m_programs = nullptr;

private:
    void* takeFromPool(Pool which);
    void giveToPool(Pool which, void* element);
    void link(PD3DPlatformData*& head, PD3DPlatformData* data);
    void unlink(PD3DPlatformData*& head, PD3DPlatformData* data);
    // The device buffer, the list link and the pool element go.
    template <typename Data>
    void releaseBufferData(Data* data, PD3DPlatformData*& list, Pool pool);
    bool drawIndexedWith(int32_t primitive, plat::gfx::IndexBuffer* buffer, uint32_t vertexHint, uint32_t start,
                         uint32_t count);
    PResult widenMarker(const char* text, bool begin);
    void restoreColourTarget0();

    float* m_quadVertices = nullptr;
    plat::gfx::VertexDeclaration* m_quadDeclaration = nullptr;
    PD3DBindingState m_binding;
    PD3DTargetRecord m_targets[5] = {};
    uint32_t m_boundTargetMask = 0;
    bool m_flipped = false;
    bool m_nullRenderTargetSupported = false;
    bool m_debugRuntime = false;
    plat::gfx::Surface* m_dummyColourTarget = nullptr;
    int32_t m_viewportX = 0, m_viewportY = 0, m_viewportWidth = 0, m_viewportHeight = 0;
    int32_t m_targetWidth = 0, m_targetHeight = 0;
    uint32_t m_clearColour = 0x80808080u;
    float m_clearDepth = 1.0f;
    uint32_t m_clearStencil = 0;
    plat::gfx::DisplayMode m_displayMode{};
    plat::win::Window* m_window = nullptr;
    plat::gfx::Device* m_device = nullptr;
    uint32_t m_multisampleSetting = 0;
    PD3DDeviceRecord* m_record = nullptr;
    plat::gfx::IndexBuffer* m_sequentialIndices = nullptr;
    PD3DSamplerRecord m_samplers[20];
    PD3DPlatformData* m_dataBlockList = nullptr;
    PD3DPlatformData* m_indexSourceList = nullptr;
    PD3DPlatformData* m_renderInstanceList = nullptr;
    PD3DVertexDeclaration* m_declarations = nullptr;
    PD3DStreamBinding m_streamBindingRecords[plat::gfx::kStreamCount];
    PD3DStreamBinding* m_freeStreamBindings = nullptr;
    PD3DStreamBinding* m_usedStreamBindings = nullptr;
    PFreeList m_pools[kPoolCount];
    bool m_poolEmptyLogged[kPoolCount] = {};
    PointerMapping m_pointer{0.0f, 0.0f, 1.0f, 1.0f};
};
