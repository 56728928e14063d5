#pragma once
// The Direct3D 9 platform shader (the element D3DSHADER) of a shader group:
// per group pass the code blocks in use, the maps from program inputs to the
// group's definitions and the pass's state block; and the render context a
// traversal or immediate draw runs in, which carries out the drawing
// protocol: states, targets and programs per pass, engine and instance
// values into constant registers, streams and textures as pending values.
#include "engine/scene/d3d9/PD3DStates.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderPassMaps.h"

#include <cstdint>

class PD3DProgram;
class PD3DRenderInterface;
class PShaderGroupPass;
class PShaderProgramCode;

// One pass (the element D3DPASS, with its one D3DSTATE child in files): the
// maps name the group pass, the vertex and fragment code in use and the
// three maps.
struct PD3DPass {
    PShaderPassMaps maps;
    uint32_t stateFlags = 0;
    PD3DStateBlock states = PD3DStateBlock::initial();
    const PShaderProgramCode* invertedVertexCode = nullptr;

    // The inverted block when it may stand in for the vertex block: same
    // parameter and stream counts, so the vertex maps index it safely.
    const PShaderProgramCode* usableInvertedCode() const;
};

class PD3DShader : public PShader {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PD3DShader() override;
    // "passCount" is required, and per pass a D3DPASS holding a D3DSTATE,
    // both without attributes: 6 otherwise.
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    // 22 for the first pass whose maps no longer fit its code blocks.
    PResult onLinksResolved() override;

    PResult setStreamCount(uint32_t count) override;
    PResult setParameterCount(uint32_t count) override;
    int32_t begin(PRenderContext* context, int32_t drawId) override;
    bool beginPass(PRenderContext* context, int32_t pass) override;
    bool bindInstance(PRenderContext* context, PShaderInstance* instance) override;
    bool bindSource(PRenderContext* context, PRenderInstance* instance) override;
    bool prepareDraw(PRenderContext* context, PRenderInstance* instance) override;
    void finishDraw(PRenderContext* context, PRenderInstance* instance) override;
    void unbindSource(PRenderContext* context, PRenderInstance* instance) override;
    void unbindInstance(PRenderContext* context, PShaderInstance* instance) override;
    void endPass(PRenderContext* context, int32_t pass) override;
    void end(PRenderContext* context) override;
    // Program objects of every pass's blocks for a Direct3D 9 interface
    // (anything else: 0); the first error stops.
    PResult prepareForInterface(PRenderInterface* renderer) override;
    PResult releaseForInterface(int32_t interfaceId) override;

    // 0 or 13 (the shader unchanged): shrinking frees the dropped passes'
    // maps; growing moves the old passes into a new array of default ones.
    PResult setPassCount(uint32_t count);
    // Brings the passes up to the group when its change count moved.
    void refresh(PShaderGroup* group);

    uint32_t getPassCount() const { return m_passCount; }
    PD3DPass& getPass(uint32_t index) { return m_passes[index]; }
    int32_t getGroupChangeCount() const { return m_groupChangeCount; }

    PD3DShader(PDatabase* database, const char* id);

private:
    void destroyPasses();

    int32_t m_groupChangeCount = -1;
    uint32_t m_passCount = 0;
    PD3DPass* m_passes = nullptr;
};

PD3DShader* asD3DShader(PObject* object);

// The group's Direct3D platform shader, made ("D3DShader_" and the group's
// id, unique in its database) and added when it has none, then refreshed;
// null when it cannot be made.
PD3DShader* getD3DPlatformShader(PShaderGroup* group);

// The single render context of the Direct3D 9 interface.
struct PD3DRenderContext : PRenderContext {
    plat::gfx::Device* device = nullptr;
    PD3DShader* shader = nullptr;
    PD3DPass* pass = nullptr;
    int32_t passIndex = -1;
    PShaderInstance* boundInstance = nullptr; // the pass's, for draw observers
    PD3DProgram* vertexProgram = nullptr;
    PD3DProgram* fragmentProgram = nullptr;

    PD3DRenderInterface* d3d() const;
};

// Null while the one context is in use.
PD3DRenderContext* createD3DRenderContext(PD3DRenderInterface* renderer, PCameraNode* camera, uint32_t passMask);
// Restores the state groups the last pass set and frees the context; a
// null context is ignored. True.
bool destroyD3DRenderContext(PRenderContext* context);

// The per-pass and per-instance halves of the engine and instance values.
bool uploadShaderInstanceParameters(PD3DProgram* program, PD3DRenderContext* context,
                                    const PShaderProgramCode* block, PShaderInstance* instance,
                                    const uint32_t* map);
bool uploadRenderInstanceParameters(PD3DProgram* program, PD3DRenderContext* context,
                                    const PShaderProgramCode* block, PRenderInstance* instance, const uint32_t* map);
bool bindRenderStreams(PD3DRenderContext* context, PRenderInstance* instance, const PShaderProgramCode* block,
                       const uint32_t* map);
bool unbindRenderStreams(PD3DRenderContext* context, PRenderInstance* instance, const PShaderProgramCode* block,
                         const uint32_t* map);
// Clears the samplers of the program's texture parameters, of every kind
// bindInstance binds as well as "texture", so that no released texture
// stays on a sampler.
bool unbindProgramTextures(PD3DProgram* program, PD3DRenderContext* context, const PShaderProgramCode* block,
                           const uint32_t* map);
