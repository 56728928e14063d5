// The scene objects' saved fields: a fixture of binary objects, skeletons,
// shader programs and Direct3D shaders saved in both encodings gives the
// bytes stored files hold (tests/golden/scene/saved_fields.*), and every
// saved field comes back through either encoding.
#include "engine/scene/objects/PDatabase.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/engine/scene/shader_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kFixture = TV_SCENE_FIXTURES "/saved_fields.xml";
const std::string kGoldenBinary = TV_SCENE_FIXTURES "/../../golden/scene/saved_fields.pbin";
const std::string kGoldenXml = TV_SCENE_FIXTURES "/../../golden/scene/saved_fields.xml";

class SavedFields : public ShaderSceneTest {
protected:
    PDatabase* loadBytes(const char* name, const std::vector<uint8_t>& bytes)
    {
        PDatabase* db = PDatabase::find(PDatabase::create(name, nullptr));
        EXPECT_NE(db, nullptr);
        SceneMemoryStream in(bytes);
        EXPECT_EQ(db->load(in), kPOk) << name;
        return db;
    }
    static std::vector<uint8_t> xmlBytes(PDatabase* db)
    {
        const std::string text = saveXml(db);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
};

TEST_F(SavedFields, TheFixtureSavesAsStoredFilesHoldIt)
{
    PDatabase* db = loadBytes("fixture", readFile(kFixture));
    EXPECT_EQ(saveBinary(db), readFile(kGoldenBinary));
    EXPECT_EQ(xmlBytes(db), readFile(kGoldenXml));
}

// A load lists a type's objects in the reverse of the file's order, so the
// files saved from either stored file agree with each other.
TEST_F(SavedFields, EachEncodingGivesTheOtherBack)
{
    PDatabase* fromBinary = loadBytes("from binary", readFile(kGoldenBinary));
    PDatabase* fromXml = loadBytes("from xml", readFile(kGoldenXml));
    EXPECT_EQ(xmlBytes(fromBinary), xmlBytes(fromXml));
    EXPECT_EQ(saveBinary(fromBinary), saveBinary(fromXml));
}

// Each saved field with the value it has after a pass through the binary
// encoding: the line of its element in the XML saved from that.
TEST_F(SavedFields, EverySavedFieldComesBack)
{
    struct Case {
        const char* element; // the start of the element's line
        const char* field;
    };
    const Case cases[] = {
        {"<BINARYOBJECT binaryDataSize=\"0\"", "id=\"empty blob\""},
        {"<BINARYOBJECT binaryDataSize=\"5\"", "id=\"bytes\""},
        {"0 7f 80 fe ff", ""},
        {"<SKELETON matrixCount=\"0\"", "id=\"no bones\""},
        {"<SKELETON matrixCount=\"2\"", "id=\"bones\""},
        {"2.500000000e-01 -5.000000000e-01 7.500000000e-01", ""},
        {"-1.000000000e+00 2.000000000e+00", "8.000000000e+00"},
        {"9.000000000e+00 1.000000000e+01", "1.600000000e+01"},
        {"<SHADERPROGRAM codeCount=\"0\"", "id=\"no code\""},
        {"<SHADERPROGRAM codeCount=\"3\"", "id=\"program\""},
        {"<SHADERPROGRAMCODE codeSize=\"4\"", "profileType=\"1\" profile=\"2\" parameterCount=\"2\" streamCount=\"3\""},
        {"<SHADERPROGRAMCODE codeSize=\"4\"", "codeType=\"HLSLSource\" codeEntry=\"main\""},
        {"61 62 63 0", ""},
        {"<CGSTREAM cgStreamName=\"IN.position\"", "cgStreamDataType=\"float3\" cgStreamRenderType=\"Vertex\""},
        {"<CGSTREAM cgStreamName=\"IN.uv\"", "cgStreamDataType=\"float2\"  />"},
        {"<CGSTREAM cgStreamDataType=\"float4\"", "cgStreamRenderType=\"Color\"  />"},
        {"<SHADERINPUTDEFINITION name=\"diffuse\"", "type=\"texture2d\""},
        // Source text ends where its effect-file section begins.
        {"<SHADERPROGRAMCODE codeSize=\"4\" profileType=\"3\"", "codeType=\"HLSLSource\""},
        {"78 3b 20 0", ""},
        {"<SHADERPROGRAMCODE codeSize=\"0\" profileType=\"-1\" profile=\"0\"", "streamCount=\"0\" >"},
        {"<D3DSHADER passCount=\"0\"", "id=\"no passes\""},
        {"<D3DSHADER passCount=\"2\"", "streamCount=\"3\" parameterCount=\"1\" id=\"passes\""},
        {"<D3DPASS >\n<D3DSTATE", ""},
    };
    const std::vector<uint8_t> bytes = xmlBytes(loadBytes("through binary", readFile(kGoldenBinary)));
    const std::string text(bytes.begin(), bytes.end());
    for (const Case& c : cases) {
        const size_t at = text.find(c.element);
        ASSERT_NE(at, std::string::npos) << c.element << "\n" << text;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find(c.field), std::string::npos) << line;
    }
}

} // namespace
