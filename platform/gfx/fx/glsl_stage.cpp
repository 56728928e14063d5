/*
 * Translates one HLSL program into GLSL 4.50 text that fits the device's fixed registers and
 * locations. compileGlsl drives it: toSpirv has glslang compile the source to SPIR-V, then
 * SPIRV-Cross reflects on that, gets new bindings, locations and names from the ShaderDesc, and
 * writes the GLSL. orderBlockMembers and the renaming of main then work on the finished text. The
 * description's kind, constants and inputs must be filled in beforehand, since every place is
 * looked up there. A failure answers false with a message in the error string. Without
 * TV_HAVE_GLSL_STAGE a stub that fails takes its place.
 */
#include "platform/gfx/fx/glsl_stage.h"

#ifdef TV_HAVE_GLSL_STAGE
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#ifdef TV_HAVE_GLSL_STAGE
namespace plat::gfx::fx {

namespace {

// The location a value between the two programs takes, from its semantic:
// texture coordinates 0-7, colours 8-9, then the rest, so that a vertex
// program's output and a pixel program's input of one semantic meet.
bool varyingLocation(DeclUsage usage, uint32_t index, uint32_t* location)
{
    // The location is written before the index is checked, so it means something only when the
    // answer is true.
    switch (usage) {
    case DeclUsage::TexCoord:
        *location = index;
        // TEXCOORD3 takes location 3; TEXCOORD8 is refused because 8 already belongs to COLOR0.
        return index < 8;
    case DeclUsage::Colour:
        *location = 8 + index;
        // COLOR1 takes 9; COLOR2 would land on 10, which is the fog's.
        return index < 2;
    case DeclUsage::Fog: *location = 10; return index == 0;
    case DeclUsage::Normal: *location = 11; return index == 0;
    case DeclUsage::Tangent: *location = 12; return index == 0;
    case DeclUsage::Binormal: *location = 13; return index == 0;
    case DeclUsage::Depth: *location = 14; return index == 0;
    default: return false;
    }
}

// "TEXCOORD3" as usage and index; names of no usage answer false.
bool parseSemantic(const char* text, DeclUsage* usage, uint32_t* index)
{
    // Usage and index stay unwritten here, so callers must look at the answer before they read
    // either.
    if (!text)
        return false;
    std::string name(text);
    // A vertex program's POSITION input, renamed by the stage's macro.
    if (name == "SV_POSITION" || name == "SV_Position")
        name = "POSITION";
    // Walks back over the trailing digits: "TEXCOORD3" stops at 8, giving the name "TEXCOORD" and
    // index 3. A name without digits, such as "POSITION", has index 0.
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    *index = digits < name.size() ? uint32_t(std::stoul(name.substr(digits))) : 0;
    return usageFromSemanticName(std::string_view(name).substr(0, digits), usage);
}

// The plain name is tried first, so a global wins over an entry parameter of the same name. Null
// when neither is described.
const ConstantDesc* constantNamed(const ShaderDesc& desc, const std::string& name)
{
    if (const ConstantDesc* c = findConstant(desc.constants, name))
        return c;
    return findConstant(desc.constants, "$" + name); // a uniform parameter of the entry
}

// glslang's messages ("ERROR: path:12: ...") as one line each.
std::string trimLog(const char* log)
{
    std::string text(log ? log : "");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The macros and the POSITION rename go in a preamble apart from the source. On failure the error
// is set and the SPIR-V must not be used.
bool toSpirv(const CompileRequest& request, const std::string& path, bool vertex, std::vector<uint32_t>* spirv,
             std::string* error)
{
    // glslang needs its process-wide setup before the first TShader. The function-local static
    // runs it once, even when several threads compile their first program together.
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
    const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    std::string preamble;
    for (size_t i = 0; i < request.macroCount; ++i)
        preamble += "#define " + std::string(request.macros[i].name) + " " + std::string(request.macros[i].value) + "\n";
    // Direct3D 9's POSITION out of a vertex program is the clip position.
    if (vertex)
        preamble += "#define POSITION SV_Position\n";
    glslang::TShader shader(stage);
    // A copy, as glslang is given plain C pointers. It keeps the pointers to the text, length,
    // name and preamble instead of copying what they point to, so these locals must live until
    // parse has run.
    const std::string source(request.source);
    const char* text = source.c_str();
    const int length = int(source.size());
    const char* name = path.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    shader.setPreamble(preamble.c_str());
    const std::string entry(request.entry);
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes glslang write each HLSL semantic into the SPIR-V as a decoration. compileGlsl reads it
    // back to place inputs and outputs; without it no semantic would be found.
    shader.setEnvTargetHlslFunctionality1();
    // Locations and bindings given automatically let the program link although the HLSL names
    // none. compileGlsl overwrites them, except for a pixel program's outputs, which keep theirs.
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    const auto messages = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslDX9Compatible);
    // Parse messages already carry the path, handed over as the string's name; link messages do
    // not, so the path is put before them below.
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        *error = trimLog(shader.getInfoLog());
        return false;
    }
    // Declared after the shader so that it is destroyed first: the program holds a pointer to the
    // shader, not a copy.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        *error = path + ": " + trimLog(program.getInfoLog());
        return false;
    }
    glslang::GlslangToSpv(*program.getIntermediate(stage), *spirv);
    return true;
}

