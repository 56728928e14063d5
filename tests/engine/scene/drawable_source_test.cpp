// Primitive names, index sources and render data sources: setup, dirty
// marks, streams, packets, ownership, and their files.
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/types/PDataType.h"
#include "tests/engine/scene/drawables_fixture.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives the one shared record of a data type, so formats can be compared by pointer, as the
// loading test does.
const PDataType* sourceDataType(const char* name) { return PDataType::get(PDataType::findByName(name)); }

class DrawableSources : public DrawablesTest {};

} // namespace

TEST(Primitives, NamesAndKindsTurnBothWays)
{
    struct Row {
        const char* name;
        int32_t kind;
    };
    // The kinds are written as numbers, not as the constants, so a change of the constants' values
    // would show up here.
    const Row rows[] = {{"points", 0}, {"lineloop", 2}, {"triangles", 4}, {"trianglefan", 6}, {"pointsprite", 9}};
    for (const Row& row : rows) {
        EXPECT_EQ(primitiveByName(row.name), row.kind) << row.name;
        EXPECT_STREQ(primitiveName(row.kind), row.name);
    }
    EXPECT_EQ(primitiveByName("Triangles"), PPrimitive::kNone) << "names are case-sensitive";
    EXPECT_EQ(primitiveByName(nullptr), PPrimitive::kNone);
    EXPECT_STREQ(primitiveName(PPrimitive::kNone), "UNKNOWN") << "10 has no name";
    EXPECT_STREQ(primitiveName(-1), "UNKNOWN");
}

// A setup that succeeds sets the format, both counts and the primitive together, and makes the
// buffer; one with a format that cannot hold indices leaves the source as it was.
TEST_F(DrawableSources, SetupTakesOnlyIndexFormatsAndSizesTheIndices)
{
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    EXPECT_EQ(indices->getPrimitive(), PPrimitive::kNone);
    EXPECT_EQ(indices->setup(sourceDataType("float"), 6, PPrimitive::kTriangles), kPInvalid);
    EXPECT_EQ(indices->getLocalBuffer(), nullptr) << "a refused setup changes nothing";
    ASSERT_EQ(indices->setup(sourceDataType("ushort"), 36, PPrimitive::kTriangles), kPOk);
    EXPECT_EQ(indices->getCount(), 36u);
    EXPECT_EQ(indices->getCapacity(), 36u);
    EXPECT_TRUE(indices->ownsLocalBuffer());
    EXPECT_EQ(indices->getPrimitive(), PPrimitive::kTriangles);
    // The buffer starts on a 128-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(indices->getLocalBuffer()) % 128, 0u);
    // All 36 two-byte indices fit: ASan sees a write past them.
    std::memset(indices->getLocalBuffer(), 0xAB, 36 * 2);

    // Without localData the indices are the caller's.
    auto* remote = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "remote");
    // Cleared before setup, which looks at the flag to decide whether to make a buffer. The count
    // is recorded either way.
    ASSERT_EQ(remote->setFlags(remote->getFlags() & ~PRenderInterfaceBound::kLocalData), kPOk);
    ASSERT_EQ(remote->setup(sourceDataType("uint"), 12, PPrimitive::kLines), kPOk);
    EXPECT_EQ(remote->getLocalBuffer(), nullptr);
    EXPECT_EQ(remote->getCount(), 12u);
    EXPECT_FALSE(remote->ownsLocalBuffer());
}

