// Transitions: the table's entries and the resolution between two commands'
// transition names, natively and from scripts.
#include "engine/animation/commands/CTransitionTable.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// Length of one frame in seconds at 30 frames per second. The resolver gets it as its last
// argument, and the expected seconds are built from the same value, so 10 frames come to a third
// of a second.
constexpr float kFrame = 1.0f / 30.0f;

// One case for the resolver: the table's contents, the two names and time asked for, and the blend
// expected back.
struct ResolveRow {
    const char* why;
    // From, to, frame count and type, added in this order. The second row files (run, default)
    // ahead of (default, bowl) and still expects the latter's 5 frames, so the rank of the key
    // decides and not the order of adding.
    std::vector<std::tuple<const char*, const char*, int32_t, CTransitionType>> entries;
    // False hands the resolver a null table pointer, which gives the same -6 frame Blend as a
    // table with no matching key.
    bool table;
    const char* from; // null: nothing plays
    const char* to;
    // Any other value replaces the entry's frame count: with an 8 frame entry, 0 gives 0 frames
    // and -4 gives -4.
    int32_t time; // 127: not given
    // The sign is kept, so -6 expects -0.2 seconds; a negative length is a valid result here and
    // must not be clamped.
    int32_t frames;
    CTransitionType type;
};

class TransitionResolve : public testing::TestWithParam<ResolveRow> {};

TEST_P(TransitionResolve, GivesTheFirstEntryOfTheFourKeys)
{
    const ResolveRow& row = GetParam();
    CTransitionTable table;
    // A refused entry ends the case at once, since the resolver would otherwise be judged against
    // a different table.
    for (const auto& [from, to, frames, type] : row.entries)
        ASSERT_TRUE(table.addTransition(from, to, frames, type));
    const paTransitionBlend blend = resolveTransition(row.table ? &table : nullptr, row.from, row.to, row.time, kFrame);
    EXPECT_FLOAT_EQ(blend.seconds, float(row.frames) * kFrame) << row.why;
    EXPECT_EQ(blend.type, row.type) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransitionResolve,
    testing::Values(
        ResolveRow{"only the wildcard pair", {{"default", "default", 10, kTransition_Synch}}, true, "run", "bowl", 127,
                   10, kTransition_Synch},
        ResolveRow{"(default, to) before (from, default)",
                   {{"run", "default", 3, kTransition_None}, {"default", "bowl", 5, kTransition_Blend},
                    {"default", "default", 10, kTransition_Synch}},
                   true, "run", "bowl", 127, 5, kTransition_Blend},
        ResolveRow{"(from, default) before the wildcard",
                   {{"run", "default", 3, kTransition_None}, {"default", "default", 10, kTransition_Synch}}, true,
                   "run", "bowl", 127, 3, kTransition_None},
        ResolveRow{"the exact pair first",
                   {{"run", "bowl", 2, kTransition_Synch}, {"default", "bowl", 5, kTransition_Blend}}, true, "run",
                   "bowl", 127, 2, kTransition_Synch},
        ResolveRow{"nothing playing is default", {{"default", "bowl", 7, kTransition_Blend}}, true, nullptr, "bowl",
                   127, 7, kTransition_Blend},
        ResolveRow{"time 0 means no blend", {{"default", "default", 8, kTransition_Blend}}, true, "a", "b", 0, 0,
                   kTransition_Blend},
        ResolveRow{"time -4: four frames", {{"default", "default", 8, kTransition_Blend}}, true, "a", "b", -4, -4,
                   kTransition_Blend},
        ResolveRow{"no table", {}, false, "a", "b", 127, -6, kTransition_Blend},
        ResolveRow{"none of the four keys", {{"run", "bowl", 2, kTransition_Synch}}, true, "a", "b", 127, -6,
                   kTransition_Blend}));

// Names are matched as an ordered pair, and an empty name is refused on adding and finds nothing
// on lookup.
TEST(TransitionTable, EntriesByPair)
{
    CTransitionTable table;
    EXPECT_TRUE(table.addTransition("walk", "run", 4, kTransition_Blend));
    EXPECT_TRUE(table.addTransition("walk", "run", 9, kTransition_Synch));
    EXPECT_EQ(table.getCount(), 1) << "a second add replaces the values";
    CTransition t;
    ASSERT_TRUE(table.getTransition("walk", "run", &t));
    EXPECT_EQ(t.frameCount, 9);
    EXPECT_EQ(t.transitionType, kTransition_Synch);
    EXPECT_FALSE(table.getTransition("run", "walk", &t)) << "pairs are ordered";
    EXPECT_FALSE(table.getTransition("", "run", &t));
    EXPECT_FALSE(table.addTransition("", "run", 1, kTransition_Blend));
    EXPECT_FALSE(table.getTransition("never-named", "run", &t));
    table.clear();
    EXPECT_FALSE(table.getTransition("walk", "run", &t));
}

// The binding differs from the native calls: getTransition returns the entry, or nil when there is
// none, and an add with an empty name raises a Lua error instead of returning false, hence the
// pcall.
TEST(TransitionTable, FromScripts)
{
    tvtest::LuaState L(luaRunAllClassRegistrations);
    // The script's asserts surface as the returned error text, so an empty string means that every
    // one held.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local T = native.CTransitionType
        local table = native.CTransitionTable()
        table:addTransition("walk", "run", 4, T.Synch)
        local t = table:getTransition("walk", "run")
        assert(t.frameCount == 4 and t.transitionType == T.Synch)
        assert(table:getTransition("", "run") == nil and table:getTransition("run", "walk") == nil)
        local ok, message = pcall(table.addTransition, table, "", "run", 1, T.Blend)
        assert(not ok and message:find("must not be empty"), message)
        assert(T.Count == 4 and tostring(T.Blend) == "Blend")
        table:clear()
        assert(table:getTransition("walk", "run") == nil)
    )lua"),
              "");
}

} // namespace
