// Where players look: the look-at-me points, the ball rule, the actions'
// "LookAtTarget" functions (read defensively) and the animation's
// lookat_disable / lookat_enable window. Three players on the sequence
// scene's skeleton, a ball, and a fake ball entity whose owner a test sets.
#include "game/characters/records/CLookAtTarget.h"
#include "game/movement/animation/CLookAtProcesses.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/ball/paBallServices.h"
#include "tests/game/movement/sequence_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks which point a player looks at, by running the two look-at processes over small Lua pools.
// Each step first computes every player's look-at-me point and then chooses the targets, because
// an action may name a player whose point must already be current. The tests place players, set
// the ball's owner through this shared variable, step once and inspect player 0's target. No
// target shows as a huge x coordinate. The animation window is tested separately, by asking the
// player directly as its clip advances.
uint8_t g_owner = CBallObject::kNoOwner;

class OwnerBallEntity final : public paBallEntityService {
public:
    // Ignores the Lua value and its stack position, so whatever a script passes counts as the ball
    // entity.
    const void* checkEntity(lua_State*, int) const override { return this; }
    const void* findInState(const CGameEntityManager&) const override { return this; }
    void ownership(const void* entity, paBallOwnership* out) const override
    {
        out->entity = entity;
        // The lambda captures nothing and reads g_owner when it is called, so a test can change
        // the owner between steps without installing the services again. The time is ignored.
        out->ownerIdAt = [](const void*, Time) { return g_owner; };
    }
};
const OwnerBallEntity g_ballEntity;

class LookAtScene : public movetest::SequenceScene {
protected:
    std::vector<animblob::Clip> extraClips() const override
    {
        // 2 s: 60 frames, look-around forbidden from frame 10 to 39.
        return {animtest::clip("look", 2.0f, {{"lookat_disable", 10}, {"lookat_enable", 40}})};
    }
    // The base setup comes first, since the services and the script need L. The action contexts
    // are allocated inside the game state, which step passes on, while the other pools are handed
    // over directly. Scales differ by id, 1, 1.1 and 1.2, so a height shows whose head was taken.
    void SetUp() override
    {
        movetest::SequenceScene::SetUp();
        g_owner = CBallObject::kNoOwner;
        luaSetBallServices(L, {&g_ballEntity, nullptr, nullptr, nullptr});
        // Player 0 at the origin facing +z; 1 and 2 placed by the tests.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            for _, T in ipairs({CActionContext, CPositionInfo, CScaleInfo, vec3, CLookAtTarget,
                                CPlayerAnimationRecord}) do
                InitIdPoolType(T)
            end
            ids = CIdManager()
            for _ = 0, 2 do ids:allocateId(0) end
            list = CIdList(ids)
            for i = 0, 2 do list:insert(i) end
            local at = CGameEntityManager.allocFromGameState(CIdPool[CActionContext], 3, state, "actionContextPool")
            local members = {}
            CGameEntityManager.decorate(members, state, CIdPool[CActionContext], nil, "actionContextPool", at)
            contexts = members.actionContextPool(state)
            positions = CIdPool[CPositionInfo](3)
            scales = CIdPool[CScaleInfo](3)
            mePoints = CIdPool[vec3](3)
            targets = CIdPool[CLookAtTarget](3)
            animations = CIdPool[CPlayerAnimationRecord](3)
            players = {}
            for id = 0, 2 do
                contexts:insert(id, CActionContext(), ids)
                local p = CPositionInfo()
                p.position, p.facing = vec2(0, 0), vec2(0, 1)
                positions:insert(id, p, ids)
                local s = CScaleInfo()
                s.scale = 1 + id * 0.1
                scales:insert(id, s, ids)
                mePoints:insert(id, vec3(0, 0, 0), ids)
                targets:insert(id, CLookAtTarget(), ids)
                players[id] = newPlayer("p" .. id)
                animations:insert(id, players[id].record, ids)
            end
            guids = CGuidManager.create(1, LargeInt(0))
            objects = CGameObjectManager()
            ball = CBallObject()
            ball:resetTo3(vec3(0, 1, 10))
            mePos = CLookAtMePosProcess(ids)
            mePos.positionInfoPool, mePos.scalePool, mePos.lookAtMePosPool = positions, scales, mePoints
            lookAt = CLookAtTargetProcess(ids)
            lookAt.lookAtMePosPool, lookAt.lookAtTargetPool = mePoints, targets
            now = Time.FromSeconds(5)
            function place(id, x, z, fx, fz)
                local p = positions:get(id)
                p.position, p.facing = vec2(x, z), vec2(fx or 0, fz or 1)
                positions:set(id, p)
            end
            function step()
                mePos:update(list)
                lookAt:update(list, ids, state, objects, nil, animations, positions, ball, now, {})
            end
            function act(id, action)
                local c = contexts:get(id)
                action.__type_id = 1
                c:setAction(guids:alloc(), action, state)
                contexts:set(id, c)
            end
            function target(id) return targets:get(id) end
            function reset()
                for id = 0, 2 do
                    contexts:set(id, CActionContext())
                    place(id, 0, 0)
                    targets:set(id, CLookAtTarget())
                end
                ball:resetTo3(vec3(0, 1, 10))
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // The services are taken out before the base teardown, while the fixture still has its Lua
        // state.
        luaSetBallServices(L, {});
        movetest::SequenceScene::TearDown();
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
};

