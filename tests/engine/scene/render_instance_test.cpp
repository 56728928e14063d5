// Render instances: sources in place and on the heap, shader binding and
// the choice of streams, preparing, drawing, depth, files and refusals.
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/types/PDataType.h"
#include "tests/engine/scene/drawables_fixture.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A stream instance whose source fields a test can link through requests.
class ExposedStreamInstance final : public PRenderStreamInstance {
public:
    ExposedStreamInstance(PDatabase* database, const char* id) : PRenderStreamInstance(database, id) {}
    // Hands out the address of the source field rather than its value, so a test can aim a link at
    // it and compare places before and after the sources move. An address taken before the source
    // count changes may no longer be the place the instance reads. The index is not checked here.
    PRenderDataSource** sourceField(uint32_t index) { return &sources()[index]; }
};

// Adds two helpers to the drawables fixture: one makes a shader whose inputs are listed by stream
// type, the other carries out the link steps that follow a load. The tests set an instance up in a
// fixed order: sources, shader instance, bindStreamsToShader, then prepare.
class RenderInstances : public DrawablesTest {
protected:
    // Makes a shader instance over a group of its own, named after the id: "shader" gets
    // "shaderGroup". The types become the group's stream inputs in the order listed, and the
    // tests' slot and origin indices count in that order.
    PShaderInstance* shaderFor(const char* id, std::initializer_list<const char*> types)
    {
        // The joined string is a temporary that lives until the whole statement ends, so the
        // pointer from c_str() holds during makeStreamGroup.
        return makeInstance(id, makeStreamGroup((std::string(id) + "Group").c_str(), types));
    }
    // Resolves every pending request, then tells the database's objects.
    static PResult resolveEverything(PDatabase* db)
    {
        // Runs passes as long as one returns kPOk. The result that ends the loop is dropped, so a
        // caller hears of trouble only through finishLinks. The passes are not limited to db, as
        // the call takes no database.
        while (PDatabase::resolveAllLinks(false) == kPOk) {
        }
        return PDatabase::finishLinks(db);
    }
};

using InstanceOrigin = PRenderStreamInstance::Origin;

} // namespace

// A lone source sits in a field inside the instance, two or more in an array on the heap. A
// pending request knows the address it has to fill, so it must be aimed anew whenever the sources
// move. The test keeps a request open across the move, resolves it afterwards, then shrinks the
// count again.
TEST_F(RenderInstances, ASecondSourceMovesThemToTheHeapWithTheirRequests)
{
    // Built by hand because makeStreamInstance returns the plain class, which does not expose its
    // source fields. The element type is set before the object joins the database.
    PObject* object = PObject::make<ExposedStreamInstance>(nullptr, m_db, "exposed");
    object->setElementType(&PTypes::RENDERSTREAMINSTANCE);
    ASSERT_EQ(m_db->addObject(object), kPOk);
    auto* instance = static_cast<ExposedStreamInstance*>(object);
    ASSERT_EQ(instance->setStreamCount(1, true), kPOk);
    EXPECT_EQ(instance->sourceField(0), instance->sourceField(0)) << "in place";
    PRenderDataSource** inPlace = instance->sourceField(0);
    PTypedLink<PRenderDataSource> pending(inPlace);
    // Nothing is called "later" yet, so the request stays open until that source is made further
    // down.
    ASSERT_EQ(requestLink(instance, "#later", pending), kPOk);
    EXPECT_EQ(instance->getSource(0), nullptr) << "waits for a source not made yet";

    PRenderDataSource* second = makeSource("second", {"Vertex"}, 3);
    // Goes from one source to two, so source 0, still null and awaited, moves to the heap together
    // with its request. Both sources are made with 3 vertices, so the counts agree.
    ASSERT_EQ(instance->addStream(second), kPOk);
    EXPECT_EQ(instance->getSourceCount(), 2u);
    EXPECT_NE(instance->sourceField(0), inPlace) << "both on the heap now";
    EXPECT_EQ(instance->getSource(1), second);

    PRenderDataSource* later = makeSource("later", {"Vertex"}, 3);
    while (PDatabase::resolveAllLinks(false) == kPOk) {
    }
    EXPECT_EQ(instance->getSource(0), later) << "the request followed its link";
    // inPlace points into the instance itself and can still be read after the move. A request left
    // with the old address would have filled this field and not the one on the heap.
    EXPECT_EQ(*inPlace, nullptr) << "nothing written into the old place";

    // Shrinking drops the second source and carries the first back into the instance. Index 1 is
    // then past the count and reads as null.
    ASSERT_EQ(instance->setStreamCount(1, true), kPOk);
    EXPECT_EQ(instance->getSource(0), later) << "back in place";
    EXPECT_EQ(instance->getSource(1), nullptr);
}

