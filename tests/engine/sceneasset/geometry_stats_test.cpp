// The geometry statistics table: its format from a list, what a model
// that is not ready gives, a placed model's table, and the script call.
#include "engine/asset/paAssetManager.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/model/paGeometryList.h"
#include "engine/sceneasset/model/paGeometryStats.h"
#include "engine/sceneasset/paModelAssets.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace {

// Checks the text table written for a geometry list, from the short type names up to whole files,
// models and script calls. The fixture opens stats.txt through the engine's file system, the code
// under test writes to it, and the text is read back with a standard stream and compared. Reading
// back closes the file first, so each test does it once, after its last write. Lists are either
// filled by hand with known figures or come from a model loaded from a copied fixture.
class GeometryStats : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        files = paWin32FileSystem::create();
        // The root is the current directory, so the file the engine opens is the same stats.txt
        // that is later read by its relative name.
        files->setRoot((std::filesystem::current_path().string() + "/").c_str());
    }
    void TearDown() override
    {
        // The file goes back to the file system that opened it, so it must be closed before that
        // object is deleted.
        closeFile();
        delete files;
        SceneAssetTest::TearDown();
    }
    paFile* openFile()
    {
        file = files->open("stats.txt", 1, paFileSystem::kModeWrite);
        return file;
    }
    void closeFile()
    {
        if (file)
            files->close(file);
        // Clearing the pointer lets the tear-down call this again after a test has already read
        // its text.
        file = nullptr;
    }
    std::string written()
    {
        // Closing first makes sure that buffered output has reached the disk before the stream
        // reads it.
        closeFile();
        std::ifstream in("stats.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    paFileSystem* files = nullptr;
    paFile* file = nullptr;
};

// A record with the given figures and streams per semantic.
paGeometryRecord* addRecord(paGeometryList& list, const char* name, int32_t vertices, int32_t vertexSize,
                            int32_t indices, int32_t indexSize, std::initializer_list<int32_t> streams = {1})
{
    // Only the addresses matter here: each call passes another element as the record's source. The
    // counter runs on through all tests and wraps after 64 calls, so a list of 200 records sees
    // the same addresses again.
    static int sources[64];
    static int next = 0;
    paGeometryRecord* record = list.addRecord(name, &sources[next++ % 64]);
    // Counts go in semantic order from position on; {1, 1, 2} means one position, one normal and
    // two texture coordinate streams. The loop has no bound of its own, so pass at most
    // kSemanticCount values.
    int32_t s = 0;
    for (int32_t count : streams)
        record->streamCounts[s++] = count;
    record->vertexCount = vertices;
    record->vertexSize = vertexSize;
    record->indexCount = indices;
    record->indexSize = indexSize;
    return record;
}

TEST(GeometryText, VertexTypeListsSemanticsByTheirStreamCount)
{
    struct Case {
        int32_t counts[kSemanticCount];
        const char* text;
    };
    // Semantics with the same count share one part, parts run from the lowest count up, and a
    // count of zero is left out. So three positions, one texture coordinate and three others give
    // "1xUv 3xPosOth".
    const Case cases[] = {
        {{1, 1, 2, 0, 0, 0, 0, 0}, "1xPosNor 2xUv"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "1xPos"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {{1, 1, 1, 1, 1, 1, 1, 1}, "1xPosNorUvLuvColTanBinOth"},
        {{3, 0, 1, 0, 0, 0, 0, 3}, "1xUv 3xPosOth"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(geometryVertexTypeText(c.counts).c_str(), c.text) << c.text;
}

TEST(GeometryText, SemanticsAndIndexTypes)
{
    // The names come in mixed, lower and upper case. Unknown names, the text "NULL" and a null
    // pointer all end up as other.
    EXPECT_EQ(geometrySemanticOf("Vertex"), kSemanticPosition);
    EXPECT_EQ(geometrySemanticOf("normal"), kSemanticNormal);
    EXPECT_EQ(geometrySemanticOf("ST"), kSemanticUv);
    EXPECT_EQ(geometrySemanticOf("LIGHTMAPST"), kSemanticLightMapUv);
    EXPECT_EQ(geometrySemanticOf("Color"), kSemanticColour);
    EXPECT_EQ(geometrySemanticOf("Tangent"), kSemanticTangent);
    EXPECT_EQ(geometrySemanticOf("Binormal"), kSemanticBinormal);
    EXPECT_EQ(geometrySemanticOf("NULL"), kSemanticOther);
    EXPECT_EQ(geometrySemanticOf("SkinIndices"), kSemanticOther);
    EXPECT_EQ(geometrySemanticOf(nullptr), kSemanticOther);
    EXPECT_STREQ(geometryIndexTypeText(2), "16-bit");
    EXPECT_STREQ(geometryIndexTypeText(4), "32-bit");
    EXPECT_STREQ(geometryIndexTypeText(0), "Weird");
    EXPECT_STREQ(geometryIndexTypeText(1), "Weird");
}

TEST_F(GeometryStats, WritesTheSortedTableOfAList)
{
    paGeometryList scene("bat");
    paGeometryRecord* small = addRecord(scene, "grip", 100, 32, 300, 2, {1, 1, 2}); // 3,800 bytes: kb 3
    paGeometryRecord* large = addRecord(scene, "blade", 2000, 32, 6000, 4, {1, 1, 1});
    paGeometryRecord* loose = addRecord(scene, "spare", 10, 12, 0, 0, {1});
    (void)loose;
    paGeometryGroup* handle = scene.addGroup("handle");
    *handle->records.pushBack() = small;
    paGeometryGroup* whole = scene.addGroup("whole");
    *whole->records.pushBack() = small;
    *whole->records.pushBack() = large;
    scene.addGroup("empty");
    scene.sort();
    ASSERT_NE(openFile(), nullptr);
    EXPECT_TRUE(writeGeometryList(file, scene));
    // Sizes are summed in bytes and divided by 1,024 only at the end, rounding down. Grip's 3,800
    // bytes show as 3 and blade's 88,000 as 85, yet the group of both shows 89, not 88, because
    // 91,800 / 1,024 is 89.6. Rows starting with 0 are the total and the nodes, and rows starting
    // with 1 are the records under the node above them.
    EXPECT_EQ(written(), "bat - Geometry List (PC)\n"
                         "Node|kb|Vertex Count|Index Count|Vertex Type|Vertex Size|Index Type\n"
                         "300|8|16|16|45|16|16\n"
                         "s|i|i|i|s|i|s\n"
                         "0|Total|89|2110|6300\n"
                         "0|whole|89|2100|6300\n"
                         "1|grip|3|100|300|1xPosNor 2xUv|32|16-bit\n"
                         "1|blade|85|2000|6000|1xPosNorUv|32|32-bit\n"
                         "0|handle|3|100|300\n"
                         "1|grip|3|100|300|1xPosNor 2xUv|32|16-bit\n"
                         "0|empty|0|0|0\n")
        << "the spare source counts in the total only; a group keeps its records' own order";
    // Pointers taken before the sort are still valid after it, with the largest record now first
    // and the smallest last.
    EXPECT_EQ(&scene.getRecord(0), large);
    EXPECT_EQ(&scene.getRecord(2), loose);
}

TEST_F(GeometryStats, NothingIsWrittenForAModelThatIsNotReady)
{
    copyModelFixture("drawables.xml", "bat.xml");
    paSceneAsset* scene = createScene(manager, "world");
    CModel* failed = instanceModel(manager, "missing.xml", scene, false, nullptr);
    CModel* loading = instanceModel(manager, "bat.xml", scene, false, nullptr);
    manager->waitForAsset(failed, nullptr, nullptr);
    ASSERT_EQ(failed->getState(), kAssetFailed);
    // The wait is for the missing model alone. If it also finished the other one, the refusals
    // below would no longer test a model that is still loading, so the test stops here.
    ASSERT_FALSE(loading->isFinishedLoading());
    ASSERT_NE(openFile(), nullptr);
    EXPECT_FALSE(writeGeometryStats(file, nullptr));
    EXPECT_FALSE(writeGeometryStats(file, loading));
    EXPECT_FALSE(writeGeometryStats(nullptr, loading));
    // An empty file shows that the refusal comes before even the title line is written.
    EXPECT_EQ(written(), "");
    failed->release();
    loading->release();
    scene->release();
}

TEST_F(GeometryStats, APlacedModelsTableNamesItsDatabase)
{
    copyModelFixture("drawables.xml", "bat.xml");
    paSceneAsset* scene = createScene(manager, "world");
    CModel* model = placeModel(scene, "bat.xml");
    ASSERT_TRUE(model->isReadyForUse());
    ASSERT_NE(openFile(), nullptr);
    EXPECT_TRUE(writeGeometryStats(file, model));
    const std::string text = written();
    const std::string name = model->getDatabase()->getDatabase()->getName();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind(name + " - Geometry List (PC)\n", 0), 0u) << text;
    // The line breaks on both sides pin a complete row. Its 3 * 20 + 3 * 2 = 66 bytes round down
    // to 0 kb.
    EXPECT_NE(text.find("\n1|mesh|0|3|3|1xPosUv|20|16-bit\n"), std::string::npos) << text;
    model->release();
    scene->release();
}

TEST_F(GeometryStats, RowsAndTheWholeTextAreCutAtTheirBuffers)
{
    paGeometryList scene("long");
    paGeometryGroup* group = scene.addGroup(std::string(2000, 'n').c_str());
    // Each of these rows takes 424 characters, so 200 of them come to 84,800, well past the 65,535
    // that are kept.
    for (int i = 0; i < 200; ++i)
        *group->records.pushBack() = addRecord(scene, std::string(400, 's').c_str(), 1, 1, 1, 2);
    ASSERT_NE(openFile(), nullptr);
    EXPECT_TRUE(writeGeometryList(file, scene));
    const std::string text = written();
    EXPECT_EQ(text.size(), 65535u);
    const size_t row = text.find("0|nnn");
    ASSERT_NE(row, std::string::npos);
    // The cut also drops the node row's line break, so the first record row follows directly after
    // character 1,023.
    EXPECT_EQ(text.find("1|sss", row) - row, 1023u) << "a node row is cut at 1,023 characters";
}

TEST_F(GeometryStats, ScriptsCallItOnTheManager)
{
    ASSERT_NE(openFile(), nullptr);
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CAssetManagerClassInfo, manager);
    lua_setglobal(L, "manager");
    luaPushObjectPointer(L, &g_CFileClassInfo, file);
    lua_setglobal(L, "statsFile");
    // An absent or nil model is an ordinary false, while a nil file, an object of the wrong class,
    // a number or a wrong self raises an error. The empty result means that no assertion in the
    // script failed.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(manager:writeGeometryStats(statsFile, nil) == false)
        assert(manager:writeGeometryStats(statsFile) == false)
        assert(not pcall(manager.writeGeometryStats, manager, nil, nil))
        assert(not pcall(manager.writeGeometryStats, manager, statsFile, manager))
        assert(not pcall(manager.writeGeometryStats, manager, statsFile, 5))
        assert(not pcall(manager.writeGeometryStats, statsFile, statsFile))
    )lua"), "");
    EXPECT_EQ(tvtest::runLua(L, "manager, statsFile = nil, nil"), "");
    // This has to come before the text is read, because that closes the file and sets the pointer
    // to null, leaving nothing to look the binding up by.
    luaForgetObjectPointer(&g_CFileClassInfo, file);
    luaForgetObjectPointer(&g_CAssetManagerClassInfo, manager);
    EXPECT_EQ(written(), "");
}

} // namespace
