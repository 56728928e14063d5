/*
 * Turns a shader code block into a program for one render interface: a device shader plus maps
 * that tie the block's streams and parameters to vertex inputs and constant registers. A program
 * is made on first use, from HLSL source or a ready blob, and is then found again through its
 * block. The setters look a parameter up in the register map and write constants to the device,
 * while binding only records the shader in the interface's binding state. The block owns its
 * programs; the interface also links them in a list, so that it can release them and a dying
 * program can clear its pending bindings.
 */
#include "engine/scene/d3d9/PD3DProgram.h"

#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/render/PRenderType.h"
#include "platform/gfx/device.h"
#include "platform/gfx/fx/glsl_stage.h"
#include "platform/gfx/fx/shader_compiler.h"
#include "platform/gfx/gl/gl_device.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <new>

namespace fx = plat::gfx::fx;

namespace PD3DCodeTypes {
namespace {
// The built-in code types live as long as the process: found once.
template <const char* Name>
PShaderCodeType* builtInCodeType()
{
    // The name is a template argument, so each name has its own static. Whatever the first call
    // finds is kept, null included, so the code types must be registered before anything asks for
    // them.
    static PShaderCodeType* type = findCodeType(Name);
    return type;
}
// These are named arrays because a string literal cannot be a template argument.
constexpr char kHlslSource[] = "HLSLSource";
constexpr char kHlslProgram[] = "HLSLProgram";
constexpr char kHlslProgramInverted[] = "HLSLProgramInverted";
constexpr char kCgSource[] = "CgSource";
} // namespace
PShaderCodeType* hlslSource() { return builtInCodeType<kHlslSource>(); }
PShaderCodeType* hlslProgram() { return builtInCodeType<kHlslProgram>(); }
PShaderCodeType* hlslProgramInverted() { return builtInCodeType<kHlslProgramInverted>(); }
PShaderCodeType* cgSource() { return builtInCodeType<kCgSource>(); }
} // namespace PD3DCodeTypes

namespace {

// The test for a null code type comes first so that a block without a type cannot match a lookup
// that itself gave null.
bool isBlobCode(const PShaderProgramCode& block)
{
    return block.codeType && (block.codeType == PD3DCodeTypes::hlslProgram() ||
                              block.codeType == PD3DCodeTypes::hlslProgramInverted());
}

bool isVertexBlock(const PShaderProgramCode& block) { return block.profileType == 1; }

// Compiles to a blob by one of two routes: directly, or, when OpenGL is chosen, through a
// description that gets GLSL added before it is written out. Only HLSL that does not compile or a
// blob that cannot be written makes it fail; a GLSL failure is just logged.
bool compileProgramSource(const char* source, size_t length, const char* entry, bool vertex,
                          std::vector<uint8_t>* blob)
{
    static const fx::Macro macros[] = {{"XBOX", "1"}};
    const fx::CompileRequest request{std::string_view(source, length), macros, 1, entry,
                                     vertex ? "vs_3_0" : "ps_3_0"};
    if (!plat::gfx::glChosen())
        return fx::compileShader(request, blob, nullptr);
    // The OpenGL device runs the program's GLSL: the code stage adds it. A
    // program it refuses keeps its description, which the headless device
    // runs and the OpenGL device refuses.
    fx::ShaderDesc desc;
    if (!fx::compileShaderDesc(request, &desc, nullptr))
        return false;
    std::string error;
    if (!fx::compileGlsl(request, std::string("program ") + std::string(entry), &desc, &error))
        std::fprintf(stderr, "scene: no GLSL for %s\n", error.c_str());
    return fx::writeShaderBlob(desc, blob);
}

} // namespace