// A source that does not fit the ones already held is refused with kPInvalid and leaves no trace,
// so the count is 1 after each failure.
TEST_F(RenderInstances, AddingADisagreeingSourceIsUndone)
{
    PRenderStreamInstance* instance = makeStreamInstance("instance");
    PResult duplicate = kPOk;
    // The id belongs to the instance made above. The maker returns null and gives the reason
    // through its second argument.
    EXPECT_EQ(m_db->createRenderStreamInstance("instance", &duplicate), nullptr);
    EXPECT_EQ(duplicate, kPDuplicate);
    ASSERT_EQ(instance->addStream(makeSource("three", {"Vertex"}, 3)), kPOk);
    EXPECT_EQ(instance->addStream(makeSource("four", {"Normal"}, 4)), kPInvalid) << "other vertex count";
    EXPECT_EQ(instance->getSourceCount(), 1u);
    PRenderDataSource* packets = makeSource("packets", {"Normal"}, 3);
    // The vertex counts agree this time, 3 and 3, so the packets alone cause the refusal.
    ASSERT_EQ(packets->allocatePackets(2, 1), kPOk);
    EXPECT_EQ(instance->addStream(packets), kPInvalid) << "packets with another source";
    EXPECT_EQ(instance->getSourceCount(), 1u);
    // One source is held, so only index 0 exists; index 3 is refused even though the value is
    // null.
    EXPECT_EQ(instance->setSource(3, nullptr), kPOutOfRange);
}

// Every row gives its instance the same two sources, a with Vertex and ST and b with ST and
// Normal, and varies the shader's inputs. An origin is a source index and a stream index: {1, 0}
// is b's ST stream.
TEST_F(RenderInstances, StreamsBindToShaderInputsTable)
{
    // origins has one entry for each entry of inputs, in the same order; {-1, -1} marks an input
    // that found no stream.
    struct Row {
        const char* what;
        std::initializer_list<const char*> inputs;
        bool strict;
        PResult result;
        std::vector<InstanceOrigin> origins;
    };
    // In the first row input 0 takes {0, 1}, the first ST stream in source order. Input 1 takes
    // the one not used yet, {1, 0}. Input 2 finds both used and starts over at {0, 1}. The strict
    // row keeps the Vertex origin found before the failure, while the last row goes on past Color
    // and still binds ST.
    const Row rows[] = {
        {"two ST inputs take both ST streams, a third the first again",
         {"ST", "ST", "ST"},
         true,
         kPOk,
         {{0, 1}, {1, 0}, {0, 1}}},
        {"in source and stream order", {"Normal", "Vertex"}, true, kPOk, {{1, 1}, {0, 0}}},
        {"ScreenVertex reads a Vertex stream", {"ScreenVertex"}, true, kPOk, {{0, 0}}},
        {"no Color stream: strict refuses", {"Vertex", "Color"}, true, kPInsufficientInformation, {{0, 0}, {-1, -1}}},
        {"no Color stream: otherwise left as it was", {"Color", "ST"}, false, kPOk, {{-1, -1}, {0, 1}}},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        // The rows share one database and a taken id is refused, so each row has its own prefix:
        // table0 with table0a, table0b and table0s, then table1 and so on.
        const std::string id = "table" + std::to_string(n++);
        PRenderStreamInstance* instance = makeStreamInstance(id.c_str());
        ASSERT_EQ(instance->addStream(makeSource((id + "a").c_str(), {"Vertex", "ST"}, 4)), kPOk);
        ASSERT_EQ(instance->addStream(makeSource((id + "b").c_str(), {"ST", "Normal"}, 4)), kPOk);
        EXPECT_EQ(instance->bindStreamsToShader(true), kPNotInitialised) << "no shader instance yet";
        // Also sizes the slots to the group's inputs, which is why getOrigin(j) below can be asked
        // for each input of the row.
        ASSERT_EQ(instance->bindShaderInstance(shaderFor((id + "s").c_str(), row.inputs)), kPOk);
        EXPECT_EQ(instance->bindStreamsToShader(row.strict), row.result) << row.what;
        for (uint32_t j = 0; j < row.origins.size(); ++j) {
            EXPECT_EQ(instance->getOrigin(j).source, row.origins[j].source) << row.what << " input " << j;
            EXPECT_EQ(instance->getOrigin(j).stream, row.origins[j].stream) << row.what << " input " << j;
        }
    }
    // The opposite gap: a shader instance but no sources. It has a code of its own,
    // kPInsufficientData, apart from the kPInsufficientInformation of a stream type that was not
    // found.
    PRenderStreamInstance* empty = makeStreamInstance("empty");
    ASSERT_EQ(empty->bindShaderInstance(shaderFor("emptyShader", {"Vertex"})), kPOk);
    EXPECT_EQ(empty->bindStreamsToShader(true), kPInsufficientData) << "no sources";
}

