#include "engine/luabind/host/paScriptSources.h"

#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using tvtest::TempDir;
using tvtest::readText;
using tvtest::writeText;

// A stand-in for the Lua stack: what the script sources pushed.
struct Value {
    enum Kind { Nil, String, Chunk } kind;
    std::string text;      // a string's bytes, or a chunk's source
    std::string chunkName; // chunks only
};

struct FakeLua {
    std::vector<Value> stack;
};

FakeLua* fake(lua_State* L)
{
    return reinterpret_cast<FakeLua*>(L);
}

// Source containing this text does not compile.
constexpr const char* kSyntaxError = "local = 1";

bool fakeLoadChunk(lua_State* L, const char* text, size_t size, const char* chunkName)
{
    EXPECT_EQ(text[size], 0) << "the text is zero-terminated";
    const std::string source(text, size);
    if (source.find(kSyntaxError) != std::string::npos) {
        fake(L)->stack.push_back({Value::Nil, "", ""});
        fake(L)->stack.push_back({Value::String, std::string(chunkName + 1) + ":1: unexpected symbol near '='", ""});
        return false;
    }
    fake(L)->stack.push_back({Value::Chunk, source, chunkName});
    return true;
}

void fakePushNil(lua_State* L)
{
    fake(L)->stack.push_back({Value::Nil, "", ""});
}

void fakePushString(lua_State* L, const char* text, size_t size)
{
    fake(L)->stack.push_back({Value::String, std::string(text, size), ""});
}

const paScriptLuaCalls kFakeCalls = {fakeLoadChunk, fakePushNil, fakePushString};

// A small script tree, mounted as the application mounts its packages; the
// file system's access log records every path the sources open.
class ScriptSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        paSetScriptLuaCalls(&kFakeCalls);
        writeText(dir / "script-game/core/foundation/class.lua", "return 'class'");
        writeText(dir / "script-game/app/frontend.lua", "return 'frontend'");
        writeText(dir / "script-game/app/Mixed/Case.lua", "return 'mixed'");
        writeText(dir / "script-game/app/bad.lua", std::string("x = 1\n") + kSyntaxError);
        writeText(dir / "script-game/app/data/table.txt", "a,b\n1,2\n");
        writeText(dir / "intermediate-lua/gen/x.lua", "return 'generated'");
        writeText(dir / "data/common/levels/one.lua", "return 'level'");
        writeText(dir / "top.lua", "return 'top'");

        fs = paWin32FileSystem::create();
        fs->setRoot((dir.path() + "/").c_str());
        log = fs->open("access.log", 1, paFileSystem::kModeWrite);
        ASSERT_NE(log, nullptr);
        fs->setAccessLog(log);

        sources = new paScriptSources;
        ASSERT_NE(sources, nullptr);
        sources->addPackage("core", "core", "script-game", fs);
        sources->addPackage("app", "app", "script-game/", fs);
        sources->addPackage("intermediatelua", "intermediate-lua", "", fs);
        sources->addPackage("data", "", "data/common", fs);
        sources->addPackage("top", "", "", fs);
    }
    void TearDown() override
    {
        delete sources;
        fs->setAccessLog(nullptr);
        paFile::close(log);
        delete fs;
        paSetScriptLuaCalls(nullptr);
    }

    lua_State* L() { return reinterpret_cast<lua_State*>(&lua); }
    // The paths opened since the last call, one per line.
    std::string opened()
    {
        const std::string all = readText(dir / "access.log");
        std::string fresh = all.substr(m_logSeen);
        m_logSeen = all.size();
        return fresh;
    }

    TempDir dir;
    paFileSystem* fs = nullptr;
    paFile* log = nullptr;
    paScriptSources* sources = nullptr;
    FakeLua lua;

private:
    size_t m_logSeen = 0;
};

