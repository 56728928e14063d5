// Render data: data blocks and their streams, render streams, and the
// bindings of bound objects to render interfaces.
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PDataType.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tvtest::RecordingRenderInterface;

// Looks the type up in two steps, name to id and id to descriptor, so the tests can spell a type
// as "float3" and still hand over the pointer that a stream layout takes.
const PDataType* dataType(const char* name) { return PDataType::get(PDataType::findByName(name)); }

// Each test gets a database named "render" in m_db and builds its blocks there with block() or
// vertices(). save() turns a database into bytes, and load() reads bytes into another, freshly
// named one, so a round trip never reads back into its source.
class SceneRenderData : public SceneLibraryTest {
protected:
    // The base fixture is set up first, before any database is created. A fatal failure here makes
    // the test framework skip the test body, so the tests use m_db without checking it.
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        m_db = PDatabase::find(PDatabase::create("render", nullptr));
        ASSERT_NE(m_db, nullptr);
    }

    // Creates an empty block with no layout yet. The check is EXPECT because the fatal ASSERT
    // forms only compile in functions that return void; a failed creation is therefore reported,
    // but the caller still gets the pointer.
    PDataBlock* block(const char* id)
    {
        PResult result = kPOk;
        PDataBlock* b = m_db->createDataBlock(id, &result);
        EXPECT_EQ(result, kPOk);
        return b;
    }

    // A block of float3 "Vertex" elements 1, 2, 3, 4, 5, 6 ...
    PDataBlock* vertices(const char* id, uint32_t count)
    {
        // The block keeps its default flags, so initSingleStream gives it local data of count
        // times 12 bytes, which the loop below fills completely.
        PDataBlock* b = block(id);
        EXPECT_EQ(b->initSingleStream(count, dataType("float3"), PRenderType::find("Vertex")), kPOk);
        // Float i holds i + 1.25, so the first is 1.25 and the one at index 4 is 5.25. These
        // values are exact in binary floating point, which lets tests compare them with plain
        // equality.
        auto* floats = static_cast<float*>(b->getLocalData());
        for (uint32_t i = 0; i < count * 3; ++i)
            floats[i] = float(i + 1) + 0.25f;
        return b;
    }

    // Writes the whole database in one of the two encodings and returns the bytes. The file object
    // lives in an inner scope, so it is gone before the stream under it is closed and read.
    std::vector<uint8_t> save(PDatabase* db, bool binary)
    {
        SceneMemoryStream out;
        PResult result;
        if (binary) {
            PBinaryFile file(&out, db);
            result = db->save(file);
        } else {
            PXmlFile file(&out, db);
            result = db->save(file);
        }
        EXPECT_EQ(result, kPOk);
        out.close();
        return out.written();
    }

    // A new database loaded from the bytes.
    PResult load(const std::vector<uint8_t>& bytes, PDatabase** into)
    {
        // The counter is static and so keeps rising across calls and tests: the databases are
        // named "loaded0", "loaded1" and so on, and no two loads share a name.
        static int serial = 0;
        *into = PDatabase::find(PDatabase::create(("loaded" + std::to_string(serial++)).c_str(), nullptr));
        // The database is handed out before loading starts, so the caller has it even when the
        // load fails. Links are not resolved here; a test that follows one calls resolveAllLinks
        // itself.
        SceneMemoryStream in(bytes);
        return (*into)->load(in);
    }

    // Found anew in SetUp for each test; the blocks and streams under test are created in it.
    PDatabase* m_db = nullptr;
};

// Everything that must stand before the objects in an XML file; with the tail it lets a test write
// only the elements it is about.
const std::string kRenderXmlHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                             "<PSSGFILE version=\"2.3.0.0\">\n<PSSGDATABASE >\n";
const std::string kRenderXmlTail = "</PSSGDATABASE>\n</PSSGFILE>\n";

