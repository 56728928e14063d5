// The schemaFields builder entry: a record's save schema bound as its Lua
// properties, each as .field would bind the member, and the fields that
// are not numbers or bools left for the binding to spell.
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstddef>

struct CSchemaBoundRecord {
    char label[8] = "crate";
    uint8_t small = 7;
    int16_t offsetBy = -3;
    float weight = 1.5f;
    bool sealed = true;
    int32_t count = 40;
};
PA_LUA_CLASS(CSchemaBoundRecord, g_CSchemaBoundRecordClassInfo);
paLuaClassInfo g_CSchemaBoundRecordClassInfo;

namespace {

constexpr paSchemaField kSchemaBoundFields[] = {
    PA_SAVED_FIELD(CSchemaBoundRecord, label, Text),
    PA_SAVED_FIELD(CSchemaBoundRecord, small, Byte),
    PA_SAVED_FIELD(CSchemaBoundRecord, offsetBy, Be16),
    PA_SAVED_FIELD(CSchemaBoundRecord, weight, Raw),
    PA_SAVED_FIELD(CSchemaBoundRecord, sealed, RawFlag),
    PA_SAVED_FIELD_AS(CSchemaBoundRecord, count, "storedCount", Raw),
};

int32_t countTwice(const CSchemaBoundRecord& record) { return 2 * record.count; }

class LuaSchemaFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = tvtest::newBridgeState();
        paLuaTableScope scope(L);
        luaBeginClass<CSchemaBoundRecord>(scope, "CSchemaBoundRecord")
            .ownedConstructor<>()
            .schemaFields(kSchemaBoundFields)
            .property("storedCount", &countTwice);
    }
    void TearDown() override
    {
        lua_close(L);
        currentLuaState = nullptr;
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }

    lua_State* L = nullptr;
};

TEST_F(LuaSchemaFields, NumbersAndBoolsReadAndWriteAsTheirMembers)
{
    ASSERT_EQ(run("r = native.CSchemaBoundRecord()\n"
                  "assert(r.small == 7 and r.offsetBy == -3 and r.weight == 1.5 and r.sealed == true)\n"
                  "r.small = 200 r.offsetBy = -1000 r.weight = 0.25 r.sealed = false"),
              "");
    const CSchemaBoundRecord* record = tvtest::globalObject<CSchemaBoundRecord>(L, "r");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->small, 200);
    EXPECT_EQ(record->offsetBy, -1000);
    EXPECT_EQ(record->weight, 0.25f);
    EXPECT_FALSE(record->sealed);
    EXPECT_EQ(tvtest::evalLua(L, "r.small"), "200");
}

TEST_F(LuaSchemaFields, AWrongValueIsTheScriptsError)
{
    EXPECT_NE(run("native.CSchemaBoundRecord().small = 'many'").find("number expected"), std::string::npos);
}

TEST_F(LuaSchemaFields, TextsAreLeftAndALaterEntryReplacesAField)
{
    // The label is a text: not bound by the schema entry.
    EXPECT_EQ(tvtest::evalLua(L, "native.CSchemaBoundRecord().label"), "nil");
    // The entry after schemaFields gives "storedCount" its own getter.
    EXPECT_EQ(tvtest::evalLua(L, "native.CSchemaBoundRecord().storedCount"), "80");
}

} // namespace
