// Gamer change requests: what they accept, what they apply, their coding,
// and two machines of the lock-step fixture applying the same ones.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/fielding/behaviour/CGamerChangeRequest.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CSimulation.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/game/sim/request_machines.h"
#include "tests/game/sim/sim_lua_fixture.h"
#include "tests/support/marshal_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

// Stands for "no player" in a take or release slot. The coding test below shows it written as 128,
// one past the highest id, 127.
constexpr uint8_t kNone = CGamerChangeRequest::kNoId;

// Players 0 to 3 with control states and authority records: 0 is gamer 0's
// on machine 0, 1 is free, 2 is gamer 1's on machine 1; 3 has authority
// alone, no control state.
struct GamerState {
    // Owned by this struct and deleted in its destructor, so pass a `GamerState` by reference, as
    // `accepts` does.
    CGameEntityManager* state = new CGameEntityManager();
    CIdManager ids;
    // Byte offsets into the state's data, not pointers. They are set only when the pools are made,
    // so `control()` and `authorityOf()` must not be called on a state built without them.
    uint32_t controls, authority;

    explicit GamerState(bool withPools = true)
    {
        // Four ids, for players 0 to 3, allocated before any record is inserted under them.
        for (int i = 0; i < 4; ++i)
            ids.allocateId(0);
        if (!withPools)
            return;
        controls = add<CGamerControlState>("gamerControlStatePool");
        authority = add<CAuthorityInfo>("authorityInfoPool");
        const struct {
            uint8_t id;
            int32_t gamer;
            int32_t machine;
        } rows[] = {{0, 0, 0}, {1, -1, 0}, {2, 1, 1}};
        for (const auto& row : rows) {
            CGamerControlState* c = ::new (pool(controls)->insert(row.id, &ids)) CGamerControlState();
            // An early time that differs from the 5000 and later used by the tests, so an
            // untouched switch time can be told from a new one.
            c->timeOfLastSwitch = Time{1000};
            c->localGamerIndex = row.gamer;
            // The flag and the index must agree: a row with gamer -1 leaves the player free.
            c->hasLocalGamerIndex = row.gamer >= 0;
        }
        // Player 2 belongs to participant 1, whose mask is 1 << 1 = 2; the others belong to
        // participant 0, with mask 1.
        for (uint8_t id = 0; id < 4; ++id)
            ::new (pool(authority)->insert(id, &ids)) CAuthorityInfo(CAuthorityInfo::forParticipant(id == 2 ? 1 : 0));
    }
    ~GamerState() { delete state; }
    template <class T>
    uint32_t add(const char* name)
    {
        // Takes room for a pool of eight records under the given name, then constructs the pool in
        // place. The caller keeps the offset, and the address is worked out again at each use, so
        // a later allocation cannot leave an old pointer behind.
        const uint32_t at = state->allocate(uint32_t(CIdPool::totalSize(8, int32_t(sizeof(T)))), name);
        ::new (state->data() + at) CIdPool(8, int32_t(sizeof(T)));
        return at;
    }
    CIdPool* pool(uint32_t at) const { return reinterpret_cast<CIdPool*>(state->data() + at); }
    CGamerControlState* control(uint8_t id) const
    {
        // Null when the player has no record, which the last check of the apply test relies on for
        // player 3.
        return static_cast<CGamerControlState*>(pool(controls)->find(id));
    }
    CAuthorityInfo* authorityOf(uint8_t id) const { return static_cast<CAuthorityInfo*>(pool(authority)->find(id)); }
    StateRef ref() const
    {
        StateRef r;
        r.gameState = state;
        // The reference wants a manager it may change, while this helper is const so that
        // `accepts` can take a const state.
        r.idManager = const_cast<CIdManager*>(&ids);
        return r;
    }
};

bool accepts(const GamerState& s, int32_t participant, int32_t gamer, uint8_t take, uint8_t release)
{
    // Requests are made with new and given back through `destroy()`, so the answer is kept in a
    // local before the request goes.
    CGamerChangeRequest* request = new CGamerChangeRequest(participant, gamer, take, release, false);
    const bool answer = request->accepts(Time{5000}, s.ref());
    request->destroy();
    return answer;
}