// The renderer keeps its own copy of an index source. Changes are gathered as dirty bits and
// handed over at the next getBoundData call, which is why each step asks for the data again.
TEST_F(DrawableSources, IndexChangesReachTheBindingsAsDirtyWords)
{
    tvtest::RecordingRenderInterface renderer;
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    ASSERT_EQ(indices->setup(sourceDataType("ushort"), 6, PPrimitive::kTriangles), kPOk);
    // This first call creates the copy. Only with one in place do later changes arrive as updates.
    ASSERT_NE(renderer.getBoundData(indices, nullptr), nullptr);
    struct Step {
        const char* what;
        const char* format;
        uint32_t count;
        uint32_t dirty;
    };
    // Each step builds on the one before, so their order matters. Bit 1 tells the cases apart: the
    // low digit is 1 when count and format are unchanged and 3 when either differs. Bits 2 and 3
    // stay clear in all three.
    const Step steps[] = {
        {"the same shape again", "ushort", 6, 0xFFFFFFF1u},
        {"a new count", "ushort", 9, 0xFFFFFFF3u},
        {"a new format", "uint", 9, 0xFFFFFFF3u},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(indices->allocateIndices(sourceDataType(step.format), step.count), kPOk) << step.what;
        // Passes the gathered bits to the renderer; without it the last update would be the
        // previous step's.
        renderer.getBoundData(indices, nullptr);
        ASSERT_NE(renderer.last("updateIndexSourceData"), nullptr);
        EXPECT_EQ(renderer.last("updateIndexSourceData")->word, step.dirty) << step.what;
    }
    // The renderer is a local and goes before the database that holds the indices, so the copy has
    // to be given up while both still exist.
    indices->releasePlatformData();
    EXPECT_EQ(renderer.liveCopies(), 0);
}

// Setup takes the format and count but makes no buffer, and the renderer is never asked to create
// a copy; null from getBoundData is the normal answer here, not a failure.
TEST_F(DrawableSources, DynamicIndexSourcesKeepNothingOfTheirOwn)
{
    tvtest::RecordingRenderInterface renderer;
    auto* dynamic = add<PDynamicIndexSource>(PTypes::DYNAMICINDEXSOURCE, "dynamic");
    ASSERT_EQ(dynamic->setup(sourceDataType("ushort"), 12, PPrimitive::kTriangleStrip), kPOk);
    EXPECT_EQ(dynamic->getLocalBuffer(), nullptr);
    EXPECT_EQ(dynamic->getCount(), 12u);
    EXPECT_EQ(renderer.getBoundData(dynamic, nullptr), nullptr);
    EXPECT_EQ(renderer.count("createIndexSourceData"), 0);
}

TEST_F(DrawableSources, IndexSourcesDrawTheirIndicesOrTheirPrimitive)
{
    tvtest::RecordingRenderInterface renderer;
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    // Only the primitive is set and no indices exist, so draw falls back to the vertex count it
    // was given.
    indices->setPrimitive(PPrimitive::kPoints);
    EXPECT_TRUE(indices->draw(&renderer, 5));
    ASSERT_NE(renderer.last("drawArrays"), nullptr);
    EXPECT_EQ(renderer.last("drawArrays")->word, 5u) << "no indices: the vertices in order";
    ASSERT_EQ(indices->setup(sourceDataType("uchar"), 3, PPrimitive::kTriangles), kPOk);
    // Makes the recording renderer report a failed draw, to show that draw passes the answer on
    // instead of claiming success.
    renderer.drawResult = false;
    EXPECT_FALSE(indices->draw(&renderer, 5)) << "the back end's answer";
    ASSERT_NE(renderer.last("drawIndexSource"), nullptr);
    EXPECT_EQ(renderer.last("drawIndexSource")->object, indices);
}