// Binding takes the slot count from the group, adds the group's layer mask to the instance's own
// and marks the data a renderer holds for the instance as out of date. A refused bind must leave
// the shader instance and the slot count alone.
TEST_F(RenderInstances, BindingAShaderInstanceMarksAndSizesTheInstance)
{
    tvtest::RecordingRenderInterface renderer;
    PRenderStreamInstance* instance = makeStreamInstance("instance");
    // The renderer's data has to exist before the bind, so that there is something to mark. The
    // next getBoundData call then passes the marks on to updateRenderInstanceData.
    ASSERT_NE(renderer.getBoundData(instance, nullptr), nullptr);
    PShaderGroup* group = makeStreamGroup("twoStreams", {"Vertex", "ST"});
    // The group's 0x30 and the instance's 0x1 combine to the effective mask 0x31 checked below.
    group->setLayerMask(0x30);
    instance->setLayerMask(0x1);
    PShaderInstance* shader = makeInstance("shader", group);
    ASSERT_EQ(instance->bindShaderInstance(shader), kPOk);
    EXPECT_EQ(instance->getStreamSlotCount(), 2u);
    EXPECT_EQ(instance->getEffectiveLayerMask(), 0x31u);
    // Called for its effect only: fetching the data after a change makes the renderer record the
    // update with its mask.
    renderer.getBoundData(instance, nullptr);
    ASSERT_NE(renderer.last("updateRenderInstanceData"), nullptr);
    // 0x0E is 1110 in binary, so the recorded word is 0xFFFFFFF1.
    EXPECT_EQ(renderer.last("updateRenderInstanceData")->word, ~uint32_t(0x0E)) << "all bits but 1 to 3";

    // Without a group there are no stream inputs to take a slot count from.
    EXPECT_EQ(instance->bindShaderInstance(makeInstance("groupless", nullptr)), kPInvalid);
    // Only the number of definitions matters here, so none of the eight is given a type.
    PShaderGroup* wide = makeGroup("eightStreams", 0, 1);
    ASSERT_EQ(wide->setStreamDefinitionCount(8), kPOk);
    EXPECT_EQ(instance->bindShaderInstance(makeInstance("wide", wide)), kPOutOfRange) << "seven slots";
    EXPECT_EQ(instance->getShaderInstance(), shader) << "the old shader instance stays";
    EXPECT_EQ(instance->getStreamSlotCount(), 2u);
    // The limit of seven holds for a direct call too. In the next line index 2 is one past the two
    // slots the instance kept.
    EXPECT_EQ(instance->setStreamSlotCount(8), kPOutOfRange);
    EXPECT_EQ(instance->setStream(2, nullptr), kPOutOfRange);
    // The renderer is a local and goes away before the fixture's database, which holds the
    // instance, so the instance lets go of the renderer's data while the renderer still exists.
    instance->releasePlatformData();
}

