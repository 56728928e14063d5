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
#include <sstream>
#include <string>

namespace {

class GeometryStats : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        files = paWin32FileSystem::create();
        files->setRoot((std::filesystem::current_path().string() + "/").c_str());
    }
    void TearDown() override
    {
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
        file = nullptr;
    }
    std::string written()
    {
        closeFile();
        std::ifstream in("stats.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    paFileSystem* files = nullptr;
    paFile* file = nullptr;
};

TEST_F(GeometryStats, WritesTheTableOfAList)
{
    paGeometryList scene("bat");
    scene.addNode("blade");
    scene.addSource("blade_mesh", 1000, 32, 3000, 2, "PosNormUv", "INDEX16");
    scene.addSource("blade_grip", 100, 24, 300, 2, "PosUv", "INDEX16");
    scene.addNode("handle");
    scene.addSource("handle_mesh", 2000, 32, 6000, 4, "PosNormUv", "INDEX32");
    scene.addNode("empty");
    ASSERT_NE(openFile(), nullptr);
    EXPECT_TRUE(writeGeometryList(file, scene));
    EXPECT_EQ(written(), "bat - Geometry List (PC)\n"
                         "Node|kb|Vertex Count|Index Count|Vertex Type|Vertex Size|Index Type\n"
                         "300|8|16|16|45|16|16\n"
                         "s|i|i|i|s|i|s\n"
                         "0|Total|125|3100|9300\n"
                         "0|blade|40|1100|3300\n"
                         "1|blade_mesh|37|1000|3000|PosNormUv|32|INDEX16\n"
                         "1|blade_grip|2|100|300|PosUv|24|INDEX16\n"
                         "0|handle|85|2000|6000\n"
                         "1|handle_mesh|85|2000|6000|PosNormUv|32|INDEX32\n"
                         "0|empty|0|0|0\n");
}

TEST_F(GeometryStats, NothingIsWrittenForAModelThatIsNotReady)
{
    copyModelFixture("drawables.xml", "bat.xml");
    paSceneAsset* scene = createScene(manager, "world");
    CModel* failed = instanceModel(manager, "missing.xml", scene, false, nullptr);
    CModel* loading = instanceModel(manager, "bat.xml", scene, false, nullptr);
    manager->waitForAsset(failed, nullptr, nullptr);
    ASSERT_EQ(failed->getState(), kAssetFailed);
    ASSERT_FALSE(loading->isFinishedLoading());
    ASSERT_NE(openFile(), nullptr);
    EXPECT_FALSE(writeGeometryStats(file, nullptr));
    EXPECT_FALSE(writeGeometryStats(file, loading));
    EXPECT_FALSE(writeGeometryStats(nullptr, loading));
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
    EXPECT_EQ(text.rfind(name + " - Geometry List (PC)\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n1|mesh|0|3|3|Vertex+ST|20|ushort\n"), std::string::npos) << text;
    model->release();
    scene->release();
}

TEST_F(GeometryStats, RowsAndTheWholeTextAreCutAtTheirBuffers)
{
    paGeometryList scene("long");
    scene.addNode(std::string(2000, 'n').c_str());
    for (int i = 0; i < 200; ++i)
        scene.addSource(std::string(400, 's').c_str(), 1, 1, 1, 1, "v", "i");
    ASSERT_NE(openFile(), nullptr);
    EXPECT_TRUE(writeGeometryList(file, scene));
    const std::string text = written();
    EXPECT_EQ(text.size(), 65535u);
    const size_t row = text.find("0|nnn");
    ASSERT_NE(row, std::string::npos);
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
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(manager:writeGeometryStats(statsFile, nil) == false)
        assert(manager:writeGeometryStats(statsFile) == false)
        assert(not pcall(manager.writeGeometryStats, manager, nil, nil))
        assert(not pcall(manager.writeGeometryStats, manager, statsFile, manager))
        assert(not pcall(manager.writeGeometryStats, manager, statsFile, 5))
        assert(not pcall(manager.writeGeometryStats, statsFile, statsFile))
    )lua"), "");
    EXPECT_EQ(tvtest::runLua(L, "manager, statsFile = nil, nil"), "");
    luaForgetObjectPointer(&g_CFileClassInfo, file);
    luaForgetObjectPointer(&g_CAssetManagerClassInfo, manager);
    EXPECT_EQ(written(), "");
}

} // namespace