// A missing primitive is allowed and reads as none, while a name that is not known makes the file
// corrupt. Format, count and data are required, except that a source without local data has no
// data element to read.
TEST_F(DrawableSources, IndexSourceFilesTable)
{
    struct Row {
        const char* what;
        std::string body;
        PResult result;
        int32_t primitive;
    };
    const std::string data = "<INDEXSOURCEDATA >\n0 1 2\n</INDEXSOURCEDATA>\n";
    // The count is checked before memory is taken for it. As an unsigned number -1 is 4294967295,
    // and at four bytes each the size no longer fits 32 bits, so a size worked out in 32 bits
    // would come out wrong. In rows that fail, the primitive is only a filler and is not looked
    // at.
    const Row rows[] = {
        {"no primitive", "<RENDERINDEXSOURCE format=\"ushort\" count=\"3\" id=\"i\" >\n" + data + "</RENDERINDEXSOURCE>\n",
         kPOk, PPrimitive::kNone},
        {"a primitive", "<RENDERINDEXSOURCE primitive=\"trianglestrip\" format=\"ushort\" count=\"3\" id=\"i\" >\n" + data +
                            "</RENDERINDEXSOURCE>\n",
         kPOk, PPrimitive::kTriangleStrip},
        {"an unknown primitive", "<RENDERINDEXSOURCE primitive=\"hexagons\" format=\"ushort\" count=\"3\" id=\"i\" >\n" +
                                     data + "</RENDERINDEXSOURCE>\n",
         kPCorrupt, 0},
        {"a float format", "<RENDERINDEXSOURCE format=\"float\" count=\"3\" id=\"i\" >\n" + data + "</RENDERINDEXSOURCE>\n",
         kPCorrupt, 0},
        {"no format", "<RENDERINDEXSOURCE count=\"3\" id=\"i\" >\n" + data + "</RENDERINDEXSOURCE>\n", kPCorrupt, 0},
        {"no count", "<RENDERINDEXSOURCE format=\"ushort\" id=\"i\" >\n" + data + "</RENDERINDEXSOURCE>\n", kPCorrupt,
         0},
        {"no data", "<RENDERINDEXSOURCE format=\"ushort\" count=\"3\" id=\"i\" ></RENDERINDEXSOURCE>\n", kPCorrupt, 0},
        {"a count past the file", "<RENDERINDEXSOURCE format=\"uint\" count=\"2000000000\" id=\"i\" >\n" + data +
                                      "</RENDERINDEXSOURCE>\n",
         kPCorrupt, 0},
        {"a count whose bytes pass 32 bits", "<RENDERINDEXSOURCE format=\"uint\" count=\"-1\" id=\"i\" >\n" + data +
                                                 "</RENDERINDEXSOURCE>\n",
         kPCorrupt, 0},
        {"no local data: no data read", "<RENDERINDEXSOURCE format=\"uint\" count=\"7\" localData=\"0\" id=\"i\" >\n"
                                        "</RENDERINDEXSOURCE>\n",
         kPOk, PPrimitive::kNone},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        PDatabase* db = nullptr;
        // Creating a database under a known name gives the existing one, so every row needs a name
        // of its own to load into an empty database.
        const std::string name = "indexFile" + std::to_string(n++);
        EXPECT_EQ(loadInto(name.c_str(), row.body, &db), row.result) << row.what;
        if (row.result != kPOk)
            continue;
        PRenderIndexSource* indices = asRenderIndexSource(db->findObject("i"));
        ASSERT_NE(indices, nullptr) << row.what;
        EXPECT_EQ(indices->getPrimitive(), row.primitive) << row.what;
    }
}

TEST_F(DrawableSources, IndicesSurviveBothEncodingsInMemoryOrder)
{
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    ASSERT_EQ(indices->setup(sourceDataType("ushort"), 4, PPrimitive::kTriangleStrip), kPOk);
    // The two bytes of 0x0203 differ, so an encoding that swapped them would be noticed; 0 and
    // 0xFFFF would hide it.
    const uint16_t values[4] = {0, 1, 0x0203, 0xFFFF};
    std::memcpy(indices->getLocalBuffer(), values, sizeof values);
    // The same value as the last index. In the text file it appears in decimal, as 65535.
    indices->setRestartIndex(0xFFFF, true);

    const std::string xml = saveXml(m_db);
    EXPECT_NE(xml.find("primitive=\"trianglestrip\""), std::string::npos);
    EXPECT_NE(xml.find("primitiveRestart=\"65535\""), std::string::npos);
    PDatabase* fromXml = nullptr;
    ASSERT_EQ(loadInto("fromXml", bodyOf(xml), &fromXml), kPOk);
    const std::vector<uint8_t> binary = saveBinary(m_db);
    // The binary path creates its own target, so that the ids in the file do not meet the same ids
    // in the source database.
    PDatabase* fromBinary = PDatabase::find(PDatabase::create("fromBinary", nullptr));
    SceneMemoryStream in(binary);
    ASSERT_EQ(fromBinary->load(in), kPOk);
    // Both encodings go through the same checks, so neither may lose or change something the other
    // keeps.
    for (PDatabase* db : {fromXml, fromBinary}) {
        PRenderIndexSource* loaded = asRenderIndexSource(db->findObject("indices"));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getCount(), 4u);
        EXPECT_EQ(loaded->getCapacity(), 4u);
        EXPECT_EQ(loaded->getFormat(), sourceDataType("ushort"));
        EXPECT_TRUE(loaded->hasRestart());
        EXPECT_EQ(loaded->getRestartIndex(), 0xFFFFu);
        // Compares raw bytes, which also holds the loaded indices to the byte order they had in
        // memory.
        EXPECT_EQ(std::memcmp(loaded->getLocalBuffer(), values, sizeof values), 0);
    }
}