// prepare turns each origin into a stream pointer in the slot of the same index. unprepare clears
// the slots and the state key but keeps the origins, so the instance can be prepared again without
// another binding.
TEST_F(RenderInstances, PreparingTakesStreamsFromTheOrigins)
{
    PRenderStreamInstance* instance = makeStreamInstance("instance");
    PRenderDataSource* source = makeSource("source", {"Vertex", "ST"}, 4);
    ASSERT_EQ(instance->addStream(source), kPOk);
    // The inputs are in the opposite order to the source's streams. A slot filled by its own index
    // and not by its origin would therefore hold the wrong stream.
    ASSERT_EQ(instance->bindShaderInstance(shaderFor("shader", {"ST", "Vertex"})), kPOk);
    ASSERT_EQ(instance->bindStreamsToShader(true), kPOk);
    ASSERT_EQ(instance->prepare(), kPOk);
    EXPECT_TRUE(instance->isPrepared());
    EXPECT_EQ(instance->getStream(0), source->getStream(1));
    EXPECT_EQ(instance->getStream(1), source->getStream(0));
    // An unprepared instance has the state key 0, as checked after unprepare below.
    EXPECT_NE(instance->getStateKey(), 0u);
    EXPECT_EQ(instance->getVertexCount(), 4u);
    instance->unprepare();
    EXPECT_EQ(instance->getStream(0), nullptr);
    EXPECT_EQ(instance->getStateKey(), 0u);
    EXPECT_EQ(instance->getOrigin(0).stream, 1) << "the origins stay";

    // The source has streams 0 and 1 only. setOrigin takes the pair all the same, as the check
    // against the source comes in prepare.
    ASSERT_EQ(instance->setOrigin(1, InstanceOrigin{0, 5}), kPOk);
    EXPECT_EQ(instance->prepare(), kPInsufficientData) << "an origin that names no stream";
    EXPECT_FALSE(instance->isPrepared());
}

// A slot points at a stream of its source, so replacing the source must clear the slots and
// origins that came from it and leave the others alone. Here slot 0 comes from source 0 and slot 1
// from source 1.
TEST_F(RenderInstances, SettingASourceResetsTheSlotsThatCameFromTheOldOne)
{
    PRenderStreamInstance* instance = makeStreamInstance("instance");
    PRenderDataSource* first = makeSource("first", {"Vertex"}, 4);
    PRenderDataSource* second = makeSource("second", {"ST"}, 4);
    ASSERT_EQ(instance->addStream(first), kPOk);
    ASSERT_EQ(instance->addStream(second), kPOk);
    ASSERT_EQ(instance->bindShaderInstance(shaderFor("shader", {"Vertex", "ST"})), kPOk);
    ASSERT_EQ(instance->bindStreamsToShader(true), kPOk);
    ASSERT_EQ(instance->prepare(), kPOk);
    // Makes sure the slot was filled, or the null expected after setSource would prove nothing.
    ASSERT_EQ(instance->getStream(1), second->getStream(0));

    // The new source has the same type and vertex count as the old one, yet the slot is not
    // matched to it; it is left empty with its origin reset.
    ASSERT_EQ(instance->setSource(1, makeSource("third", {"ST"}, 4)), kPOk);
    EXPECT_EQ(instance->getStream(1), nullptr);
    EXPECT_EQ(instance->getOrigin(1).source, -1);
    EXPECT_EQ(instance->getStream(0), first->getStream(0)) << "the other source's slot stays";
    EXPECT_EQ(instance->getOrigin(0).source, 0);
}

// What draw calls depends on the index holder: its index source if it has one, else its primitive
// with the vertex count, else nothing. draw returns true in each of these rows, also where nothing
// is drawn.
TEST_F(RenderInstances, DrawsTable)
{
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    // Three indices as triangles make a single triangle. The index source is made once, outside
    // the loop, as only one row uses it.
    ASSERT_EQ(indices->setup(PDataType::get(PDataType::findByName("ushort")), 3, PPrimitive::kTriangles), kPOk);
    struct Row {
        const char* what;
        // Whether the row's source is also set as the instance's index holder. Adding it as a
        // stream source does not do that.
        bool holder;
        int32_t primitive;
        bool withIndices;
        const char* call; // null: nothing drawn
    };
    const Row rows[] = {
        {"no index holder", false, PPrimitive::kTriangles, false, nullptr},
        {"primitive 10 without an index source", true, PPrimitive::kNone, false, nullptr},
        {"a primitive", true, PPrimitive::kLines, false, "drawArrays"},
        {"an index source", true, PPrimitive::kNone, true, "drawIndexSource"},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        const std::string id = "draw" + std::to_string(n++);
        // A new recorder for each row, so its list of calls starts empty and the counts below
        // belong to this row alone.
        tvtest::RecordingRenderInterface renderer;
        PRenderStreamInstance* instance = makeStreamInstance(id.c_str());
        PRenderDataSource* source = makeSource((id + "s").c_str(), {"Vertex"}, 6);
        source->setPrimitive(row.primitive);
        if (row.withIndices)
            ASSERT_EQ(source->setIndexSource(indices), kPOk);
        ASSERT_EQ(instance->addStream(source), kPOk);
        ASSERT_EQ(instance->bindShaderInstance(shaderFor((id + "x").c_str(), {"Vertex"})), kPOk);
        ASSERT_EQ(instance->bindStreamsToShader(true), kPOk);
        ASSERT_EQ(instance->prepare(), kPOk);
        // In the first row this is skipped: the source has a triangle primitive, but the instance
        // has no holder to read it from and draws nothing.
        if (row.holder)
            ASSERT_EQ(instance->setIndexHolder(source), kPOk);
        EXPECT_TRUE(instance->draw(&renderer)) << row.what;
        if (!row.call) {
            EXPECT_TRUE(renderer.calls.empty()) << row.what;
            continue;
        }
        // Stops the test here if the count is wrong, since calls[0] is read next.
        ASSERT_EQ(renderer.calls.size(), 1u) << row.what;
        EXPECT_EQ(renderer.calls[0].op, row.call) << row.what;
        if (std::string(row.call) == "drawArrays")
            EXPECT_EQ(renderer.calls[0].word, 6u) << "the vertex count";
        // Takes the index source made outside the loop off this row's source again. Rows that
        // expect no call leave through the continue above, and none of those has indices.
        if (row.withIndices)
            ASSERT_EQ(source->setIndexSource(nullptr), kPOk);
    }
}

