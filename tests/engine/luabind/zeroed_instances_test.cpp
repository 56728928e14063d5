// Records that scripts make are placed in Lua memory that held other values
// before; their bytes are copied into game state and hashed whole, so the
// padding between their fields must not carry what was there. A record made
// twice over different garbage has the same bytes.
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Padding after `flag` and after `small`. The constructors are the
// records' own: a value-initialised record without one has its padding
// zeroed by the language already.
struct CPaddedOwnedRecord {
    CPaddedOwnedRecord() : flag(1), count(2), small(3), wide(4.0) {}
    uint8_t flag;
    uint32_t count;
    uint16_t small;
    double wide;
};
struct CPaddedValueRecord {
    CPaddedValueRecord() : flag(5), amount(6.0f), tail(7) {}
    uint8_t flag;
    float amount;
    uint8_t tail;
};
static_assert(sizeof(CPaddedOwnedRecord) == 24 && sizeof(CPaddedValueRecord) == 12, "the records have padding");

PA_LUA_CLASS(CPaddedOwnedRecord, g_CPaddedOwnedRecordClassInfo);
PA_LUA_VALUE_CLASS(CPaddedValueRecord, g_CPaddedValueRecordClassInfo);
paLuaClassInfo g_CPaddedOwnedRecordClassInfo;
paLuaClassInfo g_CPaddedValueRecordClassInfo;

namespace {

// Every block the state takes, and every grown part of one, starts as `fill`.
struct GarbageAllocator {
    lua_Alloc inner = nullptr;
    void* innerData = nullptr;
    uint8_t fill = 0;

    static void* allocate(void* data, void* block, size_t oldSize, size_t newSize)
    {
        auto* self = static_cast<GarbageAllocator*>(data);
        void* out = self->inner(self->innerData, block, oldSize, newSize);
        const size_t kept = block ? oldSize : 0;
        if (out && newSize > kept)
            memset(static_cast<uint8_t*>(out) + kept, self->fill, newSize - kept);
        return out;
    }
};

struct ZeroedInstanceRow {
    const char* make;           // Lua expression
    const paLuaClassInfo* info; // of what it makes
    size_t size;
};

class ZeroedInstances : public ::testing::TestWithParam<ZeroedInstanceRow> {
protected:
    // The bytes of what `make` gives in a state whose new memory is `fill`.
    static std::vector<uint8_t> madeOver(lua_State* L, const ZeroedInstanceRow& row, uint8_t fill)
    {
        GarbageAllocator garbage;
        garbage.inner = lua_getallocf(L, &garbage.innerData);
        garbage.fill = fill;
        lua_setallocf(L, &GarbageAllocator::allocate, &garbage);
        std::vector<uint8_t> bytes;
        // The allocator shows garbage: a plain block is all `fill`.
        const auto* plain = static_cast<const uint8_t*>(lua_newuserdata(L, row.size));
        for (size_t i = 0; i < row.size; ++i)
            EXPECT_EQ(plain[i], fill);
        lua_pop(L, 1);
        const std::string chunk = "return " + std::string(row.make);
        if (luaL_loadstring(L, chunk.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0) {
            const auto* record = static_cast<const uint8_t*>(luaToClassInstance(L, row.info, -1));
            EXPECT_NE(record, nullptr) << row.make;
            if (record)
                bytes.assign(record, record + row.size);
        } else {
            ADD_FAILURE() << row.make << ": " << lua_tostring(L, -1);
        }
        lua_pop(L, 1);
        lua_setallocf(L, garbage.inner, garbage.innerData);
        return bytes;
    }
};

void registerPaddedRecords(paLuaTableScope& scope)
{
    luaBeginClass<CPaddedOwnedRecord>(scope, "CPaddedOwnedRecord")
        .ownedConstructor<>()
        .field("count", &CPaddedOwnedRecord::count);
    luaBeginValueClass<CPaddedValueRecord>(scope, "CPaddedValueRecord")
        .defaultConstructed()
        .field("amount", &CPaddedValueRecord::amount);
}

TEST_P(ZeroedInstances, ARecordMadeOverDifferentGarbageHasTheSameBytes)
{
    const ZeroedInstanceRow& row = GetParam();
    tvtest::LuaState L(registerPaddedRecords);
    const std::vector<uint8_t> first = madeOver(L, row, 0xA5);
    const std::vector<uint8_t> second = madeOver(L, row, 0x3C);
    ASSERT_EQ(first.size(), row.size);
    EXPECT_EQ(first, second) << row.make << ": the padding kept what the memory held";
}

INSTANTIATE_TEST_SUITE_P(
    Records, ZeroedInstances,
    ::testing::Values(ZeroedInstanceRow{"native.CPaddedOwnedRecord()", &g_CPaddedOwnedRecordClassInfo,
                                        sizeof(CPaddedOwnedRecord)},
                      ZeroedInstanceRow{"native.CPaddedValueRecord()", &g_CPaddedValueRecordClassInfo,
                                        sizeof(CPaddedValueRecord)}));

} // namespace
