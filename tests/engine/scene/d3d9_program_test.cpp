// Direct3D 9 programs: reflection of HLSL code into a block's parameters and
// streams, register and input maps, the fall-back programs, bytes from
// files, the register files' bounds and the D3DSHADER element.
#include "engine/scene/d3d9/PD3DBuiltins.h"
#include "engine/scene/d3d9/PD3DCodeHandler.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DShader.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PDataType.h"
#include "platform/gfx/fx/shader_compiler.h"
#include "tests/engine/scene/d3d9_fixture.h"
#include "tests/engine/scene/shader_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns the first code block, which stays part of its program, or null after a recorded failure,
// so callers assert on it. Source of type HLSLSource is passed with size 0; other types pass their
// byte count. A programType of 1 makes a vertex program and 2 a pixel program.
PShaderProgramCode* programBlock(PDatabase* db, const char* id, const std::string& code, int32_t programType,
                                 const char* type = "HLSLSource", const char* entry = nullptr)
{
    PResult result = kPOk;
    PShaderProgram* program = createShaderProgram(db, id, code.c_str(), entry, 0, programType, findCodeType(type),
                                                  &result, type == std::string("HLSLSource")
                                                                  ? 0
                                                                  : uint32_t(code.size()));
    EXPECT_NE(program, nullptr) << result;
    return program ? &program->getCodeBlock(0) : nullptr;
}

// Building a std::string from a null pointer is undefined, so a missing name becomes text that
// simply fails the comparison.
std::string parameterName(const PShaderProgramCode& block, uint32_t i)
{
    return block.parameters[i].name ? block.parameters[i].name : "(null)";
}

// These tests work on the database and the compiler alone; the ones that need a renderer derive
// from D3DPrograms.
class D3DReflection : public ShaderSceneTest {};

TEST_F(D3DReflection, EngineNamesAndArraysReflectAsTheirTypes)
{
    // The names vary in case, prefix and ending on purpose: World ends up in the WS type, Cam in
    // CS, and no ending in OS, while g_m is skipped before the matrix name.
    const std::string source = "float4 lightPosWorld; float4 LightDirCam; float4 eyeDir; float4x4 g_mWorldViewProj;\n"
                               "float4 weights[4]; float4 tint;\n"
                               "float4 main(float4 p : POSITION) : POSITION { return p; }";
    PShaderProgramCode* block = programBlock(m_db, "names", source, 1);
    ASSERT_NE(block, nullptr);
    struct Row {
        const char* name;
        const char* type;
        const char* format;
    };
    // Rows follow declaration order, because the loop compares by index. An array gives one
    // parameter for each element, so weights[4] takes four rows, and the total is 4 + 4 + 1 = 9.
    const Row rows[] = {
        {"lightPosWorld", "lightPositionWS", "float4"},   {"LightDirCam", "lightDirectionCS", "float4"},
        {"eyeDir", "eyeDirectionOS", "float4"},           {"g_mWorldViewProj", "modelviewproj", "float4x4"},
        {"weights[0]", "constant", "float4"},             {"weights[1]", "constant", "float4"},
        {"weights[2]", "constant", "float4"},             {"weights[3]", "constant", "float4"},
        {"tint", "constant", "float4"},
    };
    ASSERT_EQ(block->parameterCount, std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(parameterName(*block, i), rows[i].name);
        EXPECT_EQ(block->parameters[i].type, PShaderParameterTypes::find(rows[i].type));
        EXPECT_EQ(uint32_t(block->parameters[i].format), PDataType::findByName(rows[i].format));
    }
    // An input with a semantic becomes a stream and is absent from the parameters. The stream is
    // named after the semantic, not the argument p.
    ASSERT_EQ(block->streamCount, 1u);
    EXPECT_STREQ(block->streams[0].name, "POSITION");
    EXPECT_EQ(block->streams[0].renderType, PRenderType::find("Vertex"));
}