// The multi kind goes through calls of its own, drawSequential and drawIndexSourceAlways, where
// the plain kind uses drawArrays and drawIndexSource.
TEST_F(RenderInstances, MultiInstancesDrawEveryInstanceInOneCall)
{
    tvtest::RecordingRenderInterface renderer;
    auto* multi = add<PRenderStreamMultiInstance>(PTypes::RENDERSTREAMMULTIINSTANCE, "multi");
    PRenderDataSource* source = makeSource("source", {"Vertex"}, 5);
    source->setPrimitive(PPrimitive::kPoints);
    ASSERT_EQ(multi->setStreamCount(1, true), kPOk);
    PRenderDataSource* packets = makeSource("packets", {"Vertex"}, 5);
    // The multi kind refuses these packets while its only source place is still empty, whereas the
    // plain kind was shown refusing them next to another source.
    ASSERT_EQ(packets->allocatePackets(1, 1), kPOk);
    EXPECT_EQ(multi->setSource(0, packets), kPInvalid) << "no packets for the multi kind";
    ASSERT_EQ(multi->setSource(0, source), kPOk);
    ASSERT_EQ(multi->setIndexHolder(source), kPOk);
    ASSERT_EQ(multi->bindShaderInstance(shaderFor("shader", {"Vertex"})), kPOk);
    ASSERT_EQ(multi->bindStreamsToShader(true), kPOk);
    ASSERT_EQ(multi->prepare(), kPOk);
    EXPECT_TRUE(multi->draw(&renderer));
    ASSERT_NE(renderer.last("drawSequential"), nullptr);
    EXPECT_EQ(renderer.last("drawSequential")->word, 5u);
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "indices");
    // Added after prepare and after a first draw, with no new prepare: draw asks the holder for
    // its index source at each call. The index source also wins over the points primitive, which
    // is still set.
    ASSERT_EQ(source->setIndexSource(indices), kPOk);
    EXPECT_TRUE(multi->draw(&renderer));
    ASSERT_NE(renderer.last("drawIndexSourceAlways"), nullptr);
    EXPECT_EQ(renderer.last("drawIndexSourceAlways")->object, indices);
}

// The nearest point comes from limiting the camera's position to the box, axis by axis. With the
// camera at (0, 0, 10) and a box from (4, 5, -3) to (6, 7, 2), x goes up to 4, y up to 5 and z
// down to 2, giving (4, 5, 2).
TEST_F(RenderInstances, DepthIsTheCameraDepthOfTheNearestPointOfTheBox)
{
    auto* camera = add<PCameraNode>(PTypes::CAMERANODE, "camera");
    camera->setPerspective(false);
    camera->setClipPlanes(0.5f, 100.0f);
    // Elements 12 to 14 hold the translation, so the camera stands at (0, 0, 10) without any
    // rotation.
    float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    camera->setLocalMatrix(at);
    // The order counts: the cache brings the world matrices up to date first, and the view
    // matrices follow from the camera's.
    m_db->getTransformCache()->updateAll();
    camera->updateViewMatrices();
    auto* node = add<PVisibleRenderNode>(PTypes::VISIBLERENDERNODE, "node");
    PRenderStreamInstance* instance = makeStreamInstance("instance");
    // The box belongs to the node, so the instance needs an owning node before it can give a
    // depth.
    ASSERT_EQ(node->addRenderInstance(instance), kPOk);
    struct Row {
        const char* what;
        float minimum[3];
        float maximum[3];
        float nearest[3];
    };
    const Row rows[] = {
        {"a box around the camera: the camera itself", {-20, -20, -20}, {20, 20, 20}, {0, 0, 10}},
        {"a box in front: its near face", {-1, -1, -3}, {1, 1, 2}, {0, 0, 2}},
        {"a box off to the side: its nearest corner", {4, 5, -3}, {6, 7, 2}, {4, 5, 2}},
    };
    for (const Row& row : rows) {
        node->setBounds(row.minimum, row.maximum);
        // No traversal visits the node in this test, so its inverse world matrix is refreshed by
        // hand.
        node->refreshInverseWorldMatrix();
        EXPECT_FLOAT_EQ(instance->getDepth(camera), camera->getDepth(row.nearest)) << row.what;
    }
}