// Player 0 stands at the origin facing +z, so the expected view limit lies between 110 and 130
// degrees to the side, and a ball at z = -10 is out of view. When player 1 owns the ball, the
// target height is 1.7, not the 1.5 x 1.1 = 1.65 of his look-at-me point. A locked context gives
// no target even with the ball straight ahead.
TEST_F(LookAtScene, BallRuleTable)
{
    struct Case {
        const char* name;
        int owner;       // 128: nobody
        const char* set; // Lua placing the players
        const char* expect;
    };
    const Case cases[] = {
        {"nobody holds it: the ball", 128, "", "t.pos.x == 0 and t.pos.y == 1 and t.pos.z == 10"},
        {"the holder looks at nothing", 0, "", "t.pos.x == math.huge or t.pos.x > 1e38"},
        // 110 degrees to his side is within view, at head height 1.7.
        {"owner at 110 degrees", 1, "place(1, 10 * math.sin(math.rad(110)), 10 * math.cos(math.rad(110)))",
         "math.abs(t.pos.x - 10 * math.sin(math.rad(110))) < 1e-4 and math.abs(t.pos.y - 1.7) < 1e-6"},
        {"owner at 130 degrees", 1, "place(1, 10 * math.sin(math.rad(130)), 10 * math.cos(math.rad(130)))",
         "t.pos.x > 1e38"},
        {"ball behind", 128, "ball:resetTo3(vec3(0, 1, -10))", "t.pos.x > 1e38"},
        {"locked context", 128, "local c = contexts:get(0) c.locked = true contexts:set(0, c)", "t.pos.x > 1e38"},
    };
    for (const Case& c : cases) {
        // The cases share one Lua state, so a locked context or a moved ball would leak into the
        // next one without this.
        ASSERT_EQ(run("reset()"), "");
        // reset does not touch the owner, so each case sets it here, before step asks for it.
        g_owner = uint8_t(c.owner);
        ASSERT_EQ(run(c.set), "") << c.name;
        ASSERT_EQ(run("step() local t = target(0) assert(" + std::string(c.expect) +
                      ", tostring(t.pos.x) .. ',' .. tostring(t.pos.y) .. ',' .. tostring(t.pos.z))"),
                  "")
            << c.name;
    }
}

