// Replays the debugger receive fuzz target's corpus (its seeds and every
// input that once failed) through the same path, under the sanitizers.
#include "tests/fuzz/debugger_receive_input.h"
#include "tests/engine/luabind/debugger/client.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(DebuggerFramingCorpus, FuzzCorpusReplays)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tvtest::RecordingServer server;
    server.createComms(L);
    int files = 0;
    for (const auto& file : std::filesystem::directory_iterator(TV_DEBUGGER_FUZZ_CORPUS)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(feedDebuggerInput(server.getComms(), bytes.data(), bytes.size())) << file.path();
        std::vector<tvtest::HostMessage> messages;
        EXPECT_TRUE(tvtest::splitMessages(server.written, &messages)) << file.path() << ": the replies do not frame";
        server.written.clear();
        ++files;
    }
    EXPECT_GT(files, 0);
    server.shutdown();
    lua_close(L);
}

} // namespace
