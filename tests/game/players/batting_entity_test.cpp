// The batting records: the batting entity's stance defaults, clear and
// reset, optionals and fixed names, and the strike parameters' optionals and
// interned names, which are equal for equal texts and copied as bytes.
#include "engine/core/text/paPermanentNames.h"
#include "game/players/delivery/CBattingEntity.h"
#include "tests/game/players/players_lua_fixture.h"

#include <cstring>

namespace {

TEST(BattingEntity, ClearRestoresTheStanceAndResetKeepsIt)
{
    CBattingEntity b;
    b.rightHandedStageLeftStumpPosition = StumpPosition_Off;
    b.leftHandedStageRightCreasePosition = CreasePosition_Forward;
    b.connectionType = CConnectionType_Connect;
    b.strikerId = 9;
    b.reset();
    EXPECT_EQ(b.rightHandedStageLeftStumpPosition, StumpPosition_Off);
    EXPECT_EQ(b.leftHandedStageRightCreasePosition, CreasePosition_Forward);
    EXPECT_EQ(b.connectionType, CConnectionType_None);
    EXPECT_EQ(b.strikerId, 0);
    b.clear();
    const CBattingEntity fresh;
    EXPECT_EQ(memcmp(&b, &fresh, sizeof b), 0) << "clear gives what construction gives";
    EXPECT_EQ(b.rightHandedStageLeftStumpPosition, StumpPosition_Leg);
    EXPECT_EQ(b.rightHandedStageRightStumpPosition, StumpPosition_Middle);
    EXPECT_EQ(b.leftHandedStageLeftStumpPosition, StumpPosition_Middle);
    EXPECT_EQ(b.leftHandedStageRightStumpPosition, StumpPosition_Leg);
    EXPECT_EQ(b.rightHandedStageRightCreasePosition, CreasePosition_OnCrease);
}

TEST(BattingEntity, OnlyAConnectIsACleanHit)
{
    const struct {
        CConnectionType type;
        bool clean;
    } cases[] = {{CConnectionType_None, false}, {CConnectionType_TestSwing, false}, {CConnectionType_Miss, false},
                 {CConnectionType_Connect, true}, {CConnectionType_Physics, false}};
    for (const auto& c : cases) {
        CBattingEntity b;
        b.connectionType = c.type;
        EXPECT_EQ(b.wasCleanHit(), c.clean) << c.type;
    }
}

using BattingRecordsLua = playertest::PlayersLuaTest;

TEST_F(BattingRecordsLua, TheRecordsEdgeCases)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(CBattingEntity.getFetchSize() == 216 and CStrikeParams.getFetchSize() == 384)
        assert(CConnectionType.Count == 5 and StumpPosition.Count == 5 and CreasePosition.Count == 3)
        assert(EBatEdge.Count == 3 and EBatEdge.Outside ~= nil)

        local b = CBattingEntity()
        assert(b.strikerId == 0 and b.connectionType == CConnectionType.None and not b:wasCleanHit())
        assert(b.inputTiming == nil and b.hitOnBodyPart == nil and b.shotName == "")
        assert(b.rightHandedStageLeftStumpPosition == StumpPosition.Leg)
        assert(b.leftHandedStageLeftStumpPosition == StumpPosition.Middle)
        assert(b.leftHandedStageRightCreasePosition == CreasePosition.OnCrease)

        -- a clear leaves strikerId 0; nil, nothing or a negative number is none
        b.strikerId = 4
        b:clear()
        assert(b.strikerId == 0)
        b.strikerId = -1
        assert(b.strikerId == nil)

        -- reset keeps the stance, clear restores the defaults
        b.rightHandedStageRightStumpPosition = StumpPosition.Off
        b.rightHandedStageLeftCreasePosition = CreasePosition.Straddle
        b.shotName, b.connectionType = "CoverDrive", CConnectionType.Physics
        assert(not b:wasCleanHit())
        b.connectionType = CConnectionType.Connect
        assert(b:wasCleanHit())
        b:reset()
        assert(b.shotName == "" and b.connectionType == CConnectionType.None)
        assert(b.rightHandedStageRightStumpPosition == StumpPosition.Off)
        assert(b.rightHandedStageLeftCreasePosition == CreasePosition.Straddle)
        b:clear()
        assert(b.rightHandedStageRightStumpPosition == StumpPosition.Middle)
        assert(b.rightHandedStageLeftCreasePosition == CreasePosition.OnCrease)