TEST_F(LookAtScene, LookAtMePointsAreHeadsAtScale)
{
    // The second ground coordinate becomes z, and the height is 1.5 times the scale: player 2 has
    // scale 1.2, which gives 1.8.
    ASSERT_EQ(run("place(2, 3, 4) step() local p = mePoints:get(2) "
                  "assert(p.x == 3 and math.abs(p.y - 1.5 * 1.2) < 1e-6 and p.z == 4)"),
              "");
}

// Only the last result of LookAtTarget counts: a vec3 after nil and 7 is used, but a string after
// the valid id 1 gives no target. An error or an id without a player also ends in no target
// instead of stopping the update. Once an action is set the ball is not a fallback, although here
// nobody owns it and it lies in view. LookAtFullHeadTurn works without the function, and 1 serves
// as well as true.
TEST_F(LookAtScene, ActionsChooseTheirTargetsDefensively)
{
    struct Case {
        const char* name;
        const char* action; // Lua table expression
        const char* expect;
    };
    const Case cases[] = {
        {"an id targets that player's head", "{LookAtTarget = function() return 2 end, LookAtFullHeadTurn = 1}",
         "t.pos.x == 3 and math.abs(t.pos.y - 1.8) < 1e-6 and t.fullHeadTurn"},
        {"a last vec3 result", "{LookAtTarget = function() return nil, 7, vec3(1, 2, 3) end}",
         "t.pos.x == 1 and t.pos.z == 3 and not t.fullHeadTurn"},
        {"an error gives none", "{LookAtTarget = function() error('boom') end}", "t.pos.x > 1e38"},
        {"id 200 gives none", "{LookAtTarget = function() return 200 end}", "t.pos.x > 1e38"},
        {"a last non-vec3 gives none", "{LookAtTarget = function() return 1, 'x' end}", "t.pos.x > 1e38"},
        {"no function: none, not the ball", "{LookAtFullHeadTurn = true}", "t.pos.x > 1e38 and t.fullHeadTurn"},
        // The function may move the pools: the records are found again.
        {"pools moved by the call",
         "{LookAtTarget = function() targets:remove(1) targets:insert(1, CLookAtTarget(), ids) return 2 end}",
         "t.pos.x == 3"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("reset()"), "");
        // Player 2 is moved before the step, so his point is (3, 1.8, 4) when an action returns id
        // 2.
        ASSERT_EQ(run(std::string("place(2, 3, 4) act(0, ") + c.action + ")"), "") << c.name;
        ASSERT_EQ(run("step() local t = target(0) assert(" + std::string(c.expect) + ", tostring(t.pos.x))"), "")
            << c.name;
    }
}

TEST_F(LookAtScene, AnimationWindowForbidsLookingAround)
{
    // Frame = fraction x 2 s x 30: frames 10 to 39 forbid.
    ASSERT_EQ(run("cmd = players[0]:createBodyCommand('look') players[0]:playBodyCommand(cmd)"), "");
    struct Case {
        float seconds;
        bool allowed;
    };
    // The times sit around both edges: 0.34 s is frame 10.2 and already forbidden, 1.3 s is frame
    // 39 and still forbidden, and 1.34 s is frame 40.2 and allowed again.
    const Case cases[] = {{0.2f, true}, {0.34f, false}, {1.0f, false}, {1.3f, false}, {1.34f, true}, {1.9f, true}};
    float at = 0.0f;
    for (const Case& c : cases) {
        // The player is advanced by differences, so the cases must stay in ascending order; from
        // 0.2 to 0.34 the step is 0.14 s. The clock now moves by the same amount after each
        // update.
        const float dt = c.seconds - at;
        at = c.seconds;
        ASSERT_EQ(run("players[0]:update(" + std::to_string(dt) + ", now) now = now + Time.FromSeconds(" +
                      std::to_string(dt) + ")"),
                  "");
        ASSERT_EQ(run(std::string("assert(isLookAtAllowed(players[0]) == ") + (c.allowed ? "true" : "false") +
                      ")"),
                  "")
            << c.seconds;
    }
}

} // namespace