// A copy into a target that a renderer already knows must give the target its own buffer and also
// tell the renderer that what it holds is out of date.
TEST_F(DrawableSources, CopiedIndicesAreTheTargetsOwnAndMarkedDirty)
{
    tvtest::RecordingRenderInterface renderer;
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    ASSERT_EQ(indices->setup(sourceDataType("uint"), 3, PPrimitive::kTriangles), kPOk);
    const uint32_t values[3] = {7, 8, 9};
    std::memcpy(indices->getLocalBuffer(), values, sizeof values);
    auto* target = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "target");
    // Bound while the target is still empty, so the copy below has to reach the renderer as an
    // update and not as a first creation.
    ASSERT_NE(renderer.getBoundData(target, nullptr), nullptr);
    ASSERT_EQ(indices->copyInto(target, &plainCloneContext()), kPOk);
    EXPECT_NE(target->getLocalBuffer(), indices->getLocalBuffer());
    EXPECT_EQ(std::memcmp(target->getLocalBuffer(), values, sizeof values), 0);
    EXPECT_EQ(target->getPrimitive(), PPrimitive::kTriangles);
    renderer.getBoundData(target, nullptr);
    ASSERT_NE(renderer.last("updateIndexSourceData"), nullptr);
    // The same word, 0xFFFFFFF3, that a changed count or format gives.
    EXPECT_EQ(renderer.last("updateIndexSourceData")->word, ~uint32_t(0x0C)) << "every bit but 2 and 3";
    // As above, the renderer goes out of scope first, so its copy is released by hand.
    target->releasePlatformData();
}

TEST_F(DrawableSources, StreamsAreFoundByRenderType)
{
    // The position in the list is the stream's index: Normal is 0, ST is 1 and Vertex is 2.
    PRenderDataSource* source = makeSource("source", {"Normal", "ST", "Vertex"}, 4);
    ASSERT_EQ(source->getStreamCount(), 3u);
    struct Row {
        const char* type;
        uint32_t start;
        uint32_t index;
    };
    // The search runs from the start index to the end and gives the stream count, here 3, when
    // nothing matches. Normal from 1 is not found because the search does not go back to 0.
    const Row rows[] = {{"Vertex", 0, 2}, {"Vertex", 2, 2}, {"Vertex", 3, 3}, {"Normal", 1, 3}, {"Color", 0, 3}};
    for (const Row& row : rows)
        EXPECT_EQ(source->findStreamByRenderType(renderType(row.type), row.start), row.index)
            << row.type << " from " << row.start;
    // A stream without a block reads as "NULL".
    ASSERT_EQ(source->getStream(1)->setDataBlock(nullptr, 0), kPOk);
    // Stream 1 lost its block on the line before, and with it its render type, so looking for the
    // null type now finds it.
    EXPECT_EQ(source->findStreamByRenderType(PRenderType::nullType(), 0), 1u);
    EXPECT_EQ(source->getStream(3), nullptr);
    EXPECT_EQ(source->firstStream(), source->getStream(0));
}

