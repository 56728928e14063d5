// Throw animations: the three filters, the sort by fitness, the draw among
// the best with a fixed seed stream, the catalogue's look-ups and, from Lua,
// its name maps with the 129th name refused.
#include "game/fielding/returns/CThrowAnimation.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

CThrowData throwData(const char* name, float lo, float hi, int32_t hand, int32_t urgency)
{
    CThrowData d;
    strncpy(d.animName, name, sizeof d.animName);
    d.throwSpeedRange = CRange(lo, hi);
    d.hand = hand;
    d.urgency = urgency;
    return d;
}

// Five animations of mixed hands, urgencies and ranges.
CThrowAnimationList mixedList()
{
    CThrowAnimationList l;
    l.list.push(throwData("a", 10, 20, kHand_Right, kThrowUrgency_Low));
    l.list.push(throwData("b", 15, 25, kHand_Left, kThrowUrgency_High));
    l.list.push(throwData("c", 20, 30, kHand_Right, kThrowUrgency_High));
    l.list.push(throwData("d", 5, 9, kHand_Left, kThrowUrgency_Low));
    l.list.push(throwData("e", 24, 26, kHand_Right, kThrowUrgency_Low));
    return l;
}

std::string animNames(const CThrowAnimationList& l)
{
    std::string s;
    for (int32_t i = 0; i < l.list.size(); ++i)
        s += l.list.entries[i].animName;
    return s;
}

TEST(ThrowAnimations, FiltersMoveTheLastEntryIntoTheGap)
{
    struct Case {
        const char* what;
        void (*filter)(CThrowAnimationList*);
        const char* want;
    };
    const Case cases[] = {
        {"right hand", [](CThrowAnimationList* l) { filterAnimListByThrowingHand(l, kHand_Right); }, "aec"},
        {"left hand", [](CThrowAnimationList* l) { filterAnimListByThrowingHand(l, kHand_Left); }, "db"},
        {"urgent", [](CThrowAnimationList* l) { filterAnimListByUrgency(l, kThrowUrgency_High); }, "cb"},
        {"speed 20, ends included", [](CThrowAnimationList* l) { filterAnimListByThrowSpeed(l, 20.0f); }, "abc"},
        {"speed 9", [](CThrowAnimationList* l) { filterAnimListByThrowSpeed(l, 9.0f); }, "d"},
        {"speed 100", [](CThrowAnimationList* l) { filterAnimListByThrowSpeed(l, 100.0f); }, ""},
    };
    for (const Case& c : cases) {
        CThrowAnimationList l = mixedList();
        c.filter(&l);
        EXPECT_EQ(animNames(l), c.want) << c.what;
    }
}

TEST(ThrowAnimations, SortPutsTheNearestAverageFirst)
{
    CThrowAnimationList l = mixedList(); // averages 15, 20, 25, 7, 25
    sortAnimListByThrowSpeedFitness(&l, 21.0f);
    EXPECT_EQ(l.list.entries[0].animName, std::string("b")) << "1 away";
    for (int32_t i = 1; i < 3; ++i)
        EXPECT_EQ(l.list.entries[i].throwSpeedRange.average, 25.0f) << "both 25s (4 away), in either order";
    EXPECT_EQ(l.list.entries[3].animName, std::string("a")) << "6 away";
    EXPECT_EQ(l.list.entries[4].animName, std::string("d"));
}

int32_t g_seedCounter = 0;
int32_t countingSeed() { return g_seedCounter++; }

class ThrowAnimationDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seedCounter = 12345;
        setThrowAnimationSeedSource(&countingSeed);
    }
    void TearDown() override { setThrowAnimationSeedSource(nullptr); }
};

TEST_F(ThrowAnimationDraw, EqualBestAveragesAreDrawnEvenlyAndANearOtherNever)
{
    CThrowAnimList anims;
    anims.addThrowAnimation("left", 1.0f, 10, 30, kHand_Right, kThrowUrgency_High);  // average 20
    anims.addThrowAnimation("right", 1.2f, 15, 25, kHand_Right, kThrowUrgency_High); // average 20
    anims.addThrowAnimation("under", 0.8f, 20, 24, kHand_Right, kThrowUrgency_High); // average 22, as near to 21
    anims.addThrowAnimation("over", 0.8f, 19, 21, kHand_Right, kThrowUrgency_High);  // average 20 too
    anims.addThrowAnimation("lefty", 0.8f, 20, 22, kHand_Left, kThrowUrgency_High);  // 21: the wrong hand
    anims.addThrowAnimation("calm", 0.8f, 20, 22, kHand_Right, kThrowUrgency_Low);   // 21: the wrong urgency
    const int32_t urgent = kThrowUrgency_High;
    int32_t left = 0, right = 0, over = 0;
    for (int32_t i = 0; i < 3000; ++i) {
        const CThrowData d = anims.selectAnimation(kHand_Right, 21.0f, &urgent);
        if (d.nameEquals("left"))
            ++left;
        else if (d.nameEquals("right"))
            ++right;
        else if (d.nameEquals("over"))
            ++over;
        else
            ADD_FAILURE() << "drew " << d.animName;
    }
    EXPECT_GT(left, 800);
    EXPECT_GT(right, 800);
    EXPECT_GT(over, 800);
    // Without the urgency the calm 21 fits exactly and is the only best.
    EXPECT_TRUE(anims.selectAnimation(kHand_Right, 21.0f, nullptr).nameEquals("calm"));
    EXPECT_EQ(anims.selectAnimation(kHand_None, 21.0f, nullptr).animName[0], 0) << "no such hand: empty";
    // A fixed seed stream replays the same choices.
    g_seedCounter = 7;
    const CThrowData first = anims.selectAnimation(kHand_Right, 21.0f, &urgent);
    g_seedCounter = 7;
    const CThrowData again = anims.selectAnimation(kHand_Right, 21.0f, &urgent);
    EXPECT_EQ(memcmp(&first, &again, sizeof first), 0);
}

