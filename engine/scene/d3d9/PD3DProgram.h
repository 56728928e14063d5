#pragma once
// The device program of one code block for one Direct3D 9 render interface:
// its vertex or pixel shader, the register of each program parameter and
// the declaration usage of each program stream. Code comes as our shader
// blobs ("HLSLProgram", "HLSLProgramInverted") or as HLSL source, which the
// graphics layer's declaration-level compiler turns into a blob
// (platform/gfx/fx); source that does not compile becomes a fall-back
// program. Main thread only.
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PResult.h"
#include "platform/gfx/fx/shader_blob.h"

#include <cstdint>
#include <vector>

class PD3DRenderInterface;
class PRenderInstance;

namespace plat::gfx {
class Device;
class Shader;
} // namespace plat::gfx

class PD3DProgram : public PPlatformProgram {
public:
    enum class Kind : uint8_t { Vertex, Pixel };
    static constexpr uint32_t kNoRegister = 256;
    static constexpr uint32_t kRegisterBits = 0x3FFFFFFFu;

    PD3DProgram(PD3DRenderInterface* renderInterface, Kind kind);
    // Releases the device shader and frees the maps.
    ~PD3DProgram() override;
    PD3DProgram(const PD3DProgram&) = delete;
    PD3DProgram& operator=(const PD3DProgram&) = delete;

    // The setters write the parameter's registers to the kind's register
    // file; a parameter whose registers do not all lie inside that file
    // (256 vertex, 224 pixel registers), or that has none, writes nothing.
    // They answer 0.
    // The matrix is given by rows and written transposed.
    PResult setMatrix(uint32_t parameter, const float* matrix);
    PResult setVector(uint32_t parameter, const float* values);
    PResult setVectorArray(uint32_t parameter, uint32_t firstOffset, uint32_t count, const float* values);
    // Registers [first, first + count) of the kind's file from four floats
    // each; nothing unless they all lie inside the file. 0.
    PResult writeRegisters(uint32_t first, const float* values, uint32_t count);

    // The block's program object for the interface: made (a vertex object
    // for profile type 1), its device shader and maps built, and added to
    // the block; null with the error when the shader or the maps fail.
    static PD3DProgram* create(PD3DRenderInterface* renderInterface, PShaderProgramCode* block, PResult* result);
    // The block's object for the interface, made when missing, bound; null
    // for a null block or when none can be made.
    static PD3DProgram* use(PD3DRenderInterface* renderInterface, const PShaderProgramCode* block);

    // By the block's code type: blobs go to the device as they are, source
    // is compiled first (its error returned); "CgSource" is 9, other code
    // types make no shader and answer 0. Device refusals are not reported.
    PResult createDeviceShader(plat::gfx::Device* device, const PShaderProgramCode& block);
    // The input map and register map of the block: 0, 13, or 6 for a blob
    // the reader refuses.
    PResult buildMaps(const PShaderProgramCode& block);
    // The device shader becomes the render interface's pending shader.
    void bind();

    // The parameter's first register (kNoRegister: none) and count.
    uint32_t registerOf(uint32_t parameter) const;
    uint32_t registerCountOf(uint32_t parameter) const;
    // True when registers [first, first + count) lie inside the kind's file.
    bool fitsRegisterFile(uint32_t first, uint32_t count) const;

    Kind kind() const { return m_kind; }
    PD3DRenderInterface* renderInterface() const { return m_renderInterface; }
    plat::gfx::Shader* deviceShader() const { return m_deviceShader; }
    const uint32_t* inputMap() const { return m_inputMap; }
    const uint32_t* registerMap() const { return m_registerMap; }
    uint32_t streamCount() const { return m_streamCount; }
    uint32_t parameterCount() const { return m_parameterCount; }

private:
    friend class PD3DRenderInterface;

    PD3DRenderInterface* m_renderInterface;
    PShaderProgramCode* m_block = nullptr; // the block that holds this object
    PD3DProgram* m_nextOfInterface = nullptr;
    PD3DProgram* m_previousOfInterface = nullptr;
    Kind m_kind;
    uint32_t* m_inputMap = nullptr; // one allocation with the register map, streams first
    uint32_t* m_registerMap = nullptr;
    uint32_t m_streamCount = 0;
    uint32_t m_parameterCount = 0;
    plat::gfx::Shader* m_deviceShader = nullptr;
};

// What a shader global's provider gets as its target while the back end
// binds (the render interface is the context): it writes through the
// program's setters.
struct PD3DProviderTarget {
    PD3DProgram* program;
    PRenderInstance* renderInstance; // null at the shader-instance stage
    uint32_t parameter;
    int32_t passIndex;
};

// A provider's upload of count vec4 registers from values through the
// target above; a shader that declares fewer gets only those, since the
// registers after them belong to its next parameter.
PResult uploadProviderVectors(void* target, const float* values, uint32_t count);

// The code type names this back end knows.
namespace PD3DCodeTypes {
PShaderCodeType* hlslSource();
PShaderCodeType* hlslProgram();
PShaderCodeType* hlslProgramInverted();
PShaderCodeType* cgSource();
} // namespace PD3DCodeTypes

// Compiles "HLSLSource" with its entry (or "main"), the macro XBOX=1 and
// vs_3_0 for a vertex block (profile type 1) or ps_3_0; when that fails,
// the fall-back program of the kind. 0, or 9 when the fall-back fails too.
PResult compileHlsl(const PShaderProgramCode& block, std::vector<uint8_t>* blob);

// The constant table and inputs of a block: compiled source, or the blob
// read with the checked reader. 0; 9 when source compiles to nothing; 6
// for a blob the reader refuses; 19 for a code type with neither.
PResult describeProgramCode(const PShaderProgramCode& block, plat::gfx::fx::ShaderDesc* desc);

// Resolves a parameter name of a program in its constant table: "a.b",
// "a[n]" and plain names, "$" names by their plain name, and a name the
// table lacks to "$defaultTexture". 0 with the first register and the
// register count, else 19.
PResult resolveProgramParameter(const std::vector<plat::gfx::fx::ConstantDesc>& constants, const char* name,
                                uint32_t* firstRegister, uint32_t* registerCount);

// The render type a declaration usage stands for; null above 13.
PRenderType* renderTypeOfUsage(uint32_t usage);
