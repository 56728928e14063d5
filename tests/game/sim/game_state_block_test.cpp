#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CGameStateHashResult.h"
#include "game/sim/state/CLuaValueReference.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A counted object that tells when it goes.
class Counted : public paLuaRefCountedHandle {
public:
    explicit Counted(int* destroyed) : paLuaRefCountedHandle(this), m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }
    const paLuaClassInfo* pushClassTable(lua_State*) override { return nullptr; }

private:
    int* m_destroyed;
};

TEST(GameStateBlockAllocation, OffsetsAdvanceInSixteenByteSteps)
{
    struct Step {
        uint32_t size;
        const char* name;
        uint32_t wantOffset;
        uint32_t wantBlockSize;
    };
    const Step steps[] = {
        {1, "first", 0, 16},    // the first member starts the block
        {0, "next", 16, 16},    // nothing grows; the name finds where the next member starts
        {17, "third", 16, 48},  // rounded up to 32
        {16, nullptr, 48, 64},  // unnamed members take room too
        {100, "fifth", 64, 176},
    };
    CGameEntityManager* manager = new CGameEntityManager();
    for (const Step& step : steps) {
        EXPECT_EQ(manager->allocate(step.size, step.name), step.wantOffset) << (step.name ? step.name : "unnamed");
        EXPECT_EQ(manager->size(), step.wantBlockSize);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(manager->data()) % 16, 0u);
    }
    EXPECT_EQ(static_cast<uint8_t*>(manager->findNamed("next")) - manager->data(), 16);
    EXPECT_EQ(static_cast<uint8_t*>(manager->findNamed("fifth")) - manager->data(), 64);
    EXPECT_EQ(manager->findNamed("never"), nullptr);
    EXPECT_EQ(manager->allocations().getCount(), 4); // named ones only
    delete manager;
}

TEST(GameStateBlockAllocation, NewBytesAreZeroAndOldOnesStay)
{
    CGameEntityManager* manager = new CGameEntityManager();
    manager->allocate(32, "a");
    memset(manager->data(), 0xAB, 32);
    manager->allocate(48, "b");
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(manager->data()[i], 0xAB) << i;
    for (uint32_t i = 32; i < 80; ++i)
        ASSERT_EQ(manager->data()[i], 0) << i;
    delete manager;
}

TEST(GameStateBlockAllocation, ANameAllocatedTwiceFindsTheSecondMember)
{
    CGameEntityManager* manager = new CGameEntityManager();
    manager->allocate(16, "pool");
    manager->allocate(16, "pool");
    EXPECT_EQ(static_cast<uint8_t*>(manager->findNamed("pool")) - manager->data(), 16);
    ASSERT_EQ(manager->allocations().getCount(), 2);
    EXPECT_EQ(manager->allocations()[0].offset, 0u);
    EXPECT_EQ(manager->allocations()[1].offset, 16u);
    EXPECT_EQ(manager->allocations()[0].nameHash, CGameEntityManager::nameHash("pool"));
    delete manager;
}

TEST(GameStateBlockCopy, CopiesKeepSolidityAndClonesDropIt)
{
    struct Case {
        bool sourceSolid;
        bool clone;
        bool wantSolid;
    };
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        CGameEntityManager* source = new CGameEntityManager();
        source->allocate(16, "x");
        source->data()[3] = 7;
        source->setSolid(c.sourceSolid);
        CGameEntityManager* made =
            c.clone ? CGameEntityManager::clone(*source) : CGameEntityManager::copy(*source);
        EXPECT_EQ(made->isSolid(), c.wantSolid);
        ASSERT_EQ(made->size(), 16u);
        EXPECT_NE(made->data(), source->data());
        EXPECT_EQ(made->data()[3], 7);
        EXPECT_EQ(static_cast<uint8_t*>(made->findNamed("x")), made->data()); // the layout is shared
        EXPECT_TRUE(made->layoutIsShared());
        delete source;
        EXPECT_FALSE(made->layoutIsShared());
        delete made;
    }
}

