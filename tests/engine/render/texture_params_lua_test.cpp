// What scripts see of texture parameters: a value made with its name,
// whose format, type and msaa cross as the manager's codes.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/paTextureManager.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

class TextureParamsLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override { luaRegisterCTextureManager(scope); }
};

TEST_F(TextureParamsLua, AValueMadeWithItsNameIsAnInstanceOfItsClass)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local p = native.CTextureParams("sweep")
        assert(type(p) == "userdata", type(p))
        assert(p.name == "sweep", tostring(p.name))
        assert(getmetatable(p) == native.CTextureParams, "its metatable is its class")
        p.width, p.height = 4, 2
        assert(p.width == 4 and p.height == 2)
    )lua"),
              "");
}

} // namespace
