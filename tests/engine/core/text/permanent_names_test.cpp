// Permanent names: a name's id is a function of its text alone, so records
// that hold ids give the same bytes in every process, whatever each
// interned before; two texts with one id are refused.
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "tests/support/in_child.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

struct PinnedNameRow {
    const char* text;
    uint32_t id;
};

// Ids worked out once from the texts by an independent murmurHash2 (of all
// their bytes): a process that interns them after any other names, in any
// order, gets these.
const PinnedNameRow kPinnedNames[] = {
    {"batjoint", 0x46992365u},
    {"righthand_balljoint", 0x0238348Cu},
    {"SetCatch", 0xC6AB0BE2u},
    {"Uninitialised", 0xCCE89B30u},
    // Longer than the string pool's 128 hashed bytes: the id hashes them all.
    {"a_name_whose_text_runs_past_the_string_pool's_hashed_prefix_of_one_hundred_and_twenty_eight_bytes_"
     "so_that_its_tail_still_counts_1",
     0x323D9402u},
    {"a_name_whose_text_runs_past_the_string_pool's_hashed_prefix_of_one_hundred_and_twenty_eight_bytes_"
     "so_that_its_tail_still_counts_2",
     0x0C3D6323u},
};

class PinnedNameIds : public ::testing::TestWithParam<PinnedNameRow> {};

TEST_P(PinnedNameIds, AreTheTextsOwnWhateverWasInternedBefore)
{
    const PinnedNameRow& row = GetParam();
    const int32_t length = int32_t(strlen(row.text));
    EXPECT_EQ(paPermanentNames::idFor(row.text, length), row.id);
    // Many unrelated names first, in a scrambled order, then the name.
    paPermanentNames::internUnrelatedNames(400, 0x9E3779B9u);
    EXPECT_EQ(paPermanentNames::idOf(row.text, length), row.id);
    EXPECT_EQ(paPermanentNames::findId(row.text, length), row.id);
    EXPECT_STREQ(paPermanentNames::textOf(row.id), row.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, PinnedNameIds, ::testing::ValuesIn(kPinnedNames));

// Two different texts "collision_<n>" with one murmurHash2, found by search
// (a 32-bit hash meets a repeat within some hundred thousand texts).
std::pair<std::string, std::string> findCollidingTexts()
{
    std::unordered_map<uint32_t, int32_t> seen;
    seen.reserve(1 << 20);
    char text[32];
    for (int32_t n = 0; n < (1 << 22); ++n) {
        snprintf(text, sizeof text, "collision_%d", int(n));
        const uint32_t id = paPermanentNames::idFor(text, int32_t(strlen(text)));
        const auto [at, added] = seen.emplace(id, n);
        if (!added) {
            char first[32];
            snprintf(first, sizeof first, "collision_%d", int(at->second));
            return {first, text};
        }
    }
    return {};
}

const std::pair<std::string, std::string>& collidingTexts()
{
    static const std::pair<std::string, std::string> texts = findCollidingTexts();
    return texts;
}

TEST(PermanentNameCollision, TheSecondTextIsRefusedAndTheFirstKeepsItsId)
{
    const auto& [first, second] = collidingTexts();
    ASSERT_FALSE(first.empty()) << "no colliding texts found";
    ASSERT_NE(first, second);
    uint32_t id = 0;
    ASSERT_TRUE(paPermanentNames::tryIdOf(first.c_str(), int32_t(first.size()), &id));
    const uint32_t firstId = id;
    EXPECT_FALSE(paPermanentNames::tryIdOf(second.c_str(), int32_t(second.size()), &id));
    EXPECT_EQ(id, firstId) << "the id the other text holds";
    EXPECT_STREQ(paPermanentNames::textOf(firstId), first.c_str());
    EXPECT_EQ(paPermanentNames::findId(second.c_str(), int32_t(second.size())), 0u) << "the second is no name";
    // The first stays itself.
    EXPECT_TRUE(paPermanentNames::tryIdOf(first.c_str(), int32_t(first.size()), &id));
    EXPECT_EQ(id, firstId);
}

// nameId(text): the id of a name from a script.
int permanentNamesScriptId(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    lua_pushnumber(L, lua_Number(paPermanentNames::luaIdOf(L, text, int32_t(length))));
    return 1;
}

TEST(PermanentNameCollision, FromAScriptIsALuaErrorNamingBoth)
{
    const auto& [first, second] = collidingTexts();
    ASSERT_FALSE(first.empty());
    paPermanentNames::idOf(first.c_str());
    tvtest::LuaState L;
    lua_pushcfunction(L, &permanentNamesScriptId);
    lua_pushstring(L, second.c_str());
    ASSERT_NE(lua_pcall(L, 1, 1, 0), 0) << "the colliding name was taken";
    const std::string message = lua_tostring(L, -1);
    EXPECT_NE(message.find("\"" + first + "\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"" + second + "\""), std::string::npos) << message;
    lua_pop(L, 1);
}

TEST(PermanentNameCollision, FromTheProgramStopsItNamingBoth)
{
    const auto& [first, second] = collidingTexts();
    ASSERT_FALSE(first.empty());
    EXPECT_EXIT(
        {
            paPermanentNames::idOf(first.c_str());
            paPermanentNames::idOf(second.c_str());
        },
        ::testing::ExitedWithCode(1), "\"" + first + "\" and \"" + second + "\" have the same id");
}

} // namespace