TEST(ThrowAnimations, GetThrowDataMatchesWholeNamesOnly)
{
    CThrowAnimList anims;
    anims.addThrowAnimation("throw_overarm", 1.5f, 10, 20, kHand_Right, kThrowUrgency_Low);
    EXPECT_EQ(anims.getThrowData("throw_overarm").duration, 1.5f);
    EXPECT_EQ(anims.getThrowData("throw_over").animName[0], 0);
    EXPECT_EQ(anims.getThrowData("Throw_overarm").animName[0], 0);
    const CThrowData missing = anims.getThrowData("nothing");
    EXPECT_EQ(missing.duration, 0.0f);
    EXPECT_EQ(missing.hand, kHand_None);
    const std::string full(64, 'x');
    anims.addThrowAnimation(full.c_str(), 2.0f, 0, 1, kHand_Left, kThrowUrgency_Low);
    EXPECT_EQ(anims.getThrowData(full.c_str()).duration, 2.0f) << "64 characters fill the name";
}

class ThrowAnimationLua : public playertest::PlayersLuaTest {};

TEST_F(ThrowAnimationLua, TheCatalogueAndItsNameMapsFromAScript)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local anims = CThrowAnimList()
        anims:addThrowAnimation("fast", 1.0, 20, 30, CHandEnum.Right, CThrowUrgency.Urgency_High)
        anims:addThrowAnimation("slow", 1.4, 5, 15, CHandEnum.Right, CThrowUrgency.Urgency_Low)
        anims:addThrowAnimation("lefty", 1.1, 5, 30, CHandEnum.Left, CThrowUrgency.Urgency_Low)
        local d = anims:getThrowData("slow")
        assert(d.animName == "slow" and d.duration > 1.39 and d.throwSpeedRange.average == 10)
        assert(d.hand == CHandEnum.Right and d.urgency == CThrowUrgency.Urgency_Low)
        assert(anims:getThrowData("none").animName == "")
        assert(anims:selectAnimation(CHandEnum.Right, 26).animName == "fast")
        assert(anims:selectAnimation(CHandEnum.Right, 26, CThrowUrgency.Urgency_Low).animName == "slow")
        assert(anims:selectAnimation(CHandEnum.Right, 26, nil).animName == "fast")

        local list = anims:getThrowAnimations()
        filterAnimListByThrowingHand(list, CHandEnum.Right)
        filterAnimListByThrowSpeed(list, 12)
        assert(list:getCount() == 1 and list:get(1).animName == "slow")
        assert(anims:getThrowAnimations():getCount() == 3, "the catalogue is not filtered")
        list = anims:getThrowAnimations()
        sortAnimListByThrowSpeedFitness(list, 17)
        assert(list:get(1).animName == "lefty")
        filterAnimListByUrgency(list, CThrowUrgency.Urgency_High)
        assert(list:getCount() == 1)
        assert(not pcall(list.get, list, 2))

        assert(anims:getThrowAnimationSpeedRange("fast") == nil)
        anims:addThrowAnimationSpeedRange("fast", 1, 2)
        anims:addThrowAnimationSpeedRange("fast", 3, 5)
        local r = anims:getThrowAnimationSpeedRange("fast")
        assert(r.min == 3 and r.max == 5 and r.average == 4)
        assert(anims:getBranchIntoFrame("fast") == nil)
        anims:addBranchIntoFrame("fast", 12)
        anims:addBranchIntoFrame("fast", 14)
        assert(anims:getBranchIntoFrame("fast") == 14)

        for i = 1, 127 do anims:addThrowAnimationSpeedRange("range" .. i, 0, 1) end
        anims:addThrowAnimationSpeedRange("fast", 0, 9) -- a name it holds still fits
        local ok, err = pcall(anims.addThrowAnimationSpeedRange, anims, "one too many", 0, 1)
        assert(not ok and err:find("speed range map holds 128 names"), err)
        for i = 1, 127 do anims:addBranchIntoFrame("frame" .. i, i) end
        ok, err = pcall(anims.addBranchIntoFrame, anims, "one too many", 1)
        assert(not ok and err:find("branch frame map holds 128 names"), err)
        assert(anims:getBranchIntoFrame("frame127") == 127)
    )lua"),
              "");
}

} // namespace
