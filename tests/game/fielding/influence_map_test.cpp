// The influence job keeps the fielding side's map of where its fielders
// stand: the wrong map, a missed rate limit or a wrong stamp and the shot
// angles judge the gaps from a field that is not there.
#include "tests/game/fielding/influence_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using fieldingtest::InfluenceWorld;

TEST(FielderInfluenceMap, WithinTheIntervalTheMapsStayAsTheyWere)
{
    InfluenceWorld w;
    w.clock.time = Time::fromSeconds(0.1);
    w.run();
    EXPECT_TRUE(w.sameMap(0) && w.sameMap(1));
}

TEST(FielderInfluenceMap, StrengthSetsEachFieldersCell)
{
    const struct {
        float strength;
        uint8_t cell;
    } cases[] = {{1.0f, 255}, {-1.0f, 0}, {0.0f, 127}};
    for (const auto& c : cases) {
        InfluenceWorld w;
        w.config.strength = c.strength;
        w.run();
        EXPECT_TRUE(w.sameMap(0)) << "side 1 fields: map 1 alone";
        EXPECT_EQ(w.map(w.out, 1).updateTime, Time::fromSeconds(0.3).microseconds);
        for (uint8_t id = 0; id < 3; ++id)
            EXPECT_EQ(w.cellUnder(1, id), c.cell) << c.strength;
        // Away from the fielders the map faded (127 -> 125) and blurred.
        EXPECT_LT(w.map(w.out, 1).cell(2, 10), 127);
    }
}

TEST(FielderInfluenceMap, SideTwoUpdatesMapZeroFromListOne)
{
    InfluenceWorld w;
    w.rules->set("fieldingSide", CRuleValue::number(2));
    w.run();
    EXPECT_TRUE(w.sameMap(1));
    for (uint8_t id = 40; id < 43; ++id)
        EXPECT_EQ(w.cellUnder(0, id), 255);

    InfluenceWorld none;
    none.rules->set("fieldingSide", CRuleValue::number(3));
    none.run();
    EXPECT_TRUE(none.sameMap(0) && none.sameMap(1)) << "no fielding side: the copy";
}

TEST(FielderInfluenceMap, APushCheckRefusesMapsThatAreNotHeatMaps)
{
    InfluenceWorld w;
    w.map(w.previous, 1).width = 31; // the header no longer names the size
    CJob job;
    job.reset();
    job.setType(&g_fielderInfluenceMapJobType);
    w.bind(&job);
    paJobFault fault;
    EXPECT_FALSE(g_fielderInfluenceMapJobType.check(job, &fault));
    EXPECT_NE(std::string(fault.text).find("not a heat map"), std::string::npos) << fault.text;
}

} // namespace
