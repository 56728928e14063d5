// Memory packs as scripts see them (CMemFileSystem, CMemPack), the replay of
// the fuzz corpus, and the build's pack of the game's own scripts.
#include "engine/asset/mempack/CMemPack.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/blob/paBlobSet.h"
#include "engine/asset/mempack/paMemFileSystem.h"
#include "tools/blobpack/mempack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/asset/asset_lua_support.h"
#include "tests/engine/asset/blob_test_support.h"
#include "tests/engine/asset/mem_pack_input.h"
#include "engine/luabind/paLuaClass.h"
#include "tests/support/lua_run.h"
#include "tests/support/wait.h"

namespace {

using blobtest::ManualSource;

using blobtest::bytesOf;
using blobtest::memPackOf;

// Both file systems are given the same lower file system and the same ManualSource. The source
// keeps its default of finishing a read as it is requested, so a pack's bytes are there before the
// first update() and no test has to wait. The second file system exists to be handed a pack that
// belongs to the first.
class MemPackLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.blobs["packs/one"] = memPackOf({{"one/a.txt", bytesOf("alpha")}});
        source.blobs["packs/two"] = memPackOf({{"two/b.txt", bytesOf("beta")}});
        files = new paMemFileSystem(&below, &source, nullptr, blobtest::jobManager());
        other = new paMemFileSystem(&below, &source, nullptr, blobtest::jobManager());
        assettest::setGlobalObject("files", files, &g_CMemFileSystemClassInfo);
        assettest::setGlobalObject("other", other, &g_CMemFileSystemClassInfo);
    }
    void TearDown() override
    {
        // The script names are dropped and collected while the file systems still live, so no
        // script object for them remains when the deletes below run.
        assettest::run("files, other, pack = nil, nil, nil; collectgarbage()");
        delete files;
        delete other;
    }

    // The file systems are given the addresses of these two members, so they are deleted in
    // TearDown, before the members themselves go.
    blobtest::MemoryFileSystem below;
    ManualSource source;
    paMemFileSystem* files = nullptr;
    paMemFileSystem* other = nullptr;
};

TEST_F(MemPackLua, LoadsMountsAndReadsThroughTheFileSystemMethods)
{
    // The two loads differ only in letter case, so they give one pack with two references and one
    // pending load. The first unloadPack leaves one reference and the file stays mounted; the
    // second takes the last one, the file disappears, and the script's old pack object raises an
    // error instead of reaching a dead pack.
    EXPECT_EQ(assettest::run(R"lua(
        local pack = files:loadPack("Packs/One")
        assert(pack ~= nil)
        assert(pack == files:loadPack("packs/one"), "one pack per name")
        assert(files:getCountOfPendingLoads() == 1, "mounted by the next update")
        files:update()
        assert(files:getCountOfPendingLoads() == 0)
        assert(pack:isLoaded())
        assert(files:fexists("one/a.txt"))
        local f = files:fopen("ONE\\A.TXT")
        assert(f:read() == "alpha")
        f:close()
        assert(files:loadPack("packs/missing") == nil)
        files:unloadPack(pack)
        assert(files:fexists("one/a.txt"), "one reference is left")
        files:unloadPack(pack)
        assert(not files:fexists("one/a.txt"))
        local ok, message = pcall(function() return pack:isLoaded() end)
        assert(not ok and message:find("CMemPack"), message)
    )lua"),
              "");
}

