#pragma once
// Reflection of HLSL code blocks: the code handler that fills a block's
// parameters and streams from its constant table and vertex inputs when the
// block is loaded or made, and the library extension "CoreD3D" that
// registers it (with the instance size of "D3DSHADER") at start-up.
//
// Reflection lists every declared constant: the declaration-level compiler
// keeps unused uniforms and does not look into function bodies.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PShaderGroup;
class PShaderProgramCode;

// 0 or the first error: 6 for a blob the reader refuses, 9 when source
// does not compile even to its fall-back, 13.
PResult reflectProgramCode(PShaderProgramCode& block);

// While set, reflection takes its names from the group (the built-in
// platform shaders); the flag types textures by their dimension.
void setReflectionTemplate(PShaderGroup* group, bool templateFlag);

// The parameter type of an engine parameter name (the name heuristic, the
// type names, the engine-name table whole and from the fourth character);
// -1 when none.
int32_t engineParameterType(const char* name);

// The render type name of an input semantic name from the semantic table
// ("TEXCOORD3" gives "ST"); null when it is not there.
const char* renderTypeNameOfSemantic(const char* semantic);

// Registers the handler; the library extension calls it (and the reverse).
PResult startCoreD3D();
void stopCoreD3D();
