// Files from scripts: the path functions, lines of every ending read
// natively and through CFile:readLine, and the folder walk (files.lua).
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paPath.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(PathFunctions, JoinSplitAndExtension)
{
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } joins[] = {
        {"a/", "/b", "a/b"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"a", "b", "a/b"},
        {"a\\", "\\b", "a/b"},
        {"a//", "b", "a//b"}, // one trailing separator only
        {"/", "b", "b"},
    };
    for (const auto& c : joins) {
        paPathText out;
        pathJoin(out, c.a, c.b);
        EXPECT_STREQ(out.buffer, c.joined) << c.a << " + " << c.b;
    }
    const struct {
        const char* p;
        const char* head;
        const char* tail;
        const char* reverseHead;
        const char* reverseTail;
    } splits[] = {
        {"x/y/z", "x", "y/z", "x/y", "z"},
        {"x\\y/z", "x", "y/z", "x\\y", "z"},
        {"name", "name", "", "name", ""},
        {"", "", "", "", ""},
        {"/abs", "", "abs", "", "abs"},
        {"dir/", "dir", "", "dir", ""},
    };
    for (const auto& c : splits) {
        paPathText head;
        paPathText tail;
        pathSplit(head, tail, c.p);
        EXPECT_STREQ(head.buffer, c.head) << c.p;
        EXPECT_STREQ(tail.buffer, c.tail) << c.p;
        pathSplitReverse(head, tail, c.p);
        EXPECT_STREQ(head.buffer, c.reverseHead) << c.p;
        EXPECT_STREQ(tail.buffer, c.reverseTail) << c.p;
    }
    const struct {
        const char* p;
        const char* extension;
    } extensions[] = {
        {"dir/name.txt", "txt"},
        {"name", "name"},
        {"a.b.c", "c"},
        {"dir.d/name", "d/name"}, // the last '.', wherever it is
        {"name.", ""},
    };
    for (const auto& c : extensions) {
        paPathText out;
        pathExtension(out, c.p);
        EXPECT_STREQ(out.buffer, c.extension) << c.p;
    }
    // Results are cut at 259 characters.
    const std::string longA(200, 'a');
    const std::string longB(200, 'b');
    paPathText out;
    pathJoin(out, longA.c_str(), longB.c_str());
    EXPECT_EQ(out.length, kPathTextCapacity);
    EXPECT_EQ(std::string(out.buffer), (longA + "/" + longB).substr(0, 259));
}

struct LineCase {
    const char* label;
    std::string text;
    std::vector<std::string> lines;
};

std::vector<LineCase> lineCases()
{
    const std::string longLine(5000, 'L');
    return {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"CR", "one\rtwo\r", {"one", "two"}},
        {"no final terminator", "one\ntwo", {"one", "two"}},
        {"CR at the end", "one\r", {"one"}},
        {"empty lines", "\n\r\n\r", {"", "", ""}},
        {"mixed", "a\r\n\nb\rc", {"a", "", "b", "c"}},
        {"empty file", "", {}},
        {"longer than the buffer", longLine + "\r\nx", {longLine, "x"}},
        {"exactly the buffer, then LF", std::string(8, 'e') + "\nf", {std::string(8, 'e'), "f"}},
    };
}

class FileScripting : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs = paWin32FileSystem::create();
        ASSERT_NE(fs, nullptr);
        fs->setRoot("");
    }
    void TearDown() override { delete fs; }

    paFile* openWith(const std::string& text)
    {
        const std::string path = dir / "lines.txt";
        tvtest::writeText(path, text);
        return fs->open(path.c_str(), 0, paFileSystem::kModeRead);
    }

    tvtest::TempDir dir;
    paFileSystem* fs = nullptr;
};

// Natively with an 8-byte buffer: a longer line comes in full pieces.
TEST_F(FileScripting, ReadFileLineSplitsEveryEnding)
{
    for (const LineCase& c : lineCases()) {
        paFile* file = openWith(c.text);
        ASSERT_NE(file, nullptr);
        std::vector<std::string> lines;
        std::string line;
        char buffer[8];
        for (int guard = 0; guard < 10000; ++guard) {
            int32_t length = -1;
            const paLineRead read = readFileLine(file, buffer, int32_t(sizeof buffer), &length);
            ASSERT_GE(length, 0);
            ASSERT_LE(length, int32_t(sizeof buffer));
            line.append(buffer, size_t(length));
            if (read == paLineRead::Full)
                continue;
            if (read == paLineRead::End) {
                EXPECT_EQ(length, 0);
                if (!line.empty())
                    lines.push_back(line);
                break;
            }
            lines.push_back(line);
            line.clear();
        }
        EXPECT_EQ(lines, c.lines) << c.label;
        paFile::close(file);
    }
}

class ScriptedFiles : public FileScripting {
protected:
    void SetUp() override
    {
        FileScripting::SetUp();
        L = tvtest::openLuaState([&](paLuaTableScope& scope) {
            luaRunClassRegistration(scope, g_CFileSystemRegistration);
        });
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        luaPushValue<paFileSystem*>(L, fs);
        lua_setglobal(L, "files");
        lua_pushstring(L, dir.path().c_str());
        lua_setglobal(L, "root");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
        FileScripting::TearDown();
    }
    lua_State* L = nullptr;
};

TEST_F(ScriptedFiles, ReadLineGivesWholeLines)
{
    for (const LineCase& c : lineCases()) {
        tvtest::writeText(dir / "lines.txt", c.text);
        const std::string code = "local f = files:fopen(root .. '/lines.txt', false)\n"
                                 "got = {}\n"
                                 "for i = 1, 100 do local l = f:readLine() if l == nil then break end got[i] = l end\n"
                                 "f:close()\n";
        ASSERT_EQ(tvtest::runLua(L, code), "") << c.label;
        std::vector<std::string> lines;
        lua_getglobal(L, "got");
        for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            lines.emplace_back(text, length);
            lua_settop(L, -2);
        }
        lua_settop(L, 0);
        EXPECT_EQ(lines, c.lines) << c.label;
    }
}

TEST_F(ScriptedFiles, Script)
{
    tvtest::writeText(dir / "top.txt", "t");
    tvtest::writeText(dir / "b/b1.txt", "b");
    tvtest::writeText(dir / "a/a1.txt", "a");
    tvtest::writeText(dir / "a/c/deep.txt", "c");
    tvtest::writeText(dir / ".svn/entries", "x");
    tvtest::writeText(dir / "a/.svn/entries", "x");
    std::ifstream file(TV_TEST_SUPPORT_DIR "/../engine/core/files/files.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(tvtest::runLua(L, text.str(), "@files.lua"), "");
    EXPECT_EQ(tvtest::readText(dir / "out/written.txt"), "first\nsecond");
    EXPECT_EQ(tvtest::readText(dir / "out/copy.txt"), "first\nsecond");
}

} // namespace
