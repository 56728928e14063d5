#pragma once
// The code stage: a program's HLSL through glslang's HLSL
// front end (SPIR-V) and SPIRV-Cross (GLSL 4.50), laid out as the OpenGL
// device reads programs (fx/shader_blob.h: ShaderDesc::glsl): each global
// constant at its Direct3D 9 register in the file's uniform block, samplers
// at their sampler numbers, vertex inputs at the locations of the
// description's inputs and the values between the programs matched by
// their semantics.
#include "platform/gfx/fx/shader_compiler.h"

#include <string>

namespace plat::gfx::fx {

// Whether this build has the code stage (glslang and SPIRV-Cross were
// installed); without it compileGlsl fails and blobs carry no GLSL.
bool glslStageBuiltIn();

// `desc` is the declaration-level compiler's description of the same
// request; on success its glsl is set. False with a message naming `path`
// and the line otherwise.
bool compileGlsl(const CompileRequest& request, const std::string& path, ShaderDesc* desc, std::string* error);

} // namespace plat::gfx::fx
