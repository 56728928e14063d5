// The ground info: defaults, texts in their 32-byte fields, the enums, the
// keyed save and the script properties.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/world/CGroundInfo.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs scripts against a ground owned by the caller. The script gets the raw pointer, so the
// ground must outlive this object; declaring it first in the test ensures that, since locals are
// destroyed in reverse order.
struct LuaGround {
    // Registration happens while this member is built, so the classes and enums are known before
    // the constructor body pushes the ground and reads the native table.
    tvtest::LuaState L{luaRegisterVec2, luaRegisterSeasonalLocation, luaRegisterCGroundInfo};
    explicit LuaGround(CGroundInfo* ground)
    {
        EXPECT_EQ(tvtest::loadLuaChecks(L), "");
        luaPushValue<CGroundInfo*>(L, ground);
        lua_setglobal(L, "ground");
        lua_getglobal(L, "native");
        lua_setglobal(L, "N");
    }
};

} // namespace

TEST(GroundInfo, ANewGroundHasTheDefaults)
{
    CGroundInfo g;
    EXPECT_EQ(g.pitchType, PitchType_Grassy);
    EXPECT_EQ(g.pitchHardness, PitchHardness_Soft);
    EXPECT_EQ(g.pitchCracks, PitchCracks_Light);
    EXPECT_EQ(g.boundaryDistance, -1.0f);
    EXPECT_EQ(g.seasonalLocation, SeasonalLocation_AustralianSummer);
    EXPECT_EQ(g.weatherType, EWeatherType_Fine);
    EXPECT_EQ(readFixedText(g.ground), paString());
    // These offsets pin the memory layout. The round-trip test compares raw bytes by member
    // offset, so moving a member affects both tests.
    EXPECT_EQ(offsetof(CGroundInfo, pitchType), 68u);
    EXPECT_EQ(offsetof(CGroundInfo, scorerPosition), 116u);
    EXPECT_EQ(offsetof(CGroundInfo, weatherType), 132u);
}

TEST(GroundInfo, TextsAreCutToTheirFieldAndReadUpToTheEnd)
{
    CGroundInfo g;
    // 31 letters plus the terminating zero exactly fill a 32-byte field, so nothing is cut.
    const std::string thirtyOne(31, 'g');
    writeFixedText(g.ground, thirtyOne.c_str());
    EXPECT_EQ(std::string(readFixedText(g.ground).c_str()), thirtyOne);
    // Of 40 letters the first 31 are kept, because the writer reserves the last byte for the zero.
    writeFixedText(g.ground, std::string(40, 'x').c_str());
    EXPECT_EQ(std::string(readFixedText(g.ground).c_str()), std::string(31, 'x'));
    // The letters take indices 0 to 3, so index 4, which still held an 'x' from the previous
    // write, has to become zero.
    writeFixedText(g.ground, "Oval");
    EXPECT_EQ(g.ground[4], 0);
    EXPECT_EQ(g.ground[31], 0) << "the rest is zero-filled";
    // A full field from a save has no terminating zero.
    memset(g.pitchPattern, 'p', 32);
    // The reader stops at the field's end when it finds no zero, giving 32 characters, one more
    // than the writer ever stores.
    EXPECT_EQ(std::string(readFixedText(g.pitchPattern).c_str()), std::string(32, 'p'));
}

TEST(GroundInfo, SaveAndLoadRoundTrip)
{
    CGroundInfo g;
    writeFixedText(g.ground, std::string(31, 'G').c_str());
    writeFixedText(g.groundDisplayName, "The Ground");
    writeFixedText(g.pitchPattern, "stripes");
    g.northEnd = 1;
    g.southEnd = 2;
    g.commentaryFirst = 3;
    g.commentarySecond = 4;
    // The enums, boundary, season and weather differ from the defaults of a new ground, so a field
    // that load left out would show up in the comparison.
    g.pitchType = PitchType_Dusty;
    g.pitchHardness = PitchHardness_Hard;
    g.pitchCracks = PitchCracks_Heavy;
    g.pitchCondition = 77;
    g.acceleratedWear = true;
    g.scorerPosition = vec2(12.5f, -3.0f);
    g.boundaryDistance = 68.0f;
    g.seasonalLocation = SeasonalLocation_WestIndianSummer;
    g.weatherType = EWeatherType_Random;
    // 332 bytes in total. The buffer is allocated with this size, and save must end exactly at its
    // end.
    ASSERT_EQ(CGroundInfo::getSaveSize(), 198 + 134);
    CDataBuffer buffer(CGroundInfo::getSaveSize());
    ASSERT_EQ(g.save(&buffer, 0), buffer.size);
    CGroundInfo back;
    ASSERT_TRUE(back.load(&buffer, 0));
    // Raw bytes are compared in two stretches, up to the unused member and from scorerPosition to
    // the end; what lies between them is left out.
    EXPECT_EQ(memcmp(&back, &g, offsetof(CGroundInfo, unused)), 0);
    EXPECT_EQ(memcmp(&back.scorerPosition, &g.scorerPosition, sizeof(CGroundInfo) - offsetof(CGroundInfo, scorerPosition)), 0);
}

