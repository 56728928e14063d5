#pragma once
// The library's abstract graphics back end: the operations through which
// the library and the engine make and refresh the platform copies of
// geometry, set targets and states, and draw. Every interface registers
// itself for its life under an id from a process-wide counter (1 up, never
// reused), and platform copies are kept per id (PRenderInterfaceBound), so
// one object may be bound to several interfaces at once. Main thread only:
// the registry and the counters take no lock.
//
// The render folder: render types (PRenderType); this interface (its
// registry, ids from 1, the frame counter, PTexture, PPlatformData) and
// PRenderInterfaceBound with PLocalDataAllocator; the render context's base
// (PRenderContext.h); layers (PLayer, readLayers, writeLayers); PDataBlock;
// PRenderStream.
#include "engine/scene/types/PResult.h"
#include "engine/scene/types/PTypedBase.h"

#include <cstdint>

namespace plat::gfx {
class Texture;
}
class PCameraNode;
class PDataBlock;
class PRenderIndexSource;
class PRenderInstance;
class PRenderInterfaceBound;
class PShader;
class PShaderGroup;
class PShaderInstance;
class PShaderProgramCode;
struct PRenderContext;
struct PSamplerState;

// A texture as the library and its back ends read it: its type, size and
// device texture, whether it was made as a render target, and the
// render-target role an interface writes when it takes the texture as a
// default target. The renderer's texture record derives from it. The
// texture holds a reference on its device texture.
class PTexture {
public:
    static constexpr uint32_t kType2D = 1;
    static constexpr uint32_t kTypeCube = 3;

    PTexture() = default;
    PTexture(int32_t width, int32_t height) : m_width(width), m_height(height) {}
    ~PTexture();
    PTexture(const PTexture&) = delete;
    PTexture& operator=(const PTexture&) = delete;

    uint32_t getRenderTargetRole() const { return m_renderTargetRole; }
    void setRenderTargetRole(uint32_t role) { m_renderTargetRole = role; }
    // 0 until a device texture is set.
    uint32_t getTextureType() const { return m_type; }
    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }
    plat::gfx::Texture* getDeviceTexture() const { return m_deviceTexture; }
    bool isRenderTarget() const { return m_renderTarget; }
    // Takes a reference on the device texture (null lets go of the old
    // one); type, size and the render-target flag follow it.
    void setDeviceTexture(plat::gfx::Texture* texture);

protected:
    // The size a texture without a device texture reports.
    void setSize(int32_t width, int32_t height)
    {
        m_width = width;
        m_height = height;
    }

private:
    plat::gfx::Texture* m_deviceTexture = nullptr;
    uint32_t m_renderTargetRole = 0;
    uint32_t m_type = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_renderTarget = false;
};

// A bound target as getRenderTarget and getDepthTarget report it.
struct PBoundTarget {
    PTexture* texture;
    int32_t face;
    int32_t level;
};

// The head of every platform copy an implementation makes: deleting it
// through the base is allowed, the list link is the implementation's, and
// the owner is the object it copies.
class PPlatformData {
public:
    virtual ~PPlatformData() = default;
    PPlatformData* next = nullptr;
    PRenderInterfaceBound* owner = nullptr;
};

// Told of each draw a platform shader makes: which pass of which shader
// instance draws which render instance. Frame traces and debugging tools
// set one; drawing never depends on it.
class PDrawObserver {
public:
    virtual void drawBegins(const PShaderInstance* shaderInstance, int32_t pass, const PRenderInstance* instance) = 0;
    virtual void drawEnds() = 0;

protected:
    ~PDrawObserver() = default;
};

class PRenderInterface : public PTypedBase {
public:
    // Back-end kinds (kind()); the default targets' role words follow them.
    static constexpr int32_t kKindNone = 0;
    static constexpr int32_t kKindColourTargets = 1;
    static constexpr int32_t kKindDepthTargets = 2;
    static constexpr uint32_t kColourTargetRole = 2;
    static constexpr uint32_t kDepthTargetRole = 4;
    // Clear flags.
    static constexpr uint32_t kClearColour = 1;
    static constexpr uint32_t kClearDepth = 2;
    static constexpr uint32_t kClearStencil = 8;

    // The interface with that id, null for none (0 is never an id).
    static PRenderInterface* findById(uint32_t id);
    static PRenderInterface* first();
    // endScene's count since the process began.
    static uint32_t frameCounter();
    // The next value of the process-wide draw counter that programs begin with.
    static int32_t nextDrawId();

