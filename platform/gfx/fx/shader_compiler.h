#pragma once
// The declaration-level HLSL compiler: it reads what the engine needs of a
// program (constant declarations, samplers, the entry function's input
// signature) and writes our shader blob. No code is generated and function
// bodies are only skipped (their braces counted), so an error inside a body
// is not found, and every declared uniform is kept: a real compiler would
// drop the ones the code does not use.
//
// It fails, with a message, for what makes a real compile fail at this
// level: a missing entry function, unbalanced braces or conditionals, an
// unknown type, a malformed declaration or directive, more registers than
// the profile has, more than 16 vertex inputs.
#include "platform/gfx/fx/shader_blob.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gfx::fx {

struct Macro {
    std::string_view name;
    std::string_view value;
};

struct CompileRequest {
    std::string_view source;
    const Macro* macros = nullptr;
    size_t macroCount = 0;
    std::string_view entry;   // the entry function's name
    std::string_view profile; // "vs_3_0", "ps_3_0", "vs_2_0" ...
};

// The blob on success; false and a message naming the line otherwise.
bool compileShader(const CompileRequest& request, std::vector<uint8_t>* blob, std::string* error);

// The same, giving the description instead of its blob.
bool compileShaderDesc(const CompileRequest& request, ShaderDesc* desc, std::string* error);

// The declaration usage of a semantic name without its index ("TEXCOORD"),
// case-insensitive; false for other names.
bool usageFromSemanticName(std::string_view name, DeclUsage* usage);
// "POSITION" ... "SAMPLE" for the fourteen usages.
const char* usageName(DeclUsage usage);

} // namespace plat::gfx::fx
