// CStringHash from scripts: the interned text's hash as ten decimal digits.
#include "engine/core/text/CStringHash.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaTable.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string tenDigits(uint32_t hash)
{
    char text[16];
    snprintf(text, sizeof text, "%010u", hash);
    return text;
}

TEST(StringHashScripting, TenDigitsOfTheInternedHash)
{
    tvtest::LuaState L(luaRegisterCStringHash);
    const std::string longText(200, 'x');
    const std::string longOther = std::string(128, 'x') + "y";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", tenDigits(paString().hash())}, // the empty record: 0x5C8EFDB6 has ten digits itself
        {"abc", tenDigits(murmurHash2("abc", 3))},
        {"ball", tenDigits(paString::fromCString("ball").hash())},
        {longText, tenDigits(murmurHash2(longText.data(), 128))}, // only the first 128 bytes count
        {longOther, tenDigits(murmurHash2(longText.data(), 128))},
    };
    for (const Case& c : cases) {
        lua_pushlstring(L, c.text.data(), c.text.size());
        lua_setglobal(L, "text");
        EXPECT_EQ(tvtest::evalLua(L, "native.CStringHash.getStringHash(text)"), c.expected) << c.text;
    }
    // A small hash keeps its leading zeros; the result is a string.
    bool sawLeadingZero = false;
    for (int i = 0; i < 2000 && !sawLeadingZero; ++i) {
        const std::string text = "k" + std::to_string(i);
        const uint32_t hash = murmurHash2(text.data(), int32_t(text.size()));
        if (hash >= 1000000000u)
            continue;
        sawLeadingZero = true;
        EXPECT_EQ(tvtest::evalLua(L, "native.CStringHash.getStringHash('" + text + "')"), tenDigits(hash));
    }
    EXPECT_TRUE(sawLeadingZero);
    EXPECT_EQ(tvtest::evalLua(L, "type(native.CStringHash.getStringHash('abc'))"), "string");
    EXPECT_NE(tvtest::runLua(L, "native.CStringHash.getStringHash({})"), "");
}

} // namespace
