// The idle chain as scripts run it, over two players on two lock-step
// machines joined in this process: the movement controller says who idles
// and in which group, machine 0 (with authority over both) selects and
// sends its idle requests, both machines apply the solid packages to their
// game states, and each refreshes its local contexts and plays the idles.
// The services are filled in different orders; both machines play the same
// idles under the same guids.
#include "tests/game/movement/movement_controller_fixture.h"

#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "game/movement/idles/CIdleContextRequests.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The lock-step layer's types and the four idle requests.
struct IdleTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    IdleTypes()
    {
        requesttest::registerTypes(registrar);
        // Group names travel through the network's string table.
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        CIdleContextRequest::registerType(registrar);
        CIdleContextBatchRequest::registerType(registrar);
        CCancelIdleContextRequest::registerType(registrar);
        CCancelIdleContextBatchRequest::registerType(registrar);
        // The marshaller is built from the registrar, so it comes after the last registration.
        // Without it no package can be coded, hence the fatal stop instead of a test failure.
        if (!marshaller.build(nullptr, &registrar))
            paFatal("idle hub: %s", marshaller.lastError());
    }
};

// Two lock-step machines joined by loopback in this process, for the
// script: what a machine sends goes into its next package, and each step
// both machines apply the packages that became solid to their own states.
struct IdleHub {
    lockstep::BasicPair<IdleTypes> pair;
    // Each pointer in here carries one hold taken by hubSend. hubStep gives it back once the
    // package has the request, the destructor if no step came.
    std::vector<CRequest*> pending[2];
    int32_t steps = 0;

    // A script that fails between hubSend and hubStep leaves requests queued here; their holds are
    // returned so that they are not leaked.
    ~IdleHub()
    {
        for (std::vector<CRequest*>& held : pending)
            for (CRequest* request : held)
                request->drop();
    }
};
// The functions bound to Lua are free functions without an object of their own, so they find the
// hub here. It is set in SetUp and null again after TearDown, so hubSend and hubStep may run only
// between the two.
IdleHub* s_hub = nullptr;

using HubMachine = paLuaRange<0, 1, "the machine is 0 or 1">;

// hubSend(machine, list): the list's requests go into the machine's next
// package; the list is emptied.
void hubSend(HubMachine machine, CRequestList* list)
{
    for (int32_t i = 0; i < list->count(); ++i) {
        CRequest* request = list->at(i);
        // The hub takes its own hold before the list is cleared below, so the queued pointer does
        // not depend on the list's claim to the request.
        request->hold();
        s_hub->pending[machine.value].push_back(request);
    }
    // The script fills one list for both machines in turn. Anything left in it after machine 0's
    // turn would be sent a second time, as machine 1's.
    list->clear();
}

// hubStep(state 0, ids 0, state 1, ids 1): one step of both machines, then
// each applies its solid packages; answers the step's time.
Time hubStep(CGameEntityManager* state0, CIdManager* ids0, CGameEntityManager* state1, CIdManager* ids1)
{
    IdleHub& hub = *s_hub;
    // Counted up before use, so the first step runs at stepTime(1) and the script's starting time
    // of 0 belongs to no step.
    const Time time = lockstep::stepTime(++hub.steps);
    lockstep::Machine* machines[2] = {&hub.pair.a, &hub.pair.b};
    // Machine 0 takes its whole turn before machine 1. What machine 1 sends in this step can
    // therefore reach machine 0 in the next step at the earliest, while machine 1 receives after
    // machine 0 has already sent.
    for (int32_t m = 0; m < 2; ++m) {
        lockstep::Machine& machine = *machines[m];
        machine.receive(time);
        // The package adopts the requests; the hub lets go of its holds.
        machine.finishWith(time, hub.pending[m]);
        for (CRequest* request : hub.pending[m])
            request->drop();
        // Emptied together with the drops: a pointer left here would go into the next package
        // again and be dropped a second time.
        hub.pending[m].clear();
        machine.send(time);
    }
    CGameEntityManager* states[2] = {state0, state1};
    CIdManager* ids[2] = {ids0, ids1};
    // Applying is a pass of its own, so both machines have finished and sent their packages for
    // this time before either game state changes.
    for (int32_t m = 0; m < 2; ++m) {
        // The state and the id manager come from the script, since each machine's fielding makes
        // its own ids and the requests must be applied against that same manager.
        StateRef ref;
        ref.gameState = states[m];
        ref.idManager = ids[m];
        machines[m]->applySolid(ref);
    }
    return time;
}

