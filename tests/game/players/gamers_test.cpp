// The gamers of a match: the object map pointGamersToObjects rebuilds from
// the state's control records and authority, the gamers' sides from the
// state's side record, and the queries and errors scripts meet.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/CNetwork.h"
#include "game/players/gamers/detail/CGamerSideEntity.h"
#include "game/players/gamers/CGamers.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/objects/CGamer.h"
#include "game/sim/objects/CGamerControlState.h"
#include "game/sim/ids/CGamerIdFactory.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/ids/GamerId.h"
#include "tests/game/players/players_lua_fixture.h"

#include <new>

namespace {

// A state with the control records, the authority records and the side
// record; the gamer ids of 2 participants x 7 local gamers.
class GamersFixture {
public:
    GamersFixture()
    {
        madeFactory = !CGamerIdFactory::instance();
        CGamerIdFactory::create(2, 7);
        state = new CGameEntityManager();
        controls = addPool(int32_t(sizeof(CGamerControlState)), "gamerControlStatePool");
        authority = addPool(int32_t(sizeof(CAuthorityInfo)), "authorityInfoPool");
        sides = state->allocate(sizeof(CGamerSideEntity), "gamerSideEntity");
        ::new (state->data() + sides) CGamerSideEntity();
    }
    ~GamersFixture()
    {
        delete state;
        if (madeFactory)
            CGamerIdFactory::destroy();
    }
    uint32_t addPool(int32_t elementSize, const char* name)
    {
        const uint32_t offset = state->allocate(uint32_t(CIdPool::totalSize(16, elementSize)), name);
        ::new (state->data() + offset) CIdPool(16, elementSize);
        return offset;
    }
    CIdPool* pool(uint32_t offset) const { return reinterpret_cast<CIdPool*>(state->data() + offset); }
    CGamerSideEntity* sideRecord() const { return reinterpret_cast<CGamerSideEntity*>(state->data() + sides); }
    // The object is steered by local gamer index k (-1: no index), with
    // authority at the given 0-based participant (-1: no record).
    void control(uint8_t id, int32_t k, int32_t participant, bool manual = false)
    {
        auto* c = ::new (pool(controls)->insert(id, &ids)) CGamerControlState();
        c->hasLocalGamerIndex = k >= 0;
        c->localGamerIndex = k;
        c->manualSwitch = manual;
        if (participant >= 0)
            ::new (pool(authority)->insert(id, &ids)) CAuthorityInfo(CAuthorityInfo::forParticipant(participant));
    }