TEST_F(MemPackLua, ScriptMistakesAreLuaErrors)
{
    struct Case {
        const char* code;
        const char* error; // a part of the message
    };
    // The doubled backslash leaves the escape for Lua to read, so the zero byte ends up inside the
    // Lua string instead of ending the C++ literal.
    const Case cases[] = {
        {"files:loadPack('packs/one\\0x')", "zero byte"},
        {"files:loadPack('packs/two', 'a\\0b')", "zero byte"},
        {"files:loadPack(nil)", "string expected"},
        {"files:unloadPack(nil)", "CMemPack"},
        {"files:unloadPack(files)", "CMemPack"},
        {"other:unloadPack(files:loadPack('packs/two'))", "another memory file system"},
        {"local p = files:loadPack('packs/one'); files:unloadPack(p); files:unloadPack(p)", "CMemPack"},
        {"native.CMemFileSystem.update(nil)", "CMemFileSystem"},
    };
    for (const Case& c : cases) {
        // run() answers the error text, which is empty when nothing was raised, so a mistake that
        // goes through unnoticed fails the search below.
        const std::string error = assettest::run(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
    }
    // The pack that was loaded by one file system and refused by the other still has its reference
    // here; this drops it.
    files->unloadAll();
}

// The application holds its packs by count too: a script that gives back
// more than it took would destroy a pack under the application's feet.
TEST_F(MemPackLua, ScriptsGiveBackOnlyTheReferencesTheyTook)
{
    CMemPack* pack = files->loadPack("packs/one"); // the application's reference
    files->update();
    ASSERT_TRUE(pack && pack->isMounted());
    EXPECT_EQ(assettest::run(R"lua(
        local pack = files:loadPack("packs/one")
        files:unloadPack(pack)
        local ok, message = pcall(files.unloadPack, files, pack)
        assert(not ok and message:find("no script holds a reference to \"packs/one\""), message)
        assert(files:fexists("one/a.txt"))
    )lua"),
              "");
    // The count goes from 1 to 2 with the script's load and back to 1 with its first unload. The
    // refused second unload must leave it at 1.
    EXPECT_EQ(pack->getRefCount(), 1);
    EXPECT_TRUE(pack->isMounted());
    EXPECT_TRUE(files->unloadPack(pack));
}

// Live objects for the sweep, pushed afresh (it finalises what it is given).
paMemFileSystem* s_sweptFiles;

// A Lua C function gets no argument of ours, so the file system comes through s_sweptFiles, which
// the test must set before the sweep calls a maker.
int pushFiles(lua_State* L)
{
    return luaPushObjectPointer(L, &g_CMemFileSystemClassInfo, s_sweptFiles);
}

// Each call takes one more reference, and loads the pack again if the sweep has unloaded it in the
// meantime.
int pushPack(lua_State* L)
{
    return luaPushObjectPointer(L, &g_CMemPackClassInfo, s_sweptFiles->loadPack("packs/one"));
}

TEST_F(MemPackLua, SurvivesTheHostileSweep)
{
    lua_State* L = assettest::luaState();
    s_sweptFiles = files;
    lua_register(L, "makeFiles", pushFiles);
    lua_register(L, "makePack", pushPack);
    // The closing assert requires a live object of both classes in the report, so a maker that
    // stops working cannot turn the sweep into a test of nothing.
    const std::string error = tvtest::runHostileSweep(L, R"lua(
        local only = {CMemFileSystem = native.CMemFileSystem, CMemPack = native.CMemPack}
        report = hostileSweep(only, {
            makers = {CMemFileSystem = makeFiles, CMemPack = makePack},
            -- CFileSystem's own: they act on the real disk whatever file system is given.
            skip = {[".createFolder"] = "writes to disk", [".fcopy"] = "writes to disk"},
        })
        assert(report.live.CMemFileSystem and report.live.CMemPack)
    )lua");
    EXPECT_EQ(error, "");
    // The references taken by makePack are not counted here, so they are dropped all at once.
    files->unloadAll();
}

TEST(MemPack, CorpusInputsLoadSafely)
{
    int inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_MEM_PACK_FUZZ_CORPUS)) {
        const std::vector<uint8_t> bytes = blobtest::readFile(file.path().string());
        // An input that is no valid pack passes too, as long as it stays unmounted:
        // feedMemPackInput compares the mount with what paMemPackValidate says of the same bytes.
        EXPECT_TRUE(blobtest::feedMemPackInput(bytes.data(), bytes.size(), blobtest::jobManager())) << file.path();
        ++inputs;
    }
    // An empty corpus folder would otherwise pass without one check.
    EXPECT_GT(inputs, 0);
}

TEST(MemPack, TheBuildPacksTheGameScripts)
{
    paFileSystem* disk = blobtest::rootedFileSystem(TV_GAME_DATA_DIR);
    paBlobSet set(disk);
    ASSERT_TRUE(set.open("data-%i.blobset"));
    set.startReader(blobtest::jobManager(), 16);
    paAssetNotifier notifier("build");
    // Declared after the set and the notifier it is given, so it is destroyed before them.
    paMemFileSystem files(disk, &set, &notifier, blobtest::jobManager());
    CMemPack* pack = files.loadPack("mempacks/lua.mempack.retail");
    ASSERT_NE(pack, nullptr);
    // The wait also ends on failure, so a broken load is reported by the next check and not as a
    // timeout.
    ASSERT_TRUE(tvtest::waitUntil([&] { return pack->isLoaded() || pack->hasFailed(); }));
    ASSERT_TRUE(pack->isMounted());
    int scripts = 0;
    const std::string root = TV_GAME_SCRIPTS;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = "korvane/script-game/" + std::filesystem::relative(entry.path(), root).generic_string();
        paFile* file = files.open(path.c_str(), 0, paFileSystem::kModeRead);
        ASSERT_NE(file, nullptr) << path;
        std::vector<uint8_t> bytes(size_t(file->size()));
        EXPECT_EQ(file->read(bytes.data(), uint32_t(bytes.size())), bytes.size());
        paFile::close(file);
        EXPECT_EQ(bytes, blobtest::readFile(entry.path().string())) << path;
        ++scripts;
    }
    EXPECT_GT(scripts, 0);
    // The loop shows that every script is in the pack; the equal count shows that the pack mounts
    // nothing besides them.
    EXPECT_EQ(files.getMountedFileCount(), scripts);
    files.unloadPack(pack);
}

} // namespace