        -- optional fixed names: nil clears, text sets; a text as long as the field is refused
        b.inputTiming = "Perfect"
        assert(b.inputTiming == "Perfect")
        b.inputTiming = ""
        assert(b.inputTiming == "", "an empty name is present")
        b.inputTiming = nil
        assert(b.inputTiming == nil)
        b.hitOnBodyPart = "leftpad"
        local ok, message = pcall(function() b.inputTiming = "0123456789" end)
        assert(not ok and message:find("at most 9 bytes"), message)
        b.inputTiming = "012345678"
        assert(b.inputTiming == "012345678")
        assert(not pcall(function() b.hitOnBodyPart = string.rep("x", 32) end))
        assert(b.hitOnBodyPart == "leftpad")
        assert(not pcall(function() b.shotName = string.rep("x", 64) end))
        b.shotName = string.rep("x", 63)

        -- strike parameters: optionals read nil, and 0 reads 0
        local s = CStrikeParams()
        assert(s.ballWidthIndex == nil and s.shotQuality == nil and s.shotDirection == nil)
        assert(s.shotType == nil and s.leaveBranchAnimation == nil and s.bowlingDisposalGuid == nil)
        s.ballWidthIndex = 0
        assert(s.ballWidthIndex == 0)
        s.ballWidthIndex = nil
        assert(s.ballWidthIndex == nil)
        s.shotDirection, s.defensiveAmount = vec2(0.5, -1), 0
        assert(s.shotDirection.y == -1 and s.defensiveAmount == 0)
        s.leaveBranchAnimation = "leave_high"
        assert(s.leaveBranchAnimation == "leave_high")
        s.edge, s.connectionType = EBatEdge.Inside, CConnectionType.Miss
        assert(s.edge == EBatEdge.Inside and s.connectionType == CConnectionType.Miss)

        -- interned names: equal texts, equal values
        local t = CStrikeParams()
        s.shotType = "Drive"
        t.shotType = string.lower("DRIVE"):gsub("^d", "D")
        assert(t.shotType == "Drive")
        s.mentalityType = "Attacking"
        s.shotType = nil
        assert(s.shotType == nil)
        s.shotType = "Drive"

        c1, c2 = CBattingEntity(), CStrikeParams()
        c1:copy(b)
        c2:copy(s)
        b1, s1, t1 = b, s, t
    )"),
              "");
    auto record = [&](const char* name, const paLuaClassInfo* info) {
        lua_getglobal(L, name);
        const void* p = luaToClassInstance(L, info, -1);
        lua_pop(L, 1);
        return p;
    };
    const auto* b = static_cast<const CBattingEntity*>(record("b1", &g_CBattingEntityClassInfo));
    const auto* c1 = static_cast<const CBattingEntity*>(record("c1", &g_CBattingEntityClassInfo));
    const auto* s = static_cast<const CStrikeParams*>(record("s1", &g_CStrikeParamsClassInfo));
    const auto* t = static_cast<const CStrikeParams*>(record("t1", &g_CStrikeParamsClassInfo));
    const auto* c2 = static_cast<const CStrikeParams*>(record("c2", &g_CStrikeParamsClassInfo));
    ASSERT_TRUE(b && c1 && s && t && c2);
    EXPECT_EQ(memcmp(b, c1, sizeof *b), 0) << "copies carry every byte";
    EXPECT_EQ(memcmp(s, c2, sizeof *s), 0);
    EXPECT_EQ(s->shotType, t->shotType) << "equal texts give equal values";
    EXPECT_NE(s->shotType, 0u);
    EXPECT_STREQ(paPermanentNames::textOf(s->shotType), "Drive");
    EXPECT_EQ(s->ballWidthIndex.present, 0);
    EXPECT_EQ(s->defensiveAmount.present, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(b);
    EXPECT_EQ(bytes[102], 1) << "inputTiming's presence byte";
    EXPECT_EQ(bytes[135], 1) << "hitOnBodyPart's presence byte";
    EXPECT_STREQ(b->hitOnBodyPart, "leftpad");
    EXPECT_EQ(b->inputTiming[9], 0);
}

} // namespace
