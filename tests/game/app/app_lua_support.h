#pragma once
// A Lua host with the full table `native` (the registration root) published
// as a global, and an engine whose service "lua" is the host.
#include "engine/luabind/paLuaClass.h"
#include "game/app/CGameEngine.h"
#include "game/app/paLuaNativeLibrary.h"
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

    // The global table `events` as a list of texts (created empty by resetEvents).
    void resetEvents()
    {
        lua_newtable(L);
        lua_setglobal(L, "events");
    }
    std::vector<std::string> events()
    {
        std::vector<std::string> out;
        lua_getglobal(L, "events");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1))
                break;
            out.push_back(lua_tostring(L, -1));
            lua_settop(L, -2);
        }
        lua_settop(L, -3);
        return out;
    }

    std::unique_ptr<CGameEngine> engine;
};