    // Draws the instance with the platform shader's current pass: nothing
    // (0) when the shader cannot bind it, 9 when its draw fails.
    static PResult drawPrimitives(PRenderInstance* instance, PRenderContext* context, PShader* shader);
    // Draws the instance outside a traversal with the shader instance (null:
    // the instance's own), every pass the pass mask enables: 7 without a
    // shader instance or group, 5 without a platform shader, 13 when no
    // render context is made, 9 when a draw fails.
    static PResult drawWithShaderInstance(PRenderInstance* instance, PRenderInterface* renderInterface,
                                          PCameraNode* camera, uint32_t passMask, PShaderInstance* shaderInstance);
    // Draws the instances through the group's platform shader, each with its
    // own shader instance bound (or shaderInstance, when given), every pass
    // the pass mask enables, in one context for the camera: the same
    // statuses (7 without a group).
    static PResult drawWithShaderGroup(PShaderGroup* group, PRenderInstance* const* instances, int32_t count,
                                       PRenderInterface* renderInterface, PCameraNode* camera, uint32_t passMask,
                                       PShaderInstance* shaderInstance = nullptr);

    const PElementType* getType() const override;
    // Unregisters; the platform copies bound to it must be gone by now.
    ~PRenderInterface() override;
    PRenderInterface(const PRenderInterface&) = delete;
    PRenderInterface& operator=(const PRenderInterface&) = delete;

    // The object's platform copy for this interface, made on first use and
    // refreshed when it is dirty; null when it cannot be made (nothing is
    // recorded then, and the next call tries again).
    PPlatformData* getBoundData(PRenderInterfaceBound* object, void* argument);
    // Both may be null; each texture given takes this kind's role word.
    void setDefaultTargets(PTexture* colour, PTexture* depth);

    virtual PPlatformData* createRenderInstanceData(PRenderInstance* instance, void* argument);
    virtual PPlatformData* createIndexSourceData(PRenderIndexSource* source, void* argument) = 0;
    virtual PPlatformData* createDataBlockData(PDataBlock* block, void* argument) = 0;
    // Each answers the data to keep.
    virtual PPlatformData* updateRenderInstanceData(PRenderInstance* instance, PPlatformData* data, void* argument,
                                                    uint32_t dirty);
    virtual PPlatformData* updateIndexSourceData(PRenderIndexSource* source, PPlatformData* data, void* argument,
                                                 uint32_t dirty) = 0;
    virtual PPlatformData* updateDataBlockData(PDataBlock* block, PPlatformData* data, void* argument,
                                               uint32_t dirty) = 0;
    virtual void releaseDataBlockData(PPlatformData* data) = 0;
    virtual void releaseIndexSourceData(PPlatformData* data) = 0;
    virtual void releaseRenderInstanceData(PPlatformData* data);

    // The vertex and fragment programs of the first pass of the library's
    // textured, prelit textured and prelit untextured default groups.
    virtual PShaderProgramCode* getTexturedVertexProgram() = 0;
    virtual PShaderProgramCode* getTexturedFragmentProgram() = 0;
    virtual PShaderProgramCode* getPrelitTexturedVertexProgram() = 0;
    virtual PShaderProgramCode* getPrelitTexturedFragmentProgram() = 0;
    virtual PShaderProgramCode* getPrelitUntexturedVertexProgram() = 0;
    virtual PShaderProgramCode* getPrelitUntexturedFragmentProgram() = 0;

