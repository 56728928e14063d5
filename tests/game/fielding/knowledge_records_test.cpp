/*
 * Pins the empty state of three fielding records, first in C++ and then as a script sees it. The
 * two views differ for the same field: an unset owner is the id 128 in C++ and nil in Lua, and an
 * absent stump target is a cleared present flag there and nil here. The script also fixes the byte
 * sizes of the records.
 */
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(KnowledgeRecords, NewRecordsHoldNothing)
{
    const CBallInfo info;
    EXPECT_EQ(info.ownerId, 128);
    EXPECT_EQ(info.newestDisposedBy, 128);
    EXPECT_TRUE(info.disposalId.isZero());
    EXPECT_FALSE(info.stumpTarget.present);

    CBallKnowledge path;
    EXPECT_EQ(path.capacity, 80);
    EXPECT_EQ(path.lastNode(), nullptr);
    EXPECT_EQ(path.initialArcSegment.startIndex, -1);
    // The last node sits at count - 1, so a count of 3 must answer nodes[2].
    path.count = 3;
    path.nodes[2].position = vec3(4.0f, 0.5f, -6.0f);
    ASSERT_NE(path.lastNode(), nullptr);
    EXPECT_EQ(path.lastNode()->position.z, -6.0f);
    // One more than the capacity of 80, so node 80 would lie past the array.
    path.count = 81; // bytes no writer of the record makes: read as empty
    EXPECT_EQ(path.lastNode(), nullptr);

    const CFielderSelectionKnowledge selection;
    EXPECT_EQ(selection.primaryFielder, 128);
    EXPECT_EQ(selection.nonStrikerEndStumpBackup, 128);
    EXPECT_FALSE(selection.ballFieldedValid);
}

using KnowledgeRecordsLua = tvtest::SimLuaTest;

TEST_F(KnowledgeRecordsLua, ScriptsReadTheFieldsTheJobsShare)
{
    // Assigning nil to stumpTarget must empty it again, so the script can undo a value as well as
    // set one.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local info = CBallInfo()
        assert(CBallInfo.getFetchSize() == 192)
        assert(info.ownerId == nil and info.disposalId == nil and info.stumpTarget == nil)
        info.ownerId = 7
        info.position = vec2(12, -30)
        info.stumpTarget = CStump.NonStrikerEnd
        assert(info.ownerId == 7 and info.position.y == -30 and info.stumpTarget == CStump.NonStrikerEnd)
        info.stumpTarget = nil
        assert(info.stumpTarget == nil)

        local path = CBallKnowledge()
        assert(CBallKnowledge.getFetchSize() == 2624 and path.length == 0)

        local selection = CFielderSelectionKnowledge()
        assert(CFielderSelectionKnowledge.getFetchSize() == 20 and selection.ballFieldedPosition == nil)
        local other = CFielderSelectionKnowledge()
        other:copy(selection)
    )lua"),
              "");
}

} // namespace
