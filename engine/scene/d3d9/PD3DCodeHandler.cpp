/*
 * Turns the constants and inputs of HLSL code blocks into named, typed parameters and streams. The
 * handler accepts three code types and passes their blocks to reflectProgramCode, which counts the
 * parameters, sizes the block, and defines them through defineLevel and defineOne. With a template
 * group set, constants are matched to the group's definitions by type; without one, types come
 * from registered globals, parameter objects and the names themselves. The template is state
 * shared by the whole file, to be set before the reflections it is meant for and cleared after
 * them. startCoreD3D must run before blocks can reach the handler.
 */
#include "engine/scene/d3d9/PD3DCodeHandler.h"

#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DShader.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/types/PLibraryExtension.h"
#include "platform/gfx/fx/shader_compiler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace fx = plat::gfx::fx;

namespace {

PShaderGroup* s_templateGroup = nullptr;
bool s_templateFlag = false;

bool containsText(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Changes A to Z only, so the result does not depend on the locale.
std::string lowerCase(const char* name)
{
    std::string out(name);
    for (char& c : out)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// Light, eye and camera names: the text from "light" (or "eye", or "cam")
// on decides; null when it says nothing.
const char* heuristicTypeName(const char* name)
{
    const std::string lower = lowerCase(name);
    const size_t light = lower.find("light");
    if (light != std::string::npos) {
        // Searching from "light" on keeps earlier letters out of the decision: in "spotLightDir"
        // the "po" of "spot" would otherwise make it a position. It yields lightDirectionOS, as
        // neither a world nor a camera mark follows.
        const std::string rest = lower.substr(light);
        const bool world = containsText(rest, "ws") || containsText(rest, "world");
        const bool camera = containsText(rest, "cs") || containsText(rest, "cam");
        // The order of the tests decides when several match: colour before position before
        // direction. World also wins over camera, and object space is the answer when neither is
        // named.
        if (containsText(rest, "col"))
            return "lightColor";
        if (containsText(rest, "po"))
            return world ? "lightPositionWS" : camera ? "lightPositionCS" : "lightPositionOS";
        if (containsText(rest, "dir"))
            return world ? "lightDirectionWS" : camera ? "lightDirectionCS" : "lightDirectionOS";
        if (containsText(lower, "att"))
            return "lightAttenuation";
        if (containsText(lower, "cone"))
            return containsText(lower, "inner") ? "lightInnerConeAngle" : "lightOuterConeAngle";
        return nullptr;
    }
    size_t from = lower.find("eye");
    if (from == std::string::npos)
        from = lower.find("cam");
    if (from == std::string::npos)
        return nullptr;
    const std::string rest = lower.substr(from);
    // Unlike for lights, the world mark may stand anywhere in the name, so "worldEyePos" gives
    // eyePositionWS.
    const bool world = containsText(lower, "ws") || containsText(lower, "world");
    if (containsText(rest, "po"))
        return world ? "eyePositionWS" : "eyePositionOS";
    if (containsText(rest, "dir"))
        return world ? "eyeDirectionWS" : "eyeDirectionOS";
    return nullptr;
}

// Compares the whole name without regard to case, so "WorldViewProj" gives "modelviewproj" while
// "myWorldViewProj" gives null.
const char* engineNameTypeName(const char* name)
{
    static const struct {
        const char* name;
        const char* type;
    } table[] = {
        {"world", "model"},
        {"worldinverse", "modeli"},
        {"worldinversetranspose", "modelit"},
        {"worldview", "modelview"},
        {"worldviewinverse", "modelviewi"},
        {"worldviewinversetranspose", "modelviewit"},
        {"worldviewproj", "modelviewproj"},
        {"worldviewprojection", "modelviewproj"},
        {"worldviewprojectioninverse", "modelviewproji"},
        {"worldviewprojectioninversetranspose", "modelviewprojit"},
        {"projection", "projection"},
        {"texturematrix", "textureMatrix"},
        {"worldviewtranspose", "modelviewt"},
        {"worldtranspose", "modelt"},
        {"diffuse", "color"},
        {"specular", "color"},
        {"ambient", "color"},
        {"specularpower", "color"},
        {"emissive", "color"},
        {"view", "view"},
        {"viewprojection", "viewprojection"},
        {"viewinverse", "viewi"},
        {"viewinversetranspose", "viewit"},
    };
    for (const auto& entry : table)
        if (strcasecmp(entry.name, name) == 0)
            return entry.type;
    return nullptr;
}

// Passes on null as -1, so the name lookups above can be chained straight into it.
int32_t typeOfName(const char* typeName)
{
    return typeName ? PShaderParameterTypes::find(typeName) : -1;
}

// Gives -1 for a type that is no texture or sampler, which callers use as the test for that. Under
// the template flag the dimension is kept, and a sampler without one counts as 1D; a texture
// without one stays kPParamTexture in both cases.
int32_t textureTypeOf(fx::ConstantType type)
{
    switch (type) {
    case fx::ConstantType::Texture1D:
    case fx::ConstantType::Sampler:
    case fx::ConstantType::Sampler1D: return s_templateFlag ? kPParamTexture1D : kPParamTexture;
    case fx::ConstantType::Texture2D:
    case fx::ConstantType::Sampler2D: return s_templateFlag ? kPParamTexture2D : kPParamTexture;
    case fx::ConstantType::Texture3D:
    case fx::ConstantType::Sampler3D: return s_templateFlag ? kPParamTexture3D : kPParamTexture;
    case fx::ConstantType::TextureCube:
    case fx::ConstantType::SamplerCube: return s_templateFlag ? kPParamTextureCube : kPParamTexture;
    case fx::ConstantType::Texture: return kPParamTexture;
    default: return -1;
    }
}

std::string constantName(const fx::ConstantDesc& c, const std::string& prefix)
{
    // Drops one leading '$': prefix "light." and "$pos" make "light.pos".
    return prefix + (c.name.size() > 0 && c.name[0] == '$' ? c.name.substr(1) : c.name);
}

// A registered shader global's array stays one parameter: its provider
// writes the whole array (the skinning matrices).
bool isGlobalArray(const fx::ConstantDesc& c, const std::string& name)
{
    return c.cls != fx::ConstantClass::Struct && c.elements > 1 && !s_templateGroup && textureTypeOf(c.type) < 0 &&
           findRegisteredShaderGlobal(name.c_str()) && !findParameterObject(name.c_str());
}

// Follows the same walk as defineLevel does without a template, since the block is sized from this
// before anything is defined. A plain array of 3 counts 3, a registered global's array counts 1,
// and a struct holding a plain array of 3 and a single matrix counts 4.
uint32_t countParameters(const fx::ConstantDesc& c, const std::string& prefix)
{
    const std::string name = constantName(c, prefix);
    if (c.cls != fx::ConstantClass::Struct)
        return isGlobalArray(c, name) ? 1 : c.elements;
    uint32_t n = 0;
    for (const fx::ConstantDesc& m : c.members)
        n += countParameters(m, name + ".");
    return n;
}

// Carried through the whole walk of one block, so that slot numbers run on across structs and
// arrays.
struct ReflectState {
    PShaderProgramCode* block;
    uint32_t next = 0;
    bool used[256] = {}; // template definitions already taken (groups hold few)
};

PResult defineOne(ReflectState& state, const std::string& name, int32_t type, int32_t format)
{
    if (s_templateGroup) {
        const int32_t count = s_templateGroup->getParameterCount();
        for (int32_t d = 0; d < count && d < 256; ++d) {
            // The first unused definition of the same type is taken, and its name replaces the
            // shader's own. With two 2D textures in the group, the first 2D sampler gets the first
            // and the next one the second, so their order matters.
            const PShaderParameterDefinition* definition = s_templateGroup->getParameter(d);
            if (state.used[d] || !definition || definition->type != type)
                continue;
            state.used[d] = true;
            return state.block->setParameter(int32_t(state.next++), definition->name, type, definition->format);
        }
        return kPOk; // the group has no such parameter: nothing is defined
    }
    return state.block->setParameter(int32_t(state.next++), name.c_str(), type, format);
}

PResult defineLevel(ReflectState& state, const fx::ConstantDesc& c, const std::string& prefix)
{
    const std::string name = constantName(c, prefix);
    if (c.cls == fx::ConstantClass::Struct && !s_templateGroup) {
        // A non-zero result is an error and ends the walk at once.
        for (const fx::ConstantDesc& m : c.members)
            if (const PResult result = defineLevel(state, m, name + "."))
                return result;
        return kPOk;
    }
    // Looked up at the first call and kept from then on, so both data types must be registered by
    // that time.
    static const uint32_t float4x4 = PDataType::findByName("float4x4");
    static const uint32_t float4 = PDataType::findByName("float4");
    // An array of 3 over 12 registers has 4 per element and becomes float4x4; other sizes become
    // float4. The test for zero elements avoids a division by zero.
    const uint32_t perElement = c.elements ? c.registerCount / c.elements : c.registerCount;
    int32_t format = int32_t(perElement == 4 ? float4x4 : float4);
    int32_t type = textureTypeOf(c.type);
    // Later finds override earlier ones: a parameter object replaces the custom type of a global
    // and brings its own format. The name is tried only if both fail, and what is still unknown
    // becomes a plain constant.
    if (type < 0) {
        if (findRegisteredShaderGlobal(name.c_str()))
            type = kPParamCustom;
        if (const PShaderParameterObject* object = findParameterObject(name.c_str())) {
            type = object->getValue().type;
            format = object->getValue().format;
        }
        if (type < 0)
            type = engineParameterType(name.c_str());
        if (type < 0)
            type = kPParamConstant;
    }
    // Under a template even a struct or an array is matched as one parameter.
    if (s_templateGroup || c.elements <= 1 || isGlobalArray(c, name))
        return defineOne(state, name, type, format);
    // Elements become parameters of their own, named "bones[0]", "bones[1]" and so on. The longest
    // index, 10 digits with brackets and terminator, takes 13 of the 16 bytes.
    for (uint32_t e = 0; e < c.elements; ++e) {
        char index[16];
        std::snprintf(index, sizeof index, "[%u]", e);
        if (const PResult result = defineOne(state, name + index, type, format))
            return result;
    }
    return kPOk;
}

class PD3DHlslCodeHandler final : public PShaderCodeHandler {
public:
    // Code types are compared by pointer, so a block must carry the very objects PD3DCodeTypes
    // returns. A block without a code type is turned down.
    bool accepts(const PShaderProgramCode& block) override
    {
        return block.codeType && (block.codeType == PD3DCodeTypes::hlslSource() ||
                                  block.codeType == PD3DCodeTypes::hlslProgram() ||
                                  block.codeType == PD3DCodeTypes::hlslProgramInverted());
    }
    PResult process(PShaderProgramCode& block) override { return reflectProgramCode(block); }
};

// Registered by address, so it has static lifetime.
PD3DHlslCodeHandler s_hlslCodeHandler;
bool s_handlerRegistered = false;

PResult startCoreD3DExtension() { return startCoreD3D(); }
void stopCoreD3DExtension() { stopCoreD3D(); }

PLibraryExtension s_coreD3D(startCoreD3DExtension, stopCoreD3DExtension, 128);

} // namespace

// The setting stays until the next call; a null group with false ends it. The group is not owned
// here and must outlive the reflections made under it.
void setReflectionTemplate(PShaderGroup* group, bool templateFlag)
{
    s_templateGroup = group;
    s_templateFlag = templateFlag;
}

int32_t engineParameterType(const char* name)
{
    if (!name)
        return -1;
    // The tries go from the light, eye and camera guess to the name as a parameter type itself,
    // then to the table of engine names.
    int32_t type = typeOfName(heuristicTypeName(name));
    if (type < 0 || type == kPParamUnknown) {
        const int32_t named = PShaderParameterTypes::find(name);
        type = named == kPParamUnknown ? -1 : named;
    }
    if (type < 0)
        type = typeOfName(engineNameTypeName(name));
    // Last, a three-character prefix is skipped: "g_mWorldView" is tried as "WorldView" and finds
    // "modelview". The length test keeps at least one character.
    if (type < 0 && std::strlen(name) > 3)
        type = typeOfName(engineNameTypeName(name + 3));
    // Callers test for less than 0, so an unknown type must not leave here as kPParamUnknown.
    return type == kPParamUnknown ? -1 : type;
}

// The index is part of the match and is not stripped: "COLOR1" is listed and gives "Color", while
// "COLOR2" gives null. Case is ignored, and the semantic must not be null.
const char* renderTypeNameOfSemantic(const char* semantic)
{
    static const struct {
        const char* semantic;
        const char* type;
    } table[] = {
        {"POSITION", "Vertex"},        {"VERTEX", "Vertex"},
        {"NORMAL", "Normal"},          {"TEXCOORD", "ST"},
        {"TEXCOORD0", "ST"},           {"TEXCOORD1", "ST"},
        {"TEXCOORD2", "ST"},           {"TEXCOORD3", "ST"},
        {"TEXCOORD4", "ST"},           {"TEXCOORD5", "ST"},
        {"TEXCOORD6", "ST"},           {"TEXCOORD7", "ST"},
        {"TEXCOORD8", "ST"},           {"TEXCOORD9", "ST"},
        {"TEX0", "ST"},                {"TEX1", "ST"},
        {"TEX2", "ST"},                {"TEX3", "ST"},
        {"TEX4", "ST"},                {"TEX5", "ST"},
        {"TEX6", "ST"},                {"TEX7", "ST"},
        {"TEX8", "ST"},                {"TEX9", "ST"},
        {"UV", "ST"},                  {"FACE", "ST"},
        {"SPECULAR", "Color"},         {"COLOR", "Color"},
        {"COLOR0", "Color"},           {"COLOR1", "Color"},
        {"COLORRGB", "Color"},         {"TANGENT", "Tangent"},
        {"TEXTANGENT", "Tangent"},     {"ATTR14", "Tangent"},
        {"BINORMAL", "Binormal"},      {"BITANGENT", "Binormal"},
        {"TEXBINORMAL", "Binormal"},   {"TEXBITANGENT", "Binormal"},
        {"ATTR15", "Binormal"},        {"WEIGHT", "SkinWeights"},
        {"JOINTS_AND_WEIGHTS", "SkinWeights"}, {"ATTR1", "SkinWeights"},
        {"JOINT", "SkinIndices"},      {"ATTR7", "SkinIndices"},
        {"BIND_SHAPE_POSITION", "SkinnableVertex"}, {"BIND_SHAPE_NORMAL", "SkinnableNormal"},
        {"ATTR0", "Vertex"},           {"ATTR2", "Normal"},
        {"ATTR3", "Color"},            {"ATTR4", "Color"},
        {"WPOS", "ScreenVertex"},      {"HPOS", "ScreenVertex"},
    };
    for (const auto& entry : table)
        if (strcasecmp(entry.semantic, semantic) == 0)
            return entry.type;
    return nullptr;
}

PResult reflectProgramCode(PShaderProgramCode& block)
{
    fx::ShaderDesc desc;
    const PResult described = describeProgramCode(block, &desc);
    // A block with no description to be found is no error; it is left as it was.
    if (described == kPNotFound)
        return kPOk;
    if (described != kPOk)
        return described;
    uint32_t count = 0;
    for (const fx::ConstantDesc& c : desc.constants)
        count += countParameters(c, std::string());
    // The count goes through 0 first, so a block reflected before does not keep its old
    // parameters.
    PResult result = block.setParameterCount(0);
    if (result == kPOk)
        result = block.setParameterCount(int32_t(count));
    if (result != kPOk)
        return result;
    ReflectState state{&block};
    for (const fx::ConstantDesc& c : desc.constants)
        if ((result = defineLevel(state, c, std::string())) != kPOk)
            return result;
    // The stream part below is for blocks of profile type 1; others are finished once their
    // parameters are set.
    if (block.profileType != 1)
        return kPOk;
    const uint32_t inputs = uint32_t(desc.inputs.size());
    if ((result = block.setStreamCount(int32_t(inputs))) != kPOk)
        return result;
    for (uint32_t i = 0; i < inputs; ++i) {
        const fx::InputSemantic& semantic = desc.inputs[i];
        // Under a template, input i takes the group's stream definition i by position, whatever
        // its semantic. Inputs beyond the group's definitions are named from their semantic like
        // the rest.
        if (s_templateGroup && int32_t(i) < s_templateGroup->getStreamDefinitionCount()) {
            const PShaderStreamDefinition& definition = s_templateGroup->getStreamDefinition(int32_t(i));
            result = block.setStream(int32_t(i), definition.name, definition.renderType, 37);
        } else {
            char name[32];
            // Index 0 is left out: a usage named TEXCOORD gives "TEXCOORD" for index 0 and
            // "TEXCOORD2" for index 2.
            if (semantic.index)
                std::snprintf(name, sizeof name, "%s%u", fx::usageName(semantic.usage), unsigned(semantic.index));
            else
                std::snprintf(name, sizeof name, "%s", fx::usageName(semantic.usage));
            const char* dot = std::strrchr(name, '.');
            // Three tries, from the most direct on: a render type with the name itself, the
            // semantic table, and last the usage number.
            PRenderType* type = PRenderType::findIgnoringCase(dot ? dot + 1 : name);
            if (!type)
                type = PRenderType::find(renderTypeNameOfSemantic(name));
            if (!type)
                type = renderTypeOfUsage(uint32_t(semantic.usage));
            result = block.setStream(int32_t(i), name, type, 37);
        }
        if (result != kPOk)
            return result;
    }
    return kPOk;
}

PResult startCoreD3D()
{
    // Creating a D3DSHADER by its type, as createBuiltinPlatformShader does, depends on this size
    // and factory.
    PTypes::D3DSHADER.setInstanceSize(int32_t(sizeof(PD3DShader)));
    PTypes::D3DSHADER.setFactory(&PD3DShader::create);
    // The flag keeps a second start from registering the handler twice, and a stop without a start
    // from removing it.
    if (!s_handlerRegistered) {
        registerCodeHandler(&s_hlslCodeHandler);
        s_handlerRegistered = true;
    }
    return kPOk;
}

// Takes back the handler alone; the size and factory given to D3DSHADER stay. A later start
// registers the handler again.
void stopCoreD3D()
{
    if (s_handlerRegistered) {
        unregisterCodeHandler(&s_hlslCodeHandler);
        s_handlerRegistered = false;
    }
}
