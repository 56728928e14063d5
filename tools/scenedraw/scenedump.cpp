#include "tools/scenedraw/scenedump.h"

#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PElementTypes.h"
#include "platform/gfx/fx/shader_compiler.h"

#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace scenedump {

namespace gfx = plat::gfx;

// The list owns its textures and deletes them whatever their count says; DrawToolTexture::release
// only reports that the count reached zero. A pointer from findTexture therefore must not outlive
// this object.
DrawToolTextures::~DrawToolTextures()
{
    for (DrawToolTexture* texture : m_textures)
        delete texture;
}

// The same name gives the same texture for the life of the list, with one more reference for the
// caller on each call. A null name or a failed createTexture gives null and adds nothing to the
// list.
paReleasable* DrawToolTextures::findTexture(const char* name, uint32_t)
{
    if (!name)
        return nullptr;
    for (DrawToolTexture* texture : m_textures)
        if (texture->name() == name) {
            texture->addRef();
            return texture;
        }
    gfx::Texture* deviceTexture = nullptr;
    if (m_device->createTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &deviceTexture) !=
        gfx::Result::Ok)
        return nullptr;
    // A checker of two colours from the name, so that a picture shows
    // which stand-in is where and how it is mapped.
    uint32_t hash = 2166136261u;
    // Each byte is xored in before the multiplication, which wraps at 32 bits, so the order of the
    // letters counts and a name has the same colour in each run.
    for (const char* c = name; *c; ++c)
        hash = (hash ^ uint8_t(*c)) * 16777619u;
    void* bits = nullptr;
    uint32_t pitch = 0;
    // A failed lock only leaves the checker out; the texture is still listed and returned.
    if (deviceTexture->lockRect(0, &bits, &pitch) == gfx::Result::Ok) {
        // In A8R8G8B8 the top byte is alpha, so both colours are opaque: the low 24 bits of the
        // hash, and white.
        const uint32_t colours[2] = {0xFF000000u | (hash & 0xFFFFFFu), 0xFFFFFFFFu};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, &colours[(x + y) & 1], 4);
        deviceTexture->unlockRect(0);
    }
    auto* texture = new DrawToolTexture(name);
    texture->setDeviceTexture(deviceTexture);
    // Gives up the reference from createTexture, after the hand-over, so that from here the device
    // texture is held through the DrawToolTexture alone.
    deviceTexture->release();
    m_textures.push_back(texture);
    texture->addRef(); // one for the list, one for the caller
    return texture;
}

// Compares pointers only, so a texture from elsewhere is never read and gives null. The text
// belongs to the listed texture and lives as long as it does.
const char* DrawToolTextures::textureName(const paReleasable* texture)
{
    for (DrawToolTexture* t : m_textures)
        if (t == texture)
            return t->name().c_str();
    return nullptr;
}

// Gives a printable text instead of null for an unknown texture, because dumpFrame passes the
// result straight to a %s.
const char* DrawToolTextures::nameOfDeviceTexture(const gfx::Texture* texture) const
{
    for (DrawToolTexture* t : m_textures)
        if (t->getDeviceTexture() == texture)
            return t->name().c_str();
    return "(unnamed)";
}

// Entries and names stay in the list. A later findTexture for a listed name returns the old entry,
// now without a device texture, and does not make a new one.
void DrawToolTextures::dropDeviceTextures()
{
    for (DrawToolTexture* t : m_textures)
        t->setDeviceTexture(nullptr);
}