    bool madeFactory = false;
    CIdManager ids;
    CGameEntityManager* state = nullptr;
    uint32_t controls = 0, authority = 0, sides = 0;
};

TEST(Gamers, ObjectsMapToTheGamerOfTheirRecordAndMachine)
{
    GamersFixture f;
    CGamers gamers;
    for (int32_t id = 0; id < 256; ++id)
        ASSERT_EQ(gamers.gamerFor(uint8_t(id)), nullptr) << "nothing is mapped before the first pass";
    gamers.localGamer(2)->controlObject(5, Time::fromMicroseconds(10), false);
    gamers.remoteGamer(3)->controlObject(5, Time::fromMicroseconds(10), false);
    f.control(3, 0, 0);      // local gamer 1 steers object 3 on this machine
    f.control(4, 0, 0, true); // and then object 4, by hand
    f.control(5, -1, 0);     // no gamer steers object 5
    f.control(6, 1, 1);      // the other machine's gamer 2 steers object 6
    f.control(7, 9, 0);      // an index beyond the slots counts as none
    gamers.pointGamersToObjects(*f.state, 0, Time::fromMicroseconds(500));

    const struct {
        uint8_t object;
        CGamer* gamer;
    } cases[] = {{3, gamers.localGamer(0)}, {4, gamers.localGamer(0)}, {5, nullptr},
                 {6, gamers.remoteGamer(1)}, {7, nullptr},           {8, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(gamers.gamerFor(c.object), c.gamer) << int(c.object);
    EXPECT_EQ(gamers.localGamer(0)->getControlledObjectId(), 4) << "the later record wins";
    EXPECT_TRUE(gamers.localGamer(0)->isManualSwitch());
    EXPECT_EQ(gamers.remoteGamer(1)->getControlledObjectId(), 6);
    EXPECT_EQ(gamers.localGamer(2)->getControlledObjectId(), CGamer::kNoObject) << "a local gamer lets go";
    EXPECT_EQ(gamers.localGamer(2)->getLastObjectId(), 5);
    EXPECT_EQ(gamers.remoteGamer(3)->getControlledObjectId(), 5) << "a remote gamer keeps its object";

    // With no participant of this machine every object is the other machine's.
    gamers.pointGamersToObjects(*f.state, -1, Time::fromMicroseconds(600));
    EXPECT_EQ(gamers.gamerFor(3), gamers.remoteGamer(0));
    EXPECT_EQ(gamers.localGamer(0)->getControlledObjectId(), CGamer::kNoObject);
    gamers.deinitialise();
    EXPECT_EQ(gamers.gamerFor(3), nullptr);
}

TEST(Gamers, SidesComeFromTheStateByGamerId)
{
    GamersFixture f;
    CGamers gamers;
    const CGamerIdFactory& ids = *CGamerIdFactory::instance();
    f.sideRecord()->setSide(*ids.get(0, 1), kSideHome);
    f.sideRecord()->setSide(*ids.get(1, 0), kSideAway);
    gamers.updateGamerSides(*f.state);
    EXPECT_EQ(gamers.localGamer(1)->getSide(), kSideNone) << "a gamer without an id has no side";
    ASSERT_TRUE(gamers.setLocalParticipantId(0));
    ASSERT_TRUE(gamers.setRemoteParticipantId(1));
    EXPECT_FALSE(gamers.setRemoteParticipantId(2));
    gamers.updateGamerSides(*f.state);
    EXPECT_EQ(gamers.localGamer(1)->getSide(), kSideHome);
    EXPECT_EQ(gamers.remoteGamer(0)->getSide(), kSideAway);
    EXPECT_TRUE(gamers.isAnyOnSideLocal(kSideHome));
    EXPECT_FALSE(gamers.isAnyOnSideLocal(kSideAway));
    EXPECT_TRUE(gamers.isAnyOnSideRemote(kSideAway));
    EXPECT_EQ(gamers.gamerWithGamerId(ids.get(1, 0)), gamers.remoteGamer(0));
    EXPECT_EQ(gamers.gamerWithGamerId(ids.get(0, 6)), gamers.localGamer(6));
    CGamers other;
    EXPECT_EQ(other.gamerWithGamerId(ids.get(0, 6)), nullptr) << "an id no gamer holds";
}

TEST(GamerSideEntity, NewRecordsAreAllNone)
{
    const CGamerSideEntity e;
    EXPECT_TRUE(e.isAnyGamerOnSide(kSideNone));
    EXPECT_FALSE(e.isAnyGamerOnSide(kSideHome));
    EXPECT_FALSE(CGamerSideEntity::holds(GamerId(2, 0)));
    EXPECT_FALSE(CGamerSideEntity::holds(GamerId(0, 7)));
    EXPECT_TRUE(CGamerSideEntity::holds(GamerId(1, 6)));
}

class GamersLua : public playertest::PlayersLuaTest {
protected:
    void SetUp() override
    {
        PlayersLuaTest::SetUp();
        currentLuaState = L;
        f.state->push(L);
        lua_setglobal(L, "state");
        network = paGameSession::newNetwork(&marshaller, 2, false);
        network->init(0);
        network->push(L);
        lua_setglobal(L, "network");
        f.control(3, 0, 0);
        CGamerIdFactory& ids = *CGamerIdFactory::instance();
        f.sideRecord()->setSide(*ids.get(0, 0), kSideAway);
        f.sideRecord()->setSide(*ids.get(0, 2), kSideHome);
        f.sideRecord()->setSide(*ids.get(0, 4), kSideAway);
    }
    void TearDown() override
    {
        ASSERT_EQ(tvtest::runLua(L, "state, network, gamers = nil, nil, nil collectgarbage() collectgarbage()"), "");
        delete network;
        PlayersLuaTest::TearDown();
    }
    GamersFixture f;
    CMarshaller marshaller;
    CNetwork* network = nullptr;
};

TEST_F(GamersLua, QueriesIteratorsAndErrors)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(CGamers.maxLocalGamers == 7 and CGamers.maxRemoteGamers == 4)
        gamers = CGamers()
        assert(gamers.participantId == nil and gamers.renderRemoteMarkers == false)
        assert(gamers:getGamer(3) == nil and gamers:getGamerIdFor(3) == nil)
        local all = 0
        for i, g in gamers:iterAllLocalGamers() do
            all = all + 1
            assert(i == all and g == gamers:getLocalGamer(i) and not g:isRemote())
        end
        assert(all == 7)
        for _ in gamers:iterLocalGamers() do error("no gamer has a side yet") end

        gamers:setLocalParticipantId(1)
        gamers:setRemoteParticipantId(2)
        assert(gamers.participantId == 1)
        gamers:updateGamerSides(state)
        local valid = {}
        for i, g in gamers:iterLocalGamers() do valid[#valid + 1] = i end
        assert(#valid == 3 and valid[1] == 1 and valid[2] == 3 and valid[3] == 5)
        local home, away = gamers:getLocalGamersSplitBySide()
        assert(#home == 1 and home[1] == gamers:getLocalGamer(3))
        assert(#away == 2 and away[1] == gamers:getLocalGamer(1) and away[2] == gamers:getLocalGamer(5))
        assert(#gamers:getLocalGamersOnSide(2) == 2 and #gamers:getRemoteGamersOnSide(1) == 0)
        assert(gamers:isAnyOnSide(1) and gamers:isAnyOnSideLocal(2) and not gamers:isAnyOnSideRemote(1))
        for _ in gamers:iterRemoteGamers() do error("no remote gamer has a side") end

        gamers:pointGamersToObjects(state, network, Time.FromMicroseconds(100))
        assert(gamers:getGamer(3) == gamers:getLocalGamer(1))
        assert(gamers:getGamerIdFor(3) == makeGamerId(1, 1))
        assert(gamers:getGamerWithGamerId(makeGamerId(2, 7)) == gamers:getRemoteGamer(7))
        gamers:setGamersConfigs({SwitchingMethod = "Assisted", VibrationEnabled = false})
        gamers:setInputEnabled(false)
        gamers:update(0.1)
        assert(not gamers:getInputOccurred("Batting", "Swing"))
        gamers.renderRemoteMarkers = true
        assert(gamers.renderRemoteMarkers)

        for _, bad in ipairs({0, 8, -1}) do
            local ok, message = pcall(gamers.getLocalGamer, gamers, bad)
            assert(not ok and message:find("1 to 7"), message)
            assert(not pcall(gamers.getRemoteGamer, gamers, bad))
        end
        local ok, message = pcall(gamers.setLocalParticipantId, gamers, 3)
        assert(not ok and message:find("participant 3"), message)
        assert(not pcall(gamers.setRemoteParticipantId, gamers, 0))
        assert(gamers.participantId == 1, "a refused participant changes nothing")

        local sides = CGamerSideEntity()
        assert(CGamerSideEntity.getFetchSize() == 64 and sides:isAnyGamerOnSide(0))
        sides:setSideForGamerId(makeGamerId(2, 7), 2)
        assert(sides:getSideForGamerId(makeGamerId(2, 7)) == 2 and sides:isAnyGamerOnSide(2))
        local copy = CGamerSideEntity()
        copy:copy(sides)
        assert(copy:getSideForGamerId(makeGamerId(2, 7)) == 2)
        copy:print()
    )"),
              "");
}

// The same for the gamers' setGamersConfigs: a table that finalises the
// gamers while it is read leaves a Lua error, not writes into freed gamers.
TEST_F(GamersLua, SetGamersConfigsChecksTheGamersAgainAfterTheTableRan)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local g = CGamers()
        local settings = setmetatable({}, {__index = function(_, key)
            if key == "VibrationEnabled" then getmetatable(g).__gc(g) end
        end})
        local ok, message = pcall(g.setGamersConfigs, g, settings)
        assert(not ok and message:find("CGamers used after it was collected or disposed", 1, true), message)
    )"),
              "");
}

} // namespace
