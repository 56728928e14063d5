#pragma once
// Sequences over real player animations: a small skeleton in a scene, a
// bridge state with the simulation's and the animation's classes, a game
// state as the global "state", and player_script_fixture.h's globals, among
// them newPlayer(name), an initialised player animation on the skeleton. Clips: walk (1 s, looping,
// a "footplant" event at frame 15), turn (0.5 s), wave (1 s, joint class
// "arm"), nod (1 s, joint class "arm"), then a fixture's extraClips().
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace movetest {

class SequenceScene : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        animblob::Clip walk = animtest::clip("walk", 1.0f, {{"footplant", 15}});
        walk.metadata.looping = true;
        animblob::Clip wave = animtest::clip("wave", 1.0f);
        wave.metadata.jointClass = "arm";
        animblob::Clip nod = animtest::clip("nod", 1.0f);
        nod.metadata.jointClass = "arm";
        std::vector<animblob::Clip> clips = {walk, wave, nod, animtest::clip("turn", 0.5f)};
        for (const animblob::Clip& extra : extraClips())
            clips.push_back(extra);
        loadSkeleton(animtest::set(clips, {{"worldroot", 7}, {"spine", 1}, {"head", 1}}));
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            animtest::registerAnimationScripting(scope);
            // The registration root's, not the list's.
            luaRegisterCIdManager(scope);
            luaRegisterCIdListBase(scope);
            luaRegisterBitMasks(scope);
        });
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
    }
    // Clips a fixture adds after the four.
    virtual std::vector<animblob::Clip> extraClips() const { return {}; }

    void TearDown() override
    {
        // The state's references let their Lua values go first.
        delete state;
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
    }

    lua_State* L = nullptr;
    CGameEntityManager* state = nullptr;
};

} // namespace movetest
