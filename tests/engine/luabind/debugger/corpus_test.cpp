// Replays the debugger receive fuzz target's corpus (its seeds and every
// input that once failed) through the same path, under the sanitizers.
#include "tests/fuzz/debugger_receive_input.h"
#include "tests/engine/luabind/debugger/client.h"
#include "tests/support/corpus.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <vector>

namespace {

TEST(DebuggerFramingCorpus, FuzzCorpusReplays)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tvtest::RecordingServer server;
    server.createComms(L);
    const std::vector<tvtest::CorpusInput> inputs = tvtest::readCorpus(TV_DEBUGGER_FUZZ_CORPUS);
    EXPECT_FALSE(inputs.empty());
    for (const tvtest::CorpusInput& input : inputs) {
        EXPECT_TRUE(feedDebuggerInput(server.getComms(), input.bytes.data(), input.bytes.size())) << input.path;
        std::vector<tvtest::HostMessage> messages;
        EXPECT_TRUE(tvtest::splitMessages(server.written, &messages)) << input.path << ": the replies do not frame";
        server.written.clear();
    }
    server.shutdown();
    lua_close(L);
}

} // namespace
