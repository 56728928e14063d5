#pragma once
// The devices over the headless backend with one pad, a control manager over
// them, and a bridge state with the input classes, where the manager is the
// global `manager`. step(dt) runs one frame: devices, manager, then the
// script's own per-frame code (the global function `frame`, when set).
#include "engine/core/math/paVector.h"
#include "engine/input/CIInputControlManager.h"
#include "engine/input/CInput.h"
#include "engine/input/CInputControlManager.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/input/input_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <lua.hpp>

#include <string>

namespace tvtest {

class InputLuaFixture : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        plat::input::testing::addPad();
        openInputDevices(nullptr, nullptr);
        updateInputDevices(0.0f); // as start-up does once
        ASSERT_TRUE(manager.init(-1.0f));
        L = tvtest::openLuaState(luaRunAllClassRegistrations, luaRegisterVec2,
                                 [this](paLuaTableScope& scope) { registerMore(scope); });
        ASSERT_EQ(loadLuaChecks(L), "");
        ASSERT_EQ(runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        luaPushValue(L, static_cast<CIInputControlManager*>(&manager));
        lua_setglobal(L, "manager");
    }
    void TearDown() override
    {
        tvtest::closeLuaState(L);
        InputFixture::TearDown();
    }

    // Registrations a derived fixture adds to `native`.
    virtual void registerMore(paLuaTableScope&) {}

    void step(float dt)
    {
        updateInputDevices(dt);
        manager.update(dt);
        lua_getglobal(L, "frame");
        const bool hasFrame = lua_isfunction(L, -1);
        lua_settop(L, -2);
        if (hasFrame)
            ASSERT_EQ(runLua(L, "frame(" + std::to_string(dt) + ")"), "");
    }
    void setPad(uint16_t buttons, int16_t lx = 0, int16_t ly = 0)
    {
        plat::input::PadState state;
        state.buttons = buttons;
        state.thumbLX = lx;
        state.thumbLY = ly;
        plat::input::testing::setPadState(0, state);
    }

    CInputControlManager manager;
    lua_State* L = nullptr;
};

} // namespace tvtest
