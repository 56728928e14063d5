// The declaration-level compiler and our shader blob: what a program's
// constant table and inputs hold, which sources fail, and which bytes the
// reader refuses.
#include "platform/gfx/fx/shader_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plat::gfx::fx {
namespace {

// Compiles with XBOX defined as 1 and reports a failure with the compiler's message. It uses
// EXPECT, as gtest's ASSERT macros can't be used in a function that returns a value, so after a
// failure the caller goes on with whatever desc holds.
ShaderDesc compileOk(const std::string& source, const char* entry = "main", const char* profile = "vs_3_0")
{
    static const Macro xbox{"XBOX", "1"};
    ShaderDesc desc;
    std::string error;
    CompileRequest request{source, &xbox, 1, entry, profile};
    EXPECT_TRUE(compileShaderDesc(request, &desc, &error)) << error;
    return desc;
}

// Covers matrices in both orders, arrays, a structure array, two names in one statement, a sampler
// with a fixed register and uniform parameters. The rows expected by the table test depend on this
// order, so a new float constant in the middle shifts the registers after it.
const char* const kRoundTripSource = R"(
struct Light { float4 colour; float3 position; float4x4 space; };
float4x4 g_mWorldViewProj : WorldViewProjection;
row_major float3x4 rows;
float4 bones[30];
float4x4 mats[3];
Light lights[2];
static float4 hidden = {1, 2, 3, 4};
float scale = 2.0f, bias;
sampler2D diffuseMap : register(s2) = sampler_state { Texture = <tex>; MinFilter = Linear; };
samplerCUBE envMap;
texture tex < string UIName = "t"; >;
float4 main(float4 pos : POSITION, uniform float4 tint, uniform sampler2D extra) : POSITION
{
    return mul(g_mWorldViewProj, pos) * tint;
}
)";