// Changing the count either keeps the streams that still fit or destroys them all. In both cases a
// stream that is dropped is deleted from the database too, not just taken off the list.
TEST_F(DrawableSources, StreamCountsKeepOrDestroyTheirStreams)
{
    PRenderDataSource* single = makeSource("single", {"Vertex"}, 4);
    PRenderStream* only = single->getStream(0);
    ASSERT_NE(only, nullptr);
    // Copied as text, because the stream that owns the id is gone by the time the id is looked up.
    const std::string id = only->getId();
    // The count does not change here, and yet the stream goes: the flag decides, not the
    // difference in size.
    ASSERT_EQ(single->setStreamCount(1, false), kPOk);
    EXPECT_EQ(single->getStreamCount(), 1u);
    EXPECT_EQ(single->getStream(0), nullptr) << "not kept: a null entry";
    EXPECT_EQ(m_db->findObject(id.c_str()), nullptr) << "and the stream destroyed";

    PRenderDataSource* three = makeSource("three", {"Vertex", "Normal", "ST"}, 4);
    PRenderStream* first = three->getStream(0);
    PRenderStream* last = three->getStream(2);
    const std::string lastId = last->getId();
    ASSERT_EQ(three->setStreamCount(1, true), kPOk);
    EXPECT_EQ(three->getStream(0), first) << "kept, now in place";
    EXPECT_EQ(m_db->findObject(lastId.c_str()), nullptr);
    // Growing adds null entries and creates no streams, so callers have to expect null below the
    // stream count.
    ASSERT_EQ(three->setStreamCount(2, true), kPOk);
    EXPECT_EQ(three->getStream(0), first);
    EXPECT_EQ(three->getStream(1), nullptr);
    // A stream that goes first leaves its entry.
    delete first;
    EXPECT_EQ(three->getStream(0), nullptr);
}

TEST_F(DrawableSources, CreatedStreamsHaveUniqueIdsAndABlockEach)
{
    auto* source = add<PRenderDataSource>(PTypes::RENDERDATASOURCE, "made");
    ASSERT_EQ(source->createStreams(2, false), kPOk);
    // Called on a source that already has two streams, so the new ids have to avoid those already
    // in the database.
    ASSERT_EQ(source->createStreams(3, true), kPOk);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < 3; ++i) {
        PRenderStream* stream = source->getStream(i);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->getOwner(), source);
        ASSERT_NE(stream->getDataBlock(), nullptr);
        EXPECT_EQ(stream->getSubStream(), 0);
        // A block with a single stream each: had the three shared one block, its count would be
        // higher and the sub-stream numbers would differ.
        EXPECT_EQ(stream->getDataBlock()->getStreamCount(), 1u);
        ids.push_back(stream->getId());
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
}

TEST_F(DrawableSources, OwnersRefuseCyclesAndOtherDatabases)
{
    auto* source = add<PRenderDataSource>(PTypes::RENDERDATASOURCE, "source");
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    // Links from owner to owned object must stay inside one database, since each database deletes
    // its own objects.
    PDatabase* other = PDatabase::find(PDatabase::create("strangers", nullptr));
    auto* stranger = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "stranger", other);
    EXPECT_EQ(source->setIndexSource(stranger), kPInvalid);
    EXPECT_EQ(source->getIndexSource(), nullptr);
    // With this in place, taking the indices would make each of the two the owner of the other,
    // and deletion would have no end to start from.
    source->setOwner(indices);
    EXPECT_EQ(source->setIndexSource(indices), kPInvalid) << "the index source owns the data source";
    // Breaks the chain again, after which the same call succeeds.
    source->setOwner(nullptr);
    ASSERT_EQ(source->setIndexSource(indices), kPOk);
    EXPECT_EQ(indices->getOwner(), source);
    auto* second = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "second");
    ASSERT_EQ(source->setIndexSource(second), kPOk);
    // Letting go means losing the owner, not being deleted: the old source is still in the
    // database at the end.
    EXPECT_EQ(indices->getOwner(), nullptr) << "the old one is let go";
    // The data source destroys what it owns.
    delete source;
    // Only the source owned at the time of the delete goes with it.
    EXPECT_EQ(m_db->findObject("second"), nullptr);
    EXPECT_NE(m_db->findObject("indices"), nullptr);
}