// Wraps the body in the fixed head and tail and returns it as bytes, the form load() takes. The
// body is not checked, so malformed elements can be passed on purpose.
std::vector<uint8_t> renderXml(const std::string& body)
{
    const std::string text = kRenderXmlHead + body + kRenderXmlTail;
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string renderText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ------------------------------------------------------------------ layout

TEST_F(SceneRenderData, InitStreamsLaysOutOneInterleavedLayout)
{
    // float3 takes 12 bytes and float2 takes 8, so the second stream starts at 12, both share a
    // stride of 20, and four elements fill 80 bytes.
    PDataBlock* b = block("b");
    const PStreamLayout layouts[] = {{PRenderType::find("Vertex"), dataType("float3")},
                                 {PRenderType::find("ST"), dataType("float2")}};
    ASSERT_EQ(b->initStreams(4, 2, layouts), kPOk);
    EXPECT_EQ(b->getStreamCount(), 2u);
    EXPECT_EQ(b->getStream(0).offset, 0u);
    EXPECT_EQ(b->getStream(1).offset, 12u);
    EXPECT_EQ(b->getStream(0).stride, 20u);
    EXPECT_EQ(b->getStream(1).stride, 20u);
    EXPECT_EQ(b->getSize(), 80u);
    EXPECT_EQ(b->getElementCount(), 4u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->getLocalData()) % PDataBlock::kLocalAlignment, 0u);
    // Index 2 lies past the stream count of 2 but is still readable: a block has three stream
    // slots in place, and a slot not in use reports the NULL types instead of a null pointer.
    EXPECT_EQ(b->getStream(2).renderType, PRenderType::nullType()) << "unused streams stay NULL";
    EXPECT_STREQ(b->getStream(2).dataType->name, "NULL");
}

