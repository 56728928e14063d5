#pragma once
// The back end's built-in programs: the blobs the build makes from
// engine/scene/d3d9/shaders, the platform shaders of the six default shader
// groups made from them, and programs made from bytes.
#include "engine/scene/types/PResult.h"

#include <cstddef>
#include <cstdint>

class PDatabase;
class PShaderGroup;
class PShaderProgram;

struct PD3DBuiltinBlob {
    const char* name;
    const uint8_t* bytes;
    size_t size;
};
// Generated at build time (tools/shaderblobs).
extern const PD3DBuiltinBlob kPD3DBuiltinBlobs[];
extern const uint32_t kPD3DBuiltinBlobCount;
// The blob of that manifest name; null for none.
const PD3DBuiltinBlob* findBuiltinBlob(const char* name);

// A program of that name in the database with one "HLSLProgram" block of
// the bytes (program type 1 vertex, 2 pixel), reflected: its creation's
// error, or 7 when no code handler takes the block.
PResult createProgramFromBytecode(PShaderProgram** out, PDatabase* database, const char* name, const uint8_t* bytes,
                                  uint32_t size, int32_t programType);

// The default group's Direct3D platform shader with the built-in programs
// of its kind, reflected against the group (textures by dimension under the
// template flag); blending for the two groups whose instances need sorting.
// 0 or 13; nothing for a null group or one that has its shader already.
PResult createBuiltinPlatformShader(bool templateFlag, PShaderGroup* group);