TEST_F(D3DReflection, StructuresAndDollarNamesAndStreams)
{
    // A global structure is flattened into one parameter for each member, such as key.colour,
    // while the members of VsIn become streams because they carry semantics. A uniform argument of
    // main is listed in the constant table with a leading dollar sign, which reflection drops:
    // extra, not $extra.
    const std::string good = "struct Light { float4 colour; float4x4 space; };\nLight key;\n"
                             "sampler2D diffuseMap;\n"
                             "struct VsIn { float4 p : POSITION; float3 n : NORMAL; float2 uv : TEXCOORD1; };\n"
                             "float4 main(VsIn v, uniform float4 extra) : POSITION { return v.p; }";
    PShaderProgramCode* block = programBlock(m_db, "structured", good, 1);
    ASSERT_NE(block, nullptr);
    const char* names[] = {"key.colour", "key.space", "diffuseMap", "extra"};
    ASSERT_EQ(block->parameterCount, std::size(names));
    for (uint32_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(parameterName(*block, i), names[i]);
    // The sampler is the third parameter, after the two members of key, and its type comes from
    // being a sampler rather than from its name.
    EXPECT_EQ(block->parameters[2].type, int32_t(kPParamTexture));
    // The render type ignores the semantic's index: TEXCOORD1 still maps to ST.
    const char* streams[] = {"POSITION", "NORMAL", "TEXCOORD1"};
    const char* types[] = {"Vertex", "Normal", "ST"};
    ASSERT_EQ(block->streamCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(block->streams[i].name, streams[i]);
        EXPECT_EQ(block->streams[i].renderType, PRenderType::find(types[i]));
    }
}

TEST_F(D3DReflection, SemanticTableAndHeuristicEdges)
{
    struct Row {
        const char* name;
        const char* type; // null: no engine type
    };
    // Several spellings lead to one engine type, and a plain lightCone means the outer angle. The
    // last row guards against matching on a bare prefix: lightning starts with light but has no
    // engine type.
    const Row rows[] = {
        {"lightColour", "lightColor"},       {"LightPos", "lightPositionOS"},    {"lightAtten", "lightAttenuation"},
        {"lightInnerCone", "lightInnerConeAngle"}, {"lightCone", "lightOuterConeAngle"},
        {"eyePosWorld", "eyePositionWS"},    {"camDirWS", "eyeDirectionWS"},     {"WorldViewProjection", "modelviewproj"},
        {"g_mViewInverse", "viewi"},           {"specularPower", "color"},         {"modelview", "modelview"},
        {"cameraNear", "cameraNear"},        {"tint", nullptr},                  {"lightning", nullptr},
    };
    // A null type in the table stands for a result of -1.
    for (const Row& row : rows)
        EXPECT_EQ(engineParameterType(row.name), row.type ? PShaderParameterTypes::find(row.type) : -1) << row.name;
    // Semantics match without regard to case, and texcoord7 is accepted with its index. TEXCOORD10
    // is not, so a longer number must not be read as TEXCOORD1 with something left over.
    EXPECT_STREQ(renderTypeNameOfSemantic("texcoord7"), "ST");
    EXPECT_STREQ(renderTypeNameOfSemantic("BIND_SHAPE_NORMAL"), "SkinnableNormal");
    EXPECT_EQ(renderTypeNameOfSemantic("TEXCOORD10"), nullptr);
}

TEST_F(D3DReflection, MalformedProgramBytesFailWithSix)
{
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
    PResult result = kPOk;
    PShaderProgram* program = createShaderProgram(m_db, "junk", reinterpret_cast<const char*>(junk.data()), nullptr,
                                                  0, 1, findCodeType("HLSLProgram"), &result, uint32_t(junk.size()));
    // Creation succeeds even though the bytes are no shader; the error appears only when the block
    // is reflected.
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(reflectProgramCode(program->getCodeBlock(0)), kPCorrupt);
    PShaderProgram* made = nullptr;
    // The handler refuses the block, so no handler took it.
    EXPECT_EQ(createProgramFromBytecode(&made, m_db, "junk2", junk.data(), uint32_t(junk.size()), 2),
              kPInsufficientInformation);
}

// ------------------------------------------------------------ maps

std::vector<plat::gfx::fx::ConstantDesc> constantsOf(const std::string& source, const char* profile = "vs_3_0")
{
    // A failed compile is recorded with the compiler's message but does not stop the caller, which
    // then works with whatever table the description holds.
    plat::gfx::fx::ShaderDesc desc;
    std::string error;
    EXPECT_TRUE(plat::gfx::fx::compileShaderDesc({source, nullptr, 0, "main", profile}, &desc, &error)) << error;
    return desc.constants;
}

TEST(D3DNameResolution, NamesResolveToRegisters)
{
    // Registers are handed out in declaration order: first takes 0, bones 1 to 30, mats 31 to 42
    // at four for each matrix, s.a 43, s.m 44 to 47, and the uniform argument tint 48.
    const auto constants = constantsOf("float4 first; float4 bones[30]; float4x4 mats[3];\n"
                                       "struct S { float4 a; float4x4 m; }; S s;\n"
                                       "sampler2D tex;\n"
                                       "float4 main(uniform float4 tint) : POSITION { return 0; }");
    struct Row {
        const char* name;
        int32_t status;
        uint32_t first, count;
    };
    // An index moves by the element's size: bones[3] is 1 + 3 = 4, and mats[2] is 31 + 2 * 4 = 39
    // with a count of 4. Unclosed, empty, non-numeric and overflowing indices must all end as not
    // found rather than as some register.
    const Row rows[] = {
        {"first", kPOk, 0, 1},
        {"bones", kPOk, 1, 30},
        {"bones[3]", kPOk, 4, 1},
        {"mats", kPOk, 31, 12},
        {"mats[2]", kPOk, 31 + 8, 4},
        {"s.a", kPOk, 43, 1},
        {"s.m", kPOk, 44, 4},
        {"tint", kPOk, 48, 1},
        {"$tint", kPOk, 48, 1},
        {"s.missing", kPNotFound, 0, 0},
        {"s.a.b", kPNotFound, 0, 0},
        {"first.x", kPNotFound, 0, 0}, // not a structure: no members to read
        {"bones[", kPNotFound, 0, 0},
        {"bones[]", kPNotFound, 0, 0},
        {"bones[x]", kPNotFound, 0, 0},
        {"bones[99999999999999999999999]", kPNotFound, 0, 0},
        {"nothing", kPNotFound, 0, 0},
    };
    for (const Row& row : rows) {
        uint32_t first = 0, count = 0;
        EXPECT_EQ(resolveProgramParameter(constants, row.name, &first, &count), row.status) << row.name;
        // For a name that is not found only the status is checked; nothing is promised about the
        // two outputs.
        if (row.status == kPOk) {
            EXPECT_EQ(first, row.first) << row.name;
            EXPECT_EQ(count, row.count) << row.name;
        }
    }
    // A name the table lacks takes the register of "$defaultTexture".
    const auto withDefault = constantsOf("float4 k; float4 main(uniform sampler2D defaultTexture) : COLOR "
                                         "{ return 0; }",
                                         "ps_3_0");
    // Starts at 99 so that the expected 0 proves the register was written and is not just the
    // initial value.
    uint32_t first = 99, count = 0;
    EXPECT_EQ(resolveProgramParameter(withDefault, "diffuseTexture", &first, &count), kPOk);
    EXPECT_EQ(first, 0u);
}

class D3DPrograms : public d3dtest::D3DTest {
protected:
    // Expects creation to succeed, so tests of a refusal call PD3DProgram::create themselves and
    // look at the result.
    PD3DProgram* program(PShaderProgramCode* block)
    {
        PResult result = kPOk;
        PD3DProgram* made = PD3DProgram::create(renderer.get(), block, &result);
        EXPECT_EQ(result, kPOk);
        return made;
    }
};

TEST_F(D3DPrograms, RegisterMapEncodesCountsAndMissingNames)
{
    // The layout is a at 0, bones at 1 to 8, m at 9 to 12 and r from 13. With the default
    // column-major packing, a float3x4 takes one register for each of its four columns, hence a
    // count of 4 for r.
    PShaderProgramCode* block = programBlock(m_db, "maps", "float4 a; float4 bones[8]; float4x4 m; float3x4 r;\n"
                                                           "float4 main(float4 p : POSITION) : POSITION { return p; }",
                                             1);
    ASSERT_NE(block, nullptr);
    // The block's parameters are set by hand here, to include one array element and a name the
    // code does not declare.
    ASSERT_EQ(block->setParameterCount(5), kPOk);
    const char* names[] = {"a", "bones[3]", "m", "r", "none"};
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(block->setParameter(i, names[i], 0, 37), kPOk);
    PD3DProgram* made = program(block);
    ASSERT_NE(made, nullptr);
    // Indexed by the block's parameter, not by register. bones[3] is 1 + 3 = 4, and the undeclared
    // name gets kNoRegister, for which no count is checked.
    const uint32_t firsts[] = {0, 4, 9, 13, PD3DProgram::kNoRegister};
    const uint32_t counts[] = {1, 1, 4, 4, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(made->registerOf(i), firsts[i]) << names[i];
        if (firsts[i] != PD3DProgram::kNoRegister)
            EXPECT_EQ(made->registerCountOf(i), counts[i]) << names[i];
    }
    // The count sits in the top two bits, which hold 0 to 3, so 4 wraps to 0. registerCountOf()
    // has to turn that 0 back into 4, as the loop above checks for m and r.
    EXPECT_EQ(made->registerMap()[2] >> 30, 0u) << "a count of 4 is stored as 0";
    // Creating a program also files it with the block under the renderer's id, where later lookups
    // find it.
    EXPECT_EQ(block->findPlatformProgram(renderer->getId()), made);
}

TEST_F(D3DPrograms, SemanticsSwapOntoTheStreamsTheyStandFor)
{
    PShaderProgramCode* block =
        programBlock(m_db, "swap", "float4 main(float2 uv : TEXCOORD0, float3 n : NORMAL) : POSITION { return 0; }",
                     1);
    ASSERT_NE(block, nullptr);
    // The streams are listed in the opposite order to main's arguments, so a map that merely
    // copied the shader's order would fail below.
    ASSERT_EQ(block->setStream(0, "n", PRenderType::find("Normal"), 37), kPOk);
    ASSERT_EQ(block->setStream(1, "uv", PRenderType::find("ST"), 37), kPOk);
    PD3DProgram* made = program(block);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->streamCount(), 2u);
    // Entry 0 belongs to stream 0, the normal, although the shader declares the texture coordinate
    // first.
    EXPECT_EQ(made->inputMap()[0], uint32_t(plat::gfx::DeclUsage::Normal));
    EXPECT_EQ(made->inputMap()[1], uint32_t(plat::gfx::DeclUsage::TexCoord));
}