// The running player's scene with three idle clips.
class IdleTwoMachines : public movetest::RunningScene {
protected:
    std::vector<animblob::Clip> sceneClips() const override
    {
        std::vector<animblob::Clip> clips = RunningScene::sceneClips();
        // The names match the idles the script puts into its "stand" group, so whichever one is
        // chosen has a clip to play.
        for (const char* name : {"fidget", "stretch", "yawn"}) {
            animblob::Clip idle = animtest::clip(name, 1.5f);
            idle.metadata.looping = true;
            clips.push_back(idle);
        }
        return clips;
    }
    void SetUp() override
    {
        // The base scene comes first, as it provides the Lua state, config and attributes used
        // below. The hub exists before its two functions are registered, and the fielders script
        // runs last, when every global set here is in place.
        RunningScene::SetUp();
        hub = std::make_unique<IdleHub>();
        s_hub = hub.get();
        luaPushValue(L, config);
        lua_setglobal(L, "config");
        luaPushValue(L, attributes);
        lua_setglobal(L, "attributes");
        // LUA_GLOBALSINDEX is a pseudo-index, not a stack slot, so the globals table is pushed for
        // the scope to add functions to. lua_settop clears it away afterwards.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        paLuaTableScope globals(L);
        luaAddFunction(globals, "hubSend", &hubSend);
        luaAddFunction(globals, "hubStep", &hubStep);
        lua_settop(L, 0);
        ASSERT_EQ(tvtest::runLuaFile(L, movetest::fieldersScript().c_str()), "");
    }
    void TearDown() override
    {
        // Script objects go first, while the game states they were made with still exist.
        // "machines or {}" covers a test that stopped before building them. Lua frees a userdata
        // that has a finaliser one cycle after finalising it, hence two collections.
        EXPECT_EQ(tvtest::runLua(L, "for _, m in ipairs(machines or {}) do m.fielding:dispose() end "
                                    "machines = nil collectgarbage() collectgarbage()"),
                  "");
        states.clear();
        RunningScene::TearDown();
        // The pointer is cleared before the hub is destroyed, and both wait until the base has
        // taken down the scene in which hubSend and hubStep are registered.
        s_hub = nullptr;
        hub.reset();
    }

    std::unique_ptr<IdleHub> hub;
    // Held by pointer so that the first state keeps its address when the second is added; Lua
    // already has a handle to it by then.
    std::vector<std::unique_ptr<CGameEntityManager>> states;
};