// Tries one refused layout after another on a block that already holds data, then checks that its
// size, counts and contents are still those of the first layout.
TEST_F(SceneRenderData, RefusedLayoutsLeaveTheBlockAsItWas)
{
    PDataBlock* b = vertices("b", 4); // 48 bytes
    PRenderType* vertex = PRenderType::find("Vertex");
    const PStreamTypeIdLayout unknownId[] = {{PDataType::kUnknown, vertex}};
    const PStreamTypeIdLayout nullType[] = {{2, nullptr}};
    const PStreamTypeIdLayout four[] = {{2, vertex}, {1, vertex}, {0, vertex}, {0, vertex}};
    // A float4x4 is 64 bytes, and 0x4000000 elements of it make exactly 2 to the 32nd, which would
    // wrap to a size of 0 in 32 bits.
    const PStreamLayout wide[] = {{vertex, dataType("float4x4")}};
    struct Case {
        const char* what;
        PResult result;
        PResult expected;
    };
    // The calls run while this table is being built, in the order written, so all of them have
    // been made before the first result is compared. The state checks after the loop therefore
    // cover every refusal at once.
    const Case cases[] = {
        {"id 37 names no data type", b->initStreamsByTypeId(8, 1, unknownId), kPInvalid},
        {"a null render type", b->initStreamsByTypeId(8, 1, nullType), kPInvalid},
        {"four streams", b->initStreamsByTypeId(8, 4, four), kPInvalid},
        {"null pairs", b->initStreamsByTypeId(8, 1, nullptr), kPNullPointer},
        {"null layouts", b->initStreams(8, 1, nullptr), kPNullPointer},
        {"count times stride past 32 bits", b->initStreams(0x4000000, 1, wide), kPInvalid},
        {"a fourth in-place stream", b->setStreamCount(4), kPInvalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(b->getSize(), 48u);
    EXPECT_EQ(b->getElementCount(), 4u);
    EXPECT_EQ(b->getStreamCount(), 1u);
    // The first float written by vertices() is still there, so no refused call replaced or cleared
    // the data.
    EXPECT_EQ(static_cast<float*>(b->getLocalData())[0], 1.25f);

    // Id 0 is float with 4 bytes, and the pair with id 36 and the NULL render type is accepted but
    // adds no bytes: three elements come to 12, not more.
    const PStreamTypeIdLayout builtIn[] = {{0, vertex}, {36, PRenderType::nullType()}};
    ASSERT_EQ(b->initStreamsByTypeId(3, 2, builtIn), kPOk);
    EXPECT_STREQ(b->getStream(0).dataType->name, "float");
    EXPECT_EQ(b->getSize(), 12u);

    // Out of memory: size, data and count unchanged.
    sceneFailAllocationsAfter(0);
    // The check must not be a fatal one: leaving the test here would skip the next line, and
    // allocations would go on failing for whatever runs afterwards.
    EXPECT_EQ(b->initSingleStream(100, dataType("float3"), vertex), kPOutOfMemory);
    sceneFailAllocationsAfter(-1);
    // Still the 12 bytes and 3 elements of the layout before, not the 1200 bytes and 100 elements
    // just asked for.
    EXPECT_EQ(b->getSize(), 12u);
    EXPECT_EQ(b->getElementCount(), 3u);
}

// Byte order is swapped per component and only inside stream elements: 16-bit parts change places
// in pairs, single bytes stay, and bytes outside the streams are left alone.
TEST_F(SceneRenderData, SwapTouchesOnlyWhatTheStreamsCover)
{
    PDataBlock* b = block("b");
    // Two elements of ushort2 at 0 and uchar4 at 4 (stride 8), in 20 bytes
    // of which the last 4 belong to no stream.
    const PStreamLayout two[] = {{nullptr, dataType("ushort2")}, {nullptr, dataType("uchar4")}};
    // The two streams cover 2 times 8, that is 16 bytes; the larger size set next leaves bytes 16
    // to 19 without a stream.
    ASSERT_EQ(b->initStreams(2, 2, two), kPOk);
    ASSERT_EQ(b->setSize(20), kPOk);
    auto* bytes = static_cast<uint8_t*>(b->getLocalData());
    for (int i = 0; i < 20; ++i)
        bytes[i] = uint8_t(i);
    ASSERT_EQ(b->swapLocalData(bytes), kPOk);
    // Bytes 0 to 3 and 8 to 11 are the ushort2 values, so each pair is reversed: 0 1 2 3 becomes 1
    // 0 3 2. The uchar4 values at 4 and 12 and the uncovered tail keep their order.
    const uint8_t expected[20] = {1, 0, 3, 2, 4, 5, 6, 7, 9, 8, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19};
    EXPECT_EQ(std::memcmp(bytes, expected, 20), 0);
    EXPECT_EQ(b->swapLocalData(nullptr), kPNullPointer);

    // A layout that outgrew its data is refused, nothing touched.
    ASSERT_EQ(b->setSize(12), kPOk);
    // The pointer is fetched again because changing the size may have moved the data. Two elements
    // of stride 8 need 16 bytes, and now there are only 12.
    bytes = static_cast<uint8_t*>(b->getLocalData());
    for (int i = 0; i < 12; ++i)
        bytes[i] = uint8_t(i);
    // The first element would still fit, so the refusal has to come before any swapping; otherwise
    // bytes 0 and 1 would read 1 and 0 below.
    EXPECT_EQ(b->swapLocalData(bytes), kPInvalid);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
}

// ------------------------------------------------------------------ files

struct EncodingCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // True saves through PBinaryFile, false through PXmlFile. Loading takes no such choice: load()
    // is the same for both encodings.
    bool binary;
};

// Adds the encoding parameter to the fixture, so the same round trip runs once for each encoding.
class SceneRenderDataFiles : public SceneRenderData, public ::testing::WithParamInterface<EncodingCase> {};

// Saves a block with data, a block without data and a render stream, loads them into a second
// database and compares. The stream must end up on the loaded block, not on the one it was saved
// from.
TEST_P(SceneRenderDataFiles, BlocksAndStreamsSurviveASaveAndLoad)
{
    PDataBlock* v = vertices("v", 3);
    PDataBlock* bare = block("bare");
    // The flag has to go before initStreams, which then records the layout and size without
    // allocating: five half2 elements of 4 bytes give a size of 20 and a null data pointer.
    ASSERT_EQ(bare->setFlags(bare->getFlags() & ~PRenderInterfaceBound::kLocalData), kPOk);
    const PStreamLayout uv[] = {{PRenderType::find("ST"), dataType("half2")}};
    ASSERT_EQ(bare->initStreams(5, 1, uv), kPOk);
    EXPECT_EQ(bare->getLocalData(), nullptr);
    PRenderStream* stream = m_db->createRenderStream("s");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->setDataBlock(v, 0), kPOk);

    const std::vector<uint8_t> bytes = save(m_db, GetParam().binary);
    PDatabase* back = nullptr;
    ASSERT_EQ(load(bytes, &back), kPOk);
    // The render stream's reference to its block is a link by id, which is only followed here;
    // getDataBlock below depends on this call.
    ASSERT_EQ(PDatabase::resolveAllLinks(false), kPOk);

    auto* loaded = static_cast<PDataBlock*>(back->findObject("v"));
    ASSERT_NE(loaded, nullptr);
    // Fatal, because the comparison on the next line reads 36 bytes from the loaded block and
    // would run past a smaller one.
    ASSERT_EQ(loaded->getSize(), 36u);
    EXPECT_EQ(std::memcmp(loaded->getLocalData(), v->getLocalData(), 36), 0) << "the floats read back as saved";
    EXPECT_EQ(loaded->getStream(0).renderType, PRenderType::find("Vertex"));
    EXPECT_EQ(loaded->getFlags(), PRenderInterfaceBound::kDefaultFlags);

    auto* loadedBare = static_cast<PDataBlock*>(back->findObject("bare"));
    ASSERT_NE(loadedBare, nullptr);
    EXPECT_FALSE(loadedBare->hasFlag(PRenderInterfaceBound::kLocalData));
    EXPECT_EQ(loadedBare->getLocalData(), nullptr);
    EXPECT_EQ(loadedBare->getSize(), 20u);
    EXPECT_STREQ(loadedBare->getStream(0).dataType->name, "half2");

    auto* loadedStream = static_cast<PRenderStream*>(back->findObject("s"));
    ASSERT_NE(loadedStream, nullptr);
    EXPECT_EQ(loadedStream->getDataBlock(), loaded);
    EXPECT_EQ(loadedStream->getSubStream(), 0);
    EXPECT_EQ(loadedStream->getStride(), 12u);
    EXPECT_EQ(loadedStream->getElementCount(), 3u);
    // Index 4 is the second float of the second element, 4 + 1.25, reached through the loaded
    // stream and its block.
    EXPECT_EQ(static_cast<float*>(loadedStream->getDataPointer())[4], 5.25f);
}