TEST_F(D3DPrograms, FallBacksAndRefusals)
{
    // Neither source compiles: the first has a broken argument list and the second uses a type
    // that does not exist. Creating the blocks must still succeed, since a fall-back takes the
    // place of each.
    PShaderProgramCode* vertex = programBlock(m_db, "badvs", "float4 main( : POSITION { }", 1);
    PShaderProgramCode* pixel = programBlock(m_db, "badps", "float5 x; float4 main() : COLOR { return 0; }", 2);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    // Reflection lists the fall-backs' tables.
    ASSERT_EQ(vertex->parameterCount, 1u);
    EXPECT_EQ(parameterName(*vertex, 0), "WvpXf");
    EXPECT_EQ(vertex->parameters[0].type, PShaderParameterTypes::find("constant"));
    EXPECT_EQ(pixel->parameterCount, 0u);
    std::vector<uint8_t> blob;
    // Compilation reports success because it delivers the fall-back's blob. Reading the blob back
    // proves that, as WvpXf appears nowhere in the source text.
    ASSERT_EQ(compileHlsl(*vertex, &blob), kPOk);
    plat::gfx::fx::ShaderDesc desc;
    ASSERT_TRUE(plat::gfx::fx::readShaderBlob(blob.data(), blob.size(), &desc));
    EXPECT_EQ(desc.kind, plat::gfx::fx::ShaderKind::Vertex);
    ASSERT_EQ(desc.constants.size(), 1u);
    EXPECT_EQ(desc.constants[0].name, "WvpXf");
    PD3DProgram* vs = program(vertex);
    PD3DProgram* ps = program(pixel);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    // A fall-back is a full program with a device shader of its own, so drawing can go on after a
    // compile error.
    EXPECT_NE(vs->deviceShader(), nullptr);
    EXPECT_NE(ps->deviceShader(), nullptr);

    // Cg code is refused with 9 and leaves no program.
    PShaderProgramCode* cg = programBlock(m_db, "cg", "void main() {}", 1, "CgSource");
    ASSERT_NE(cg, nullptr);
    cg->codeType = findCodeType("CgSource");
    PResult result = kPOk;
    // The helper is not used because it expects kPOk. A refused program must not stay filed with
    // its block, or a later lookup would return it.
    EXPECT_EQ(PD3DProgram::create(renderer.get(), cg, &result), nullptr);
    EXPECT_EQ(result, kPUnknownError);
    EXPECT_EQ(cg->findPlatformProgram(renderer->getId()), nullptr);

    // A malformed blob from a file: no device shader, maps refused with 6.
    const uint8_t junk[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    PResult made = kPOk;
    // The size is passed explicitly because these are raw bytes without a terminator. As with the
    // reflection test, the malformed content is noticed only in the next step, when the device
    // program is created.
    PShaderProgram* bytes = createShaderProgram(m_db, "junk", reinterpret_cast<const char*>(junk), nullptr, 0, 1,
                                                findCodeType("HLSLProgram"), &made, sizeof junk);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(PD3DProgram::create(renderer.get(), &bytes->getCodeBlock(0), &result), nullptr);
    EXPECT_EQ(result, kPCorrupt);
}

TEST_F(D3DPrograms, WritesStayInsideTheRegisterFile)
{
    // A pixel program's file has 224 registers: a float4x4 at 222 does not fit.
    PShaderProgramCode* block = programBlock(m_db, "edge", "float4 pad[222]; float4x4 m : register(c220);\n"
                                                           "float4x4 late : register(c222);\n"
                                                           "float4 main() : COLOR { return 0; }",
                                             2);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->setParameterCount(2), kPOk);
    ASSERT_EQ(block->setParameter(0, "m", 0, 37), kPOk);
    ASSERT_EQ(block->setParameter(1, "late", 0, 37), kPOk);
    // The compiler refuses c222 + 4 > 224, so the fall-back stands in;
    // the maps then hold no register for either name.
    PD3DProgram* made = program(block);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->registerOf(0), PD3DProgram::kNoRegister);
    // Written directly past the end: nothing reaches the device.
    float values[16];
    // Every value is nonzero, so a 0 read from the device means that nothing was written there.
    for (int i = 0; i < 16; ++i)
        values[i] = float(i + 1);
    // The end may touch the size of the file but not pass it: 220 + 4 = 224 fits, 222 + 4 = 226
    // does not.
    EXPECT_TRUE(made->fitsRegisterFile(220, 4));
    EXPECT_FALSE(made->fitsRegisterFile(222, 4));
    // The write is dropped whole, not clipped: register 222 itself lies inside the file, yet its
    // first float, at index 888, stays 0.
    made->writeRegisters(222, values, 4);
    EXPECT_EQ(device->pixelShaderConstants()[222 * 4], 0.0f);
    // Fills registers 220 to 223. The last float of the file, at index 223 * 4 + 3 = 895, receives
    // values[15], which is 16. The device shows it at once, without a flush of the bindings.
    made->writeRegisters(220, values, 4);
    EXPECT_EQ(device->pixelShaderConstants()[223 * 4 + 3], 16.0f);
}