TEST_F(ScriptSources, ChunkNames)
{
    struct Case {
        const char* module;
        const char* path; // below the file system's root
        const char* chunkName;
        const char* source;
    };
    const Case cases[] = {
        {"core.foundation.class", "script-game/core/foundation/class.lua", "@core\\foundation\\class.lua",
         "return 'class'"},
        {"app.frontend", "script-game/app/frontend.lua", "@app\\frontend.lua", "return 'frontend'"},
        {"app.Mixed.Case", "script-game/app/Mixed/Case.lua", "@app\\mixed\\case.lua", "return 'mixed'"},
        {"intermediatelua.gen.x", "intermediate-lua/gen/x.lua", "@intermediatelua\\gen\\x.lua", "return 'generated'"},
        {"data.levels.one", "data/common/levels/one.lua", "@data\\levels\\one.lua", "return 'level'"},
        {"top.top", "top.lua", "@top\\top.lua", "return 'top'"},
    };
    for (const Case& c : cases) {
        for (bool quiet : {false, true}) {
            lua.stack.clear();
            EXPECT_EQ(sources->loadModule(L(), c.module, quiet), 1) << c.module;
            ASSERT_EQ(lua.stack.size(), 1u) << c.module;
            EXPECT_EQ(lua.stack[0].kind, Value::Chunk);
            EXPECT_EQ(lua.stack[0].chunkName, c.chunkName);
            EXPECT_EQ(lua.stack[0].text, c.source);
            EXPECT_EQ(opened(), std::string(c.path) + "\n");
        }
    }
}

TEST_F(ScriptSources, ModulesNotFound)
{
    const char* modules[] = {
        "nopackage.x",    // not mounted
        "app",            // no '.'
        ".app.frontend",  // starts with '.'
        "app.missing",    // no such file
        "App.frontend",   // package names keep their case
        "app.mixed.case", // so do file paths
        "app.data",       // data.lua: there is only a folder data
    };
    for (const char* module : modules) {
        lua.stack.clear();
        EXPECT_EQ(sources->loadModule(L(), module, true), 0) << module;
        EXPECT_TRUE(lua.stack.empty()) << module;

        EXPECT_EQ(sources->loadPackage(L(), module, false), 2) << module;
        ASSERT_EQ(lua.stack.size(), 2u) << module;
        EXPECT_EQ(lua.stack[0].kind, Value::Nil);
        EXPECT_EQ(lua.stack[1].kind, Value::String);
        EXPECT_EQ(lua.stack[1].text, std::string("Could not open package ") + module);
    }
}

TEST_F(ScriptSources, SyntaxErrorsReturnNilAndTheMessageEvenWhenQuiet)
{
    for (bool quiet : {false, true}) {
        lua.stack.clear();
        EXPECT_EQ(sources->loadModule(L(), "app.bad", quiet), 2);
        ASSERT_EQ(lua.stack.size(), 2u);
        EXPECT_EQ(lua.stack[0].kind, Value::Nil);
        EXPECT_EQ(lua.stack[1].text, "app\\bad.lua:1: unexpected symbol near '='");
    }
}

TEST_F(ScriptSources, WholeFilesOnEitherSideOfTheStackBuffer)
{
    const int32_t sizes[] = {0, 1, paScriptSources::kStackBufferSize - 1, paScriptSources::kStackBufferSize,
                             3 * paScriptSources::kStackBufferSize + 5};
    for (int32_t size : sizes) {
        std::string source(size_t(size), 'x');
        for (int32_t i = 0; i < size; ++i)
            source[size_t(i)] = char('a' + i % 26);
        writeText(dir / "script-game/app/sized.lua", source);
        lua.stack.clear();
        ASSERT_EQ(sources->loadModule(L(), "app.sized", false), 1) << size;
        EXPECT_EQ(lua.stack[0].text, source) << size;

        writeText(dir / "script-game/app/sized.bin", source);
        lua.stack.clear();
        ASSERT_TRUE(sources->readFile(L(), "app.sized.bin")) << size;
        EXPECT_EQ(lua.stack[0].text, source) << size;
    }
}

// A file system over the same folder whose reads come up one byte short, or
// which cannot tell a file's size.
class FaultyFileSystem : public paWin32FileSystem {
public:
    bool shortReads = false;
    bool noSize = false;
    uint32_t read(paFile* file, void* buffer, uint32_t n) override
    {
        const uint32_t got = paWin32FileSystem::read(file, buffer, n);
        return shortReads && got > 0 ? got - 1 : got;
    }
    int64_t size(paFile* file) override { return noSize ? -1 : paWin32FileSystem::size(file); }
};