// Lists lie one after the other in a single buffer, each rounded up to a multiple of four values:
// for 5 values the stride is 8. Code that walks the lists must step by the stride and not by the
// packet count.
TEST_F(DrawableSources, PacketListsArePaddedToFourValues)
{
    PRenderDataSource* source = makeSource("packets", {"Vertex", "Normal"}, 4);
    // Either count being zero is refused, and the source stays without packets.
    EXPECT_EQ(source->allocatePackets(0, 2), kPEmptyString);
    EXPECT_EQ(source->allocatePackets(5, 0), kPEmptyString);
    EXPECT_FALSE(source->hasPackets());
    ASSERT_EQ(source->allocatePackets(5, 2), kPOk);
    EXPECT_EQ(source->getPacketStride(), 8u);
    ASSERT_NE(source->getPacketList(0), nullptr);
    EXPECT_EQ(source->getPacketList(1) - source->getPacketList(0), 8) << "one buffer, eight values a list";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(source->getPacketList(0)) % 128, 0u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(source->getPacketList(1)[i], 0u);
    // There is one entry for each stream, and -1 means that it follows no list yet. Allocating
    // lists does not assign them.
    EXPECT_EQ(source->getPacketSource(0), -1);
    EXPECT_EQ(source->getPacketSource(1), -1);
    const uint32_t values[5] = {3, 9, 1, 4, 2};
    // Two lists exist, numbered 0 and 1, so 2 is the first number past the end.
    EXPECT_EQ(source->setPacketList(2, values), kPOutOfRange);
    EXPECT_EQ(source->setPacketList(0, nullptr), kPNullPointer);
    ASSERT_EQ(source->setPacketList(1, values), kPOk);
    // Setting a list also records its largest value, here 9 from 3, 9, 1, 4 and 2.
    EXPECT_EQ(source->getPacketListMax(1), 9u);
    EXPECT_EQ(source->getPacketList(1)[4], 2u);
    EXPECT_EQ(source->getPacketList(1)[5], 0u) << "the padding stays zero";
}