TEST_F(D3DPrograms, BuiltinProgramsComeFromTheBuild)
{
    for (const char* name : {"untextured_vs", "textured_vs_inverted", "prelit_textured_ps", "null_ps"}) {
        const PD3DBuiltinBlob* blob = findBuiltinBlob(name);
        ASSERT_NE(blob, nullptr) << name;
        // With no description to fill, the call only checks that the blob can be read.
        EXPECT_TRUE(plat::gfx::fx::readShaderBlob(blob->bytes, blob->size, nullptr)) << name;
    }
    ASSERT_NE(renderer->nullPixelProgram(), nullptr);
    // Binding makes the shader pending in the renderer's state, which is where the next line looks
    // for it.
    EXPECT_TRUE(renderer->bindNullPixelProgram());
    EXPECT_NE(renderer->binding().pixelShader, nullptr);
    // The textured group's pixel program samples "$defaultTexture" at s0.
    const PD3DBuiltinBlob* textured = findBuiltinBlob("textured_ps");
    plat::gfx::fx::ShaderDesc desc;
    ASSERT_TRUE(plat::gfx::fx::readShaderBlob(textured->bytes, textured->size, &desc));
    // This one sampler is the entry that name resolution falls back to, so a texture parameter
    // under another name still finds its register in this program.
    ASSERT_EQ(desc.constants.size(), 1u);
    EXPECT_EQ(desc.constants[0].name, "$defaultTexture");
    EXPECT_EQ(desc.constants[0].set, plat::gfx::fx::RegisterSet::Sampler);
}