namespace {

// The attribute lets the compiler check the arguments from the second on against the pattern in
// the first.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    // One call yields at most 511 characters and cuts the rest, so long lines are put together
    // from several calls.
    char line[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

struct ProgramName {
    std::string name;
    gfx::fx::ShaderDesc desc;
};

// Device shaders by the program and code type they were made from.
void nameShaders(PDatabase* database, uint32_t interfaceId, std::map<const gfx::Shader*, ProgramName>* out)
{
    if (!database)
        return;
    PDatabase::ObjectIterator it;
    for (PObject* object = it.begin(database, &PTypes::SHADERPROGRAM); object; object = it.next()) {
        auto* program = static_cast<PShaderProgram*>(object);
        for (uint32_t b = 0; b < program->getCodeCount(); ++b) {
            const PShaderProgramCode& block = program->getCodeBlock(int32_t(b));
            auto* made = static_cast<PD3DProgram*>(block.findPlatformProgram(interfaceId));
            // A block with no device shader for this interface has no pointer to be listed under,
            // so null never becomes a key of the map.
            if (!made || !made->deviceShader())
                continue;
            // A shader met again, in this database or a later one, takes the last name found.
            ProgramName& entry = (*out)[made->deviceShader()];
            entry.name = std::string(program->getId()) + " (" + (block.codeType ? block.codeType->name : "?") + ")";
            const std::vector<uint8_t>& code = made->deviceShader()->code();
            gfx::fx::readShaderBlob(code.data(), code.size(), &entry.desc);
        }
    }
}

// The names are indexed by the enum's value, so their order must follow gfx::DeclType. Value 17
// gives UNUSED, 18 and above "?".
const char* declTypeName(gfx::DeclType type)
{
    static const char* const names[] = {"FLOAT1",   "FLOAT2",    "FLOAT3",    "FLOAT4",   "D3DCOLOR", "UBYTE4",
                                        "SHORT2",   "SHORT4",    "UBYTE4N",   "SHORT2N",  "SHORT4N",  "USHORT2N",
                                        "USHORT4N", "UDEC3",     "DEC3N",     "FLOAT16_2", "FLOAT16_4", "UNUSED"};
    const uint32_t i = uint32_t(type);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

const char* primitiveName(gfx::Primitive primitive)
{
    // The first name is a filler for value 0: the primitives count from 1, so TriangleList is 4.
    static const char* const names[] = {"?", "PointList", "LineList", "LineStrip", "TriangleList", "TriangleStrip",
                                        "TriangleFan"};
    const uint32_t i = uint32_t(primitive);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

void printProgram(std::string& out, const char* label, const gfx::Shader* shader, const std::map<const gfx::Shader*, ProgramName>& names)
{
    auto found = names.find(shader);
    if (!shader || found == names.end()) {
        out += format("  %s program: %s\n", label, shader ? "(unnamed)" : "none");
        return;
    }
    out += format("  %s program: %s", label, found->second.name.c_str());
    for (const gfx::fx::ConstantDesc& c : found->second.desc.constants) {
        // The letter is the register file as shader assembly writes it; what is not a sampler,
        // float or integer register falls to 'b'.
        const char set = c.set == gfx::fx::RegisterSet::Sampler ? 's' : c.set == gfx::fx::RegisterSet::Float4 ? 'c'
                         : c.set == gfx::fx::RegisterSet::Int4                                           ? 'i'
                                                                                                          : 'b';
        out += format(" %s=%c%u", c.name.c_str(), set, unsigned(c.registerIndex));
        // The end of the range is inclusive: four registers from c4 print as c4-c7.
        if (c.registerCount > 1)
            out += format("-%c%u", set, unsigned(c.registerIndex + c.registerCount - 1));
    }
    out += format("\n");
}

void printRegisters(std::string& out, const char* label, const gfx::Shader* shader, const std::vector<float>& file,
                    const std::map<const gfx::Shader*, ProgramName>& names)
{
    // No separate null test is needed, as nameShaders never lists a null shader. Unnamed shaders
    // print no registers, since their constants are not known.
    auto found = names.find(shader);
    if (found == names.end())
        return;
    for (const gfx::fx::ConstantDesc& c : found->second.desc.constants) {
        if (c.set != gfx::fx::RegisterSet::Float4)
            continue;
        for (uint32_t r = c.registerIndex; r < uint32_t(c.registerIndex) + c.registerCount; ++r) {
            // The file is flat, four floats to a register. With 8 floats, c1 ends at 8 and is
            // printed, while c2 would end at 12 and is reported as unwritten instead of being read
            // past the end.
            const float* v = size_t(r + 1) * 4 <= file.size() ? &file[size_t(r) * 4] : nullptr;
            if (v)
                out += format("  %s c%u: %.6g %.6g %.6g %.6g\n", label, r, double(v[0]), double(v[1]), double(v[2]),
                            double(v[3]));
            else
                out += format("  %s c%u: unwritten\n", label, r);
        }
    }
}

} // namespace

std::string dumpFrame(gfx::Device* device, const DrawToolTextures& textures, const std::vector<PDatabase*>& databases,
                      uint32_t interfaceId)
{
    std::map<const gfx::Shader*, ProgramName> names;
    // The map has to be complete before the first draw is printed; a shader missing from it shows
    // as "(unnamed)".
    for (PDatabase* database : databases)
        nameShaders(database, interfaceId, &names);
    std::string out;
    static const struct {
        gfx::SamplerState state;
        const char* name;
    } samplerStates[] = {
        {gfx::SamplerState::AddressU, "ADDRESSU"},   {gfx::SamplerState::AddressV, "ADDRESSV"},
        {gfx::SamplerState::AddressW, "ADDRESSW"},   {gfx::SamplerState::MagFilter, "MAGFILTER"},
        {gfx::SamplerState::MinFilter, "MINFILTER"}, {gfx::SamplerState::MipFilter, "MIPFILTER"},
    };
    const std::vector<gfx::DrawRecord>& draws = device->recorder().draws();
    out += format("draws %zu\n", draws.size());
    for (size_t d = 0; d < draws.size(); ++d) {
        const gfx::DrawRecord& draw = draws[d];
        if (draw.kind == gfx::DrawRecord::Kind::Indexed)
            out += format("draw %zu: DrawIndexedPrimitive %s primitives %u baseVertex %d minIndex %u vertices %u "
                        "startIndex %u\n",
                        d, primitiveName(draw.primitive), draw.primitiveCount, draw.baseVertex, draw.minIndex,
                        draw.vertexCount, draw.startIndex);
        else
            out += format("draw %zu: %s %s primitives %u start %u\n", d,
                        draw.kind == gfx::DrawRecord::Kind::Primitive ? "DrawPrimitive" : "DrawPrimitiveUP",
                        primitiveName(draw.primitive), draw.primitiveCount, draw.startVertex);
        if (draw.declaration) {
            out += format("  declaration:");
            for (const gfx::VertexElement& e : draw.declaration->elements())
                out += format(" {stream %u offset %u %s %s%u}", e.stream, e.offset, declTypeName(e.type),
                            gfx::fx::usageName(e.usage), unsigned(e.usageIndex));
            out += format("\n");
        }
        for (uint32_t s = 0; s < gfx::kStreamCount; ++s)
            if (draw.streams[s].buffer)
                out += format("  stream %u: stride %u offset %u\n", s, draw.streams[s].stride, draw.streams[s].offset);
        printProgram(out, "vertex", draw.vertexShader, names);
        printProgram(out, "pixel", draw.pixelShader, names);
        for (uint32_t t = 0; t < gfx::kPixelSamplers; ++t) {
            if (!draw.textures[t])
                continue;
            out += format("  sampler %u: %s", t, textures.nameOfDeviceTexture(draw.textures[t]));
            // The states are asked of the device now, not taken from the draw, so two draws that
            // use sampler 0 print the same states even if these changed in between.
            for (const auto& s : samplerStates)
                out += format(" %s=%u", s.name, device->getSamplerState(t, s.state));
            out += format("\n");
        }
        // These values come from the draw's own copy of the registers, so they can differ from
        // draw to draw.
        printRegisters(out, "vertex", draw.vertexShader, draw.vertexConstants, names);
        printRegisters(out, "pixel", draw.pixelShader, draw.pixelConstants, names);
    }
    return out;
}

} // namespace scenedump