// addToTraversal returns false and adds nothing as long as there is no shader instance. With one,
// the instance hands itself over together with a flag taken from the sorting setting of the
// shader's group.
TEST_F(RenderInstances, InstancesAddThemselvesByTheirGroupsSorting)
{
    auto* camera = add<PCameraNode>(PTypes::CAMERANODE, "camera");
    RecordingTraversal traversal(camera);
    PRenderStreamInstance* instance = makeStreamInstance("instance");
    EXPECT_FALSE(instance->addToTraversal(&traversal)) << "no shader instance";
    PShaderGroup* group = makeStreamGroup("sorted", {"Vertex"});
    group->setInstancesRequireSorting(1);
    ASSERT_EQ(instance->bindShaderInstance(makeInstance("shader", group)), kPOk);
    EXPECT_TRUE(instance->addToTraversal(&traversal));
    // Checked after both calls, so it also shows that the refused first call added nothing.
    ASSERT_EQ(traversal.added.size(), 1u);
    EXPECT_EQ(traversal.added[0].first, instance);
    EXPECT_TRUE(traversal.added[0].second) << "transparent";
}

namespace {

// The instance stands first, so its links point forward to objects that are read later. The two
// groups list the same inputs in opposite order. A block element has 20 bytes, a float3 at 0 (12
// bytes) and a float2 at 12 (8 bytes), and three of them make the size of 60. Later tests find and
// replace exact pieces of this text, so a change to its spacing or attribute order must be made
// there as well.
const char kInstanceSceneXml[] =
    "<RENDERSTREAMINSTANCE sourceCount=\"1\" indices=\"#source\" streamCount=\"2\" shader=\"#shader\" id=\"instance\" >\n"
    "<RENDERINSTANCESOURCE source=\"#source\" />\n"
    "<RENDERINSTANCESTREAM sourceID=\"0\" streamID=\"0\" />\n"
    "<RENDERINSTANCESTREAM sourceID=\"0\" streamID=\"1\" />\n"
    "</RENDERSTREAMINSTANCE>\n"
    "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" parameterStreamCount=\"2\" "
    "defaultRenderSortPriority=\"0\" passCount=\"1\" id=\"group\" >\n"
    "<SHADERSTREAMDEFINITION renderTypeName=\"Vertex\" name=\"position\" />\n"
    "<SHADERSTREAMDEFINITION renderTypeName=\"ST\" name=\"uv\" />\n"
    "<SHADERGROUPPASS passConfigMask=\"1\" renderTargetMask=\"0\" clearMask=\"0\" />\n"
    "</SHADERGROUP>\n"
    "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" parameterStreamCount=\"2\" "
    "defaultRenderSortPriority=\"0\" passCount=\"1\" id=\"swapped\" >\n"
    "<SHADERSTREAMDEFINITION renderTypeName=\"ST\" name=\"uv\" />\n"
    "<SHADERSTREAMDEFINITION renderTypeName=\"Vertex\" name=\"position\" />\n"
    "<SHADERGROUPPASS passConfigMask=\"1\" renderTargetMask=\"0\" clearMask=\"0\" />\n"
    "</SHADERGROUP>\n"
    "<SHADERINSTANCE shaderGroup=\"#group\" parameterCount=\"0\" parameterSavedCount=\"0\" renderSortPriority=\"0\" "
    "id=\"shader\" ></SHADERINSTANCE>\n"
    "<SHADERINSTANCE shaderGroup=\"#swapped\" parameterCount=\"0\" parameterSavedCount=\"0\" renderSortPriority=\"0\" "
    "id=\"other\" ></SHADERINSTANCE>\n"
    "<DATABLOCK streamCount=\"2\" size=\"60\" elementCount=\"3\" localData=\"0\" id=\"block\" >\n"
    "<DATABLOCKSTREAM renderType=\"Vertex\" dataType=\"float3\" offset=\"0\" stride=\"20\" />\n"
    "<DATABLOCKSTREAM renderType=\"ST\" dataType=\"float2\" offset=\"12\" stride=\"20\" />\n"
    "</DATABLOCK>\n"
    "<RENDERDATASOURCE streamCount=\"2\" id=\"source\" >\n"
    "<RENDERINDEXSOURCE primitive=\"triangles\" format=\"ushort\" count=\"3\" id=\"indices\" >\n"
    "<INDEXSOURCEDATA >\n0 1 2\n</INDEXSOURCEDATA>\n</RENDERINDEXSOURCE>\n"
    "<RENDERSTREAM dataBlock=\"#block\" subStream=\"0\" id=\"positions\" ></RENDERSTREAM>\n"
    "<RENDERSTREAM dataBlock=\"#block\" subStream=\"1\" id=\"uvs\" ></RENDERSTREAM>\n"
    "</RENDERDATASOURCE>\n";

} // namespace

