// The match records are saved inside larger blobs: each reads back from the
// offset it was written at, and a neighbour's bytes around it change nothing.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "game/rules/umpiring/CBallHistory.h"
#include "game/world/CGroundInfo.h"
#include "tests/game/rules/match_result_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace rulestest;

namespace {

constexpr int32_t kBefore = 37;
constexpr int32_t kAfter = 23;

// A buffer with `size` bytes of record between two runs of 0xEE.
std::unique_ptr<CDataBuffer> framed(int32_t size)
{
    auto buffer = std::make_unique<CDataBuffer>(kBefore + size + kAfter);
    memset(buffer->data, 0xEE, size_t(buffer->size));
    return buffer;
}

} // namespace

TEST(BallHistorySave, ReadsBackFromAnOffset)
{
    auto h = std::make_unique<CBallHistory>();
    for (int32_t i = 1; i <= 40; ++i)
        h->registerBall(i, 2 * i, 3 * i, 4 * i, i % 7, i % 3, i % 5, i % 4, i % 2 == 1);
    auto buffer = framed(CBallHistory::getSaveSize());
    EXPECT_EQ(h->save(buffer.get(), kBefore), CBallHistory::getSaveSize());
    EXPECT_EQ(buffer->data[kBefore - 1], 0xEE);
    EXPECT_EQ(buffer->data[kBefore + CBallHistory::getSaveSize()], 0xEE);
    auto back = std::make_unique<CBallHistory>();
    ASSERT_TRUE(back->load(buffer.get(), kBefore));
    ASSERT_EQ(back->getCount(), 40);
    EXPECT_EQ(memcmp(&back->getRecord(0), &h->getRecord(0), sizeof(CBallRecord) * 40), 0);
}

TEST(GroundInfoSave, ReadsBackFromAnOffset)
{
    CGroundInfo g;
    writeFixedText(g.ground, "Newlands");
    g.boundaryDistance = 65.0f;
    g.acceleratedWear = true;
    auto buffer = framed(CGroundInfo::getSaveSize());
    EXPECT_EQ(g.save(buffer.get(), kBefore), CGroundInfo::getSaveSize());
    EXPECT_EQ(buffer->data[kBefore + CGroundInfo::getSaveSize()], 0xEE);
    CGroundInfo back;
    ASSERT_TRUE(back.load(buffer.get(), kBefore));
    EXPECT_STREQ(readFixedText(back.ground).c_str(), "Newlands");
    EXPECT_EQ(back.boundaryDistance, 65.0f);
    EXPECT_TRUE(back.acceleratedWear);
}

TEST(MatchResultSave, ReadsBackFromAnOffset)
{
    CMatchResult r = makeResult({{0, {kHome, 274, 6, 300}}, {1, {kAway, 277, 4, 290}}});
    r.homeIds[3] = 42;
    auto buffer = framed(CMatchResult::getSaveSize());
    EXPECT_EQ(r.save(buffer.get(), kBefore), CMatchResult::getSaveSize());
    EXPECT_EQ(buffer->data[kBefore + CMatchResult::getSaveSize()], 0xEE);
    CMatchResult back;
    ASSERT_TRUE(back.load(buffer.get(), kBefore));
    EXPECT_EQ(back.homeIds[3], 42);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(memcmp(&back.innings[k], &r.innings[k], sizeof(CInningsResult)), 0) << k;
}
