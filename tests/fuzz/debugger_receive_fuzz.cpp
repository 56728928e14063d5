// Fuzzes the debugger host's receive path: arbitrary bytes from a peer go
// through the receive ring and the request handlers, without a socket (see
// debugger_receive_input.h for the input's layout).
#include "engine/luabind/debugger/LuaDebuggerServer.h"
#include "tests/fuzz/debugger_receive_input.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {

// Counts what would go to the socket, so replies are written whole.
class SinkServer : public LuaDebuggerServer {
public:
    SinkServer() : LuaDebuggerServer("fuzz") {}
    void write(const uint8_t*, int32_t count) override { written += count; }
    int64_t written = 0;
};

struct Harness {
    Harness() : L(luaL_newstate()), server(new SinkServer)
    {
        luaL_openlibs(L);
        // Snippets and watches from the input are evaluated: nothing they
        // can name may end the process or touch files.
        for (const char* library : {"os", "io"}) {
            lua_pushnil(L);
            lua_setglobal(L, library);
        }
        server->createComms(L);
    }
    lua_State* L;
    SinkServer* server;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    if (!feedDebuggerInput(harness.server->getComms(), data, size))
        abort();
    return 0;
}