// The origins come from the file, so resolving the links is enough to prepare the instance;
// neither bindStreamsToShader nor prepare is called here. The test then changes the shader
// instance and takes the result through a save and a second load.
TEST_F(RenderInstances, AFileLoadsResolvesAndPreparesAndRebindsOnANewShader)
{
    PDatabase* db = nullptr;
    ASSERT_EQ(loadInto("instanceScene", kInstanceSceneXml, &db), kPOk);
    ASSERT_EQ(resolveEverything(db), kPOk);
    PRenderStreamInstance* instance = asRenderStreamInstance(db->findObject("instance"));
    ASSERT_NE(instance, nullptr);
    PObject* positions = db->findObject("positions");
    PObject* uvs = db->findObject("uvs");
    EXPECT_TRUE(instance->isPrepared()) << "prepared when its links resolved";
    EXPECT_EQ(instance->getStream(0), positions);
    EXPECT_EQ(instance->getStream(1), uvs);
    EXPECT_EQ(instance->getVertexCount(), 3u);
    tvtest::RecordingRenderInterface renderer;
    EXPECT_TRUE(instance->draw(&renderer));
    ASSERT_NE(renderer.last("drawIndexSource"), nullptr);
    // The file names the source as index holder, and the index source drawn is that source's
    // child.
    EXPECT_EQ(renderer.last("drawIndexSource")->object, db->findObject("indices"));

    // The origins in the file, {0, 0} and {0, 1}, suit the first group. Kept for the swapped group
    // they would put the positions in its ST slot, so they have to be worked out anew.
    ASSERT_EQ(instance->setShaderInstance(asShaderInstance(db->findObject("other")), true), kPOk);
    EXPECT_TRUE(instance->isPrepared());
    EXPECT_EQ(instance->getStream(0), uvs) << "the slots derived again for the new group";
    EXPECT_EQ(instance->getStream(1), positions);

    // Saved and loaded again, the instance comes back the same.
    const std::string xml = saveXml(db);
    // The save was made after the change of shader, so the copy must have uvs in slot 0 and
    // "other" as its shader instance. A second database lets the ids repeat.
    PDatabase* again = nullptr;
    ASSERT_EQ(loadInto("instanceAgain", bodyOf(xml), &again), kPOk);
    ASSERT_EQ(resolveEverything(again), kPOk);
    PRenderStreamInstance* copy = asRenderStreamInstance(again->findObject("instance"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getStream(0), again->findObject("uvs"));
    EXPECT_EQ(copy->getIndexHolder(), again->findObject("source"));
    EXPECT_EQ(copy->getShaderInstance(), again->findObject("other"));
}

// The slot count in the file can be compared with the group only once the shader link is resolved.
// The load therefore succeeds, and the mismatch comes out of finishLinks.
TEST_F(RenderInstances, ASlotCountTheGroupDoesNotMatchIsStale)
{
    std::string xml = kInstanceSceneXml;
    // Other elements have a streamCount of 2 as well, so the search text takes in the shader
    // attribute to hit the instance's.
    const std::string from = "streamCount=\"2\" shader=\"#shader\"";
    xml.replace(xml.find(from), from.size(), "streamCount=\"1\" shader=\"#shader\"");
    // The second stream element goes too, which leaves one slot with one element, a file that
    // agrees with itself. Otherwise the load might be refused before the group is ever looked at.
    const std::string extra = "<RENDERINSTANCESTREAM sourceID=\"0\" streamID=\"1\" />\n</RENDERSTREAMINSTANCE>";
    xml.replace(xml.find(extra), extra.size(), "</RENDERSTREAMINSTANCE>");
    PDatabase* db = nullptr;
    ASSERT_EQ(loadInto("stale", xml, &db), kPOk);
    EXPECT_EQ(resolveEverything(db), kPStaleLink);
}

// Each row changes one place in the scene, and the load itself must refuse it with kPCorrupt; no
// links are resolved here.
TEST_F(RenderInstances, RefusedFilesTable)
{
    struct Row {
        const char* what;
        const char* from;
        const char* to;
    };
    // Seven slots have the ids 0 to 6, so 7 is the first one too high. The rows with a missing
    // element leave the counts as they were, so the file announces more than it holds.
    const Row rows[] = {
        {"eight stream slots", "streamCount=\"2\" shader", "streamCount=\"8\" shader"},
        {"a slot id of seven", "<RENDERINSTANCESOURCE",
         "<RISTREAM id=\"7\" stream=\"#positions\" />\n<RENDERINSTANCESOURCE"},
        {"a negative slot id", "<RENDERINSTANCESOURCE",
         "<RISTREAM id=\"-1\" stream=\"#positions\" />\n<RENDERINSTANCESOURCE"},
        {"a slot without its stream", "<RENDERINSTANCESOURCE", "<RISTREAM id=\"0\" />\n<RENDERINSTANCESOURCE"},
        {"no shader", " shader=\"#shader\"", ""},
        {"no source count", "sourceCount=\"1\" ", ""},
        {"a source count past the file", "sourceCount=\"1\" ", "sourceCount=\"1000000000\" "},
        {"a source element missing", "<RENDERINSTANCESOURCE source=\"#source\" />\n", ""},
        {"a stream element missing", "<RENDERINSTANCESTREAM sourceID=\"0\" streamID=\"1\" />\n", ""},
        {"an index format float", "format=\"ushort\"", "format=\"float\""},
    };
    int32_t n = 0;
    for (const Row& row : rows) {
        std::string xml = kInstanceSceneXml;
        const size_t at = xml.find(row.from);
        // A row whose text is no longer in the scene fails here by name. Without this check,
        // replace would throw for a position past the end.
        ASSERT_NE(at, std::string::npos) << row.what;
        xml.replace(at, std::string(row.from).size(), row.to);
        EXPECT_EQ(loadInto(("refused" + std::to_string(n++)).c_str(), xml), kPCorrupt) << row.what;
    }
}

// The clone points at the same source and shader instance as the original and takes over the
// origins, index holder and layer mask. The original is not prepared here, so streams in the
// clone's slots cannot have been copied from it.
TEST_F(RenderInstances, ClonesTakeSourcesAndOriginsAndPrepareFromThem)
{
    PRenderStreamInstance* instance = makeStreamInstance("instance");
    PRenderDataSource* source = makeSource("source", {"Vertex", "ST"}, 4);
    ASSERT_EQ(instance->addStream(source), kPOk);
    ASSERT_EQ(instance->setIndexHolder(source), kPOk);
    ASSERT_EQ(instance->bindShaderInstance(shaderFor("shader", {"ST", "Vertex"})), kPOk);
    ASSERT_EQ(instance->bindStreamsToShader(true), kPOk);
    instance->setLayerMask(4);
    PResult result = kPOk;
    PRenderStreamInstance* copy = asRenderStreamInstance(instance->clone(nullptr, &result));
    ASSERT_NE(copy, nullptr) << result;
    EXPECT_EQ(copy->getShaderInstance(), instance->getShaderInstance());
    EXPECT_EQ(copy->getSource(0), source);
    EXPECT_EQ(copy->getIndexHolder(), source);
    EXPECT_EQ(copy->getLayerMask(), 4u);
    // Input 0 is ST, which is stream 1 of the source.
    EXPECT_EQ(copy->getOrigin(0).stream, 1);
    // Slots are not copied: the clone's links resolved, so it prepared
    // them from the origins.
    EXPECT_TRUE(copy->isPrepared());
    EXPECT_EQ(copy->getStream(0), source->getStream(1));
    EXPECT_EQ(copy->getStream(1), source->getStream(0));
}