// ------------------------------------------------------------ the element

TEST_F(D3DReflection, D3DShaderFilesNeedEveryPass)
{
    struct Case {
        const char* what;
        std::string body;
        PResult expected;
    };
    // The smallest pass that loads: its state element is empty but has to be there, as the last
    // case shows.
    const std::string pass = "<D3DPASS >\n<D3DSTATE >\n</D3DSTATE>\n</D3DPASS>\n";
    // The declared count must be present and equal the number of passes. Two declared with one
    // given is corrupt, and so is a pass without any declared count, rather than being counted
    // from the children.
    const Case cases[] = {
        {"two passes", "<D3DSHADER id=\"s\" passCount=\"2\">\n" + pass + pass + "</D3DSHADER>\n", kPOk},
        {"one of two", "<D3DSHADER id=\"s\" passCount=\"2\">\n" + pass + "</D3DSHADER>\n", kPCorrupt},
        {"no count", "<D3DSHADER id=\"s\">\n" + pass + "</D3DSHADER>\n", kPCorrupt},
        {"pass without state", "<D3DSHADER id=\"s\" passCount=\"1\">\n<D3DPASS >\n</D3DPASS>\n</D3DSHADER>\n",
         kPCorrupt},
    };
    int n = 0;
    for (const Case& c : cases) {
        PDatabase* db = nullptr;
        // Each case loads under a name of its own, so one case's database cannot affect the next.
        const std::string name = "d3dshader" + std::to_string(n++);
        EXPECT_EQ(loadInto(name.c_str(), c.body, &db), c.expected) << c.what;
        if (c.expected == kPOk) {
            PD3DShader* shader = asD3DShader(db->findObject("s"));
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(shader->getPassCount(), 2u);
            // Saving must write both the count and the state elements, since a file that lacks
            // either would be refused when loaded again.
            const std::string saved = bodyOf(saveXml(db));
            EXPECT_NE(saved.find("passCount=\"2\""), std::string::npos) << saved;
            EXPECT_NE(saved.find("<D3DSTATE"), std::string::npos) << saved;
        }
    }
}