TEST_F(ScriptSources, ShortReadsAndUnknownSizesCountAsNotFound)
{
    FaultyFileSystem* faulty = new FaultyFileSystem;
    faulty->setRoot((dir.path() + "/").c_str());
    sources->addPackage("app", "app", "script-game", faulty);

    for (int fault = 0; fault < 2; ++fault) {
        faulty->shortReads = fault == 0;
        faulty->noSize = fault == 1;
        lua.stack.clear();
        EXPECT_EQ(sources->loadModule(L(), "app.frontend", true), 0);
        EXPECT_TRUE(lua.stack.empty());
        EXPECT_FALSE(sources->readFile(L(), "app.data.table.txt"));
        ASSERT_EQ(lua.stack.size(), 2u);
        EXPECT_EQ(lua.stack[1].text, "Could not read file app.data.table.txt");
    }
    delete sources; // before the file system it uses
    sources = nullptr;
    delete faulty;
}

TEST_F(ScriptSources, ReadFileTakesTheExtensionAfterTheLastDot)
{
    EXPECT_EQ(sources->loadFile(L(), "app.data.table.txt"), 1);
    ASSERT_EQ(lua.stack.size(), 1u);
    EXPECT_EQ(lua.stack[0].kind, Value::String);
    EXPECT_EQ(lua.stack[0].text, "a,b\n1,2\n");
    EXPECT_EQ(opened(), "script-game/app/data/table.txt\n");

    lua.stack.clear();
    EXPECT_TRUE(sources->readFile(L(), "app.frontend.lua"));
    EXPECT_EQ(lua.stack[0].text, "return 'frontend'");

    const char* missing[] = {"app.data.none.txt", "app.txt", "noextension", "nopackage.data.table.txt",
                             "app.data.table.TXT"};
    for (const char* name : missing) {
        lua.stack.clear();
        EXPECT_EQ(sources->loadFile(L(), name), 2) << name;
        ASSERT_EQ(lua.stack.size(), 2u);
        EXPECT_EQ(lua.stack[0].kind, Value::Nil);
        EXPECT_EQ(lua.stack[1].text, std::string("Could not read file ") + name);
    }
}

TEST_F(ScriptSources, MountingAgainReplacesFolderAndFileSystem)
{
    TempDir other;
    writeText(other / "elsewhere/frontend.lua", "return 'replaced'");
    paFileSystem* otherFs = paWin32FileSystem::create();
    otherFs->setRoot((other.path() + "/").c_str());

    sources->addPackage("app", "elsewhere", "", otherFs);
    EXPECT_EQ(sources->loadModule(L(), "app.frontend", false), 1);
    EXPECT_EQ(lua.stack.back().text, "return 'replaced'");
    EXPECT_EQ(opened(), ""); // not through the first file system

    sources->addPackage("app", "app", "script-game", fs);
    EXPECT_EQ(sources->loadModule(L(), "app.frontend", false), 1);
    EXPECT_EQ(lua.stack.back().text, "return 'frontend'");
    delete otherFs;
}

TEST_F(ScriptSources, ManyPackages)
{
    // More than the map is first sized for.
    for (int i = 0; i < 50; ++i) {
        const std::string name = "pkg" + std::to_string(i);
        writeText(dir / ("many/" + name + "/m.lua"), "return " + std::to_string(i));
        sources->addPackage(name.c_str(), name.c_str(), "many", fs);
    }
    for (int i = 0; i < 50; ++i) {
        const std::string module = "pkg" + std::to_string(i) + ".m";
        lua.stack.clear();
        ASSERT_EQ(sources->loadModule(L(), module.c_str(), true), 1) << module;
        EXPECT_EQ(lua.stack[0].text, "return " + std::to_string(i));
    }
    EXPECT_EQ(sources->loadModule(L(), "core.foundation.class", true), 1);
}

} // namespace