// Source that does not compile is replaced by a small built-in program, and the result is still
// kPOk, so callers cannot tell the two apart. A block without code is compiled as empty text.
PResult compileHlsl(const PShaderProgramCode& block, std::vector<uint8_t>* blob)
{
    const bool vertex = isVertexBlock(block);
    const char* entry = block.codeEntry ? block.codeEntry : "main";
    // The code's length less one: the stored text ends in its zero.
    const size_t length = block.code && block.codeSize > 0 ? block.codeSize - 1 : 0;
    const char* text = block.code ? block.text() : "";
    if (compileProgramSource(text, length, entry, vertex, blob))
        return kPOk;
    // The entry names passed below must match the functions in these strings. The vertex program
    // only transforms the position; the pixel program paints opaque magenta, which makes a failed
    // shader easy to spot.
    static const char kVertexFallBack[] = "float4x4 WvpXf : WorldViewProjection; \nfloat4 std_VS(float4 inPos : "
                                          "POSITION) : POSITION \n{ return mul(WvpXf, inPos); }";
    static const char kPixelFallBack[] = "float4 std_PS() : COLOR { return float4(1,0,1,1); }";
    const bool ok = vertex ? compileProgramSource(kVertexFallBack, sizeof kVertexFallBack - 1, "std_VS", true, blob)
                           : compileProgramSource(kPixelFallBack, sizeof kPixelFallBack - 1, "std_PS", false, blob);
    return ok ? kPOk : kPUnknownError;
}

// The result codes matter to buildMaps: kPCorrupt is a stored blob that cannot be read, kPNotFound
// a code type without a constant table, and other errors come from compiling source. Source is
// compiled afresh here, although createDeviceShader has already compiled it once for the same
// program.
PResult describeProgramCode(const PShaderProgramCode& block, fx::ShaderDesc* desc)
{
    if (block.codeType && block.codeType == PD3DCodeTypes::hlslSource()) {
        std::vector<uint8_t> blob;
        if (const PResult result = compileHlsl(block, &blob))
            return result;
        return fx::readShaderBlob(blob.data(), blob.size(), desc) ? kPOk : kPUnknownError;
    }
    if (isBlobCode(block))
        return fx::readShaderBlob(block.code, block.codeSize, desc) ? kPOk : kPCorrupt;
    return kPNotFound;
}

// ------------------------------------------------------------ name resolution

namespace {

// A constant whose name starts with '$' is also found without it, so "diffuse" matches "$diffuse".
// The first match in the list wins, and the pointer returned points into that list.
const fx::ConstantDesc* findProgramConstant(const std::vector<fx::ConstantDesc>& level, const char* name,
                                            size_t length)
{
    const std::string_view wanted(name, length);
    for (const fx::ConstantDesc& c : level) {
        const std::string_view at(c.name);
        if (at == wanted || (!at.empty() && at[0] == '$' && at.substr(1) == wanted))
            return &c;
    }
    return nullptr;
}

bool isMatrixConstant(const fx::ConstantDesc& c)
{
    return c.cls == fx::ConstantClass::MatrixRows || c.cls == fx::ConstantClass::MatrixColumns;
}

} // namespace