// Both machines run the same script code and differ in two inputs: the order in which their
// services are filled, and the authority set, which is empty on machine 1. Machine 1 still
// predicts idles for both players, but its guid manager is made with another number, so equal
// guids at the end show that it gave up its own choices for those of machine 0.
TEST_F(IdleTwoMachines, AScriptRunsTheIdleChainThroughTwoMachines)
{
    for (int32_t m = 0; m < 2; ++m) {
        states.push_back(std::make_unique<CGameEntityManager>());
        luaPushObjectHandle(L, states.back().get());
        lua_setglobal(L, m == 0 ? "state0" : "state1");
    }
    // Within a machine the processes are joined by shared pools: select writes the two params
    // pools that requests reads, and select, refresh and animate share the local contexts. Each
    // step selects and sends on both machines, runs hubStep, then refreshes before animating, so
    // that an idle which just became solid is played in the same step. Idle id 255 stands for
    // nothing chosen. The first seeds are 1000 for player 0 and 8919 for player 1, the same on
    // both machines. 240 steps of 1/60 s give the controllers 4 s of movement.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CIdleContext, CLocalIdleContext, CIdleContextRequestParams,
                            CCancelIdleContextRequestParams, CIdleAnimateContext, CIdleAnimationCommand}) do
            InitIdPoolType(T)
        end
        local places = {[0] = vec2(0, 0), [1] = vec2(3, 0)}
        local frequencies = {fidget = 1, stretch = 2, yawn = 3}
        local idleConfig = CIdleSelectionConfig()
        idleConfig.idleSelectionLeadTime, idleConfig.idleSelectionHoldTime, idleConfig.idleWaneTime = 1, 1, 0.5
        machines = {}
        for m = 0, 1 do
            local state = m == 0 and state0 or state1
            local M = {state = state, members = {}}
            -- The guids and the replicated contexts, in the game state.
            local at = CGameEntityManager.allocFromGameState(CGuidManager, m + 1, state, "guids")
            CGameEntityManager.decorate(M.members, state, CGuidManager, nil, "guids", at)
            at = CGameEntityManager.allocFromGameState(CIdPool[CIdleContext], 4, state, "idleContextPool")
            CGameEntityManager.decorate(M.members, state, CIdPool[CIdleContext], nil, "idleContexts", at)
            M.fielding = newFielding(state, places)
            local ids = M.fielding.ids
            for id = 0, 1 do M.members.idleContexts(state):insert(id, CIdleContext(), ids) end
            -- The same groups, their animations added in another order.
            local anims, order = {}, m == 0 and {"fidget", "stretch", "yawn"} or {"yawn", "stretch", "fidget"}
            for _, name in ipairs(order) do anims[name] = {frequency = frequencies[name]} end
            M.service = CIdleService()
            M.service:addGroup("stand", {anims = anims})
            -- Each player's first seed, as a joiner's replicated contexts give it.
            M.locals = CIdPool[CLocalIdleContext](4)
            for id = 0, 1 do
                local l = CLocalIdleContext()
                l.randomSeed, l.idleId = 1000 + id * 7919, 255
                M.locals:insert(id, l, ids)
            end
            local authority = CIdSet()
            if m == 0 then authority:insert(0) authority:insert(1) end
            local select = CIdleSelectionProcess()
            select.config = idleConfig
            select.selectionContextPool = M.fielding:pool("idleSelectionContextPool")
            select.localIdleContextPool = M.locals
            select.idleService = M.service
            select.authoritySet = authority
            select.cancelIdleContextRequestParamsPool = CIdPool[CCancelIdleContextRequestParams](4)
            select.idleContextRequestParamsPool = CIdPool[CIdleContextRequestParams](4)
            select.idleContextRequestCache = CIdPool[CIdleContextRequestParams](4)
            M.select = select
            M.requests = CIdleRequestProcess()
            M.requests.cancelIdleContextRequestParamsPool = select.cancelIdleContextRequestParamsPool
            M.requests.idleContextRequestParamsPool = select.idleContextRequestParamsPool
            M.refresh = CUpdateLocalIdleContextProcess()
            M.refresh.localIdleContextPool = M.locals
            local animate = CIdleAnimateProcess()
            animate.config = idleConfig
            animate.playerIdleCommands = CIdPool[CIdleAnimationCommand](4)
            animate.playerAnimationPool = M.fielding.animations
            animate.animateContextPool = CIdPool[CIdleAnimateContext](4)
            for id = 0, 1 do animate.animateContextPool:insert(id, CIdleAnimateContext(), ids) end
            animate.localIdleContextPool = M.locals
            animate.idleService = M.service
            M.animate = animate
            machines[m + 1] = M
        end

        local outbox = CRequestList()
        local now = Time.FromSeconds(0)
        for step = 1, 240 do
            for m, M in ipairs(machines) do
                local f = M.fielding
                -- Each stands still where he is: the controller idles him in "stand".
                if step == 1 then
                    for id = 0, 1 do f:goTo(id, places[id], now, M.members.guids(M.state):alloc()) end
                end
                f:step(now, 1 / 60)
                M.select.positionInfoPool = f:pool("positionInfoPool")
                M.select.selectionContextPool = f:pool("idleSelectionContextPool")
                M.select:update(f.list, M.members.guids(M.state), f.ids, provider, nil, now)
                M.requests:update(outbox)
                hubSend(m - 1, outbox)
            end
            now = hubStep(state0, machines[1].fielding.ids, state1, machines[2].fielding.ids)
            for _, M in ipairs(machines) do
                local f = M.fielding
                M.refresh:update(f.list, f.ids, M.state)
                M.animate.selectionContextPool = f:pool("idleSelectionContextPool")
                M.animate.animateChannelsPool = f:pool("idleAnimateChannelsPool")
                M.animate:update(f.list, f.ids, M.state, now)
            end
        end
        outbox:dispose()

        local A, B = machines[1], machines[2]
        for id = 0, 1 do
            local where = "player " .. id .. ": "
            assert(A.fielding:stateName(id) == "Idling" and B.fielding:stateName(id) == "Idling", where .. "not idling")
            local a, b = A.locals:get(id), B.locals:get(id)
            assert(a.idleId ~= 255, where .. "nothing chosen")
            assert(A.service:getIdleAnimName(a.idleId) == B.service:getIdleAnimName(b.idleId),
                   where .. A.service:getIdleAnimName(a.idleId) .. " here, " .. B.service:getIdleAnimName(b.idleId) .. " there")
            assert(a.guid == b.guid, where .. "the joiner plays his own choice, not the host's")
            assert(a.startTime == b.startTime and a.endTime == b.endTime, where .. "timed differently")
            -- Both states hold the host's choice, and both machines play it.
            local ra, rb = A.members.idleContexts(A.state):get(id), B.members.idleContexts(B.state):get(id)
            assert(ra.guid == a.guid and rb.guid == a.guid, where .. "not replicated")
            local pa, pb = A.animate.animateContextPool:get(id), B.animate.animateContextPool:get(id)
            assert(pa.hasCommand and pb.hasCommand, where .. "an idle is not playing")
            assert(pa.guid == pb.guid, where .. "the machines play different choices")
        end
    )lua"),
              "");
}

} // namespace
