#pragma once
// A Lua host with the full table `native` (the registration root) published
// as a global, and an engine whose service "lua" is the host.
#include "engine/luabind/paLuaClass.h"
#include "game/app/states/CGameEngine.h"
#include "game/app/script/paLuaNativeLibrary.h"
#include "tests/support/lua_events.h"
#include "tests/support/lua_host.h"

#include <memory>
#include <string>
#include <vector>

class AppLuaFixture : public tvtest::LuaHostFixture {
protected:
    // Mounts the packages from `root` and fills `native` (with the options
    // that registrations read, when given).
    void start(std::initializer_list<const char*> packages, const std::string& root,
               const paCommandLine* options = nullptr)
    {
        createHost(packages, false, root);
        luaCreateBoundTypeRegistry(L); // as the application does before the root
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterNativeLibrary(scope, options);
        }
        ASSERT_EQ(lua_gettop(L), 0);
        engine = std::make_unique<CGameEngine>();
        engine->setService<paLuaHost>(host);
    }

    void TearDown() override
    {
        // The engine drops its state while the Lua state is still open.
        engine.reset();
        destroyHost();
    }

    void resetEvents() { tvtest::resetLuaEvents(L); }
    std::vector<std::string> events() { return tvtest::luaEvents(L); }

    std::unique_ptr<CGameEngine> engine;
};