// Walks the name from left to right. For "light.color" it finds "light", makes its members the
// current level and then looks up "color" there. The outputs are written only on success.
PResult resolveProgramParameter(const std::vector<fx::ConstantDesc>& constants, const char* name,
                                uint32_t* firstRegister, uint32_t* registerCount)
{
    if (!name)
        return kPNotFound;
    const std::vector<fx::ConstantDesc>* level = &constants;
    const char* at = name;
    for (;;) {
        // The head is the length up to the next delimiter, or to the end of the string, where
        // at[head] is the terminating zero and the plain lookup at the bottom of the loop applies.
        const size_t head = std::strcspn(at, ".[]");
        if (at[head] == '.') {
            const fx::ConstantDesc* c = findProgramConstant(*level, at, head);
            // A structure's own members only: reads never pass its list.
            if (!c || c->members.empty())
                return kPNotFound;
            level = &c->members;
            at += head + 1;
            continue;
        }
        if (at[head] == '[') {
            const fx::ConstantDesc* c = findProgramConstant(*level, at, head);
            if (!c)
                return kPNotFound;
            const char* digits = at + head + 1;
            const char* close = std::strchr(digits, ']');
            if (!close || close == digits)
                return kPNotFound;
            uint64_t index = 0;
            for (const char* d = digits; d < close; ++d) {
                if (*d < '0' || *d > '9')
                    return kPNotFound;
                // Checking the bound after each digit also keeps a very long number from wrapping
                // the 64-bit index.
                index = index * 10 + uint64_t(*d - '0');
                if (index > PD3DProgram::kNoRegister) // past every file: no register either way
                    return kPNotFound;
            }
            // An element's registers are the total divided by the element count: 12 registers for
            // 3 matrices give 4 each. The step to an element is 4 registers for matrices and 1 for
            // the rest, so index 2 of a matrix array at register 20 starts at 28, and index 2 of a
            // vector array at 10 is register 12.
            const uint32_t perElement = c->elements ? c->registerCount / c->elements : c->registerCount;
            const uint64_t first = uint64_t(c->registerIndex) + index * (isMatrixConstant(*c) ? 4 : 1);
            *firstRegister = first < PD3DProgram::kNoRegister ? uint32_t(first) : PD3DProgram::kNoRegister;
            *registerCount = perElement;
            return kPOk;
        }
        if (at[head] == ']')
            return kPNotFound;
        const fx::ConstantDesc* c = findProgramConstant(*level, at, head);
        // A plain top-level name that is not declared takes the registers of "$defaultTexture" if
        // the program has that constant. Structure members get no such substitute.
        if (!c && level == &constants)
            c = findProgramConstant(constants, "$defaultTexture", std::strlen("$defaultTexture"));
        if (!c)
            return kPNotFound;
        *firstRegister = c->registerIndex;
        *registerCount = c->registerCount;
        return kPOk;
    }
}

// The usage number is the position in the table: 3 gives "Normal", 10 gives "Color", and 14 or
// more gives null. Several usages share "ST", so a render type does not lead back to a single
// usage.
PRenderType* renderTypeOfUsage(uint32_t usage)
{
    static const char* const names[] = {"Vertex",  "SkinWeights", "SkinIndices", "Normal",       "ST",
                                        "ST",      "Tangent",     "Binormal",    "ST",           "ScreenVertex",
                                        "Color",   "ST",          "ST",          "ST"};
    return usage < sizeof names / sizeof names[0] ? PRenderType::find(names[usage]) : nullptr;
}

// ------------------------------------------------------------ the program

PD3DProgram::PD3DProgram(PD3DRenderInterface* renderInterface, Kind kind)
    : m_renderInterface(renderInterface), m_kind(kind)
{
    interfaceId = renderInterface ? renderInterface->getId() : 0;
}

PD3DProgram::~PD3DProgram()
{
    // Without a predecessor the program is either the list head or was never linked, as when
    // create fails half-way. Comparing with the head keeps the second case from overwriting the
    // list.
    if (m_previousOfInterface)
        m_previousOfInterface->m_nextOfInterface = m_nextOfInterface;
    else if (m_renderInterface && m_renderInterface->programList() == this)
        m_renderInterface->programList() = m_nextOfInterface;
    if (m_nextOfInterface)
        m_nextOfInterface->m_previousOfInterface = m_previousOfInterface;
    // A shader left pending (the null pixel program after a vertex-only
    // pass, the built-ins bound at start-up) must not outlive its program.
    if (m_renderInterface && m_deviceShader) {
        PD3DBindingState& binding = m_renderInterface->binding();
        if (binding.vertexShader == m_deviceShader)
            binding.vertexShader = nullptr;
        if (binding.pixelShader == m_deviceShader)
            binding.pixelShader = nullptr;
    }
    if (m_deviceShader)
        m_deviceShader->release();
    // The register map lies in the same allocation, so this frees both.
    sceneFree(m_inputMap);
}

