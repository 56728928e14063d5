// The transition state (its stages, the busy services, the inspection
// screen, the hand-over of the argument tables), the autotest state's inner
// machine and the permanent start-up names.
#include "tests/game/app/app_lua_support.h"

#include "engine/asset/blob/CIBlob.h"
#include "engine/asset/blob/paTypedBlobManagers.h"
#include "engine/input/CInputControlManager.h"
#include "engine/input/paInputDevices.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/service/CNetworkService.h"
#include "tests/support/ui/recording_text_sink.h"
#include "game/app/program/detail/CTransitionState.h"
#include "game/app/states/detail/CAutotestState.h"
#include "platform/input/input_testing.h"
#include "platform/win/keyboard.h"
#include "tests/engine/panet/service/network_service_test_peer.h"
#include "tests/game/app/states/autotest_state_test_peer.h"
#include "tests/game/app/states/game_engine_test_peer.h"
#include "tests/game/app/states/transition_state_test_peer.h"
#include "tests/support/fake_blob_source.h"

#include <string>
#include <vector>

namespace {

namespace ti = plat::input::testing;
namespace vk = plat::win::vk;

class TransitionState : public AppLuaFixture {
protected:
    void SetUp() override
    {
        ti::reset();
        ti::addPad();
        openInputDevices(nullptr, nullptr);
        controls.init(-1.0f);
        start({"app"}, TV_APP_TEST_SCRIPTS);
        resetEvents();
        engine->setService("networkService", &network);
        engine->setService("controlManager", &controls);
        luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine.get());
        lua_setglobal(L, "engine");
        ASSERT_TRUE(run(R"lua(
            function newState(name)
                local s = setmetatable({}, { __index = {
                    enter = function(self, sm, engine, time, a, b)
                        events[#events + 1] = name .. ":enter:" .. tostring(a == A) .. ":" .. tostring(b == B)
                    end,
                    update = function(self) events[#events + 1] = name .. ":update" end,
                    exit = function(self) events[#events + 1] = name .. ":exit" end,
                } })
                native.CLuaState.init(s)
                return s
            end
            A = { transitionInput = false }
            B = {}
        )lua"));
    }

    // Enters a transition to a new Lua state "next" with A and B.
    CTransitionState* enterTransition(const char* a = "{ transitionInput = false }", const char* b = "{}")
    {
        EXPECT_TRUE(run(std::string("A = ") + a + "; B = " + b + R"lua(
            nextState = newState("next")
            transition = native.CTransitionState(nextState)
            engine:changeState(transition, nil, A, B)
        )lua"));
        lua_gc(L, LUA_GCCOLLECT, 0); // no garbage left for the collection stages
        auto* transition = static_cast<CTransitionState*>(CGameEngineTestPeer(*engine).getStateMachine()->current);
        EXPECT_EQ(transition->getClassInfo(), &g_CTransitionStateClassInfo);
        return transition;
    }

    // Updates until the machine's current state is no longer `state`; the
    // number of updates it took, or -1 after `limit`.
    int updatesUntilLeft(const CState* state, int limit)
    {
        for (int n = 1; n <= limit; ++n) {
            engine->update(Time{}, 1.0f / 60);
            if (CGameEngineTestPeer(*engine).getStateMachine()->current != state)
                return n;
        }
        return -1;
    }

    void TearDown() override
    {
        AppLuaFixture::TearDown();
        closeInputDevices();
        ti::reset();
    }

    // The pad's buttons and one key held (0: none) as the next update reads them.
    void hold(uint16_t padButtons, uint32_t key)
    {
        plat::input::PadState state;
        state.buttons = padButtons;
        ti::setPadState(0, state);
        if (m_heldKey)
            ti::setKeyDown(m_heldKey, false);
        m_heldKey = key;
        if (key)
            ti::setKeyDown(key, true);
        updateInputDevices(0.0f);
        controls.update(0.0f);
    }

    CMarshaller marshaller;
    CNetworkService network{&marshaller};
    CInputControlManager controls;
    uint32_t m_heldKey = 0;
};

TEST_F(TransitionState, WithNothingBusyTheNextStateIsEnteredOnTheFifthUpdate)
{
    CTransitionState* transition = enterTransition();
    EXPECT_EQ(updatesUntilLeft(transition, 20), 5);
    // The next state got the very tables the transition was entered with.
    EXPECT_EQ(events(), (std::vector<std::string>{"next:enter:true:true"}));
    EXPECT_TRUE(network.frontEndJobsPaused());
    EXPECT_EQ(CNetworkServiceTestPeer(network).getProceedCalls(), 1);
    EXPECT_EQ(CNetworkServiceTestPeer(network).getCloseAllCalls(), 0);
    engine->clearState();
}

TEST_F(TransitionState, ReturningFromGameplayClosesTheSessions)
{
    CTransitionState* transition = enterTransition("{}", "{ returningFromGameplay = true }");
    EXPECT_EQ(CNetworkServiceTestPeer(network).getCloseAllCalls(), 1);
    EXPECT_FALSE(network.frontEndJobsPaused());
    EXPECT_EQ(updatesUntilLeft(transition, 20), 5);
    engine->clearState();
}

TEST_F(TransitionState, ABusyServiceKeepsItWaiting)
{
    tvtest::FakeBlobSource source;
    source.add("anims/run", {{1, 2, 3, 4}, {}, 3, kBlobDone});
    CAnimationManager animations(&source, nullptr);
    engine->setService("animationManager", &animations);
    CIBlob* blob = animations.load("anims/run");
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(animations.getPendingCount(), 1);

    CTransitionState* transition = enterTransition();
    EXPECT_EQ(updatesUntilLeft(transition, 10), -1);
    EXPECT_EQ(CTransitionStateTestPeer(*transition).getStage(), CTransitionState::kStageWaitForIdle);

    // The load ends; from then on the stages run as usual.
    for (int i = 0; i < 10 && animations.getPendingCount() > 0; ++i)
        animations.update();
    ASSERT_EQ(animations.getPendingCount(), 0);
    EXPECT_EQ(updatesUntilLeft(transition, 20), 5);
    engine->clearState();
    engine->setService("animationManager", nullptr);
    animations.unload(blob);
}

TEST_F(TransitionState, WithTransitionInputItWaitsForEnterOrCross)
{
    struct Case {
        const char* name;
        uint16_t padButtons;
        uint32_t key;
    };
    const Case cases[] = {{"Enter", 0, vk::Return}, {"cross", plat::input::pad::A, 0}};
    for (const Case& c : cases) {
        resetEvents();
        CTransitionState* transition = enterTransition("{ transitionInput = true }");
        EXPECT_TRUE(CTransitionStateTestPeer(*transition).getTransitionInput());
        tvtest::ui::RecordingTextSink drawn;
        EXPECT_EQ(updatesUntilLeft(transition, 30), -1) << c.name;
        EXPECT_EQ(CTransitionStateTestPeer(*transition).getStage(), CTransitionState::kStageInspect);
        // Every update in stage 4 draws the eight lines, white, at scale 1.
        const std::vector<tvtest::ui::RecordedText> texts = drawn.texts();
        ASSERT_GE(texts.size(), 8u);
        const tvtest::ui::RecordedText& first = texts[texts.size() - 8];
        EXPECT_EQ(first.text, "all garbage collected");
        EXPECT_EQ(first.x, 100.0f);
        EXPECT_EQ(first.y, 100.0f);
        EXPECT_EQ(first.scale, 1.0f);
        EXPECT_FALSE(first.shadow);
        EXPECT_EQ(first.colour.x + first.colour.y + first.colour.z + first.colour.w, 4.0f);
        EXPECT_EQ(texts[texts.size() - 3].text, "left/right: memory dump start checkpoint - 0");

        hold(c.padButtons, c.key);
        engine->update(Time{}, 1.0f / 60); // stage 4 sees the key: stage 5 next
        hold(0, 0);
        EXPECT_EQ(CTransitionStateTestPeer(*transition).getStage(), CTransitionState::kStageChange);
        EXPECT_EQ(updatesUntilLeft(transition, 1), 1) << c.name;
        EXPECT_EQ(events(), (std::vector<std::string>{"next:enter:true:true"})) << c.name;
        engine->clearState();
    }
}

TEST_F(TransitionState, TheDumpCheckpointStaysWithinRange)
{
    CTransitionState* transition = enterTransition("{ transitionInput = true }");
    EXPECT_EQ(updatesUntilLeft(transition, 6), -1);
    ASSERT_EQ(CTransitionStateTestPeer(*transition).getStage(), CTransitionState::kStageInspect);
    const struct {
        uint32_t key;
        int32_t checkpoint;
    } steps[] = {
        {vk::Left, 0},   // Left at 0 keeps 0
        {vk::Right, -1}, // Right: at most the current checkpoint - 1, which is -1 with tracking off
        {vk::Right, -1},
        {vk::Left, 0},
        {'X', 0},         // X: the leak check changes nothing
        {'Z', 0},         // Z: the dump changes nothing
        {vk::Escape, 0},  // Escape: a full collection
    };
    for (const auto& step : steps) {
        hold(0, step.key);
        engine->update(Time{}, 1.0f / 60);
        EXPECT_EQ(CTransitionStateTestPeer(*transition).getDumpCheckpoint(), step.checkpoint) << "key " << step.key;
        EXPECT_EQ(CTransitionStateTestPeer(*transition).getStage(), CTransitionState::kStageInspect);
    }
    // The pad is asked first: cross wins over the keyboard's Left.
    hold(plat::input::pad::A, vk::Left);
    engine->update(Time{}, 1.0f / 60);
    EXPECT_EQ(CTransitionStateTestPeer(*transition).getStage(), CTransitionState::kStageChange);
    engine->clearState();
}

TEST_F(TransitionState, ScriptsConstructItFromAStateOnly)
{
    EXPECT_NE(tvtest::runLua(L, "native.CTransitionState()"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CTransitionState({})"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CTransitionState(42)"), "");
    EXPECT_EQ(tvtest::runLua(L, "local t = native.CTransitionState(newState('x')); t:exit(engine, false)"), "");
}

TEST_F(TransitionState, StartupNamesArePermanent)
{
    internStartupNames();
    internStartupNames(); // once per process: the second call changes nothing
    for (const char* name : {"AnimU_Catch_Run_Dive", "SetCatch", "actorModelPool", "playerIdentityPool",
                             "AnimU_TwoHands_High_Right", "AnimU_Dive_Right", "Uninitialised"})
        EXPECT_TRUE(paString::fromCString(name).record()->isPermanent()) << name;
}

// ---- The autotest state ------------------------------------------------------------------

class AutotestState : public TransitionState {};

TEST_F(AutotestState, RunsItsOwnUpdateUnlessATransitionRunsInside)
{
    ASSERT_TRUE(run(R"lua(
        autotest = setmetatable({}, { __index = {
            update = function(self) events[#events + 1] = "own:update" end,
        } })
        native.CAutotestState.init(autotest)
        engine:changeState(autotest)
    )lua"));
    auto* state = static_cast<CAutotestState*>(CGameEngineTestPeer(*engine).getStateMachine()->current);
    ASSERT_EQ(state->getClassInfo(), &g_CAutotestStateClassInfo);
    engine->update(Time{}, 0.0f);
    EXPECT_EQ(events(), (std::vector<std::string>{"own:update"}));

    // A transition pushed into the inner machine runs to its end first.
    resetEvents();
    ASSERT_TRUE(run(R"lua(
        A = {}; B = {}
        local inner = autotest.__cinstance.dummyEngineStateMachine
        inner:changeState(engine, native.CTransitionState(newState("inner")), nil, A, B)
    )lua"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (int i = 0; i < 5; ++i)
        engine->update(Time{}, 0.0f);
    EXPECT_EQ(events(), (std::vector<std::string>{"inner:enter:true:true"}));
    // The inner state is a Lua state now: the autotest's own update runs again.
    engine->update(Time{}, 0.0f);
    EXPECT_EQ(events(), (std::vector<std::string>{"inner:enter:true:true", "own:update"}));
    CStateMachine* dummy = CAutotestStateTestPeer(*state).getDummyEngineStateMachine();
    EXPECT_EQ(dummy->getCurrentState()->getClassInfo(), &g_CLuaStateClassInfo);
    engine->clearState();
}

TEST_F(AutotestState, TheInnerMachineKeepsItsStateAlive)
{
    // A script that keeps only the inner machine still reaches a live machine.
    ASSERT_TRUE(run(R"lua(
        local autotest = {}
        native.CAutotestState.init(autotest)
        machine = autotest.__cinstance.dummyEngineStateMachine
        assert(machine.currentState == nil)
    )lua"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(run(R"lua(
        machine:changeState(engine, newState("kept"))
        assert(machine.currentState ~= nil)
        machine:clearState(engine)
        machine = nil
    )lua"));
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// The state finalised by hand takes its inner machine with it: the machine a
// script kept raises the error naming its class, each way it is used.
TEST_F(AutotestState, TheInnerMachineEndsWithItsStateFinalisedByHand)
{
    EXPECT_TRUE(run(R"lua(
        local autotest = {}
        native.CAutotestState.init(autotest)
        local machine = autotest.__cinstance.dummyEngineStateMachine
        getmetatable(autotest.__cinstance).__gc(autotest.__cinstance)
        for _, use in ipairs({function() return machine.currentState end,
                              function() return machine:getCurrentState() end,
                              function() machine:changeState(engine, newState("late")) end,
                              function() machine:clearState(engine) end}) do
            local ok, e = pcall(use)
            assert(not ok and tostring(e):find("CStateMachine"), tostring(e))
        end
    )lua"));
    lua_gc(L, LUA_GCCOLLECT, 0);
}

} // namespace
