// The native idle controller: the action it asks for on entering and the
// idle commands it issues.
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/fielding/control/CIdleAi.h"
#include "game/fielding/control/paIdleRequestService.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/fielding/behaviour_lua_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// Runs the idle controller inside protected Lua calls and checks which action it has made, which
// idle unit it asks for and when it asks again. The fixture builds the script objects, gives the
// ball to player 3 and installs a service that notes each request and returns a FakeIdleRequest.
// call hands four script globals to a native closure, which turns them into controller arguments,
// so an error raised by the controller comes back as text. The tests then read the service's
// notes, the script's list of made actions and the request list.
class FakeIdleRequest final : public CRequest {
public:
    paString typeName() const override { return paString::fromCString("fakeIdleRequest"); }
    int32_t typeId() const override { return 0; }
};

// Records what it was asked for.
class RecordingIdleRequests final : public paIdleRequestService {
public:
    // Notes the player and the unit as "3:AnimU_Idle_Challenge". A null unit is written as
    // nothing, so that player 2 gives "2:".
    CRequest* newIdleRequest(uint8_t playerId, CGuid, const paString& idleUnit) const override
    {
        asked.push_back(std::to_string(playerId) + ":" + (idleUnit.isNull() ? "" : idleUnit.c_str()));
        return new FakeIdleRequest();
    }
    // Mutable because the service's method is const but has to add to it.
    mutable std::vector<std::string> asked;
};

