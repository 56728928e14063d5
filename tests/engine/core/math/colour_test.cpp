// CRGB and COptionalRGB: filling from tables, channels kept to their low 8
// bits, the argument error for a missing channel, and what scripts see
// (scripts/colour.lua).
#include "engine/core/math/colour/COptionalRGB.h"
#include "engine/core/math/colour/CRGB.h"
#include "engine/luabind/paLuaTable.h"
#include "tests/engine/core/math/script_file.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

class Colour : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCRGB(scope);
        luaRegisterCOptionalRGB(scope);
    }
};

TEST_F(Colour, FilledFromTables)
{
    struct Case {
        const char* table;
        const char* expected; // "r g b", or a fragment of the error
    };
    const Case cases[] = {
        {"{r = 255, g = 0, b = 128}", "255 0 128"},
        {"{255, 0, 128}", "255 0 128"},
        {"{r = 300, g = -1, b = 511}", "44 255 255"},
        {"{r = 1, g = 2, b = 3, 9, 9, 9}", "1 2 3"},      // "r" decides: the names win
        {"{r = 1.9, g = '7', b = 2}", "1 7 2"},           // integers, as the argument checks read them
        {"{r = 1, b = 3}", "bad argument #1 to 'CreateFromTable' (channel g must be a number, got nil)"},
        {"{r = 1, g = 2, b = {}}", "channel b must be a number, got table"},
        {"{1, 2}", "entry 3 must be a number, got nil"},
        {"{g = 1, b = 2, 3}", "entry 2 must be a number"}, // no "r": the array entries are read
        {"{}", "entry 1 must be a number"},
        {"5", "table expected, got number"},
    };
    for (const char* klass : {"CRGB", "COptionalRGB"}) {
        for (const Case& c : cases) {
            const std::string make = std::string("native.") + klass + ".CreateFromTable(" + c.table + ")";
            const std::string got = tvtest::evalLua(L, "(function() local c = " + make +
                                                           " return c.r .. ' ' .. c.g .. ' ' .. c.b end)()");
            EXPECT_NE(got.find(c.expected), std::string::npos) << klass << " " << c.table << ": " << got;
        }
    }
}

TEST_F(Colour, ScriptsSeeChannelsAndValidity)
{
    EXPECT_EQ(tvtest::runMathScript(L, "colour.lua"), "");
}

} // namespace
