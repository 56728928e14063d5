#pragma once
// Our own shader blob: what the engine reads of a compiled program (its
// constants and vertex inputs) and nothing that runs. Little-endian 32-bit
// tokens, each with its opcode in bits 0-15 and the number of words that
// follow it in bits 16-31:
//   version   the token itself: kind (Vertex 1, Pixel 2) in bits 16-23,
//             the model's minor in bits 24-27 and major in bits 28-31
//   comment   "CTAB" then the constant table, padded to a word
//   comment   optional, after the table: "GLSL", the byte length and the
//             program as GLSL 4.50 source (what a drawing device compiles)
//   dcl       one word per vertex input: usage | usage index << 16
//   end       closes the blob; nothing may follow
// The table is a count of top-level constants, each written as its name
// (16-bit length, bytes), register set, class, type, rows, columns (bytes),
// first register, register count, elements, member count (16-bit) and then
// its members the same way.
//
// The fx folder: this blob form (version, constant-table comment, input dcl
// and end tokens; the checked reader and the writer) and the
// declaration-level HLSL compiler (shader_compiler.h: preprocessor,
// declarations, registers in order, the entry's inputs; no GPU code).
#include "platform/gfx/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gfx::fx {

enum class ShaderKind : uint8_t { Vertex = 1, Pixel = 2 };

enum class RegisterSet : uint8_t { Bool, Int4, Float4, Sampler };

enum class ConstantClass : uint8_t { Scalar, Vector, MatrixRows, MatrixColumns, Object, Struct };

enum class ConstantType : uint8_t {
    Void,
    Bool,
    Int,
    Float,
    Texture,
    Texture1D,
    Texture2D,
    Texture3D,
    TextureCube,
    Sampler,
    Sampler1D,
    Sampler2D,
    Sampler3D,
    SamplerCube,
};

constexpr uint32_t kVertexFloatRegisters = 256;
constexpr uint32_t kPixelFloatRegisters = 224;
constexpr uint32_t kMaxInputSemantics = 16;
// Structures nest at most this deep; deeper tables are refused.
constexpr uint32_t kMaxStructDepth = 4;

struct ConstantDesc {
    std::string name; // a uniform parameter of the entry function starts with "$"
    RegisterSet set = RegisterSet::Float4;
    ConstantClass cls = ConstantClass::Scalar;
    ConstantType type = ConstantType::Float;
    uint8_t rows = 1;
    uint8_t columns = 1;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 0; // all elements
    uint16_t elements = 1;
    std::vector<ConstantDesc> members; // structures only, in declaration order
};

struct InputSemantic {
    DeclUsage usage;
    uint8_t index;
};

struct ShaderDesc {
    ShaderKind kind = ShaderKind::Vertex;
    uint8_t major = 3;
    uint8_t minor = 0;
    std::vector<ConstantDesc> constants;
    std::vector<InputSemantic> inputs; // vertex programs, at most kMaxInputSemantics
    // The program's code as GLSL 4.50 (empty in blobs made without the code
    // stage): its entry is `void tv_entry()`, vertex input i sits at
    // attribute location i, the float registers are uniform blocks at
    // bindings 0 (vertex) and 1 (pixel) with register r at byte 16 r,
    // sampler s at binding s (vertex samplers 257-260 at 16-19), and a
    // pixel program writes `tv_colour0`.
    std::string glsl;
};

// The float registers a program of the kind has.
uint32_t floatRegisterCount(ShaderKind kind);

// False when the description cannot be written (a name longer than 65535
// bytes, more than kMaxInputSemantics inputs, nesting beyond kMaxStructDepth).
bool writeShaderBlob(const ShaderDesc& desc, std::vector<uint8_t>* out);

// Every count, length and register range is checked against the bytes and
// the kind's register files; false (and `out` untouched) for anything
// malformed. `out` may be null to only check.
bool readShaderBlob(const uint8_t* bytes, size_t size, ShaderDesc* out);

// The constant named exactly `name` among `constants`, or null.
const ConstantDesc* findConstant(const std::vector<ConstantDesc>& constants, std::string_view name);

} // namespace plat::gfx::fx
