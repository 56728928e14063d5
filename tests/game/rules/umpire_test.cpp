// Umpires: the defaults, the optional on-disc visual, the name cut to its
// field, and a save that keeps every byte.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/umpiring/CUmpire.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class UmpireScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCUmpire(scope);
    }
};

TEST_F(UmpireScript, DefaultsOptionalVisualAndName)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local u = native.CUmpire()
        assert(u.number == -1 and u.type == -1 and u.stumpRegion == 0 and u.visualOnDiscId == nil)
        u.visualOnDiscId = 5
        assert(u.visualOnDiscId == 5)
        u.visualOnDiscId = nil
        assert(u.visualOnDiscId == nil)
        u.name = string.rep("a", 30) .. "\xC3\xA9"  -- 32 bytes: the two-byte character goes whole
        assert(u.name == string.rep("a", 30), u.name)
        u.name = "Dickie"
        assert(u.name == "Dickie" and native.EUmpireSignalTypes.FreeHit ~= nil)
        assert(u.visual ~= nil)
    )"),
              "");
}

TEST_F(UmpireScript, VisualOutlivesTheUmpiresLuaValue)
{
    // The visual keeps its umpire alive while the script holds it alone.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local held = setmetatable({native.CUmpire()}, {__mode = "v"})
        local visual = held[1].visual
        for _ = 1, 4 do collectgarbage() end
        assert(held[1] ~= nil, "the visual keeps its umpire")
        visual:set(native.CCricketCharacterVisualConfig())
        visual = nil
        for _ = 1, 4 do collectgarbage() end
        assert(held[1] == nil)
    )"),
              "");
}

TEST(Umpire, SaveOfNoneIsMinusOneAndEveryByteComesBack)
{
    CUmpire u;
    strcpy(u.name, "Aleem");
    u.height = 1.8f;
    u.weight = 80.0f;
    u.number = 3;
    u.type = 2;
    u.stumpRegion = 1;
    uint8_t* visual = reinterpret_cast<uint8_t*>(&u.visual);
    for (int i = 0; i < CCricketCharacterVisualConfig::kSize; ++i)
        visual[i] = uint8_t(i * 7);
    EXPECT_EQ(CUmpire::getSaveSize(), 126 + 300);
    CDataBuffer buffer(CUmpire::getSaveSize());
    u.save(&buffer, 0);
    int32_t stored = 0;
    memcpy(&stored, buffer.data + 126 + 296, 4);
    EXPECT_EQ(stored, -1) << "visualOnDiscId none";
    CUmpire back;
    ASSERT_TRUE(back.load(&buffer, 0));
    EXPECT_EQ(memcmp(&back, &u, sizeof u), 0);
}

} // namespace