uint32_t PD3DProgram::registerOf(uint32_t parameter) const
{
    if (!m_registerMap || parameter >= m_parameterCount)
        return kNoRegister;
    return m_registerMap[parameter] & kRegisterBits;
}

// The top two bits of a map entry hold the register count. Four does not fit there and is stored
// as 0, which is why 0 reads back as 4; a parameter outside the map has count 0.
uint32_t PD3DProgram::registerCountOf(uint32_t parameter) const
{
    if (!m_registerMap || parameter >= m_parameterCount)
        return 0;
    const uint32_t count = m_registerMap[parameter] >> 30;
    return count == 0 ? 4 : count;
}

// Comparing with the room left, rather than adding first and count, avoids overflow, and the first
// test keeps the subtraction from wrapping. In a file of 256 registers, a write starting at 254
// may take at most 2.
bool PD3DProgram::fitsRegisterFile(uint32_t first, uint32_t count) const
{
    const uint32_t file = m_kind == Kind::Vertex ? plat::gfx::kVertexConstantRegisters
                                                 : plat::gfx::kPixelConstantRegisters;
    return first < file && count <= file - first;
}

// A write that does not fit the file is dropped whole and still answers kPOk. The setters rely on
// this: a parameter without a register needs no check of its own.
PResult PD3DProgram::writeRegisters(uint32_t first, const float* values, uint32_t count)
{
    plat::gfx::Device* device = m_renderInterface ? m_renderInterface->device() : nullptr;
    if (!device || count == 0 || !fitsRegisterFile(first, count))
        return kPOk;
    if (m_kind == Kind::Vertex)
        device->setVertexShaderConstantF(first, values, count);
    else
        device->setPixelShaderConstantF(first, values, count);
    return kPOk;
}