TEST_F(DrawableSources, DataSourceFilesTable)
{
    // Refers to the block with id "b" that the loop puts in front of every body.
    const std::string stream = "<RENDERSTREAM dataBlock=\"#b\" subStream=\"0\" id=\"s\" ></RENDERSTREAM>\n";
    // Holds two values, to match a packetCount of 2, and names the largest of them, 3.
    const std::string packets = "<RENDERDATASOURCEPACKETS maxElementCount=\"3\" >\n3 1\n"
                                "</RENDERDATASOURCEPACKETS>\n";
    struct Row {
        const char* what;
        std::string body;
        PResult result;
        bool hasPackets;
    };
    // Packets are read only when both counts are given. Every list must then be present, and each
    // stream names a list below the list count, so with one list 0 is allowed and 1 is not. Counts
    // are checked before use: 65536 x 65536 is 2 to the power 32, which becomes 0 in 32 bits and
    // would look harmless.
    const Row rows[] = {
        {"one stream", "<RENDERDATASOURCE streamCount=\"1\" id=\"d\" >\n" + stream + "</RENDERDATASOURCE>\n", kPOk,
         false},
        {"a packet count alone loads no packets",
         "<RENDERDATASOURCE streamCount=\"1\" packetCount=\"2\" id=\"d\" >\n" + stream + "</RENDERDATASOURCE>\n", kPOk,
         false},
        {"packets", "<RENDERDATASOURCE streamCount=\"1\" packetCount=\"2\" packetListCount=\"1\" id=\"d\" >\n" + stream +
                        packets + "<RENDERDATAPACKETSOURCE packetSource=\"0\" />\n</RENDERDATASOURCE>\n",
         kPOk, true},
        {"a packet source past the lists",
         "<RENDERDATASOURCE streamCount=\"1\" packetCount=\"2\" packetListCount=\"1\" id=\"d\" >\n" + stream + packets +
             "<RENDERDATAPACKETSOURCE packetSource=\"1\" />\n</RENDERDATASOURCE>\n",
         kPCorrupt, false},
        {"a packet list missing",
         "<RENDERDATASOURCE streamCount=\"1\" packetCount=\"2\" packetListCount=\"2\" id=\"d\" >\n" + stream + packets +
             "<RENDERDATAPACKETSOURCE packetSource=\"0\" />\n</RENDERDATASOURCE>\n",
         kPCorrupt, false},
        {"packet counts whose product passes the file",
         "<RENDERDATASOURCE streamCount=\"1\" packetCount=\"65536\" packetListCount=\"65536\" id=\"d\" >\n" + stream +
             "</RENDERDATASOURCE>\n",
         kPCorrupt, false},
        {"packet counts of zero",
         "<RENDERDATASOURCE streamCount=\"1\" packetCount=\"0\" packetListCount=\"1\" id=\"d\" >\n" + stream +
             "<RENDERDATAPACKETSOURCE packetSource=\"0\" />\n</RENDERDATASOURCE>\n",
         kPCorrupt, false},
        {"no stream count", "<RENDERDATASOURCE id=\"d\" >\n" + stream + "</RENDERDATASOURCE>\n", kPCorrupt, false},
        {"a stream count past the file", "<RENDERDATASOURCE streamCount=\"100000000\" id=\"d\" >\n" + stream +
                                             "</RENDERDATASOURCE>\n",
         kPCorrupt, false},
        {"a child that is no stream", "<RENDERDATASOURCE streamCount=\"1\" id=\"d\" >\n"
                                      "<SEGMENTSET segmentCount=\"0\" id=\"x\" ></SEGMENTSET>\n</RENDERDATASOURCE>\n",
         kPCorrupt, false},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        PDatabase* db = nullptr;
        const std::string name = "sourceFile" + std::to_string(n++);
        // One float3 vertex, so 12 bytes of data. Each row loads into a database of its own and
        // therefore needs its own block.
        const std::string block = "<DATABLOCK streamCount=\"1\" size=\"12\" elementCount=\"1\" id=\"b\" >\n"
                                  "<DATABLOCKSTREAM renderType=\"Vertex\" dataType=\"float3\" offset=\"0\" "
                                  "stride=\"12\" />\n<DATABLOCKDATA >\n0 0 0 0 0 0 0 0 0 0 0 0\n</DATABLOCKDATA>\n"
                                  "</DATABLOCK>\n";
        EXPECT_EQ(loadInto(name.c_str(), block + row.body, &db), row.result) << row.what;
        if (row.result != kPOk)
            continue;
        PRenderDataSource* source = asRenderDataSource(db->findObject("d"));
        ASSERT_NE(source, nullptr) << row.what;
        EXPECT_EQ(source->hasPackets(), row.hasPackets) << row.what;
        ASSERT_NE(source->getStream(0), nullptr);
        // The file does not state the owner; loading sets it, as creating a stream in code would.
        EXPECT_EQ(source->getStream(0)->getOwner(), source);
        if (row.hasPackets) {
            EXPECT_EQ(source->getPacketList(0)[0], 3u);
            EXPECT_EQ(source->getPacketListMax(0), 3u);
            // The stream's entry comes from the packetSource in the file and replaces the -1 of a
            // fresh allocation.
            EXPECT_EQ(source->getPacketSource(0), 0);
        }
    }
}