// Holds the script world the controller runs in: an action factory, a request list and two
// players, of which 3 owns the ball and 2 does not.
class IdleAiLua : public behaviourtest::BehaviourLuaTest {
protected:
    void SetUp() override
    {
        BehaviourLuaTest::SetUp();
        lua_getglobal(L, "native");
        {
            // The scope has its own block so that it ends while the native table is still on the
            // stack; the settop after it clears the stack.
            paLuaTableScope scope(L);
            luaRegisterCIdleAi(scope);
        }
        lua_settop(L, 0);
        ASSERT_EQ(tvtest::runLua(L, "CIdleAi = native.CIdleAi"), "");
        // The factory notes each name in made, which shows the tests what the controller wanted.
        // getAnimPlayer returns self.anim, which is nil until a test sets it, so by default a
        // player has no animation player.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            made = {}
            factory = CActionFactory(function(name)
                local action = {__type_id = 1, __type = name}
                CSimulationRequest.init(action)
                made[#made + 1] = name
                return action
            end, function() end)
            context = {actionFactory = factory}
            guids = CGuidManager.create(1, LargeInt(0))
            requests = CRequestList()
            objects = CGameObjectManager()
            players = {}
            for id = 2, 3 do
                local player = {}
                function player:getAnimPlayer() return self.anim end
                CGameObject.init(player, id)
                objects:addGameObject(id, player)
                players[id] = player
            end
        )lua"),
                  "");
        // Player 3 holds the ball from the start.
        const uint32_t at = state->allocate(uint32_t(sizeof(CBallEntity)), CBallEntity::kGameStateName);
        // allocate returns an offset into the state's memory, so the ball is built in place there
        // and is not deleted by the test. The owner is set at time 0, before the earliest
        // controller call at 0.1 seconds.
        CBallEntity* ball = ::new (state->data() + at) CBallEntity();
        ball->setOwnerId(3, Time{0}, state);
        luaSetIdleRequestService(L, &service);
    }

    // Runs body with the controller arguments of player id at the time; "" or the error.
    std::string call(uint8_t id, double seconds, const std::function<void(const CControllerArgs&)>& body)
    {
        // A Lua C function cannot be a capturing lambda, so everything it needs travels in this
        // struct behind a light userdata. The struct may live on the stack because the protected
        // call ends before this function returns.
        struct Frame {
            const std::function<void(const CControllerArgs&)>* body;
            uint8_t id;
            Time now;
            CGameEntityManager* state;
        } frame{&body, id, Time::fromSeconds(seconds), state};
        const int top = lua_gettop(L);
        lua_pushlightuserdata(L, &frame);
        // The values become the call's arguments 1 to 4.
        lua_pushcclosure(
            L,
            [](lua_State* s) {
                const Frame* f = static_cast<const Frame*>(lua_touserdata(s, lua_upvalueindex(1)));
                CControllerArgs args;
                args.L = s;
                // The table and the guid manager are passed as stack indices, not as pointers, so
                // they depend on the order in which the globals are pushed below.
                args.table = 1;
                args.guidManager = 2;
                args.objectId = f->id;
                args.objects = static_cast<CGameObjectManager*>(luaToClassInstance(s, &g_CGameObjectManagerClassInfo, 3));
                args.object = args.objects->getGameObject(f->id);
                args.requests = static_cast<CRequestList*>(luaToClassInstance(s, &g_CRequestListClassInfo, 4));
                args.state = f->state;
                args.now = f->now;
                (*f->body)(args);
                return 0;
            },
            1);
        // The globals are read anew on each call, so a test that replaces requests between calls
        // has the controller work on the new list.
        for (const char* name : {"context", "guids", "objects", "requests"})
            lua_getglobal(L, name);
        std::string error;
        // A Lua error raised in the body ends here as a message. Restoring the old top drops that
        // message after it has been copied.
        if (lua_pcall(L, 4, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    RecordingIdleRequests service;
};

TEST_F(IdleAiLua, EnteringAsksForTheActionOfHoldingOrNot)
{
    struct Case {
        uint8_t id;
        const char* action;
        const char* unit;
    };
    // Player 3 owns the ball and gets the holding action with a named idle unit; player 2 gets the
    // roaming action and no unit.
    for (const Case& c : {Case{3, "HoldBall", "3:AnimU_Idle_Challenge"}, Case{2, "FreeRoamDontLookAtBall", "2:"}}) {
        CIdleAi ai(paString::fromCString(CIdleAi::kName));
        service.asked.clear();
        EXPECT_EQ(call(c.id, 1.0, [&](const CControllerArgs& a) {
                      ai.onEnter(a);
                      ai.update(a);
                  }),
                  "");
        EXPECT_EQ(tvtest::evalLua(L, "made[#made]"), c.action);
        ASSERT_EQ(service.asked.size(), 1u);
        EXPECT_EQ(service.asked[0], c.unit);
    }
    // The list is shared by both cases, and each adds one action on entering and one idle request
    // on updating: 2 x 2 = 4.
    EXPECT_EQ(tvtest::evalLua(L, "requests.count"), "4");
}

TEST_F(IdleAiLua, ScriptCodeThatDisposesTheRequestListIsALuaError)
{
    // The script code the controller runs disposes the request list it was
    // handed; the controller must not add to the disposed list.
    struct Case {
        const char* name;
        const char* setUp;
        bool enter; // onEnter, else update
    };
    // Each row disposes the list at another point where the controller calls out to script. In the
    // last row the animation player reports no primary command, so the controller goes on to issue
    // another idle command after the list is gone.
    const Case cases[] = {
        {"the action factory's create", R"lua(
            context.actionFactory = CActionFactory(function(name)
                requests:dispose()
                local action = {__type_id = 1, __type = name}
                CSimulationRequest.init(action)
                return action
            end, function() end)
        )lua",
         true},
        {"the action factory's initialise", R"lua(
            context.actionFactory = CActionFactory(function(name)
                local action = {__type_id = 1, __type = name}
                CSimulationRequest.init(action)
                return action
            end, function() requests:dispose() end)
        )lua",
         true},
        {"the player's getAnimPlayer", R"lua(
            players[2].getAnimPlayer = function()
                requests:dispose()
                return {getPrimaryCommand = function() return nil end}
            end
        )lua",
         false},
    };
    for (const Case& c : cases) {
        // Each row needs a new list, as the row before disposed its own. The script functions look
        // up the global requests when they run, so they dispose the same list that call passes in.
        ASSERT_EQ(tvtest::runLua(L, std::string("requests = CRequestList()") + c.setUp), "") << c.name;
        CIdleAi ai(paString::fromCString(CIdleAi::kName));
        const std::string error = call(2, 1.0, [&](const CControllerArgs& a) {
            if (c.enter) {
                ai.onEnter(a);
            } else {
                ai.update(a); // the first issues at once; the second asks the player
                ai.update(a);
            }
        });
        // The text is checked, not just the failure, so that an unrelated script error cannot pass
        // for the expected one.
        EXPECT_NE(error.find("request list was disposed"), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(IdleAiLua, AnAnimationPlayerGetsAnotherIdleCommandOnceThePrimaryEnds)
{
    // The "or nil" turns a false busy into nil, which stands for no primary command; true stands
    // for one still running.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        anim = {busy = true}
        function anim:getPrimaryCommand() return self.busy or nil end
        players[2].anim = anim
    )lua"),
              "");
    CIdleAi ai(paString::fromCString(CIdleAi::kName));
    const auto update = [&](double t) { return call(2, t, [&](const CControllerArgs& a) { ai.update(a); }); };
    // The first update issues a command at once. The second finds the primary still busy and adds
    // none, so the count stays at 1 until busy is cleared.
    EXPECT_EQ(update(1.0), "");
    EXPECT_EQ(update(1.1), "");
    EXPECT_EQ(service.asked.size(), 1u);
    ASSERT_EQ(tvtest::runLua(L, "anim.busy = false"), "");
    EXPECT_EQ(update(1.2), "");
    EXPECT_EQ(service.asked.size(), 2u);
}

TEST_F(IdleAiLua, WithoutAnAnimationPlayerOnlyTheFirstUpdateIssuesOne)
{
    CIdleAi ai(paString::fromCString(CIdleAi::kName));
    for (int step = 1; step <= 5; ++step)
        EXPECT_EQ(call(2, step * 0.1, [&](const CControllerArgs& a) {
                      // The controller names itself as the next one and does not ask to be run
                      // again, so it stays in charge between updates.
                      const CControllerResult result = ai.update(a);
                      EXPECT_EQ(result.next, &ai);
                      EXPECT_FALSE(result.again);
                  }),
                  "");
    EXPECT_EQ(service.asked.size(), 1u);
    luaSetIdleRequestService(L, nullptr);
    // A new controller is needed here: the old one has issued its only command and would not reach
    // for the missing service.
    CIdleAi other(paString::fromCString(CIdleAi::kName));
    EXPECT_NE(call(2, 1.0, [&](const CControllerArgs& a) { other.update(a); }).find("idle request service"),
              std::string::npos);
}

} // namespace