TEST(GroundInfo, FieldsMissingFromTheSaveKeepTheCurrentValues)
{
    // An older schema without "acceleratedWear" and the weather.
    paKeyedBlob schema;
    schema.addField("ground", 32);
    schema.addField("pitchHardness", 4);
    // The buffer holds the header followed by the data. writeHeader returns where the data starts,
    // and each writeField call needs that base.
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    // The initializer zero-fills the rest of the array, so all 32 bytes copied into the field are
    // defined.
    char name[32] = "Old Ground";
    const int32_t hard = PitchHardness_Hard;
    schema.writeField(&buffer, base, "ground", name, 32);
    schema.writeField(&buffer, base, "pitchHardness", &hard, 4);
    CGroundInfo g;
    // Set before loading, with a weather other than the default, so a load that reset absent
    // fields instead of leaving them would be caught.
    g.acceleratedWear = true;
    g.weatherType = EWeatherType_RandomNoRain;
    ASSERT_TRUE(g.load(&buffer, 0));
    EXPECT_EQ(g.pitchHardness, PitchHardness_Hard);
    EXPECT_STREQ(readFixedText(g.ground).c_str(), "Old Ground");
    EXPECT_TRUE(g.acceleratedWear);
    EXPECT_EQ(g.weatherType, EWeatherType_RandomNoRain);
}

TEST(GroundInfo, AStoredFlagByteReadsAsTrueOrFalse)
{
    CGroundInfo g;
    CDataBuffer buffer(CGroundInfo::getSaveSize());
    g.save(&buffer, 0);
    paKeyedBlob schema;
    // Reading the header back fills the schema, so the flag's position comes from the saved field
    // table instead of a fixed number: data start plus field offset.
    const int32_t base = schema.readHeader(&buffer, 0);
    buffer.data[base + schema.findField("acceleratedWear")->offset] = 0x5A;
    CGroundInfo back;
    ASSERT_TRUE(back.load(&buffer, 0));
    uint8_t stored;
    // The byte is copied out because a bool holding anything but 0 or 1 is undefined to read. The
    // stored 0x5A must have become exactly 1.
    memcpy(&stored, &back.acceleratedWear, 1);
    EXPECT_EQ(stored, 1);
}

TEST(GroundInfo, ATruncatedSaveFails)
{
    CGroundInfo g;
    CDataBuffer buffer(CGroundInfo::getSaveSize());
    g.save(&buffer, 0);
    // Cuts the 332-byte save to 100 bytes, so load has to notice the shortage and return false.
    buffer.setSize(100);
    CGroundInfo back;
    EXPECT_FALSE(back.load(&buffer, 0));
}

TEST(GroundInfoLua, EveryFieldIsAProperty)
{
    CGroundInfo g;
    LuaGround lua(&g);
    // runLua returns the error text, so an empty string means every assert in the script held.
    // Numbers written to the byte-wide properties keep their low 8 bits: 300 - 256 = 44 for the
    // condition, and 258 - 256 = 2, which is Dusty. Texts follow the same cut as in C++, so 50
    // letters read back as 31.
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local PitchType, PitchHardness, PitchCracks = N.PitchType, N.PitchHardness, N.PitchCracks
        local EWeatherType, SeasonalLocation, vec2 = N.EWeatherType, N.SeasonalLocation, N.vec2
        assert(ground.pitchType == PitchType.Grassy and ground.pitchHardness == PitchHardness.Soft)
        assert(ground.pitchCracks == PitchCracks.Light and ground.weatherType == EWeatherType.Fine)
        assert(ground.seasonalLocation == SeasonalLocation.AustralianSummer)
        assert(ground.boundaryDistance == -1 and ground.ground == "")
        ground.ground = "Lords"
        ground.groundDisplayName = "Lord's"
        ground.pitchPattern = "checks"
        ground.northEnd, ground.southEnd = 1, 2
        ground.commentaryFirst, ground.commentarySecond = 3, 4
        ground.pitchCondition = 300
        ground.acceleratedWear = true
        ground.boundaryDistance = 70.5
        ground.scorerPosition = vec2(1, 2)
        ground.pitchType = 258
        ground.pitchHardness = PitchHardness.Hard
        ground.pitchCracks = 0
        ground.seasonalLocation = SeasonalLocation.EnglishSummer
        ground.weatherType = EWeatherType.RandomNoRain
        assert(ground.ground == "Lords" and ground.groundDisplayName == "Lord's" and ground.pitchPattern == "checks")
        assert(ground.northEnd == 1 and ground.southEnd == 2 and ground.commentaryFirst == 3)
        assert(ground.commentarySecond == 4 and ground.pitchCondition == 44 and ground.acceleratedWear)
        assert(ground.boundaryDistance == 70.5 and ground.scorerPosition.y == 2)
        assert(ground.pitchType == PitchType.Dusty, "low 8 bits of 258")
        assert(ground.pitchHardness == PitchHardness.Hard and ground.pitchCracks == PitchCracks.None)
        assert(ground.seasonalLocation == SeasonalLocation.EnglishSummer)
        assert(ground.weatherType == EWeatherType.RandomNoRain)
        ground.ground = string.rep("n", 50)
        assert(ground.ground == string.rep("n", 31))
    )"),
              "");
    // Read from the C++ object, to show that the script changed this ground itself and not a copy.
    EXPECT_EQ(g.pitchType, PitchType_Dusty);
    EXPECT_EQ(g.seasonalLocation, SeasonalLocation_EnglishSummer);
    EXPECT_EQ(g.scorerPosition.x, 1.0f);
}