TEST(GamerChange, AcceptsAndRejects)
{
    GamerState s;
    // The participant is 0 in every row; the gamer and the two ids vary. Gamer 0 holds player 0
    // here, gamer 1 holds player 2 on the other machine, and gamers 2 and 3 hold nobody. Gamer 1
    // may thus take player 1 without a release, while gamer 0 must release player 0 in the same
    // request. All rows share one state, so they rely on `accepts` leaving it unchanged.
    const struct {
        const char* name;
        int32_t participant, gamer;
        uint8_t take, release;
        bool accepted;
    } cases[] = {
        {"a gamer controlling a player on the same machine takes another", 0, 0, 1, kNone, false},
        {"a gamer controlling nobody takes a free player", 0, 3, 1, kNone, true},
        {"a gamer whose player is on the other machine", 0, 1, 1, kNone, true},
        {"a gamer switches from his player to a free one", 0, 0, 1, 0, true},
        {"the released player is another gamer's", 0, 2, 1, 0, false},
        {"the released player is nobody's", 0, 0, 1, 1, false},
        {"the taken player has no control state", 0, 3, 3, kNone, false},
        {"the taken player is controlled", 0, 3, 0, kNone, false},
        {"a release alone", 0, 0, kNone, 0, true},
        {"a released player without any record", 0, 0, kNone, 9, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts(s, c.participant, c.gamer, c.take, c.release), c.accepted) << c.name;
    // The request names no player at all, so the answer comes from the state and not from an id
    // that cannot be found.
    GamerState bare(false);
    EXPECT_FALSE(accepts(bare, 0, 3, kNone, kNone)) << "a state without the pools";
}

TEST(GamerChange, ApplyMovesControlAndAuthority)
{
    GamerState s;
    bool write = false;
    // Gamer 0 already controls player 0: his switch time stays, the authority moves.
    CGamerChangeRequest* same = new CGamerChangeRequest(1, 0, 0, kNone, true);
    same->apply(Time{5000}, s.ref(), write);
    same->destroy();
    EXPECT_EQ(s.control(0)->timeOfLastSwitch.microseconds, 1000);
    // The authority was participant 0's, mask 1, and is now participant 1's: 1 << 1 = 2.
    EXPECT_EQ(s.authorityOf(0)->mask, 2);

    // Continues from the state the first request left: gamer 0 gives up player 0 and takes player
    // 1 in one request. Both players get the time of the change, 6000.
    CGamerChangeRequest* move = new CGamerChangeRequest(0, 0, 1, 0, true);
    move->apply(Time{6000}, s.ref(), write);
    move->destroy();
    // Releasing clears the flag and the index together, keeping the two in agreement.
    EXPECT_FALSE(s.control(0)->hasLocalGamerIndex);
    EXPECT_EQ(s.control(0)->localGamerIndex, -1);
    EXPECT_EQ(s.control(0)->timeOfLastSwitch.microseconds, 6000);
    EXPECT_TRUE(s.control(1)->hasLocalGamerIndex);
    EXPECT_EQ(s.control(1)->localGamerIndex, 0);
    EXPECT_EQ(s.control(1)->timeOfLastSwitch.microseconds, 6000);
    // Comes from the request's last argument, which is true here.
    EXPECT_TRUE(s.control(1)->manualSwitch);
    EXPECT_EQ(s.authorityOf(1)->mask, 1);

    // A player without a control state only gets the authority.
    CGamerChangeRequest* bare = new CGamerChangeRequest(1, 4, 3, 9, false);
    // `apply` is called without asking `accepts`, which turns down taking player 3 in the table
    // above. Id 9 has no record to release, and apply must pass over that as well.
    bare->apply(Time{7000}, s.ref(), write);
    bare->destroy();
    EXPECT_EQ(s.authorityOf(3)->mask, 2);
    EXPECT_EQ(s.control(3), nullptr);
}

// Registers the request types and builds a marshaller from them. The two-machine test also hands
// this type to its machine pair, so both ends code requests from the same registrations.
struct GamerChangeTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    GamerChangeTypes()
    {
        // Every type has to be registered before `build` reads the registrar.
        requesttest::registerTypes(registrar);
        CGamerChangeRequest::registerType(registrar);
        if (!marshaller.build(nullptr, &registrar))
            paFatal("gamer change fixture: %s", marshaller.lastError());
    }
};

TEST(GamerChange, CodesEachFieldInItsRangeAndRoundTrips)
{
    using Coded = requesttest::ValueLog::Coded;
    GamerChangeTypes types;
    // The values sit at the top of their ranges, where a range one too small would fail: gamer 6
    // of 0 to 6 and player 127 of 0 to 127.
    CGamerChangeRequest* request = new CGamerChangeRequest(1, 6, 127, kNone, true);
    // Collects each coded value with its range instead of packing bytes, so the ranges themselves
    // can be compared.
    requesttest::ValueLog log;
    paSerialiser s(&log, &types.marshaller, log.mode());
    ASSERT_TRUE(request->serialiseFields(s));
    // Each pair is a value and the number of values its field allows, in coding order:
    // participant, gamer, take, release, manual switch. The ids allow 129, the 128 players and one
    // more for none, so the missing release appears as 128.
    const std::vector<Coded> expected = {{1, 2}, {6, 7}, {127, 129}, {128, 129}, {1, 2}};
    EXPECT_EQ(log.values, expected);

    const std::vector<uint8_t> block = tvtest::writeObject(types.marshaller, request);
    paMarshalObject* read = tvtest::readObject(types.marshaller, block);
    // The reader returns the base type; the cast also proves that the block named the right class.
    auto* copy = dynamic_cast<CGamerChangeRequest*>(read);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->participant(), 1);
    EXPECT_EQ(copy->localGamerIndex(), 6);
    EXPECT_EQ(copy->takeId(), 127);
    EXPECT_EQ(copy->releaseId(), kNone);
    EXPECT_TRUE(copy->manualSwitch());
    read->destroy();
    request->destroy();
}

using GamerChangeLua = tvtest::SimLuaTest;

