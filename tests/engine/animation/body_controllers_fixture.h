#pragma once
// The table-built body controllers on a small skeleton: clips with a chosen
// drive velocity, a script state with the animation classes and `provider`,
// and native driving of one command (params, channels) through a
// controller's operations with a Lua table.
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/controllers/detail/paControllerTables.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace animtest {

// A clip whose anim drive moves drive (per second) over its duration.
inline animblob::Clip driveClip(const std::string& name, float duration, vec3 drive)
{
    animblob::Clip c = clip(name, duration);
    c.referenceB = {drive.x * duration, drive.y * duration, drive.z * duration};
    return c;
}

struct Command {
    CBodyCommandParams params;
    CBodyCommandChannels channels;
};

class BodyControllerScene : public NetworkScene {
protected:
    void start(std::vector<animblob::Clip> clips)
    {
        loadSkeleton(animtest::set(std::move(clips)));
        L = tvtest::openLuaState([](paLuaTableScope& scope) { registerAnimationScripting(scope); });
        ASSERT_EQ(setPlayerScriptGlobals(L, provider.get(), set, root), "");
    }
    void TearDown() override
    {
        if (L)
            tvtest::closeLuaState(L);
        NetworkScene::TearDown();
    }

    // Runs the script, whose global `ctl` then holds the controller.
    template <class C>
    C* make(const paLuaClassInfo* info, const std::string& script)
    {
        const std::string error = tvtest::runLua(L, script);
        EXPECT_EQ(error, "");
        lua_getglobal(L, "ctl");
        C* c = static_cast<C*>(luaToClassInstance(L, info, -1));
        lua_settop(L, 0);
        return c;
    }
    // Pushes the value of the expression; its stack index.
    int push(const std::string& expression)
    {
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        return lua_gettop(L);
    }
    // The command configured with the table expression ("" for none). It
    // keeps no std::string across the controller's call, which may raise a
    // Lua error (no destructors run then).
    Command configure(CBodyAnimationController& c, const char* table, vec2 pose = {0, 1})
    {
        Command command;
        command.params.animdriveRate = 1.0f;
        command.params.poseDirection = pose;
        command.channels.poseDirection = pose;
        const int index = *table == '\0' ? 0 : push(table);
        c.initCommand(command.params, command.channels, L, index);
        lua_settop(L, 0);
        return command;
    }
    Command configure(CBodyAnimationController& c, const std::string& table, vec2 pose = {0, 1})
    {
        return configure(c, table.c_str(), pose);
    }
    void select(CBodyAnimationController& c, Command& command)
    {
        c.updateAnimations(*provider, command.params, command.params, command.channels, command.channels.play);
    }
    int32_t handle(const char* name) { return provider->getAnimationHandle(name); }

    lua_State* L = nullptr;
};

} // namespace animtest
