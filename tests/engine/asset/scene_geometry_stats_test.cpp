/*
 * Checks the text table that writeGeometryStats makes of a model's geometry by writing it to a
 * real file in a temporary folder and reading that back. The fixture supplies a model the manager
 * has finished waiting for and the open output file, and closes the file before its text is read.
 * The tests compare a whole table, the refusal of models that are not ready, the lengths at which
 * text is cut, and the calls from Lua.
 */
#include "engine/asset/paAssetManager.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/asset/scene/CModel.h"
#include "engine/asset/scene/paGeometryStats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/engine/asset/asset_lua_support.h"
#include "tests/engine/asset/blob_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class GeometryStats : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The file is closed through its file system, so this must come before the file system is
        // deleted.
        closeFile();
        delete manager;
        delete files;
    }
    CModel* readyModel(const char* assetName, const char* sceneName)
    {
        CModel* model = new CModel(sceneName);
        manager->addAsset(assetName, model);
        // Without this wait the model would still be loading, and writeGeometryStats would refuse
        // it.
        manager->waitForAll(nullptr, nullptr);
        return model;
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
        // Cleared so that a second call does nothing: written() closes the file and TearDown calls
        // this again.
        file = nullptr;
    }
    std::string written()
    {
        closeFile();
        std::ifstream in(dir.path() + "/stats.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The folder must stay declared before the file system, whose initialiser takes its path.
    tvtest::TempDir dir{"tv_geometrystats"};
    paFileSystem* files = blobtest::rootedFileSystem(dir.path());
    paFile* file = nullptr;
    paAssetManager* manager = new paAssetManager("Game", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
};

TEST_F(GeometryStats, WritesTheTableOfAReadyModel)
{
    CModel* model = readyModel("models/bat.zada", "bat");
    paGeometryList& scene = model->getSceneGeometry();
    scene.addNode("blade");
    scene.addSource("blade_mesh", 1000, 32, 3000, 2, "PosNormUv", "INDEX16");
    scene.addSource("blade_grip", 100, 24, 300, 2, "PosUv", "INDEX16");
    scene.addNode("handle");
    scene.addSource("handle_mesh", 2000, 32, 6000, 4, "PosNormUv", "INDEX32");
    scene.addNode("empty");
    ASSERT_NE(openFile(), nullptr);
    EXPECT_TRUE(writeGeometryStats(file, model));
    // The kb column is vertices times vertex size plus indices times index size, divided by 1,024
    // and rounded down. blade_mesh is 1000 * 32 + 3000 * 2 = 38,000 bytes, so 37. Node and total
    // rows add up bytes before dividing: blade is 41,000 bytes and shows 40, although its rows
    // show 37 and 2.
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
    model->release();
}

TEST_F(GeometryStats, NothingIsWrittenForAModelThatIsNotReady)
{
    CModel* loading = new CModel("loading");
    // The checks run before any wait, so this model is not ready yet.
    manager->addAsset("models/loading", loading);
    ASSERT_NE(openFile(), nullptr);
    EXPECT_FALSE(writeGeometryStats(file, nullptr));
    EXPECT_FALSE(writeGeometryStats(file, loading));
    EXPECT_FALSE(writeGeometryStats(nullptr, loading));
    EXPECT_EQ(written(), "");
    manager->waitForAll(nullptr, nullptr);
    loading->release();
}

TEST_F(GeometryStats, RowsAndTheWholeTextAreCutAtTheirBuffers)
{
    CModel* model = readyModel("models/long.zada", "long");
    paGeometryList& scene = model->getSceneGeometry();
    // The name is longer than a row may be, and the 200 source rows of over 400 characters each
    // come to more than 80,000, so both limits are reached.
    scene.addNode(std::string(2000, 'n').c_str());
    for (int i = 0; i < 200; ++i)
        scene.addSource(std::string(400, 's').c_str(), 1, 1, 1, 1, "v", "i");
    ASSERT_NE(openFile(), nullptr);
    EXPECT_TRUE(writeGeometryStats(file, model));
    const std::string text = written();
    EXPECT_EQ(text.size(), 65535u);
    const size_t row = text.find("0|nnn");
    ASSERT_NE(row, std::string::npos);
    // The first source row starts right where the node row ends, so the distance between them is
    // the length of the cut row.
    EXPECT_EQ(text.find("1|sss", row) - row, 1023u) << "a node row is cut at 1,023 characters";
    model->release();
}

TEST_F(GeometryStats, ScriptsCallItOnTheManager)
{
    ASSERT_NE(openFile(), nullptr);
    assettest::setGlobalObject("manager", manager, &g_CAssetManagerClassInfo);
    assettest::setGlobalObject("statsFile", file, &g_CFileClassInfo);
    // A nil or absent model answers false, as in C++. A nil file, an object of the wrong class, a
    // number for the model or a wrong receiver raises an error.
    EXPECT_EQ(assettest::run(R"lua(
        assert(manager:writeGeometryStats(statsFile, nil) == false)
        assert(manager:writeGeometryStats(statsFile) == false)
        assert(not pcall(manager.writeGeometryStats, manager, nil, nil))
        assert(not pcall(manager.writeGeometryStats, manager, statsFile, manager))
        assert(not pcall(manager.writeGeometryStats, manager, statsFile, 5))
        assert(not pcall(manager.writeGeometryStats, statsFile, statsFile))
    )lua"), "");
    EXPECT_EQ(assettest::run("manager, statsFile = nil, nil"), "");
    // Lua must forget both pointers while the objects still live; written() closes the file just
    // below, and TearDown deletes the manager.
    luaForgetObjectPointer(&g_CFileClassInfo, file);
    luaForgetObjectPointer(&g_CAssetManagerClassInfo, manager);
    EXPECT_EQ(written(), "");
}

} // namespace