TEST(GameStateBlockReferences, AnObjectLivesUntilEveryCopyReleasesIt)
{
    int destroyed = 0;
    const CGuid guid = CGuid::make(0, 0, 0, 1);
    CGameEntityManager* solid = new CGameEntityManager();
    solid->addReference(guid, new Counted(&destroyed), nullptr, nullptr);
    CGameEntityManager* snapshot = CGameEntityManager::copy(*solid);
    ASSERT_NE(snapshot->findReference(guid), nullptr);
    EXPECT_EQ(snapshot->findReference(guid)->object->useCount(), 2);

    solid->releaseReference(guid);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(solid->findReference(guid), nullptr);
    snapshot->releaseReference(guid);
    EXPECT_EQ(destroyed, 1);

    // Destroying the states drops their references the same way.
    solid->addReference(guid, new Counted(&destroyed), nullptr, nullptr);
    CGameEntityManager* clone = CGameEntityManager::clone(*solid);
    delete solid;
    EXPECT_EQ(destroyed, 1);
    delete clone;
    EXPECT_EQ(destroyed, 2);
    delete snapshot;
}

TEST(GameStateBlockReferences, ReplacingAnEntryReleasesThePreviousObject)
{
    int destroyed = 0;
    const CGuid guid = CGuid::make(1, 0, 0, 9);
    CGameEntityManager* manager = new CGameEntityManager();
    Counted* first = new Counted(&destroyed);
    manager->addReference(guid, first, nullptr, nullptr);
    manager->addReference(guid, first, nullptr, nullptr); // the same object again keeps one reference
    EXPECT_EQ(first->useCount(), 1);
    manager->addReference(guid, new Counted(&destroyed), nullptr, nullptr);
    EXPECT_EQ(destroyed, 1); // the first object is no longer held by anything
    EXPECT_EQ(manager->referenceCount(), 1);
    manager->releaseReference(CGuid()); // the zero guid names nothing
    manager->releaseReference(CGuid::make(1, 0, 0, 10));
    EXPECT_EQ(manager->referenceCount(), 1);
    delete manager;
    EXPECT_EQ(destroyed, 2);
}

TEST(GameStateHash, IsAlwaysZeroWithRoomForEveryMemberAndReference)
{
    // Peers compare these results and rely on them agreeing: no digest is taken.
    int destroyed = 0;
    CGameEntityManager* manager = new CGameEntityManager();
    manager->allocate(16, "a");
    manager->allocate(16, "b");
    manager->data()[0] = 1;
    manager->addReference(CGuid(5), new Counted(&destroyed), nullptr, nullptr);
    CGameStateHashResult* result = manager->computeHash();
    EXPECT_EQ(result->hash, 0u);
    EXPECT_EQ(result->details.getCount(), 0);
    EXPECT_EQ(result->references.getCount(), 0);
    EXPECT_GE(result->details.getCapacity(), 2);
    EXPECT_GE(result->references.getCapacity(), 1);
    result->destroy();
    delete manager;
}

using GameStateBlockLua = tvtest::SimStateLuaTest;

TEST_F(GameStateBlockLua, ScriptsAllocateDecorateAndReadMembersThroughAnyCopy)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local first = CGameEntityManager.allocFromGameState(CGuidManager, 2, state, "ids")
        assert(first == 0)
        local rng = CGameEntityManager.allocFromGameState(Random, 7, state, "random")
        assert(rng == 16)
        local accessors = {}
        CGameEntityManager.decorate(accessors, state, CGuidManager, nil, "ids", first)
        local ids = accessors.ids(state)
        assert(ids:alloc() ~= nil)
        local g = state:getObject("ids"):alloc()
        assert(tostring(g) == "machine=1, guid=2, predictor=0, derived=0", tostring(g))
        assert(state:getObject("random") == nil)   -- never decorated
        assert(state:getObject("nothing") == nil)
        local copy = state:clone()
        assert(not copy.isSolid)
        assert(tostring(accessors.ids(copy):alloc()) == "machine=1, guid=3, predictor=0, derived=0")
        assert(tostring(accessors.ids(state):alloc()) == "machine=1, guid=3, predictor=0, derived=0")
        expectError(function() CGameEntityManager.allocFromGameState(Random, 7, state, "late") end,
                    "after this state was copied")
        copy:dispose()
        expectError(function() copy:clone() end)
        state:setConfig({answer = 42})
        assert(state:getConfig().answer == 42)
        state:setConfig(nil)
        assert(state:getConfig() == nil)
        assert(type(state:luaGetDataAddress()) == "userdata")
        local hash = state:computeHash()
        assert(hash.hash == 0 and hash.detailCount == 0 and hash.referenceCount == 0)
    )"),
              "");
}