// The lambda takes the case's name, so the two runs are told apart as "binary" and "xml" instead
// of by number.
INSTANTIATE_TEST_SUITE_P(Encodings, SceneRenderDataFiles,
                         ::testing::Values(EncodingCase{"binary", true}, EncodingCase{"xml", false}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// Compares the exact opening tags. Flags left at their defaults do not appear, while
// allocationStrategy is written for both blocks, even for "v", whose flags were never changed.
TEST_F(SceneRenderData, FileFormWritesOnlyWhatDiffersFromTheDefaults)
{
    vertices("v", 1);
    PDataBlock* bare = block("bare");
    ASSERT_EQ(bare->setFlags((bare->getFlags() & ~PRenderInterfaceBound::kLocalData) |
                             PRenderInterfaceBound::kDiscardLocalAfterBind),
              kPOk);
    ASSERT_EQ(bare->initSingleStream(2, dataType("float"), PRenderType::find("Vertex")), kPOk);
    const std::string text = renderText(save(m_db, false));
    // The sizes tell the blocks apart, 12 for one float3 and 8 for two floats. If the tag is
    // missing, find gives npos and substr throws, which also fails the test.
    const std::string v = text.substr(text.find("<DATABLOCK streamCount=\"1\" size=\"12\""));
    EXPECT_EQ(v.substr(0, v.find('>')), "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"1\" "
                                        "allocationStrategy=\"128\" id=\"v\" ");
    const std::string b = text.substr(text.find("<DATABLOCK streamCount=\"1\" size=\"8\""));
    EXPECT_EQ(b.substr(0, b.find('>')), "<DATABLOCK streamCount=\"1\" size=\"8\" elementCount=\"2\" localData=\"0\" "
                                        "discardLocalAfterBind=\"1\" allocationStrategy=\"128\" id=\"bare\" ");
    EXPECT_EQ(b.find("DATABLOCKDATA"), b.find("DATABLOCKDATA", b.find("id=\"bare\""))) << "no data without local data";
    // The text is cut at this block's closing tag, so data belonging to a block further on in the
    // file cannot count.
    EXPECT_EQ(b.substr(0, b.find("</DATABLOCK>")).find("DATABLOCKDATA"), std::string::npos);
}

TEST_F(SceneRenderData, FlagsReadWithDefaultsAndKnownStrategiesOnly)
{
    struct Case {
        const char* attributes;
        uint32_t flags;
    };
    // The base 0x99 is 128 + 16 + 8 + 1. The second row gives 153 - 128 + 192 + 2 = 219. In the
    // third, strategy 64 is not taken over, so 128 stays and only the 8 of prioritizeRead goes,
    // leaving 145. The last trades 16 for 4 and gives 141.
    const Case cases[] = {
        {"", PRenderInterfaceBound::kDefaultFlags},
        {"allocationStrategy=\"192\" isRenderTarget=\"1\" ", 0x99u - 128 + 192 + 2},
        {"allocationStrategy=\"64\" prioritizeRead=\"0\" ", 0x99u - 8},
        {"automaticBind=\"0\" allocateSystem=\"1\" ", 0x99u - 16 + 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "b" + std::to_string(n++);
        PDatabase* db = nullptr;
        ASSERT_EQ(load(renderXml("<DATABLOCK streamCount=\"0\" size=\"0\" elementCount=\"0\" " + std::string(c.attributes) +
                               "id=\"" + id + "\" ></DATABLOCK>\n"),
                       &db),
                  kPOk)
            << c.attributes;
        auto* b = static_cast<PDataBlock*>(db->findObject(id.c_str()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getFlags(), c.flags) << c.attributes;
    }
}

TEST_F(SceneRenderData, MalformedBlocksAreCorrupt)
{
    // One float3 stream that fits a 12-byte block with one element exactly; the cases below break
    // a single thing around it.
    const std::string stream = "<DATABLOCKSTREAM renderType=\"Vertex\" dataType=\"float3\" offset=\"0\" stride=\"12\" />\n";
    // Twelve bytes in hexadecimal, high byte first: 3f a0 0 0 is 1.25, then come 2.25 and 3.25.
    const std::string data12 = "<DATABLOCKDATA >\n3f a0 0 0 40 10 0 0 40 50 0 0\n</DATABLOCKDATA>\n";
    struct Case {
        const char* what;
        std::string body;
    };
    // Two rows turn on arithmetic. With two elements the stream needs 24 of 12 bytes. The offset
    // 4294967292 is 4 below 2 to the 32nd, so adding 12 in 32 bits wraps to 8 and would look as if
    // it fitted.
    const Case cases[] = {
        {"four streams", "<DATABLOCK streamCount=\"4\" size=\"12\" elementCount=\"1\" id=\"b\" >\n" + stream + stream +
                             stream + stream + data12 + "</DATABLOCK>\n"},
        {"a stream past the size",
         "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"2\" id=\"b\" >\n" + stream + data12 + "</DATABLOCK>\n"},
        {"an offset past the size",
         "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"1\" id=\"b\" >\n"
         "<DATABLOCKSTREAM dataType=\"float3\" offset=\"4294967292\" stride=\"12\" />\n" +
             data12 + "</DATABLOCK>\n"},
        {"data shorter than the size", "<DATABLOCK streamCount=\"1\" size=\"16\" elementCount=\"1\" id=\"b\" >\n" +
                                           stream + data12 + "</DATABLOCK>\n"},
        {"no data", "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"1\" id=\"b\" >\n" + stream +
                        "</DATABLOCK>\n"},
        {"an unknown data type", "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"1\" id=\"b\" >\n"
                                 "<DATABLOCKSTREAM dataType=\"float5\" offset=\"0\" stride=\"12\" />\n" +
                                     data12 + "</DATABLOCK>\n"},
        {"no stride", "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"1\" id=\"b\" >\n"
                      "<DATABLOCKSTREAM dataType=\"float3\" offset=\"0\" />\n" +
                          data12 + "</DATABLOCK>\n"},
        {"no element count", "<DATABLOCK streamCount=\"1\" size=\"12\" id=\"b\" >\n" + stream + data12 +
                                 "</DATABLOCK>\n"},
        {"a size past the file", "<DATABLOCK streamCount=\"1\" size=\"2000000000\" elementCount=\"1\" id=\"b\" >\n" +
                                     stream + data12 + "</DATABLOCK>\n"},
        {"a render stream without its block", "<RENDERSTREAM subStream=\"0\" id=\"s\" ></RENDERSTREAM>\n"},
        {"a render stream without its index", "<RENDERSTREAM dataBlock=\"#b\" id=\"s\" ></RENDERSTREAM>\n"},
    };
    for (const Case& c : cases) {
        PDatabase* db = nullptr;
        // Each body goes into its own database, so what a failed load leaves behind cannot affect
        // the next case.
        EXPECT_EQ(load(renderXml(c.body), &db), kPCorrupt) << c.what;
    }
    // The same block whole loads.
    PDatabase* db = nullptr;
    // This shows that the shared stream and data text is sound, so the refusals above come from
    // the one thing each row changes.
    EXPECT_EQ(load(renderXml("<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"1\" id=\"b\" >\n" + stream +
                           data12 + "</DATABLOCK>\n"),
                   &db),
              kPOk);
}

// The index of the first occurrence of the block's size attribute in a
// binary file: its attribute id, 4 bytes, the value.
size_t findSizeValue(const std::vector<uint8_t>& bytes, uint32_t size)
{
    // Both numbers are stored high byte first: for 0x1234 the pattern is 0 0 0 4 0 0 12 34 in
    // hexadecimal. The result points past the length, at the value's first byte, or is the file's
    // size when nothing matches.
    const uint8_t pattern[8] = {0, 0, 0, 4, uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    // Adding 8 on the left keeps the comparison inside the file and, unlike subtracting 8 from an
    // unsigned size, does not wrap for a file shorter than that.
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], pattern, 8) == 0)
            return i + 4;
    return bytes.size();
}

TEST_F(SceneRenderData, BinaryDataMustHoldExactlyTheSize)
{
    // 0x1234 bytes of data, of which the stream covers the first 48.
    PDataBlock* b = vertices("b", 4);
    ASSERT_EQ(b->setSize(0x1234), kPOk);
    // Zeros cannot contain the pattern searched for, so a match never lies inside the block's
    // data.
    std::memset(b->getLocalData(), 0, 0x1234);
    const std::vector<uint8_t> good = save(m_db, true);
    const size_t at = findSizeValue(good, 0x1234);
    // No match gives the file's size, and the writes below would then go past the end of the copy.
    ASSERT_LT(at, good.size());
    // One size is 4 bytes too large and one 4 too small. The upper two bytes of the value are zero
    // in all three sizes, so patching the last two is enough.
    for (uint32_t size : {0x1238u, 0x1230u}) {
        std::vector<uint8_t> bad = good;
        bad[at + 2] = uint8_t(size >> 8);
        bad[at + 3] = uint8_t(size);
        PDatabase* db = nullptr;
        EXPECT_EQ(load(bad, &db), kPCorrupt) << std::hex << size;
    }
    PDatabase* db = nullptr;
    // The unpatched file loads, so the changed size alone causes the refusals.
    EXPECT_EQ(load(good, &db), kPOk);
}

// ------------------------------------------------------------------ render streams

TEST_F(SceneRenderData, RenderStreamsReadTheirBlocksStream)
{
    PDataBlock* b = block("b");
    const PStreamLayout layouts[] = {{PRenderType::find("Vertex"), dataType("float3")},
                                 {PRenderType::find("ST"), dataType("float2")}};
    ASSERT_EQ(b->initStreams(4, 2, layouts), kPOk);
    PRenderStream* s = m_db->createRenderStream("s");
    ASSERT_NE(s, nullptr);
    // A new render stream has no block and index -1, and its getters must answer null or 0 in that
    // state.
    EXPECT_EQ(s->getSubStream(), -1);
    EXPECT_EQ(s->getDataPointer(), nullptr) << "no block";
    EXPECT_EQ(s->getElementCount(), 0u);
    // The element count belongs to the block and is known without a valid index, whereas pointer
    // and stride need one.
    ASSERT_EQ(s->setDataBlock(b, -1), kPOk);
    EXPECT_EQ(s->getDataPointer(), nullptr) << "sub-stream -1";
    EXPECT_EQ(s->getStride(), 0u);
    EXPECT_EQ(s->getElementCount(), 4u);
    // Setting an index past the block's streams is accepted; it shows only when the pointer is
    // asked for.
    ASSERT_EQ(s->setDataBlock(b, 2), kPOk);
    EXPECT_EQ(s->getDataPointer(), nullptr) << "past the stream count";
    ASSERT_EQ(s->setDataBlock(b, 1), kPOk);
    // Sub-stream 1 is the float2 after the 12 bytes of float3, stepping by the full interleaved
    // stride of 20.
    EXPECT_EQ(s->getDataPointer(), static_cast<uint8_t*>(b->getLocalData()) + 12);
    EXPECT_EQ(s->getStride(), 20u);

    // A clone points at the same block with the same index.
    PResult result = kPOk;
    auto* copy = static_cast<PRenderStream*>(s->clone(nullptr, &result));
    ASSERT_EQ(result, kPOk);
    EXPECT_EQ(copy->getDataBlock(), b);
    EXPECT_EQ(copy->getSubStream(), 1);
    delete copy;

    // Local data dropped after binding: no pointer.
    RecordingRenderInterface ri;
    ASSERT_EQ(b->setFlags(b->getFlags() | PRenderInterfaceBound::kDiscardLocalAfterBind), kPOk);
    // The first bind makes the interface's copy and then drops the local data, so the stream that
    // read from it must now answer null.
    ASSERT_NE(ri.getBoundData(b, nullptr), nullptr);
    EXPECT_EQ(s->getDataPointer(), nullptr);
    // The block outlives the interface, which is local to this test, so its binding is released
    // while the interface still exists.
    b->releasePlatformData();
}

// A link whose target exists but is not a data block must load, fail at resolving and keep its
// text, whether the target stands before or after the stream in the file.
TEST_F(SceneRenderData, ALinkToTheWrongKindFailsTheSameInEitherOrder)
{
    const std::string target = "<BINARYOBJECT binaryDataSize=\"0\" id=\"notABlock\" ></BINARYOBJECT>\n";
    const std::string stream = "<RENDERSTREAM dataBlock=\"#notABlock\" subStream=\"0\" id=\"s\" ></RENDERSTREAM>\n";
    for (const std::string& body : {target + stream, stream + target}) {
        PDatabase* db = nullptr;
        ASSERT_EQ(load(renderXml(body), &db), kPOk) << body;
        EXPECT_EQ(PDatabase::resolveAllLinks(false), 2) << "resolving fails it";
        auto* s = static_cast<PRenderStream*>(db->findObject("s"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getDataBlock(), nullptr);
        // The stream has no block to take an id from, so the link's original text must have been
        // kept for saving.
        EXPECT_NE(renderText(save(db, false)).find("dataBlock=\"#notABlock\""), std::string::npos)
            << "the text is written back";
        // resolveAllLinks is not called on one database, so this one is removed before the next
        // round and its failed link cannot be met again there.
        PDatabase::destroy(db->getHandle());
    }
}

TEST_F(SceneRenderData, DataBlockCopiesTakeLayoutFlagsAndBytes)
{
    PDataBlock* v = vertices("v", 2);
    // A flag outside the defaults is set so that the comparison would notice a copy that merely
    // started with default flags.
    ASSERT_EQ(v->setFlags(v->getFlags() | PRenderInterfaceBound::kAllocateSystem), kPOk);
    PResult result = kPOk;
    auto* copy = static_cast<PDataBlock*>(v->clone(nullptr, &result));
    ASSERT_EQ(result, kPOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFlags(), v->getFlags());
    EXPECT_EQ(copy->getSize(), 24u);
    EXPECT_EQ(copy->getElementCount(), 2u);
    EXPECT_EQ(copy->getStream(0).stride, 12u);
    // Different addresses but equal bytes: the copy has its own 24 bytes, and deleting it leaves
    // the source's data alone.
    EXPECT_NE(copy->getLocalData(), v->getLocalData());
    EXPECT_EQ(std::memcmp(copy->getLocalData(), v->getLocalData(), 24), 0);
    delete copy;
}

// ------------------------------------------------------------------ bindings

TEST_F(SceneRenderData, BindingsArePerInterfaceNewestInPlace)
{
    PDataBlock* b = vertices("b", 2);
    RecordingRenderInterface first;
    RecordingRenderInterface second;
    PPlatformData* a = first.getBoundData(b, nullptr);
    PPlatformData* c = second.getBoundData(b, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(first.count("createDataBlockData"), 1);
    EXPECT_EQ(first.getBoundData(b, nullptr), a) << "made once";
    EXPECT_EQ(first.count("createDataBlockData"), 1);
    // The second interface bound last, so it holds the record in the block and the first has moved
    // to the one behind it.
    const PRenderInterfaceBound::Binding* inPlace = b->firstBinding();
    EXPECT_EQ(inPlace->interfaceId, second.getId()) << "the newest is in place";
    ASSERT_NE(inPlace->next, nullptr);
    EXPECT_EQ(inPlace->next->interfaceId, first.getId());
    EXPECT_EQ(inPlace->next->next, nullptr);

    // Removing the in-place binding lets the next take its place.
    b->removeBinding(&second);
    EXPECT_EQ(b->firstBinding()->interfaceId, first.getId());
    EXPECT_EQ(b->firstBinding()->next, nullptr);
    EXPECT_EQ(second.count("releaseDataBlockData"), 0) << "removing does not release";
    second.releaseDataBlockData(c); // what the back end would do itself

    // The serial is read before the release, since the platform data behind the pointer is not to
    // be used afterwards.
    const int32_t serialA = RecordingRenderInterface::serialOf(a);
    b->releasePlatformData();
    EXPECT_EQ(first.count("releaseDataBlockData"), 1);
    EXPECT_EQ(first.last("releaseDataBlockData")->serial, serialA);
    // Interface id 0 marks the record in the block as empty; the record itself is always there, so
    // firstBinding can be followed without a null check.
    EXPECT_EQ(b->firstBinding()->interfaceId, 0u);
    EXPECT_EQ(first.liveCopies(), 0);
}

TEST_F(SceneRenderData, DirtyWordsReachTheNextUpdate)
{
    PDataBlock* b = vertices("b", 2);
    RecordingRenderInterface ri;
    ASSERT_NE(ri.getBoundData(b, nullptr), nullptr);
    // Only the size is marked. The update must carry the size bit without the contents bit, and
    // the upper 28 bits of the word arrive set.
    b->markDirty(false, true);
    ri.getBoundData(b, nullptr);
    ASSERT_EQ(ri.count("updateDataBlockData"), 1);
    const uint32_t dirty = ri.last("updateDataBlockData")->word;
    EXPECT_EQ(dirty & PRenderInterfaceBound::kDirtySize, PRenderInterfaceBound::kDirtySize);
    EXPECT_EQ(dirty & PRenderInterfaceBound::kDirtyContents, 0u);
    EXPECT_EQ(dirty & 0xFFFFFFF0u, 0xFFFFFFF0u);
    // Delivering the update clears the dirty state, so an unchanged block causes no second one.
    ri.getBoundData(b, nullptr);
    EXPECT_EQ(ri.count("updateDataBlockData"), 1) << "clean until changed again";

    // A new size of local data: contents and size.
    ASSERT_EQ(b->setSize(48), kPOk);
    ri.getBoundData(b, nullptr);
    EXPECT_EQ(ri.last("updateDataBlockData")->word & 3u, 3u);
    // Going dynamic drops the copies; a new one is made on the next bind.
    b->setDynamic(true);
    EXPECT_EQ(ri.count("releaseDataBlockData"), 1);
    EXPECT_TRUE(b->isDynamic());
    ASSERT_NE(ri.getBoundData(b, nullptr), nullptr);
    EXPECT_EQ(ri.count("createDataBlockData"), 2);
    // Setting the value it already has must keep the copy; only a change releases.
    b->setDynamic(true);
    EXPECT_EQ(ri.count("releaseDataBlockData"), 1) << "no change, no release";
}

// Runs once with the keep setting off and once with it on. The local data and its flag must go
// together or stay together.
TEST_F(SceneRenderData, LocalDataIsDroppedAfterTheFirstBindUnlessKept)
{
    for (bool keep : {false, true}) {
        PDataBlock* b = vertices(keep ? "kept" : "dropped", 2);
        ASSERT_EQ(b->setFlags(b->getFlags() | PRenderInterfaceBound::kDiscardLocalAfterBind), kPOk);
        RecordingRenderInterface ri;
        // The setting is static and shared by all blocks, so it is switched on for this one bind
        // and reset right after it.
        PRenderInterfaceBound::setKeepLocalData(keep);
        ASSERT_NE(ri.getBoundData(b, nullptr), nullptr);
        PRenderInterfaceBound::setKeepLocalData(false);
        EXPECT_EQ(b->getLocalData() != nullptr, keep);
        EXPECT_EQ(b->hasFlag(PRenderInterfaceBound::kLocalData), keep);
        b->releasePlatformData();
    }
}

TEST_F(SceneRenderData, FailedBindsRecordNothing)
{
    PDataBlock* b = vertices("b", 2);
    RecordingRenderInterface ri;
    ri.failCreates = true;
    EXPECT_EQ(ri.getBoundData(b, nullptr), nullptr);
    // A failed creation must leave the record in the block empty, not filled with a null copy.
    EXPECT_EQ(b->firstBinding()->interfaceId, 0u);
    ri.failCreates = false;
    RecordingRenderInterface other;
    // This takes the record inside the block, so binding ri as well needs a newly allocated one,
    // which is where the failing allocation strikes.
    ASSERT_NE(other.getBoundData(b, nullptr), nullptr);
    // The second binding's record cannot be had: the copy goes back.
    sceneFailAllocationsAfter(0);
    EXPECT_EQ(ri.getBoundData(b, nullptr), nullptr);
    sceneFailAllocationsAfter(-1);
    // The copy had already been made when its record failed, so it must have been released again,
    // and the other interface's binding stays as it was.
    EXPECT_EQ(ri.liveCopies(), 0);
    EXPECT_EQ(b->firstBinding()->interfaceId, other.getId());
    EXPECT_NE(ri.getBoundData(b, nullptr), nullptr) << "the next call tries again";
    b->releasePlatformData();
}

TEST_F(SceneRenderData, DestroyingABlockReleasesItsCopiesOnLiveInterfacesOnly)
{
    PDataBlock* b = vertices("b", 2);
    // Declared outside the inner scope so that it is still alive when the block is deleted and its
    // copy has to be released.
    RecordingRenderInterface kept;
    ASSERT_NE(kept.getBoundData(b, nullptr), nullptr);
    {
        RecordingRenderInterface gone;
        ASSERT_NE(gone.getBoundData(b, nullptr), nullptr);
        b->removeBinding(&gone); // as a back end does when it goes
        gone.releaseDataBlockData(const_cast<PPlatformData*>(gone.getBoundData(b, nullptr)));
        b->removeBinding(&gone);
    }
    // By now only the binding to the interface that still lives is left, so the destructor
    // releases one copy there and has no ended interface to call.
    delete b;
    EXPECT_EQ(kept.count("releaseDataBlockData"), 1);
    EXPECT_EQ(kept.liveCopies(), 0);
}

} // namespace
