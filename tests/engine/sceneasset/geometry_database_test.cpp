// The geometry list of a scene database built in code: streams by
// semantic, the index size floor, and sources under every node that draws
// them (or none).
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/model/paGeometryList.h"
#include "tests/engine/scene/drawables_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a small scene in memory, gathers its geometry into a list and checks the counts, sizes
// and grouping that come out. The drawing helper ties sources to a node through one stream
// instance, and the two lookups find entries of the finished list by name. Sources, index data and
// nodes must be in place before the list is built, since one call fills it from the database. The
// pointers the lookups return are compared again after the sort and are not used once the list is
// destroyed.
class GeometryDatabase : public DrawablesTest {
protected:
    PVisibleRenderNode* drawing(const char* id, std::initializer_list<PRenderDataSource*> sources)
    {
        auto* node = add<PVisibleRenderNode>(PTypes::VISIBLERENDERNODE, id);
        PRenderStreamInstance* instance = makeStreamInstance((std::string(id) + "_instance").c_str());
        // Sources of one instance share their vertex count.
        for (PRenderDataSource* source : sources)
            EXPECT_EQ(instance->addStream(source), kPOk) << source->getId();
        EXPECT_EQ(node->addRenderInstance(instance), kPOk) << id;
        return node;
    }
    // Returns the address of the list's own entry rather than a copy, so a caller can test
    // identity as well as figures. The first match wins, and an unknown name gives null.
    static const paGeometryRecord* record(const paGeometryList& list, const char* name)
    {
        for (int32_t r = 0; r < list.getRecordCount(); ++r)
            if (std::string(list.getRecord(r).name.c_str()) == name)
                return &list.getRecord(r);
        return nullptr;
    }
    static const paGeometryGroup* group(const paGeometryList& list, const char* name)
    {
        for (int32_t g = 0; g < list.getGroupCount(); ++g)
            if (std::string(list.getGroup(g).name.c_str()) == name)
                return &list.getGroup(g);
        return nullptr;
    }
};

TEST_F(GeometryDatabase, SourcesAreCountedAndGroupedUnderEveryNodeThatDrawsThem)
{
    // The repeated ST gives one semantic a count of two, so the type text needs two parts, 1xPos
    // and 2xUv.
    PRenderDataSource* grip = makeSource("grip", {"Vertex", "ST", "ST"}, 100);
    auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, "grip_indices");
    ASSERT_EQ(indices->setup(PDataType::get(PDataType::findByName("uchar")), 300, PPrimitive::kTriangles), kPOk);
    ASSERT_EQ(grip->setIndexSource(indices), kPOk);
    PRenderDataSource* blade = makeSource("blade", {"Vertex", "Normal"}, 100);
    makeSource("spare", {"Color"}, 5);
    drawing("node_a", {grip, blade});
    drawing("node_b", {grip});

    paGeometryList* list = paGeometryList::buildFromDatabase(*m_db);
    ASSERT_NE(list, nullptr);
    const paGeometryRecord* g = record(*list, "grip");
    const paGeometryRecord* b = record(*list, "blade");
    const paGeometryRecord* s = record(*list, "spare");
    ASSERT_TRUE(g && b && s);
    EXPECT_STREQ(geometryVertexTypeText(g->streamCounts).c_str(), "1xPos 2xUv");
    EXPECT_EQ(g->vertexCount, 100);
    EXPECT_EQ(g->vertexSize, 36) << "three float3 streams";
    EXPECT_EQ(g->indexCount, 300);
    EXPECT_EQ(g->indexSize, 2) << "one-byte indices count as two";
    EXPECT_STREQ(geometryIndexTypeText(g->indexSize), "16-bit");
    EXPECT_STREQ(geometryVertexTypeText(b->streamCounts).c_str(), "1xPosNor");
    EXPECT_EQ(b->indexCount, 0);
    EXPECT_EQ(b->indexSize, 0);
    // 100 + 100 + 5: grip is counted once although two nodes draw it.
    EXPECT_EQ(list->getTotalVertices(), 205) << "the unused source counts in the total";

    const paGeometryGroup* a = group(*list, "node_a");
    const paGeometryGroup* second = group(*list, "node_b");
    ASSERT_TRUE(a && second);
    ASSERT_EQ(a->records.getCount(), 2);
    ASSERT_EQ(second->records.getCount(), 1);
    EXPECT_EQ(second->records[0], g) << "a shared source is listed under both nodes";
    for (int32_t i = 0; i < list->getGroupCount(); ++i)
        for (const paGeometryRecord* r : list->getGroup(i).records)
            EXPECT_NE(r, s) << "no node draws the spare source";

    // In bytes, grip is 100 * 36 + 300 * 2 = 4,200 and blade 100 * 24 = 2,400. The node with both
    // has 6,600 against 4,200 for the other. Pointers taken before the sort must still match, so
    // it may reorder entries but not move the records themselves.
    list->sort();
    EXPECT_EQ(&list->getRecord(0), g) << "largest first";
    EXPECT_EQ(&list->getGroup(0), a);
    EXPECT_EQ(a->records.getCount(), 2) << "groups keep their records through the sort";
    list->destroy();
}

} // namespace