    virtual bool beginScene(uint32_t clearFlags);
    // Counts the frame.
    virtual bool endScene();
    virtual void clear(uint32_t flags) = 0;
    virtual PShader* getPlatformShader(PShaderGroup* group) = 0;
    virtual void setTexture(PTexture* texture, const PSamplerState* sampler) = 0;
    virtual void* lockIndexSource(PRenderIndexSource* source) = 0;
    virtual void* lockDataBlock(PDataBlock* block) = 0;
    virtual void unlockIndexSource(PRenderIndexSource* source) = 0;
    virtual void unlockDataBlock(PDataBlock* block, uint32_t flags) = 0;
    virtual bool drawArrays(int32_t primitive, uint32_t first, uint32_t count) = 0;
    virtual bool drawIndexed(int32_t primitive, uint32_t count, uint32_t indexFormat, const void* indices) = 0;
    virtual bool drawIndexSource(PRenderIndexSource* source, bool draw) = 0;
    virtual bool drawIndexedImmediate(int32_t primitive, uint32_t count, uint32_t indexFormat,
                                      const void* indices) = 0;
    virtual bool drawSequential(int32_t primitive, uint32_t first, uint32_t count) = 0;
    virtual bool drawIndexSourceAlways(PRenderIndexSource* source) = 0;
    virtual PRenderContext* createRenderContext(PCameraNode* camera, uint32_t passMask) = 0;
    virtual bool destroyRenderContext(PRenderContext* context) = 0;
    virtual void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void setScissor(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void setClearColor(float red, float green, float blue, float alpha) = 0;
    virtual void setClearStencil(uint32_t value) = 0;
    virtual void setClearDepth(float depth) = 0;
    // index 0-3; a null texture binds the default colour target.
    virtual PResult setRenderTarget(int32_t index, PTexture* texture, int32_t face, int32_t level) = 0;
    virtual PResult getRenderTarget(int32_t index, PBoundTarget* out) = 0;
    virtual PResult setDepthTarget(PTexture* texture, int32_t face, int32_t level) = 0;
    virtual PResult getDepthTarget(PBoundTarget* out) = 0;
    virtual PResult releaseDepthTarget() = 0;
    // Colour targets 3, 2, 1, 0, then the depth target, set to none.
    virtual void resetRenderTargets();
    // Width, height and a third value of the current target.
    virtual PResult getTargetSize(int32_t* width, int32_t* height, int32_t* third) = 0;

    // Render states; values are those of the shader pass enumerations.
    virtual void setBlendFunc(bool enable, int32_t source, int32_t destination) = 0;
    virtual void setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour,
                                      int32_t sourceAlpha, int32_t destinationAlpha) = 0;
    virtual void setBlendColor(float red, float green, float blue, float alpha) = 0;
    virtual void setAlphaTest(bool enable, int32_t function, float reference) = 0;
    virtual void setAlphaToCoverage(bool enable) = 0;
    virtual void setBlendEquation(int32_t colour, int32_t alpha) = 0;
    virtual void setDepthTest(bool enable, int32_t function) = 0;
    virtual void setDepthMask(bool enable) = 0;
    virtual void setCullFace(int32_t mode) = 0;
    virtual void setFillMode(int32_t mode) = 0;
    virtual void setPolygonOffset(bool enable, float factor, float units) = 0;
    virtual void setColorMask(bool red, bool green, bool blue, bool alpha) = 0;
    virtual void setPointSize(float size) = 0;
    virtual void setPointSprite(bool enable) = 0;
    // One side's stencil test: function, reference, mask, write mask and
    // the fail, depth-fail and pass operations.
    struct StencilSide {
        int32_t function;
        uint32_t reference;
        uint32_t mask;
        uint32_t writeMask;
        int32_t fail;
        int32_t depthFail;
        int32_t pass;
    };
    virtual void setStencilSeparate(bool enable, const StencilSide& front, const StencilSide& back) = 0;
    // Both sides alike.
    virtual void setStencil(bool enable, const StencilSide& both);

    virtual PResult setMarker(const char* text) = 0;
    virtual PResult beginMarker(const char* text) = 0;
    virtual PResult endMarker() = 0;

    uint32_t getId() const { return m_id; }
    int32_t kind() const { return m_kind; }
    bool inScene() const { return m_inScene; }
    PTexture* defaultColourTarget() const { return m_defaultColourTarget; }
    PTexture* defaultDepthTarget() const { return m_defaultDepthTarget; }
    PRenderInterface* next() const { return m_next; }
    // Null for none; the observer must outlive its setting.
    void setDrawObserver(PDrawObserver* observer) { m_drawObserver = observer; }
    PDrawObserver* drawObserver() const { return m_drawObserver; }

protected:
    // Registers the interface under the next id.
    PRenderInterface();
    void setKind(int32_t kind) { m_kind = kind; }

private:
    PRenderInterface* m_next = nullptr;
    PTexture* m_defaultColourTarget = nullptr;
    PTexture* m_defaultDepthTarget = nullptr;
    PDrawObserver* m_drawObserver = nullptr;
    uint32_t m_id = 0;
    int32_t m_kind = kKindNone;
    bool m_inScene = false;
};