// GLSL wants a block's members in the order of their offsets, which the
// registers need not follow: the block's member lines are written again,
// each with its offset, in register order.
bool orderBlockMembers(std::string* text, const char* blockName,
                       const std::vector<std::pair<std::string, uint32_t>>& offsets, std::string* error)
{
    // A program that uses no constants has no such block, and its text is left as it is.
    const size_t head = text->find(std::string("uniform ") + blockName);
    if (head == std::string::npos)
        return true;
    const size_t open = text->find("{\n", head), close = text->find("\n}", head);
    if (open == std::string::npos || close == std::string::npos) {
        *error = std::string("no body for ") + blockName;
        return false;
    }
    std::vector<std::pair<uint32_t, std::string>> members;
    std::istringstream lines(text->substr(open + 2, close - open - 2));
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find_first_not_of(' ');
        std::string qualifiers;
        // Keeps every layout item except the old offset: "layout(row_major, offset = 16)" leaves
        // "row_major, " to stand before the new offset.
        if (line.compare(at, 7, "layout(") == 0) {
            const size_t end = line.find(')', at);
            std::istringstream items(line.substr(at + 7, end - at - 7));
            for (std::string item; std::getline(items, item, ',');) {
                item.erase(0, item.find_first_not_of(' '));
                if (item.compare(0, 6, "offset") != 0)
                    qualifiers += item + ", ";
            }
            at = line.find_first_not_of(' ', end + 1);
        }
        // The name lies between the last space and the first "[" or ";": "vec4 lights[4];" gives
        // "lights".
        const std::string declaration = line.substr(at);
        const size_t nameEnd = declaration.find_first_of("[;");
        const size_t nameStart = declaration.rfind(' ', nameEnd);
        if (nameEnd == std::string::npos || nameStart == std::string::npos) {
            *error = "cannot read the member line \"" + line + "\"";
            return false;
        }
        const std::string name = declaration.substr(nameStart + 1, nameEnd - nameStart - 1);
        // All ones marks a name not found. It cannot be a real offset, since those are multiples
        // of 16.
        uint32_t offset = ~0u;
        for (const auto& [member, value] : offsets)
            if (member == name)
                offset = value;
        if (offset == ~0u) {
            *error = "no register for the member \"" + name + "\"";
            return false;
        }
        // A matrix at register 5 becomes "    layout(row_major, offset = 80) mat4 world;".
        members.emplace_back(offset, "    layout(" + qualifiers + "offset = " + std::to_string(offset) + ") " +
                                         declaration + "\n");
    }
    // Members declared at registers 4 and 0 have offsets 64 and 0, and so change places.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    for (const auto& member : members)
        body += member.second;
    // The length takes in the newline before the closing brace, because each rewritten line brings
    // its own.
    text->replace(open + 2, close - open - 1, body);
    return true;
}