TEST(ShaderCompiler, ConstantTableHoldsEveryDeclarationInOrder)
{
    struct Row {
        const char* name;
        RegisterSet set;
        ConstantClass cls;
        ConstantType type;
        uint16_t registerIndex, registerCount, elements;
        uint8_t rows, columns;
    };
    // Registers are handed out in declaration order. The column-major float4x4 takes 4, the
    // row-major float3x4 takes 3, the bones take 30 and three matrices take 12, which puts lights
    // at 4 + 3 + 30 + 12 = 49. Each light needs 1 + 1 + 4 = 6, so scale follows at 61. The uniform
    // parameters of main come after the globals, with a $ before their names.
    const Row rows[] = {
        {"g_mWorldViewProj", RegisterSet::Float4, ConstantClass::MatrixColumns, ConstantType::Float, 0, 4, 1, 4, 4},
        {"rows", RegisterSet::Float4, ConstantClass::MatrixRows, ConstantType::Float, 4, 3, 1, 3, 4},
        {"bones", RegisterSet::Float4, ConstantClass::Vector, ConstantType::Float, 7, 30, 30, 1, 4},
        {"mats", RegisterSet::Float4, ConstantClass::MatrixColumns, ConstantType::Float, 37, 12, 3, 4, 4},
        {"lights", RegisterSet::Float4, ConstantClass::Struct, ConstantType::Void, 49, 12, 2, 1, 1},
        {"scale", RegisterSet::Float4, ConstantClass::Scalar, ConstantType::Float, 61, 1, 1, 1, 1},
        {"bias", RegisterSet::Float4, ConstantClass::Scalar, ConstantType::Float, 62, 1, 1, 1, 1},
        {"diffuseMap", RegisterSet::Sampler, ConstantClass::Object, ConstantType::Sampler2D, 2, 1, 1, 1, 1},
        {"envMap", RegisterSet::Sampler, ConstantClass::Object, ConstantType::SamplerCube, 3, 1, 1, 1, 1},
        {"$tint", RegisterSet::Float4, ConstantClass::Vector, ConstantType::Float, 63, 1, 1, 1, 4},
        {"$extra", RegisterSet::Sampler, ConstantClass::Object, ConstantType::Sampler2D, 4, 0, 1, 1, 1},
    };
    // A vertex program has four samplers: "$extra" after s3 does not fit.
    std::string error;
    ShaderDesc refused;
    CompileRequest vs{kRoundTripSource, nullptr, 0, "main", "vs_3_0"};
    EXPECT_FALSE(compileShaderDesc(vs, &refused, &error));
    EXPECT_NE(error.find("extra"), std::string::npos) << error;

    // The pixel profile accepts the same source. Samplers count apart from the float registers:
    // diffuseMap is fixed at s2, envMap goes on at s3 although s0 and s1 are free, and $extra gets
    // s4.
    const ShaderDesc ps = compileOk(kRoundTripSource, "main", "ps_3_0");
    ASSERT_EQ(ps.constants.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const ConstantDesc& c = ps.constants[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(c.name, r.name);
        EXPECT_EQ(c.set, r.set);
        EXPECT_EQ(c.cls, r.cls);
        EXPECT_EQ(c.type, r.type);
        EXPECT_EQ(c.registerIndex, r.registerIndex);
        // A sampler is expected to take one register whatever its row says, as with the 0 given
        // for $extra.
        EXPECT_EQ(c.registerCount, r.set == RegisterSet::Sampler ? 1 : r.registerCount);
        EXPECT_EQ(c.elements, r.elements);
        EXPECT_EQ(c.rows, r.rows);
        EXPECT_EQ(c.columns, r.columns);
    }
    // Member registers are absolute and describe the first array element: colour at 49, position
    // at 50, space from 51 to 54.
    const ConstantDesc& lights = ps.constants[4];
    ASSERT_EQ(lights.members.size(), 3u);
    EXPECT_EQ(lights.members[0].name, "colour");
    EXPECT_EQ(lights.members[1].name, "position");
    EXPECT_EQ(lights.members[1].registerIndex, 50);
    EXPECT_EQ(lights.members[2].name, "space");
    EXPECT_EQ(lights.members[2].registerIndex, 51);
    EXPECT_EQ(lights.members[2].registerCount, 4);
    EXPECT_EQ(findConstant(ps.constants, "hidden"), nullptr);
    EXPECT_EQ(findConstant(ps.constants, "tex"), nullptr);
    EXPECT_NE(findConstant(ps.constants, "$tint"), nullptr);

    // Through the blob and back, nothing changes.
    std::vector<uint8_t> blob;
    ASSERT_TRUE(writeShaderBlob(ps, &blob));
    ShaderDesc back;
    ASSERT_TRUE(readShaderBlob(blob.data(), blob.size(), &back));
    std::vector<uint8_t> again;
    // Comparing the bytes covers every field the writer stores. A field lost in both directions
    // would still compare equal, so a few values are also checked directly below.
    ASSERT_TRUE(writeShaderBlob(back, &again));
    EXPECT_EQ(blob, again);
    EXPECT_EQ(back.kind, ShaderKind::Pixel);
    EXPECT_EQ(back.major, 3);
    ASSERT_EQ(back.constants.size(), ps.constants.size());
    EXPECT_EQ(back.constants[4].members[2].name, "space");
}

TEST(ShaderCompiler, InputSemanticsOfStructuredAndPlainSignatures)
{
    struct Case {
        const char* source;
        std::vector<std::pair<DeclUsage, uint8_t>> inputs;
    };
    // A semantic without a number has index 0, and lower case is accepted, as normal shows. A
    // structure parameter contributes its members in order, while out and uniform parameters add
    // no input. An empty list and void both mean none.
    const Case cases[] = {
        {"float4 main(float4 p : POSITION, float2 uv : TEXCOORD0, float3 n : normal) : POSITION { return p; }",
         {{DeclUsage::Position, 0}, {DeclUsage::TexCoord, 0}, {DeclUsage::Normal, 0}}},
        {"struct VsIn { float4 p : POSITION; float4 w : BLENDWEIGHT; float4 i : BLENDINDICES; float2 uv : TEXCOORD3; "
         "float4 c : COLOR1; };\n"
         "struct VsOut { float4 p : POSITION; };\n"
         "VsOut main(in VsIn input, out float4 o : TEXCOORD0, uniform float4 k) { VsOut r; r.p = input.p; return r; }",
         {{DeclUsage::Position, 0}, {DeclUsage::BlendWeight, 0}, {DeclUsage::BlendIndices, 0},
          {DeclUsage::TexCoord, 3}, {DeclUsage::Colour, 1}}},
        {"float4 main() : POSITION { return 0; }", {}},
        {"float4 main(void) : POSITION { return 0; }", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ShaderDesc desc = compileOk(c.source);
        ASSERT_EQ(desc.inputs.size(), c.inputs.size());
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_EQ(desc.inputs[i].usage, c.inputs[i].first);
            EXPECT_EQ(desc.inputs[i].index, c.inputs[i].second);
        }
        std::vector<uint8_t> blob;
        ShaderDesc back;
        ASSERT_TRUE(writeShaderBlob(desc, &blob));
        ASSERT_TRUE(readShaderBlob(blob.data(), blob.size(), &back));
        EXPECT_EQ(back.inputs.size(), c.inputs.size());
    }
}

TEST(ShaderCompiler, PreprocessorChoosesDeclarations)
{
    // With XBOX defined, the first branch wins in each of the first two blocks, and the true #elif
    // 1 is skipped because its block has already chosen. COUNT is 4, so COUNT == 3 fails, and
    // OTHER is never defined, which drops neither and keeps ndef.
    const ShaderDesc desc = compileOk(R"(
#define COUNT 4
#define WIDE float4
#ifdef XBOX
WIDE onXbox[COUNT];
#else
float notXbox;
#endif
#if defined(XBOX) && !defined(OTHER)
float both;
#elif 1
float elif;
#endif
#if defined OTHER || COUNT == 3
float neither;
#endif
#ifndef OTHER
float ndef;
#endif
float4 main() : POSITION { return 0; }
)");
    std::vector<std::string> names;
    for (const ConstantDesc& c : desc.constants)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"onXbox", "both", "ndef"}));
    EXPECT_EQ(desc.constants[0].elements, 4);
}