// The matrix is transposed so that each register receives one column of the source: matrix[1], row
// 0 column 1, lands in transposed[4]. A parameter with 3 registers gets the first three columns.
// The count is never above 4, so the upload stays within the 16 floats.
PResult PD3DProgram::setMatrix(uint32_t parameter, const float* matrix)
{
    float transposed[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            transposed[c * 4 + r] = matrix[r * 4 + c];
    return writeRegisters(registerOf(parameter), transposed, registerCountOf(parameter));
}

PResult PD3DProgram::setVector(uint32_t parameter, const float* values)
{
    return writeRegisters(registerOf(parameter), values, 1);
}

// Unlike setMatrix, this takes the caller's count and does not compare it with the declared one;
// uploadProviderVectors does that before calling.
PResult PD3DProgram::setVectorArray(uint32_t parameter, uint32_t firstOffset, uint32_t count, const float* values)
{
    const uint32_t first = registerOf(parameter);
    // Tested before the addition, so that no offset is added to the marker for a missing register.
    if (first >= kNoRegister || firstOffset >= kNoRegister)
        return kPOk;
    return writeRegisters(first + firstOffset, values, count);
}

// A code type that is neither a blob, HLSL source nor CgSource succeeds without a shader, and so
// does a missing device. CgSource is an error, which makes create give up the program.
PResult PD3DProgram::createDeviceShader(plat::gfx::Device* device, const PShaderProgramCode& block)
{
    if (!block.codeType)
        return kPOk;
    if (block.codeType == PD3DCodeTypes::cgSource())
        return kPUnknownError;
    std::vector<uint8_t> compiled;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (isBlobCode(block)) {
        bytes = block.code;
        size = block.codeSize;
    } else if (block.codeType == PD3DCodeTypes::hlslSource()) {
        if (const PResult result = compileHlsl(block, &compiled))
            return result;
        bytes = compiled.data();
        size = uint32_t(compiled.size());
    } else {
        return kPOk;
    }
    if (!device || !bytes || size == 0)
        return kPOk;
    // A refused blob leaves no shader; the caller still gets its maps.
    if (m_kind == Kind::Vertex)
        device->createVertexShader(bytes, size, &m_deviceShader);
    else
        device->createPixelShader(bytes, size, &m_deviceShader);
    return kPOk;
}

// Both maps share one zeroed allocation, inputs first: with 3 streams and 5 parameters it has 8
// entries and the register map starts at entry 3.
PResult PD3DProgram::buildMaps(const PShaderProgramCode& block)
{
    const uint32_t total = block.streamCount + block.parameterCount;
    uint32_t* maps = nullptr;
    if (total > 0) {
        maps = static_cast<uint32_t*>(sceneAlloc(int64_t(total) * int64_t(sizeof(uint32_t))));
        if (!maps)
            return kPOutOfMemory;
        std::memset(maps, 0, size_t(total) * sizeof(uint32_t));
    }
    // The old maps are freed only once the new allocation has succeeded, so running out of memory
    // leaves the program as it was.
    sceneFree(m_inputMap);
    m_inputMap = maps;
    m_registerMap = maps ? maps + block.streamCount : nullptr;
    m_streamCount = block.streamCount;
    m_parameterCount = block.parameterCount;

    fx::ShaderDesc desc;
    const PResult described = describeProgramCode(block, &desc);
    if (described == kPNotFound)
        return kPOk; // other code types have no table: the maps stay unfilled
    if (described == kPCorrupt)
        return kPCorrupt;
    // With no description to resolve names against, all parameters are marked as having no
    // register, so later writes to them are dropped.
    if (described != kPOk) {
        for (uint32_t i = 0; i < m_parameterCount; ++i)
            m_registerMap[i] = kNoRegister;
        return kPOk;
    }
    for (uint32_t i = 0; i < block.parameterCount; ++i) {
        const char* name = block.parameters[i].name;
        uint32_t first = kNoRegister, count = 0;
        if (!name || resolveProgramParameter(desc.constants, name, &first, &count) != kPOk ||
            first >= kNoRegister) {
            m_registerMap[i] = kNoRegister;
            continue;
        }
        // The register goes in the low bits and the count, modulo 4, in the top two: register 12
        // with 3 registers is stored as 12 | 3 << 30, and a count of 4 leaves the top bits zero.
        m_registerMap[i] = first | (count & 3u) << 30;
    }
    if (m_kind != Kind::Vertex)
        return kPOk;
    // The inputs, swapped between streams where a semantic stands for
    // another stream's render type and that stream's for this one's.
    const uint32_t inputs = uint32_t(desc.inputs.size());
    bool assigned[fx::kMaxInputSemantics] = {};
    // Streams and inputs are paired by position unless two of them are exactly crossed. With
    // streams Normal, ST and inputs texture coordinate, normal, stream 0 gets the normal and
    // stream 1 the texture coordinate. Longer rotations are not untangled, and streams beyond the
    // inputs keep a zero entry.
    for (uint32_t i = 0; i < m_streamCount && i < inputs; ++i) {
        if (assigned[i])
            continue;
        const fx::InputSemantic semantic = desc.inputs[i];
        PRenderType* wanted = renderTypeOfUsage(uint32_t(semantic.usage));
        PRenderType* own = block.streams[i].renderType;
        if (wanted && wanted != own) {
            for (uint32_t j = 0; j < m_streamCount && j < inputs; ++j) {
                if (j == i || assigned[j] || block.streams[j].renderType != wanted)
                    continue;
                if (renderTypeOfUsage(uint32_t(desc.inputs[j].usage)) != own)
                    continue;
                // An entry holds the usage in its low 16 bits and the semantic index above them:
                // usage 5 with index 1 is 0x10005.
                m_inputMap[j] = uint32_t(semantic.usage) | uint32_t(semantic.index) << 16;
                m_inputMap[i] = uint32_t(desc.inputs[j].usage) | uint32_t(desc.inputs[j].index) << 16;
                assigned[i] = assigned[j] = true;
                break;
            }
        }
        if (!assigned[i]) {
            m_inputMap[i] = uint32_t(semantic.usage) | uint32_t(semantic.index) << 16;
            assigned[i] = true;
        }
    }
    return kPOk;
}

// The result pointer may be null. The shader is made before the maps, and a failure in either
// deletes the program before it is known to the block or the list, so nothing has to be undone
// there.
PD3DProgram* PD3DProgram::create(PD3DRenderInterface* renderInterface, PShaderProgramCode* block, PResult* result)
{
    PResult ignored = kPOk;
    PResult& out = result ? *result : ignored;
    out = kPOk;
    if (!renderInterface || !block) {
        out = kPNullPointer;
        return nullptr;
    }
    // Code blocks delete their platform programs.
    auto* program = new (std::nothrow) PD3DProgram(renderInterface, block->profileType == 1 ? Kind::Vertex : Kind::Pixel);
    if (!program) {
        out = kPOutOfMemory;
        return nullptr;
    }
    out = program->createDeviceShader(renderInterface->device(), *block);
    if (out == kPOk)
        out = program->buildMaps(*block);
    if (out != kPOk) {
        delete program;
        return nullptr;
    }
    out = block->addPlatformProgram(program);
    // releasePrograms goes through this pointer to have the block delete the program.
    program->m_block = block;
    PD3DProgram*& head = renderInterface->programList();
    program->m_nextOfInterface = head;
    if (head)
        head->m_previousOfInterface = program;
    head = program;
    return program;
}

// Finds the block's program for this interface or makes it on first use, then binds it. The cast
// is needed because create adds the program to the block. If creation fails, the result is null
// and the earlier pending shader stays in place.
PD3DProgram* PD3DProgram::use(PD3DRenderInterface* renderInterface, const PShaderProgramCode* block)
{
    if (!block || !renderInterface)
        return nullptr;
    auto* program = static_cast<PD3DProgram*>(block->findPlatformProgram(renderInterface->getId()));
    if (!program)
        program = create(renderInterface, const_cast<PShaderProgramCode*>(block), nullptr);
    if (program)
        program->bind();
    return program;
}

void PD3DRenderInterface::releasePrograms()
{
    // Removing an object from its block deletes it, which unlinks it.
    while (PD3DProgram* program = m_programs) {
        if (program->m_block)
            program->m_block->removePlatformProgram(getId());
        // The program may already be deleted here, so only its address is compared; its members
        // are read only if it is still the head. Unlinking it by hand lets the loop end, and
        // clearing its interface keeps its destructor and bind from touching that interface later.
        if (m_programs == program) { // not in its block after all
            m_programs = program->m_nextOfInterface;
            if (m_programs)
                m_programs->m_previousOfInterface = nullptr;
            program->m_nextOfInterface = nullptr;
            program->m_renderInterface = nullptr;
        }
    }
}

// Makes no device call: it only notes the shader as pending. After a refused blob that shader is
// null.
void PD3DProgram::bind()
{
    if (!m_renderInterface)
        return;
    if (m_kind == Kind::Vertex)
        m_renderInterface->binding().vertexShader = m_deviceShader;
    else
        m_renderInterface->binding().pixelShader = m_deviceShader;
}

// The target must point to a PD3DProviderTarget. The upload is cut to the declared registers, so 5
// vectors offered to a parameter with 2 registers write only the first 2 and leave the
// neighbouring constants alone.
PResult uploadProviderVectors(void* target, const float* values, uint32_t count)
{
    auto* at = static_cast<PD3DProviderTarget*>(target);
    if (!at || !at->program)
        return kPOk;
    const uint32_t declared = at->program->registerCountOf(at->parameter);
    return at->program->setVectorArray(at->parameter, 0, declared < count ? declared : count, values);
}