// The digest is the SHA-256 of the block's bytes: equal blocks, equal
// digests (a clone too); one byte changed, another digest.
TEST_F(GameStateBlockLua, TheDigestIsTheBlocksSha256)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        -- SHA-256 of no bytes.
        empty = state:digest()
        CGameEntityManager.allocFromGameState(Random, 7, state, "random")
        first = state:digest()
        local copy = state:clone()
        same = copy:digest()
        copy:dispose()
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "empty"), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(tvtest::globalText(L, "same"), tvtest::globalText(L, "first"));
    state->data()[0] ^= 1;
    EXPECT_EQ(tvtest::runLua(L, "changed = state:digest()"), "");
    EXPECT_NE(tvtest::globalText(L, "changed"), tvtest::globalText(L, "first"));
    EXPECT_EQ(tvtest::globalText(L, "changed").size(), 64u);
}

TEST_F(GameStateBlockLua, MembersAMovedBlockLeftBehindAreDeadNotDangling)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local at = CGameEntityManager.allocFromGameState(CGuidManager, 1, state, "ids")
        local accessors = {}
        CGameEntityManager.decorate(accessors, state, CGuidManager, nil, "ids", at)
        kept = accessors.ids(state)
        kept:alloc()
        CGameEntityManager.allocFromGameState(Random, 7, state, "more")   -- the block moves
        expectError(function() kept:alloc() end)
        assert(tostring(accessors.ids(state):alloc()) == "machine=0, guid=2, predictor=0, derived=0")
    )"),
              "");
}

TEST_F(GameStateBlockLua, ScriptMistakesAreLuaErrors)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        expectError(function() CGameEntityManager.allocFromGameState(42, state, "n") end,
                    "Missing metatable for object n")
        expectError(function() CGameEntityManager.allocFromGameState({}, state, "n") end, "n")
        expectError(function() CGameEntityManager.allocFromGameState(state) end)
        expectError(function() CGameEntityManager.decorate({}, state, CGuidManager, nil, "k", 0) end,
                    "outside the block")
        local at = CGameEntityManager.allocFromGameState(CGuidManager, 1, state, "ids")
        local accessors = {}
        -- an offset whose record would run past the block
        expectError(function() CGameEntityManager.decorate(accessors, state, CGuidManager, nil, "late", 8) end,
                    "outside this state's block")
        assert(accessors.late == nil)
        expectError(function() state:setMetatable({}) end, "derived from CGameEntityManager")
    )"),
              "");
}

TEST_F(GameStateBlockLua, ReferencesPushTheirValuesAndListThemselves)
{
    int destroyed = 0;
    ASSERT_EQ(tvtest::runLua(L, "held = {name = 'disposal', __type_id = 4}"), "");
    lua_getglobal(L, "held");
    CLuaValueReference* value = new CLuaValueReference(L, -1);
    lua_settop(L, -2);
    EXPECT_TRUE(CGameEntityManager::hasSerialisableTypeId(L, value));
    EXPECT_EQ(CGameEntityManager::requireSerialisable(L, value), 4);
    state->addReference(CGuid(1u << 20), value, value, nullptr);
    Counted* bare = new Counted(&destroyed);
    state->addReference(CGuid(2u << 20), bare, nullptr, nullptr);
    char unknown[64];
    snprintf(unknown, sizeof unknown, "0x%08x: UNKNOWN REFERNCE", unsigned(reinterpret_cast<uintptr_t>(bare)));
    lua_pushstring(L, unknown);
    lua_setglobal(L, "unknownText");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local guid = CGuidManager.create(1, LargeInt(0)):alloc()
        assert(state:pushReference(guid).name == "disposal")
        assert(select("#", state:pushReference(nil)) == 0)
        local listed = 0
        for k, v in pairs(state:getReferenceTable()) do
            listed = listed + 1
            if k == guid then assert(v.name == "disposal") else assert(v == unknownText, v) end
        end
        assert(listed == 2)
        state:releaseReference(guid)
        state:releaseReference(nil)
        assert(state:pushReference(guid) == nil)
    )"),
              "");
    EXPECT_EQ(destroyed, 0);
}

} // namespace