// Destroying the context frees all that was made from it: the parsed IR, the compiler, the
// resource lists and the strings. Whatever must outlast compileGlsl has to be copied first.
struct CrossContext {
    spvc_context context = nullptr;
    ~CrossContext()
    {
        if (context)
            spvc_context_destroy(context);
    }
};

} // namespace

// Names and decorations must be set before spvc_compiler_compile, which writes them into the text.
bool compileGlsl(const CompileRequest& request, const std::string& path, ShaderDesc* desc,
                 std::string* error)
{
    const bool vertex = desc->kind == ShaderKind::Vertex;
    std::vector<uint32_t> spirv;
    if (!toSpirv(request, path, vertex, &spirv, error))
        return false;

    CrossContext cross;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;
    // The chain stops at the first failure, so each call can rely on the handles made by those
    // before it.
    if (spvc_context_create(&cross.context) != SPVC_SUCCESS ||
        spvc_context_parse_spirv(cross.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(cross.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
        *error = path + ": SPIRV-Cross: " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    // The count is zeroed first so that a listing that sets nothing gives an empty loop, not the
    // previous type's count.
    auto list = [&](spvc_resource_type type, const spvc_reflected_resource** out, size_t* count) {
        *count = 0;
        spvc_resources_get_resource_list_for_type(resources, type, out, count);
    };
    const spvc_reflected_resource* items = nullptr;
    size_t count = 0;

    // The globals' block: the file's binding and each member at its register.
    list(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &items, &count);
    // Byte offsets by member name, kept for orderBlockMembers, which has only the text to go by.
    std::vector<std::pair<std::string, uint32_t>> offsets;
    for (size_t i = 0; i < count; ++i) {
        const char* blockName = vertex ? "tv_VertexRegisters" : "tv_PixelRegisters";
        spvc_compiler_set_decoration(compiler, items[i].id, SpvDecorationBinding, vertex ? 0 : 1);
        spvc_compiler_set_decoration(compiler, items[i].id, SpvDecorationDescriptorSet, 0);
        // The block takes its GLSL name from its type, and orderBlockMembers searches for exactly
        // this name. The variable's own name is set separately below.
        spvc_compiler_set_name(compiler, items[i].base_type_id, blockName);
        spvc_compiler_set_name(compiler, items[i].id, vertex ? "tv_vr" : "tv_pr");
        const spvc_type type = spvc_compiler_get_type_handle(compiler, items[i].base_type_id);
        for (unsigned m = 0; m < spvc_type_get_num_member_types(type); ++m) {
            const std::string name = spvc_compiler_get_member_name(compiler, items[i].base_type_id, m);
            const ConstantDesc* c = constantNamed(*desc, name);
            if (!c || c->set != RegisterSet::Float4) {
                *error = path + ": constant \"" + name + "\" has no float register";
                return false;
            }
            // A register is four floats, 16 bytes, so a constant at register 7 lies at byte 112.
            spvc_compiler_set_member_decoration(compiler, items[i].base_type_id, m, SpvDecorationOffset,
                                                c->registerIndex * 16u);
            offsets.emplace_back(name, c->registerIndex * 16u);
        }
    }
    // Samplers at their sampler numbers (a vertex program's after the pixel
    // program's sixteen).
    list(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &items, &count);
    for (size_t i = 0; i < count; ++i) {
        const ConstantDesc* c = constantNamed(*desc, items[i].name);
        if (!c || c->set != RegisterSet::Sampler) {
            *error = path + ": sampler \"" + items[i].name + "\" has no sampler register";
            return false;
        }
        // With sixteen pixel samplers, a vertex program's sampler 2 is bound at 18, clear of the
        // pixel program's.
        spvc_compiler_set_decoration(compiler, items[i].id, SpvDecorationBinding,
                                     c->registerIndex + (vertex ? kPixelSamplers : 0));
        spvc_compiler_set_decoration(compiler, items[i].id, SpvDecorationDescriptorSet, 0);
    }
    // Inputs: a vertex program's at the description's input order; a pixel
    // program's, and a vertex program's outputs, by their semantics.
    for (const spvc_resource_type type : {SPVC_RESOURCE_TYPE_STAGE_INPUT, SPVC_RESOURCE_TYPE_STAGE_OUTPUT}) {
        // The clip position is a built-in, which SPIRV-Cross does not list among these outputs, so
        // varyingLocation needs no place for it.
        const bool input = type == SPVC_RESOURCE_TYPE_STAGE_INPUT;
        list(type, &items, &count);
        for (size_t i = 0; i < count; ++i) {
            const char* semantic = spvc_compiler_get_decoration_string(compiler, items[i].id, SpvDecorationHlslSemanticGOOGLE);
            DeclUsage usage;
            uint32_t index = 0, location = 0;
            const bool parsed = parseSemantic(semantic, &usage, &index);
            // Pixel outputs are only renamed, never moved or refused; one with another semantic
            // passes through unchanged.
            if (!vertex && !input) {
                // A pixel program's colour outputs: COLOR0 is what the
                // device's alpha test reads.
                if (parsed && usage == DeclUsage::Colour && index == 0)
                    spvc_compiler_set_name(compiler, items[i].id, "tv_colour0");
                continue;
            }
            if (vertex && input) {
                bool found = false;
                // With inputs POSITION0, NORMAL0 and TEXCOORD0 in that order, TEXCOORD0 gets
                // location 2. The test of parsed keeps an unset usage from being compared.
                for (size_t k = 0; k < desc->inputs.size() && parsed && !found; ++k) {
                    if (desc->inputs[k].usage == usage && desc->inputs[k].index == index) {
                        location = uint32_t(k);
                        found = true;
                    }
                }
                if (!found) {
                    *error = path + ": vertex input \"" + (semantic ? semantic : "?") + "\" is not among the inputs";
                    return false;
                }
            } else if (!parsed || !varyingLocation(usage, index, &location)) {
                *error = path + ": no place for the value of semantic \"" + (semantic ? semantic : "?") + "\"";
                return false;
            }
            spvc_compiler_set_decoration(compiler, items[i].id, SpvDecorationLocation, location);
        }
    }

    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(compiler, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, options);
    // The string belongs to the context, hence the copy into text below.
    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS) {
        *error = path + ": SPIRV-Cross: " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    // The device wraps the entry in a main of its own.
    std::string text(glsl);
    // SPIRV-Cross names the GLSL entry main whatever the HLSL entry was called; the 11 replaced
    // below is the length of "void main()".
    const size_t at = text.find("void main()");
    if (at == std::string::npos) {
        *error = path + ": SPIRV-Cross wrote no main";
        return false;
    }
    text.replace(at, 11, "void tv_entry()");
    if (!orderBlockMembers(&text, vertex ? "tv_VertexRegisters" : "tv_PixelRegisters", offsets, error)) {
        *error = path + ": " + *error;
        return false;
    }
    // The name is in the text only if an output with semantic COLOR0 was renamed above, so a
    // program writing just COLOR1 is refused here.
    if (!vertex && text.find("tv_colour0") == std::string::npos) {
        *error = path + ": the pixel program writes no COLOR0";
        return false;
    }
    // Written last, so a failed compile leaves the description's earlier text alone.
    desc->glsl = std::move(text);
    return true;
}

bool glslStageBuiltIn() { return true; }

} // namespace plat::gfx::fx
#else
namespace plat::gfx::fx {

// Lets callers ask beforehand whether compileGlsl can work in this build.
bool glslStageBuiltIn() { return false; }

// Same signature as the real one, so callers build either way; it leaves the description
// untouched.
bool compileGlsl(const CompileRequest&, const std::string& path, ShaderDesc*, std::string* error)
{
    *error = path + ": built without glslang and SPIRV-Cross";
    return false;
}

} // namespace plat::gfx::fx
#endif