TEST_F(D3DReflection, PassCountGrowsAndShrinksKeepingPasses)
{
    PResult result = kPOk;
    PD3DShader* shader = asD3DShader(m_db->createAndAdd(&PTypes::D3DSHADER, "grow", &result));
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->setPassCount(1), kPOk);
    // A marker value that shows whether the first pass survives each resize.
    shader->getPass(0).stateFlags = 0x15;
    ASSERT_EQ(shader->setPassCount(3), kPOk);
    // Growing from 1 to 3 keeps pass 0 and adds passes whose flags start at zero. Passes are
    // fetched by index after each resize instead of through a kept reference, so the test does not
    // rely on their storage staying in place.
    EXPECT_EQ(shader->getPass(0).stateFlags, 0x15u);
    EXPECT_EQ(shader->getPass(2).stateFlags, 0u);
    ASSERT_EQ(shader->setPassCount(1), kPOk);
    EXPECT_EQ(shader->getPassCount(), 1u);
    EXPECT_EQ(shader->getPass(0).stateFlags, 0x15u);
    // The shader must pass this check after the shrink, with its count and its one remaining pass
    // in step.
    EXPECT_EQ(shader->onLinksResolved(), kPOk);
}

} // namespace

namespace {

TEST_F(D3DPrograms, AProgramThatGoesTakesItsPendingShaderWithIt)
{
    PShaderProgramCode* block =
        programBlock(m_db, "pending", "float4 main(float3 p : POSITION) : POSITION { return 0; }", 1);
    ASSERT_NE(block, nullptr);
    // Unlike create(), use() also makes the program's shader pending, which the test needs before
    // it removes the program.
    PD3DProgram* made = PD3DProgram::use(renderer.get(), block);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(renderer->binding().vertexShader, made->deviceShader());
    // Removal destroys the device program, so made must not be touched from here on. A shader
    // pointer left pending would be handed to the device by the next flush after its program had
    // gone.
    ASSERT_EQ(block->removePlatformProgram(renderer->getId()), kPOk);
    EXPECT_EQ(renderer->binding().vertexShader, nullptr) << "no pending shader outlives its program";
}

} // namespace