TEST_F(GamerChangeLua, ScriptValuesOutsideTheirRangesAreErrors)
{
    // Scripts count participants from 1 to 2 and gamers from 1 to 7, so 0 is an error for both.
    // Player ids still start at 0, and nil stands for no player. Each range is tried just beyond
    // both ends: 0 and 3, 0 and 8, -1 and 128.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = CGamerChangeRequest(2, 7, nil, 0, true)
        assert(r.participant == 2 and r.localGamerIndex == 7 and r.takeId == nil and r.releaseId == 0)
        assert(r.manualSwitch)
        expectError(function() CGamerChangeRequest(0, 1, nil, nil, false) end, "participant")
        expectError(function() CGamerChangeRequest(3, 1, nil, nil, false) end, "participant")
        expectError(function() CGamerChangeRequest(1, 8, nil, nil, false) end, "gamer index")
        expectError(function() CGamerChangeRequest(1, 0, nil, nil, false) end, "gamer index")
        expectError(function() CGamerChangeRequest(1, 1, -1, nil, false) end, "player id")
        expectError(function() CGamerChangeRequest(1, 1, nil, 128, false) end, "player id")
    )lua"),
              "");
}

// Two machines make random changes for their own participant; both solid
// states end byte for byte alike.
struct ChangeMachine : simtest::RequestMachine {
    // Each machine draws from its own seeded generator and only to make requests, so the two need
    // not draw alike for their states to match.
    Random inputs;
    int32_t participant;

    ChangeMachine(lockstep::Machine& machine, int32_t seed, int32_t who)
        : RequestMachine(machine, 8), inputs(seed), participant(who)
    {
        CGameEntityManager* solid = simulation.solidState();
        // Both machines run this same constructor, so the pools have the same sizes, names and
        // order in each state. The byte comparison at the end depends on that.
        const uint32_t controls = solid->allocate(
            uint32_t(CIdPool::totalSize(8, int32_t(sizeof(CGamerControlState)))), "gamerControlStatePool");
        const uint32_t authority =
            solid->allocate(uint32_t(CIdPool::totalSize(8, int32_t(sizeof(CAuthorityInfo)))), "authorityInfoPool");
        CIdPool* c = ::new (solid->data() + controls) CIdPool(8, int32_t(sizeof(CGamerControlState)));
        CIdPool* a = ::new (solid->data() + authority) CIdPool(8, int32_t(sizeof(CAuthorityInfo)));
        // Every id from 0 to 7 gets both records, so a drawn player is never refused for lack of
        // one.
        for (uint8_t id = 0; id < 8; ++id) {
            ::new (c->insert(id, &ids)) CGamerControlState();
            ::new (a->insert(id, &ids)) CAuthorityInfo();
        }
    }

    // One request every other step on average; 8 draws none.
    int32_t addChange(CRequestList& list)
    {
        if (inputs.nextIntBelow(2) != 0)
            return 0;
        // Nine equally likely values: 0 to 7 name a player and 8 becomes none. Many of the drawn
        // requests cannot be accepted, so refusals are exercised along with changes.
        const uint8_t take = uint8_t(inputs.nextIntBelow(9));
        const uint8_t release = uint8_t(inputs.nextIntBelow(9));
        list.add(new CGamerChangeRequest(participant, int32_t(inputs.nextIntBelow(3)), take == 8 ? kNone : take,
                                         release == 8 ? kNone : release, inputs.nextBool()));
        // The number of requests added, 1 here and 0 on the early return.
        return 1;
    }
};

TEST_F(GamerChangeLua, TwoMachinesEndWithIdenticalPools)
{
    // Declared before the two machines built on it, so it is destroyed after them.
    lockstep::BasicPair<GamerChangeTypes> pair;
    // Different seeds and participants, 0 and 1, so the machines ask for different changes and
    // must still agree on the result.
    ChangeMachine a(pair.a, 11, 0);
    ChangeMachine b(pair.b, 23, 1);
    simtest::runToSolid(
        L, a, b, 60, [&](CRequestList& list) { return a.addChange(list); },
        [&](CRequestList& list) { return b.addChange(list); });
    const CGameEntityManager* solidA = a.simulation.solidState();
    const CGameEntityManager* solidB = b.simulation.solidState();
    // Checked first and fatally, since the comparison below reads that many bytes from both
    // states.
    ASSERT_EQ(solidA->size(), solidB->size());
    EXPECT_EQ(memcmp(solidA->data(), solidB->data(), solidA->size()), 0);
    // Some control moved.
    const auto* controls = static_cast<const CIdPool*>(solidA->findNamed("gamerControlStatePool"));
    // Equal states alone would prove little, as they would also match if every request had been
    // refused. Counting controlled players shows that some requests took effect; one machine is
    // enough, because the bytes are already known to be equal.
    int32_t controlled = 0;
    for (int32_t at = 0; at < controls->count; ++at)
        controlled += static_cast<const CGamerControlState*>(controls->elementAt(at))->hasLocalGamerIndex ? 1 : 0;
    EXPECT_GT(controlled, 0);
}

} // namespace