// Covers what a data source refers to as well as what it holds: after loading, the index source
// and the streams' blocks are links that must be resolved before the copy can be compared.
TEST_F(DrawableSources, DataSourcesSurviveASaveWithIndicesStreamsAndPackets)
{
    PRenderDataSource* source = makeSource("source", {"Vertex", "ST"}, 3);
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    ASSERT_EQ(indices->setup(sourceDataType("uchar"), 3, PPrimitive::kTriangles), kPOk);
    static_cast<uint8_t*>(indices->getLocalBuffer())[2] = 2;
    ASSERT_EQ(source->setIndexSource(indices), kPOk);
    source->setPrimitive(PPrimitive::kTriangles);
    ASSERT_EQ(source->allocatePackets(3, 2), kPOk);
    // Fills list 1 only, so values that came back under the wrong list number would be noticed.
    const uint32_t list[3] = {1, 2, 3};
    ASSERT_EQ(source->setPacketList(1, list), kPOk);
    // The streams are assigned crosswise, stream 0 to list 1 and stream 1 to list 0, so a loader
    // that simply counted up would fail the last two checks.
    ASSERT_EQ(source->setPacketSource(0, 1), kPOk);
    ASSERT_EQ(source->setPacketSource(1, 0), kPOk);

    const std::vector<uint8_t> binary = saveBinary(m_db);
    PDatabase* loaded = PDatabase::find(PDatabase::create("reloaded", nullptr));
    SceneMemoryStream in(binary);
    ASSERT_EQ(loaded->load(in), kPOk);
    ASSERT_EQ(PDatabase::resolveAllLinks(false) != kPLinkResolutionFailed, true);
    // One pass may leave links for the next, so this repeats for as long as a pass reports success
    // and stops at the first other result.
    while (PDatabase::resolveAllLinks(false) == kPOk) {
    }
    PRenderDataSource* copy = asRenderDataSource(loaded->findObject("source"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPrimitive(), PPrimitive::kTriangles);
    ASSERT_NE(copy->getIndexSource(), nullptr);
    EXPECT_EQ(copy->getIndexSource()->getOwner(), copy);
    EXPECT_EQ(static_cast<uint8_t*>(copy->getIndexSource()->getLocalBuffer())[2], 2);
    ASSERT_EQ(copy->getStreamCount(), 2u);
    // Depends on the resolved links: a stream whose block is not connected yet would read as the
    // null type and not as ST.
    EXPECT_EQ(copy->findStreamByRenderType(renderType("ST"), 0), 1u);
    EXPECT_EQ(copy->getPacketListCount(), 2u);
    EXPECT_EQ(copy->getPacketList(1)[2], 3u);
    EXPECT_EQ(copy->getPacketListMax(1), 3u);
    EXPECT_EQ(copy->getPacketSource(0), 1);
    EXPECT_EQ(copy->getPacketSource(1), 0);
}

TEST_F(DrawableSources, ClonesCopyStreamsAndPacketsButNotAMissingPacketSource)
{
    PRenderDataSource* source = makeSource("source", {"Vertex"}, 3);
    PResult result = kPOk;
    PObject* clone = cloneTree(source, nullptr, &result);
    ASSERT_NE(clone, nullptr) << result;
    PRenderDataSource* copy = asRenderDataSource(clone);
    ASSERT_NE(copy->getStream(0), nullptr);
    // The clone gets streams of its own, owned by the clone, so deleting either source leaves the
    // other's streams alone.
    EXPECT_NE(copy->getStream(0), source->getStream(0));
    EXPECT_EQ(copy->getStream(0)->getOwner(), copy);

    // Kept as the format has it: a packetised source whose stream follows
    // no list cannot be cloned.
    ASSERT_EQ(source->allocatePackets(4, 1), kPOk);
    // The failure is reported as null with a reason, and the source is still usable: the same call
    // succeeds once the stream has its list.
    EXPECT_EQ(cloneTree(source, nullptr, &result), nullptr);
    EXPECT_EQ(result, kPOutOfRange);
    // With the stream assigned to list 0 the entry is in range, and the clone carries it over.
    ASSERT_EQ(source->setPacketSource(0, 0), kPOk);
    clone = cloneTree(source, nullptr, &result);
    ASSERT_NE(clone, nullptr) << result;
    EXPECT_EQ(asRenderDataSource(clone)->getPacketSource(0), 0);
}