// Each of these fails so that the caller's fall-back runs.
TEST(ShaderCompiler, FailuresThatTriggerTheFallBack)
{
    struct Case {
        const char* what;
        std::string source;
        const char* entry;
        const char* profile;
    };
    std::string manyInputs = "float4 main(";
    // Seventeen inputs, each with a semantic that is known by itself; the last wraps round to
    // TEXCOORD0.
    for (int i = 0; i < 17; ++i)
        manyInputs += std::string(i ? ", " : "") + "float4 t" + std::to_string(i) + " : TEXCOORD" + std::to_string(i % 16);
    manyInputs += ") : POSITION { return 0; }";
    // The large arrays sit just past the register files: 257 for the 256 float registers of a
    // vertex program and 225 for the 224 of a pixel program.
    const Case cases[] = {
        {"missing entry", "float4 other() : POSITION { return 0; }", "main", "vs_3_0"},
        {"prototype only", "float4 main();", "main", "vs_3_0"},
        {"unbalanced braces", "float4 main() : POSITION { if (1) { return 0; }", "main", "vs_3_0"},
        {"stray brace", "float4 x; } float4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"unknown type", "float5 x; float4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"unknown parameter type", "float4 main(Thing t : POSITION) : POSITION { return 0; }", "main", "vs_3_0"},
        {"unterminated #if", "#if 1\nfloat4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"stray #endif", "#endif\nfloat4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"include", "#include \"x.h\"\nfloat4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"error", "#ifdef XBOX\n#error no\n#endif\nfloat4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"too many registers", "float4 big[257]; float4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"past the pixel file", "float4 big[225]; float4 main() : COLOR { return 0; }", "main", "ps_3_0"},
        {"register of the wrong kind", "float4 k : register(s0); float4 main() : POSITION { return 0; }", "main",
         "vs_3_0"},
        {"input without semantic", "float4 main(float4 p) : POSITION { return p; }", "main", "vs_3_0"},
        {"unknown vertex semantic", "float4 main(float4 p : WIBBLE) : POSITION { return p; }", "main", "vs_3_0"},
        {"seventeen inputs", manyInputs, "main", "vs_3_0"},
        {"zero-sized array", "float4 a[0]; float4 main() : POSITION { return 0; }", "main", "vs_3_0"},
        {"unknown profile", "float4 main() : POSITION { return 0; }", "main", "gs_4_0"},
        {"missing semicolon", "float4 a float4 main() : POSITION { return 0; }", "main", "vs_3_0"},
    };
    for (const Case& c : cases) {
        // The #error case depends on this macro, because its line sits inside #ifdef XBOX.
        static const Macro xbox{"XBOX", "1"};
        // Starts filled so that the check below proves that a failed compile empties the caller's
        // vector.
        std::vector<uint8_t> blob{1, 2, 3};
        std::string error;
        EXPECT_FALSE(compileShader(CompileRequest{c.source, &xbox, 1, c.entry, c.profile}, &blob, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(blob.empty()) << c.what;
    }
}

// Braces in a body still count, as the unbalanced case above fails, but the open parenthesis here
// goes unnoticed. The constant is kept although no code reads it.
TEST(ShaderCompiler, BodiesAreSkippedSoTheirErrorsPass)
{
    // A real compiler refuses this body; the declaration-level one keeps
    // every declared constant and never looks inside.
    const ShaderDesc desc = compileOk("float4 unused; float4 main() : POSITION { return nonsense(; }");
    ASSERT_EQ(desc.constants.size(), 1u);
    EXPECT_EQ(desc.constants[0].name, "unused");
}

TEST(ShaderCompiler, TheFallBackSourcesCompile)
{
    const ShaderDesc vs = compileOk("float4x4 WvpXf : WorldViewProjection; \nfloat4 std_VS(float4 inPos : POSITION) : "
                                    "POSITION \n{ return mul(WvpXf, inPos); }",
                                    "std_VS", "vs_3_0");
    ASSERT_EQ(vs.constants.size(), 1u);
    EXPECT_EQ(vs.constants[0].registerCount, 4);
    ASSERT_EQ(vs.inputs.size(), 1u);
    const ShaderDesc ps = compileOk("float4 std_PS() : COLOR { return float4(1,0,1,1); }", "std_PS", "ps_3_0");
    EXPECT_TRUE(ps.constants.empty());
    EXPECT_EQ(ps.kind, ShaderKind::Pixel);
}

// Compiles a small program with a structure, a matrix, a sampler and two inputs.
// MalformedFieldsAreRefused patches fixed byte offsets in this blob, so the first constant must
// stay a structure with a one-letter name, or those offsets move.
std::vector<uint8_t> sampleBlob()
{
    std::vector<uint8_t> blob;
    std::string error;
    const CompileRequest request{"struct S { float4 a; float4 b; }; S s; float4x4 m; sampler2D t;\n"
                                 "float4 main(float4 p : POSITION, float2 uv : TEXCOORD0) : POSITION { return p; }",
                                 nullptr, 0, "main", "vs_3_0"};
    EXPECT_TRUE(compileShader(request, &blob, &error)) << error;
    return blob;
}

TEST(ShaderBlob, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> blob = sampleBlob();
    // With a null description the reader only checks the bytes. The full blob has to pass first,
    // or the refusals below would prove nothing.
    ASSERT_TRUE(readShaderBlob(blob.data(), blob.size(), nullptr));
    for (size_t size = 0; size < blob.size(); ++size)
        EXPECT_FALSE(readShaderBlob(blob.data(), size, nullptr)) << size;
    std::vector<uint8_t> longer = blob;
    // One more word after the end token is refused too, so the size must match exactly.
    longer.insert(longer.end(), {0, 0, 0, 0});
    EXPECT_FALSE(readShaderBlob(longer.data(), longer.size(), nullptr));
}

// The code a drawing device runs rides beside the description: it comes
// back as written, every truncation of it is refused, and a second code
// comment or one whose length overruns it is malformed.
TEST(ShaderBlob, CarriesGlslBesideTheDescription)
{
    ShaderDesc desc;
    // The pointer and the size come from two separate blobs. This works because both temporaries
    // live until the end of the whole expression and the same source gives the same bytes.
    ASSERT_TRUE(readShaderBlob(sampleBlob().data(), sampleBlob().size(), &desc));
    desc.glsl = "#version 450\nvoid tv_entry() {}\n"; // 34 bytes: the last word is padded
    std::vector<uint8_t> blob;
    ASSERT_TRUE(writeShaderBlob(desc, &blob));
    ShaderDesc back;
    ASSERT_TRUE(readShaderBlob(blob.data(), blob.size(), &back));
    EXPECT_EQ(back.glsl, desc.glsl);
    EXPECT_EQ(back.inputs.size(), desc.inputs.size());
    for (size_t size = 0; size < blob.size(); ++size)
        EXPECT_FALSE(readShaderBlob(blob.data(), size, nullptr)) << size;
    // The code comment's byte length sits two words into it; find it by
    // its tag.
    size_t at = 0;
    // Steps by whole words, since the tag starts on a word boundary, and stops before a comparison
    // would read past the end.
    while (at + 4 <= blob.size() && memcmp(blob.data() + at, "GLSL", 4) != 0)
        at += 4;
    ASSERT_LT(at, blob.size());
    for (uint32_t length : {0u, 1000u}) {
        std::vector<uint8_t> bad = blob;
        // The length follows the 4-byte tag. 0 claims no code at all, and 1000 runs past the end
        // of the text.
        memcpy(bad.data() + at + 4, &length, 4);
        EXPECT_FALSE(readShaderBlob(bad.data(), bad.size(), nullptr)) << length;
    }
}

TEST(ShaderBlob, MalformedFieldsAreRefused)
{
    const std::vector<uint8_t> good = sampleBlob();
    // Table layout: version, comment token, "CTAB", count, then "s"
    // (length 2 at byte 16, name at 18, set 19, class 20, type 21, rows 22,
    // columns 23, register 24, count 26, elements 28, members 30).
    struct Patch {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Each patch changes one byte of a fresh copy. Numbers wider than a byte are stored low byte
    // first: 0x70 at byte 17 turns the name length 2 into 0x7002, and 1 at byte 25 turns register
    // 0 into 256.
    const Patch patches[] = {
        {"kind neither vertex nor pixel", 2, 3},
        {"model 4", 3, 0x40},
        {"comment longer than the blob", 6, 0xFF},
        {"table tag", 8, 'X'},
        {"constant count", 12, 200},
        {"name longer than the table", 17, 0x70},
        {"register set", 19, 9},
        {"class", 20, 9},
        {"type", 21, 99},
        {"rows", 22, 5},
        {"register past the file", 25, 0x01},
        {"no elements", 28, 0},
        {"member count of a structure", 30, 0},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> blob = good;
        ASSERT_LT(p.at, blob.size());
        blob[p.at] = p.value;
        ShaderDesc desc;
        // One constant serves as a marker: a reader that refuses the blob must leave the caller's
        // description as it was.
        desc.constants.resize(1);
        EXPECT_FALSE(readShaderBlob(blob.data(), blob.size(), &desc)) << p.what;
        EXPECT_EQ(desc.constants.size(), 1u) << p.what; // left untouched
    }
    // The end token must be last, and the inputs come once.
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 4);
    // Swapping the last word for another keeps the length as it was, so the refusal comes from the
    // missing end token.
    noEnd.insert(noEnd.end(), {0x1F, 0, 0, 0});
    EXPECT_FALSE(readShaderBlob(noEnd.data(), noEnd.size(), nullptr));
    EXPECT_FALSE(readShaderBlob(nullptr, 0, nullptr));
}

TEST(ShaderBlob, WriterRefusesWhatItCannotHold)
{
    ShaderDesc desc;
    desc.inputs.assign(17, InputSemantic{DeclUsage::TexCoord, 0});
    std::vector<uint8_t> blob;
    EXPECT_FALSE(writeShaderBlob(desc, &blob));
    // Cleared so that the next refusal comes from the nesting alone.
    desc.inputs.clear();
    ConstantDesc deep;
    deep.cls = ConstantClass::Struct;
    ConstantDesc* at = &deep;
    // Runs kMaxStructDepth + 1 times, so the innermost member lies that many levels below deep.
    // Only the vector of the current innermost member is resized, which keeps the pointer valid as
    // it moves down.
    for (uint32_t i = 0; i <= kMaxStructDepth; ++i) {
        at->members.resize(1);
        at = &at->members[0];
        at->cls = ConstantClass::Struct;
    }
    desc.constants.push_back(deep);
    EXPECT_FALSE(writeShaderBlob(desc, &blob));
    EXPECT_TRUE(blob.empty());
}

} // namespace
} // namespace plat::gfx::fx
